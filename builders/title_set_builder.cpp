/*
 * Serialises described chains, titles and streams into the big-endian tables of DVD information
 * files. A TitleSetBuilder gathers them, and bytes() then lays out a header sector, the
 * part-of-title table and the program chain table, the tables padded to whole sectors. chainBytes
 * writes a single chain for both title sets and the video manager's navigation, with its offsets
 * taken from layoutOf. The position methods repeat the same size calculations instead of searching
 * the file, so a change to the layout must reach both. Nothing is cached: positions hold for the
 * builder's present contents and can move when a title or chain is added.
 */
#include "title_set_builder.h"

#include <algorithm>

namespace {

// Written from the format's description apart from the reader's own
// constants, so that the two check each other.
constexpr std::size_t kPartOfTitleSectorWord = 0xC8;
constexpr std::size_t kProgramChainSectorWord = 0xCC;
constexpr std::size_t kVideoAttributes = 0x200;
// Each count is a 16-bit word with its entries directly after it: eight audio entries of 8 bytes
// from 0x204, and 32 sub-picture entries of 6 bytes from 0x256.
constexpr std::size_t kAudioCount = 0x202;
constexpr std::size_t kAudioAttributes = 0x204;
constexpr std::size_t kSubpictureCount = 0x254;
constexpr std::size_t kSubpictureAttributes = 0x256;
// Offsets from the chain's start. Audio control is eight 2-byte words, ending where sub-picture
// control begins at 0x1C; that is 32 words of 4 bytes.
constexpr std::size_t kChainPlaybackTime = 0x04;
constexpr std::size_t kChainAudioControl = 0x0C;
constexpr std::size_t kChainSubpictureControl = 0x1C;
constexpr std::size_t kChainCommandTableOffset = 0xE4;
constexpr std::size_t kChainProgramMapOffset = 0xE6;
constexpr std::size_t kChainCellTableOffset = 0xE8;
constexpr std::size_t kChainCellPositionOffset = 0xEA;
constexpr std::size_t kChainFixedSize = 0xEC;
constexpr std::size_t kCellEntrySize = 24;
// This and the next three are offsets within one 24-byte cell entry, not within the chain.
constexpr std::size_t kCellPlaybackTime = 4;
constexpr std::size_t kCellFirstSector = 8;
constexpr std::size_t kCellLastVobuStart = 16;
constexpr std::size_t kCellLastSector = 20;
constexpr uint32_t kDefaultCellSectors = 1000;

// Puts the tens in the upper nibble and the units in the lower, so 42 becomes 0x42. Values must be
// 0 to 99 to fit two digits.
uint8_t bcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }

// Any rate code other than 3 counts as 25 frames, including the 0 that the first-play chain uses.
int framesPerSecond(const BuiltTime& time) { return time.rateCode == 3 ? 30 : 25; }

// The chain's time shared out as BuiltChain::cellTimes describes.
std::vector<BuiltTime> sharedCellTimes(const BuiltChain& chain) {
    const int rate = framesPerSecond(chain.time);
    // Counted in frames, so that sharing loses nothing to rounding: 3 minutes 20 seconds at 25 fps
    // is 5000.
    const int64_t total =
        ((int64_t{chain.time.hours} * 60 + chain.time.minutes) * 60 + chain.time.seconds) * rate + chain.time.frames;
    // A cell plays after the one before it unless it is inside an angle block.
    std::vector<bool> playsNext;
    // Bits 7-6 hold the block mode and bits 5-4 the type. The first cell of an angle block (0x50)
    // counts as playing; the later ones (0x90, 0xD0) do not, since they run in its place.
    for (const uint8_t modes : chain.cells) {
        const int mode = modes >> 6, type = modes >> 4 & 3;
        playsNext.push_back(mode <= 1 || type != 1);
    }
    const auto stretches = std::count(playsNext.begin(), playsNext.end(), true);
    std::vector<BuiltTime> times;
    int64_t left = total;
    for (std::size_t i = 0; i < chain.cells.size(); ++i) {
        if (!playsNext[i]) {
            // Another angle lasts as long as the cell before it. This needs an earlier entry, so a
            // chain may not begin with a cell from inside or at the end of an angle block.
            times.push_back(times.back());
            continue;
        }
        // Looks for a later cell that plays, not for the end of the list, because the final
        // stretch may be an angle block with further angles behind its first cell.
        const bool last = std::find(playsNext.begin() + static_cast<std::ptrdiff_t>(i) + 1, playsNext.end(), true) ==
                          playsNext.end();
        // The last stretch takes what is left, so the sum equals the chain's time: 250 frames over
        // three cells become 83, 83 and 84.
        const int64_t frames = last ? left : total / stretches;
        left -= frames;
        BuiltTime time;
        time.rateCode = chain.time.rateCode;
        // Splits the frame count back into clock fields. At 25 fps, 83 frames become 3 seconds and
        // 8 frames.
        time.frames = static_cast<int>(frames % rate);
        time.seconds = static_cast<int>(frames / rate % 60);
        time.minutes = static_cast<int>(frames / rate / 60 % 60);
        time.hours = static_cast<int>(frames / rate / 3600);
        times.push_back(time);
    }
    return times;
}

