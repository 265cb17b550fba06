// dvdt_open_reader against dvdt_open: the bytes of an image file read
// through a host's callback give the file's result whole, through the same
// reads; a read that fails at any point gives what the file's failing read
// there gives; a length that is not known reads the image as a drive; and
// the arguments that the header refuses are refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "disc_record.h"
#include "dvdtitles.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Read = std::pair<std::uint64_t, std::size_t>;  // a read's position and the count asked

Bytes fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A host's bytes in memory, as a read callback gives them: every read
// logged, the read numbered `failAt` (1 the first) failing with `code`,
// and any read after dvdt_open_reader returned counted as a break of the
// header's word, as is one past a known length.
struct MemoryImage {
    const Bytes* bytes = nullptr;
    bool lengthKnown = true;
    int failAt = 0;
    int code = EIO;
    std::vector<Read> reads;
    bool returned = false;
    int readsAfterReturn = 0;
    int readsPastTheLength = 0;
    DiscRecord record;  // what dvdt_open_reader gave

    static int DVDT_CALL read(void* context, std::uint64_t position, void* buffer, std::size_t length,
                              std::size_t* delivered) {
        auto& image = *static_cast<MemoryImage*>(context);
        if (image.returned) ++image.readsAfterReturn;
        image.reads.emplace_back(position, length);
        if (static_cast<int>(image.reads.size()) == image.failAt) return image.code;
        const std::uint64_t size = image.bytes->size();
        if (image.lengthKnown && (position > size || length > size - position)) ++image.readsPastTheLength;
        const std::size_t piece = position >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(length, size - position));
        if (piece > 0) std::memcpy(buffer, image.bytes->data() + position, piece);
        *delivered = piece;
        return 0;
    }

    DiscRecord open(const std::string& name, unsigned flags) {
        dvdt_reader reader{};
        reader.size = sizeof reader;
        reader.context = this;
        reader.length = lengthKnown ? bytes->size() : DVDT_LENGTH_UNKNOWN;
        reader.read = &MemoryImage::read;
        dvdt_disc* disc = nullptr;
        const int status = dvdt_open_reader(&reader, name.c_str(), flags, &disc);
        returned = true;
        record = recordOf(status, disc);
        dvdt_close(disc);
        return record;
    }
};

// dvdt_open of the file, with the reads it makes of it: each read's
// position is the seek before it, or 0 after an open; `failRead` (1 the
// first) fails with EIO, as a descriptor read fails.
struct FileOpen {
    DiscRecord record;
    std::vector<Read> reads;
    std::vector<int> readCalls;  // each read's number among the opens, seeks and reads, as IoFaults counts them
};

FileOpen openFile(const std::string& path, unsigned flags, int failAtCall = 0) {
    FileOpen open;
    std::vector<std::string> calls;
    {
        DescriptorCallLog log;
        IoFaults faults(failAtCall);
        dvdt_disc* disc = nullptr;
        const int status = dvdt_open(path.c_str(), flags, &disc);
        faults.stop();
        log.stop();
        calls = log.calls();
        open.record = recordOf(status, disc);
        dvdt_close(disc);
    }
    std::uint64_t position = 0;
    int counted = 0;
    for (const std::string& call : calls) {
        EXPECT_EQ(call.find("more)"), std::string::npos) << "the log ran out";
        if (call == "close") continue;
        ++counted;
        if (call == "open") position = 0;
        if (call.rfind("seek ", 0) == 0 && call != "seek relative") position = std::stoull(call.substr(5));
        if (call.rfind("read ", 0) == 0) {
            const std::size_t count = std::stoull(call.substr(5));
            open.reads.emplace_back(position, count);
            open.readCalls.push_back(counted);
            position += count;
        }
    }
    return open;
}

