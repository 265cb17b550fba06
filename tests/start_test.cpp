// The exported function: every outcome of a call, the rows of the map and
// the module state that outlives a call.
#include <gtest/gtest.h>

#include "titlemap.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

// The temporary file lives until the end of the full expression, so it still exists while `call`
// runs.
Call callWith(const IfoImage& image) { return call(image.write().path()); }

// A video manager with its title table at sector 1. With `count` left at -1 the table states the
// number of rows it holds; any other value is stated as given, so that it can disagree with the
// rows.
IfoImage videoManagerWith(const Rows& rows, int count = -1) {
    IfoImage image = IfoImage::videoManager();
    image.table(0xC4, 1, titleTable(rows, count));
    return image;
}

// A hundred titles to a set: row 0 is {1, 1}, row 99 is {1, 100}, and row 100 is {2, 1}. Even 600
// rows end at {6, 100}, so both numbers fit in their one byte.
Rows numberedRows(int count, int firstSet = 1) {
    Rows rows;
    for (int i = 0; i < count; ++i) rows.emplace_back(firstSet + i / 100, i % 100 + 1);
    return rows;
}

// Sets the module state to a known map of five titles.
const Rows kFiveTitles = {{1, 1}, {1, 2}, {2, 1}, {3, 1}, {3, 2}};
// The map and its count outlive a call, so tests that check what is kept begin here and do not
// depend on the tests run before them.
void readFiveTitles() { ASSERT_EQ(callWith(videoManagerWith(kFiveTitles)).result, 5); }

TEST(Start, ReadsTheTitleMapOfAVideoManager) {
    const Call c = callWith(videoManagerWith({{1, 1}, {1, 2}, {2, 1}}));
    EXPECT_EQ(c.result, 3);
    ASSERT_TRUE(c.mapSet());
    EXPECT_EQ(c.rows(0, 3), (Rows{{1, 1}, {1, 2}, {2, 1}}));
    EXPECT_TRUE(c.diagnostics.empty());
    EXPECT_TRUE(c.sameDescriptors);
}

TEST(Start, TakesEntryBytesAndTheCountAsUnsigned) {
    // Read as signed bytes, these would come out as -56, -1 and -127.
    const Call bytes = callWith(videoManagerWith({{0xC8, 0xFF}, {0x81, 0}}));
    ASSERT_EQ(bytes.result, 2);
    EXPECT_EQ(bytes.rows(0, 2), (Rows{{200, 255}, {129, 0}}));

    // 01 00 is 256 titles, not 1.
    const Call count = callWith(videoManagerWith(numberedRows(256)));
    ASSERT_EQ(count.result, 256);
    EXPECT_EQ(count.rows(0, 256), numberedRows(256));
}

// 170 entries fill one block exactly, 8 + 12 x 170 = 2048, so 171 is the smallest count that needs
// another.
TEST(Start, ReadsATitleTableLongerThanOneBlock) {
    // 171 titles need 2059 bytes: the last entry lies in the second block.
    const Call c = callWith(videoManagerWith(numberedRows(171)));
    ASSERT_EQ(c.result, 171);
    EXPECT_EQ(c.rows(0, 171), numberedRows(171));
}

TEST(Start, FillsAllFiveHundredAndTwelveRows) {
    const Call c = callWith(videoManagerWith(numberedRows(512)));
    ASSERT_EQ(c.result, 512);
    EXPECT_EQ(c.rows(0, 512), numberedRows(512));
}

