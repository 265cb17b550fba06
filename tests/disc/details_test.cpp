// The core's details path, in a folder and inside a disc image:
// the descriptor calls it makes, every read failing or delivering short in
// turn, every allocation failing in turn, and the real discs' details. A
// failing medium gives the right details, from the backup if need be, or
// an error for the titles concerned; never wrong details.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "disc/details.h"
#include "disc/image.h"
#include "disc/json.h"
#include "disc/md5.h"
#include "disc/names.h"
#include "disc/read.h"
#include "discimage/discimage.h"
#include "ifo_builder.h"
#include "armed_read.h"
#include "said.h"
#include "title_set_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Two title sets, each table of each in one block: the header block at 0,
// the part-of-title table at 2048, the program chain table at 4096.
constexpr char kTwoSets[] = "longest-in-second-set";

fs::path detailsDisc(const std::string& name) { return detailsFixturesFolder() / name; }
std::string imageOf(const std::string& name) { return std::string(TITLEMAP_IMAGES_DIR) + "/" + name + "-dvd.iso"; }

struct DetailsRead {
    std::optional<DiscResult> disc;
    Failure failure;
    std::vector<std::string> messages;  // what the read said, as diagnostic lines
    std::string standardError;          // what reached standard error: nothing
    std::vector<std::string> calls;     // the descriptor calls, as DescriptorCallLog names them
    bool sameDescriptors = false;
    bool faulted = false;
    int count = 0;  // descriptor calls, or allocations, while armed
    int stillAllocated = 0;
};

// A map as dvdtitles read it, for the folder's details to be read onto.
DiscResult mapOf(const fs::path& disc) {
    DiscResult map;
    map.file = (disc / "VIDEO_TS" / "VIDEO_TS.IFO").string();
    for (const auto& [set, number] : readExpected((disc / "expected.json").string())) {
        TitleMapEntry row{};
        row.vtsNumber = static_cast<uint16_t>(set);
        row.vtsTitleNumber = static_cast<uint16_t>(number);
        map.titles.push_back(row);
    }
    return map;
}

// One read, the plan armed for it alone: of a folder's details onto its
// map, or of an image's map and details.
DetailsRead readDisc(const std::string& path, bool image, const Fault& fault = {}) {
    DetailsRead read;
    std::optional<DiscResult> prepared;
    if (!image) prepared = mapOf(path);
    const fs::path videoFolder = fs::path(path) / "VIDEO_TS";
    const ArmedRead run = armedRead(fault, [&](auto stop) {
        Failure failure;
        std::optional<DiscResult> disc = std::move(prepared);
        std::string text;
        {
            Problems problems;
            if (image) {
                ImageKind kind = ImageKind::kImage;
                disc = readImage(path, kShown, kind, ReadOptions{}, failure, problems);
            } else {
                readFolderDetails(*disc, videoFolder, problems);
            }
            stop();
            text = said(problems.list());
        }
        // Copied, then freed, what the read made leaves only what it leaked.
        read.disc = disc;
        read.failure = failure;
        read.messages = diagnosticLines(text);
    });
    read.calls = run.calls;
    read.faulted = run.faulted;
    read.count = fault.allocation != 0 ? run.allocations : run.ioCalls;
    read.stillAllocated = run.stillAllocated;
    read.standardError = run.standardError;
    read.sameDescriptors = run.sameDescriptors;
    return read;
}

// The titles as dvdtitles' JSON gives them.
Json titlesOf(const DiscResult& disc) { return discObject("disc", disc, Failure{})["titles"]; }

// --- The calls made ----------------------------------------------------------

std::vector<std::string> seekAndRead(uint64_t position, std::size_t count) {
    return {"seek " + std::to_string(position), "read " + std::to_string(count)};
}

// The reads of title set `set`'s IFO, as its layout gives them (the sets
// read in order, from 1), where its file starts at byte `start` of its medium.
std::vector<std::string> titleSetReads(int set, uint64_t start) {
    std::vector<int> sets;
    for (int each = 1; each <= set; ++each) sets.push_back(each);
    std::vector<std::string> calls;
    for (const TitleSetFileRead& read : titleSetFileReads(detailsDisc(kTwoSets) / "VIDEO_TS", sets)) {
        if (read.file != titlesets::informationFileName(set)) continue;
        const auto call = seekAndRead(start + read.position, static_cast<std::size_t>(read.count));
        calls.insert(calls.end(), call.begin(), call.end());
    }
    return calls;
}

