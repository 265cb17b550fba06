// The core's image path as a whole: the image reader and the information
// file reader reading VIDEO_TS.IFO where it lies, with every read and seek
// failing in turn, every read of the image delivering short, and every
// allocation failing. A failing medium gives the disc's map, from the backup
// copy if need be, or a clean failure; never a wrong map, and nothing on
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "disc/image.h"
#include "disc/json.h"
#include "ifo_builder.h"
#include "image_builder.h"
#include "armed_read.h"
#include "said.h"
#include "test_support.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

struct ImageRead {
    std::optional<DiscResult> map;
    Failure failure;
    ImageKind kind = ImageKind::kImage;
    std::vector<std::string> messages;  // what the read said, as diagnostic lines
    std::string standardError;          // what reached standard error: nothing
    bool sameDescriptors = false;
    bool faulted = false;  // the planned fault happened
    int calls = 0;         // descriptor calls, or allocations, while armed
    int reads = 0;         // of the descriptor calls, the reads
    int stillAllocated = 0;
};

// One read of the image, the plan armed for it alone.
ImageRead readImageAt(const std::string& path, const Fault& fault = {}) {
    ImageRead read;
    const std::string shown = kShown;
    const ArmedRead run = armedRead(fault, [&](auto stop) {
        // Where the C++ runtime allocates through the wrapped allocator
        // too, what the read hands back is counted: copied, then freed,
        // it leaves only what the read itself leaked.
        Failure failure;
        ReadOptions mapOnly;
        mapOnly.details = false;
        std::optional<DiscResult> map;
        std::string text;
        {
            Problems problems;
            map = readImage(path, shown, read.kind, mapOnly, failure, problems);
            stop();
            text = said(problems.list());
        }
        read.map = map;
        read.failure = failure;
        read.messages = diagnosticLines(text);
    });
    read.faulted = run.faulted;
    read.calls = fault.allocation != 0 ? run.allocations : run.ioCalls;
    for (const std::string& call : run.calls) read.reads += call.rfind("read ", 0) == 0;
    read.stillAllocated = run.stillAllocated;
    read.standardError = run.standardError;
    read.sameDescriptors = run.sameDescriptors;
    return read;
}

// The map, whole, or a failure that says why and names the image.
void expectRightMapOrCleanFailure(const ImageRead& read, const Rows& rows) {
    EXPECT_EQ(read.kind, ImageKind::kImage);
    EXPECT_TRUE(read.sameDescriptors);
    EXPECT_EQ(read.standardError, "");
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
    EXPECT_EQ(read.standardError, "");
}

struct Image {
    std::string name;
    std::string path;
    Rows rows;
    Bytes videoManager;  // its VIDEO_TS.IFO
};

