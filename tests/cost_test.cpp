// What one call costs: exactly the descriptor calls that the file's layout
// requires, and a heap that holds no more than the handle, the header block
// and the tables at once, and nothing afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "reader/ifo.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Every information file of the real discs, the sample, and a title set with
// all eight tables, some longer than a block.
std::vector<std::string> files(std::vector<TempFile>& made) {
    std::vector<fs::path> discs = {TITLEMAP_SAMPLE_DIR};
    for (const fs::path& disc : fixtureDiscs()) discs.push_back(disc);
    std::error_code error;
    std::vector<std::string> all;
    for (const fs::path& disc : discs) {
        for (const auto& file : fs::directory_iterator(disc / "VIDEO_TS", error)) {
            if (file.path().extension() == ".IFO") all.push_back(file.path().string());
        }
    }
    made.push_back(titleSetWithEveryTable().write());
    all.push_back(made.back().path());
    std::sort(all.begin(), all.end());
    return all;
}

TEST(Cost, EachCallMakesTheDescriptorCallsTheLayoutRequiresAndNoOthers) {
    std::vector<TempFile> made;
    const std::vector<std::string> all = files(made);
    ASSERT_GE(all.size(), 4u);
    for (const std::string& path : all) {
        SCOPED_TRACE(path);
        std::vector<std::string> expected;
        for (const PlannedCall& planned : plannedCalls(readFileBytes(path))) expected.push_back(planned.text);
        const Call c = call(path.c_str());
        EXPECT_TRUE(c.mapSet());
        EXPECT_EQ(c.io, expected);
    }
}

TEST(Cost, TheHeapHoldsTheHandleHeaderAndTablesAtMostAndNothingAfter) {
    std::vector<TempFile> made;
    const std::vector<std::string> all = files(made);
    for (const std::string& path : all) {
        SCOPED_TRACE(path);
        std::size_t expected = sizeof(IfoHandle) + kSectorBytes;
        for (const TableRead& table : tableReads(readFileBytes(path))) expected += table.bufferSize;
        const Call c = call(path.c_str());
        EXPECT_TRUE(c.mapSet());
        EXPECT_EQ(c.peakBytes, expected);
        EXPECT_EQ(c.stillAllocated, 0);
    }
}

}  // namespace
