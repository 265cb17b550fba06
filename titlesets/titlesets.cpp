#include "titlesets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/file_start.h"
#include "common/unfilled_bytes.h"
#include "format.h"

namespace titlesets {

namespace {

namespace f = format;

// A read fills each buffer as it grows; a value asked for (assign, a count
// and a value) is still given.
using Buffer = UnfilledBytes;

// The tables of a real title set are some KiB, at most some hundreds; this
// keeps a hostile length from costing more than a few MiB.
constexpr std::uint64_t kLargestTable = std::uint64_t{4} << 20;
constexpr char kOutOfMemory[] = "out of memory";

// Reads of a buffer that has been checked to hold them; outside it they give
// 0, so that a fault in a check cannot reach past the buffer.
unsigned byteAt(const Buffer& bytes, std::uint64_t at) {
    return at < bytes.size() ? bytes[static_cast<std::size_t>(at)] : 0u;
}
std::uint32_t be16(const Buffer& bytes, std::uint64_t at) { return byteAt(bytes, at) << 8 | byteAt(bytes, at + 1); }
std::uint32_t be32(const Buffer& bytes, std::uint64_t at) {
    // Inside the buffer, as nearly every word is: one bound for all four bytes.
    if (bytes.size() >= 4 && at <= bytes.size() - 4) return bytes::be32(bytes.data() + static_cast<std::size_t>(at));
    return be16(bytes, at) << 16 | be16(bytes, at + 2);
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// A problem's words joined in one string made once: a damaged set gives
// a problem for each title it holds.
std::string phrase(std::initializer_list<std::string_view> parts) {
    std::size_t length = 0;
    for (const std::string_view part : parts) length += part.size();
    std::string text;
    text.reserve(length);
    for (const std::string_view part : parts) text.append(part);
    return text;
}

std::string counted(std::uint64_t value, const char* thing) {
    return number(value) + " " + thing + (value == 1 ? "" : "s");
}

// --- Reading one file -----------------------------------------------------------

// The least a title set's tables can take: the header block and a block for each.
constexpr std::uint64_t kLeastSpan = 3 * kSectorBytes;

std::uint64_t wholeSectors(std::uint64_t bytes) {
    return (bytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
}

// One file's reads; the first fault is kept as the file's problem. The
// start of the file read in one go is kept and serves every later read that
// lies inside it. When that read fails, so does every later read of the
// bytes it was to hold, with its problem, as each of the reads it stands
// for would have failed.
class FileReader {
public:
    FileReader(const ReadFile& read, std::string name) : read_(read), name_(std::move(name)) {}

    // Reads `count` bytes at `position`; the number delivered, or -1 with
    // the problem set.
    std::int64_t read(std::uint64_t position, void* buffer, std::size_t count, std::string& problem) const {
        const std::int64_t served = start_.serve(position, buffer, count);
        if (served >= 0) return served;
        if (served == FileStart<Buffer>::kFailed) {
            problem = failure_;
            return -1;
        }
        return call(position, buffer, count, problem);
    }

    // Reads the file's bytes up to `end` (bounded by the window) that are
    // not held yet, in one read.
    void readStartTo(std::uint64_t end) {
        start_.readTo(end, [this](std::uint64_t position, void* buffer, std::size_t count) {
            return call(position, buffer, count, failure_);
        });
    }

    // How far the start held reaches.
    std::uint64_t held() const { return start_.held(); }

private:
    std::int64_t call(std::uint64_t position, void* buffer, std::size_t count, std::string& problem) const {
        std::int64_t delivered = kReadFailed;
        try {
            delivered = read_(name_, position, buffer, count);
        } catch (const ReadError& error) {
            problem = error.what();
            return -1;
        } catch (...) {
            delivered = kReadFailed;
        }
        if (delivered == kNoSuchFile) {
            problem = "missing";
            return -1;
        }
        if (delivered == kMediumEndsInside) {
            problem = "the disc image ends inside it";
            return -1;
        }
        if (delivered < 0) {
            problem = "a read failed";
            return -1;
        }
        if (static_cast<std::uint64_t>(delivered) > count) {
            problem = "a read delivered more than was asked";
            return -1;
        }
        return delivered;
    }

    const ReadFile& read_;
    std::string name_;
    FileStart<Buffer> start_;  // the file's first bytes, as read in one go
    std::string failure_;      // why reading them failed
};

// The part of a title set's file that details need.
struct TitleSetFile {
    Buffer header;
    Buffer partOfTitles;
    Buffer programChains;
};

// Reads a table: one block, then the rest where its head says it is longer.
std::string readTable(const FileReader& file, const Buffer& header, std::size_t sectorWord, const char* name,
                      Buffer& table) {
    const std::uint32_t sector = be32(header, sectorWord);
    if (sector == 0) return std::string("has no ") + name;
    const std::uint64_t position = std::uint64_t{sector} * kSectorBytes;
    std::string problem;
    table.resize(kSectorBytes);  // what the read does not deliver is never looked at
    const std::int64_t first = file.read(position, table.data(), table.size(), problem);
    if (first < 0) return problem;
    if (static_cast<std::uint64_t>(first) < f::kTableHeadSize) {
        return std::string("its ") + name + " lies beyond the end of the file";
    }
    const std::uint64_t length = std::uint64_t{be32(table, f::kTableLastByte)} + 1;
    if (length < f::kTableHeadSize) {
        return std::string("its ") + name + " is shorter than its head (" + number(length) + " bytes)";
    }
    if (length > kLargestTable) {
        return std::string("its ") + name + " is longer than 4 MiB (" + number(length) + " bytes)";
    }
    if (length <= static_cast<std::uint64_t>(first)) {
        table.resize(static_cast<std::size_t>(length));
        return {};
    }
    if (static_cast<std::uint64_t>(first) < kSectorBytes) {
        return std::string("its ") + name + " is cut short by the end of the file";
    }
    table.resize(static_cast<std::size_t>(length));
    const std::size_t rest = table.size() - std::size_t{kSectorBytes};
    const std::int64_t second = file.read(position + kSectorBytes, table.data() + kSectorBytes, rest, problem);
    if (second < 0) return problem;
    if (static_cast<std::uint64_t>(second) < rest) {
        return std::string("its ") + name + " is cut short by the end of the file";
    }
    return {};
}

// Reads the start of the file up to the last block that the two tables
// take, when that lies within the window: first up to each table's first
// block, then up to each table's end that its head gives. `span` becomes
// what this file's tables took.
void readTablesInOneGo(FileReader& reader, const Buffer& header, std::uint64_t& span) {
    const std::size_t words[] = {f::kPartOfTitleTableSector, f::kProgramChainTableSector};
    std::uint64_t firstBlocks = 0;
    for (const std::size_t word : words) {
        const std::uint64_t end = (std::uint64_t{be32(header, word)} + 1) * kSectorBytes;
        if (be32(header, word) != 0 && end <= kReadAheadWindow) firstBlocks = std::max(firstBlocks, end);
    }
    reader.readStartTo(firstBlocks);
    std::uint64_t tablesEnd = firstBlocks;
    for (const std::size_t word : words) {
        const std::uint64_t position = std::uint64_t{be32(header, word)} * kSectorBytes;
        if (position == 0 || position + f::kTableHeadSize > reader.held()) continue;
        Buffer head(f::kTableHeadSize);
        std::string unused;
        if (reader.read(position, head.data(), head.size(), unused) != static_cast<std::int64_t>(head.size())) continue;
        const std::uint64_t end = wholeSectors(position + std::uint64_t{be32(head, f::kTableLastByte)} + 1);
        if (end <= kReadAheadWindow) tablesEnd = std::max(tablesEnd, end);
    }
    reader.readStartTo(tablesEnd);
    span = std::max(kLeastSpan, tablesEnd);
}

// Reads the header block and both tables, and checks what all titles
// share: the identifier, the stream counts and the tables' heads.
// `span`: how much of its start the last file's tables took, which this
// file's first read covers; left at what this file's took.
std::string readTitleSetFile(const ReadFile& read, const std::string& name, TitleSetFile& file, std::uint64_t& span) {
    FileReader reader(read, name);
    reader.readStartTo(span);
    std::string problem;
    file.header.assign(kSectorBytes, 0);
    const std::int64_t delivered = reader.read(0, file.header.data(), file.header.size(), problem);
    if (delivered < 0) return problem;
    if (static_cast<std::uint64_t>(delivered) < kIdentifierLength ||
        !std::equal(kVtsIdentifier, kVtsIdentifier + kIdentifierLength, file.header.begin())) {
        return delivered == 0 ? "is empty" : "is not a title set's information file";
    }
    if (static_cast<std::uint64_t>(delivered) < f::kHeaderBytesUsed) {
        return "is cut short in its header (" + number(static_cast<std::uint64_t>(delivered)) + " bytes)";
    }
    const std::uint32_t audioCount = be16(file.header, f::kAudioStreamCount);
    if (audioCount > f::kMostAudioStreams) {
        return "gives " + number(audioCount) + " audio streams (at most 8)";
    }
    const std::uint32_t subpictureCount = be16(file.header, f::kSubpictureStreamCount);
    if (subpictureCount > f::kMostSubpictureStreams) {
        return "gives " + number(subpictureCount) + " subtitle streams (at most 32)";
    }
    readTablesInOneGo(reader, file.header, span);
    problem = readTable(reader, file.header, f::kPartOfTitleTableSector, "part-of-title table", file.partOfTitles);
    if (!problem.empty()) return problem;
    const std::uint32_t titleCount = be16(file.partOfTitles, f::kTableCount);
    if (f::kTableHeadSize + std::uint64_t{titleCount} * f::kTitleOffsetSize > file.partOfTitles.size()) {
        return "its part-of-title table counts " + number(titleCount) + " titles in " +
               number(file.partOfTitles.size()) + " bytes";
    }
    problem = readTable(reader, file.header, f::kProgramChainTableSector, "program chain table", file.programChains);
    if (!problem.empty()) return problem;
    const std::uint32_t chainCount = be16(file.programChains, f::kTableCount);
    if (f::kTableHeadSize + std::uint64_t{chainCount} * f::kChainEntrySize > file.programChains.size()) {
        return "its program chain table counts " + number(chainCount) + " chains in " +
               number(file.programChains.size()) + " bytes";
    }
    return {};
}

// --- The title set's attributes ----------------------------------------------------

Picture picture(const Buffer& header) {
    const unsigned first = byteAt(header, f::kVideoAttributes);
    const unsigned second = byteAt(header, f::kVideoAttributes + 1);
    Picture picture;
    const unsigned standard = first >> 4 & 3u;
    const bool pal = standard == 1;
    if (standard <= 1) picture.standard = pal ? "pal" : "ntsc";
    const unsigned aspect = first >> 2 & 3u;
    if (aspect == 0) picture.aspect = "4:3";
    if (aspect == 3) picture.aspect = "16:9";
    static const int kWidths[] = {720, 704, 352, 352};
    const unsigned size = second >> 3 & 7u;
    if (picture.standard != nullptr && size < 4) {
        picture.width = kWidths[size];
        picture.height = (pal ? 576 : 480) / (size == 3 ? 2 : 1);
    }
    return picture;
}

// Two ASCII letters, lower-cased; anything else (00 00, FF FF) is no language.
std::string language(unsigned first, unsigned second) {
    const auto letter = [](unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(first) || !letter(second)) return {};
    const auto lower = [](unsigned c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    return std::string{lower(first), lower(second)};
}

// `decoding`: the decoding stream number that the title's first chain gives it.
AudioStream audioStream(const Buffer& header, int stream, int decoding) {
    const std::uint64_t at = f::kAudioAttributes + static_cast<std::uint64_t>(stream) * f::kAudioAttributesSize;
    const unsigned coding = byteAt(header, at);
    const unsigned sampling = byteAt(header, at + 1);
    AudioStream audio;
    audio.stream = stream;
    static const char* const kFormats[] = {"ac3", nullptr, "mpeg1", "mpeg2", "lpcm", "sdds", "dts", nullptr};
    audio.format = kFormats[coding >> 5 & 7u];
    audio.channels = static_cast<int>(sampling & 7u) + 1;
    const unsigned rate = sampling >> 4 & 3u;
    audio.sampleRate = rate == 0 ? 48000 : rate == 1 ? 96000 : 0;
    if ((coding >> 2 & 3u) == 1) audio.language = language(byteAt(header, at + 2), byteAt(header, at + 3));
    static const char* const kKinds[] = {nullptr, "normal", "visuallyImpaired", "directorsComments",
                                         "alternateDirectorsComments"};
    const unsigned kind = byteAt(header, at + 5);
    if (kind < std::size(kKinds)) audio.kind = kKinds[kind];
    static const int kStreamBases[] = {f::kAc3StreamBase, -1, f::kMpegAudioStreamBase, f::kMpegAudioStreamBase,
                                       f::kLpcmStreamBase, -1, f::kDtsStreamBase, -1};
    const int base = kStreamBases[coding >> 5 & 7u];
    if (base >= 0) audio.streamId = base + decoding;
    if ((coding >> 5 & 7u) == f::kAudioFormatLpcm) {
        static const int kDepths[] = {16, 20, 24, 0};
        const int depth = kDepths[sampling >> f::kLpcmDepthShift & 3u];
        if (depth != 0) audio.bitsPerSample = depth;
    }
    return audio;
}

SubtitleStream subtitleStream(const Buffer& header, int stream, int decoding) {
    const std::uint64_t at =
        f::kSubpictureAttributes + static_cast<std::uint64_t>(stream) * f::kSubpictureAttributesSize;
    SubtitleStream subtitle;
    subtitle.stream = stream;
    subtitle.streamId = f::kSubpictureStreamBase + decoding;
    if ((byteAt(header, at) & 3u) == 1) subtitle.language = language(byteAt(header, at + 2), byteAt(header, at + 3));
    static const char* const kKinds[] = {nullptr,
                                         "normal",
                                         "large",
                                         "children",
                                         nullptr,
                                         "normalCaptions",
                                         "largeCaptions",
                                         "childrensCaptions",
                                         nullptr,
                                         "forced",
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         "directorsComments",
                                         "largeDirectorsComments",
                                         "childrensDirectorsComments"};
    const unsigned kind = byteAt(header, at + 5);
    if (kind < std::size(kKinds)) subtitle.kind = kKinds[kind];
    return subtitle;
}

// --- Program chains -----------------------------------------------------------------

// Before a cell of a chain: the frames and the number of the cells before
// it that count.
struct CountedBefore {
    std::int64_t frames = 0;
    unsigned cells = 0;
};

struct Chain {
    std::uint64_t start = 0;  // in the program chain table: its place, which tells it from another
    unsigned number = 0;      // the number it was first named by
    unsigned programs = 0;
    unsigned cells = 0;
    std::uint64_t programMap = 0;  // in the program chain table
    PlaybackTime time;
    int largestAngleBlock = 1;
    std::uint32_t audioAvailable = 0;       // bit n: stream n
    std::uint32_t subpicturesAvailable = 0;
    std::uint8_t audioDecoding[f::kMostAudioStreams] = {};
    std::uint8_t subpictureDecoding4By3[f::kMostSubpictureStreams] = {};
    std::uint8_t subpictureDecodingWide[f::kMostSubpictureStreams] = {};
    // Before cell i (from 0), and after the last: what the cells that count
    // (in an angle block, its first cell only) add up to, so that a
    // chapter's cells add up in one step however many chapters a chain has.
    // They lie from `beforeAt` in the list that the title's chains share.
    std::size_t beforeAt = 0;
    CountedBefore total;  // after its last cell
    std::uint64_t sectors = 0;  // of the cells that count
    std::vector<Cell> cellList;  // the cells that count, `chain` left 0
    std::vector<Command> pre;
    std::vector<Command> post;
    int firstCell = 0;  // its first cell's index in the title's cells
    std::int64_t cellFrames() const { return total.frames; }
    unsigned countedCells() const { return total.cells; }
};

bool decimal(unsigned bcd) { return (bcd >> 4) <= 9 && (bcd & 0xFu) <= 9; }
int fromBcd(unsigned bcd) { return static_cast<int>((bcd >> 4) * 10 + (bcd & 0xFu)); }

std::string chainName(unsigned chain) { return "program chain " + number(chain); }

// Reads the time code at `code`, which lies inside its table; empty on
// success, else what is wrong with it.
// `setFramesPerSecond` is the title set's video standard's (0 when it is
// reserved): a time of all zeros with rate code 0, which real discs carry
// in dummy chains, lasts no time at that rate.
std::string readTime(const std::uint8_t* code, int setFramesPerSecond, PlaybackTime& time) {
    const unsigned hours = code[0], minutes = code[1], seconds = code[2];
    const unsigned frameByte = code[3];
    const unsigned rate = frameByte >> 6;
    if (!decimal(hours) || !decimal(minutes) || !decimal(seconds) || !decimal(frameByte & 0x3Fu)) {
        return "is not decimal digits";
    }
    const bool dummy = hours == 0 && minutes == 0 && seconds == 0 && frameByte == 0 && setFramesPerSecond != 0;
    if (!dummy && rate != f::kFrameRate25 && rate != f::kFrameRate30) {
        return "has frame rate code " + std::to_string(rate);
    }
    time = {fromBcd(hours), fromBcd(minutes), fromBcd(seconds), fromBcd(frameByte & 0x3Fu),
            dummy ? setFramesPerSecond : rate == f::kFrameRate25 ? 25 : 30};
    if (time.minutes > f::kMostMinutesOrSeconds) return "has " + number(time.minutes) + " minutes (at most 59)";
    if (time.seconds > f::kMostMinutesOrSeconds) return "has " + number(time.seconds) + " seconds (at most 59)";
    if (time.frames >= time.framesPerSecond) {
        return "has " + number(time.frames) + " frames (at most " + number(time.framesPerSecond - 1) + " at " +
               number(time.framesPerSecond) + " a second)";
    }
    return {};
}

std::int64_t framesOf(const PlaybackTime& time) {
    return ((std::int64_t{time.hours} * 60 + time.minutes) * 60 + time.seconds) * time.framesPerSecond + time.frames;
}

Command commandAt(const Buffer& table, std::uint64_t at) {
    Command command{};
    for (std::size_t b = 0; b < command.size(); ++b) command[b] = static_cast<std::uint8_t>(byteAt(table, at + b));
    return command;
}

// Where a chain's cell commands lie in its table: each is read there when a
// cell names it, rather than all of them copied for the few that are.
struct CellCommands {
    std::uint64_t at = 0;
    std::uint32_t count = 0;
};

// The chain's command table, where it lies inside `table`: its pre and post
// commands, and where its cell commands lie. One that does not gives none.
CellCommands readCommandsAt(const Buffer& table, std::uint64_t at, std::vector<Command>& pre,
                            std::vector<Command>& post) {
    if (at + f::kCommandTableHeadSize > table.size()) return {};
    const std::uint32_t counts[] = {be16(table, at), be16(table, at + 2), be16(table, at + 4)};
    const std::uint64_t total = std::uint64_t{counts[0]} + counts[1] + counts[2];
    if (total > f::kMostCommands || at + f::kCommandTableHeadSize + total * f::kCommandSize > table.size()) return {};
    std::vector<Command>* lists[] = {&pre, &post};
    std::uint64_t next = at + f::kCommandTableHeadSize;
    for (int list = 0; list < 2; ++list) {
        lists[list]->reserve(lists[list]->size() + counts[list]);
        for (std::uint32_t i = 0; i < counts[list]; ++i, next += f::kCommandSize) {
            lists[list]->push_back(commandAt(table, next));
        }
    }
    return {next, counts[2]};
}

CellCommands readCommands(const Buffer& table, std::uint64_t chainStart, std::vector<Command>& pre,
                          std::vector<Command>& post) {
    const std::uint64_t offset = be16(table, chainStart + f::kChainCommandTableOffset);
    if (offset < f::kChainFixedSize) return {};
    return readCommandsAt(table, chainStart + offset, pre, post);
}

// Reads the chain that starts at byte `start` of the table, named here by
// its `number` (from 1); empty on success.
std::string readChain(const Buffer& table, std::uint64_t start, unsigned chainNumber, int setFramesPerSecond,
                      Chain& chain, std::vector<CountedBefore>& before) {
    chain.start = start;
    chain.number = chainNumber;
    const std::uint64_t count = be16(table, f::kTableCount);
    if (chain.start < f::kTableHeadSize + count * f::kChainEntrySize ||
        chain.start + f::kChainFixedSize > table.size()) {
        return phrase({"program chain ", number(chainNumber), " lies outside the program chain table"});
    }
    // The fixed part lies inside the table, as just checked: its words are
    // read where they lie, without a bound of their own for each.
    const std::uint8_t* fixed = table.data() + chain.start;
    chain.programs = fixed[f::kChainProgramCount];
    chain.cells = fixed[f::kChainCellCount];
    std::string problem = readTime(fixed + f::kChainPlaybackTime, setFramesPerSecond, chain.time);
    if (!problem.empty()) return phrase({"program chain ", number(chainNumber), "'s playback time ", problem});

    for (int stream = 0; stream < f::kMostAudioStreams; ++stream) {
        const std::uint32_t control = bytes::be16(fixed + f::kChainAudioControl + 2u * static_cast<unsigned>(stream));
        chain.audioAvailable |= (control >> 15 & 1u) << stream;  // the stream's available bit, without a test
        chain.audioDecoding[stream] = static_cast<std::uint8_t>(control >> f::kAudioDecodingShift & f::kAudioDecodingMask);
    }
    for (int stream = 0; stream < f::kMostSubpictureStreams; ++stream) {
        const std::uint32_t control = bytes::be32(fixed + f::kChainSubpictureControl + 4u * static_cast<unsigned>(stream));
        chain.subpicturesAvailable |= (control >> 31 & 1u) << stream;
        chain.subpictureDecoding4By3[stream] =
            static_cast<std::uint8_t>(control >> f::kSubpictureDecoding4By3Shift & f::kSubpictureDecodingMask);
        chain.subpictureDecodingWide[stream] =
            static_cast<std::uint8_t>(control >> f::kSubpictureDecodingWideShift & f::kSubpictureDecodingMask);
    }

    const std::uint64_t mapOffset = bytes::be16(fixed + f::kChainProgramMapOffset);
    if (chain.programs > 0 &&
        (mapOffset < f::kChainFixedSize || chain.start + mapOffset + chain.programs > table.size())) {
        return phrase({"program chain ", number(chainNumber), "'s program map lies outside the program chain table"});
    }
    chain.programMap = chain.start + mapOffset;

    const std::uint64_t cellOffset = bytes::be16(fixed + f::kChainCellTableOffset);
    if (chain.cells > 0 && (cellOffset < f::kChainFixedSize ||
                            chain.start + cellOffset + std::uint64_t{chain.cells} * f::kCellEntrySize > table.size())) {
        return phrase({"program chain ", number(chainNumber), "'s cell table lies outside the program chain table"});
    }
    chain.beforeAt = before.size();
    before.push_back({});
    const CellCommands cellCommands = readCommands(table, chain.start, chain.pre, chain.post);
    // The program of each cell, from 1: the last one that starts at or
    // before it, found for every cell in one pass over the program map.
    // Cells and programs are counted in a byte.
    std::uint8_t programOf[256] = {};
    for (unsigned program = 0; program < chain.programs; ++program) {
        programOf[byteAt(table, chain.programMap + program) & 0xFFu] = static_cast<std::uint8_t>(program + 1);
    }
    for (unsigned cell = 1; cell <= chain.cells; ++cell) programOf[cell] = std::max(programOf[cell], programOf[cell - 1]);
    const std::uint64_t positionOffset = bytes::be16(fixed + f::kChainCellPositionOffset);
    const bool positioned = chain.cells > 0 && positionOffset >= f::kChainFixedSize &&
                            chain.start + positionOffset + std::uint64_t{chain.cells} * f::kCellPositionSize <= table.size();
    chain.cellList.reserve(chain.cells);
    // An angle block runs from a first cell to a last one; a new first cell
    // or a cell outside a block ends an unfinished one. Of a block only its
    // first cell counts in times and sectors: the angles play side by side.
    int block = 0;
    for (unsigned cell = 0; cell < chain.cells; ++cell) {
        // Inside the table, as the cell table was checked to be.
        const std::uint8_t* entry = table.data() + chain.start + cellOffset + std::size_t{cell} * f::kCellEntrySize;
        const auto which = [&] { return "cell " + std::to_string(cell + 1) + " of " + chainName(chainNumber); };
        const unsigned modes = entry[0];
        const unsigned mode = modes >> 6, type = modes >> 4 & 3u;
        bool counts = true;
        if (mode == f::kBlockModeNone || type != f::kBlockTypeAngle) {
            block = 0;
        } else {
            block = mode == f::kBlockModeFirst || block == 0 ? 1 : block + 1;
            if (block > f::kMostAngles) {
                return "an angle block of " + chainName(chainNumber) + " has more than 9 cells";
            }
            chain.largestAngleBlock = std::max(chain.largestAngleBlock, block);
            counts = block == 1;
            if (mode == f::kBlockModeLast) block = 0;
        }
        PlaybackTime time;
        problem = readTime(entry + f::kCellPlaybackTime, setFramesPerSecond, time);
        if (!problem.empty()) return "the playback time of " + which() + " " + problem;
        if (time.framesPerSecond != chain.time.framesPerSecond) return which() + " differs from its chain in frame rate";
        const std::uint32_t first = bytes::be32(entry + f::kCellFirstSector);
        const std::uint32_t last = bytes::be32(entry + f::kCellLastSector);
        if (last < first) {
            return which() + " ends at sector " + number(last) + ", before its first sector " + number(first);
        }
        chain.total = {chain.cellFrames() + (counts ? framesOf(time) : 0), chain.countedCells() + (counts ? 1 : 0)};
        before.push_back(chain.total);
        if (!counts) continue;
        chain.sectors += std::uint64_t{last} - first + 1;
        Cell listed;
        if (positioned) {
            const std::uint8_t* position = table.data() + chain.start + positionOffset + std::size_t{cell} * f::kCellPositionSize;
            listed.vobId = static_cast<int>(bytes::be16(position));
            listed.cellId = static_cast<int>(position[3]);
        }
        listed.firstSector = first;
        listed.lastSector = last;
        listed.time = time;
        listed.cellInChain = static_cast<int>(cell) + 1;
        listed.program = programOf[cell + 1];
        const unsigned command = entry[f::kCellCommandNumber];
        if (command >= 1 && command <= cellCommands.count) {
            listed.command = commandAt(table, cellCommands.at + std::uint64_t{command - 1} * f::kCommandSize);
        }
        chain.cellList.push_back(listed);
    }
    return {};
}

PlaybackTime timeOf(std::int64_t frames, int framesPerSecond) {
    PlaybackTime time;
    time.framesPerSecond = framesPerSecond;
    time.frames = static_cast<int>(frames % framesPerSecond);
    const std::int64_t seconds = frames / framesPerSecond;
    time.seconds = static_cast<int>(seconds % 60);
    time.minutes = static_cast<int>(seconds / 60 % 60);
    time.hours = static_cast<int>(seconds / 3600);
    return time;
}

// A chain's cells disagree with its time by more than their frames' rounding.
bool cellsDisagree(const Chain& chain) {
    const std::int64_t difference = chain.cellFrames() - framesOf(chain.time);
    return (difference < 0 ? -difference : difference) > std::int64_t{chain.countedCells()};
}

// --- One title ------------------------------------------------------------------------

bool widePicture(const Buffer& header) { return (byteAt(header, f::kVideoAttributes) >> 2 & 3u) == 3; }

// The chains that a file's titles found disagreeing, each once by its place.
struct CellTimeNotes {
    std::vector<CellTimesNote> notes;
    std::set<std::uint64_t> places;
};

struct ChapterStart {
    std::size_t chain;   // in the title's chains
    unsigned firstCell;  // from 1
};

// What reading a title needs for itself alone, kept from one title of a
// file to the next so that their room is had once.
struct TitleScratch {
    std::vector<Chain> chains;
    std::vector<ChapterStart> starts;
    std::vector<CountedBefore> before;  // each chain's, one after another
};

// The details of title `titleNumber` of a read file; empty on success.
std::string readTitle(const TitleSetFile& file, int titleNumber, TitleDetails& details, CellTimeNotes& notes,
                      TitleScratch& scratch) {
    const Buffer& parts = file.partOfTitles;
    const Buffer& table = file.programChains;
    const std::uint32_t titleCount = be16(parts, f::kTableCount);
    if (titleNumber < 1 || static_cast<std::uint32_t>(titleNumber) > titleCount) {
        return "the set has " + counted(titleCount, "title");
    }
    const auto title = static_cast<std::uint32_t>(titleNumber);
    const std::uint64_t listStart = be32(parts, f::kTableHeadSize + std::uint64_t{title - 1} * f::kTitleOffsetSize);
    const std::uint64_t listEnd =
        title < titleCount ? be32(parts, f::kTableHeadSize + std::uint64_t{title} * f::kTitleOffsetSize) : parts.size();
    if (listStart < f::kTableHeadSize + std::uint64_t{titleCount} * f::kTitleOffsetSize || listEnd > parts.size() ||
        listEnd < listStart) {
        return "its chapter list lies outside the part-of-title table";
    }
    const std::uint64_t chapters = (listEnd - listStart) / f::kChapterSize;
    if (chapters == 0) return "it has no chapters";
    if (chapters > f::kMostChapters) return "it has " + number(chapters) + " chapters (at most 999)";
    details.chapters = static_cast<int>(chapters);

    const std::uint32_t chainCount = be16(table, f::kTableCount);
    const char* standard = picture(file.header).standard;
    const int setFramesPerSecond = standard == nullptr ? 0 : std::strcmp(standard, "pal") == 0 ? 25 : 30;
    // The title's chains by their place in the table, each read once
    // however many numbers name it, in the order first named.
    // A title names few chains, most often one: their places are searched
    // in a flat list rather than kept in a tree of their own.
    std::vector<Chain>& chains = scratch.chains;
    std::vector<ChapterStart>& starts = scratch.starts;
    chains.clear();
    starts.clear();
    scratch.before.clear();
    starts.reserve(static_cast<std::size_t>(chapters));
    std::int64_t frames = 0;
    for (std::uint64_t chapter = 0; chapter < chapters; ++chapter) {
        const std::uint64_t at = listStart + chapter * f::kChapterSize;
        const std::uint32_t chainNumber = be16(parts, at);
        const std::uint32_t program = be16(parts, at + 2);
        if (chainNumber < 1 || chainNumber > chainCount) {
            return phrase({"chapter ", number(chapter + 1), " names program chain ", number(chainNumber),
                           ", and the set has ", number(chainCount)});
        }
        const std::uint64_t entry = f::kTableHeadSize + std::uint64_t{chainNumber - 1} * f::kChainEntrySize;
        const std::uint64_t place = be32(table, entry + f::kChainEntryOffset);
        const auto known = std::find_if(chains.begin(), chains.end(), [place](const Chain& c) { return c.start == place; });
        const bool counted = known != chains.end();
        const auto index = static_cast<std::size_t>(known - chains.begin());
        if (!counted) {
            chains.emplace_back();
            const std::string problem =
                readChain(table, place, chainNumber, setFramesPerSecond, chains.back(), scratch.before);
            if (!problem.empty()) return problem;
        }
        Chain& chain = chains[index];
        if (program < 1 || program > chain.programs) {
            return phrase({"chapter ", number(chapter + 1), " names program ", number(program), " of program chain ",
                           number(chainNumber), ", which has ", number(chain.programs)});
        }
        const unsigned firstCell = byteAt(table, chain.programMap + program - 1);
        if (firstCell < 1 || firstCell > chain.cells) {
            return phrase({"program ", number(program), " of program chain ", number(chainNumber), " starts at cell ",
                           number(firstCell), ", and the chain has ", number(chain.cells)});
        }
        starts.push_back({index, firstCell});
        if (counted) continue;
        chain.firstCell = static_cast<int>(details.cells.size());
        TitleChain named;
        named.number = static_cast<int>(chainNumber);
        // Read once, the chain's commands are wanted only here.
        named.pre = std::move(chain.pre);
        named.post = std::move(chain.post);
        details.chains.push_back(std::move(named));
        // Moved, not copied: the chain's cells are wanted only here, and
        // the first chain's (most titles have one) are taken whole. No
        // exact reserve per chain, which would copy every cell gathered so
        // far again for each chain a title names.
        if (details.cells.empty()) {
            details.cells = std::move(chain.cellList);
            for (Cell& cell : details.cells) cell.chain = static_cast<int>(index);
        } else {
            for (Cell& cell : chain.cellList) {
                cell.chain = static_cast<int>(index);
                details.cells.push_back(std::move(cell));
            }
        }
        if (chain.time.framesPerSecond != chains.front().time.framesPerSecond) {
            return "its program chains differ in frame rate";
        }
        frames += framesOf(chain.time);
        details.bytes += chain.sectors * kSectorBytes;
        details.angles = std::max(details.angles, chain.largestAngleBlock);
    }
    const Chain& first = chains.front();
    const int framesPerSecond = first.time.framesPerSecond;
    details.length = timeOf(frames, framesPerSecond);
    details.picture = picture(file.header);

    // A chapter runs to the cell before the next chapter's program where
    // that lies later in the same chain, else to its chain's last cell.
    details.chapterList.reserve(starts.size());
    std::int64_t chapterFrames = 0;
    std::int64_t cellsCounted = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Chain& chain = chains[starts[i].chain];
        const unsigned from = starts[i].firstCell - 1;
        unsigned to = chain.cells;  // one past its last cell, from 0
        if (i + 1 < starts.size() && starts[i + 1].chain == starts[i].chain && starts[i + 1].firstCell > starts[i].firstCell) {
            to = starts[i + 1].firstCell - 1;
        }
        const CountedBefore* before = scratch.before.data() + chain.beforeAt;
        const std::int64_t length = before[to].frames - before[from].frames;
        cellsCounted += before[to].cells - before[from].cells;
        details.chapterList.push_back({timeOf(chapterFrames, framesPerSecond), timeOf(length, framesPerSecond)});
        chapterFrames += length;
    }
    details.chapterCells.reserve(starts.size());
    for (const ChapterStart& start : starts) {
        const Chain& chain = chains[start.chain];
        const CountedBefore& before = scratch.before[chain.beforeAt + start.firstCell - 1];
        details.chapterCells.push_back(chain.firstCell + static_cast<int>(before.cells));
    }
    const std::int64_t difference = chapterFrames - frames;
    details.chapterTimesAgree = (difference < 0 ? -difference : difference) <= cellsCounted;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        if (!cellsDisagree(chains[i])) continue;
        if (!notes.places.insert(chains[i].start).second) continue;
        notes.notes.push_back({std::string(), static_cast<int>(chains[i].number), chains[i].time,
                               timeOf(chains[i].cellFrames(), framesPerSecond)});
    }

    const bool wide = widePicture(file.header);
    const auto audioCount = static_cast<int>(be16(file.header, f::kAudioStreamCount));
    const auto subpictureCount = static_cast<int>(be16(file.header, f::kSubpictureStreamCount));
    // The counts are the header's, at most 8 and 32: each list in one allocation.
    details.audio.reserve(static_cast<std::size_t>(audioCount));
    details.subtitles.reserve(static_cast<std::size_t>(subpictureCount));
    for (int stream = 0; stream < audioCount; ++stream) {
        if ((first.audioAvailable >> stream & 1u) != 0) {
            details.audio.push_back(audioStream(file.header, stream, first.audioDecoding[stream]));
        }
    }
    for (int stream = 0; stream < subpictureCount; ++stream) {
        if ((first.subpicturesAvailable >> stream & 1u) != 0) {
            const int decoding = wide ? first.subpictureDecodingWide[stream] : first.subpictureDecoding4By3[stream];
            details.subtitles.push_back(subtitleStream(file.header, stream, decoding));
        }
    }
    return {};
}

// --- One title set ----------------------------------------------------------------------

// What one file gives for the titles asked of its set.
struct FileResult {
    bool tablesRead = false;
    std::string problem;  // the first fault: of the file, or of a title's
    std::vector<TitleResult> titles;
    CellTimeNotes notes;  // of the titles it gives
    bool clean() const { return tablesRead && problem.empty(); }
};

FileResult readFromFile(const ReadFile& read, const std::string& name, const std::vector<TitleRef>& asked,
                        std::uint64_t& span) {
    FileResult result;
    TitleSetFile file;
    result.problem = readTitleSetFile(read, name, file, span);
    if (!result.problem.empty()) return result;
    result.tablesRead = true;
    result.titles.resize(asked.size());
    TitleScratch scratch;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        TitleResult& title = result.titles[i];
        title.title = asked[i];
        title.error = readTitle(file, asked[i].titleNumber, title.details, result.notes, scratch);
        title.known = title.error.empty();
        if (!title.known) {
            title.details = TitleDetails{};
            if (result.problem.empty()) {
                result.problem = "its title " + std::to_string(asked[i].titleNumber) + ": " + title.error;
            }
        }
    }
    return result;
}

void failAll(std::vector<TitleResult*>& titles, const std::string& error) {
    for (TitleResult* title : titles) {
        title->known = false;
        title->details = TitleDetails{};
        title->error = error;
    }
}

void readTitleSet(const ReadFile& read, int titleSet, std::vector<TitleResult*>& titles, TitleSetOutcome& outcome,
                  std::uint64_t& span) {
    std::vector<TitleRef> asked;
    asked.reserve(titles.size());
    for (const TitleResult* title : titles) asked.push_back(title->title);
    const std::string ifoName = informationFileName(titleSet);
    const std::string bupName = backupFileName(titleSet);

    FileResult ifo = readFromFile(read, ifoName, asked, span);
    FileResult bup;
    if (!ifo.clean()) {
        outcome.problems.push_back({ifoName, ifo.problem});
        bup = readFromFile(read, bupName, asked, span);
        if (!bup.clean()) outcome.problems.push_back({bupName, bup.problem});
    }
    FileResult* used = nullptr;
    if (ifo.clean()) {
        used = &ifo;
    } else if (bup.clean()) {
        used = &bup;
    } else if (ifo.tablesRead) {
        used = &ifo;
    } else if (bup.tablesRead) {
        used = &bup;
    }
    if (used == nullptr) {
        failAll(titles, phrase({"neither ", ifoName, " (", ifo.problem, ") nor ", bupName, " (", bup.problem,
                                ") can be used"}));
        return;
    }
    outcome.backupUsed = used == &bup;
    for (std::size_t i = 0; i < titles.size(); ++i) *titles[i] = std::move(used->titles[i]);
    for (CellTimesNote& note : used->notes.notes) note.fileName = outcome.backupUsed ? bupName : ifoName;
    outcome.cellTimeNotes = std::move(used->notes.notes);
}

}  // namespace

double PlaybackTime::frameRate() const { return framesPerSecond == 30 ? 29.97 : 25.0; }

double PlaybackTime::totalSeconds() const {
    return hours * 3600.0 + minutes * 60.0 + seconds + static_cast<double>(frames) / framesPerSecond;
}

std::string PlaybackTime::text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d.%02d", hours, minutes, seconds, frames);
    return text;
}

