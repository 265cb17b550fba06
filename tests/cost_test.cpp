// What one call costs: exactly the descriptor calls that the file's layout
// requires, and a heap that holds no more than the handle, the header block
// and the tables at once, and nothing afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../reader/ifo.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct Table {
    uint64_t position;
    uint32_t bufferSize;  // 2048, or the length when the table is longer
};

struct Layout {
    std::vector<Table> tables;  // in the order the reader loads them
};

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t wordAt(const Bytes& bytes, uint64_t position) {
    if (position + 4 > bytes.size()) return 0;
    const auto at = static_cast<std::size_t>(position);
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           uint32_t{bytes[at + 3]};
}

// The tables that a well-formed file points to, worked out from its bytes.
Layout layoutOf(const Bytes& file) {
    static const std::pair<int, int> kVideoManager[] = {{1, 0xC4}, {3, 0xC8}, {4, 0xD0}, {7, 0xE0}, {8, 0xE4}};
    static const std::pair<int, int> kTitleSet[] = {{1, 0xC8}, {2, 0xCC}, {3, 0xD0}, {4, 0xD4},
                                                    {5, 0xD8}, {6, 0xDC}, {7, 0xE0}, {8, 0xE4}};
    const std::string identifier(file.begin(), file.begin() + std::min<std::size_t>(12, file.size()));
    std::vector<std::pair<int, int>> slots;
    if (identifier == "DVDVIDEO-VMG") slots.assign(std::begin(kVideoManager), std::end(kVideoManager));
    if (identifier == "DVDVIDEO-VTS") slots.assign(std::begin(kTitleSet), std::end(kTitleSet));
    Layout layout;
    for (const auto& [slot, word] : slots) {
        const uint32_t sector = wordAt(file, static_cast<uint64_t>(word));
        if (sector == 0) continue;
        const uint64_t position = uint64_t{sector} * kBlock;
        const auto length = static_cast<int32_t>(wordAt(file, position + (slot == 6 || slot == 8 ? 0 : 4)));
        layout.tables.push_back({position, length > 2048 ? static_cast<uint32_t>(length) : 2048u});
    }
    return layout;
}

// Every information file of the real discs, the sample, and a title set with
// all eight tables, some longer than a block.
std::vector<std::string> files(std::vector<TempFile>& made) {
    std::vector<fs::path> discs = {TITLEMAP_SAMPLE_DIR};
    std::error_code error;
    for (const auto& disc : fs::directory_iterator(TITLEMAP_FIXTURES_DIR, error)) discs.push_back(disc.path());
    std::vector<std::string> all;
    for (const fs::path& disc : discs) {
        for (const auto& file : fs::directory_iterator(disc / "VIDEO_TS", error)) {
            if (file.path().extension() == ".IFO") all.push_back(file.path().string());
        }
    }
    IfoImage titleSet = IfoImage::titleSet();
    for (int word = 0xC8, sector = 1; word <= 0xE4; word += 4, sector += 2) {
        Bytes table = tableWithLength(word % 8 == 0 ? 3000 : 100, 4, 2 * kBlock);
        putBE32(table, 0, word % 8 == 0 ? 3000 : 100);
        titleSet.table(word, static_cast<uint32_t>(sector), table);
    }
    made.push_back(titleSet.write());
    all.push_back(made.back().path());
    std::sort(all.begin(), all.end());
    return all;
}

// The Windows C runtime's descriptor functions are imported from its DLL,
// where link-time wrapping cannot reach them: this one runs on Linux.
#ifndef _WIN32
TEST(Cost, EachCallMakesTheDescriptorCallsTheLayoutRequiresAndNoOthers) {
    std::vector<TempFile> made;
    const std::vector<std::string> all = files(made);
    ASSERT_GE(all.size(), 4u);
    for (const std::string& path : all) {
        SCOPED_TRACE(path);
        std::vector<std::string> expected = {"open", "seek 0", "read 2048"};
        for (const Table& table : layoutOf(readAll(path)).tables) {
            expected.push_back("seek " + std::to_string(table.position));
            expected.push_back("read 2048");
            if (table.bufferSize > 2048) {
                expected.push_back("seek " + std::to_string(table.position));
                expected.push_back("read " + std::to_string(table.bufferSize));
            }
        }
        expected.push_back("close");
        const Call c = call(path.c_str());
        EXPECT_TRUE(c.mapSet());
        EXPECT_EQ(c.io, expected);
    }
}
#endif

TEST(Cost, TheHeapHoldsTheHandleHeaderAndTablesAtMostAndNothingAfter) {
    std::vector<TempFile> made;
    const std::vector<std::string> all = files(made);
    for (const std::string& path : all) {
        SCOPED_TRACE(path);
        std::size_t expected = sizeof(IfoHandle) + kLogicalBlockSize;
        for (const Table& table : layoutOf(readAll(path)).tables) expected += table.bufferSize;
        const Call c = call(path.c_str());
        EXPECT_TRUE(c.mapSet());
        EXPECT_EQ(c.peakBytes, expected);
        EXPECT_EQ(c.stillAllocated, 0);
    }
}

}  // namespace