// The files whose bytes make the disc's identity, as `videoFolder` holds them.
std::vector<std::string> identityFiles(const fs::path& videoFolder) {
    std::vector<std::string> names;
    for (const std::string& name : {std::string("VIDEO_TS.IFO"), titlesets::informationFileName(1), titlesets::informationFileName(2),
                                    titlesets::informationFileName(3), titlesets::informationFileName(4),
                                    titlesets::informationFileName(5), titlesets::informationFileName(6),
                                    titlesets::informationFileName(7), titlesets::informationFileName(8),
                                    titlesets::informationFileName(9)}) {
        if (fs::exists(videoFolder / name)) names.push_back(name);
    }
    return names;
}

// The calls that the disc's identity takes of a folder's files after the
// details, each of them already open but VIDEO_TS.IFO: each read in 64 KiB
// pieces until one comes short, and the next asked for the rest.
std::vector<std::string> identityCalls(const fs::path& videoFolder) {
    std::vector<std::string> calls = {"open"};
    for (const std::string& name : identityFiles(videoFolder)) {
        const auto size = static_cast<std::size_t>(fs::file_size(videoFolder / name));
        EXPECT_LT(size, 65536u) << name;
        for (const auto& call : {seekAndRead(0, 65536), seekAndRead(size, 65536 - size)}) {
            calls.insert(calls.end(), call.begin(), call.end());
        }
    }
    return calls;
}

TEST(RealDiscDetailsReads, AFolderReadsEachSetsStartOnce) {
    const fs::path disc = detailsDisc(kTwoSets);
    if (!fs::exists(disc)) GTEST_SKIP() << "no " << disc;
    const DetailsRead read = readDisc(disc.string(), false);
    ASSERT_TRUE(read.disc);
    // Each file opened when first read, and closed when all are read.
    // Then the identity's reads of the video manager's file and the sets' own.
    std::vector<std::string> expected;
    for (int set = 1; set <= 2; ++set) {
        expected.push_back("open");
        const auto reads = titleSetReads(set, 0);
        expected.insert(expected.end(), reads.begin(), reads.end());
    }
    const auto identity = identityCalls(disc / "VIDEO_TS");
    expected.insert(expected.end(), identity.begin(), identity.end());
    expected.insert(expected.end(), {"close", "close", "close"});
    EXPECT_EQ(read.calls, expected);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_EQ(read.standardError, "");
    EXPECT_TRUE(read.sameDescriptors);
}

// Where each title set's IFO lies in the image, and the reads that looking
// it up takes once the video manager's lookup has read the directories.
struct InImage {
    uint64_t start = 0;
    std::vector<std::string> lookupCalls;
};

std::vector<InImage> titleSetsInImage(const std::string& path, int sets) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> calls;
    discimage::DiscImage image([&](uint64_t position, void* buffer, std::size_t count) -> int64_t {
        const auto call = seekAndRead(position, count);
        calls.insert(calls.end(), call.begin(), call.end());
        in.clear();
        in.seekg(static_cast<std::streamoff>(position));
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
        return in.gcount();
    });
    image.find({"VIDEO_TS", "VIDEO_TS.IFO"});
    std::vector<InImage> found;
    for (int set = 1; set <= sets; ++set) {
        calls.clear();
        const discimage::Lookup lookup = image.find({"VIDEO_TS", titlesets::informationFileName(set)});
        EXPECT_EQ(lookup.outcome, discimage::Outcome::kFound);
        EXPECT_EQ(lookup.file.extents.size(), 1u);
        found.push_back({lookup.file.extents.at(0).position, calls});
    }
    return found;
}

uint64_t videoManagerInImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    discimage::DiscImage image([&](uint64_t position, void* buffer, std::size_t count) -> int64_t {
        in.clear();
        in.seekg(static_cast<std::streamoff>(position));
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
        return in.gcount();
    });
    const discimage::Lookup lookup = image.find({"VIDEO_TS", "VIDEO_TS.IFO"});
    EXPECT_EQ(lookup.outcome, discimage::Outcome::kFound);
    return lookup.file.extents.at(0).position;
}