// Where a chain's parts lie, from its start.
struct ChainLayout {
    // Zero can mean "none" because the parts start after the fixed 0xEC bytes, so no real offset
    // is 0.
    std::size_t commandOffset = 0;  // 0: none
    std::size_t mapOffset = 0;
    std::size_t cellOffset = 0;
    std::size_t positionOffset = 0;  // 0: none
    std::size_t size = 0;
};

std::size_t commandCount(const BuiltChain& chain) {
    return chain.pre.size() + chain.post.size() + chain.cellCommands.size();
}

// Both chainBytes and cellPosition take their offsets from here, which keeps the reported cell
// positions in step with the written bytes.
ChainLayout layoutOf(const BuiltChain& chain) {
    ChainLayout layout;
    std::size_t at = kChainFixedSize;
    if (commandCount(chain) > 0) {
        layout.commandOffset = at;
        // The table's 8-byte head, then 8 bytes a command.
        at += 8 + 8 * commandCount(chain);
    }
    layout.mapOffset = at;
    // Rounds up to an even offset after the one-byte map entries. Without commands the map is at
    // 236, so one or two programs put the cells at 238 and three put them at 240.
    layout.cellOffset = (at + chain.programs.size() + 1) / 2 * 2;
    layout.size = layout.cellOffset + kCellEntrySize * chain.cells.size();
    if (!chain.cellIds.empty()) {
        layout.positionOffset = layout.size;
        // Sized by the number of cells, not of ids, so cells beyond a shorter id list keep zero
        // entries.
        layout.size += 4 * chain.cells.size();
    }
    return layout;
}

BuiltCommand command(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
    return {b0, b1, b2, b3, b4, b5, b6, b7};
}