VideoManagerHeader videoManagerHeader(const std::uint8_t* bytes, std::size_t size) noexcept {
    VideoManagerHeader header;
    if (bytes == nullptr) return header;
    try {
        if (size > f::kVideoManagerRegionMask) {
            const unsigned mask = bytes[f::kVideoManagerRegionMask];
            header.regions.emplace();
            for (int region = 1; region <= f::kRegions; ++region) {
                if ((mask >> (region - 1) & 1u) == 0) header.regions->push_back(region);
            }
        }
        if (size >= f::kVideoManagerProviderId + f::kProviderIdSize) {
            std::string text(reinterpret_cast<const char*>(bytes) + f::kVideoManagerProviderId, f::kProviderIdSize);
            const std::size_t end = text.find_last_not_of(std::string(" \0", 2));
            if (end != std::string::npos) header.providerId = text.substr(0, end + 1);
        }
    } catch (const std::bad_alloc&) {
        header = VideoManagerHeader{};
        header.outOfMemory = true;
    }
    return header;
}

namespace {

// Reads `count` bytes at `position` whole; empty when the read fails or
// the file ends first.
Buffer readWhole(const ReadAt& read, std::uint64_t position, std::size_t count) {
    Buffer bytes(count, 0);
    std::size_t got = 0;
    while (got < count) {
        std::int64_t delivered = -1;
        try {
            delivered = read(position + got, bytes.data() + got, count - got);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            delivered = -1;
        }
        if (delivered <= 0 || static_cast<std::uint64_t>(delivered) > count - got) return {};
        got += static_cast<std::size_t>(delivered);
    }
    return bytes;
}

// A chain of the video manager at byte `start` of the file: its pre and
// post commands, and whether a cell holds still until the user acts.
// False when its fixed part or its command table cannot be read.
bool readManagerChain(const ReadAt& read, std::uint64_t start, std::vector<Command>& pre, std::vector<Command>& post,
                      bool* waits) {
    const Buffer fixed = readWhole(read, start, f::kChainFixedSize);
    if (fixed.empty()) return false;
    const std::uint64_t commandOffset = be16(fixed, f::kChainCommandTableOffset);
    if (commandOffset != 0) {
        if (commandOffset < f::kChainFixedSize) return false;
        const Buffer head = readWhole(read, start + commandOffset, f::kCommandTableHeadSize);
        if (head.empty()) return false;
        const std::uint64_t total = std::uint64_t{be16(head, 0)} + be16(head, 2) + be16(head, 4);
        if (total > f::kMostCommands) return false;
        // The whole table, its head again first; the cell commands are not needed.
        const Buffer table = readWhole(read, start + commandOffset, f::kCommandTableHeadSize + total * f::kCommandSize);
        if (table.empty()) return false;
        readCommandsAt(table, 0, pre, post);
    }
    if (waits != nullptr) {
        const unsigned cells = byteAt(fixed, f::kChainCellCount);
        const std::uint64_t cellOffset = be16(fixed, f::kChainCellTableOffset);
        if (cells > 0) {
            // Whether it waits decides whether its post commands run at all.
            if (cellOffset < f::kChainFixedSize) return false;
            const Buffer table = readWhole(read, start + cellOffset, cells * f::kCellEntrySize);
            if (table.empty()) return false;
            for (unsigned cell = 0; cell < cells; ++cell) {
                if (byteAt(table, cell * f::kCellEntrySize + f::kCellStillTime) == f::kStillUntilTheUserActs) *waits = true;
            }
        }
    }
    return true;
}

void readTitleMenu(const ReadAt& read, const Buffer& header, Navigation& navigation) {
    const std::uint64_t sector = be32(header, f::kVideoManagerMenuTable);
    if (sector == 0) return;
    const std::uint64_t tableStart = sector * kSectorBytes;
    const Buffer head = readWhole(read, tableStart, f::kTableHeadSize + f::kLanguageUnitEntrySize);
    if (head.empty() || be16(head, f::kTableCount) == 0) return;
    const std::uint64_t tableLength = std::uint64_t{be32(head, f::kTableLastByte)} + 1;
    const std::uint64_t unitOffset = be32(head, f::kTableHeadSize + f::kLanguageUnitOffset);
    if (tableLength > kLargestTable || unitOffset + f::kTableHeadSize > tableLength) return;
    const std::uint64_t unitStart = tableStart + unitOffset;
    const Buffer unitHead = readWhole(read, unitStart, f::kTableHeadSize);
    if (unitHead.empty()) return;
    const std::uint64_t chains = be16(unitHead, f::kTableCount);
    const std::uint64_t unitLength = std::uint64_t{be32(unitHead, f::kTableLastByte)} + 1;
    if (unitOffset + unitLength > tableLength || f::kTableHeadSize + chains * f::kChainEntrySize > unitLength) return;
    const Buffer entries = readWhole(read, unitStart + f::kTableHeadSize, chains * f::kChainEntrySize);
    if (entries.empty()) return;
    for (std::uint64_t chain = 0; chain < chains; ++chain) {
        if (byteAt(entries, chain * f::kChainEntrySize) != f::kTitleMenuCategory) continue;
        const std::uint64_t offset = be32(entries, chain * f::kChainEntrySize + f::kChainEntryOffset);
        if (offset + f::kChainFixedSize > unitLength) return;
        bool waits = false;
        if (!readManagerChain(read, unitStart + offset, navigation.titleMenuPre, navigation.titleMenuPost, &waits)) {
            navigation.titleMenuPre.clear();
            navigation.titleMenuPost.clear();
            return;
        }
        navigation.titleMenuRead = true;
        navigation.titleMenuChain = static_cast<int>(chain) + 1;
        navigation.titleMenuWaits = waits;
        return;
    }
}

}  // namespace

