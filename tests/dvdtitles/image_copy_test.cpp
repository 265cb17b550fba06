// dvdtitles' image path as a whole: the image reader, the private copy and
// the library, with every read and seek failing in turn, every read of the
// image delivering short, and every allocation failing. A failing medium
// gives the disc's map, from the backup copy if need be, or a clean
// failure; never a wrong map.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "information_file.h"
#include "ifo_builder.h"
#include "image_builder.h"
#include "image_copy.h"
#include "test_support.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

constexpr char kShown[] = "disc.iso";

struct ImageRead {
    std::optional<DiscResult> map;
    Failure failure;
    ImageKind kind = ImageKind::kImage;
    std::vector<std::string> messages;  // standard error, as diagnostic lines
    bool sameDescriptors = false;
    bool faulted = false;  // the planned fault happened
    int calls = 0;         // descriptor calls, or allocations, while armed
    int stillAllocated = 0;
};

struct Fault {
    int allocation = 0;  // the allocation to fail, 1 the first; 0 none
    int io = 0;          // the descriptor call to fail or cut short, 1 the first; 0 none
    IoFault kind = IoFault::kFail;
};

// One read of the image, the plan armed for it alone.
ImageRead readImageAt(const std::string& path, const Fault& fault = {}) {
    ImageRead read;
    const std::string shown = kShown;
    const std::vector<int> before = openDescriptors();
    StderrCapture capture;
    {
        IoFaults io(fault.io, fault.kind);
        AllocationFaults allocations(fault.allocation);
        {
            // Where the C++ runtime allocates through the wrapped allocator
            // too, what the read hands back is counted: copied, then freed,
            // it leaves only what the read itself leaked.
            Failure failure;
            const std::optional<DiscResult> map = readImage(start, path, shown, read.kind, failure);
            allocations.stop();
            io.stop();
            read.map = map;
            read.failure = failure;
        }
        read.faulted = io.injected() || allocations.injected();
        read.calls = fault.allocation != 0 ? allocations.allocations() : io.calls();
        read.stillAllocated = allocations.stillAllocated();
    }
    read.messages = diagnosticLines(capture.finish());
    read.sameDescriptors = openDescriptors() == before;
    return read;
}

Rows rowsOf(const DiscResult& map) {
    Rows rows;
    for (const TitleMapEntry& entry : map.titles) rows.emplace_back(entry.vtsNumber, entry.vtsTitleNumber);
    return rows;
}

// The map, whole, or a failure that says why and names the image.
void expectRightMapOrCleanFailure(const ImageRead& read, const Rows& rows) {
    EXPECT_EQ(read.kind, ImageKind::kImage);
    EXPECT_TRUE(read.sameDescriptors);
    if (read.map) {
        EXPECT_EQ(rowsOf(*read.map), rows);
        EXPECT_EQ(read.map->image, kShown);
        EXPECT_EQ(read.map->file, read.map->backup ? "VIDEO_TS/VIDEO_TS.BUP" : "VIDEO_TS/VIDEO_TS.IFO");
        return;
    }
    // An image that cannot be opened cannot be reached, as a folder.
    const bool notOpened = read.failure.message.rfind("cannot open ", 0) == 0;
    EXPECT_TRUE(notOpened ? read.failure.status == kNoSuchPath
                          : read.failure.status == kImageUnreadable || read.failure.status == kMapUnreadable)
        << read.failure.status << ": " << read.failure.message;
    EXPECT_TRUE(read.failure.message.find(kShown) != std::string::npos) << read.failure.message;
}

void expectTheMap(const ImageRead& read, const Rows& rows) {
    ASSERT_TRUE(read.map) << read.failure.message;
    EXPECT_EQ(rowsOf(*read.map), rows);
    EXPECT_EQ(read.map->file, "VIDEO_TS/VIDEO_TS.IFO");
    EXPECT_FALSE(read.map->backup);
    EXPECT_TRUE(read.sameDescriptors);
}

struct Image {
    std::string name;
    std::string path;
    Rows rows;
    Bytes videoManager;  // its VIDEO_TS.IFO
};

// The sample disc as genisoimage wrote it, and a builder-made UDF image
// whose title table is longer than a block, so that a copy cut short
// anywhere in it loses rows.
class ImageCopy : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string sample = std::string(TITLEMAP_IMAGES_DIR) + "/sample-dvd.iso";
        if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no images in " << TITLEMAP_IMAGES_DIR;
        images_.push_back({"sample-dvd.iso", sample, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}},
                           readFileBytes(std::string(TITLEMAP_SAMPLE_DIR) + "/VIDEO_TS/VIDEO_TS.IFO")});

        Rows rows;
        for (int i = 0; i < 171; ++i) rows.emplace_back(1 + i % 3, 1 + i / 3);
        IfoImage videoManager = IfoImage::videoManager();
        videoManager.table(0xC4, 1, titleTable(rows));
        const TempFile ifo = videoManager.write("long-table-ifo");
        const Bytes bytes = readFileBytes(ifo.path());
        buildImage({{"VIDEO_TS/VIDEO_TS.IFO", bytes}, {"VIDEO_TS/VIDEO_TS.BUP", bytes}}).write(longTable_.path());
        images_.push_back({"long-table.iso", longTable_.path(), rows, bytes});
    }

    std::vector<Image> images_;
    TempFile longTable_{"long-table-image"};
};

