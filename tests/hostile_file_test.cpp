// The fuzzers' regression inputs, each read with every allocation failing in
// turn: a failure, or the very outcome of the clean call; never a leak, an
// open descriptor or a changed map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "ifo_builder.h"
#include "test_support.h"

#ifndef TITLEMAP_REGRESSION_DIR
#error "the build names the folder of regression inputs"
#endif

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::pair<int, int>>;

const Rows kPrimed = {{7, 1}, {7, 2}, {8, 1}};

// Reads a known video manager, so that a kept map is recognisable.
void prime(const TempFile& known) {
    const Call c = call(known.path());
    ASSERT_EQ(c.result, 3);
}

TEST(HostileFile, EveryAllocationFailureGivesAFailureOrTheCleanOutcome) {
    IfoImage known = IfoImage::videoManager();
    known.table(0xC4, 1, titleTable(kPrimed));
    const TempFile knownFile = known.write();
    const TempFile titleSet = IfoImage::titleSet().write();

    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(TITLEMAP_REGRESSION_DIR) / "start")) {
        inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());

    for (const fs::path& input : inputs) {
        const std::string path = input.string();
        // Named before it is read, so that a crash shows which input it was.
        std::fprintf(stderr, "reading %s\n", input.filename().string().c_str());
        prime(knownFile);
        const Call clean = call(path.c_str());
        EXPECT_TRUE(clean.sameDescriptors) << path;
        sweepFaults(
            input.filename().string() + ", failing allocation",
            [&](int failAt) {
                prime(knownFile);
                return call(path.c_str(), failAt);
            },
            [](const Call& c) { return c.allocationFailed; },
            [&](int, const Call& c) {
                EXPECT_EQ(c.stillAllocated, 0);
                EXPECT_TRUE(c.sameDescriptors);
                const bool failed = c.result == 0 && !c.mapSet();
                if (!c.allocationFailed || !failed) {
                    EXPECT_EQ(c.result, clean.result);
                    EXPECT_EQ(c.mapSet(), clean.mapSet());
                    if (clean.mapSet()) {
                        EXPECT_EQ(c.rows(0, clean.result), clean.rows(0, clean.result));
                    }
                }
                if (failed) {
                    // The map kept what the known disc put there.
                    const Call after = call(titleSet.path());
                    EXPECT_EQ(after.result, 3);
                    EXPECT_EQ(after.rows(0, 3), kPrimed);
                }
            },
            64);
        ASSERT_FALSE(HasFatalFailure());
    }
}

}  // namespace