Navigation videoManagerNavigation(const ReadAt& read) noexcept {
    Navigation navigation;
    try {
        const Buffer header = readWhole(read, 0, f::kVideoManagerMenuTable + 4);
        if (header.empty()) return navigation;
        const std::uint64_t firstPlay = be32(header, f::kVideoManagerFirstPlay);
        std::vector<Command> post;
        if (firstPlay >= f::kVideoManagerMenuTable + 4 &&
            readManagerChain(read, firstPlay, navigation.firstPlay, post, nullptr)) {
            navigation.firstPlayRead = true;
        } else {
            navigation.firstPlay.clear();
        }
        readTitleMenu(read, header, navigation);
    } catch (...) {
        navigation = Navigation{};
        navigation.outOfMemory = true;
    }
    return navigation;
}

std::string informationFileName(int titleSet) {
    char name[16];
    std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", titleSet % 100);
    return name;
}

std::string backupFileName(int titleSet) {
    char name[16];
    std::snprintf(name, sizeof name, "VTS_%02d_0.BUP", titleSet % 100);
    return name;
}

Details readTitles(const std::vector<TitleRef>& titles, const ReadFile& read) noexcept {
    Details details;
    try {
        details.titles.resize(titles.size());
        details.titleSets.reserve(std::min<std::size_t>(titles.size(), kMostTitleSets));
    } catch (const std::bad_alloc&) {
        details = Details{};
        details.outOfMemory = true;
        return details;
    }
    for (std::size_t i = 0; i < titles.size(); ++i) details.titles[i].title = titles[i];

    bool asked[kMostTitleSets + 1] = {};
    // A disc's title sets are laid out alike: each file's first read covers
    // what the last one's tables took.
    std::uint64_t span = kLeastSpan;
    std::vector<TitleResult*> ofSet;  // the titles of one set, its room had once for every set
    for (const TitleRef& title : titles) {
        if (title.titleSet < 1 || title.titleSet > kMostTitleSets) continue;
        if (asked[title.titleSet]) continue;
        asked[title.titleSet] = true;
        details.titleSets.emplace_back();  // within the reserved capacity
        TitleSetOutcome& outcome = details.titleSets.back();
        outcome.titleSet = title.titleSet;
        try {
            ofSet.clear();
            for (TitleResult& result : details.titles) {
                if (result.title.titleSet == title.titleSet) ofSet.push_back(&result);
            }
            readTitleSet(read, title.titleSet, ofSet, outcome, span);
        } catch (...) {
            // Whatever was filled in stays consistent: each title is known
            // or says why not.
            for (TitleResult& result : details.titles) {
                if (result.title.titleSet != title.titleSet) continue;
                result.known = false;
                result.details = TitleDetails{};
                try {
                    result.error = kOutOfMemory;
                } catch (...) {
                    result.error.clear();
                }
            }
        }
    }
    for (TitleResult& result : details.titles) {
        if (result.title.titleSet >= 1 && result.title.titleSet <= kMostTitleSets) continue;
        try {
            result.error = "there is no title set " + std::to_string(result.title.titleSet);
        } catch (...) {
            result.error.clear();
        }
    }
    return details;
}

int mainFeature(const std::vector<TitleResult>& titles) noexcept {
    int longest = -1;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (!titles[i].known) continue;
        if (longest < 0) {
            longest = static_cast<int>(i);
            continue;
        }
        // a / ra > b / rb, in whole numbers.
        const PlaybackTime& a = titles[i].details.length;
        const PlaybackTime& b = titles[static_cast<std::size_t>(longest)].details.length;
        if (framesOf(a) * b.framesPerSecond > framesOf(b) * a.framesPerSecond) longest = static_cast<int>(i);
    }
    return longest;
}

}  // namespace titlesets
