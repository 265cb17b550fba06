// The layout of a title set's information file, as far as the details of
// its titles need it, and of the video manager's header words that describe
// the disc. Offsets are in bytes; numbers are big-endian.
#ifndef TITLEMAP_TITLESETS_FORMAT_H
#define TITLEMAP_TITLESETS_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "common/identifiers.h"  // a title set opens with kVtsIdentifier
#include "common/limits.h"

namespace titlesets::format {

// The header block (sector 0).
constexpr std::size_t kPartOfTitleTableSector = 0xC8;
constexpr std::size_t kProgramChainTableSector = 0xCC;
constexpr std::size_t kVideoAttributes = 0x200;
constexpr std::size_t kAudioStreamCount = 0x202;
constexpr std::size_t kAudioAttributes = 0x204;
constexpr std::size_t kAudioAttributesSize = 8;
constexpr unsigned kAudioFormatLpcm = 4;  // of byte 0's bits 7-5
// An audio attribute's second byte: bits 7-6 an LPCM stream's sample depth
// (0 16 bits, 1 20, 2 24, 3 reserved).
constexpr unsigned kLpcmDepthShift = 6;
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
// The decoding stream number that a stream control gives: audio bits 10-8;
// sub-pictures bits 28-24 for a 4:3 picture and 20-16 for a wide one.
constexpr unsigned kAudioDecodingShift = 8;
constexpr unsigned kAudioDecodingMask = 0x7;
constexpr unsigned kSubpictureDecoding4By3Shift = 24;
constexpr unsigned kSubpictureDecodingWideShift = 16;
constexpr unsigned kSubpictureDecodingMask = 0x1F;
constexpr std::size_t kChainCommandTableOffset = 0xE4;
constexpr std::size_t kChainProgramMapOffset = 0xE6;  // one byte per program: its first cell
constexpr std::size_t kChainCellTableOffset = 0xE8;
constexpr std::size_t kChainCellPositionOffset = 0xEA;  // 4 bytes per cell: VOB id (16 bits), 0, cell id
constexpr std::size_t kChainFixedSize = 0xEC;

// A chain's command table: the counts of its pre, post and cell commands,
// the offset of its last byte, then the commands, 8 bytes each, in that
// order. A chain holds at most 128 commands in all.
constexpr std::size_t kCommandTableHeadSize = 8;
constexpr std::size_t kCommandSize = 8;
constexpr unsigned kMostCommands = 128;
constexpr std::size_t kCellPositionSize = 4;

// A cell playback entry: byte 0 holds the block mode (bits 7-6) and type
// (bits 5-4); then its playback time, and the sectors of its first video
// object unit's start and its last one's end, counted from the title set's
// first video object sector.
constexpr std::size_t kCellEntrySize = 24;
constexpr std::size_t kCellStillTime = 2;    // 0xFF: until the user acts
constexpr std::size_t kCellCommandNumber = 3;  // from 1 among the cell commands; 0 none
constexpr unsigned kStillUntilTheUserActs = 0xFF;
constexpr std::size_t kCellPlaybackTime = 4;
constexpr std::size_t kCellFirstSector = 8;
constexpr std::size_t kCellLastSector = 20;
constexpr unsigned kBlockModeNone = 0;
constexpr unsigned kBlockModeFirst = 1;
constexpr unsigned kBlockModeLast = 3;
constexpr unsigned kBlockTypeAngle = 1;
constexpr int kMostAngles = 9;

// The playback time's frame byte: bits 7-6 the rate, 5-0 the frames in BCD.
constexpr unsigned kFrameRate25 = 1;
constexpr unsigned kFrameRate30 = 3;
constexpr int kMostMinutesOrSeconds = 59;

// The MPEG program stream numbers that carry a title's streams: the base of
// each kind plus the stream control's decoding number.
constexpr int kAc3StreamBase = 0x80;
constexpr int kDtsStreamBase = 0x88;
constexpr int kLpcmStreamBase = 0xA0;
constexpr int kMpegAudioStreamBase = 0xC0;
constexpr int kSubpictureStreamBase = 0x20;

// The video manager's header block: its category's second byte is the
// region mask (bit n-1 set: the disc may not play in region n), and the
// provider's identifier is 32 bytes of text.
constexpr std::size_t kVideoManagerRegionMask = 0x23;
constexpr int kRegions = 8;
constexpr std::size_t kVideoManagerProviderId = 0x40;
constexpr std::size_t kProviderIdSize = 32;
// Byte offset (not a sector) of the first-play program chain, and the
// sector of the video manager's menu program chain table.
constexpr std::size_t kVideoManagerFirstPlay = 0x84;
constexpr std::size_t kVideoManagerMenuTable = 0xC8;
// The menu table: after the head one 8-byte entry per language unit (its
// language, flags, and its offset from the table's start at byte 4); a unit
// opens with the same head, then one 8-byte entry per chain: its category
// (byte 0: bit 7 an entry chain, bits 3-0 its menu type) and its offset from
// the unit's start.
constexpr std::size_t kLanguageUnitEntrySize = 8;
constexpr std::size_t kLanguageUnitOffset = 4;
constexpr unsigned kTitleMenuCategory = 0x82;  // an entry chain of menu type 2

}  // namespace titlesets::format

#endif