TEST(Start, ListsOnlyTheRowsThatTheMapAndTheTableHold) {
    const struct {
        const char* what;
        int entries;
        int count;
        // The smallest of the stated count, the 512 rows of the map, and the entries whose two
        // numbers lie inside the buffer. One block holds (2048 - 8) / 12 = 170. In a table of 2059
        // bytes, entry 171 has its numbers at bytes 2054 and 2055 and counts, while the next would
        // need bytes past the end.
        int expectedRows;
    } cases[] = {
        {"more titles than the map has rows", 600, 600, 512},
        {"a count past the one block that holds the table", 3, 300, 170},
        {"the largest count in a one-block table", 1, 65535, 170},
        {"a count past a two-block table", 171, 1000, 171},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Call result = callWith(videoManagerWith(numberedRows(c.entries), c.count));
        EXPECT_EQ(result.result, c.expectedRows);
        ASSERT_TRUE(result.mapSet());
        const Rows written = numberedRows(c.entries);
        // Only entries that the test wrote have known contents: with 3 entries and 170 rows, just
        // the first 3 are compared.
        const int known = std::min(c.entries, c.expectedRows);
        EXPECT_EQ(result.rows(0, known), Rows(written.begin(), written.begin() + known));
        EXPECT_TRUE(result.diagnostics.empty());
    }
    // A table that the count overstates is read no further than its buffer.
    const Call afterwards = call(IfoImage::titleSet().write().path());
    // A title set returns the stored count, so this shows that the limited 171 was kept and not
    // the stated 1000.
    EXPECT_EQ(afterwards.result, 171);
}

TEST(Start, OtherFilesLeaveTheMapAndReturnTheLastCount) {
    readFiveTitles();
    const TempFile neither = IfoImage("DVDVIDEO-VMX").write();
    const TempFile empty = fileWith({});
    IfoImage titleSet = IfoImage::titleSet();
    // The title set gets a table in slot 1, the slot that holds a video manager's title table, so
    // a filled slot alone must not be taken for a map.
    titleSet.table(0xC8, 1, tableWithLength(100));
    const TempFile set = titleSet.write();
    for (const char* path : {set.path(), neither.path(), empty.path()}) {
        SCOPED_TRACE(path);
        const Call c = call(path);
        EXPECT_EQ(c.result, 5);
        // Unlike a failure, a file of another kind still sets the pointer, so the caller sees the
        // rows of the last video manager.
        ASSERT_TRUE(c.mapSet());
        EXPECT_EQ(c.rows(0, 5), kFiveTitles);
        EXPECT_TRUE(c.diagnostics.empty());
        EXPECT_TRUE(c.sameDescriptors);
    }
}

TEST(Start, FailuresReturnZeroAndLeaveThePointerAndTheMap) {
    IfoImage noTitleTable = IfoImage::videoManager();
    // This table fills slot 4, so the file is a video manager with a loaded table but an empty
    // slot 1.
    noTitleTable.table(0xD0, 1, tableWithLength(100));
    IfoImage titleTableBeyondTheEnd = IfoImage::videoManager();
    titleTableBeyondTheEnd.headerWord(0xC4, 40);
    const TempFile noTitleTableFile = noTitleTable.write();
    const TempFile beyondTheEndFile = titleTableBeyondTheEnd.write();
    // A copy cut short: the sample's title table of 5 titles, 67 bytes by
    // its length, starts at byte 2048 and loses all but 32 of them.
    Bytes sample = readFileBytes(std::string(TITLEMAP_SAMPLE_DIR) + "/VIDEO_TS/VIDEO_TS.IFO");
    // Ensures that the resize below shortens the copy and does not lengthen it.
    ASSERT_GT(sample.size(), 2080u);
    sample.resize(2080);
    const TempFile cutSample = fileWith(sample, "cut-VIDEO_TS.IFO");
    Bytes inLengthField = readFileBytes(videoManagerWith(kFiveTitles).write().path());
    // The length field is bytes 4 to 7 of the table, so 6 bytes keep only its first half.
    inLengthField.resize(kSectorBytes + 6);
    const TempFile cutInLengthField = fileWith(inLengthField, "cut-in-length");
    const struct {
        const char* what;
        std::string path;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"no such file", "no-such-folder/VIDEO_TS.IFO", {}},
#ifdef _WIN32
        {"a folder, which does not open", ".", {}},
#else
        {"a folder, which opens and cannot be read", ".", {"ifo_main.cpp/N: something went wrong when reading file."}},
#endif
        {"no title table", noTitleTableFile.path(), {}},
        {"a title table beyond the end", beyondTheEndFile.path(), {"ifoReadLB: *"}},
        // Its title set attribute table, in the next block, is gone too.
        {"the sample cut inside its title table", cutSample.path(), {"ifoReadLB: *", "ifoReadLB: *"}},
        {"a title table cut inside its length field", cutInLengthField.path(), {"ifoReadLB: *"}},
    };
    readFiveTitles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Call failed = call(c.path.c_str());
        EXPECT_EQ(failed.result, 0);
        // The pointer keeps its earlier value, which tells a failure from a video manager that has
        // no titles: both return 0.
        EXPECT_FALSE(failed.mapSet());
        EXPECT_EQ(failed.diagnostics, c.diagnostics);
        EXPECT_TRUE(failed.sameDescriptors);
        // The module state is as the five-title disc left it.
        const Call after = call(IfoImage::titleSet().write().path());
        EXPECT_EQ(after.result, 5);
        EXPECT_EQ(after.rows(0, 5), kFiveTitles);
    }
}

