// The title set reader: real discs with known details, the builder's title
// sets for each rule and each fault, the reads it makes, and every
// allocation and read of a call failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "title_set_builder.h"
#include "titlesets/titlesets.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using titlesets::Details;
using titlesets::TitleRef;
using titlesets::TitleResult;

// --- A disc in memory ----------------------------------------------------------

enum class ReadFault { kFail, kHalf, kNothing, kMissing };

// One request as the reader made it: count is the number of bytes asked for, not the number
// delivered. A short or failed read therefore looks the same in the log as a good one.
struct ReadCall {
    std::string file;
    uint64_t position;
    std::size_t count;
    // All three members take part, so comparing two lists with EXPECT_EQ checks which file was
    // read, where, how much and in what order. One extra read fails the comparison too.
    bool operator==(const ReadCall& other) const {
        return file == other.file && position == other.position && count == other.count;
    }
};

// GoogleTest prints a mismatch through this operator. A read of 2048 bytes at position 4096 of
// VTS_01_0.IFO shows as "VTS_01_0.IFO 4096+2048".
std::ostream& operator<<(std::ostream& out, const ReadCall& call) {
    return out << call.file << " " << call.position << "+" << call.count;
}

// Files by name; every read is logged, and the one numbered `faultAt` (from
// 1; 0: none) misbehaves as `fault` says.
struct MemoryDisc {
    std::map<std::string, Bytes> files;
    std::vector<ReadCall> reads;
    int faultAt = 0;
    ReadFault fault = ReadFault::kFail;

    // The callback holds a pointer to this disc, so the disc must outlive it and must not be moved
    // or copied in the hope that the callback follows. A copy of the disc keeps its own log and
    // its own fault settings.
    titlesets::ReadFile reader() {
        return [this](const std::string& name, uint64_t position, void* buffer, std::size_t count) -> int64_t {
            // The read is logged before the fault and before the file is looked up. Failed reads
            // and reads of absent files are therefore counted, which the tests of missing files
            // and the fault sweeps depend on.
            reads.push_back({name, position, count});
            std::size_t deliver = count;
            // The log already holds this read, so its size is the read's number counted from 1.
            // With faultAt at 0 the comparison cannot hold and no read misbehaves.
            if (static_cast<int>(reads.size()) == faultAt) {
                switch (fault) {
                case ReadFault::kFail: return titlesets::kReadFailed;
                case ReadFault::kMissing: return titlesets::kNoSuchFile;
                case ReadFault::kNothing: return 0;
                // Half of what was asked, not half of what is there: a request for 2048 bytes
                // delivers at most 1024. Control goes on to the normal path, where the end of the
                // file can shorten it further.
                case ReadFault::kHalf: deliver = count / 2; break;
                }
            }
            const auto file = files.find(name);
            if (file == files.end()) return titlesets::kNoSuchFile;
            const Bytes& bytes = file->second;
            // A read at or past the end delivers nothing, as at the end of a real file. The check
            // must come before the subtraction below, which is unsigned and would wrap to a huge
            // count.
            if (position >= bytes.size()) return 0;
            // The end of the file shortens the read: 2048 bytes asked at position 2048 of a
            // 3000-byte file deliver 952.
            deliver = std::min<std::size_t>(deliver, static_cast<std::size_t>(bytes.size() - position));
            std::memcpy(buffer, bytes.data() + position, deliver);
            return static_cast<int64_t>(deliver);
        };
    }

    // The log is not cleared here. A second call on the same disc appends to the first one's
    // reads, and faultAt goes on counting from there, so a test that needs a fresh count takes a
    // fresh copy.
    Details read(const std::vector<TitleRef>& titles) { return titlesets::readTitles(titles, reader()); }
};

// The keys come from the library's own naming functions, so they match the names the reader will
// ask for. For title set 1 these are VTS_01_0.IFO and VTS_01_0.BUP.
MemoryDisc discOf(int titleSet, const Bytes& ifo, const Bytes& bup) {
    MemoryDisc disc;
    disc.files[titlesets::informationFileName(titleSet)] = ifo;
    disc.files[titlesets::backupFileName(titleSet)] = bup;
    return disc;
}

// The same bytes serve as information file and as backup of title set 1. A fault put into them
// hits both files, so the backup cannot hide it.
MemoryDisc discOf(const Bytes& file) { return discOf(1, file, file); }

// Each entry of the folder is loaded whole and kept under its bare file name, spelled as the
// folder spells it. The lookup in reader() compares exact strings, so a name in another case
// counts as absent.
MemoryDisc folderDisc(const fs::path& videoTs) {
    MemoryDisc disc;
    for (const auto& entry : fs::directory_iterator(videoTs)) {
        disc.files[entry.path().filename().string()] = readFileBytes(entry.path().string());
    }
    return disc;
}

// --- Details as dvdtitles' JSON gives them ------------------------------------------

json text(const char* value) { return value == nullptr ? json(nullptr) : json(value); }
// An empty string means "not given" and becomes null, as a null pointer does in the overload
// above. An empty C string stays "" there, so the two overloads differ on empty text.
json text(const std::string& value) { return value.empty() ? json(nullptr) : json(value); }

// An unknown title gives its set, its number and its error, and nothing of its details. Comparing
// two failed titles through this JSON therefore compares their reasons.
json detailsJson(const TitleResult& result) {
    json out = {{"titleSet", result.title.titleSet}, {"titleNumber", result.title.titleNumber}};
    if (!result.known) {
        out["error"] = result.error;
        return out;
    }
    const titlesets::TitleDetails& details = result.details;
    out["length"] = details.length.text();
    out["seconds"] = details.length.totalSeconds();
    out["frameRate"] = details.length.frameRate();
    out["chapters"] = details.chapters;
    out["angles"] = details.angles;
    out["video"] = {{"standard", text(details.picture.standard)},
                    {"aspect", text(details.picture.aspect)},
                    {"width", details.picture.width},
                    {"height", details.picture.height}};
    // The array is made before the loop so that a title without audio gives [] and not a missing
    // key. The subtitles below are handled alike, and the expected JSON relies on it.
    out["audio"] = json::array();
    for (const auto& audio : details.audio) {
        out["audio"].push_back({{"format", text(audio.format)},
                                {"channels", audio.channels},
                                {"sampleRate", audio.sampleRate},
                                {"language", text(audio.language)},
                                {"kind", text(audio.kind)}});
    }
    out["subtitles"] = json::array();
    for (const auto& subtitle : details.subtitles) {
        out["subtitles"].push_back({{"language", text(subtitle.language)}, {"kind", text(subtitle.kind)}});
    }
    return out;
}

// Titles are numbered from 1 by their place in the request, not by their number within the title
// set. What happened to the title sets' files is left out, so tests check titleSets separately.
json detailsJson(const Details& details) {
    json titles = json::array();
    for (std::size_t i = 0; i < details.titles.size(); ++i) {
        json title = detailsJson(details.titles[i]);
        title["title"] = i + 1;
        titles.push_back(title);
    }
    return titles;
}

std::vector<TitleRef> refs(const std::vector<std::pair<int, int>>& rows) {
    std::vector<TitleRef> titles;
    for (const auto& [set, number] : rows) titles.push_back({set, number});
    return titles;
}

// One text per stream, made of its number in the set and its format as JSON: 0:"ac3" with the
// quotes, or 1:null where the format is empty. Number and format are thus checked together.
std::vector<std::string> streamsJson(const std::vector<titlesets::AudioStream>& audio) {
    std::vector<std::string> out;
    for (const auto& stream : audio) out.push_back(std::to_string(stream.stream) + ":" + text(stream.format).dump());
    return out;
}

// The whole time in frames at its own rate: 0:00:02.01 at 25 a second is 2 * 25 + 1 = 51. Hours
// are widened first so that the products are 64-bit. Counts from times of different rates must not
// be compared.
int64_t framesOf(const titlesets::PlaybackTime& time) {
    return ((int64_t{time.hours} * 60 + time.minutes) * 60 + time.seconds) * time.framesPerSecond + time.frames;
}

// Two digits at least, so 0x80 gives "0x80" and 5 gives "0x05". The buffer holds the prefix, five
// digits and the closing zero; snprintf would cut anything longer.
std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(value));
    return text;
}

// The facts of a title beyond those of dvdtitles' JSON of today: times as
// PlaybackTime::text() gives them, exact to the frame.
json inFullJson(const titlesets::TitleDetails& details) {
    // Starting from json::array() makes an empty list come out as [] instead of null, which would
    // not equal the recorded JSON. The two stream lists below start the same way for that reason.
    json chapters = json::array();
    for (const titlesets::Chapter& chapter : details.chapterList) {
        chapters.push_back({{"start", chapter.start.text()}, {"length", chapter.length.text()}});
    }
    json audio = json::array();
    for (const auto& stream : details.audio) {
        // Both values are optional. An absent one is written as null rather than left out, so the
        // recorded file has to say that it is absent.
        audio.push_back({{"streamId", stream.streamId ? json(hex(*stream.streamId)) : json(nullptr)},
                         {"bitsPerSample", stream.bitsPerSample ? json(*stream.bitsPerSample) : json(nullptr)}});
    }
    json subtitles = json::array();
    for (const auto& stream : details.subtitles) subtitles.push_back({{"streamId", hex(stream.streamId)}});
    return {{"chapterList", chapters}, {"chapterTimesAgree", details.chapterTimesAgree}, {"bytes", details.bytes},
            {"audio", audio}, {"subtitles", subtitles}};
}

// Null and an empty list mean different things for the regions: null says the mask could not be
// read, [] says it was read and allows no region. Keep the two apart when changing this.
json headerJson(const titlesets::VideoManagerHeader& header) {
    return {{"regions", header.regions ? json(*header.regions) : json(nullptr)},
            {"providerId", header.providerId ? json(*header.providerId) : json(nullptr)}};
}

// --- The real discs -------------------------------------------------------------------

json readJson(const fs::path& file) {
    // A file that cannot be opened gives an empty stream, on which json::parse throws. A missing
    // expectation file thus fails the test instead of comparing against nothing.
    std::ifstream in(file);
    return json::parse(in);
}

// Turns the reads that the test helper works out from a file's layout into the type the disc logs,
// so that the expected and the actual reads can be compared directly.
std::vector<ReadCall> readCalls(const std::vector<TitleSetFileRead>& reads) {
    std::vector<ReadCall> calls;
    for (const TitleSetFileRead& read : reads) calls.push_back({read.file, read.position, read.count});
    return calls;
}

TEST(TitleSetRealDisc, DetailsFixturesGiveTheirExpectedDetails) {
    if (!fs::exists(detailsFixturesFolder())) GTEST_SKIP() << "no discs with known details in " << detailsFixturesFolder();
    int discs = 0;
    for (const auto& entry : fs::directory_iterator(detailsFixturesFolder())) {
        // Folders without recorded details are passed over and not counted. The count at the end
        // then shows whether a disc has gone missing or lost its expectation file.
        if (!fs::exists(entry.path() / "expected-details.json")) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++discs;
        MemoryDisc disc = folderDisc(entry.path() / "VIDEO_TS");
        const auto rows = readExpected((entry.path() / "expected.json").string());
        const Details details = disc.read(refs(rows));
        const json expected = readJson(entry.path() / "expected-details.json");
        EXPECT_EQ(detailsJson(details), expected["titles"]);
        // mainFeature() gives an index from 0 and the recorded number counts from 1. When no title
        // is known it gives -1, which becomes 0 here and matches no title number.
        EXPECT_EQ(titlesets::mainFeature(details.titles) + 1, expected["mainTitle"].get<int>());

        // The header and the two tables of each set, once, from the IFO.
        std::vector<int> sets;
        // The sets are collected in the order of the outcomes, and the expected reads below are
        // built in that order. The comparison is exact, so a read of a backup, a repeated read or
        // a changed order fails.
        for (const auto& outcome : details.titleSets) {
            EXPECT_FALSE(outcome.backupUsed);
            EXPECT_TRUE(outcome.problems.empty());
            sets.push_back(outcome.titleSet);
        }
        EXPECT_EQ(disc.reads, readCalls(titleSetFileReads(entry.path() / "VIDEO_TS", sets)));
    }
    // Without this check a folder in which no disc has recorded details would pass with nothing
    // compared.
    EXPECT_EQ(discs, 3);
}

