// Fuzzes the title set reader from memory. Besides crashes and bad accesses
// it stops on any break of the reader's contract: a title that is neither
// known nor says why, details outside the format's bounds, a set with more
// than one problem per file, reads of files it was not asked about, more
// reads than a header and two tables per file, a read that starts past the
// file's end other than a table's first block, and, where both files hold
// the same bytes and no read misbehaves, a backup used or a title whose
// details depend on the other titles asked with it. The facts in full are
// bounded too: one chapter entry per chapter, each starting where the one
// before ends, within the title where the chapters agree with it; a size in
// whole sectors within what the title's cells can name; stream numbers in
// their format's range; the notes of the file that served. The rest also
// feeds the video manager's header reader, whose regions and identifier
// must keep their form, and, read as a video manager's first play and
// title menu, the titles' kinds, whose searches must end.
//
// The input is a 16-byte head and then the file or files:
//
//   byte 0      the files: 0 the rest serves as both VTS_nn_0.IFO and .BUP;
//               1 as the IFO alone (no BUP); 2 as the BUP alone (no IFO);
//               3 the rest is split at bytes 3-4: the IFO, then the BUP
//   byte 1      a fault: bits 0-5 number the read call that misbehaves (from
//               1; 0: none), bits 6-7 say how: 0 it fails, 1 it delivers
//               half of what was asked, 2 nothing, 3 the file is missing
//   byte 2      bits 0-2: titles asked, less one; bit 3: they alternate
//               between title sets 1 and 2 (else all are of set 1); bit 4:
//               one more, of title set 0, which must read nothing
//   bytes 3-4   where the split falls (little-endian), for files 3
//   bytes 5-12  the title numbers asked, one byte each
//   bytes 13-15 unused
// Every title set number is served the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef TITLEMAP_FUZZ_KINDS
#include "disc/kinds.h"
#endif
#include "titlesets/format.h"
#include "titlesets/titlesets.h"

namespace {

constexpr std::size_t kHeadSize = 16;
constexpr std::size_t kLargestRead = std::size_t{4} << 20;
// A header block, one read of each table and one of each table's rest.
constexpr int kMostReadsPerFile = 5;
constexpr std::int64_t kMostCells = 255;  // a chain's

std::int64_t framesOf(const titlesets::PlaybackTime& time) {
    return ((std::int64_t{time.hours} * 60 + time.minutes) * 60 + time.seconds) * time.framesPerSecond + time.frames;
}

bool carries(const titlesets::PlaybackTime& t) {
    return t.hours >= 0 && t.minutes >= 0 && t.minutes < 60 && t.seconds >= 0 && t.seconds < 60 && t.frames >= 0 &&
           t.frames < t.framesPerSecond && (t.framesPerSecond == 25 || t.framesPerSecond == 30);
}

bool inRange(const std::optional<int>& value, int base, int count) {
    return value && *value >= base && *value < base + count;
}

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

enum class Fault { kFail, kHalf, kNothing, kMissing };

struct TitleSetFiles {
    const std::uint8_t* ifo = nullptr;
    std::size_t ifoSize = 0;
    bool hasIfo = true;
    const std::uint8_t* bup = nullptr;
    std::size_t bupSize = 0;
    bool hasBup = true;
    int faultAt = 0;
    Fault fault = Fault::kFail;
    std::set<std::string> allowed;  // the files of the title sets asked
    std::vector<std::string> files;  // read so far, by call

