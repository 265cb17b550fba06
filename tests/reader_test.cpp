// The reader: classification, the slot map, table sizing, positions and
// every failure it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "reader/ifo.h"
#include "common/platform_io.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

// An attached handle with its descriptor; both released on scope exit.
struct Attached {
    // Opens the file, then attaches at `basePos` with the capture placed around `ifoAttach` alone,
    // so `diagnostics` holds only what attaching printed. The checks here are EXPECT because a
    // constructor cannot return from a fatal assertion; a failed attach leaves `handle` null,
    // which is why the tests assert on it before they read through it.
    explicit Attached(const TempFile& file, int64_t basePos = 0) : fd(platformOpenForReading(file.path())) {
        EXPECT_GE(fd, 0);
        StderrCapture capture;
        handle = ifoAttach(fd, basePos);
        diagnostics = diagnosticLines(capture.finish());
    }
    // Releasing the handle does not close its descriptor, so both steps are needed. A null handle,
    // left by a failed attach, is skipped.
    ~Attached() {
        if (handle != nullptr) ifoRelease(handle);
        platformClose(fd);
    }
    // The filled slots in ascending order, so an expected list must be ascending too. Slot 0 is
    // left out because it holds the header block, not a table. Needs a handle that is not null.
    std::vector<int> loadedSlots() const {
        std::vector<int> slots;
        for (int slot = 1; slot < kTableSlots; ++slot) {
            if (handle->tables[slot] != nullptr) slots.push_back(slot);
        }
        return slots;
    }
    int fd;
    // Stays null when attaching fails.
    IfoHandle* handle = nullptr;
    std::vector<std::string> diagnostics;
};

// Every header word from 0xC4 to 0xE4 points to its own one-block table,
// whose byte 8 names the word, so a slot shows which word fed it.
IfoImage withEveryWord(IfoImage image) {
    // Sector 0 is the header, so the nine words from 0xC4 to 0xE4 get sectors 1 to 9 in order:
    // 0xC4 points to 1, 0xC8 to 2, and 0xE4 to 9.
    uint32_t sector = 1;
    for (int word = 0xC4; word <= 0xE4; word += 4) {
        Bytes table = tableWithLength(100, 4);
        putBE32(table, 0, 100);  // slots 6 and 8 read their length here
        // Byte 8 is the first one past both places a length can stand, bytes 0 to 3 and 4 to 7, so
        // the mark does not disturb either.
        table[8] = static_cast<uint8_t>(word);
        image.table(word, sector++, table);
    }
    return image;
}

// Each value fails under a different mistake: 2048 and 128 read in the wrong byte order swap
// magnitudes, 0x12345678 has four distinct bytes that pin every position, and 0xFFFFFFFF must come
// out as 4294967295 and not as a sign-extended -1.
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
        // A std::string and not a C string, so that one case can carry a zero byte inside its 13
        // characters. That case differs from a video manager at its twelfth byte, while text after
        // the twelfth does not matter, as "DVDVIDEO-VMGand more" shows.
        std::string identifier;
        bool videoManager;
        // Slot and header word, in ascending slot order. The same word feeds different slots by
        // kind: 0xC8 is slot 3 of a video manager but slot 1 of a title set. An unknown identifier
        // fills none, although every word points to a valid table.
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
        // Four distinct bytes, so a swapped byte order would show in `menuVobsSector`.
        image.headerWord(0xC0, 0x01020304);
        const TempFile file = withEveryWord(image).write();
        Attached attached(file);
        ASSERT_NE(attached.handle, nullptr);
        EXPECT_TRUE(attached.diagnostics.empty());
        // A title set and an unknown file both give -1 here; only the slots that are filled tell
        // those two apart.
        EXPECT_EQ(ifoCheckVMG(attached.handle), c.videoManager ? 0 : -1);
        // The two sector numbers are taken from the header whatever the identifier says, so they
        // are checked for the unknown files as well.
        EXPECT_EQ(attached.handle->menuVobsSector, 0x01020304u);
        EXPECT_EQ(attached.handle->titleSector, 1u);  // the word at 0xC4 points to sector 1
        std::vector<int> expectedSlots;
        for (const auto& [slot, word] : c.slotFromWord) {
            expectedSlots.push_back(slot);
            ASSERT_NE(attached.handle->tables[slot], nullptr);
            // The mark in byte 8 proves which word the slot was loaded from, not merely that
            // something was loaded.
            EXPECT_EQ(attached.handle->tables[slot][8], word) << "slot " << slot;
        }
        EXPECT_EQ(attached.loadedSlots(), expectedSlots);
    }
}

