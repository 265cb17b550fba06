// The reader: classification, the slot map, table sizing, positions and
// every failure it reports.
#include <gtest/gtest.h>

#include <cstring>

#include "../reader/ifo.h"
#include "../reader/platform_io.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

// An attached handle with its descriptor; both released on scope exit.
struct Attached {
    explicit Attached(const TempFile& file, int64_t basePos = 0) : fd(platformOpenForReading(file.path())) {
        EXPECT_GE(fd, 0);
        StderrCapture capture;
        handle = ifoAttach(fd, basePos);
        diagnostics = diagnosticLines(capture.finish());
    }
    ~Attached() {
        if (handle != nullptr) ifoRelease(handle);
        platformClose(fd);
    }
    std::vector<int> loadedSlots() const {
        std::vector<int> slots;
        for (int slot = 1; slot < kTableSlots; ++slot) {
            if (handle->tables[slot] != nullptr) slots.push_back(slot);
        }
        return slots;
    }
    int fd;
    IfoHandle* handle = nullptr;
    std::vector<std::string> diagnostics;
};

// Every header word from 0xC4 to 0xE4 points to its own one-block table,
// whose byte 8 names the word, so a slot shows which word fed it.
IfoImage withEveryWord(IfoImage image) {
    uint32_t sector = 1;
    for (int word = 0xC4; word <= 0xE4; word += 4) {
        Bytes table = tableWithLength(100, 4);
        putBE32(table, 0, 100);  // slots 6 and 8 read their length here
        table[8] = static_cast<uint8_t>(word);
        image.table(word, sector++, table);
    }
    return image;
}

TEST(GetBE32, DecodesBigEndianUnsigned) {
    const struct {
        uint8_t bytes[4];
        uint32_t value;
    } cases[] = {
        {{0x00, 0x00, 0x08, 0x00}, 2048u},
        {{0x00, 0x00, 0x00, 0x80}, 128u},
        {{0x00, 0x80, 0x00, 0x00}, 8388608u},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4294967295u},
        {{0x12, 0x34, 0x56, 0x78}, 0x12345678u},
    };
    for (const auto& c : cases) EXPECT_EQ(getBE32(c.bytes), c.value);
}