// The file's reads that reach its bytes, asked only up to their end: a
// host's bytes of a known length are never read past it.
FileOpen withinLength(FileOpen open, std::uint64_t size) {
    FileOpen kept;
    kept.record = open.record;
    for (std::size_t i = 0; i < open.reads.size(); ++i) {
        const auto [position, count] = open.reads[i];
        if (position >= size) continue;
        kept.reads.emplace_back(position, static_cast<std::size_t>(std::min<std::uint64_t>(count, size - position)));
        kept.readCalls.push_back(open.readCalls[i]);
    }
    return kept;
}

struct Case {
    std::string name;
    fs::path file;
};

// The builder's images, each real disc's image, and two files that are no
// image: a video manager's file alone in its folder, and a text.
std::vector<Case> cases(const fs::path& work) {
    const fs::path images = TITLEMAP_IMAGES_DIR;
    std::vector<Case> cases;
    for (const char* image : {"sample-dvd.iso", "udf-only.iso", "iso9660-only.iso", "sample-iso9660.iso",
                              "cut-in-ifo.iso", "cut-in-both.iso", "bridge-bad-udf.iso", "lower-case.iso"}) {
        cases.push_back({image, images / image});
    }
    for (const fs::path& disc : fixtureDiscs()) {
        const std::string image = disc.filename().string() + "-dvd.iso";
        if (fs::exists(images / image)) cases.push_back({image, images / image});
    }
    fs::create_directories(work / "alone");
    fs::copy_file(fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO", work / "alone" / "VIDEO_TS.IFO",
                  fs::copy_options::overwrite_existing);
    cases.push_back({"a video manager's file alone", work / "alone" / "VIDEO_TS.IFO"});
    std::ofstream(work / "notes.iso", std::ios::binary) << "not a disc at all, but a few words\n";
    cases.push_back({"a text named as an image", work / "notes.iso"});
    return cases;
}

class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(TITLEMAP_IMAGES_DIR) / "sample-dvd.iso")) GTEST_SKIP() << "no images";
        work_ = fs::temp_directory_path() /
                ("dvdt-reader-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(work_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }
    fs::path work_;
};

TEST_F(Reader, EveryCaseGivesTheFilesResultThroughTheSameReads) {
    for (const Case& c : cases(work_)) {
        for (const unsigned flags : {0u, unsigned{DVDT_MAP_ONLY}}) {
            SCOPED_TRACE(c.name + (flags != 0 ? ", map only" : ""));
            const std::string path = utf8(c.file);
            const Bytes bytes = fileBytes(c.file);
            const FileOpen file = withinLength(openFile(path, flags), bytes.size());
            MemoryImage image;
            image.bytes = &bytes;
            const DiscRecord record = image.open(path, flags);
            EXPECT_EQ(record, file.record) << describe(record) << "\nnot the file's\n" << describe(file.record);
            EXPECT_EQ(image.reads, file.reads);
            EXPECT_EQ(image.readsPastTheLength, 0);
            EXPECT_EQ(image.readsAfterReturn, 0);
            if (c.name == "sample-dvd.iso" || c.name == "three-sets-dvd.iso") {
                std::printf("%s%s: %zu reads through the callback, %zu of the file\n", c.name.c_str(),
                            flags != 0 ? ", map only" : "", image.reads.size(), file.reads.size());
            }
        }
    }
}