// The descriptor calls that the library makes on a copy of `file`.
int libraryCallsOn(const Bytes& file) {
    const TempFile copy = fileWith(file, "copy");
    IoFaults count(0);
    TitleMapEntry* map = nullptr;
    start(copy.path(), &map);
    count.stop();
    return count.calls();
}

TEST_F(ImageCopy, ReadsTheMapOfEachImage) {
    for (const Image& image : images_) {
        SCOPED_TRACE(image.name);
        const ImageRead read = readImageAt(image.path);
        expectTheMap(read, image.rows);
        EXPECT_TRUE(read.messages.empty());
    }
    const ImageRead alone = readImageAt(std::string(TITLEMAP_IMAGES_DIR) + "/sample-iso9660.iso");
    expectTheMap(alone, images_[0].rows);
}

TEST_F(ImageCopy, AFileThatIsNoImageIsLeftToTheCaller) {
    const TempFile notes = fileWith(Bytes(40000, 'x'), "notes");
    const ImageRead read = readImageAt(notes.path());
    EXPECT_EQ(read.kind, ImageKind::kNotAnImage);
    EXPECT_FALSE(read.map);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_TRUE(read.sameDescriptors);
}

// Every descriptor call of a whole read failing in turn, the library's own
// calls on the private copy included.
TEST_F(ImageCopy, EveryReadAndSeekFailingInTurn) {
    for (const Image& image : images_) {
        int faulted = 0;
        sweepFaults(
            image.name + ", failing call", [&](int failAt) { return readImageAt(image.path, {0, failAt}); },
            [](const ImageRead& read) { return read.faulted; },
            [&](int, const ImageRead& read) {
                if (!read.faulted) {
                    expectTheMap(read, image.rows);
                    return;
                }
                ++faulted;
                expectRightMapOrCleanFailure(read, image.rows);
            },
            1000);
        EXPECT_GT(faulted, 10);
    }
}

// Every read delivering half of what was asked. The image is read again for
// the rest, so the map is always right. The library's own reads of the
// private copy come last: a table that one of them cuts short is not loaded,
// so the map comes whole from the backup copy, never with rows of zeros.
TEST_F(ImageCopy, EveryReadDeliveringShort) {
    int fromBackup = 0;
    for (const Image& image : images_) {
        const int total = readImageAt(image.path).calls;
        const int libraryCalls = libraryCallsOn(image.videoManager);
        ASSERT_GT(total, libraryCalls);
        int shortened = 0;  // the reads among the calls; seeks pass
        sweepFaults(
            image.name + ", short call",
            [&](int failAt) { return readImageAt(image.path, {0, failAt, IoFault::kShort}); },
            // A seek that kShort passes is still made: the sweep goes on.
            [](int failAt, const ImageRead& read) { return read.calls >= failAt; },
            [&](int failAt, const ImageRead& read) {
                shortened += read.faulted;
                if (failAt <= total - libraryCalls || failAt > total) {
                    expectTheMap(read, image.rows);
                    return;
                }
                ASSERT_TRUE(read.map) << read.failure.message;
                expectRightMapOrCleanFailure(read, image.rows);
                fromBackup += read.map->backup;
            },
            total + 1);
        EXPECT_GT(shortened, 5);
    }
    // The long title table's whole read, cut short.
    EXPECT_GT(fromBackup, 0);
}

// A file system that records VIDEO_TS.IFO shorter than its title table, as
// an interrupted copy leaves it: the map is the backup copy's.
TEST_F(ImageCopy, AVideoManagerRecordedShortGivesTheBackupsMap) {
    for (const Image& image : images_) {
        SCOPED_TRACE(image.name);
        const Bytes cut(image.videoManager.begin(), image.videoManager.begin() + 2080);
        const TempFile file("cut-ifo-image");
        buildImage({{"VIDEO_TS/VIDEO_TS.IFO", cut}, {"VIDEO_TS/VIDEO_TS.BUP", image.videoManager}}).write(file.path());
        const ImageRead read = readImageAt(file.path());
        ASSERT_TRUE(read.map) << read.failure.message;
        EXPECT_TRUE(read.map->backup);
        EXPECT_EQ(read.map->file, "VIDEO_TS/VIDEO_TS.BUP");
        EXPECT_EQ(rowsOf(*read.map), image.rows);
        EXPECT_TRUE(read.sameDescriptors);
        ASSERT_FALSE(read.messages.empty());
        EXPECT_EQ(read.messages.front(), "ifoReadLB: *");
    }
}

TEST_F(ImageCopy, EveryAllocationFailingInTurn) {
    // Where the C++ runtime allocates through the wrapped allocator, the
    // first exception thrown makes the unwinder allocate its tables for good.
    (void)readImageAt(images_[0].path, {1});
    for (const Image& image : images_) {
        sweepFaults(
            image.name + ", failing allocation", [&](int failAt) { return readImageAt(image.path, {failAt}); },
            [](const ImageRead& read) { return read.faulted; },
            [&](int, const ImageRead& read) {
                EXPECT_EQ(read.stillAllocated, 0);
                if (!read.faulted) {
                    expectTheMap(read, image.rows);
                    return;
                }
                expectRightMapOrCleanFailure(read, image.rows);
            },
            100000);
    }
}

}  // namespace