    std::int64_t read(const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
        require(allowed.count(name) == 1, "a read of a file of a title set not asked for");
        require(count <= kLargestRead, "a read of an absurd count");
        require(buffer != nullptr || count == 0, "a read into no buffer");
        require(position % 2048 == 0, "a read that does not start a block");
        files.push_back(name);
        int reads = 0;
        for (const std::string& file : files) reads += file == name;
        require(reads <= kMostReadsPerFile, "more reads of a file than its header and two tables need");

        const bool backup = name.size() > 4 && name.compare(name.size() - 4, 4, ".BUP") == 0;
        const bool present = backup ? hasBup : hasIfo;
        const std::uint8_t* data = backup ? bup : ifo;
        const std::size_t size = backup ? bupSize : ifoSize;
        require(!present || position <= size || count == 2048, "a read past the end other than a table's first block");

        if (static_cast<int>(files.size()) == faultAt) {
            switch (fault) {
            case Fault::kFail: return titlesets::kReadFailed;
            case Fault::kMissing: return titlesets::kNoSuchFile;
            case Fault::kNothing: return 0;
            case Fault::kHalf: count /= 2; break;
            }
        }
        if (!present) return titlesets::kNoSuchFile;
        if (position >= size) return 0;
        if (count > size - position) count = static_cast<std::size_t>(size - position);
        std::memcpy(buffer, data + position, count);
        return static_cast<std::int64_t>(count);
    }
};

bool lowerLetters(const std::string& language) {
    if (language.empty()) return true;
    return language.size() == 2 && language[0] >= 'a' && language[0] <= 'z' && language[1] >= 'a' &&
           language[1] <= 'z';
}

void checkTitle(const titlesets::TitleResult& title) {
    if (!title.known) {
        require(!title.error.empty(), "a title neither known nor saying why");
        return;
    }
    require(title.error.empty(), "a known title with an error");
    const titlesets::TitleDetails& d = title.details;
    require(d.chapters >= 1 && d.chapters <= 999, "chapters outside 1-999");
    require(d.angles >= 1 && d.angles <= 9, "angles outside 1-9");
    const titlesets::PlaybackTime& t = d.length;
    require(t.framesPerSecond == 25 || t.framesPerSecond == 30, "a frame rate other than 25 or 30");
    require(t.hours >= 0 && t.minutes >= 0 && t.minutes < 60 && t.seconds >= 0 && t.seconds < 60 && t.frames >= 0 &&
                t.frames < t.framesPerSecond,
            "a length whose fields do not carry");
    require(d.audio.size() <= 8 && d.subtitles.size() <= 32, "more streams than the format allows");
    int previous = -1;
    for (const auto& audio : d.audio) {
        require(audio.stream > previous && audio.stream < 8, "audio streams out of order or range");
        previous = audio.stream;
        require(audio.channels >= 1 && audio.channels <= 8, "audio channels outside 1-8");
        require(audio.sampleRate == 0 || audio.sampleRate == 48000 || audio.sampleRate == 96000, "a sample rate");
        require(lowerLetters(audio.language), "an audio language that is not two lower-case letters");
    }
    previous = -1;
    for (const auto& subtitle : d.subtitles) {
        require(subtitle.stream > previous && subtitle.stream < 32, "subtitle streams out of order or range");
        previous = subtitle.stream;
        require(lowerLetters(subtitle.language), "a subtitle language that is not two lower-case letters");
    }
    require(d.chapterCells.size() == static_cast<std::size_t>(d.chapters), "not one first cell per chapter");
    require(!d.chains.empty() && d.chains.size() <= static_cast<std::size_t>(d.chapters), "chains that no chapter names");
    require(d.cells.size() <= d.chains.size() * kMostCells, "more cells than the chains hold");
    for (const auto& cell : d.cells) {
        require(cell.firstSector <= cell.lastSector, "a cell that ends before it starts");
        require(cell.chain >= 0 && static_cast<std::size_t>(cell.chain) < d.chains.size(), "a cell of no chain");
        require(cell.cellInChain >= 1 && cell.cellInChain <= kMostCells, "a cell's number outside its chain");
        require(carries(cell.time) && cell.time.framesPerSecond == t.framesPerSecond, "a cell time that does not carry");
    }
    for (const auto& chain : d.chains) {
        require(chain.pre.size() + chain.post.size() <= titlesets::format::kMostCommands, "more commands than a chain holds");
    }
    const titlesets::Picture& p = d.picture;
    require((p.width == 0) == (p.height == 0) && (p.width == 0 || p.standard != nullptr), "a picture half known");

    require(d.chapterList.size() == static_cast<std::size_t>(d.chapters), "not one chapter entry per chapter");
    std::int64_t end = 0;
    for (const titlesets::Chapter& chapter : d.chapterList) {
        require(chapter.start.framesPerSecond == t.framesPerSecond && chapter.length.framesPerSecond == t.framesPerSecond,
                "a chapter at another frame rate than its title");
        require(carries(chapter.start) && carries(chapter.length), "a chapter time whose fields do not carry");
        require(framesOf(chapter.start) == end, "a chapter that does not start where the one before it ends");
        end += framesOf(chapter.length);
    }
    // A chapter counts at most a chain's cells, each within a frame.
    const std::int64_t rounding = kMostCells * d.chapters;
    require(!d.chapterTimesAgree || (end <= framesOf(t) + rounding && end + rounding >= framesOf(t)),
            "chapters said to agree with their title that pass its end or stop short of it");
    const std::uint64_t mostBytes = static_cast<std::uint64_t>(d.chapters) * kMostCells * (std::uint64_t{1} << 32) * 2048;
    require(d.bytes >= 2048 && d.bytes % 2048 == 0 && d.bytes <= mostBytes,
            "a size that is not whole sectors of the cells a title's chains can name");
    for (const auto& audio : d.audio) {
        const std::string format = audio.format ? audio.format : "";
        const bool numbered = format == "ac3" || format == "dts" || format == "lpcm" || format == "mpeg1" ||
                              format == "mpeg2";
        require(numbered == audio.streamId.has_value(), "an audio stream number for SDDS or a reserved format, or none for another");
        if (numbered) {
            const int base = format == "ac3" ? 0x80 : format == "dts" ? 0x88 : format == "lpcm" ? 0xA0 : 0xC0;
            require(inRange(audio.streamId, base, 8), "an audio stream number outside its format's range");
        }
        require(!audio.bitsPerSample || (format == "lpcm" && (*audio.bitsPerSample == 16 || *audio.bitsPerSample == 20 ||
                                                            *audio.bitsPerSample == 24)),
                "a sample depth other than 16, 20 or 24 of an LPCM stream");
    }
    for (const auto& subtitle : d.subtitles) {
        require(subtitle.streamId >= 0x20 && subtitle.streamId <= 0x3F, "a subtitle stream number outside 0x20-0x3F");
    }
}

void checkVideoManagerHeader(const std::uint8_t* data, std::size_t size) {
    const titlesets::VideoManagerHeader header = titlesets::videoManagerHeader(data, size);
    require(header.regions.has_value() == (size > 0x23), "regions given without the mask, or not with it");
    require(header.providerId.has_value() <= (size >= 0x60), "a provider identifier without its bytes");
    if (header.regions) {
        int previous = 0;
        for (const int region : *header.regions) {
            require(region > previous && region <= 8, "regions out of order or outside 1-8");
            previous = region;
        }
    }
    if (header.providerId) {
        const std::string& id = *header.providerId;
        require(!id.empty() && id.size() <= 32 && id.back() != ' ' && id.back() != '\0',
                "a provider identifier empty, longer than 32 bytes or ending in a blank or zero");
    }
}

// Everything a title's result says, for comparing two reads of it.
std::string describe(const titlesets::TitleResult& title) {
    if (!title.known) return "error " + title.error;
    const titlesets::TitleDetails& d = title.details;
    std::string text = d.length.text() + " " + std::to_string(d.length.framesPerSecond) + " " +
                       std::to_string(d.chapters) + " " + std::to_string(d.angles) + " " +
                       (d.picture.standard ? d.picture.standard : "-") + (d.picture.aspect ? d.picture.aspect : "-") +
                       std::to_string(d.picture.width) + "x" + std::to_string(d.picture.height);
    for (const auto& a : d.audio) {
        text += " a" + std::to_string(a.stream) + (a.format ? a.format : "-") + std::to_string(a.channels) +
                std::to_string(a.sampleRate) + a.language + (a.kind ? a.kind : "-");
    }
    for (const auto& s : d.subtitles) text += " s" + std::to_string(s.stream) + s.language + (s.kind ? s.kind : "-");
    for (const auto& a : d.audio) {
        text += " id" + std::to_string(a.streamId.value_or(-1)) + "/" + std::to_string(a.bitsPerSample.value_or(0));
    }
    for (const auto& s : d.subtitles) text += " id" + std::to_string(s.streamId);
    for (const auto& c : d.chapterList) text += " c" + c.start.text() + "+" + c.length.text();
    text += (d.chapterTimesAgree ? " agree " : " disagree ") + std::to_string(d.bytes);
    return text;
}

}  // namespace