// An image whose length is not known is read as a drive is: no cut is
// said, and the reads that cross where the bytes end deliver short.
TEST_F(Reader, AnUnknownLengthReadsAsADrive) {
    const fs::path images = TITLEMAP_IMAGES_DIR;
    const Bytes whole = fileBytes(images / "sample-dvd.iso");
    MemoryImage sample;
    sample.bytes = &whole;
    sample.lengthKnown = false;
    EXPECT_EQ(sample.open(utf8(images / "sample-dvd.iso"), 0), openFile(utf8(images / "sample-dvd.iso"), 0).record);

    const std::string cutPath = utf8(images / "cut-in-ifo.iso");
    const Bytes cut = fileBytes(images / "cut-in-ifo.iso");
    const DiscRecord asFile = openFile(cutPath, 0).record;
    ASSERT_EQ(asFile.status, DVDT_IMAGE_CUT) << describe(asFile);
    MemoryImage unknown;
    unknown.bytes = &cut;
    unknown.lengthKnown = false;
    const DiscRecord record = unknown.open(cutPath, 0);
    EXPECT_EQ(record.status, DVDT_DETAILS_INCOMPLETE) << describe(record);
    // The file's problems but the cut; and the reader's lines about the
    // tables that lie past the end, which the known length spared a read.
    const auto without = [](const std::vector<std::string>& problems, const std::string& part) {
        std::vector<std::string> kept;
        for (const std::string& problem : problems) {
            if (problem.find(part) == std::string::npos) kept.push_back(problem);
        }
        return kept;
    };
    const std::string readerLine = std::to_string(DVDT_READER_LINE) + ": \"ifoReadLB: ";
    EXPECT_EQ(without(asFile.problems, "the image ends at sector").size() + 1, asFile.problems.size());
    EXPECT_EQ(without(record.problems, readerLine), without(asFile.problems, "the image ends at sector"));
    EXPECT_EQ(record.json.find("imageCut"), std::string::npos) << record.json;
    bool crossedTheEnd = false;
    for (const Read& read : unknown.reads) crossedTheEnd = crossedTheEnd || read.first + read.second > cut.size();
    EXPECT_TRUE(crossedTheEnd);
}

// The read numbered N failing, for every N: what the file gives when its
// read N fails, the same status and problems, and no read after the call.
TEST_F(Reader, EveryReadFailingInTurnGivesWhatTheFilesFailingReadGives) {
    const fs::path images = TITLEMAP_IMAGES_DIR;
    for (const char* name : {"sample-dvd.iso", "udf-only.iso"}) {
        for (const unsigned flags : {0u, unsigned{DVDT_MAP_ONLY}}) {
            const std::string path = utf8(images / name);
            const Bytes bytes = fileBytes(images / name);
            const FileOpen untouched = withinLength(openFile(path, flags), bytes.size());
            ASSERT_EQ(untouched.record.status, DVDT_OK);
            int failures = 0;
            sweepFaults(
                std::string(name) + (flags != 0 ? ", map only" : "") + ", read failing",
                [&](int failAt) {
                    MemoryImage image;
                    image.bytes = &bytes;
                    image.failAt = failAt;
                    image.open(path, flags);
                    return image;
                },
                [](int failAt, const MemoryImage& image) { return static_cast<int>(image.reads.size()) >= failAt; },
                [&](int failAt, const MemoryImage& image) {
                    EXPECT_EQ(image.readsAfterReturn, 0);
                    const DiscRecord& record = image.record;
                    if (failAt > static_cast<int>(untouched.reads.size())) {
                        EXPECT_EQ(record, untouched.record);
                        return;
                    }
                    ++failures;
                    const FileOpen file = openFile(path, flags, untouched.readCalls[static_cast<std::size_t>(failAt - 1)]);
                    EXPECT_EQ(record, file.record) << describe(record) << "\nnot the file's\n" << describe(file.record);
                    // Another code's words, where EIO's were.
                    MemoryImage refused;
                    refused.bytes = &bytes;
                    refused.failAt = failAt;
                    refused.code = EACCES;
                    const DiscRecord deniedRecord = refused.open(path, flags);
                    const std::string said = describe(deniedRecord);
                    std::string expected = describe(record);
                    // Copied at once: strerror may hand out one buffer for every number.
                    const std::string failed = std::strerror(EIO);
                    const std::string denied = std::strerror(EACCES);
                    for (std::size_t at = 0; (at = expected.find(failed, at)) != std::string::npos; at += denied.size()) {
                        expected.replace(at, failed.size(), denied);
                    }
                    EXPECT_EQ(said, expected);
                },
                2000);
            EXPECT_EQ(failures, static_cast<int>(untouched.reads.size()));
        }
    }
}