TEST(RealDiscDetailsReads, AnImageLooksUpEachSetsFileAndReadsTheSameBytes) {
    const std::string path = imageOf(kTwoSets);
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    const DetailsRead mapOnly = [&] {
        DetailsRead read;
        DescriptorCallLog log;
        ImageKind kind = ImageKind::kImage;
        Failure failure;
        Problems problems;
        ReadOptions options;
        options.details = false;
        read.disc = readImage(path, kShown, kind, options, failure, problems);
        log.stop();
        read.calls = log.calls();
        return read;
    }();
    ASSERT_TRUE(mapOnly.disc);
    ASSERT_FALSE(mapOnly.calls.empty());
    ASSERT_EQ(mapOnly.calls.back(), "close");  // the image's, last

    // The map's calls, then each title set's file entry (all looked up
    // before any is read, so that the image's layout is known), then each
    // set's reads as its layout gives them, and the image closed.
    std::vector<std::string> expected(mapOnly.calls.begin(), mapOnly.calls.end() - 1);
    const std::vector<InImage> sets = titleSetsInImage(path, 2);
    // Looked up alone, each takes the read of its own entry: the directory is kept.
    std::vector<uint64_t> entries;
    for (const InImage& set : sets) {
        ASSERT_EQ(set.lookupCalls.size(), 2u);
        ASSERT_EQ(set.lookupCalls[1], "read 2048");
        entries.push_back(std::stoull(set.lookupCalls[0].substr(5)) / 2048);
    }
    // Read ahead together: entries up to four sectors apart in one read.
    std::sort(entries.begin(), entries.end());
    for (std::size_t first = 0; first < entries.size();) {
        std::size_t last = first;
        while (last + 1 < entries.size() && entries[last + 1] - entries[last] <= 5) ++last;
        const auto call = seekAndRead(entries[first] * 2048, (entries[last] - entries[first] + 1) * 2048);
        expected.insert(expected.end(), call.begin(), call.end());
        first = last + 1;
    }
    for (std::size_t set = 0; set < sets.size(); ++set) {
        const auto reads = titleSetReads(static_cast<int>(set) + 1, sets[set].start);
        expected.insert(expected.end(), reads.begin(), reads.end());
    }
    // The identity: each of its files read whole where it lies, in one read.
    const fs::path folder = detailsDisc(kTwoSets) / "VIDEO_TS";
    const std::vector<std::string> identity = identityFiles(folder);
    ASSERT_EQ(identity.size(), sets.size() + 1);
    for (std::size_t file = 0; file < identity.size(); ++file) {
        const uint64_t start = file == 0 ? videoManagerInImage(path) : sets[file - 1].start;
        const auto call = seekAndRead(start, static_cast<std::size_t>(fs::file_size(folder / identity[file])));
        expected.insert(expected.end(), call.begin(), call.end());
    }
    expected.push_back("close");
    const DetailsRead read = readDisc(path, true);
    ASSERT_TRUE(read.disc) << read.failure.message;
    EXPECT_EQ(read.calls, expected);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_EQ(read.standardError, "");
    EXPECT_TRUE(read.sameDescriptors);
}

// --- Faults --------------------------------------------------------------------

struct Disc {
    std::string name;
    std::string path;
    bool image = false;
    Json titles;  // as an unfaulted read gives them
};

class RealDiscDetailsFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path folder = detailsDisc(kTwoSets);
        if (!fs::exists(folder) || !fs::exists(imageOf(kTwoSets))) GTEST_SKIP() << "no " << folder << " or its image";
        for (const bool image : {false, true}) {
            Disc disc{image ? kTwoSets + std::string("-dvd.iso") : kTwoSets, image ? imageOf(kTwoSets) : folder.string(),
                      image, Json()};
            const DetailsRead read = readDisc(disc.path, image);
            ASSERT_TRUE(read.disc) << read.failure.message;
            ASSERT_FALSE(detailsIncomplete(*read.disc));
            disc.titles = titlesOf(*read.disc);
            discs_.push_back(disc);
        }
    }

    std::vector<Disc> discs_;
};

// Each title's details as the unfaulted read gave them, or an error; all
// errors, without the map's rows, when the details could not be held.
void expectRightDetailsOrErrors(const DetailsRead& read, const Disc& disc) {
    EXPECT_TRUE(read.sameDescriptors);
    if (!read.disc) {
        ASSERT_TRUE(disc.image) << "a folder's map is read before its details";
        const bool notOpened = read.failure.message.rfind("cannot open ", 0) == 0;
        EXPECT_TRUE(notOpened ? read.failure.status == kNoSuchPath
                              : read.failure.status == kImageUnreadable || read.failure.status == kMapUnreadable)
            << read.failure.status << ": " << read.failure.message;
        EXPECT_NE(read.failure.message.find(kShown), std::string::npos) << read.failure.message;
        return;
    }
    ASSERT_TRUE(read.disc->detailsRead);
    const Json titles = titlesOf(*read.disc);
    ASSERT_EQ(titles.size(), disc.titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE("title " + std::to_string(i + 1));
        EXPECT_EQ(titles[i]["titleSet"], disc.titles[i]["titleSet"]);
        EXPECT_EQ(titles[i]["titleNumber"], disc.titles[i]["titleNumber"]);
        if (titles[i].contains("detailsError")) {
            EXPECT_FALSE(titles[i]["detailsError"].get<std::string>().empty());
            EXPECT_TRUE(titles[i]["length"].is_null());
            EXPECT_FALSE(read.messages.empty()) << titles[i]["detailsError"];  // and said
        } else {
            // A failed read of UDF sends the image's later lookups to ISO 9660, which the title then says.
            Json title = titles[i];
            if (title.contains("fileSystem")) {
                EXPECT_TRUE(disc.image);
                EXPECT_EQ(title["fileSystem"], "iso9660");
                title.erase("fileSystem");
            }
            // A title's kind depends on the others': with some unknown, no title is the feature.
            Json unfaulted = disc.titles[i];
            if (detailsIncomplete(*read.disc)) {
                for (const char* key : {"kind", "kindReason", "relatedTitles"}) {
                    title.erase(key);
                    unfaulted.erase(key);
                }
            }
            EXPECT_EQ(title, unfaulted);
        }
    }
    if (!detailsIncomplete(*read.disc)) {
        EXPECT_EQ(read.disc->mainTitle, 3);
    }
}