TEST(Attach, FillsTheSlotsThatTheKindOfFileNames) {
    const struct {
        std::string identifier;
        bool videoManager;
        std::vector<std::pair<int, int>> slotFromWord;
    } cases[] = {
        {"DVDVIDEO-VMG", true, {{1, 0xC4}, {3, 0xC8}, {4, 0xD0}, {7, 0xE0}, {8, 0xE4}}},
        {"DVDVIDEO-VMGand more", true, {{1, 0xC4}, {3, 0xC8}, {4, 0xD0}, {7, 0xE0}, {8, 0xE4}}},
        {"DVDVIDEO-VTS",
         false,
         {{1, 0xC8}, {2, 0xCC}, {3, 0xD0}, {4, 0xD4}, {5, 0xD8}, {6, 0xDC}, {7, 0xE0}, {8, 0xE4}}},
        {"DVDVIDEO-Vmg", false, {}},
        {"DVDVIDEO-vts", false, {}},
        {std::string("DVDVIDEO-VM\0G", 13), false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        IfoImage image(c.identifier);
        image.headerWord(0xC0, 0x01020304);
        const TempFile file = withEveryWord(image).write();
        Attached attached(file);
        ASSERT_NE(attached.handle, nullptr);
        EXPECT_TRUE(attached.diagnostics.empty());
        EXPECT_EQ(ifoCheckVMG(attached.handle), c.videoManager ? 0 : -1);
        EXPECT_EQ(attached.handle->menuVobsSector, 0x01020304u);
        EXPECT_EQ(attached.handle->titleSector, 1u);  // the word at 0xC4 points to sector 1
        std::vector<int> expectedSlots;
        for (const auto& [slot, word] : c.slotFromWord) {
            expectedSlots.push_back(slot);
            ASSERT_NE(attached.handle->tables[slot], nullptr);
            EXPECT_EQ(attached.handle->tables[slot][8], word) << "slot " << slot;
        }
        EXPECT_EQ(attached.loadedSlots(), expectedSlots);
    }
}

TEST(Attach, HoldsTheWholeHeaderBlock) {
    IfoImage image = IfoImage::titleSet();
    image.headerWord(0x7FC, 0xCAFEF00D);  // a word nothing interprets
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(getBE32(attached.handle->tables[0] + 0x7FC), 0xCAFEF00Du);
    EXPECT_EQ(attached.handle->basePos, 0);
    EXPECT_EQ(attached.handle->fd, attached.fd);
}

TEST(Attach, AnEmptyFileAttachesWithAZeroHeaderAndNoTables) {
    Attached attached(fileWith({}));
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_TRUE(attached.diagnostics.empty());
    EXPECT_EQ(ifoCheckVMG(attached.handle), -1);
    EXPECT_EQ(attached.handle->menuVobsSector, 0u);
    EXPECT_EQ(attached.handle->titleSector, 0u);
    EXPECT_EQ(Bytes(attached.handle->tables[0], attached.handle->tables[0] + kBlock), Bytes(kBlock, 0));
    EXPECT_TRUE(attached.loadedSlots().empty());
}

TEST(Attach, AShortHeaderReadsItsMissingWordsAsZero) {
    // The header ends inside the word at 0xD4: the words at 0xC8 to 0xD0 are
    // read and point past the end of the file, the rest read as 0.
    IfoImage image = IfoImage::titleSet();
    for (int word = 0xC8; word <= 0xE4; word += 4) image.headerWord(word, 7);
    Attached attached(image.headerLength(0xD6).write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(attached.diagnostics, std::vector<std::string>(3, "ifoReadLB: *"));
    EXPECT_TRUE(attached.loadedSlots().empty());
}

TEST(Attach, AFailedTableLeavesItsSlotEmptyAndTheRestLoad) {
    IfoImage image = withEveryWord(IfoImage::videoManager());
    image.headerWord(0xC8, 500);  // past the end of the file
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(attached.diagnostics, std::vector<std::string>{"ifoReadLB: *"});
    EXPECT_EQ(attached.loadedSlots(), (std::vector<int>{1, 4, 7, 8}));
}

TEST(Attach, ReadsEverythingRelativeToTheBasePosition) {
    const uint64_t base = 5 * kBlock + 100;  // inside a larger file, unaligned
    IfoImage image = IfoImage::videoManager();
    image.table(0xC4, 2, titleTable({{4, 2}})).at(base);
    Attached attached(image.write(), static_cast<int64_t>(base));
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(ifoCheckVMG(attached.handle), 0);
    EXPECT_EQ(attached.handle->basePos, static_cast<int64_t>(base));
    ASSERT_NE(attached.handle->tables[1], nullptr);
    EXPECT_EQ(attached.handle->tables[1][8 + 6], 4);
}

TEST(Attach, ReadsATablePastFourGibibytes) {
    // Sector 2^21 lies at byte 2^32: a seek that lost the high word would
    // read the header again.
    IfoImage image = IfoImage::titleSet();
    image.table(0xC8, 1u << 21, tableWithLength(64, 4, kBlock, 0x5A));
    const TempFile file = image.write("sparse");
    Attached attached(file);
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_TRUE(attached.diagnostics.empty());
    ASSERT_NE(attached.handle->tables[1], nullptr);
    EXPECT_EQ(getBE32(attached.handle->tables[1] + 4), 64u);
    EXPECT_EQ(attached.handle->tables[1][8], 0x5A);
}

TEST(LoadTable, SizesTheBufferFromTheLengthFieldOfItsSlot) {
    // Each table is placed as two blocks; its last expected byte is checked
    // (under the address sanitizer a short buffer fails the read).
    const struct {
        int slot;
        int word;
        uint32_t lengthAt0;
        uint32_t lengthAt4;
        uint32_t bufferSize;
    } cases[] = {
        {1, 0xC8, 0, 2048, 2048},
        {1, 0xC8, 0, 2049, 2049},
        {1, 0xC8, 0x00000880, 0, 2048},  // bytes 0 to 3 mean nothing here
        {3, 0xD0, 0, 0, 2048},
        {4, 0xD4, 0, 0x80000000, 2048},  // negative as a signed length
        {4, 0xD4, 0, 0xFFFFFFFF, 2048},
        {6, 0xDC, 0x00000880, 0, 2176},
        {6, 0xDC, 0, 0x00000880, 2048},  // bytes 4 to 7 mean nothing here
        {8, 0xE4, 0x00000880, 0, 2176},
        {7, 0xE0, 0, 4096, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + " size " + std::to_string(c.bufferSize));
        Bytes table(2 * kBlock);
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + 1);
        putBE32(table, 0, c.lengthAt0);
        putBE32(table, 4, c.lengthAt4);
        IfoImage image = IfoImage::titleSet();
        image.table(c.word, 3, table);
        Attached attached(image.write());
        ASSERT_NE(attached.handle, nullptr);
        EXPECT_TRUE(attached.diagnostics.empty());
        const uint8_t* loaded = attached.handle->tables[c.slot];
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(ifoTableBufferSize(loaded, c.slot), c.bufferSize);
        EXPECT_EQ(loaded[c.bufferSize - 1], table[c.bufferSize - 1]);
    }
}

TEST(LoadTable, AVideoManagersSlotEightTakesItsLengthFromItsFirstBytes) {
    IfoImage image = IfoImage::videoManager();
    Bytes table(2 * kBlock, 0x33);
    putBE32(table, 0, 2176);
    putBE32(table, 4, 0);
    image.table(0xE4, 1, table);
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    ASSERT_NE(attached.handle->tables[8], nullptr);
    EXPECT_EQ(ifoTableBufferSize(attached.handle->tables[8], 8), 2176u);
    EXPECT_EQ(attached.handle->tables[8][2175], 0x33);
}

TEST(LoadTable, ATableTheFileCannotDeliverWholeIsNotLoaded) {
    // The length says two blocks; the file ends inside the second.
    IfoImage image = IfoImage::videoManager();
    Bytes partial = tableWithLength(4096, 4, kBlock + 100);
    image.table(0xC8, 1, partial);
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(attached.diagnostics, std::vector<std::string>{"ifoReadLB: *"});
    EXPECT_EQ(attached.handle->tables[3], nullptr);
}

TEST(LoadTable, AShortFirstReadLeavesTheRestOfTheBlockZero) {
    Bytes tail = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x3C, 0x01};
    IfoImage image = IfoImage::videoManager();
    image.table(0xC4, 1, tail);  // the file ends 10 bytes into the table
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_TRUE(attached.diagnostics.empty());
    const uint8_t* loaded = attached.handle->tables[1];
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Bytes(loaded, loaded + tail.size()), tail);
    EXPECT_EQ(Bytes(loaded + tail.size(), loaded + kBlock), Bytes(kBlock - tail.size(), 0));
}

