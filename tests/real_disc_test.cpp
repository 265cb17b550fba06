// Real discs made by a DVD authoring tool: the video manager and its backup
// give the disc's map, and reading a title set afterwards keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::pair<int, int>>;

struct Disc {
    std::string name;
    fs::path videoTs;
    Rows titles;
};

// Each disc folder becomes its VIDEO_TS path and the rows parsed from its expected.json. Sorting
// by name fixes the order of the runs, whatever order the folders are found in.
std::vector<Disc> discs() {
    std::vector<Disc> found;
    for (const fs::path& disc : fixtureDiscs()) {
        found.push_back({disc.filename().string(), disc / "VIDEO_TS", readExpected((disc / "expected.json").string())});
    }
    std::sort(found.begin(), found.end(), [](const Disc& a, const Disc& b) { return a.name < b.name; });
    return found;
}

std::vector<fs::path> titleSetFiles(const fs::path& videoTs) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(videoTs)) {
        // rfind with position 0 can match only at the start of the name, so this is a prefix test:
        // VTS_01_0.IFO passes and VIDEO_TS.IFO does not.
        if (entry.path().filename().string().rfind("VTS_", 0) == 0) files.push_back(entry.path());
    }
    // A directory iterator gives no fixed order, so the paths are sorted to make each run read the
    // title sets in the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

class RealDisc : public ::testing::Test {
protected:
    void SetUp() override {
        all = discs();
        // A skip raised in SetUp also keeps the test body from running, so the size check below
        // does not fail on a machine with no discs.
        if (all.empty()) GTEST_SKIP() << "no real discs at " << realDiscsFolder().string()
                                      << " (configure with -DTITLEMAP_FIXTURES_DIR=...)";
    }
    std::vector<Disc> all;
};

TEST_F(RealDisc, EveryVideoManagerAndBackupGivesTheExpectedMap) {
    EXPECT_EQ(all.size(), 5u);
    for (const Disc& disc : all) {
        for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
            SCOPED_TRACE(disc.name + "/" + name);
            const int count = static_cast<int>(disc.titles.size());
            const Call c = call((disc.videoTs / name).string().c_str());
            // These two are assertions because rows() reads through the returned pointer: without
            // a set map it would dereference the marker address.
            ASSERT_EQ(c.result, count);
            ASSERT_TRUE(c.mapSet());
            EXPECT_EQ(c.rows(0, count), disc.titles);
            EXPECT_TRUE(c.diagnostics.empty());
            EXPECT_TRUE(c.sameDescriptors);

            // The title sets are read after each of the two manager files, so the stored count and
            // rows must survive a whole series of calls.
            for (const fs::path& titleSet : titleSetFiles(disc.videoTs)) {
                SCOPED_TRACE(titleSet.filename().string());
                const Call after = call(titleSet.string().c_str());
                EXPECT_EQ(after.result, count);
                ASSERT_TRUE(after.mapSet());
                EXPECT_EQ(after.rows(0, count), disc.titles);
                EXPECT_TRUE(after.sameDescriptors);
            }
        }
    }
}

TEST_F(RealDisc, EveryAllocationFailureGivesAFailureOrTheWholeMap) {
    for (const Disc& disc : all) {
        const std::string path = (disc.videoTs / "VIDEO_TS.IFO").string();
        const int count = static_cast<int>(disc.titles.size());
        bool mapRead = false;  // the title table is loaded first; later failures keep the map
        // Run n fails the nth allocation. The sweep ends at the first run that makes fewer than n
        // allocations, and reports a failure if run 64 still meets its fault.
        sweepFaults(
            disc.name + ", failing allocation", [&](int failAt) { return call(path.c_str(), failAt); },
            [](const Call& c) { return c.allocationFailed; },
            [&](int, const Call& c) {
                EXPECT_EQ(c.stillAllocated, 0);
                EXPECT_TRUE(c.sameDescriptors);
                if (!c.allocationFailed) {
                    EXPECT_EQ(c.result, count);
                    return;
                }
                EXPECT_EQ(c.diagnostics.size(), 1u);
                if (c.result == 0) {
                    // Runs come in rising order of the failed allocation. If failing number 4
                    // still gave the map, failing number 5 must give it too, since the table was
                    // already loaded by then.
                    EXPECT_FALSE(mapRead) << "a failure after the title table lost the map";
                    EXPECT_FALSE(c.mapSet());
                } else {
                    mapRead = true;
                    EXPECT_EQ(c.result, count);
                    EXPECT_EQ(c.rows(0, count), disc.titles);
                }
            },
            64);
        ASSERT_FALSE(HasFatalFailure());
    }
}

}  // namespace