void expectTheDetails(const DetailsRead& read, const Disc& disc) {
    ASSERT_TRUE(read.disc) << read.failure.message;
    EXPECT_EQ(titlesOf(*read.disc), disc.titles);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_TRUE(read.sameDescriptors);
}

TEST_F(RealDiscDetailsFaults, EveryReadAndSeekFailingInTurn) {
    for (const Disc& disc : discs_) {
        int fromBackup = 0;
        sweepFaults(
            disc.name + ", failing call", [&](int failAt) { return readDisc(disc.path, disc.image, {0, failAt}); },
            [](const DetailsRead& read) { return read.faulted; },
            [&](int, const DetailsRead& read) {
                if (!read.faulted) {
                    expectTheDetails(read, disc);
                    return;
                }
                expectRightDetailsOrErrors(read, disc);
                if (read.disc && !detailsIncomplete(*read.disc) && !read.messages.empty()) ++fromBackup;
            },
            1000);
        // A failed read of a title set's IFO leaves its details to the BUP.
        EXPECT_GT(fromBackup, 2) << disc.name;
    }
}

TEST_F(RealDiscDetailsFaults, EveryReadDeliveringShort) {
    for (const Disc& disc : discs_) {
        const DetailsRead whole = readDisc(disc.path, disc.image);
        const int total = whole.count;
        // Every read of an unfaulted run is cut short in its turn.
        int reads = 0;
        for (const std::string& call : whole.calls) reads += call.rfind("read ", 0) == 0;
        int shortened = 0;
        sweepFaults(
            disc.name + ", short call",
            [&](int failAt) { return readDisc(disc.path, disc.image, {0, failAt, IoFault::kShort}); },
            [](int failAt, const DetailsRead& read) { return read.count >= failAt; },
            [&](int, const DetailsRead& read) {
                shortened += read.faulted;
                // The rest is asked for again: the details are always right,
                // though the library's reads of an image's copy, cut short,
                // give the map from the backup.
                ASSERT_TRUE(read.disc) << read.failure.message;
                EXPECT_EQ(titlesOf(*read.disc), disc.titles);
                EXPECT_TRUE(read.sameDescriptors);
                if (!disc.image) {
                    EXPECT_TRUE(read.messages.empty());
                }
            },
            total + 1);
        EXPECT_GE(shortened, reads) << disc.name;
    }
}

TEST_F(RealDiscDetailsFaults, EveryAllocationFailingInTurn) {
    // The first exception thrown makes the unwinder allocate its tables for
    // good, and the first name shown makes the thread's storage for its
    // names (mingw's emulated thread-locals).
    (void)readDisc(discs_[1].path, true, {1});
    (void)shownPath(fs::path("VIDEO_TS"));
    for (const Disc& disc : discs_) {
        int withErrors = 0;
        sweepFaults(
            disc.name + ", failing allocation",
            [&](int failAt) { return readDisc(disc.path, disc.image, {failAt}); },
            [](const DetailsRead& read) { return read.faulted; },
            [&](int, const DetailsRead& read) {
                EXPECT_EQ(read.stillAllocated, 0);
                if (!read.faulted) {
                    expectTheDetails(read, disc);
                    return;
                }
                expectRightDetailsOrErrors(read, disc);
                withErrors += read.disc && detailsIncomplete(*read.disc);
            },
            100000);
        // Under valgrind only malloc's allocations fail, and the title sets'
        // are C++ ones: the map's failures are swept, their details' are not.
        if (cppAllocationsCanFail()) {
            EXPECT_GT(withErrors, 0) << disc.name;
        }
    }
}

// --- The real discs --------------------------------------------------------------

// A length as the title sets record it, "0:00:01.01" at `frameRate`.
titlesets::PlaybackTime timeCode(const char* text, double frameRate) {
    titlesets::PlaybackTime time;
    EXPECT_EQ(std::sscanf(text, "%d:%d:%d.%d", &time.hours, &time.minutes, &time.seconds, &time.frames), 4) << text;
    time.framesPerSecond = frameRate == 25.0 ? 25 : 30;
    return time;
}

