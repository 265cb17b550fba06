// A reader's line about a table names the cause of the read that gave it,
// never whatever errno held by then: none (the C runtime's words for 0)
// for a file that ends inside the table, and a failed read's own error,
// the table served from a read ahead that failed included. The same PATH
// gives the same line every time, whatever came before it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/read.h"
#include "armed_read.h"
#include "ifo_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Of this process's own, made afresh: the builds' suites run side by side.
fs::path workFolder(const std::string& name) {
    const fs::path folder = TempFile("reader-line-" + name).path();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The reader's lines of one read of `path`, errno holding `stale` before
// it and after each line is told, as a listener whose writing fails leaves it.
std::vector<std::string> readerLines(const std::string& path, int stale) {
    ReadOptions mapOnly;
    mapOnly.details = false;
    errno = stale;
    const PathRead read = readPath(path, mapOnly, [stale](const Problem&) { errno = stale; });
    std::vector<std::string> lines;
    for (const Problem& problem : read.problems) {
        if (problem.kind == kReaderLine) lines.push_back(problem.message);
    }
    return lines;
}

TEST(ReaderLine, AFileThatEndsInsideItsTitleTableSaysNoErrorEveryTime) {
    std::ifstream in(fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto sector = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    bytes.resize(sector(0xC4) * 2048 + 100);  // inside the title search pointer table
    const fs::path work = workFolder("cut");
    // As named, and in another case, whose exact name is looked for in vain first.
    for (const char* layout : {"VIDEO_TS/VIDEO_TS.IFO", "video_ts/video_ts.ifo"}) {
        const fs::path disc = work / (layout[0] == 'V' ? "upper" : "lower");
        fs::create_directories((disc / layout).parent_path());
        std::ofstream(disc / layout, std::ios::binary) << bytes;
        for (const int stale : {0, ENOSPC, ENOENT}) {
            SCOPED_TRACE(std::string(layout) + ", errno " + std::to_string(stale) + " before");
            const std::vector<std::string> lines = readerLines(utf8(disc), stale);
            ASSERT_FALSE(lines.empty());
            for (const std::string& line : lines) EXPECT_EQ(line, std::string("ifoReadLB: ") + std::strerror(0));
        }
    }
    fs::remove_all(work);
}

TEST(ReaderLine, EveryFailingReadIsNamedByItsOwnError) {
    const fs::path work = workFolder("failing");
    fs::copy(TITLEMAP_SAMPLE_DIR, work / "sample", fs::copy_options::recursive);
    const std::string path = utf8(work / "sample");
    int lines = 0;
    sweepFaults(
        "sample folder, read failing",
        [&](int failAt) {
            std::vector<std::string> said;
            const ArmedRead run = armedRead(Fault{0, failAt}, [&](auto stop) {
                said = readerLines(path, ENOSPC);
                stop();
            });
            return std::make_pair(run.faulted, said);
        },
        [](const auto& outcome) { return outcome.first; },
        [&](int, const auto& outcome) {
            for (const std::string& line : outcome.second) {
                ++lines;
                EXPECT_EQ(line, std::string("ifoReadLB: ") + std::strerror(EIO));
            }
        },
        2000);
    EXPECT_GT(lines, 0);
    fs::remove_all(work);
}

}  // namespace