TEST(Attach, HoldsTheWholeHeaderBlock) {
    IfoImage image = IfoImage::titleSet();
    // 0x7FC is the last word of the 2048-byte block (0x7FC + 4 = 0x800), so finding it in slot 0
    // shows that the header was kept to its end.
    image.headerWord(0x7FC, 0xCAFEF00D);  // a word nothing interprets
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(getBE32(attached.handle->tables[0] + 0x7FC), 0xCAFEF00Du);
    EXPECT_EQ(attached.handle->basePos, 0);
    EXPECT_EQ(attached.handle->fd, attached.fd);
}

// A header that delivers no bytes is not a failure: it counts as all zeros. A zero word means that
// there is no table, so nothing is sought and no diagnostic is printed.
TEST(Attach, AnEmptyFileAttachesWithAZeroHeaderAndNoTables) {
    Attached attached(fileWith({}));
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_TRUE(attached.diagnostics.empty());
    EXPECT_EQ(ifoCheckVMG(attached.handle), -1);
    EXPECT_EQ(attached.handle->menuVobsSector, 0u);
    EXPECT_EQ(attached.handle->titleSector, 0u);
    EXPECT_EQ(Bytes(attached.handle->tables[0], attached.handle->tables[0] + kSectorBytes), Bytes(kSectorBytes, 0));
    EXPECT_TRUE(attached.loadedSlots().empty());
}

TEST(Attach, AShortHeaderReadsItsMissingWordsAsZero) {
    // The header ends inside the word at 0xD4: the words at 0xC8 to 0xD0 are
    // read and point past the end of the file, the rest read as 0.
    IfoImage image = IfoImage::titleSet();
    // The number 7 is stored as 00 00 00 07. A header of 0xD6 bytes keeps only the first two zeros
    // of the word at 0xD4 and loses the 7 at 0xD7, so that word reads as 0. The three whole words
    // before it still say sector 7, which gives the three diagnostics.
    for (int word = 0xC8; word <= 0xE4; word += 4) image.headerWord(word, 7);
    Attached attached(image.headerLength(0xD6).write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(attached.diagnostics, std::vector<std::string>(3, "ifoReadLB: *"));
    EXPECT_TRUE(attached.loadedSlots().empty());
}

TEST(Attach, AFailedTableLeavesItsSlotEmptyAndTheRestLoad) {
    IfoImage image = withEveryWord(IfoImage::videoManager());
    // In a video manager this word feeds slot 3, the one slot missing from the expected list. One
    // failed table gives one diagnostic and does not stop the loading of the later slots.
    image.headerWord(0xC8, 500);  // past the end of the file
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(attached.diagnostics, std::vector<std::string>{"ifoReadLB: *"});
    EXPECT_EQ(attached.loadedSlots(), (std::vector<int>{1, 4, 7, 8}));
}

TEST(Attach, ReadsEverythingRelativeToTheBasePosition) {
    // 5 x 2048 + 100 = 10340, so the table at sector 2 starts at byte 14436. A position rounded to
    // a sector, or counted from the start of the file, would miss both the identifier and the
    // table.
    const uint64_t base = 5 * kSectorBytes + 100;  // inside a larger file, unaligned
    IfoImage image = IfoImage::videoManager();
    image.table(0xC4, 2, titleTable({{4, 2}})).at(base);
    Attached attached(image.write(), static_cast<int64_t>(base));
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(ifoCheckVMG(attached.handle), 0);
    EXPECT_EQ(attached.handle->basePos, static_cast<int64_t>(base));
    ASSERT_NE(attached.handle->tables[1], nullptr);
    // The entries start at byte 8 and the title set number is byte 6 of an entry, so byte 14 holds
    // the 4 of the pair {4, 2}.
    EXPECT_EQ(attached.handle->tables[1][8 + 6], 4);
}

TEST(Attach, ReadsATablePastFourGibibytes) {
    // Sector 2^21 lies at byte 2^32: a seek that lost the high word would
    // read the header again.
    IfoImage image = IfoImage::titleSet();
    image.table(0xC8, 1u << 21, tableWithLength(64, 4, kSectorBytes, 0x5A));
    const TempFile file = image.write("sparse");
    Attached attached(file);
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_TRUE(attached.diagnostics.empty());
    ASSERT_NE(attached.handle->tables[1], nullptr);
    // If the header had been read in the table's place, bytes 4 to 7 would be the letters "IDEO"
    // and byte 8 a "-", so neither check could pass by accident.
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
        // A length up to 2048, or one that is negative when signed, gives one block; a longer one
        // gives exactly its own size. So 2049 is the first to outgrow the block, and 0x880 gives
        // 2176. Slots 6 and 8 take the length from bytes 0 to 3, the others from bytes 4 to 7.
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
        Bytes table(2 * kSectorBytes);
        // The fill makes the checked last bytes nonzero: index 2175 gives 2175 x 7 + 1 = 15226,
        // which is 122 in a byte. A buffer whose tail was left at zero would therefore fail.
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + 1);
        // Written after the fill, so that both length fields hold the case's values and not the
        // pattern.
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
    Bytes table(2 * kSectorBytes, 0x33);
    // With 2176 at byte 0 and 0 at byte 4, a length taken from the wrong field would give a buffer
    // of 2048, and byte 2175 would lie outside it.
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
    // The file holds 2048 + 100 = 2148 of the 4096 bytes. The first block arrives whole with a
    // readable length, so it is the read of the full length that falls short.
    Bytes partial = tableWithLength(4096, 4, kSectorBytes + 100);
    image.table(0xC8, 1, partial);
    Attached attached(image.write());
    ASSERT_NE(attached.handle, nullptr);
    EXPECT_EQ(attached.diagnostics, std::vector<std::string>{"ifoReadLB: *"});
    EXPECT_EQ(attached.handle->tables[3], nullptr);
}