// A host that delivers short where the image does not end is asked again
// for the rest, as a file's short read is; one that claims more than it
// was asked for has failed its read.
TEST_F(Reader, ShortDeliveriesAreAskedAgainAndTooLongOnesFail) {
    const fs::path images = TITLEMAP_IMAGES_DIR;
    const std::string path = utf8(images / "sample-dvd.iso");
    const Bytes bytes = fileBytes(images / "sample-dvd.iso");
    struct Host {
        const Bytes* bytes;
        std::size_t most;   // delivered at most, per read
        std::size_t extra;  // claimed beyond what was asked
    };
    const auto open = [&](Host& host) {
        dvdt_reader reader{};
        reader.size = sizeof reader;
        reader.context = &host;
        reader.length = host.bytes->size();
        reader.read = [](void* context, std::uint64_t position, void* buffer, std::size_t length,
                         std::size_t* delivered) -> int {
            const auto& given = *static_cast<Host*>(context);
            const std::size_t piece = std::min(length, given.most);
            std::memcpy(buffer, given.bytes->data() + position, piece);
            *delivered = piece + given.extra;
            return 0;
        };
        dvdt_disc* disc = nullptr;
        const int status = dvdt_open_reader(&reader, path.c_str(), 0, &disc);
        DiscRecord record = recordOf(status, disc);
        dvdt_close(disc);
        return record;
    };
    Host piecemeal{&bytes, 700, 0};
    EXPECT_EQ(open(piecemeal), openFile(path, 0).record);
    Host boasting{&bytes, SIZE_MAX, 1};
    const DiscRecord record = open(boasting);
    EXPECT_EQ(record.status, DVDT_IMAGE_DAMAGED) << describe(record);
    EXPECT_NE(record.json.find("failed: the read delivered 12289 bytes where 12288 were asked for\""), std::string::npos)
        << record.json;
}

TEST(ReaderArguments, WhatTheHeaderRefusesIsRefusedWithoutARead) {
    int reads = 0;
    const auto read = [](void* context, std::uint64_t, void*, std::size_t, std::size_t* delivered) -> int {
        ++*static_cast<int*>(context);
        *delivered = 0;
        return 0;
    };
    dvdt_reader good{};
    good.size = sizeof good;
    good.context = &reads;
    good.length = 0;
    good.read = read;
    dvdt_reader noRead = good;
    noRead.read = nullptr;
    dvdt_reader small = good;
    small.size = sizeof small - 1;
    dvdt_reader none = good;
    none.size = 0;
    const struct {
        const char* what;
        const dvdt_reader* reader;
        const char* name;
        unsigned flags;
    } cases[] = {
        {"no reader", nullptr, "x.iso", 0},
        {"no read", &noRead, "x.iso", 0},
        {"a size too small", &small, "x.iso", 0},
        {"a size of 0", &none, "x.iso", 0},
        {"no name", &good, nullptr, 0},
        {"an unknown flag", &good, "x.iso", 2},
        {"every other flag", &good, "x.iso", ~unsigned{DVDT_MAP_ONLY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dvdt_disc* disc = reinterpret_cast<dvdt_disc*>(&reads);
        EXPECT_EQ(dvdt_open_reader(c.reader, c.name, c.flags, &disc), DVDT_BAD_ARGUMENT);
        EXPECT_EQ(disc, nullptr);
    }
    EXPECT_EQ(dvdt_open_reader(&good, "x.iso", 0, nullptr), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(reads, 0);
    // And the smallest that is right: empty bytes, which are no disc.
    dvdt_disc* disc = nullptr;
    EXPECT_EQ(dvdt_open_reader(&good, "x.iso", DVDT_MAP_ONLY, &disc), DVDT_NOT_A_DISC);
    ASSERT_NE(disc, nullptr);
    EXPECT_STREQ(dvdt_error(disc), "x.iso is neither a video manager's file nor a disc image: it holds only 0 bytes");
    dvdt_close(disc);
    EXPECT_EQ(reads, 0);
}

}  // namespace