// A chain: its fixed part, the command table, the program map, the cell
// playback table and the cell position table.
Bytes chainBytes(const BuiltChain& chain) {
    const ChainLayout layout = layoutOf(chain);
    const std::size_t mapOffset = layout.mapOffset;
    const std::size_t cellOffset = layout.cellOffset;
    // Starts as zeros, so whatever is not set below reads as absent: unlisted streams, stills,
    // cell commands and optional table offsets.
    Bytes bytes(layout.size, 0);
    bytes[2] = static_cast<uint8_t>(chain.programs.size());
    bytes[3] = static_cast<uint8_t>(chain.cells.size());
    const Bytes time = playbackTimeBytes(chain.time);
    std::copy(time.begin(), time.end(), bytes.begin() + kChainPlaybackTime);
    for (std::size_t i = 0; i < chain.audio.size(); ++i) {
        const int stream = chain.audio[i];
        const int decoding = i < chain.audioDecoding.size() ? chain.audioDecoding[i] : stream;
        // Bit 15 marks the stream available and the bits from 8 up hold its decoding number.
        // Stream 1 decoding as itself gives 0x8100 at offset 0x0E. A stream number must stay below
        // 8, or the word lands in sub-picture control.
        putBE16(bytes, kChainAudioControl + 2 * static_cast<std::size_t>(stream), 0x8000u | unsigned(decoding) << 8);
    }
    for (std::size_t i = 0; i < chain.subtitles.size(); ++i) {
        const int stream = chain.subtitles[i];
        const std::array<int, 4> numbers =
            i < chain.subtitleDecoding.size() ? chain.subtitleDecoding[i] : std::array<int, 4>{stream, stream, stream, stream};
        const std::size_t control = kChainSubpictureControl + 4 * static_cast<std::size_t>(stream);
        // Bit 31 marks the stream available, and each byte holds one picture shape's decoding
        // number. Stream 1 with its own number in all four gives 0x81010101 at offset 0x20.
        putBE32(bytes, control,
                0x80000000u | unsigned(numbers[0]) << 24 | unsigned(numbers[1]) << 16 | unsigned(numbers[2]) << 8 |
                    unsigned(numbers[3]));
    }
    putBE16(bytes, kChainProgramMapOffset, static_cast<uint32_t>(mapOffset));
    putBE16(bytes, kChainCellTableOffset, static_cast<uint32_t>(cellOffset));
    for (std::size_t i = 0; i < chain.programs.size(); ++i) {
        bytes[mapOffset + i] = static_cast<uint8_t>(chain.programs[i]);
    }
    // Times given by the caller must cover the whole cell list; at(i) below throws on a shorter
    // one.
    const std::vector<BuiltTime> cellTimes = chain.cellTimes.empty() ? sharedCellTimes(chain) : chain.cellTimes;
    for (std::size_t i = 0; i < chain.cells.size(); ++i) {
        const std::size_t cell = cellOffset + kCellEntrySize * i;
        bytes[cell] = chain.cells[i];
        const Bytes cellTime = playbackTimeBytes(cellTimes.at(i));
        std::copy(cellTime.begin(), cellTime.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cell + kCellPlaybackTime));
        // The cell at index 2 covers sectors 2000 to 2999 by default, so default cells follow on
        // without gap or overlap.
        const auto first = static_cast<uint32_t>(i) * kDefaultCellSectors;
        const BuiltSectors sectors =
            i < chain.cellSectors.size() ? chain.cellSectors[i] : BuiltSectors{first, first + kDefaultCellSectors - 1};
        putBE32(bytes, cell + kCellFirstSector, sectors.first);
        // The last VOBU is recorded as starting on the cell's last sector.
        putBE32(bytes, cell + kCellLastVobuStart, sectors.last);
        putBE32(bytes, cell + kCellLastSector, sectors.last);
        if (i < chain.stills.size()) bytes[cell + 2] = chain.stills[i];
        if (i < chain.cellCommandOf.size()) bytes[cell + 3] = static_cast<uint8_t>(chain.cellCommandOf[i]);
        if (layout.positionOffset != 0 && i < chain.cellIds.size()) {
            // An entry is the 16-bit VOB id, a byte left at zero, and the cell id in byte 3.
            putBE16(bytes, layout.positionOffset + 4 * i, static_cast<uint32_t>(chain.cellIds[i].first));
            bytes[layout.positionOffset + 4 * i + 3] = static_cast<uint8_t>(chain.cellIds[i].second);
        }
    }
    if (layout.commandOffset != 0) {
        const std::size_t at = layout.commandOffset;
        putBE16(bytes, kChainCommandTableOffset, static_cast<uint32_t>(at));
        putBE16(bytes, at, static_cast<uint32_t>(chain.pre.size()));
        putBE16(bytes, at + 2, static_cast<uint32_t>(chain.post.size()));
        putBE16(bytes, at + 4, static_cast<uint32_t>(chain.cellCommands.size()));
        // The address of the table's last byte, counted from the table's start: 15 for a single
        // command.
        putBE16(bytes, at + 6, static_cast<uint32_t>(8 + 8 * commandCount(chain) - 1));
        std::size_t next = at + 8;
        // This order must match the three counts above, since a reader finds where one list ends
        // and the next begins from the counts alone.
        for (const auto* list : {&chain.pre, &chain.post, &chain.cellCommands}) {
            for (const BuiltCommand& each : *list) {
                std::copy(each.begin(), each.end(), bytes.begin() + static_cast<std::ptrdiff_t>(next));
                next += 8;
            }
        }
    }
    if (layout.positionOffset != 0) putBE16(bytes, kChainCellPositionOffset, static_cast<uint32_t>(layout.positionOffset));
    return bytes;
}

// Rounds up to whole sectors with zeros. A size that is already a multiple stays as it is, and
// empty input stays empty.
Bytes padded(Bytes bytes) {
    bytes.resize((bytes.size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes, 0);
    return bytes;
}

}  // namespace