// A table loads when the bytes that arrived reach both the end of its length field and the end of
// its length. A length with its top bit set asks for the whole block instead.
TEST(LoadTable, LoadsATableOnlyWhenEveryByteItsLengthCountsWasRead) {
    // Each table lies alone at sector 1 of a title set, its file ending
    // `inFile` bytes into it; with `shortRead` the table's first read
    // delivers half of its block.
    const struct {
        const char* what;
        int word;
        int slot;
        uint32_t length;
        // With 6 bytes of a table whose length is 19, the byte 7 that holds the 19 is gone and the
        // field would read as 0. A length of 0 is acceptable in a table that has its field whole,
        // so the cut must be noticed by the count of bytes.
        std::size_t inFile;
        bool shortRead;
        bool loads;
        // Four calls are a seek and a read for the header and the same for the table's first
        // block. A length above 2048 adds a second seek and read for the whole table, which makes
        // six. A first block that falls short is not tried again.
        int calls;
    } cases[] = {
        {"cut inside its length field", 0xC8, 1, 19, 6, false, false, 4},
        {"cut inside a map's length field", 0xDC, 6, 19, 3, false, false, 4},
        {"length 0, cut inside its length field", 0xC8, 1, 0, 7, false, false, 4},
        {"cut after its length field, before its length", 0xC8, 1, 19, 10, false, false, 4},
        {"cut one byte before its length", 0xC8, 1, 1447, 1446, false, false, 4},
        {"a length of 2048 one byte short", 0xC8, 1, 2048, 2047, false, false, 4},
        {"a length with its top bit set, its block cut", 0xC8, 1, 0x80000000, 2047, false, false, 4},
        {"ending exactly at its length", 0xC8, 1, 19, 19, false, true, 4},
        {"a map ending exactly at its length", 0xE4, 8, 100, 100, false, true, 4},
        {"length 0, ending with its length field", 0xC8, 1, 0, 8, false, true, 4},
        {"a map whose length ends inside its field", 0xDC, 6, 2, 4, false, true, 4},
        {"a length of 2048, whole", 0xC8, 1, 2048, 2048, false, true, 4},
        {"a length with its top bit set, its block whole", 0xC8, 1, 0xFFFFFFFF, 2048, false, true, 4},
        {"a short read ending before its length", 0xC8, 1, 1447, 4096, true, false, 4},
        {"a short read ending before a map's length", 0xE4, 8, 1500, 4096, true, false, 4},
        {"a short read holding all its length", 0xC8, 1, 1024, 4096, true, true, 4},
        {"a short read of a table read whole again", 0xC8, 1, 3000, 4096, true, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes table(2 * kSectorBytes);
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + 1);
        putBE32(table, static_cast<std::size_t>(lengthFieldOffset(c.slot)), c.length);
        // Cut only after the length is written, so that a cut can fall inside the length field
        // itself.
        table.resize(c.inFile);
        IfoImage image = IfoImage::titleSet();
        image.table(c.word, 1, table);
        const TempFile file = image.write();

        // Done by hand and not through `Attached`, because the faults must cover the attach alone
        // and not the opening of the file.
        const int fd = platformOpenForReading(file.path());
        ASSERT_GE(fd, 0);
        StderrCapture capture;
        // The header's seek and read, then the table's seek and first read.
        IoFaults io(c.shortRead ? 4 : 0, IoFault::kShort);
        IfoHandle* handle = ifoAttach(fd, 0);
        // Stopped at once, so that the calls counted are those of `ifoAttach` only.
        io.stop();
        const std::vector<std::string> diagnostics = diagnosticLines(capture.finish());
        // Proves that the short read really happened; without this a case could pass with the
        // fault never reached.
        EXPECT_EQ(io.injected(), c.shortRead);
        EXPECT_EQ(io.calls(), c.calls);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(diagnostics, c.loads ? std::vector<std::string>{} : std::vector<std::string>{"ifoReadLB: *"});
        const uint8_t* loaded = handle->tables[c.slot];
        if (c.loads) {
            ASSERT_NE(loaded, nullptr);
            // The block holds what arrived and zeros after it: past the end
            // of the file, or past the half that a short read delivered.
            const std::size_t size = ifoTableBufferSize(loaded, c.slot);
            // Only a one-block table keeps the effect of the short read: for length 1024 the size
            // is 2048 and 1024 bytes arrived. For length 3000 the second read delivers all 3000,
            // so nothing is zero after them.
            const std::size_t delivered = c.shortRead && size == kSectorBytes ? kSectorBytes / 2 : size;
            const std::size_t arrived = std::min({size, table.size(), delivered});
            EXPECT_EQ(Bytes(loaded, loaded + arrived),
                      Bytes(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(arrived)));
            EXPECT_EQ(Bytes(loaded + arrived, loaded + size), Bytes(size - arrived, 0));
        } else {
            EXPECT_EQ(loaded, nullptr);
        }
        ifoRelease(handle);
        platformClose(fd);
    }
}