TEST(TitleSetRealDisc, DetailsFixturesGiveEveryTitleInFull) {
    if (!fs::exists(detailsFixturesFolder())) GTEST_SKIP() << "no discs with known details in " << detailsFixturesFolder();
    // Here the recorded file leads and the folders follow: its keys are the names of the disc
    // folders. A disc it names but the folder lacks makes the test fail, not skip.
    const json expected = readJson(TITLESETS_DETAILS_IN_FULL);
    ASSERT_EQ(expected.size(), 3u);
    for (const auto& [name, disc] : expected.items()) {
        SCOPED_TRACE(name);
        const fs::path folder = detailsFixturesFolder() / name;
        MemoryDisc memory = folderDisc(folder / "VIDEO_TS");
        const Details details = memory.read(refs(readExpected((folder / "expected.json").string())));
        json titles = json::array();
        for (std::size_t i = 0; i < details.titles.size(); ++i) {
            // The details mean something only for a known title, so the loop stops here with the
            // title's own error rather than going on to compare details that were not read.
            ASSERT_TRUE(details.titles[i].known) << details.titles[i].error;
            json title = {{"title", i + 1}};
            // update() merges the facts into the object that already holds the title's number,
            // which gives one flat object per title as in the recorded file.
            title.update(inFullJson(details.titles[i].details));
            titles.push_back(title);
        }
        EXPECT_EQ(titles, disc["titles"]);
        for (const auto& outcome : details.titleSets) EXPECT_TRUE(outcome.cellTimeNotes.empty());
        // The video manager and its backup, from the first block as read.
        for (const char* file : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
            SCOPED_TRACE(file);
            const Bytes& bytes = memory.files.at(file);
            // The next check hands over a bare pointer with a size of 2048, so the file must hold
            // that many bytes before the call is made.
            ASSERT_GE(bytes.size(), 2048u);
            EXPECT_EQ(headerJson(titlesets::videoManagerHeader(bytes.data(), 2048)),
                      json({{"regions", disc["regions"]}, {"providerId", disc["providerId"]}}));
        }
    }
}

TEST(TitleSetRealDisc, FixturesGiveOneAngleOneAc3StreamAndShortTitles) {
    const fs::path root = realDiscsFolder();
    // A folder without the discs, as an empty one given to ./test.sh --fixtures, is skipped as an absent one.
    if (fixtureDiscs().empty()) GTEST_SKIP() << "no real discs in " << root;
    for (const FixtureDisc& expected : fixtureDetails()) {
        SCOPED_TRACE(expected.disc);
        const fs::path folder = root / expected.disc;
        MemoryDisc disc = folderDisc(folder / "VIDEO_TS");
        const auto rows = readExpected((folder / "expected.json").string());
        // The number of rows is checked before any title is read. With rows missing, the loop
        // below would run over fewer titles and still pass.
        ASSERT_EQ(static_cast<int>(rows.size()), expected.titles);
        const Details details = disc.read(refs(rows));
        for (const TitleResult& title : details.titles) {
            SCOPED_TRACE(std::to_string(title.title.titleSet) + ":" + std::to_string(title.title.titleNumber));
            ASSERT_TRUE(title.known) << title.error;
            const FixtureTitle recorded = fixtureTitle(expected.disc, title.title.titleSet, title.title.titleNumber);
            // The JSON library takes a braced list of name and value pairs as an object. The
            // additional pair of braces round the audio entry makes it an array holding one
            // object, as detailsJson() gives for a single stream.
            const json expectedJson = {
                {"titleSet", title.title.titleSet},
                {"titleNumber", title.title.titleNumber},
                {"length", recorded.length},
                {"seconds", recorded.seconds},
                {"frameRate", recorded.frameRate},
                {"chapters", recorded.chapters},
                {"angles", recorded.angles},
                {"video", {{"standard", recorded.standard}, {"aspect", recorded.aspect}, {"width", recorded.width},
                           {"height", recorded.height}}},
                {"audio", {{{"format", recorded.audioFormat}, {"channels", recorded.audioChannels},
                            {"sampleRate", recorded.audioSampleRate}, {"language", nullptr}, {"kind", nullptr}}}},
                {"subtitles", json::array()},
            };
            EXPECT_EQ(detailsJson(title), expectedJson);
            // A cell per chapter; menus-pal's 2:3 has two cells of 1.00 in
            // a chain of 2.01: the chapters add up within a frame per cell.
            ASSERT_EQ(static_cast<int>(title.details.chapterList.size()), recorded.chapters);
            EXPECT_TRUE(title.details.chapterTimesAgree);
            const titlesets::Chapter& last = title.details.chapterList.back();
            // The end of the last chapter is set against the title's length, both in frames. Two
            // cells of 1.00 make 50 frames and a chain of 2.01 has 51, a difference of 1, which
            // two chapters allow. Frames rather than texts keep the tolerance simple.
            EXPECT_LE(std::abs(framesOf(last.start) + framesOf(last.length) - framesOf(title.details.length)),
                      recorded.chapters - 1);
            EXPECT_GT(title.details.bytes, 0u);
            // The first stream's number is the base of its format, 0x80 for AC-3 and 0xC0 for the
            // MPEG audio of the other discs. Building a std::string makes the comparison one of
            // text, whatever string type the record uses.
            EXPECT_EQ(title.details.audio.at(0).streamId, recorded.audioFormat == std::string("ac3") ? 0x80 : 0xC0);
        }
        for (const auto& outcome : details.titleSets) EXPECT_TRUE(outcome.cellTimeNotes.empty());
        std::vector<int> sets;
        for (const auto& outcome : details.titleSets) sets.push_back(outcome.titleSet);
        EXPECT_EQ(disc.reads, readCalls(titleSetFileReads(folder / "VIDEO_TS", sets)));
        EXPECT_EQ(titlesets::mainFeature(details.titles) + 1, expected.longest);
    }
}

// --- Lengths, angles and streams from the builder --------------------------------------------

BuiltChain chainOf(BuiltTime time, std::vector<uint8_t> cells = {0}, std::vector<int> programs = {1}) {
    BuiltChain chain;
    // A time is written as hours, minutes, seconds, frames and rate code. Code 1 counts 25 frames
    // a second and code 3 counts 30, so {0, 59, 59, 20, 1} is 0:59:59.20 at 25.
    chain.time = time;
    chain.cells = std::move(cells);
    // Each entry is the number, from 1, of the cell where a program starts. With three cells, {1,
    // 3} puts cells 1 and 2 in program 1 and cell 3 in program 2. The default is one program over
    // one plain cell.
    chain.programs = std::move(programs);
    return chain;
}

// The built bytes serve as both files of title set 1, so a failure here is that of the bytes and
// not of one file. The outcome of the files is dropped; tests that need it read the disc
// themselves.
TitleResult onlyTitle(const TitleSetBuilder& builder, int titleNumber = 1) {
    MemoryDisc disc = discOf(builder.bytes());
    Details details = disc.read({{1, titleNumber}});
    return details.titles.at(0);
}

