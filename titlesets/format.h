// The layout of a title set's information file, as far as the details of
// its titles need it. Offsets are in bytes; numbers are big-endian.
#ifndef TITLEMAP_TITLESETS_FORMAT_H
#define TITLEMAP_TITLESETS_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "identifiers.h"  // a title set opens with kVtsIdentifier

namespace titlesets::format {

constexpr std::size_t kSectorSize = 2048;

// The header block (sector 0).
constexpr std::size_t kPartOfTitleTableSector = 0xC8;
constexpr std::size_t kProgramChainTableSector = 0xCC;
constexpr std::size_t kVideoAttributes = 0x200;
constexpr std::size_t kAudioStreamCount = 0x202;
constexpr std::size_t kAudioAttributes = 0x204;
constexpr std::size_t kAudioAttributesSize = 8;
constexpr std::size_t kSubpictureStreamCount = 0x254;
constexpr std::size_t kSubpictureAttributes = 0x256;
constexpr std::size_t kSubpictureAttributesSize = 6;
constexpr int kMostAudioStreams = 8;
constexpr int kMostSubpictureStreams = 32;
// One past the last header byte read: the 32nd sub-picture entry's end.
constexpr std::size_t kHeaderBytesUsed = kSubpictureAttributes + kMostSubpictureStreams * kSubpictureAttributesSize;

// Both tables open with a head: a 16-bit count, 2 reserved bytes, and the
// offset of the table's last byte.
constexpr std::size_t kTableCount = 0;
constexpr std::size_t kTableLastByte = 4;
constexpr std::size_t kTableHeadSize = 8;

// The part-of-title table: after the head one 32-bit offset per title to
// its chapter list; a chapter is a program chain number and a program
// number, 16 bits each.
constexpr std::size_t kTitleOffsetSize = 4;
constexpr std::size_t kChapterSize = 4;
constexpr int kMostChapters = 999;

// The program chain table: after the head one 8-byte entry per chain, its
// category and then its offset from the table's start.
constexpr std::size_t kChainEntrySize = 8;
constexpr std::size_t kChainEntryOffset = 4;

// A program chain, from its own start.
constexpr std::size_t kChainProgramCount = 0x02;
constexpr std::size_t kChainCellCount = 0x03;
constexpr std::size_t kChainPlaybackTime = 0x04;
constexpr std::size_t kChainAudioControl = 0x0C;  // 8 x 16 bits, bit 15: available
constexpr std::size_t kChainSubpictureControl = 0x1C;  // 32 x 32 bits, bit 31: available
constexpr std::size_t kChainProgramMapOffset = 0xE6;  // one byte per program: its first cell
constexpr std::size_t kChainCellTableOffset = 0xE8;
constexpr std::size_t kChainFixedSize = 0xEC;

// A cell playback entry: byte 0 holds the block mode (bits 7-6) and type
// (bits 5-4).
constexpr std::size_t kCellEntrySize = 24;
constexpr unsigned kBlockModeNone = 0;
constexpr unsigned kBlockModeFirst = 1;
constexpr unsigned kBlockModeLast = 3;
constexpr unsigned kBlockTypeAngle = 1;
constexpr int kMostAngles = 9;

// The playback time's frame byte: bits 7-6 the rate, 5-0 the frames in BCD.
constexpr unsigned kFrameRate25 = 1;
constexpr unsigned kFrameRate30 = 3;

}  // namespace titlesets::format

#endif