Json recordedTitle(const FixtureDisc& disc, std::size_t index, const TitleMapEntry& row) {
    const FixtureTitle recorded = fixtureTitle(disc.disc, row.vtsNumber, row.vtsTitleNumber);
    const titlesets::PlaybackTime length = timeCode(recorded.length, recorded.frameRate);
    EXPECT_NEAR(lengthSeconds(length), recorded.seconds, 0.0005) << recorded.length;
    return {{"title", index + 1},
            {"titleSet", row.vtsNumber},
            {"titleNumber", row.vtsTitleNumber},
            {"length", lengthText(length)},
            {"seconds", lengthSeconds(length)},
            {"frameRate", recorded.frameRate},
            {"chapters", recorded.chapters},
            {"angles", recorded.angles},
            {"video",
             {{"standard", recorded.standard}, {"aspect", recorded.aspect}, {"width", recorded.width},
              {"height", recorded.height}}},
            {"audio",
             {{{"format", recorded.audioFormat}, {"channels", recorded.audioChannels},
               {"sampleRate", recorded.audioSampleRate}, {"language", nullptr}, {"kind", nullptr}}}},
            {"subtitles", Json::array()}};
}

TEST(RealDiscDetails, FixturesGiveTheirRecordedDetailsInAFolderAndAnImage) {
    if (fixtureDiscs().empty()) GTEST_SKIP() << "no real discs in " << realDiscsFolder();
    for (const FixtureDisc& expected : fixtureDetails()) {
        const fs::path folder = realDiscsFolder() / expected.disc;
        for (const bool image : {false, true}) {
            const std::string path = image ? imageOf(expected.disc) : folder.string();
            SCOPED_TRACE(path);
            if (image && !fs::exists(path)) {
                ADD_FAILURE() << "no image of " << expected.disc;
                continue;
            }
            const DetailsRead read = readDisc(path, image);
            ASSERT_TRUE(read.disc) << read.failure.message;
            ASSERT_EQ(static_cast<int>(read.disc->titles.size()), expected.titles);
            Json titles = Json::array();
            for (std::size_t i = 0; i < read.disc->titles.size(); ++i) {
                titles.push_back(recordedTitle(expected, i, read.disc->titles[i]));
            }
            // The keys that the fixtures record; dvdtitles_details checks the rest.
            Json got = titlesOf(*read.disc);
            for (Json& title : got) {
                for (const char* key : {"chapterList", "bytes", "cells", "kind", "kindReason", "relatedTitles"}) title.erase(key);
                for (Json& stream : title["audio"]) {
                    stream.erase("streamId");
                    stream.erase("bitsPerSample");
                }
                for (Json& stream : title["subtitles"]) stream.erase("streamId");
            }
            EXPECT_EQ(got, titles);
            EXPECT_EQ(read.disc->mainTitle, expected.mainTitle);
            if (image) {
                // The authoring tool marks no region and names itself.
                EXPECT_EQ(read.disc->regions, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
                EXPECT_EQ(read.disc->providerId, "DVDAuthor 0.7.2");
            }
            EXPECT_TRUE(read.messages.empty());
            if (!image) {
                std::vector<int> sets;
                for (const TitleMapEntry& row : read.disc->titles) {
                    if (std::find(sets.begin(), sets.end(), row.vtsNumber) == sets.end()) sets.push_back(row.vtsNumber);
                }
                int reads = 0;
                for (const std::string& call : read.calls) reads += call.rfind("read ", 0) == 0;
                // The identity reads each of its files twice: whole, then its end.
                const auto identity = static_cast<int>(identityFiles(folder / "VIDEO_TS").size());
                EXPECT_EQ(reads, static_cast<int>(titleSetFileReads(folder / "VIDEO_TS", sets).size()) + 2 * identity);
            }
        }
    }
}

// The disc's regions and provider come from the header block that the map's
// file opens with: read with its identifier, at no read of its own.
TEST(RealDiscHeader, AFolderGivesTheRegionsAndProviderOfTheFileThatGaveTheMap) {
    if (fixtureDiscs().empty()) GTEST_SKIP() << "no real discs in " << realDiscsFolder();
    for (const fs::path& disc : fixtureDiscs()) {
        SCOPED_TRACE(disc.string());
        ReadOptions mapOnly;
        mapOnly.details = false;
        const PathRead path = readPath(disc.string(), mapOnly);
        const std::optional<DiscResult>& read = path.disc;
        ASSERT_TRUE(read) << path.failure.message;
        EXPECT_EQ(read->regions, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(read->providerId, "DVDAuthor 0.7.2");
    }
    // A VIDEO_TS.IFO that gives no map: the backup's words, not its.
    const TempFile folderName{"header-backup"};  // a name of this process's own
    const fs::path folder = folderName.path();
    fs::remove_all(folder);
    fs::create_directories(folder / "VIDEO_TS");
    Bytes backup = readFileBytes(std::string(TITLEMAP_SAMPLE_DIR) + "/VIDEO_TS/VIDEO_TS.IFO");
    Bytes broken = backup;
    broken.resize(2080);  // its title table cut short
    backup.at(0x23) = 0xF5;
    const std::string provider = "Backup";
    std::copy(provider.begin(), provider.end(), backup.begin() + 0x40);
    for (const auto& [name, bytes] : {std::pair{"VIDEO_TS.IFO", broken}, std::pair{"VIDEO_TS.BUP", backup}}) {
        std::ofstream(folder / "VIDEO_TS" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ReadOptions mapOnly;
    mapOnly.details = false;
    const PathRead path = readPath(folder.string(), mapOnly);
    const std::optional<DiscResult>& read = path.disc;
    fs::remove_all(folder);
    ASSERT_TRUE(read) << path.failure.message;
    EXPECT_TRUE(read->backup);
    EXPECT_EQ(read->regions, std::vector<int>({2, 4}));
    EXPECT_EQ(read->providerId, provider);
}

// --- The map's reads in a folder ------------------------------------------------------

struct MapRead {
    std::optional<DiscResult> disc;
    Failure failure;
    std::vector<std::string> calls;
    bool faulted = false;
    int count = 0;  // descriptor calls while armed
    bool sameDescriptors = false;
};

MapRead readMapOf(const fs::path& disc, const Fault& fault = {}) {
    MapRead read;
    const std::vector<int> before = openDescriptors();
    {
        DescriptorCallLog log;
        IoFaults io(fault.io, fault.kind);
        ReadOptions mapOnly;
        mapOnly.details = false;
        PathRead path = readPath(disc.string(), mapOnly);
        io.stop();
        log.stop();
        read.disc = std::move(path.disc);
        read.failure = path.failure;
        read.calls = log.calls();
        read.faulted = io.injected();
        read.count = io.calls();
    }
    read.sameDescriptors = openDescriptors() == before;
    return read;
}

// The header block that tells the file, then its tables in one read from
// the block after it, long enough for the title table that the map comes from.
TEST(RealDiscMapReads, AFolderReadsTheHeaderThenItsTablesInOne) {
    if (fixtureDiscs().empty()) GTEST_SKIP() << "no real discs in " << realDiscsFolder();
    for (const fs::path& disc : fixtureDiscs()) {
        SCOPED_TRACE(disc.string());
        const MapRead read = readMapOf(disc);
        ASSERT_TRUE(read.disc) << read.failure.message;
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < read.calls.size(); ++i) {
            if (read.calls[i].rfind("read ", 0) == 0) reads.push_back((i > 0 ? read.calls[i - 1] + ", " : "") + read.calls[i]);
        }
        ASSERT_EQ(reads.size(), 2u) << ::testing::PrintToString(read.calls);
        EXPECT_EQ(reads[0].substr(reads[0].find("read ")), "read 2048");
        ASSERT_EQ(reads[1].rfind("seek 2048, read ", 0), 0u) << reads[1];
        const Bytes file = readFileBytes((disc / "VIDEO_TS" / "VIDEO_TS.IFO").string());
        const uint64_t table = uint64_t{bytes::be32(&file[0xC4])} * 2048;
        const uint64_t tableEnd = table + bytes::be32(&file[table + 4]) + 1;
        EXPECT_GE(2048 + std::stoull(reads[1].substr(16)), tableEnd);
        EXPECT_EQ(rowsOf(*read.disc), readExpected((disc / "expected.json").string()));
    }
}

// Every read failing or delivering short in turn: the map is the IFO's or
// the backup's, whole, or none with the reason.
TEST(RealDiscMapReads, EveryReadOfAFolderFailingOrShortInTurn) {
    const fs::path disc = realDiscsFolder() / "three-sets";
    if (!fs::exists(disc)) GTEST_SKIP() << "no " << disc;
    const auto rows = readExpected((disc / "expected.json").string());
    for (const IoFault kind : {IoFault::kFail, IoFault::kShort}) {
        int faulted = 0;
        sweepFaults(
            kind == IoFault::kFail ? "failing call" : "short call",
            [&](int failAt) { return readMapOf(disc, {0, failAt, kind}); },
            // A short fault passes opens and seeks: the sweep runs through every call.
            [](int failAt, const MapRead& read) { return read.count >= failAt; },
            [&](int, const MapRead& read) {
                faulted += read.faulted;
                EXPECT_TRUE(read.sameDescriptors);
                if (read.disc) {
                    EXPECT_EQ(rowsOf(*read.disc), rows);
                } else {
                    EXPECT_NE(kind, IoFault::kShort) << read.failure.message;
                    EXPECT_FALSE(read.failure.message.empty());
                }
            },
            1000);
        // Both reads of each copy, the IFO's and, once it fails, the backup's.
        EXPECT_GE(faulted, 2);
    }
}

// A chain whose cells add up to other than its own time, by more than a
// frame a cell: said once, however many titles name it, with both times;
// the title's length stays the chain's and its chapters follow the cells.
// Within a frame a cell nothing is said.
// A disc's folder, made afresh at `name`, whose VIDEO_TS holds `set` as
// VTS_01_0.IFO alone.
fs::path folderWithTitleSet(const TempFile& name, const TitleSetBuilder& set) {
    const fs::path folder = name.path();
    fs::remove_all(folder);
    fs::create_directories(folder / "VIDEO_TS");
    const Bytes bytes = set.bytes();
    std::ofstream(folder / "VIDEO_TS" / "VTS_01_0.IFO", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return folder;
}

TEST(DetailsCellTimes, AChainThatDisagreesWithItsCellsIsSaidOnce) {
    BuiltChain disagrees;
    disagrees.time = BuiltTime{0, 0, 10, 0, 1};
    disagrees.programs = {1, 2};
    disagrees.cells = {0, 0};
    disagrees.cellTimes = {BuiltTime{0, 0, 1, 0, 1}, BuiltTime{0, 0, 2, 0, 1}};
    BuiltChain withinAFrame;
    withinAFrame.time = BuiltTime{0, 0, 2, 1, 1};
    withinAFrame.cells = {0, 0};
    withinAFrame.cellTimes = {BuiltTime{0, 0, 1, 0, 1}, BuiltTime{0, 0, 1, 0, 1}};
    TitleSetBuilder set;
    set.audio(audioAttributes(0, 2, 0, "en")).chain(disagrees).chain(withinAFrame);
    set.title({{1, 1}, {1, 2}}).title({{1, 1}}).title({{2, 1}});
    const TempFile folderName{"cell-times"};  // a name of this process's own
    const fs::path folder = folderWithTitleSet(folderName, set);
    DiscResult disc;
    disc.file = "VIDEO_TS.IFO";
    for (const int number : {1, 2, 3}) {
        TitleMapEntry row{};
        row.vtsNumber = 1;
        row.vtsTitleNumber = static_cast<uint16_t>(number);
        disc.titles.push_back(row);
    }
    Problems problems;
    readFolderDetails(disc, folder / "VIDEO_TS", problems);
    const std::string saidLines = said(problems.list());
    const std::string file = shownPath(folder / "VIDEO_TS" / "VTS_01_0.IFO");
    fs::remove_all(folder);
    EXPECT_EQ(saidLines, "dvdtitles: " + file +
                        ": program chain 1 lasts 0:00:10.000, but its cells add up to 0:00:03.000; its chapters' "
                        "times follow the cells, its titles' length the chain\n");
    EXPECT_EQ(discStatus(disc), kSuccess);
    const Json titles = titlesOf(disc);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0]["length"], "0:00:10.000");
    EXPECT_EQ(titles[0]["chapterList"], Json::parse(R"([{"start": 0.0, "length": 1.0}, {"start": 1.0, "length": 2.0}])"));
    EXPECT_EQ(titles[2]["length"], "0:00:02.040");
    EXPECT_EQ(titles[2]["chapterList"], Json::parse(R"([{"start": 0.0, "length": 2.0}])"));
}

// A row of the map that names no title set that can be read has no length,
// and may stand for the longest title: it keeps the main feature unknown,
// as a title whose set could not be read does.
TEST(DetailsMainFeature, ARowThatNamesNoReadableTitleSetLeavesItUnknown) {
    BuiltChain longest;
    longest.time = BuiltTime{1, 30, 0, 0, 1};
    longest.programs = {1};
    longest.cells = {0};
    longest.cellTimes = {BuiltTime{1, 30, 0, 0, 1}};
    TitleSetBuilder set;
    set.chain(longest).title({{1, 1}});
    const TempFile folderName{"unnameable-rows"};  // a name of this process's own
    const fs::path folder = folderWithTitleSet(folderName, set);
    struct Row {
        int titleSet;
        int title;
    };
    struct Case {
        const char* what;
        std::vector<Row> rows;
        int mainTitle;
        std::string unknown;
    } cases[] = {
        {"every row readable", {{1, 1}}, 1, ""},
        {"title set 0", {{1, 1}, {0, 1}}, 0, "title 2 has no details"},
        {"title set 100", {{100, 1}, {1, 1}}, 0, "title 1 has no details"},
        {"title 0", {{1, 1}, {1, 0}}, 0, "title 2 has no details"},
        {"all three", {{1, 1}, {0, 1}, {100, 2}, {1, 0}}, 0, "titles 2, 3, 4 have no details"},
    };
    for (const Case& c : cases) {
        DiscResult disc;
        disc.file = "VIDEO_TS.IFO";
        for (const Row& row : c.rows) {
            TitleMapEntry entry{};
            entry.vtsNumber = static_cast<uint16_t>(row.titleSet);
            entry.vtsTitleNumber = static_cast<uint16_t>(row.title);
            disc.titles.push_back(entry);
        }
        Problems problems;
        readFolderDetails(disc, folder / "VIDEO_TS", problems);
        EXPECT_EQ(disc.mainTitle, c.mainTitle) << c.what;
        EXPECT_EQ(mainFeatureUnknown(disc), c.unknown) << c.what;
        EXPECT_EQ(discStatus(disc), c.unknown.empty() ? kSuccess : kDetailsIncomplete) << c.what;
        const Json json = Json::parse(discJson("disc", disc, Failure{}));
        EXPECT_EQ(json.value("mainTitleUnknown", ""), c.unknown) << c.what;
    }
    fs::remove_all(folder);
}

}  // namespace

// --- The disc's identity ---------------------------------------------------------

namespace {

TEST(DiscIdentity, Md5GivesTheDigestsOfRfc1321) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Md5 whole;
        whole.add(c.text.data(), c.text.size());
        EXPECT_EQ(whole.hex(), c.digest);
        // The same in pieces of every size across the 64-byte blocks.
        Md5 pieces;
        for (std::size_t at = 0, size = 1; at < c.text.size(); at += size, ++size) {
            pieces.add(c.text.data() + at, std::min(size, c.text.size() - at));
        }
        EXPECT_EQ(pieces.hex(), c.digest);
    }
}

