// Allocation failure at every allocation of a call in turn: each run gives
// its documented result and message, and leaves nothing allocated or open.
#include <gtest/gtest.h>

#include "ifo_builder.h"
#include "test_support.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

TEST(AllocationFailure, EveryAllocationOfACallInTurn) {
    // Every kind of allocation the reader makes.
    const TempFile disc = videoManagerWithEveryTableKind().write();
    const TempFile fiveTitles = [] {
        IfoImage five = IfoImage::videoManager();
        five.table(0xC4, 1, titleTable(numberedRows(5)));
        return five.write();
    }();
    const TempFile titleSet = IfoImage::titleSet().write();

    const struct {
        const char* call;
        const char* diagnostic;
        int result;  // with the pointer set when not 0
    } runs[] = {
        {"calloc", "ifo_main.cpp/N: memory squeeze (ifo)", 0},
        {"calloc", "ifo_main.cpp/N: memory squeeze (data)", 0},
        {"calloc", "malloc: *", 0},    // the title table: nothing to map
        {"realloc", "realloc: *", 0},  // the title table, grown
        {"calloc", "malloc: *", 171},  // the menu table: the map is still read
        {"calloc", "malloc: *", 171},  // the attribute table
        {"realloc", "realloc: *", 171},
    };
    const int planned = static_cast<int>(std::size(runs));
    struct Attempt {
        int32_t primed;  // the five-title video manager's result just before
        Call faulted;
    };
    sweepFaults(
        "failing allocation",
        [&](int failAt) {
            const int32_t primed = call(fiveTitles.path()).result;
            return Attempt{primed, call(disc.path(), failAt)};
        },
        [](const Attempt& attempt) { return attempt.faulted.allocationFailed; },
        [&](int failAt, const Attempt& attempt) {
            ASSERT_EQ(attempt.primed, 5);
            const Call& c = attempt.faulted;
            EXPECT_EQ(c.stillAllocated, 0);
            EXPECT_TRUE(c.sameDescriptors);
            if (!c.allocationFailed) {
                EXPECT_EQ(failAt, planned + 1) << "the call made a different number of allocations";
                EXPECT_EQ(c.result, 171);
                EXPECT_EQ(c.rows(0, 171), numberedRows(171));
                EXPECT_TRUE(c.diagnostics.empty());
                return;
            }
            ASSERT_LE(failAt, planned) << "more allocations than planned";
            const auto& run = runs[failAt - 1];
            EXPECT_STREQ(c.failedCall, run.call);
            EXPECT_EQ(c.diagnostics, std::vector<std::string>{run.diagnostic});
            EXPECT_EQ(c.result, run.result);
            EXPECT_EQ(c.mapSet(), run.result != 0);
            // A failed title table leaves the five-title map in place.
            EXPECT_EQ(call(titleSet.path()).result, run.result != 0 ? run.result : 5);
        },
        planned + 1);
}

TEST(AllocationFailure, ATitleSetReleasesEveryTableItLoaded) {
    IfoImage image = IfoImage::titleSet();
    for (int word = 0xC8, sector = 1; word <= 0xE4; word += 4, ++sector) {
        Bytes table = tableWithLength(2500, 4, 2 * kSectorBytes);
        putBE32(table, 0, 2500);  // slots 6 and 8
        image.table(word, static_cast<uint32_t>(sector * 2), table);
    }
    const TempFile file = image.write();
    sweepFaults(
        "failing allocation", [&](int failAt) { return call(file.path(), failAt); },
        [](const Call& c) { return c.allocationFailed; },
        [](int failAt, const Call& c) {
            EXPECT_EQ(c.stillAllocated, 0);
            EXPECT_TRUE(c.sameDescriptors);
            if (!c.allocationFailed) {
                EXPECT_EQ(failAt, 2 + 8 * 2 + 1);  // handle, header, then a block and a resize per table
                EXPECT_TRUE(c.mapSet());
                return;
            }
            ASSERT_LE(failAt, 2 + 8 * 2);
            EXPECT_EQ(c.diagnostics.size(), 1u);
            EXPECT_EQ(c.mapSet(), failAt > 2);
        },
        2 + 8 * 2 + 1);
}

}  // namespace
