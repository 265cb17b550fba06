// Builds title set information files in memory: the header block with the
// video, audio and sub-picture attributes, a part-of-title table, and a
// program chain table with playback times, programs, cells (angle blocks
// included) and stream control. The positions of every part are exposed, so
// that a test breaks one field and shows one fault.
#ifndef TITLEMAP_BUILDERS_TITLE_SET_BUILDER_H
#define TITLEMAP_BUILDERS_TITLE_SET_BUILDER_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ifo_builder.h"  // Bytes, putBE16, putBE32, and kSectorBytes

// A playback time as a chain records it: BCD digits and a frame rate code
// (1: 25 fps, 3: 30).
struct BuiltTime {
    int hours = 0;
    int minutes = 0;
    int seconds = 1;
    int frames = 0;
    int rateCode = 1;
};
// The four bytes of `time`.
Bytes playbackTimeBytes(const BuiltTime& time);

// Byte 0 of a cell playback entry: block mode (0 none, 1 first, 2 inside,
// 3 last) and block type (1 angle).
uint8_t cellModes(int blockMode, int blockType = 1);
// `angles` cells forming one angle block.
std::vector<uint8_t> angleBlock(int angles);

// A cell's first and last sector.
struct BuiltSectors {
    uint32_t first = 0;
    uint32_t last = 0;
};

// A navigation command's 8 bytes, and the commands that the tests use.
using BuiltCommand = std::array<uint8_t, 8>;
BuiltCommand exitCommand();
BuiltCommand jumpTitle(int discTitle);          // JumpTT
BuiltCommand jumpSetTitle(int titleInSet);      // JumpVTS_TT
BuiltCommand jumpTitleMenu();                   // JumpSS to the video manager's menu of type 2
BuiltCommand jumpManagerChain(int chain);       // JumpSS to the video manager's menu chain by number
BuiltCommand callSetMenu(int menuType);         // CallSS to a menu of the current set, resuming at cell 1
BuiltCommand linkChain(int chain);              // LinkPGCN
BuiltCommand linkChapter(int chapter);          // LinkPTTN
BuiltCommand linkCell(int cell);                // LinkCN
// `command` made conditional: a compare in byte 1's upper nibble.
BuiltCommand onlyIfRegisterIsOne(BuiltCommand command);

struct BuiltChain {
    BuiltTime time;
    std::vector<int> programs = {1};        // each program's first cell, from 1
    std::vector<uint8_t> cells = {0};       // byte 0 of each cell entry
    std::vector<int> audio = {0};           // the audio streams marked available
    std::vector<int> subtitles;             // the sub-picture streams marked available
    // Each cell's playback time. Empty: the chain's time shared out over
    // the cells that play one after another (an angle block's cells each as
    // long as its first), the frames left over going to the last.
    std::vector<BuiltTime> cellTimes;
    // Each cell's sectors. Empty: cell i (from 0) covers the 1000 sectors
    // from i x 1000.
    std::vector<BuiltSectors> cellSectors;
    // The decoding stream number of each of `audio`, in its order. Empty:
    // each stream's own number.
    std::vector<int> audioDecoding;
    // The decoding stream numbers of each of `subtitles` for 4:3, wide,
    // letterbox and pan-scan pictures. Empty: the stream's own number in
    // all four.
    std::vector<std::array<int, 4>> subtitleDecoding;
    // Each cell's (VOB id, cell id). Empty: the chain has no cell position
    // table.
    std::vector<std::pair<int, int>> cellIds;
    // The command table: none when all three are empty. A cell names a
    // cell command by its number from 1 (`cellCommandOf`, one per cell; empty: none).
    std::vector<BuiltCommand> pre;
    std::vector<BuiltCommand> post;
    std::vector<BuiltCommand> cellCommands;
    std::vector<int> cellCommandOf;
    // Byte 2 of each cell's entry, its still time (0xFF: until the user
    // acts). Empty: 0.
    std::vector<uint8_t> stills;
};

// A chain's bytes as any table holds it: the fixed part, the command table,
// the program map, the cell playback table and the cell position table.
Bytes programChainBytes(const BuiltChain& chain);

// A video manager's navigation: the first-play chain at byte 0x400 with
// `firstPlay` as its pre commands (header words 0x80 and 0x84), and, when
// `titleMenu` is given, a menu table at sector `menuSector` (word 0xC8)
// with one language unit ("en", title menu) holding that chain, of category
// 0x82, as chain 1.
void addNavigation(IfoImage& image, const std::vector<BuiltCommand>& firstPlay, const BuiltChain* titleMenu = nullptr,
                   uint32_t menuSector = 0);

// An audio attribute entry: format code (0 AC-3, 2 MPEG-1, 3 MPEG-2, 4
// LPCM, 5 SDDS, 6 DTS), channels, sample rate code (0 48 kHz, 1 96 kHz), a
// language ("" for none: language type 0) and the kind byte.
// `depthCode` fills bits 7-6 of byte 1 (an LPCM stream's sample depth: 0
// 16 bits, 1 20, 2 24, 3 reserved).
Bytes audioAttributes(int format, int channels, int rateCode = 0, const std::string& language = "", int kind = 0,
                      int depthCode = 0);
// A sub-picture attribute entry: a language ("" for none) and the kind byte.
Bytes subtitleAttributes(const std::string& language = "", int kind = 0);

class TitleSetBuilder {
public:
    // Video attributes 0x5300 (PAL 4:3 720x576) and no streams, titles or chains.
    TitleSetBuilder();
    // One title of one chapter: one chain of one program, one cell, 1 second at
    // 25 fps, with one AC-3 stream (English) marked available.
    static TitleSetBuilder oneTitle();

    TitleSetBuilder& video(uint8_t first, uint8_t second);
    TitleSetBuilder& audio(const Bytes& attributes);
    TitleSetBuilder& subtitle(const Bytes& attributes);
    // Adds a chain; chains are numbered from 1 in the order added.
    TitleSetBuilder& chain(const BuiltChain& chain);
    // Adds a title whose chapters are (program chain, program) pairs.
    TitleSetBuilder& title(const std::vector<std::pair<int, int>>& chapters);

    Bytes header() const;
    Bytes partOfTitleTable() const;
    Bytes programChainTable() const;
    // The whole file: the header block, the part-of-title table from sector 1
    // and the program chain table from the next whole sector, the file a
    // whole number of sectors.
    Bytes bytes() const;

    // Byte positions within bytes().
    uint64_t partOfTitlePosition() const { return kSectorBytes; }
    uint64_t programChainPosition() const;
    uint64_t chainPosition(int chain) const;  // chain from 1
    uint64_t cellPosition(int chain, int cell) const;  // both from 1

private:
    uint8_t video_[2] = {0x53, 0x00};
    std::vector<Bytes> audio_;
    std::vector<Bytes> subtitles_;
    std::vector<BuiltChain> chains_;
    std::vector<std::vector<std::pair<int, int>>> titles_;
    std::vector<uint32_t> chainOffsets() const;
};

#endif