TEST(RealDiscIdentity, AFolderAndItsImageGiveTheMd5OfTheInformationFiles) {
    const fs::path folder = detailsDisc(kTwoSets);
    if (!fs::exists(folder) || !fs::exists(imageOf(kTwoSets))) GTEST_SKIP() << "no " << folder << " or its image";
    // md5sum of VIDEO_TS.IFO, VTS_01_0.IFO and VTS_02_0.IFO one after another.
    const std::string digest = "8dbd7232cbc489190e46c83b3b818170";
    for (const std::string& path : {folder.string(), imageOf(kTwoSets)}) {
        SCOPED_TRACE(path);
        const PathRead read = readPath(path, ReadOptions{});
        ASSERT_TRUE(read.disc) << read.failure.message;
        EXPECT_EQ(read.disc->discId, digest);
    }
    // The map alone reads no identity.
    ReadOptions mapOnly;
    mapOnly.details = false;
    const PathRead map = readPath(folder.string(), mapOnly);
    ASSERT_TRUE(map.disc);
    EXPECT_FALSE(map.disc->discId);
}

TEST(DiscIdentity, MissingTitleSetsAreLeftOutAndAFileThatCannotBeReadLeavesNone) {
    const Bytes manager(3000, 0x11), first(5000, 0x22), third(70000, 0x33);
    const auto md5Of = [](const std::vector<const Bytes*>& files) {
        Md5 digest;
        for (const Bytes* file : files) digest.add(file->data(), file->size());
        return digest.hex();
    };
    const struct {
        const char* name;
        const char* failing;  // the file whose reads fail; "" none
        std::optional<std::string> expected;
    } cases[] = {
        {"VTS_02_0.IFO missing", "", md5Of({&manager, &first, &third})},
        {"VTS_03_0.IFO, whose set the map names, unreadable", "VTS_03_0.IFO", std::nullopt},
        {"VTS_04_0.IFO, whose set the map does not name, unreadable", "VTS_04_0.IFO", md5Of({&manager, &first, &third})},
        {"VIDEO_TS.IFO unreadable", "VIDEO_TS.IFO", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, const Bytes*> files = {
            {"VIDEO_TS.IFO", &manager}, {"VTS_01_0.IFO", &first}, {"VTS_03_0.IFO", &third}};
        DiscResult disc;
        disc.titles = {{1, 1}, {3, 1}};  // none of the files is a title set: their details fail
        Problems problems;
        readDetails(
            disc,
            [&](const std::string& name, uint64_t position, void* buffer, std::size_t count) -> int64_t {
                if (name == c.failing) return titlesets::kReadFailed;
                const auto file = files.find(name);
                if (file == files.end()) return titlesets::kNoSuchFile;
                const Bytes& bytes = *file->second;
                if (position >= bytes.size()) return 0;
                const std::size_t deliver = std::min<std::size_t>(count, static_cast<std::size_t>(bytes.size() - position));
                std::memcpy(buffer, bytes.data() + position, deliver);
                return static_cast<int64_t>(deliver);
            },
            [](const std::string& name) { return name; }, problems);
        EXPECT_EQ(disc.discId, c.expected);
    }
}

}  // namespace