// In the commands below, byte 0 is 0x30 for a jump or call and 0x20 for a link. Byte 1's lower
// nibble picks the operation, and its upper nibble stays zero for a compare.
BuiltCommand exitCommand() { return command(0x30, 0x01, 0, 0, 0, 0, 0, 0); }
BuiltCommand jumpTitle(int discTitle) { return command(0x30, 0x02, 0, 0, 0, static_cast<uint8_t>(discTitle), 0, 0); }
BuiltCommand jumpSetTitle(int titleInSet) {
    return command(0x30, 0x03, 0, 0, 0, static_cast<uint8_t>(titleInSet), 0, 0);
}
BuiltCommand jumpTitleMenu() { return command(0x30, 0x06, 0, 0, 0, 0x42, 0, 0); }
// The chain number is split big-endian over bytes 2 and 3, so 300 is stored as 0x01, 0x2C. Links
// carry theirs in bytes 6 and 7 instead.
BuiltCommand jumpManagerChain(int chain) {
    return command(0x30, 0x06, static_cast<uint8_t>(chain >> 8), static_cast<uint8_t>(chain), 0, 0xC0, 0, 0);
}
BuiltCommand callSetMenu(int menuType) {
    return command(0x30, 0x08, 0, 0, 1, static_cast<uint8_t>(0x80 | menuType), 0, 0);
}
BuiltCommand linkChain(int chain) {
    return command(0x20, 0x04, 0, 0, 0, 0, static_cast<uint8_t>(chain >> 8), static_cast<uint8_t>(chain));
}
BuiltCommand linkChapter(int chapter) {
    return command(0x20, 0x05, 0, 0, 0, 0, static_cast<uint8_t>(chapter >> 8), static_cast<uint8_t>(chapter));
}
BuiltCommand linkCell(int cell) { return command(0x20, 0x07, 0, 0, 0, 0, 0, static_cast<uint8_t>(cell)); }
// Relies on the upper nibble being zero beforehand: jumpTitle's 0x02 becomes 0xA2, still the same
// jump. The argument is a copy, so the caller's command stays unconditional.
BuiltCommand onlyIfRegisterIsOne(BuiltCommand built) {
    // Byte 1's upper nibble: compare "equal" (2) with an immediate value
    // (bit 7); a reader that follows only certain transfers needs no more.
    built[1] = static_cast<uint8_t>(built[1] | 0xA0);
    return built;
}

Bytes programChainBytes(const BuiltChain& chain) { return chainBytes(chain); }

void addNavigation(IfoImage& image, const std::vector<BuiltCommand>& firstPlay, const BuiltChain* titleMenu,
                   uint32_t menuSector) {
    // A new BuiltChain comes with a program, a cell and an audio stream, so these are cleared to
    // leave commands alone. With no cells, the time sharing in chainBytes has nothing to divide.
    BuiltChain first;
    first.programs.clear();
    first.cells.clear();
    first.audio.clear();
    first.time = BuiltTime{0, 0, 0, 0, 0};
    first.pre = firstPlay;
    Bytes bytes = chainBytes(first);
    // A chain without cells has no program map or cell table.
    putBE16(bytes, kChainProgramMapOffset, 0);
    putBE16(bytes, kChainCellTableOffset, 0);
    constexpr uint32_t kFirstPlayAt = 0x400;
    // The address of the last byte, not the size: with one pre command the chain takes 252 bytes
    // and this word is 0x4FB.
    image.headerWord(0x80, static_cast<uint32_t>(kFirstPlayAt + bytes.size() - 1));
    image.headerWord(0x84, kFirstPlayAt);
    image.bytesAt(kFirstPlayAt, bytes);
    // Without a title menu, word 0xC8 is left as the image had it.
    if (titleMenu == nullptr) return;
    const Bytes menu = chainBytes(*titleMenu);
    constexpr uint32_t kUnitAt = 16;     // after the table's head and its one unit entry
    constexpr uint32_t kMenuChainAt = 16;  // after the unit's head and its one chain entry
    // Three nested levels: table, language unit, chain. Offsets in the table count from its start
    // and those in the unit from the unit's start, so the chain lies at byte 32 of the table.
    Bytes table(kUnitAt + kMenuChainAt + menu.size(), 0);
    putBE16(table, 0, 1);
    putBE32(table, 4, static_cast<uint32_t>(table.size() - 1));
    table[8] = 'e';
    table[9] = 'n';
    table[11] = 0x80;  // the unit has a title menu
    putBE32(table, 12, kUnitAt);
    putBE16(table, kUnitAt, 1);
    putBE32(table, kUnitAt + 4, static_cast<uint32_t>(kMenuChainAt + menu.size() - 1));
    // The top bit marks an entry chain and the low digit of 0x82 is the menu type, 2 for the title
    // menu.
    putBE32(table, kUnitAt + 8, 0x82000000u);
    putBE32(table, kUnitAt + 12, kMenuChainAt);
    std::copy(menu.begin(), menu.end(), table.begin() + kUnitAt + kMenuChainAt);
    image.table(0xC8, menuSector, padded(std::move(table)));
}