TEST(Attach, AFailedHeaderReadReturnsNull) {
    // A negative base position fails the seek; a write-only descriptor fails the read.
    const TempFile file = IfoImage::videoManager().write();
    const int fd = platformOpenForReading(file.path());
    ASSERT_GE(fd, 0);
    StderrCapture seekCapture;
    // Position -2048 cannot be sought. The seek prints its own line and the header read then
    // prints another, so two diagnostics are expected.
    EXPECT_EQ(ifoAttach(fd, -static_cast<int64_t>(kSectorBytes)), nullptr);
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
    // Seeking works on this descriptor and only the read fails, so the line about the seek is
    // absent.
    EXPECT_EQ(ifoAttach(writeOnly, 0), nullptr);
    EXPECT_EQ(diagnosticLines(readCapture.finish()),
              std::vector<std::string>{"ifo_main.cpp/N: something went wrong when reading file."});
    // A failed attach leaves the descriptor to its caller, who still has to close it.
    platformClose(writeOnly);
}

// Written without `Attached`, whose destructor would release the handle a second time.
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
    // Reading the 12 identifier bytes again works only if the descriptor is still open after the
    // release.
    EXPECT_EQ(ifoReadLB(fd, 0, 12, identifier), 12);
    EXPECT_EQ(std::memcmp(identifier, "DVDVIDEO-VMG", 12), 0);
    platformClose(fd);
}

}  // namespace