TEST(Attach, AFailedHeaderReadReturnsNull) {
    // A negative base position fails the seek; a write-only descriptor fails the read.
    const TempFile file = IfoImage::videoManager().write();
    const int fd = platformOpenForReading(file.path());
    ASSERT_GE(fd, 0);
    StderrCapture seekCapture;
    EXPECT_EQ(ifoAttach(fd, -kLogicalBlockSize), nullptr);
    EXPECT_EQ(diagnosticLines(seekCapture.finish()),
              (std::vector<std::string>{"misc.cpp/N: error in lseek",
                                        "ifo_main.cpp/N: something went wrong when reading file."}));
    platformClose(fd);

#ifdef _WIN32
    const int writeOnly = _open(file.path(), _O_WRONLY | _O_BINARY);
#else
    const int writeOnly = open(file.path(), O_WRONLY);
#endif
    ASSERT_GE(writeOnly, 0);
    StderrCapture readCapture;
    EXPECT_EQ(ifoAttach(writeOnly, 0), nullptr);
    EXPECT_EQ(diagnosticLines(readCapture.finish()),
              std::vector<std::string>{"ifo_main.cpp/N: something went wrong when reading file."});
    platformClose(writeOnly);
}

TEST(Release, FreesTheHandleAndLeavesTheDescriptorOpen) {
    IfoImage image = IfoImage::videoManager();
    image.table(0xC4, 1, titleTable({{1, 1}}));
    const TempFile file = image.write();
    const int fd = platformOpenForReading(file.path());
    ASSERT_GE(fd, 0);
    IfoHandle* handle = ifoAttach(fd, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ifoRelease(handle), 0);
    uint8_t identifier[12] = {};
    EXPECT_EQ(ifoReadLB(fd, 0, 12, identifier), 12);
    EXPECT_EQ(std::memcmp(identifier, "DVDVIDEO-VMG", 12), 0);
    platformClose(fd);
}

}  // namespace