Bytes playbackTimeBytes(const BuiltTime& time) {
    // The rate code shares the last byte with the frames, which leaves six bits for their BCD
    // digits. 1:52:03 and 12 frames at code 1 gives 01 52 03 52 in hex.
    return {bcd(time.hours), bcd(time.minutes), bcd(time.seconds),
            static_cast<uint8_t>(time.rateCode << 6 | bcd(time.frames))};
}

uint8_t cellModes(int blockMode, int blockType) { return static_cast<uint8_t>(blockMode << 6 | blockType << 4); }

std::vector<uint8_t> angleBlock(int angles) {
    std::vector<uint8_t> cells;
    // Three angles give 0x50, 0x90, 0xD0. A single angle gives only the opening 0x50, with no
    // closing cell.
    for (int i = 0; i < angles; ++i) cells.push_back(cellModes(i == 0 ? 1 : i + 1 == angles ? 3 : 2));
    return cells;
}

Bytes audioAttributes(int format, int channels, int rateCode, const std::string& language, int kind, int depthCode) {
    Bytes bytes(8, 0);
    // The format code fills the top three bits, and bit 2 says that a language code follows in
    // bytes 2 and 3. Six-channel AC-3 in English begins 04 05 65 6E, the channel count being
    // stored less one.
    bytes[0] = static_cast<uint8_t>(format << 5 | (language.empty() ? 0 : 1 << 2));
    bytes[1] = static_cast<uint8_t>(depthCode << 6 | rateCode << 4 | (channels - 1));
    if (!language.empty()) {
        bytes[2] = static_cast<uint8_t>(language.at(0));
        // A language needs two letters; at(1) throws on a single one.
        bytes[3] = static_cast<uint8_t>(language.at(1));
    }
    bytes[5] = static_cast<uint8_t>(kind);
    return bytes;
}

Bytes subtitleAttributes(const std::string& language, int kind) {
    Bytes bytes(6, 0);
    if (!language.empty()) {
        // The language flag is bit 0 here, not bit 2 as in an audio entry.
        bytes[0] = 1;
        bytes[2] = static_cast<uint8_t>(language.at(0));
        bytes[3] = static_cast<uint8_t>(language.at(1));
    }
    bytes[5] = static_cast<uint8_t>(kind);
    return bytes;
}

TitleSetBuilder::TitleSetBuilder() = default;

TitleSetBuilder TitleSetBuilder::oneTitle() {
    TitleSetBuilder builder;
    builder.audio(audioAttributes(0, 2, 0, "en")).chain(BuiltChain{}).title({{1, 1}});
    return builder;
}

TitleSetBuilder& TitleSetBuilder::video(uint8_t first, uint8_t second) {
    video_[0] = first;
    video_[1] = second;
    return *this;
}

TitleSetBuilder& TitleSetBuilder::audio(const Bytes& attributes) {
    audio_.push_back(attributes);
    return *this;
}

TitleSetBuilder& TitleSetBuilder::subtitle(const Bytes& attributes) {
    subtitles_.push_back(attributes);
    return *this;
}

// Keeps a copy, so later changes to the caller's chain have no effect. The position in this list,
// plus one, is the number that title() pairs and chainPosition use.
TitleSetBuilder& TitleSetBuilder::chain(const BuiltChain& chain) {
    chains_.push_back(chain);
    return *this;
}

TitleSetBuilder& TitleSetBuilder::title(const std::vector<std::pair<int, int>>& chapters) {
    titles_.push_back(chapters);
    return *this;
}