TEST(Start, ReadsATitleTableThatEndsTheFileAtItsLength) {
    // The length field counts 8 + 12 x 5 + 7 bytes: the last entry's final
    // byte, which start never reads, is the one that is missing.
    Bytes bytes = readFileBytes(videoManagerWith(kFiveTitles).write().path());
    // 2048 + 67 = 2115 bytes: every byte that the length counts is there, though the fifth entry
    // is one short of its 12.
    bytes.resize(kSectorBytes + 67);
    const Call c = call(fileWith(bytes, "ends-at-length").path());
    EXPECT_EQ(c.result, 5);
    ASSERT_TRUE(c.mapSet());
    EXPECT_EQ(c.rows(0, 5), kFiveTitles);
    EXPECT_TRUE(c.diagnostics.empty());
}

TEST(Start, NullArgumentsWriteNothing) {
    readFiveTitles();
    TitleMapEntry* map = kUntouched;
    EXPECT_EQ(start(nullptr, &map), 0);
    EXPECT_EQ(map, kUntouched);
    // Had this map been stored, the count would be 1 and the probe below would not return 5.
    const TempFile file = videoManagerWith({{9, 9}}).write();
    EXPECT_EQ(start(file.path(), nullptr), 0);
    EXPECT_EQ(call(IfoImage::titleSet().write().path()).result, 5);
}

TEST(Start, AVideoManagerWithNoTitlesSetsTheCountToZeroAndKeepsTheRows) {
    readFiveTitles();
    const Call c = callWith(videoManagerWith({}));
    EXPECT_EQ(c.result, 0);
    ASSERT_TRUE(c.mapSet());
    EXPECT_EQ(c.rows(0, 5), kFiveTitles);
    // The 0 is stored as the new count, so a title set read next returns 0 and not the earlier 5,
    // although the five rows are still in the map.
    EXPECT_EQ(call(IfoImage::titleSet().write().path()).result, 0);
}

// Only the first `result` rows belong to the file just read; here rows 3 to 5 are still those of
// the five-title disc.
TEST(Start, RowsBeyondAShorterMapKeepWhatTheyHeld) {
    readFiveTitles();
    const Call c = callWith(videoManagerWith({{7, 7}, {7, 8}}));
    EXPECT_EQ(c.result, 2);
    EXPECT_EQ(c.rows(0, 5), (Rows{{7, 7}, {7, 8}, {2, 1}, {3, 1}, {3, 2}}));
}

// There is one map for all calls, so a pointer from an earlier call shows the rows that a later
// call writes.
TEST(Start, HandsOutTheSameAddressEveryTime) {
    const TempFile file = videoManagerWith(kFiveTitles).write();
    const Call first = call(file.path());
    const Call second = call(file.path());
    const Call other = call(IfoImage::titleSet().write().path());
    EXPECT_EQ(first.result, second.result);
    EXPECT_EQ(first.map, second.map);
    EXPECT_EQ(first.map, other.map);
}

TEST(Start, ClassifiesByContentNotByName) {
    // The file has a title set's name and a video manager's contents; the single title must be
    // read all the same.
    const TempFile named = videoManagerWith({{2, 3}}).write("VTS_01_0.IFO");
    const Call c = call(named.path());
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.rows(0, 1), (Rows{{2, 3}}));
}

}  // namespace