TEST(TitleSetDetails, AnglesAreTheLargestAngleBlocksCells) {
    const struct {
        const char* name;
        // One mode byte for each cell. angleBlock(n) gives the bytes of n cells that form one
        // angle block, and cellModes() takes the cell's place in a block first and the block's
        // type second.
        std::vector<uint8_t> cells;
        int angles;
    } cases[] = {
        {"no block", {0, 0, 0}, 1},
        {"two angles", angleBlock(2), 2},
        {"nine angles", angleBlock(9), 9},
        {"blocks of 3 and 5 between plain cells", [] {
             // Ten cells in all: one plain, three angles, one plain, five angles. The answer has
             // to be 5, the larger block, and neither the 8 of both blocks together nor the size
             // of the first one met.
             std::vector<uint8_t> cells = {0};
             for (uint8_t cell : angleBlock(3)) cells.push_back(cell);
             cells.push_back(0);
             for (uint8_t cell : angleBlock(5)) cells.push_back(cell);
             return cells;
         }(), 5},
        {"a block of another type is no angle block", {cellModes(1, 0), cellModes(3, 0)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TitleSetBuilder builder;
        builder.chain(chainOf({}, c.cells)).title({{1, 1}});
        const TitleResult title = onlyTitle(builder);
        ASSERT_TRUE(title.known) << title.error;
        EXPECT_EQ(title.details.angles, c.angles);
    }
}

TEST(TitleSetDetails, ATitleAddsTheChainsItsChaptersNameEachOnce) {
    TitleSetBuilder builder;
    builder.audio(audioAttributes(0, 2)).audio(audioAttributes(2, 2));
    BuiltChain first = chainOf({0, 59, 59, 20, 1}, {0, 0}, {1, 2});
    // The two chains mark different streams as available, stream 0 here and stream 1 in the
    // second. The title's stream list then shows which chain it was taken from.
    first.audio = {0};
    BuiltChain second = chainOf({1, 2, 3, 10, 1}, angleBlock(3));
    second.audio = {1};
    builder.chain(first).chain(second);
    builder.title({{1, 1}, {2, 1}, {1, 2}});  // chain 1 named again after chain 2: counted once
    // The second title names the second chain alone. Reading both titles in one call shows that
    // the sum and the streams of one do not leak into the other.
    builder.title({{2, 1}});
    MemoryDisc disc = discOf(builder.bytes());
    const Details details = disc.read({{1, 1}, {1, 2}});
    const TitleResult& both = details.titles.at(0);
    ASSERT_TRUE(both.known) << both.error;
    EXPECT_EQ(both.details.length.text(), "2:02:03.05");  // 0:59:59.20 + 1:02:03.10, frames carried at 25
    EXPECT_DOUBLE_EQ(both.details.length.totalSeconds(), 2 * 3600 + 2 * 60 + 3 + 0.2);
    EXPECT_EQ(both.details.chapters, 3);
    EXPECT_EQ(both.details.angles, 3);  // the second chain's block
    // The streams are the first chain's.
    EXPECT_EQ(streamsJson(both.details.audio), (std::vector<std::string>{"0:\"ac3\""}));
    const TitleResult& second_ = details.titles.at(1);
    ASSERT_TRUE(second_.known) << second_.error;
    EXPECT_EQ(second_.details.length.text(), "1:02:03.10");
    EXPECT_EQ(streamsJson(second_.details.audio), (std::vector<std::string>{"1:\"mpeg1\""}));
}

TEST(TitleSetDetails, NtscFramesCountAtThirtyAndHoursPassNinetyNine) {
    TitleSetBuilder builder;
    // 29 and 2 frames make 31, which is one second and one frame at 30. The second carries through
    // 59 seconds and 59 minutes into the hours, and 99 hours become 100, more than the two digits
    // of a stored time can hold.
    builder.chain(chainOf({99, 59, 59, 29, 3})).chain(chainOf({0, 0, 0, 2, 3})).title({{1, 1}, {2, 1}});
    const TitleResult title = onlyTitle(builder);
    ASSERT_TRUE(title.known) << title.error;
    EXPECT_EQ(title.details.length.text(), "100:00:00.01");
    // The leftover frame counts as a thirtieth of a second, while frameRate() reports 29.97. The
    // arithmetic on frames and the reported rate are two different numbers and must not be
    // swapped.
    EXPECT_DOUBLE_EQ(title.details.length.totalSeconds(), 360000 + 1.0 / 30);
    EXPECT_DOUBLE_EQ(title.details.length.frameRate(), 29.97);
}

TEST(TitleSetDetails, AnAllZeroChainWithRateCodeZeroLastsNoTimeAtTheSetsRate) {
    // Real discs carry such dummy chains; the rate comes from the video standard.
    const struct {
        // The first video attribute byte; bits 4 and 5 give the standard. In 0x53 they are 1, for
        // 25 frames a second, and in 0x43 they are 0, for 29.97. In 0x63 further down they are 2,
        // which is reserved.
        uint8_t video;
        std::vector<BuiltChain> chains;
        const char* length;
        double frameRate;
    } cases[] = {
        {0x53, {chainOf({0, 0, 0, 0, 0})}, "0:00:00.00", 25.0},
        {0x43, {chainOf({0, 0, 0, 0, 0})}, "0:00:00.00", 29.97},
        {0x43, {chainOf({0, 0, 0, 0, 0}), chainOf({0, 0, 5, 10, 3})}, "0:00:05.10", 29.97},  // beside a real chain
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TitleSetBuilder builder;
        builder.video(c.video, 0x00);
        std::vector<std::pair<int, int>> chapters;
        for (std::size_t i = 0; i < c.chains.size(); ++i) {
            builder.chain(c.chains[i]);
            // The chapters name program 1 of each chain in turn, so the title adds up every chain
            // of the row. In the third row the dummy chain must take the rate of 30 from the set,
            // or it would clash with the real chain beside it.
            chapters.emplace_back(static_cast<int>(i + 1), 1);
        }
        builder.title(chapters);
        const TitleResult title = onlyTitle(builder);
        ASSERT_TRUE(title.known) << title.error;
        EXPECT_EQ(title.details.length.text(), c.length);
        EXPECT_DOUBLE_EQ(title.details.length.frameRate(), c.frameRate);
    }
    // A zero time with rate code 0 at a reserved video standard stays a fault.
    TitleSetBuilder reserved;
    // With a reserved standard there is no rate to take from the set, so the leniency for an empty
    // time cannot apply and the chain's own rate code is reported.
    reserved.video(0x63, 0x00).chain(chainOf({0, 0, 0, 0, 0})).title({{1, 1}});
    EXPECT_EQ(onlyTitle(reserved).error, "program chain 1's playback time has frame rate code 0");
}

TEST(TitleSetDetails, OnlyStreamsTheChainMarksAvailableAndTheSetHolds) {
    TitleSetBuilder builder;
    builder.video(0x4C, 0x18);  // NTSC 16:9, 352x240
    // The arguments are format, channels, sample rate code, language and kind. The middle stream
    // is a full entry of the set that the chain below does not mark, so it must be missing from
    // the result. "DE" has to come back in lower case.
    builder.audio(audioAttributes(0, 6, 0, "fr", 3)).audio(audioAttributes(4, 2, 1, "", 1)).audio(audioAttributes(6, 6, 0, "DE"));
    builder.subtitle(subtitleAttributes("en", 9)).subtitle(subtitleAttributes("", 2)).subtitle(subtitleAttributes("it"));
    BuiltChain chain;
    // The numbers are those of the streams the chain marks as available. Stream 1 exists in the
    // set but is not marked, and stream 5 is marked but does not exist; both conditions have to
    // hold, which leaves 0 and 2.
    chain.audio = {0, 2, 5};       // 5 is beyond the set's three
    chain.subtitles = {1, 2, 31};  // 31 too
    builder.chain(chain).title({{1, 1}});
    const TitleResult title = onlyTitle(builder);
    ASSERT_TRUE(title.known) << title.error;
    const json expected = {
        {"video", {{"standard", "ntsc"}, {"aspect", "16:9"}, {"width", 352}, {"height", 240}}},
        {"audio",
         {{{"format", "ac3"}, {"channels", 6}, {"sampleRate", 48000}, {"language", "fr"}, {"kind", "directorsComments"}},
          {{"format", "dts"}, {"channels", 6}, {"sampleRate", 48000}, {"language", "de"}, {"kind", nullptr}}}},
        {"subtitles", {{{"language", nullptr}, {"kind", "large"}}, {{"language", "it"}, {"kind", nullptr}}}},
    };
    json got = detailsJson(title);
    // Three parts of the title's JSON are picked out, so its length, chapters and angles play no
    // part in this comparison.
    EXPECT_EQ(json({{"video", got["video"]}, {"audio", got["audio"]}, {"subtitles", got["subtitles"]}}), expected);
    // The streams keep their numbers in the set. After the gap the second one is still 2 and is
    // not renumbered to 1.
    EXPECT_EQ(streamsJson(title.details.audio), (std::vector<std::string>{"0:\"ac3\"", "2:\"dts\""}));
    ASSERT_EQ(title.details.subtitles.size(), 2u);
    EXPECT_EQ(title.details.subtitles[0].stream, 1);
    EXPECT_EQ(title.details.subtitles[1].stream, 2);
}

TEST(TitleSetDetails, TheMainFeatureIsTheFirstOfTheLongest) {
    // Frames and rate are all that is set here, so a title of 20 frames at 25 lasts 0.8 seconds.
    // The known flag lets a long title be present and still not count.
    const auto titleOf = [](int frames, int framesPerSecond, bool known = true) {
        TitleResult result;
        result.known = known;
        result.details.length.frames = frames;
        result.details.length.framesPerSecond = framesPerSecond;
        return result;
    };
    const struct {
        const char* name;
        std::vector<TitleResult> titles;
        // The index into titles, from 0, or -1 where no title is known. 20 frames of 25 and 24 of
        // 30 both last 0.8 seconds, so the first wins although its frame count is lower; 25 of 30
        // last longer and win.
        int main;
    } cases[] = {
        {"none", {}, -1},
        {"none known", {titleOf(5, 25, false)}, -1},
        {"a tie", {titleOf(3, 25), titleOf(10, 25), titleOf(10, 25)}, 1},
        {"a tie across rates: 20 of 25 and 24 of 30", {titleOf(20, 25), titleOf(24, 30)}, 0},
        {"the longer by a thirtieth", {titleOf(20, 25), titleOf(25, 30)}, 1},
        {"an unknown title is passed over", {titleOf(3, 25), titleOf(99, 25, false)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titlesets::mainFeature(c.titles), c.main);
    }
    // Read from a disc: two titles of equal length after a shorter one.
    TitleSetBuilder builder;
    builder.chain(chainOf({0, 0, 1, 0, 1})).chain(chainOf({0, 0, 2, 0, 1})).chain(chainOf({0, 0, 2, 0, 1}));
    builder.title({{1, 1}}).title({{2, 1}}).title({{3, 1}});
    MemoryDisc disc = discOf(builder.bytes());
    EXPECT_EQ(titlesets::mainFeature(disc.read({{1, 1}, {1, 2}, {1, 3}}).titles), 1);
}

// --- Chapters, stream numbers and sizes from the builder ---------------------------------------

BuiltTime secondsOf(int seconds, int frames = 0) { return {0, 0, seconds, frames, 1}; }

// Builds a chain whose cells have times of their own. Without cell modes, a plain cell is made for
// each time; with them, the caller must give as many modes as times, since both lists describe the
// same cells.
BuiltChain timedChain(BuiltTime time, std::vector<BuiltTime> cellTimes, std::vector<int> programs,
                      std::vector<uint8_t> cells = {}) {
    BuiltChain chain = chainOf(time, cells.empty() ? std::vector<uint8_t>(cellTimes.size(), 0) : cells, programs);
    // The move has to come after the chain is made, because the line above still asks cellTimes
    // for its size.
    chain.cellTimes = std::move(cellTimes);
    return chain;
}

using ChapterTexts = std::vector<std::pair<std::string, std::string>>;  // start, length

ChapterTexts chapterTexts(const titlesets::TitleDetails& details) {
    ChapterTexts texts;
    for (const titlesets::Chapter& chapter : details.chapterList) texts.emplace_back(chapter.start.text(), chapter.length.text());
    return texts;
}

TEST(TitleSetChapters, EachRunsFromItsProgramToTheNextChaptersOrItsChainsEnd) {
    const BuiltTime s1 = secondsOf(1), s2 = secondsOf(2), s3 = secondsOf(3), s4 = secondsOf(4), s5 = secondsOf(5);
    // A plain cell, an angle block as cells 2 to 4, and a plain cell 5. The row that uses it
    // starts its programs at cells 1, 2 and 5, so the whole block belongs to the second program.
    std::vector<uint8_t> withBlock = {0};
    for (uint8_t cell : angleBlock(3)) withBlock.push_back(cell);
    withBlock.push_back(0);
    const struct {
        const char* name;
        std::vector<BuiltChain> chains;
        // Each pair is a chain and a program in it, both from 1. Chapters follow this order even
        // where it runs against the order of the programs.
        std::vector<std::pair<int, int>> chapters;
        // A chapter starts where the ones before it end, wherever its cells lie in the chain. With
        // cells of 1, 2 and 3 seconds and the programs named 2 then 1, the first lasts 2 + 3 = 5
        // seconds and the second starts at 5 and lasts 6.
        ChapterTexts expected;
        // Whether the chapters add up to the title's length. In that same row they come to 11
        // seconds against a chain of 6, so it is false. A false value is no fault: the title stays
        // known.
        bool agree;
    } cases[] = {
        {"two programs a chapter",
         {timedChain(secondsOf(10), {s1, s2, s3, s4}, {1, 2, 3, 4})},
         {{1, 1}, {1, 3}},
         {{"0:00:00.00", "0:00:03.00"}, {"0:00:03.00", "0:00:07.00"}},
         true},
        {"chapters across two chains: each runs to its own chain's end",
         {timedChain(secondsOf(5), {s2, s3}, {1, 2}), timedChain(secondsOf(9), {s4, s5}, {1, 2})},
         {{1, 1}, {1, 2}, {2, 1}},
         {{"0:00:00.00", "0:00:02.00"}, {"0:00:02.00", "0:00:03.00"}, {"0:00:05.00", "0:00:09.00"}},
         true},
        {"an angle block counts its first cell",
         {timedChain(secondsOf(8), {s2, s5, s5, s5, s1}, {1, 2, 5}, withBlock)},
         {{1, 1}, {1, 2}, {1, 3}},
         {{"0:00:00.00", "0:00:02.00"}, {"0:00:02.00", "0:00:05.00"}, {"0:00:07.00", "0:00:01.00"}},
         true},
        {"frames carried at 25",
         {timedChain(secondsOf(1), {secondsOf(0, 20), secondsOf(0, 5)}, {1, 2})},
         {{1, 1}, {1, 2}},
         {{"0:00:00.00", "0:00:00.20"}, {"0:00:00.20", "0:00:00.05"}},
         true},
        {"cells before the first chapter play in none",
         {timedChain(secondsOf(5), {s2, s3}, {1, 2})},
         {{1, 2}},
         {{"0:00:00.00", "0:00:03.00"}},
         false},
        {"a program named before an earlier one runs to its chain's end",
         {timedChain(secondsOf(6), {s1, s2, s3}, {1, 2, 3})},
         {{1, 2}, {1, 1}},
         {{"0:00:00.00", "0:00:05.00"}, {"0:00:05.00", "0:00:06.00"}},
         false},
        {"a chain named again after another plays its cells twice",
         {timedChain(secondsOf(2), {s1, s1}, {1, 2}), timedChain(secondsOf(3), {s3}, {1})},
         {{1, 1}, {2, 1}, {1, 2}},
         {{"0:00:00.00", "0:00:02.00"}, {"0:00:02.00", "0:00:03.00"}, {"0:00:05.00", "0:00:01.00"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TitleSetBuilder builder;
        for (const BuiltChain& chain : c.chains) builder.chain(chain);
        builder.title(c.chapters);
        MemoryDisc disc = discOf(builder.bytes());
        const Details details = disc.read({{1, 1}});
        const TitleResult& title = details.titles.at(0);
        ASSERT_TRUE(title.known) << title.error;
        EXPECT_EQ(chapterTexts(title.details), c.expected);
        EXPECT_EQ(title.details.chapterTimesAgree, c.agree);
        EXPECT_TRUE(details.titleSets.at(0).cellTimeNotes.empty());  // every chain's cells agree with it
    }
}

TEST(TitleSetChapters, AChainWhoseCellsDisagreeWithItsTimeIsNotedOnceAndKeepsItsTime) {
    const struct {
        const char* name;
        // The chain lasts 10 seconds, 250 frames. Three cells of 3.08 make 3 * 83 = 249 frames,
        // which passes without a note. Three of 3.07 make 246, four short, and are noted with
        // their own sum, 9.21.
        std::vector<BuiltTime> cells;
        const char* cellsTime;  // nullptr: no note
    } cases[] = {
        {"a frame short a cell: the rounding of their frames", {secondsOf(3, 8), secondsOf(3, 8), secondsOf(3, 8)}, nullptr},
        {"four frames short over three cells", {secondsOf(3, 7), secondsOf(3, 7), secondsOf(3, 7)}, "0:00:09.21"},
        {"two seconds over", {secondsOf(6), secondsOf(6)}, "0:00:12.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each cell gets a program of its own. The title names the first two, and since its last
        // chapter runs to the chain's end, the third cell plays as well.
        std::vector<int> programs;
        for (std::size_t i = 1; i <= c.cells.size(); ++i) programs.push_back(static_cast<int>(i));
        TitleSetBuilder builder;
        builder.chain(timedChain(secondsOf(10), c.cells, programs)).chain(BuiltChain{});
        builder.title({{1, 1}, {1, 2}}).title({{1, 1}});
        // The chain table has a head of 8 bytes and then 8 bytes for each chain, the last 4 being
        // the chain's offset from the table. The second chain's offset therefore stands at 8 + 8 +
        // 4 = 20, and it is given the value of the first.
        Bytes file = builder.bytes();
        // Chain 2 another name for chain 1's bytes; a third title names it.
        putBE32(file, static_cast<std::size_t>(builder.programChainPosition()) + 8 + 8 + 4,
                static_cast<uint32_t>(builder.chainPosition(1) - builder.programChainPosition()));
        MemoryDisc disc = discOf(1, file, file);
        const Details details = disc.read({{1, 1}, {1, 2}});
        for (const TitleResult& title : details.titles) {
            ASSERT_TRUE(title.known) << title.error;
            EXPECT_EQ(title.details.length.text(), "0:00:10.00");
            // The chapters are measured by the cells and the title's length by the chain. Where
            // the two differ by enough for a note, the chapters cannot add up to the length.
            EXPECT_EQ(title.details.chapterTimesAgree, c.cellsTime == nullptr);
        }
        const auto& notes = details.titleSets.at(0).cellTimeNotes;
        if (c.cellsTime == nullptr) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);  // two titles name the chain
        EXPECT_EQ(notes[0].fileName, "VTS_01_0.IFO");
        EXPECT_EQ(notes[0].programChain, 1);
        EXPECT_EQ(notes[0].chainTime.text(), "0:00:10.00");
        EXPECT_EQ(notes[0].cellsTime.text(), c.cellsTime);
    }
    // The note is the served file's: the backup's where it served.
    TitleSetBuilder builder;
    builder.chain(timedChain(secondsOf(10), {secondsOf(6), secondsOf(6)}, {1, 2})).title({{1, 1}});
    MemoryDisc disc = discOf(builder.bytes());
    // Without the information file the reader has to turn to the backup, which holds the same
    // bytes and so has the same disagreement to report.
    disc.files.erase("VTS_01_0.IFO");
    const Details details = disc.read({{1, 1}});
    ASSERT_EQ(details.titleSets.at(0).cellTimeNotes.size(), 1u);
    EXPECT_EQ(details.titleSets[0].cellTimeNotes[0].fileName, "VTS_01_0.BUP");
}

TEST(TitleSetDetails, ChainsAliasedUnderManyNumbersCountOnce) {
    // 999 chain numbers, all for the bytes of chain 1: one chain of an hour.
    TitleSetBuilder builder;
    BuiltChain hour = chainOf({1, 0, 0, 0, 1});
    builder.chain(hour);
    // These chains are there to get 998 further search pointers into the table. Their own bytes
    // are no longer reached once the pointers are overwritten below.
    for (int i = 2; i <= 999; ++i) builder.chain(BuiltChain{});
    std::vector<std::pair<int, int>> chapters;
    for (int i = 1; i <= 999; ++i) chapters.emplace_back(i, 1);
    builder.title(chapters);
    Bytes file = builder.bytes();
    const auto table = static_cast<std::size_t>(builder.programChainPosition());
    const auto first = static_cast<uint32_t>(builder.chainPosition(1) - builder.programChainPosition());
    // The loop starts at the second pointer, index 1, whose offset field stands at 8 + 8 + 4 from
    // the table. All pointers end up with the first chain's offset, so a count by chain number
    // would give 999 hours.
    for (std::size_t i = 1; i < 999; ++i) putBE32(file, table + 8 + 8 * i + 4, first);
    MemoryDisc disc = discOf(file);
    const Details details = disc.read({{1, 1}});
    const TitleResult& title = details.titles.at(0);
    ASSERT_TRUE(title.known) << title.error;
    EXPECT_EQ(title.details.length.text(), "1:00:00.00");
    EXPECT_EQ(title.details.chapters, 999);
    // A built cell takes 1000 sectors unless told otherwise. The chain's one cell is counted once
    // although 999 chapters play it.
    EXPECT_EQ(title.details.bytes, 1000u * 2048);
    // Each chapter plays the whole chain: they add up to 999 hours.
    ASSERT_EQ(title.details.chapterList.size(), 999u);
    // Each chapter starts after the full hour of every chapter before it, so the last one starts
    // after 998 hours. The title's length counts the chain once, and so the chapter times cannot
    // agree with it.
    EXPECT_EQ(title.details.chapterList.back().start.text(), "998:00:00.00");
    EXPECT_FALSE(title.details.chapterTimesAgree);
    EXPECT_TRUE(details.titleSets.at(0).cellTimeNotes.empty());
}

TEST(TitleSetDetails, BytesAreTheSectorsOfTheCellsThatPlay) {
    std::vector<uint8_t> withBlock = angleBlock(3);
    withBlock.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> cells;
        // The first and last sector of each cell, both included: {5, 5} is one sector and {0, 99}
        // is a hundred. In the row with the angle block, sectors 10 to 29 belong to the other
        // angles, which leaves 10 + 10.
        std::vector<BuiltSectors> sectors;
        // The last row needs 64 bits at every step. The count of sectors from 0 to 0xFFFFFFFF is 2
        // to the power of 32, and taking last minus first plus one in 32 bits would give 0.
        uint64_t bytes;
    } cases[] = {
        {"one sector", {0}, {{5, 5}}, 2048},
        {"first to last inclusive, cell by cell", {0, 0}, {{0, 99}, {100, 149}}, 150 * 2048},
        {"an angle block's first cell", withBlock, {{0, 9}, {10, 19}, {20, 29}, {30, 39}}, 20 * 2048},
        {"every sector a cell can name", {0}, {{0, 0xFFFFFFFF}}, (uint64_t{1} << 32) * 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltChain chain = chainOf({}, c.cells);
        chain.cellSectors = c.sectors;
        TitleSetBuilder builder;
        builder.chain(chain).title({{1, 1}});
        const TitleResult title = onlyTitle(builder);
        ASSERT_TRUE(title.known) << title.error;
        EXPECT_EQ(title.details.bytes, c.bytes);
    }
    // Two chains, one named twice: each counted once.
    TitleSetBuilder builder;
    builder.chain(BuiltChain{}).chain(chainOf({}, {0, 0}, {1, 2})).title({{2, 1}, {1, 1}, {2, 2}});
    // 1000 sectors for the one cell of chain 1 and 2000 for the two cells of chain 2. Counting
    // chain 2 at each of its two chapters would give 5000.
    EXPECT_EQ(onlyTitle(builder).details.bytes, 3000u * 2048);
}

// --- Cells and commands ---------------------------------------------------------------

std::string cellsText(const std::vector<titlesets::Cell>& cells) {
    // Writes a cell as VOB/cell@first-last:time, then c with the chain's index from 0 and the
    // cell's number in it from 1, then p with the program. A cell command adds cmd and its second
    // byte, enough to tell the commands used here apart.
    std::string text;
    for (const titlesets::Cell& cell : cells) {
        text += (text.empty() ? "" : " ") + std::to_string(cell.vobId) + "/" + std::to_string(cell.cellId) + "@" +
                std::to_string(cell.firstSector) + "-" + std::to_string(cell.lastSector) + ":" + cell.time.text() +
                " c" + std::to_string(cell.chain) + "." + std::to_string(cell.cellInChain) + " p" +
                std::to_string(cell.program) + (cell.command ? " cmd" + std::to_string((*cell.command)[1]) : "");
    }
    return text;
}

TEST(TitleSetCells, EachTitlesCellsInPlaybackOrderWithTheirIdentitiesAndCommands) {
    BuiltChain first = chainOf({0, 0, 6, 0, 1}, {0, 0, 0}, {1, 3});
    // Neither the identities nor the sectors below rise from cell to cell. The expected text keeps
    // the order of the chain, so sorting the cells by identity or by place on the disc would fail.
    first.cellIds = {{1, 2}, {1, 1}, {2, 1}};
    first.cellSectors = {{100, 199}, {0, 99}, {200, 299}};
    first.cellCommands = {exitCommand(), linkChapter(1)};
    // The number, from 1, of the command each cell runs, with 0 for none. Cell 2 runs the second
    // command and cell 3 the first, so handing the commands out in cell order would be noticed.
    first.cellCommandOf = {0, 2, 1};
    first.pre = {jumpTitle(3)};
    first.post = {jumpSetTitle(2), exitCommand()};
    // Cells 2 and 3 form a block of two angles, of which the second is left out. The chain's 3
    // seconds go to the three cells that play, 1 second each, and the skipped cell's number is
    // missing: 1.1, 1.2, 1.4.
    BuiltChain angles = chainOf({0, 0, 3, 0, 1}, {0, cellModes(1), cellModes(3), 0});  // no position table
    TitleSetBuilder builder;
    builder.chain(first).chain(angles).title({{1, 1}, {1, 2}, {2, 1}});
    const TitleResult title = onlyTitle(builder);
    ASSERT_TRUE(title.known) << title.error;
    const titlesets::TitleDetails& details = title.details;
    // The angle block's second cell is left out; the cells' times are the chain's shared out.
    EXPECT_EQ(cellsText(details.cells),
              "1/2@100-199:0:00:02.00 c0.1 p1 1/1@0-99:0:00:02.00 c0.2 p1 cmd5 2/1@200-299:0:00:02.00 c0.3 p2 cmd1 "
              "0/0@0-999:0:00:01.00 c1.1 p1 0/0@1000-1999:0:00:01.00 c1.2 p1 0/0@3000-3999:0:00:01.00 c1.4 p1");
    // For each chapter, the index from 0 of its first cell in the title's list. The second chapter
    // starts at program 2, the third cell, and the third at the first cell of the other chain.
    EXPECT_EQ(details.chapterCells, (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(details.chains.size(), 2u);
    EXPECT_EQ(details.chains[0].number, 1);
    EXPECT_EQ(details.chains[0].pre, (std::vector<titlesets::Command>{jumpTitle(3)}));
    EXPECT_EQ(details.chains[0].post, (std::vector<titlesets::Command>{jumpSetTitle(2), exitCommand()}));
    EXPECT_EQ(details.chains[1].number, 2);
    EXPECT_TRUE(details.chains[1].pre.empty());
    EXPECT_EQ(details.angles, 2);
    EXPECT_EQ(details.length.text(), "0:00:09.00");
}

TEST(TitleSetCells, TablesOutsideTheChainTableGiveNoCommandsOrIdentitiesAndTheDetailsStand) {
    BuiltChain chain = chainOf({0, 0, 2, 0, 1}, {0, 0});
    chain.cellIds = {{1, 1}, {1, 2}};
    chain.post = {exitCommand()};
    chain.cellCommands = {exitCommand()};
    chain.cellCommandOf = {2, 1};  // the first names a cell command the table lacks
    TitleSetBuilder builder;
    builder.chain(chain).title({{1, 1}});
    const struct {
        const char* name;
        // The offset of the 16-bit field to overwrite, counted from the chain's start. 0 stands
        // for "change nothing", so the first row checks the built bytes as they are. 0xE4 places
        // the command table and 0xEA the position table.
        std::size_t word;  // of the chain's fixed part
        uint32_t value;
        bool commands;
        bool identities;
    } cases[] = {
        {"as built", 0, 0, true, true},
        {"the command table past the chain table's end", 0xE4, 0xFFF0, false, true},
        {"the command table before the chain's tables", 0xE4, 0x10, false, true},
        {"the position table past the end", 0xEA, 0xFFF0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = builder.bytes();
        if (c.word != 0) putBE16(file, builder.chainPosition(1) + c.word, c.value);
        const TitleResult title = discOf(file).read({{1, 1}}).titles.at(0);
        ASSERT_TRUE(title.known) << title.error;
        ASSERT_EQ(title.details.cells.size(), 2u);
        EXPECT_EQ(title.details.chains.at(0).post.size(), c.commands ? 1u : 0u);
        // False in every row: the first cell asks for command 2 and the table has one. A reference
        // beyond the table gives the cell no command and does not spoil the rest.
        EXPECT_FALSE(title.details.cells[0].command.has_value());
        EXPECT_EQ(title.details.cells[1].command.has_value(), c.commands);
        // Without its position table a cell has the identity 0, and the cell itself stays in the
        // list with its time. Losing either optional table must not cost the title.
        EXPECT_EQ(title.details.cells[1].cellId, c.identities ? 2 : 0);
        EXPECT_EQ(title.details.length.text(), "0:00:02.00");
    }
}

// --- The video manager's first play and title menu ---------------------------------------

titlesets::ReadAt readerOf(const Bytes& file, int failAt = 0, int* reads = nullptr) {
    // The lambda counts its own calls, from 1, and must be mutable for that. A copy of it carries
    // its own counter, so the total goes out through the pointer. It refers to the file without
    // copying it, so the caller's bytes must outlive it.
    return [&file, failAt, reads, count = 0](uint64_t position, void* buffer, std::size_t size) mutable -> int64_t {
        if (reads != nullptr) ++*reads;
        if (++count == failAt) return -1;
        if (position >= file.size()) return 0;
        const std::size_t deliver = std::min<std::size_t>(size, static_cast<std::size_t>(file.size() - position));
        std::memcpy(buffer, file.data() + position, deliver);
        return static_cast<int64_t>(deliver);
    };
}

Bytes managerWith(const std::vector<BuiltCommand>& firstPlay, const BuiltChain* menu) {
    IfoImage image = IfoImage::videoManager();
    // The title table goes to block 1 and the menu table to block 2. The offsets that other tests
    // patch, such as 2 * 2048 + 16, rest on this placing and change with it.
    image.table(0xC4, 1, titleTable({{1, 1}}));
    addNavigation(image, firstPlay, menu, 2);
    // The file must exist until it has been read back. It does, since the returned bytes are made
    // before the local goes out of scope.
    const TempFile file = image.write();
    return readFileBytes(file.path());
}

TEST(VideoManagerNavigation, TheFirstPlayChainAndTheTitleMenusCommands) {
    BuiltChain still = chainOf({0, 0, 10, 0, 1});
    // A still time of 0xFF holds the picture until the viewer acts, which is what makes this menu
    // count as waiting. The other menu has no still and runs on into its post command.
    still.stills = {0xFF};
    still.pre = {jumpSetTitle(1)};
    still.post = {exitCommand()};
    BuiltChain moving = chainOf({0, 0, 10, 0, 1});
    moving.post = {jumpTitle(3)};
    const struct {
        const char* name;
        std::vector<BuiltCommand> firstPlay;
        const BuiltChain* menu;
        bool waits;
    } cases[] = {
        {"straight to title 2, no menus", {jumpTitle(2)}, nullptr, false},
        {"to a still title menu", {jumpTitleMenu()}, &still, true},
        {"to a title menu that plays on", {jumpManagerChain(1), exitCommand()}, &moving, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = managerWith(c.firstPlay, c.menu);
        const titlesets::Navigation navigation = titlesets::videoManagerNavigation(readerOf(file));
        EXPECT_TRUE(navigation.firstPlayRead);
        EXPECT_EQ(navigation.firstPlay, std::vector<titlesets::Command>(c.firstPlay.begin(), c.firstPlay.end()));
        EXPECT_EQ(navigation.titleMenuRead, c.menu != nullptr);
        // With no menu on the disc there is nothing further to compare, and the code below would
        // follow a null pointer.
        if (c.menu == nullptr) continue;
        EXPECT_EQ(navigation.titleMenuChain, 1);
        EXPECT_EQ(navigation.titleMenuPre, std::vector<titlesets::Command>(c.menu->pre.begin(), c.menu->pre.end()));
        EXPECT_EQ(navigation.titleMenuPost, std::vector<titlesets::Command>(c.menu->post.begin(), c.menu->post.end()));
        EXPECT_EQ(navigation.titleMenuWaits, c.waits);
    }
}

TEST(VideoManagerNavigation, APartThatCannotBeReadIsLeftUnreadAndTheRestComes) {
    BuiltChain menu = chainOf({0, 0, 10, 0, 1});
    menu.post = {jumpTitle(3)};
    const Bytes file = managerWith({jumpTitleMenu()}, &menu);
    // Patches a fresh copy on every call, so each row has exactly one change from the whole file.
    // The flag chooses a field of 32 bits or of 16.
    const auto broken = [&](std::size_t at, uint32_t value, bool word) {
        Bytes bytes = file;
        if (word) {
            putBE32(bytes, at, value);
        } else {
            putBE16(bytes, at, value);
        }
        return bytes;
    };
    // The menu table starts at block 2 with a head of 8 bytes and one entry of 8, so its language
    // unit begins 16 bytes in. The entry's offset to the unit stands at 12; within the unit, the
    // first chain's category is at 8 and its offset at 12.
    const std::size_t unit = 2 * 2048 + 16;
    const struct {
        const char* name;
        Bytes file;
        bool firstPlay;
        bool titleMenu;
    } cases[] = {
        {"whole", file, true, true},
        {"no first-play chain", broken(0x84, 0, true), false, true},
        {"the first-play chain past the file's end", broken(0x84, 0x7FFFFFF0, true), false, true},
        {"its command table counts 129 commands", broken(0x400 + 0xEC, 129, false), false, true},
        {"no menu table", broken(0xC8, 0, true), true, false},
        {"the unit past the table's length", broken(2 * 2048 + 12, 0x10000, true), true, false},
        {"the unit counts more chains than it holds", broken(unit, 400, false), true, false},
        {"no chain of category 0x82", broken(unit + 8, 0x83000000u, true), true, false},
        {"the menu chain past the unit", broken(unit + 12, 0x1000, true), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const titlesets::Navigation navigation = titlesets::videoManagerNavigation(readerOf(c.file));
        EXPECT_EQ(navigation.firstPlayRead, c.firstPlay);
        // The first-play chain and the menu's post list have one command each in the whole file.
        // An unread part must leave its list empty and not half filled.
        EXPECT_EQ(navigation.firstPlay.size(), c.firstPlay ? 1u : 0u);
        EXPECT_EQ(navigation.titleMenuRead, c.titleMenu);
        EXPECT_EQ(navigation.titleMenuPost.size(), c.titleMenu ? 1u : 0u);
    }
    // Each read failed in turn: whatever is read is read whole and right.
    int reads = 0;
    (void)titlesets::videoManagerNavigation(readerOf(file, 0, &reads));
    ASSERT_GT(reads, 4);
    for (int failAt = 1; failAt <= reads; ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
        const titlesets::Navigation navigation = titlesets::videoManagerNavigation(readerOf(file, failAt));
        // Every read serves one of the two parts, so whichever fails, at least one part has to be
        // missing. Both present would mean that a failed read went unnoticed.
        EXPECT_FALSE(navigation.firstPlayRead && navigation.titleMenuRead);
        if (navigation.firstPlayRead) EXPECT_EQ(navigation.firstPlay, std::vector<titlesets::Command>{jumpTitleMenu()});
        if (navigation.titleMenuRead) EXPECT_EQ(navigation.titleMenuPost, std::vector<titlesets::Command>{jumpTitle(3)});
    }
}

TEST(VideoManagerNavigation, RealDiscsFirstPlayAndTitleMenu) {
    if (fixtureDiscs().empty()) GTEST_SKIP() << "no real discs in " << realDiscsFolder();
    for (const fs::path& disc : fixtureDiscs()) {
        SCOPED_TRACE(disc.string());
        const Bytes file = readFileBytes((disc / "VIDEO_TS" / "VIDEO_TS.IFO").string());
        const titlesets::Navigation navigation = titlesets::videoManagerNavigation(readerOf(file));
        ASSERT_TRUE(navigation.firstPlayRead);
        ASSERT_EQ(navigation.firstPlay.size(), 1u);
        // One of the discs has a title menu, and it is told by its folder name. A further disc
        // with menus would need this condition widened.
        const bool menus = disc.filename() == "menus-pal";
        // The PAL disc starts at its title menu by type; the others at title 1.
        EXPECT_EQ(navigation.firstPlay[0], menus ? jumpTitleMenu() : jumpTitle(1));
        EXPECT_EQ(navigation.titleMenuRead, menus);
        if (menus) {
            EXPECT_TRUE(navigation.titleMenuPre.empty());
            ASSERT_EQ(navigation.titleMenuPost.size(), 1u);
            EXPECT_EQ(navigation.titleMenuPost[0], (titlesets::Command{0x30, 0x06, 0x00, 0x01, 0x02, 0x83, 0x00, 0x00}));
        }
    }
}

TEST(TitleSetStreams, StreamNumbersAreTheFirstChainsDecodingNumbersPlusTheFormatsBase) {
    const struct {
        int format;
        // The number is the format's base plus the decoding number: 0x80 + 2 for format 0, 0xC0 +
        // 2 for formats 2 and 3, 0xA0 + 2 for 4 and 0x88 + 2 for 6. The other formats have no base
        // and give no number.
        std::optional<int> streamId;  // for decoding number 2
    } audioCases[] = {
        {0, 0x82}, {1, std::nullopt}, {2, 0xC2}, {3, 0xC2}, {4, 0xA2}, {5, std::nullopt}, {6, 0x8A}, {7, std::nullopt},
    };
    for (const auto& c : audioCases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        TitleSetBuilder builder;
        builder.audio(audioAttributes(c.format, 2)).audio(audioAttributes(c.format, 2));
        BuiltChain first;
        first.audio = {0, 1};
        // The decoding numbers differ from the stream numbers, 2 for stream 0 and 7 for stream 1,
        // so using the stream's own number would be noticed. The second result is therefore 5
        // above the first.
        first.audioDecoding = {2, 7};
        BuiltChain second;  // another mapping, which the title's streams do not take
        second.audio = {0, 1};
        second.audioDecoding = {5, 4};
        builder.chain(first).chain(second).title({{1, 1}, {2, 1}});
        const TitleResult title = onlyTitle(builder);
        ASSERT_TRUE(title.known) << title.error;
        ASSERT_EQ(title.details.audio.size(), 2u);
        EXPECT_EQ(title.details.audio[0].streamId, c.streamId);
        EXPECT_EQ(title.details.audio[1].streamId, c.streamId ? std::optional<int>(*c.streamId + 5) : std::nullopt);
    }
    // Sub-pictures: the number for the set's picture.
    const struct {
        const char* name;
        uint8_t video;
        // 0x20 plus the decoding number for the set's picture shape. Aspect bits 00, as in 0x53,
        // take the 4:3 number 2; 11, as in 0x5C, take the wide number 5. The reserved value in
        // 0x54 is treated as 4:3.
        int streamId;  // stream 0's: 4:3 2, wide 5, letterbox 6, pan-scan 7
    } subtitleCases[] = {
        {"4:3", 0x53, 0x22},
        {"16:9", 0x5C, 0x25},
        {"a reserved aspect", 0x54, 0x22},
    };
    for (const auto& c : subtitleCases) {
        SCOPED_TRACE(c.name);
        TitleSetBuilder builder;
        builder.video(c.video, 0x00).subtitle(subtitleAttributes("en")).subtitle(subtitleAttributes("fr"));
        BuiltChain chain;
        chain.subtitles = {0, 1};
        // Four numbers for each stream, in the order 4:3, wide, letterbox, pan-scan. The second
        // stream has 31, the highest of 32, for both shapes tested, so it gives 0x20 + 31 = 0x3F
        // in every row.
        chain.subtitleDecoding = {{2, 5, 6, 7}, {31, 31, 0, 0}};
        builder.chain(chain).title({{1, 1}});
        const TitleResult title = onlyTitle(builder);
        ASSERT_TRUE(title.known) << title.error;
        ASSERT_EQ(title.details.subtitles.size(), 2u);
        EXPECT_EQ(title.details.subtitles[0].streamId, c.streamId);
        EXPECT_EQ(title.details.subtitles[1].streamId, 0x3F);
    }
}

TEST(TitleSetStreams, LpcmStreamsGiveTheirSampleDepth) {
    const struct {
        int format;
        int depthCode;
        // Codes 0, 1 and 2 mean 16, 20 and 24 bits, and 3 means none of them. The depth is given
        // for format 4 alone; for other formats the value stays unset whatever the code says.
        std::optional<int> bits;
    } cases[] = {
        {4, 0, 16}, {4, 1, 20}, {4, 2, 24}, {4, 3, std::nullopt},
        {0, 2, std::nullopt},  // AC-3 uses those bits otherwise
        {6, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", depth code " + std::to_string(c.depthCode));
        TitleSetBuilder builder;
        builder.audio(audioAttributes(c.format, 2, 1, "en", 0, c.depthCode)).chain(BuiltChain{}).title({{1, 1}});
        const TitleResult title = onlyTitle(builder);
        ASSERT_TRUE(title.known) << title.error;
        ASSERT_EQ(title.details.audio.size(), 1u);
        EXPECT_EQ(title.details.audio[0].bitsPerSample, c.bits);
        EXPECT_EQ(title.details.audio[0].sampleRate, 96000);  // the depth leaves the rate as it was
        EXPECT_EQ(title.details.audio[0].channels, 2);
    }
}

// --- The video manager's header --------------------------------------------------------------

TEST(VideoManagerHeader, RegionsAndTheProvidersIdentifier) {
    const auto block = [](uint8_t mask, const std::string& provider) {
        Bytes bytes(2048, 0);
        const std::string identifier = "DVDVIDEO-VMG";
        std::copy(identifier.begin(), identifier.end(), bytes.begin());
        bytes[0x22] = 0x00;
        // A clear bit allows a region, with the lowest bit for region 1. In 0xF5, binary 11110101,
        // bits 1 and 3 are clear, which gives regions 2 and 4.
        bytes[0x23] = mask;
        // The provider's text has 32 bytes, 0x40 to 0x5F, and what it does not fill stays zero.
        // The row with zeros inside its text gives the length outright, since a plain C string
        // would end at the first zero.
        std::copy(provider.begin(), provider.end(), bytes.begin() + 0x40);
        return bytes;
    };
    const json all = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        Bytes bytes;
        // Passed apart from the bytes, so that a full block can be presented as cut short. 0x23
        // ends just before the mask, 0x24 just after it, 0x5F is one byte short of the whole
        // identifier and 0x60 includes it.
        std::size_t size;
        json expected;
    } cases[] = {
        {"mask 0x00: every region", block(0x00, "Studio"), 2048, {{"regions", all}, {"providerId", "Studio"}}},
        {"mask 0xFF: none", block(0xFF, "Studio"), 2048, {{"regions", json::array()}, {"providerId", "Studio"}}},
        {"mask 0xF5: 2 and 4", block(0xF5, "Studio"), 2048, {{"regions", {2, 4}}, {"providerId", "Studio"}}},
        {"trailing blanks and zeros go, inner ones stay", block(0, std::string("A  B \0 \0  ", 10)), 2048,
         {{"regions", all}, {"providerId", "A  B"}}},
        {"32 bytes of text", block(0, std::string(32, 'x')), 2048, {{"regions", all}, {"providerId", std::string(32, 'x')}}},
        {"all blanks: none", block(0, std::string(32, ' ')), 2048, {{"regions", all}, {"providerId", nullptr}}},
        {"all zeros: none", block(0, ""), 2048, {{"regions", all}, {"providerId", nullptr}}},
        {"a block that ends before the mask", block(0, "Studio"), 0x23, {{"regions", nullptr}, {"providerId", nullptr}}},
        {"a block that ends after the mask", block(0xFE, "Studio"), 0x24, {{"regions", {1}}, {"providerId", nullptr}}},
        {"a block that ends inside the identifier", block(0, "Studio"), 0x5F, {{"regions", all}, {"providerId", nullptr}}},
        {"a block that ends with it", block(0, std::string(32, 'y')), 0x60,
         {{"regions", all}, {"providerId", std::string(32, 'y')}}},
        {"nothing", Bytes(), 0, {{"regions", nullptr}, {"providerId", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headerJson(titlesets::videoManagerHeader(c.bytes.data(), c.size)), c.expected);
    }
}

// --- Faults -----------------------------------------------------------------------------------

struct Fault {
    const char* name;
    // Runs on the built bytes and gets the builder as well, which knows where each table, chain
    // and cell ended up. Rows whose fault lies in the build or in the title number leave the bytes
    // alone.
    std::function<void(Bytes&, const TitleSetBuilder&)> breakFile;
    // The file's problem when the whole file fails, else the title's error.
    const char* fileProblem;
    // Each row sets one of the two texts and leaves the other null. The test picks the expected
    // wording by which one is null, so a row must not leave both out.
    const char* titleError;
    // A disc with one title of one chain and one cell unless the row brings its own. Faults that
    // need several chains or a large angle block are built in, because patching bytes could not
    // add them.
    std::function<TitleSetBuilder()> build = TitleSetBuilder::oneTitle;
    int titleNumber = 1;
};

// Writes the values one after another from the given position. at() throws past the end, so a
// wrong position fails the test instead of writing outside the file or lengthening it.
void putAt(Bytes& bytes, uint64_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t value : values) bytes.at(static_cast<std::size_t>(at++)) = value;
}

std::vector<Fault> faults() {
    using B = const TitleSetBuilder&;
    // The rows keep copies of these small functions, captured by value. They are called after
    // faults() has returned, when a captured reference would point at nothing.
    const auto pttAt = [](B b) { return static_cast<std::size_t>(b.partOfTitlePosition()); };
    // A table's length field, 4 bytes in, holds the offset of its last byte, so the reported size
    // is one more than the value written: 6 gives 7 bytes, and 4 MiB gives 4194305.
    const auto pgcAt = [](B b) { return static_cast<std::size_t>(b.programChainPosition()); };
    // A playback time stands 4 bytes into the chain as hours, minutes, seconds and frames in
    // decimal digits. The last byte has the rate code in its top two bits: 0x65 is code 1 with 25
    // frames, 0xF0 is code 3 with 30, and 0x4F has a digit F.
    const auto chainAt = [](B b) { return static_cast<std::size_t>(b.chainPosition(1)); };
    // A cell has its playback time at the same offset 4 as a chain, its first sector at 8 and its
    // last at 20. The chain's time is checked before the cells' times matter, so these rows leave
    // it valid or change both.
    const auto cellAt = [](B b) { return static_cast<std::size_t>(b.cellPosition(1, 1)); };
    // The offsets follow from the one-title disc. Its part-of-title table is an 8-byte head, a
    // 4-byte offset and a 4-byte chapter, 16 bytes in all. Setting the end to 11 leaves 12 bytes,
    // where the chapter list would begin, and so no chapters.
    return {
        {"empty", [](Bytes& f, B) { f.clear(); }, "is empty", nullptr},
        {"cut in the header", [](Bytes& f, B) { f.resize(0x315); }, "is cut short in its header (789 bytes)", nullptr},
        {"the header alone", [](Bytes& f, B) { f.resize(0x316); },
         "its part-of-title table lies beyond the end of the file", nullptr},
        {"another identifier", [](Bytes& f, B) { f[11] = 'G'; }, "is not a title set's information file", nullptr},
        {"a video manager", [](Bytes& f, B) { putAt(f, 9, {'V', 'M', 'G'}); }, "is not a title set's information file", nullptr},
        {"no part-of-title table", [](Bytes& f, B) { putBE32(f, 0xC8, 0); }, "has no part-of-title table", nullptr},
        {"no program chain table", [](Bytes& f, B) { putBE32(f, 0xCC, 0); }, "has no program chain table", nullptr},
        {"part-of-title table beyond the file", [](Bytes& f, B) { putBE32(f, 0xC8, 1000); },
         "its part-of-title table lies beyond the end of the file", nullptr},
        {"program chain table longer than the file",
         [=](Bytes& f, B b) { putBE32(f, pgcAt(b) + 4, 4096); },
         "its program chain table is cut short by the end of the file", nullptr},
        {"part-of-title table past 4 MiB", [=](Bytes& f, B b) { putBE32(f, pttAt(b) + 4, 4u << 20); },
         "its part-of-title table is longer than 4 MiB (4194305 bytes)", nullptr},
        {"program chain table of 0xFFFFFFFF bytes", [=](Bytes& f, B b) { putBE32(f, pgcAt(b) + 4, 0xFFFFFFFE); },
         "its program chain table is longer than 4 MiB (4294967295 bytes)", nullptr},
        {"part-of-title table shorter than its head", [=](Bytes& f, B b) { putBE32(f, pttAt(b) + 4, 6); },
         "its part-of-title table is shorter than its head (7 bytes)", nullptr},
        {"more titles than the table holds", [=](Bytes& f, B b) { putBE16(f, pttAt(b), 3); },
         "its part-of-title table counts 3 titles in 16 bytes", nullptr},
        {"more chains than the table holds", [=](Bytes& f, B b) { putBE16(f, pgcAt(b), 40); },
         "its program chain table counts 40 chains in 278 bytes", nullptr},
        {"nine audio streams", [](Bytes& f, B) { putBE16(f, 0x202, 9); }, "gives 9 audio streams (at most 8)", nullptr},
        {"33 subtitle streams", [](Bytes& f, B) { putBE16(f, 0x254, 33); },
         "gives 33 subtitle streams (at most 32)", nullptr},
        // Faults of a title.
        {"a title the set lacks", [](Bytes&, B) {}, nullptr, "the set has 1 title", TitleSetBuilder::oneTitle, 2},
        {"title 0", [](Bytes&, B) {}, nullptr, "the set has 1 title", TitleSetBuilder::oneTitle, 0},
        {"chapter list past the table", [=](Bytes& f, B b) { putBE32(f, pttAt(b) + 8, 5000); }, nullptr,
         "its chapter list lies outside the part-of-title table"},
        {"chapter list over the table's head", [=](Bytes& f, B b) { putBE32(f, pttAt(b) + 8, 4); }, nullptr,
         "its chapter list lies outside the part-of-title table"},
        {"no chapters", [=](Bytes& f, B b) { putBE32(f, pttAt(b) + 4, 11); }, nullptr, "it has no chapters"},
        {"a chapter names chain 2 of 1", [=](Bytes& f, B b) { putBE16(f, pttAt(b) + 12, 2); }, nullptr,
         "chapter 1 names program chain 2, and the set has 1"},
        {"a chapter names chain 0", [=](Bytes& f, B b) { putBE16(f, pttAt(b) + 12, 0); }, nullptr,
         "chapter 1 names program chain 0, and the set has 1"},
        {"a chapter names program 2 of 1", [=](Bytes& f, B b) { putBE16(f, pttAt(b) + 14, 2); }, nullptr,
         "chapter 1 names program 2 of program chain 1, which has 1"},
        {"a program starts at cell 3 of 1", [=](Bytes& f, B b) { f[chainAt(b) + 0xEC] = 3; }, nullptr,
         "program 1 of program chain 1 starts at cell 3, and the chain has 1"},
        {"a chain past its table", [=](Bytes& f, B b) { putBE32(f, pgcAt(b) + 12, 100); }, nullptr,
         "program chain 1 lies outside the program chain table"},
        {"a chain over the search pointers", [=](Bytes& f, B b) { putBE32(f, pgcAt(b) + 12, 8); }, nullptr,
         "program chain 1 lies outside the program chain table"},
        {"a program map past the table", [=](Bytes& f, B b) { putBE16(f, chainAt(b) + 0xE6, 0xFFF0); }, nullptr,
         "program chain 1's program map lies outside the program chain table"},
        {"a cell table past the table", [=](Bytes& f, B b) { putBE16(f, chainAt(b) + 0xE8, 250); }, nullptr,
         "program chain 1's cell table lies outside the program chain table"},
        {"minutes 0A", [=](Bytes& f, B b) { f[chainAt(b) + 5] = 0x0A; }, nullptr,
         "program chain 1's playback time is not decimal digits"},
        {"hours A0", [=](Bytes& f, B b) { f[chainAt(b) + 4] = 0xA0; }, nullptr,
         "program chain 1's playback time is not decimal digits"},
        {"frames 0F", [=](Bytes& f, B b) { f[chainAt(b) + 7] = 0x4F; }, nullptr,
         "program chain 1's playback time is not decimal digits"},
        {"a chain of 00 99 99 79: minutes and seconds of 99", [=](Bytes& f, B b) { putAt(f, chainAt(b) + 4, {0x00, 0x99, 0x99, 0x79}); },
         nullptr, "program chain 1's playback time has 99 minutes (at most 59)"},
        {"chain minutes 60", [=](Bytes& f, B b) { f[chainAt(b) + 5] = 0x60; }, nullptr,
         "program chain 1's playback time has 60 minutes (at most 59)"},
        {"chain seconds 60", [=](Bytes& f, B b) { f[chainAt(b) + 6] = 0x60; }, nullptr,
         "program chain 1's playback time has 60 seconds (at most 59)"},
        {"chain frames 25 at 25", [=](Bytes& f, B b) { f[chainAt(b) + 7] = 0x65; }, nullptr,
         "program chain 1's playback time has 25 frames (at most 24 at 25 a second)"},
        {"chain frames 30 at 30", [=](Bytes& f, B b) { putAt(f, chainAt(b) + 7, {0xF0}); putAt(f, cellAt(b) + 7, {0xC0}); },
         nullptr, "program chain 1's playback time has 30 frames (at most 29 at 30 a second)"},
        {"cell minutes 0A", [=](Bytes& f, B b) { f[cellAt(b) + 5] = 0x0A; }, nullptr,
         "the playback time of cell 1 of program chain 1 is not decimal digits"},
        {"cell seconds 60", [=](Bytes& f, B b) { f[cellAt(b) + 6] = 0x60; }, nullptr,
         "the playback time of cell 1 of program chain 1 has 60 seconds (at most 59)"},
        {"cell frames 25 at 25", [=](Bytes& f, B b) { f[cellAt(b) + 7] = 0x65; }, nullptr,
         "the playback time of cell 1 of program chain 1 has 25 frames (at most 24 at 25 a second)"},
        {"cell frame rate code 2", [=](Bytes& f, B b) { f[cellAt(b) + 7] = 0x80; }, nullptr,
         "the playback time of cell 1 of program chain 1 has frame rate code 2"},
        {"a cell at 30 in a chain at 25", [=](Bytes& f, B b) { f[cellAt(b) + 7] = 0xC0; }, nullptr,
         "cell 1 of program chain 1 differs from its chain in frame rate"},
        {"a cell that ends before it starts", [=](Bytes& f, B b) { putBE32(f, cellAt(b) + 8, 10); putBE32(f, cellAt(b) + 20, 9); },
         nullptr, "cell 1 of program chain 1 ends at sector 9, before its first sector 10"},
        {"frame rate code 0", [=](Bytes& f, B b) { f[chainAt(b) + 7] = 0x00; }, nullptr,
         "program chain 1's playback time has frame rate code 0"},
        {"frame rate code 2", [=](Bytes& f, B b) { f[chainAt(b) + 7] = 0x80; }, nullptr,
         "program chain 1's playback time has frame rate code 2"},
        {"an angle block of 10 cells", [](Bytes&, B) {}, nullptr, "an angle block of program chain 1 has more than 9 cells",
         [] {
             TitleSetBuilder builder;
             builder.chain(chainOf({}, angleBlock(10))).title({{1, 1}});
             return builder;
         }},
        {"chains of two frame rates", [](Bytes&, B) {}, nullptr, "its program chains differ in frame rate", [] {
             TitleSetBuilder builder;
             // Rate codes 1 and 3, so 25 and 30 frames a second. Each chain's time is valid by
             // itself, but their frames cannot be added, and the title fails rather than giving a
             // wrong length.
             builder.chain(chainOf({0, 0, 1, 0, 1})).chain(chainOf({0, 0, 1, 0, 3})).title({{1, 1}, {2, 1}});
             return builder;
         }},
        {"a second chapter names a chain that is not there", [](Bytes&, B) {}, nullptr,
         "chapter 2 names program chain 9, and the set has 1", [] {
             TitleSetBuilder builder;
             // The first chapter is good and the second names a chain beyond the set's one. One
             // bad chapter fails the whole title instead of shortening it.
             builder.chain(BuiltChain{}).title({{1, 1}, {9, 1}});
             return builder;
         }},
    };
}

TEST(TitleSetFaults, EachFaultFailsItsFileOrItsTitleWithItsReason) {
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        const TitleSetBuilder builder = fault.build();
        Bytes file = builder.bytes();
        fault.breakFile(file, builder);
        // Both files carry the fault, so the reader tries the information file, then the backup,
        // and ends with a problem for each.
        MemoryDisc disc = discOf(file);
        const Details details = disc.read({{1, fault.titleNumber}});
        ASSERT_EQ(details.titles.size(), 1u);
        const TitleResult& title = details.titles[0];
        EXPECT_FALSE(title.known);
        ASSERT_EQ(details.titleSets.size(), 1u);
        const auto& outcome = details.titleSets[0];
        // A fault of one title is reported against the file too, with the title's number in front:
        // "its title 1: it has no chapters". A fault of the file itself stands without that
        // prefix.
        const std::string problem =
            fault.fileProblem != nullptr ? fault.fileProblem : "its title " + std::to_string(fault.titleNumber) + ": " + fault.titleError;
        ASSERT_EQ(outcome.problems.size(), 2u);
        EXPECT_EQ(outcome.problems[0].fileName, "VTS_01_0.IFO");
        EXPECT_EQ(outcome.problems[0].problem, problem);
        EXPECT_EQ(outcome.problems[1].fileName, "VTS_01_0.BUP");
        EXPECT_EQ(outcome.problems[1].problem, problem);
        EXPECT_FALSE(outcome.backupUsed);
        // When neither file can be used, the title's error names both with their problems. When
        // the tables were readable and the title itself is at fault, the error is the title's
        // reason alone, without file names.
        EXPECT_EQ(title.error, fault.fileProblem != nullptr ? "neither VTS_01_0.IFO (" + problem + ") nor VTS_01_0.BUP (" +
                                                                 problem + ") can be used"
                                                           : fault.titleError);
        // A fault of one set leaves another set's titles as they are.
        MemoryDisc two = discOf(file);
        two.files["VTS_02_0.IFO"] = two.files["VTS_02_0.BUP"] = TitleSetBuilder::oneTitle().bytes();
        const Details both = two.read({{1, fault.titleNumber}, {2, 1}});
        // The broken set has to give the same result alone and beside a good one, so the reading
        // of one set does not depend on what else was asked for.
        EXPECT_EQ(detailsJson(both.titles.at(0)), detailsJson(title));
        EXPECT_TRUE(both.titles.at(1).known);
    }
}

TEST(TitleSetFaults, MissingFilesAndTitleSetsOutsideTheRange) {
    MemoryDisc disc;
    const Details details = disc.read({{1, 1}, {0, 1}, {100, 1}, {-5, 1}});
    ASSERT_EQ(details.titles.size(), 4u);
    EXPECT_EQ(details.titles[0].error, "neither VTS_01_0.IFO (missing) nor VTS_01_0.BUP (missing) can be used");
    EXPECT_EQ(details.titles[1].error, "there is no title set 0");
    EXPECT_EQ(details.titles[2].error, "there is no title set 100");
    EXPECT_EQ(details.titles[3].error, "there is no title set -5");
    // The three numbers outside the range get an error for their title and no entry here, since
    // there is no file that could have been tried for them.
    ASSERT_EQ(details.titleSets.size(), 1u);
    ASSERT_EQ(details.titleSets[0].problems.size(), 2u);
    EXPECT_EQ(details.titleSets[0].problems[0].problem, "missing");
    EXPECT_EQ(details.titleSets[0].problems[1].problem, "missing");
    // One read of each file's start; nothing for the numbers outside 1-99.
    EXPECT_EQ(disc.reads, readCalls(titleSetFileReads({{"VTS_01_0.IFO", {}, true}, {"VTS_01_0.BUP", {}, true}})));
}

TEST(TitleSetFaults, ACallbackThatFailsGivesItsFileTheReason) {
    const struct {
        const char* name;
        // The callback ignores the file name, so information file and backup fail alike and both
        // problems can be compared with one text. An empty function is among the rows and must end
        // as a failed read too.
        titlesets::ReadFile read;
        const char* problem;
    } cases[] = {
        {"throws", [](const std::string&, uint64_t, void*, std::size_t) -> int64_t { throw std::runtime_error("no"); },
         "a read failed"},
        {"throws its reason", [](const std::string&, uint64_t, void*, std::size_t) -> int64_t {
             // The text of a ReadError is passed on as the file's problem. Any other exception,
             // like the runtime error of the first row, is reduced to "a read failed" and its own
             // text is dropped.
             throw titlesets::ReadError("Permission denied");
         }, "Permission denied"},
        {"delivers more than asked", [](const std::string&, uint64_t, void*, std::size_t count) {
             // One byte more than the buffer was given for. Taking the number at its word would
             // mean using bytes that were not delivered, so the reader has to refuse it.
             return static_cast<int64_t>(count) + 1;
         }, "a read delivered more than was asked"},
        {"gives another negative number", [](const std::string&, uint64_t, void*, std::size_t) -> int64_t { return -7; },
         "a read failed"},
        {"is empty", titlesets::ReadFile(), "a read failed"},
        {"says the medium ends inside the file",
         [](const std::string&, uint64_t, void*, std::size_t) { return titlesets::kMediumEndsInside; },
         "the disc image ends inside it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing the callback throws may come out of this call. An exception that escaped would
        // end the test here instead of giving a result with reasons.
        const Details details = titlesets::readTitles({{1, 1}}, c.read);
        ASSERT_EQ(details.titles.size(), 1u);
        EXPECT_FALSE(details.titles[0].known);
        ASSERT_EQ(details.titleSets.size(), 1u);
        ASSERT_EQ(details.titleSets[0].problems.size(), 2u);
        EXPECT_EQ(details.titleSets[0].problems[0].problem, c.problem);
        EXPECT_EQ(details.titleSets[0].problems[1].problem, c.problem);
        EXPECT_EQ(details.titles[0].error, std::string("neither VTS_01_0.IFO (") + c.problem + ") nor VTS_01_0.BUP (" +
                                               c.problem + ") can be used");
    }
}

TEST(TitleSetFaults, TheBackupServesWhereTheInformationFileCannot) {
    TitleSetBuilder builder = TitleSetBuilder::oneTitle();
    const Bytes good = builder.bytes();
    Bytes brokenTable = good;
    // Clears the pointer to the program chain table, so the file as a whole is refused after its
    // header has been read.
    putBE32(brokenTable, 0xCC, 0);
    Bytes brokenTitle = good;
    // Clears the frame rate code in the last byte of the chain's playback time. The file's tables
    // still read well, and the fault shows when the title is worked out.
    brokenTitle[static_cast<std::size_t>(builder.chainPosition(1)) + 7] = 0;
    const json expected = detailsJson(onlyTitle(builder));
    const struct {
        const char* name;
        std::function<void(MemoryDisc&)> prepare;
        const char* ifoProblem;
        // Set where the file is given up after its first read. In the last row the bytes are good
        // and the read fails, so the layout by itself would predict reads that do not happen.
        bool refusedAtHeader = false;
    } cases[] = {
        {"IFO missing", [](MemoryDisc& d) { d.files.erase("VTS_01_0.IFO"); }, "missing", true},
        {"IFO without a table", [&](MemoryDisc& d) { d.files["VTS_01_0.IFO"] = brokenTable; }, "has no program chain table"},
        {"IFO with a broken chain", [&](MemoryDisc& d) { d.files["VTS_01_0.IFO"] = brokenTitle; },
         "its title 1: program chain 1's playback time has frame rate code 0"},
        {"IFO's first read fails", [](MemoryDisc& d) { d.faultAt = 1; }, "a read failed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDisc disc = discOf(good);
        c.prepare(disc);
        const Details details = disc.read({{1, 1}});
        EXPECT_EQ(detailsJson(details.titles.at(0)), expected);
        ASSERT_EQ(details.titleSets.size(), 1u);
        EXPECT_TRUE(details.titleSets[0].backupUsed);
        ASSERT_EQ(details.titleSets[0].problems.size(), 1u);
        EXPECT_EQ(details.titleSets[0].problems[0].fileName, "VTS_01_0.IFO");
        EXPECT_EQ(details.titleSets[0].problems[0].problem, c.ifoProblem);
        // The IFO's reads, then the BUP's, each as its layout gives them.
        const auto ifo = disc.files.find("VTS_01_0.IFO");
        // An erased file is passed as empty bytes, because the helper still expects the one read
        // that found it missing. The backup's reads must follow the information file's, not come
        // between them.
        EXPECT_EQ(disc.reads, readCalls(titleSetFileReads(
                                  {{"VTS_01_0.IFO", ifo != disc.files.end() ? ifo->second : Bytes{}, c.refusedAtHeader},
                                   {"VTS_01_0.BUP", disc.files.at("VTS_01_0.BUP")}})));
    }

    // Both broken, each its own way: one line for each; the IFO's tables
    // were read, so it gives the title's error.
    MemoryDisc disc = discOf(1, brokenTitle, brokenTable);
    const Details details = disc.read({{1, 1}});
    EXPECT_EQ(details.titles.at(0).error, "program chain 1's playback time has frame rate code 0");
    ASSERT_EQ(details.titleSets.at(0).problems.size(), 2u);
    EXPECT_EQ(details.titleSets[0].problems[1].problem, "has no program chain table");
    EXPECT_FALSE(details.titleSets[0].backupUsed);
    // The IFO's tables unreadable and the BUP's title broken: the BUP's error.
    MemoryDisc reversed = discOf(1, brokenTable, brokenTitle);
    const Details fromBackup = reversed.read({{1, 1}});
    EXPECT_EQ(fromBackup.titles.at(0).error, "program chain 1's playback time has frame rate code 0");
    // True although the title failed: it was the backup whose tables could be read and from which
    // the title was tried. In the case before, the information file's tables served, so it was
    // false there.
    EXPECT_TRUE(fromBackup.titleSets.at(0).backupUsed);
}

// --- The reads -----------------------------------------------------------------------------------

TEST(TitleSetReads, EachSetsHeaderAndTwoTablesOnceHoweverManyTitles) {
    TitleSetBuilder three;
    three.chain(BuiltChain{}).chain(BuiltChain{}).chain(BuiltChain{}).title({{1, 1}}).title({{2, 1}}).title({{3, 1}});
    // A program chain table of 300 chains, longer than a block.
    TitleSetBuilder many;
    // The title names the last chain, number 300, so the reader needs the table well beyond its
    // first block and cannot make do with the part its first read brought in.
    for (int i = 0; i < 300; ++i) many.chain(BuiltChain{});
    many.title({{300, 1}});
    MemoryDisc disc;
    // No backups are put on this disc. If the reader turned to one without need, the read would
    // show in the log.
    disc.files["VTS_01_0.IFO"] = three.bytes();
    disc.files["VTS_05_0.IFO"] = many.bytes();
    // Set 1 is asked for before and after set 5, out of order, and its title 3 twice. The expected
    // log still has set 1 once and first, so titles are grouped by set in the order the sets first
    // appear.
    const Details details = disc.read({{1, 3}, {5, 1}, {1, 1}, {1, 2}, {1, 3}});
    for (const TitleResult& title : details.titles) EXPECT_TRUE(title.known) << title.error;
    const std::size_t longTable = many.programChainTable().size();
    ASSERT_GT(longTable, 2048u);
    const uint64_t chains = many.programChainPosition();
    // Set 5's start in one read; the rest of its table, which ends past the
    // first 64 KiB, in one more.
    const std::vector<ReadCall> expected =
        readCalls(titleSetFileReads({{"VTS_01_0.IFO", three.bytes()}, {"VTS_05_0.IFO", many.bytes()}}));
    ASSERT_EQ(expected.size(), 3u);
    // Spelled out by hand to check the helper as well as the reader. The first read brings in one
    // block of the table, so the rest starts 2048 bytes into it and is 2048 bytes shorter than the
    // whole.
    EXPECT_EQ(expected.back(), (ReadCall{"VTS_05_0.IFO", chains + 2048, longTable - 2048}));
    EXPECT_EQ(disc.reads, expected);
}

// A disc of two sets: set 1 whole in both files, set 2 with a broken IFO
// and a good BUP, so that a call takes every path of the reader.
struct SweepDisc {
    MemoryDisc disc;
    // Title 1 of set 1 adds two chains, title 2 names one of them, and the title of set 2 can come
    // from the backup alone.
    std::vector<TitleRef> titles = {{1, 1}, {1, 2}, {2, 1}};
    json expected;
};

SweepDisc sweepDisc() {
    TitleSetBuilder first;
    first.audio(audioAttributes(0, 2, 0, "en")).audio(audioAttributes(2, 1, 0, "fr", 2));
    first.subtitle(subtitleAttributes("en", 1));
    BuiltChain chain = chainOf({1, 30, 0, 12, 1}, angleBlock(4));
    chain.audio = {0, 1};
    chain.subtitles = {0};
    first.chain(chain).chain(BuiltChain{}).title({{1, 1}, {2, 1}}).title({{2, 1}});
    const TitleSetBuilder second = TitleSetBuilder::oneTitle();
    SweepDisc sweep;
    sweep.disc = discOf(1, first.bytes(), first.bytes());
    Bytes broken = second.bytes();
    // 12 audio streams are more than the 8 a set may have, so this file is refused at its header
    // and the backup has to serve.
    putBE16(broken, 0x202, 12);
    sweep.disc.files["VTS_02_0.IFO"] = broken;
    sweep.disc.files["VTS_02_0.BUP"] = second.bytes();
    // The reference run uses a copy, because a run fills the log. The disc that is handed out
    // keeps an empty one, and a later faultAt counts from the first read of its own run.
    MemoryDisc clean = sweep.disc;
    const Details details = clean.read(sweep.titles);
    for (const TitleResult& title : details.titles) EXPECT_TRUE(title.known) << title.error;
    sweep.expected = detailsJson(details);
    return sweep;
}

// Each title the right one, or saying why it is not; only set 2 may fail,
// since set 1's BUP is whole and set 2's IFO is broken.
void expectRightTitlesOrReasons(const Details& details, const SweepDisc& sweep, const char* reason = nullptr) {
    // A failed ASSERT returns from this helper, not from the test. It is needed before the loop,
    // which uses one index for the titles and for the expected list.
    ASSERT_EQ(details.titles.size(), sweep.titles.size());
    for (std::size_t i = 0; i < details.titles.size(); ++i) {
        const TitleResult& title = details.titles[i];
        if (title.known) {
            json got = detailsJson(title);
            // The expected entries come from the overload for a whole result, which adds the
            // title's place. The overload for one title does not, so it is added here.
            got["title"] = i + 1;
            EXPECT_EQ(got, sweep.expected[i]);
        } else if (reason != nullptr) {
            // With a reason given, a title of any set may fail, but with exactly that text. This
            // is for failures that can strike anywhere, such as a lack of memory.
            EXPECT_EQ(title.error, reason);
        } else {
            EXPECT_FALSE(title.error.empty());
            EXPECT_EQ(title.title.titleSet, 2) << title.error;
        }
    }
}

TEST(TitleSetReads, EveryReadFailedOrCutShortInTurn) {
    const SweepDisc sweep = sweepDisc();
    MemoryDisc counting = sweep.disc;
    counting.read(sweep.titles);
    // The number of reads of a run without faults. The sweep below uses it as its measure, both
    // for how many reads a faulty run may make and for when to stop.
    const int reads = static_cast<int>(counting.reads.size());
    // Set 1's IFO, set 2's IFO (refused at its header) and BUP.
    EXPECT_EQ(counting.reads, readCalls(titleSetFileReads({{"VTS_01_0.IFO", sweep.disc.files.at("VTS_01_0.IFO")},
                                                           {"VTS_02_0.IFO", sweep.disc.files.at("VTS_02_0.IFO"), true},
                                                           {"VTS_02_0.BUP", sweep.disc.files.at("VTS_02_0.BUP")}})));
    struct Run {
        Details details;
        int reads;
    };
    // A read can fail, deliver half, deliver nothing or say that the file is missing. All four are
    // tried at every read, also in the middle of a file whose start was read well.
    for (const ReadFault fault : {ReadFault::kFail, ReadFault::kHalf, ReadFault::kNothing, ReadFault::kMissing}) {
        // Calls the run with a rising fault number, asks whether the fault was reached, and checks
        // the result. A fault counts as reached when the run made at least that many reads.
        sweepFaults(
            "fault " + std::to_string(static_cast<int>(fault)) + " at read",
            [&](int faultAt) {
                // A new copy for every run, so that the log starts empty and the fault strikes the
                // read with the intended number.
                MemoryDisc disc = sweep.disc;
                disc.fault = fault;
                disc.faultAt = faultAt;
                Details details = disc.read(sweep.titles);
                return Run{std::move(details), static_cast<int>(disc.reads.size())};
            },
            [](int faultAt, const Run& run) { return run.reads >= faultAt; },
            [&](int, const Run& run) {
                expectRightTitlesOrReasons(run.details, sweep);
                // Falling back to a backup costs a few more reads, and three is the limit. A
                // reader that tried the same read again and again would go past it.
                EXPECT_LE(run.reads, reads + 3);
            },
            reads + 4);
    }
}

TEST(TitleSetReads, EveryAllocationFailedInTurn) {
    const SweepDisc sweep = sweepDisc();
    // The first exception of a process makes the C++ runtime keep some
    // blocks (mingw's unwinder does): thrown here, they are not the reader's.
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    struct Run {
        bool injected = false;
        int allocations = 0;
        int stillAllocated = 0;
    };
    int unfaultedAt = 0;
    sweepFaults(
        "failing allocation",
        [&](int failAt) {
            MemoryDisc disc = sweep.disc;
            const titlesets::ReadFile read = disc.reader();
            // Room for the log is set aside before allocations start to fail. Otherwise the growth
            // of the test's own list could be the allocation that fails, and it would be counted
            // as the reader's.
            disc.reads.reserve(64);
            Run run;
            {
                // From here until stop() the allocation numbered failAt fails. The disc copy and
                // the callback are made before this line, so that the count begins with the call
                // under test.
                AllocationFaults faults(failAt);
                Details details = titlesets::readTitles(sweep.titles, read);
                // Must come before any check: the JSON and the test's messages allocate too, and
                // those allocations must be neither failed nor counted.
                faults.stop();
                run.injected = faults.injected();
                run.allocations = faults.allocations();
                // Two outcomes are allowed. Either the call gives up as a whole, with this flag
                // and no titles, or it returns every title, each one right or with "out of memory"
                // as its error.
                if (details.outOfMemory) {
                    EXPECT_TRUE(details.titles.empty());
                } else {
                    expectRightTitlesOrReasons(details, sweep, "out of memory");
                    if (!run.injected) {
                        // Where no allocation was failed there is no excuse for a missing title,
                        // so the whole result must equal the reference.
                        EXPECT_EQ(detailsJson(details), sweep.expected);
                    }
                }
                // The result is released before the blocks are counted. What is still allocated
                // after this was lost by the reader on its way out of the failure.
                details = Details{};
                run.stillAllocated = faults.stillAllocated();
            }
            return run;
        },
        [](const Run& run) { return run.injected; },
        [&](int failAt, const Run& run) {
            EXPECT_EQ(run.stillAllocated, 0);
            // The first number that no allocation reached ends the sweep, so it is one more than
            // the number of allocations of a full call.
            if (!run.injected) unfaultedAt = failAt;
        },
        400);
    // Decides whether the closing check makes sense. If no allocation can be failed, the first run
    // already counts as one without a fault, and the number would stay far too low.
    if (!cppAllocationsCanFail()) {
        // valgrind puts its own operator new in place of ours: the call
        // gave the right details, and valgrind checks for leaks; the other
        // builds run the sweep.
        std::printf("operator new is valgrind's: no allocation can be failed\n");
        return;
    }
    // Every table and every result was allocated once at least.
    EXPECT_GT(unfaultedAt, 20);
}

}  // namespace