Bytes TitleSetBuilder::header() const {
    Bytes bytes(kSectorBytes, 0);
    const std::string identifier = "DVDVIDEO-VTS";
    std::copy(identifier.begin(), identifier.end(), bytes.begin());
    putBE32(bytes, kPartOfTitleSectorWord, static_cast<uint32_t>(partOfTitlePosition() / kSectorBytes));
    // Depends on the titles added so far, since their table comes first and its padded size
    // decides this sector.
    putBE32(bytes, kProgramChainSectorWord, static_cast<uint32_t>(programChainPosition() / kSectorBytes));
    bytes[kVideoAttributes] = video_[0];
    bytes[kVideoAttributes + 1] = video_[1];
    putBE16(bytes, kAudioCount, static_cast<uint32_t>(audio_.size()));
    // The count above is the full number of streams, while the copying stops at the eight entries
    // the header has room for. Sub-pictures below do likewise at 32.
    for (std::size_t i = 0; i < audio_.size() && i < 8; ++i) {
        std::copy(audio_[i].begin(), audio_[i].end(), bytes.begin() + kAudioAttributes + 8 * static_cast<std::ptrdiff_t>(i));
    }
    putBE16(bytes, kSubpictureCount, static_cast<uint32_t>(subtitles_.size()));
    for (std::size_t i = 0; i < subtitles_.size() && i < 32; ++i) {
        std::copy(subtitles_[i].begin(), subtitles_[i].end(),
                  bytes.begin() + kSubpictureAttributes + 6 * static_cast<std::ptrdiff_t>(i));
    }
    return bytes;
}

Bytes TitleSetBuilder::partOfTitleTable() const {
    Bytes bytes(8 + 4 * titles_.size(), 0);
    putBE16(bytes, 0, static_cast<uint32_t>(titles_.size()));
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        // The current end of the table is where this title's chapters will start. Two titles of
        // three chapters and one get offsets 16 and 28, and the last byte is 31.
        putBE32(bytes, 8 + 4 * i, static_cast<uint32_t>(bytes.size()));
        for (const auto& [chain, program] : titles_[i]) {
            bytes.resize(bytes.size() + 4);
            putBE16(bytes, bytes.size() - 4, static_cast<uint32_t>(chain));
            putBE16(bytes, bytes.size() - 2, static_cast<uint32_t>(program));
        }
    }
    putBE32(bytes, 4, static_cast<uint32_t>(bytes.size() - 1));
    return bytes;
}

std::vector<uint32_t> TitleSetBuilder::chainOffsets() const {
    std::vector<uint32_t> offsets;
    // Chains follow the 8-byte head and the 8-byte entries with no padding between them, in the
    // order programChainTable appends them. Two default chains of 262 bytes start at 24 and 286.
    std::size_t at = 8 + 8 * chains_.size();
    for (const BuiltChain& chain : chains_) {
        offsets.push_back(static_cast<uint32_t>(at));
        at += chainBytes(chain).size();
    }
    return offsets;
}

Bytes TitleSetBuilder::programChainTable() const {
    Bytes bytes(8 + 8 * chains_.size(), 0);
    putBE16(bytes, 0, static_cast<uint32_t>(chains_.size()));
    const std::vector<uint32_t> offsets = chainOffsets();
    for (std::size_t i = 0; i < chains_.size(); ++i) {
        // The title number in the low seven bits is the chain's own number, whatever titles refer
        // to it: chain 2 gets 0x82000000.
        putBE32(bytes, 8 + 8 * i, 0x80000000u | static_cast<uint32_t>(i + 1) << 24);  // a title's entry chain
        putBE32(bytes, 12 + 8 * i, offsets[i]);
        const Bytes chain = chainBytes(chains_[i]);
        bytes.insert(bytes.end(), chain.begin(), chain.end());
    }
    putBE32(bytes, 4, static_cast<uint32_t>(bytes.size() - 1));
    return bytes;
}

uint64_t TitleSetBuilder::programChainPosition() const {
    return partOfTitlePosition() + padded(partOfTitleTable()).size();
}

uint64_t TitleSetBuilder::chainPosition(int chain) const {
    // A chain number of 0 wraps to a huge index, so at() throws for it as it does for one past the
    // end.
    return programChainPosition() + chainOffsets().at(static_cast<std::size_t>(chain - 1));
}

uint64_t TitleSetBuilder::cellPosition(int chain, int cell) const {
    const BuiltChain& built = chains_.at(static_cast<std::size_t>(chain - 1));
    // In oneTitle() the chain table starts at 4096, the chain at 4112 and its cell at 4350, given
    // sectors of 2048 bytes.
    return chainPosition(chain) + layoutOf(built).cellOffset + kCellEntrySize * static_cast<uint64_t>(cell - 1);
}

Bytes TitleSetBuilder::bytes() const {
    // The header is exactly one sector, which is why partOfTitlePosition can be a constant. The
    // appending order below must stay the one that programChainPosition assumes.
    Bytes file = header();
    const Bytes parts = padded(partOfTitleTable());
    const Bytes chains = padded(programChainTable());
    file.insert(file.end(), parts.begin(), parts.end());
    file.insert(file.end(), chains.begin(), chains.end());
    return file;
}