#ifdef TITLEMAP_FUZZ_KINDS
// The titles' kinds, with the same bytes read as a video manager's first
// play and title menu: every search ends, each known title has a kind and
// a reason, the related titles and the main feature are titles of the map.
void checkKinds(const std::vector<titlesets::TitleRef>& asked, const titlesets::Details& details,
                const std::uint8_t* bytes, std::size_t size) {
    const titlesets::Navigation navigation = titlesets::videoManagerNavigation(
        [bytes, size](std::uint64_t position, void* buffer, std::size_t count) -> std::int64_t {
            if (position >= size) return 0;
            const std::size_t deliver = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - position));
            std::memcpy(buffer, bytes + position, deliver);
            return static_cast<std::int64_t>(deliver);
        });
    require(navigation.firstPlay.size() <= titlesets::format::kMostCommands &&
                navigation.titleMenuPre.size() + navigation.titleMenuPost.size() <= titlesets::format::kMostCommands,
            "more commands than a chain holds");
    require(navigation.titleMenuRead == (navigation.titleMenuChain >= 1), "a title menu without its number");
    std::vector<TitleMapEntry> rows;
    for (const auto& title : asked) rows.push_back({title.titleSet, title.titleNumber});
    for (const bool unknown : {false, true}) {
        const Kinds kinds = classifyTitles(rows, details.titles, navigation, unknown ? "title 1 has no details" : "");
        require(kinds.titles.size() == rows.size(), "not one kind per title");
        int features = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const KindOfTitle& kind = kinds.titles[i];
            require(kind.known == details.titles[i].known, "a kind for a title without details, or none for one with");
            if (!kind.known) continue;
            require(!kind.reason.empty(), "a kind without a reason");
            features += kind.kind == TitleKind::kFeature;
            for (const int related : kind.relatedTitles) {
                require(related >= 1 && static_cast<std::size_t>(related) <= rows.size() &&
                            static_cast<std::size_t>(related) != i + 1,
                        "a related title that is not another title of the map");
            }
        }
        require(features == (kinds.mainTitle != 0 ? 1 : 0), "not one feature, the main one");
        require(kinds.mainTitle == 0 || (static_cast<std::size_t>(kinds.mainTitle) <= rows.size() &&
                                         kinds.titles[static_cast<std::size_t>(kinds.mainTitle - 1)].kind == TitleKind::kFeature),
                "a main feature that is not the feature");
        require(!unknown || (kinds.mainTitle == 0 && kinds.mainReason == nullptr), "a main feature though it is unknown");
    }
}
#else
void checkKinds(const std::vector<titlesets::TitleRef>&, const titlesets::Details&, const std::uint8_t*, std::size_t) {}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeadSize) return 0;
    TitleSetFiles files;
    const unsigned layout = data[0] & 3u;
    files.faultAt = data[1] & 0x3F;
    files.fault = static_cast<Fault>(data[1] >> 6);
    const std::uint8_t* rest = data + kHeadSize;
    const std::size_t restSize = size - kHeadSize;
    files.ifo = files.bup = rest;
    files.ifoSize = files.bupSize = restSize;
    if (layout == 1) files.hasBup = false;
    if (layout == 2) files.hasIfo = false;
    if (layout == 3) {
        std::size_t split = std::size_t{data[3]} | std::size_t{data[4]} << 8;
        if (split > restSize) split = restSize;
        files.ifoSize = split;
        files.bup = rest + split;
        files.bupSize = restSize - split;
    }

    std::vector<titlesets::TitleRef> titles;
    const int count = (data[2] & 7) + 1;
    const bool twoSets = (data[2] & 8) != 0;
    for (int i = 0; i < count; ++i) titles.push_back({twoSets ? 1 + i % 2 : 1, data[5 + i]});
    if ((data[2] & 16) != 0) titles.push_back({0, 1});
    for (const int set : {1, 2}) {
        files.allowed.insert(titlesets::informationFileName(set));
        files.allowed.insert(titlesets::backupFileName(set));
    }

    const titlesets::ReadFile read = [&files](const std::string& name, std::uint64_t position, void* buffer,
                                               std::size_t bytes) { return files.read(name, position, buffer, bytes); };
    const titlesets::Details details = titlesets::readTitles(titles, read);
    require(!details.outOfMemory, "out of memory without a shortage");
    require(details.titles.size() == titles.size(), "not one result per title asked");
    require(details.titleSets.size() == (twoSets && count > 1 ? 2u : 1u), "not one outcome per title set asked");
    for (std::size_t i = 0; i < titles.size(); ++i) {
        require(details.titles[i].title.titleSet == titles[i].titleSet &&
                    details.titles[i].title.titleNumber == titles[i].titleNumber,
                "a result for another title");
        checkTitle(details.titles[i]);
    }
    require(!details.titles.back().known || titles.back().titleSet != 0, "a title of set 0 known");
    for (const auto& outcome : details.titleSets) {
        require(outcome.problems.size() <= 2, "more than one problem per file");
        for (const auto& problem : outcome.problems) require(!problem.problem.empty(), "a problem without a reason");
        require(!outcome.backupUsed || !outcome.problems.empty(), "the backup used without the IFO's problem");
        const std::string served = outcome.backupUsed ? titlesets::backupFileName(outcome.titleSet)
                                                      : titlesets::informationFileName(outcome.titleSet);
        bool anyKnown = false;
        for (const auto& title : details.titles) anyKnown |= title.known && title.title.titleSet == outcome.titleSet;
        require(outcome.cellTimeNotes.empty() || anyKnown, "a note on cell times of a set without a known title");
        for (const auto& note : outcome.cellTimeNotes) {
            require(note.fileName == served, "a note on cell times of a file that did not serve");
            require(note.programChain >= 1 && note.programChain <= 0xFFFF, "a note on a chain that cannot be");
            require(carries(note.chainTime) && carries(note.cellsTime) &&
                        note.chainTime.framesPerSecond == note.cellsTime.framesPerSecond,
                    "a note's times whose fields do not carry");
            const std::int64_t difference = framesOf(note.cellsTime) - framesOf(note.chainTime);
            require(difference > 1 || difference < -1, "a note on cells that agree with their chain");
        }
    }
    checkVideoManagerHeader(rest, restSize);
    checkKinds(titles, details, rest, restSize);
    const int main = titlesets::mainFeature(details.titles);
    require(main < static_cast<int>(titles.size()) && (main < 0 || details.titles[static_cast<std::size_t>(main)].known),
            "a main feature that is not a known title");

    if (files.faultAt == 0 && layout != 3) {
        for (const auto& outcome : details.titleSets) {
            require(!outcome.backupUsed || layout == 2, "the backup used where it holds the IFO's bytes");
        }
        // The same bytes give each title the same details, however many
        // titles are asked with it.
        for (std::size_t i = 0; i < titles.size(); ++i) {
            TitleSetFiles alone = files;
            alone.files.clear();
            const titlesets::ReadFile readAlone = [&alone](const std::string& name, std::uint64_t position,
                                                           void* buffer, std::size_t bytes) {
                return alone.read(name, position, buffer, bytes);
            };
            const titlesets::Details single = titlesets::readTitles({titles[i]}, readAlone);
            require(single.titles.size() == 1 && describe(single.titles[0]) == describe(details.titles[i]),
                    "a title's details depend on the titles asked with it");
        }
    }
    return 0;
}