// The sample disc as genisoimage wrote it, and a builder-made UDF image
// whose title table is longer than a block, so that a read cut short
// anywhere in it loses rows.
class ImageMap : public ::testing::Test {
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

TEST_F(ImageMap, ReadsTheMapOfEachImage) {
    for (const Image& image : images_) {
        SCOPED_TRACE(image.name);
        const ImageRead read = readImageAt(image.path);
        expectTheMap(read, image.rows);
        EXPECT_TRUE(read.messages.empty());
        // Builder-made video managers: no region marked, no provider named.
        EXPECT_EQ(read.map->regions, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(read.map->providerId, std::nullopt);
    }
    const ImageRead alone = readImageAt(std::string(TITLEMAP_IMAGES_DIR) + "/sample-iso9660.iso");
    expectTheMap(alone, images_[0].rows);
}

TEST_F(ImageMap, AFileThatIsNoImageIsLeftToTheCaller) {
    const TempFile notes = fileWith(Bytes(40000, 'x'), "notes");
    const ImageRead read = readImageAt(notes.path());
    EXPECT_EQ(read.kind, ImageKind::kNotAnImage);
    EXPECT_FALSE(read.map);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_TRUE(read.sameDescriptors);
}

// Every descriptor call of a whole read failing in turn.
TEST_F(ImageMap, EveryReadAndSeekFailingInTurn) {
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
// the rest, the information file's reads included, so the map is always
// the IFO's own and whole, never with rows of zeros.
TEST_F(ImageMap, EveryReadDeliveringShort) {
    for (const Image& image : images_) {
        const ImageRead whole = readImageAt(image.path);
        const int total = whole.calls;
        int shortened = 0;  // the reads among the calls; seeks pass
        sweepFaults(
            image.name + ", short call",
            [&](int failAt) { return readImageAt(image.path, {0, failAt, IoFault::kShort}); },
            // A seek that kShort passes is still made: the sweep goes on.
            [](int failAt, const ImageRead& read) { return read.calls >= failAt; },
            [&](int, const ImageRead& read) {
                shortened += read.faulted;
                expectTheMap(read, image.rows);
            },
            total + 1);
        // Every read of an unfaulted run is cut short in its turn.
        EXPECT_GE(shortened, whole.reads);
        EXPECT_GT(whole.reads, 3);
    }
}

// A file system that records VIDEO_TS.IFO shorter than its title table, as
// an interrupted copy leaves it: the map is the backup copy's.
TEST_F(ImageMap, AVideoManagerRecordedShortGivesTheBackupsMap) {
    for (const Image& image : images_) {
        SCOPED_TRACE(image.name);
        const Bytes cut(image.videoManager.begin(), image.videoManager.begin() + 2080);
        // The backup's header words differ: the disc's facts come from it.
        Bytes backup = image.videoManager;
        backup.at(0x23) = 0xF5;
        const std::string provider = "Backup";
        std::copy(provider.begin(), provider.end(), backup.begin() + 0x40);
        const TempFile file("cut-ifo-image");
        buildImage({{"VIDEO_TS/VIDEO_TS.IFO", cut}, {"VIDEO_TS/VIDEO_TS.BUP", backup}}).write(file.path());
        const ImageRead read = readImageAt(file.path());
        ASSERT_TRUE(read.map) << read.failure.message;
        EXPECT_TRUE(read.map->backup);
        EXPECT_EQ(read.map->regions, std::vector<int>({2, 4}));
        EXPECT_EQ(read.map->providerId, provider);
        EXPECT_EQ(read.map->file, "VIDEO_TS/VIDEO_TS.BUP");
        EXPECT_EQ(rowsOf(*read.map), image.rows);
        EXPECT_TRUE(read.sameDescriptors);
        ASSERT_FALSE(read.messages.empty());
        EXPECT_EQ(read.messages.front(), "ifoReadLB: *");
    }
}

TEST_F(ImageMap, EveryAllocationFailingInTurn) {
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

namespace {

const std::string kSampleFolder = std::string(TITLEMAP_SAMPLE_DIR) + "/VIDEO_TS";

std::string dataOf(int titleSet, const char* suffix) {
    return "data:VIDEO_TS/VTS_0" + std::to_string(titleSet) + "_0." + suffix;
}

// The sample disc's files as players' images lay them out: each set's
// information file first, its backup last.
FileTree inPlayersOrder() {
    FileTree files = filesOf(kSampleFolder, "VIDEO_TS");
    const auto rank = [](const std::string& path) {
        const std::string kind = path.substr(path.size() - 3);
        return std::make_tuple(path.substr(0, path.find('_', 13)), kind == "IFO" ? 0 : kind == "BUP" ? 2 : 1, path);
    };
    // std::sort: stable_sort's buffer comes from a nothrow new that the allocation wraps do not see.
    std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    return files;
}

// The sample disc laid out so, its video manager's title table made to give
// each title set's first sector where its VTS_nn_0.IFO lies.
BuiltImage laidOutForPlayers() {
    BuiltImage image = buildImage(inPlayersOrder());
    const uint64_t manager = image.at("data:VIDEO_TS/VIDEO_TS.IFO");
    Bytes header(2048);
    image.read(manager, header.data(), header.size());
    const uint64_t table = manager + uint64_t{bytes::be32(&header[0xC4])} * 2048;
    Bytes entries(8 + 99 * 12);
    image.read(table, entries.data(), entries.size());
    for (std::size_t i = 0; i < bytes::be16(&entries[0]); ++i) {
        const uint64_t entry = table + 8 + 12 * i;
        const auto sector = static_cast<uint32_t>(image.at(dataOf(entries[8 + 12 * i + 6], "IFO")) / 2048);
        image.patch(entry + 8, {static_cast<uint8_t>(sector >> 24), static_cast<uint8_t>(sector >> 16),
                                static_cast<uint8_t>(sector >> 8), static_cast<uint8_t>(sector)});
    }
    return image;
}

// Title set 2's UDF entry damaged, and ISO 9660's record of its `suffix`
// file giving title set 1's file instead.
void misdirect(BuiltImage& image, const char* suffix) {
    image.damageTag("entry:VIDEO_TS/VTS_02_0.IFO", TagDamage::kCrc);
    image.patchBoth32(image.at(std::string("record:VIDEO_TS/VTS_02_0.") + suffix) + 2,
                      static_cast<uint32_t>(image.at(dataOf(1, suffix)) / 2048));
}

// An extent of title set 2's `suffix` file put past the end of its partition.
void pastPartition(BuiltImage& image, const char* suffix) {
    const std::string entry = std::string("entry:VIDEO_TS/VTS_02_0.") + suffix;
    image.patchLE(image.at(entry) + 176 + 4, 0x00FFFFFF, 4);
    image.reseal(entry);
}

struct DetailsOfImage {
    std::optional<DiscResult> disc;
    std::string messages;
};

DetailsOfImage readDetailsOf(const BuiltImage& image) {
    const TempFile file("title-table-image");
    image.write(file.path());
    DetailsOfImage read;
    ImageKind kind = ImageKind::kImage;
    Failure failure;
    Problems problems;
    read.disc = readImage(file.path(), kShown, kind, ReadOptions{}, failure, problems);
    read.messages = said(problems.list());
    return read;
}

}  // namespace

// On an image laid out for players, a title set's file that ISO 9660 gives
// after UDF damage and that lies elsewhere than the title table says is not
// that set's: its backup serves, else its titles have no details and say
// why. On a plain image the file is read as the file system gives it. Each
// title whose details came through ISO 9660 while the map came through UDF
// is marked so. The image reader's reason for a file reaches its titles.
TEST(ImageDetails, ATitleSetsFileFromElsewhereIsNotThatSets) {
    if (!std::filesystem::exists(kSampleFolder)) GTEST_SKIP() << "no sample at " << kSampleFolder;
    const std::string notThis = "the file system gives a file that is not this title set's";
    ImageOptions udfAlone;
    udfAlone.fileSystems = FileSystems::kUdf;
    struct Case {
        const char* what;
        std::function<BuiltImage()> make;
        std::optional<bool> setTwoKnown;  // nullopt: not looked at
        std::set<int> throughIso9660;
        std::set<int> fromBackup;
        std::string setTwoError;  // its titles', where they have no details
        std::string said;         // a line standard error holds
    };
    const std::vector<Case> cases = {
        {"sound, for players", [] { return laidOutForPlayers(); }, true, {}, {}, "", ""},
        {"its IFO from elsewhere, its BUP where it belongs",
         [] {
             BuiltImage image = laidOutForPlayers();
             misdirect(image, "IFO");
             return image;
         },
         true, {2}, {2}, "", "VIDEO_TS/VTS_02_0.IFO: " + notThis + "; its details come from VTS_02_0.BUP\n"},
        {"both from elsewhere",
         [] {
             BuiltImage image = laidOutForPlayers();
             misdirect(image, "IFO");
             misdirect(image, "BUP");
             return image;
         },
         false, {}, {}, "neither VTS_02_0.IFO (" + notThis + ") nor VTS_02_0.BUP (" + notThis + ") can be used",
         "VIDEO_TS/VTS_02_0.BUP: " + notThis + "\n"},
        {"both from elsewhere on a plain image",
         [] {
             BuiltImage image = buildImage(filesOf(kSampleFolder, "VIDEO_TS"));
             misdirect(image, "IFO");
             misdirect(image, "BUP");
             return image;
         },
         std::nullopt, {2}, {}, "", "VIDEO_TS/VTS_02_0.IFO: its title 3: "},
        {"extents past the partition",
         [&] {
             BuiltImage image = buildImage(filesOf(kSampleFolder, "VIDEO_TS"), udfAlone);
             pastPartition(image, "IFO");
             pastPartition(image, "BUP");
             return image;
         },
         false, {}, {},
         "neither VTS_02_0.IFO (an extent of VIDEO_TS/VTS_02_0.IFO runs past the end of its partition) nor "
         "VTS_02_0.BUP (an extent of VIDEO_TS/VTS_02_0.BUP runs past the end of its partition) can be used",
         "VIDEO_TS/VTS_02_0.IFO: an extent of VIDEO_TS/VTS_02_0.IFO runs past the end of its partition\n"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        const DetailsOfImage read = readDetailsOf(item.make());
        ASSERT_TRUE(read.disc) << read.messages;
        const DiscResult& disc = *read.disc;
        ASSERT_EQ(disc.details.size(), 5u);
        EXPECT_FALSE(disc.iso9660);
        EXPECT_FALSE(disc.imageCut);
        EXPECT_EQ(disc.titleSetsThroughIso9660, item.throughIso9660);
        EXPECT_EQ(disc.titleSetsFromBackup, item.fromBackup);
        // JSON says so on each title whose details came through ISO 9660.
        const auto object = discObject(kShown, disc, Failure{});
        for (std::size_t row = 0; row < disc.details.size(); ++row) {
            const bool marked = disc.details[row].known && item.throughIso9660.count(disc.titles[row].vtsNumber) != 0;
            EXPECT_EQ(object["titles"][row].value("fileSystem", ""), marked ? "iso9660" : "") << "title " << row + 1;
        }
        for (std::size_t row = 0; row < disc.details.size(); ++row) {
            const titlesets::TitleResult& title = disc.details[row];
            if (disc.titles[row].vtsNumber != 1 && !item.setTwoKnown) continue;
            const bool known = disc.titles[row].vtsNumber == 1 || *item.setTwoKnown;
            EXPECT_EQ(title.known, known) << "title " << row + 1 << ": " << title.error;
            if (!known) {
                EXPECT_EQ(title.error.rfind(item.setTwoError, 0), 0u) << title.error;
            }
        }
        EXPECT_NE(read.messages.find(item.said), std::string::npos) << read.messages;
        // A plain image's file is read as the file system gives it, never refused.
        EXPECT_EQ(read.messages.find(notThis) != std::string::npos, item.said.find(notThis) != std::string::npos)
            << read.messages;
        if (item.said.empty()) {
            EXPECT_EQ(read.messages, "");
        }
    }
}
