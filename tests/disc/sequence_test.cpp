// The reading sequence: what it opens and lists for each kind of PATH, and
// what a shelf's walk holds in memory, which is its depth's, not its
// entries'.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/json.h"
#include "disc/sequence.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSample = TITLEMAP_SAMPLE_DIR;
const fs::path kImage = fs::path(TITLEMAP_IMAGES_DIR) / "sample-dvd.iso";

// A folder made afresh at `name`, of this process's own, so that suites
// running side by side never share one.
fs::path workFolder(const TempFile& name) {
    const fs::path folder = name.path();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Each of the sample's files copied under `folder` with its name in lower case.
void lowerCaseCopy(const fs::path& folder) {
    fs::create_directories(folder / "video_ts");
    for (const fs::directory_entry& entry : fs::directory_iterator(kSample / "VIDEO_TS")) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        fs::copy_file(entry.path(), folder / "video_ts" / name);
    }
}

struct Reading {
    std::vector<std::string> results;  // each path and status
    int status = kSuccess;
};

Reading readAll(const std::vector<std::string>& paths, bool details = true, std::size_t maxDepth = kUnlimitedDepth) {
    SequenceOptions options;
    options.read.details = details;
    options.maxDepth = maxDepth;
    ReadingSequence sequence(paths, options);
    Reading reading;
    while (sequence.next()) {
        PathRead read;
        if (!sequence.read(read)) continue;
        reading.results.push_back(sequence.path() + " " + std::to_string(pathStatus(read.disc, read.failure)));
    }
    reading.status = sequence.status();
    return reading;
}

TEST(ReadingSequence, OpensEachFileOnceAndListsEachFolderOnce) {
    const TempFile workName{"sequence-counts"};
    const fs::path work = workFolder(workName);
    fs::copy(kSample, work / "folder", fs::copy_options::recursive);
    lowerCaseCopy(work / "lower");
    const fs::path shelf = work / "shelf";
    fs::create_directories(shelf / "sub");
    fs::copy_file(kImage, shelf / "a.iso");
    fs::copy(kSample, shelf / "b-disc", fs::copy_options::recursive);
    std::ofstream(shelf / "cover.jpg") << "a picture";
    fs::copy_file(kImage, shelf / "sub" / "c.iso");
    struct Case {
        const char* what;
        fs::path path;
        bool details;
        int opens;     // VIDEO_TS.IFO, and each title set's file with the details
        int listings;  // each folder that holds a disc or a shelf's entries
    } cases[] = {
        {"a disc's folder", work / "folder", true, 3, 2},
        {"a disc's folder, the map alone", work / "folder", false, 1, 2},
        {"a disc's folder in lower case", work / "lower", true, 3, 2},
        {"its VIDEO_TS folder", work / "folder" / "VIDEO_TS", true, 3, 1},
        {"its VIDEO_TS.IFO", work / "folder" / "VIDEO_TS" / "VIDEO_TS.IFO", true, 3, 1},
        {"an image", kImage, true, 1, 0},
        // The shelf, b-disc, b-disc/VIDEO_TS and sub; a.iso, b-disc's three
        // files, cover.jpg and sub/c.iso.
        {"a shelf", shelf, true, 6, 4},
        {"a shelf, the maps alone", shelf, false, 4, 4},
    };
    for (const Case& c : cases) {
        OpensAndListings counted;
        const Reading reading = readAll({c.path.string()}, c.details);
        counted.stop();
        EXPECT_EQ(reading.status, kSuccess) << c.what << ": " << ::testing::PrintToString(reading.results);
        EXPECT_EQ(counted.opens(), c.opens) << c.what;
        EXPECT_EQ(counted.listings(), c.listings) << c.what;
    }
    fs::remove_all(work);
}

// The most bytes allocated at once while `paths` are read, the maps alone.
std::size_t peakWhileReading(const std::vector<std::string>& paths, Reading& reading) {
    AllocationFaults tracked(0);
    reading = readAll(paths, false);
    tracked.stop();
    return tracked.peakBytes();
}

// A shelf of 100,000 empty files, 1,000 in each of 100 folders, costs its
// walk what a shelf of one file does, within a few MB: the walk holds the
// listings of the folders it stands in, never an item for every entry.
TEST(ReadingSequence, AShelfsMemoryIsItsDepthsNotItsEntries) {
    if (!cppAllocationsCanFail()) GTEST_SKIP() << "operator new is not seen here (valgrind): no peak to measure";
    constexpr int kFolders = 100;
    constexpr int kFilesEach = 1000;
    const TempFile smallName{"small-shelf"};
    const fs::path small = workFolder(smallName);
    std::ofstream(small / "notes.txt") << "";
    const TempFile largeName{"large-shelf"};
    const fs::path large = workFolder(largeName);
    for (int folder = 0; folder < kFolders; ++folder) {
        char name[32];
        std::snprintf(name, sizeof name, "shelf-%03d", folder);
        const fs::path into = large / name;
        fs::create_directory(into);
        for (int file = 0; file < kFilesEach; ++file) {
            std::snprintf(name, sizeof name, "notes-%04d.txt", file);
            std::ofstream(into / name);
        }
    }
    Reading oneFile;
    const std::size_t smallPeak = peakWhileReading({small.string()}, oneFile);
    Reading everyFile;
    const std::size_t largePeak = peakWhileReading({large.string()}, everyFile);
    fs::remove_all(small);
    fs::remove_all(large);
    // Both hold no disc, and say so.
    EXPECT_EQ(oneFile.results, (std::vector<std::string>{small.string() + " 4"}));
    EXPECT_EQ(everyFile.results, (std::vector<std::string>{large.string() + " 4"}));
    const std::size_t above = largePeak > smallPeak ? largePeak - smallPeak : 0;
    std::printf("peak: %zu bytes for one file, %zu for %d files, %zu above\n", smallPeak, largePeak,
                kFolders * kFilesEach, above);
    EXPECT_LT(above, std::size_t{2} << 20) << smallPeak << " bytes for one file, " << largePeak << " for "
                                           << kFolders * kFilesEach;
}

}  // namespace
