/*
 * Finds the real discs and holds what tests compare readers against: the rows of expected.json,
 * facts about each title, and the file reads expected of a reader. The names come from the build's
 * list, and the discs are those names filtered by what is on disk. For the reads, the folder
 * overload only loads bytes and the layout overload does the computing. It carries the first
 * read's length from one file to the next, so the order of the files changes the result.
 */
#include "fixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <sstream>

#include "common/limits.h"

#if !defined(TITLEMAP_FIXTURES_DIR) || !defined(TITLEMAP_FIXTURE_DISCS)
#error "the build names the folder of real discs and lists them"
#endif

namespace fs = std::filesystem;

fs::path realDiscsFolder() { return fs::path(TITLEMAP_FIXTURES_DIR); }

// The build's folder must not end in a slash: parent_path would strip only that and stay inside
// the real discs' folder.
fs::path detailsFixturesFolder() { return realDiscsFolder().parent_path() / "details-fixtures"; }

const std::vector<std::string>& fixtureDiscNames() {
    // The build's list, its names joined by commas.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        std::istringstream in(TITLEMAP_FIXTURE_DISCS);
        std::string name;
        while (std::getline(in, name, ',')) {
            if (!name.empty()) list.push_back(name);
        }
        return list;
    }();
    return names;
}

std::vector<fs::path> fixtureDiscs() {
    std::vector<fs::path> present;
    std::error_code error;
    for (const std::string& name : fixtureDiscNames()) {
        const fs::path disc = realDiscsFolder() / name;
        if (fs::exists(disc / "expected.json", error)) present.push_back(disc);
    }
    return present;
}

// expected.json lists [title set, title number] pairs; its numbers, in
// order, are all that is needed.
std::vector<std::pair<int, int>> readExpected(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<int> numbers;
    std::string digits;
    // The added space ends a number that runs up to the end of the text. Any other non-digit
    // separates as well, so [[1, 1], [1, 2]] gives 1, 1, 1, 2.
    for (const char ch : text.str() + " ") {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            digits += ch;
        } else if (!digits.empty()) {
            numbers.push_back(std::stoi(digits));
            digits.clear();
        }
    }
    std::vector<std::pair<int, int>> rows;
    // Drops an unpaired last number; i + 1 < size, unlike i < size - 1, cannot wrap when the file
    // is missing or empty.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) rows.emplace_back(numbers[i], numbers[i + 1]);
    return rows;
}

// Every title one angle and one chapter, one AC-3 stereo stream; NTSC
// titles last a second and a frame, PAL ones a second, but for the third
// title of menus-pal's second set (two chapters, two chains' worth of
// cells: two seconds and a frame).
const std::vector<FixtureDisc>& fixtureDetails() {
    static const std::vector<FixtureDisc> discs = {
        // One clip in every title: each set's titles after its first are
        // duplicates of it, and three sets' first titles are episodes.
        {"one-title", 1, 1, 1},          {"three-sets", 6, 1, 0},
        {"menus-pal", 7, 4, 0},           {"ninety-nine-titles", 99, 1, 0},
        {"long-title-table", 171, 1, 1},
    };
    return discs;
}

// The length's last two digits count frames, which seconds holds as a fraction: 0:00:02.01 at 25
// frames a second is 2 + 1/25 = 2.04. Any name but menus-pal gets the NTSC values, an unknown one
// too.
FixtureTitle fixtureTitle(const std::string& disc, int titleSet, int titleNumber) {
    if (disc == "menus-pal") {
        const bool twoChapters = titleSet == 2 && titleNumber == 3;
        return {twoChapters ? "0:00:02.01" : "0:00:01.00", twoChapters ? 2.04 : 1.0, 25.0, twoChapters ? 2 : 1, 1,
                "pal", "4:3", 720, 576, "ac3", 2, 48000};
    }
    return {"0:00:01.01", 1.0 + 1.0 / 30, 29.97, 1, 1, "ntsc", "4:3", 720, 480, "ac3", 2, 48000};
}

std::vector<TitleSetFileRead> titleSetFileReads(const std::vector<TitleSetFileLayout>& files) {
    constexpr std::uint64_t kWindow = 64 * 1024;
    const auto whole = [&](std::uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes; };
    std::vector<TitleSetFileRead> reads;
    std::uint64_t span = 3 * kSectorBytes;
    for (const TitleSetFileLayout& file : files) {
        const std::vector<unsigned char>& bytes = file.bytes;
        // A word beyond the file reads as 0, which the loops below take for no table. The 64-bit
        // result keeps a large sector number from wrapping when multiplied.
        const auto be32 = [&](std::uint64_t at) -> std::uint64_t {
            if (at + 4 > bytes.size()) return 0;
            const unsigned char* b = bytes.data() + at;
            return std::uint64_t{b[0]} << 24 | std::uint64_t{b[1]} << 16 | std::uint64_t{b[2]} << 8 | b[3];
        };
        std::uint64_t held = 0;
        const auto readTo = [&](std::uint64_t end) {
            end = std::min(end, kWindow);
            // Asks for nothing already held, nor for more once the file's end is reached; held > 0
            // lets an empty file still take its first read.
            if (end <= held || (held > 0 && held >= bytes.size())) return;
            reads.push_back({file.name, held, end - held});
            held = end;
        };
        readTo(span);
        // Leaves span alone, so the next file starts with the length that the last accepted one
        // set.
        if (file.refusedAtHeader) continue;
        std::uint64_t firstBlocks = 0;
        for (const std::uint64_t word : {0xC8, 0xCC}) {
            const std::uint64_t end = (be32(word) + 1) * kSectorBytes;
            if (be32(word) != 0 && end <= kWindow) firstBlocks = std::max(firstBlocks, end);
        }
        readTo(firstBlocks);
        std::uint64_t tablesEnd = firstBlocks;
        for (const std::uint64_t word : {0xC8, 0xCC}) {
            const std::uint64_t at = be32(word) * kSectorBytes;
            if (at != 0 && at + 8 <= std::min<std::uint64_t>(held, bytes.size())) {
                // The table's second word is the offset of its last byte, hence the + 1: with
                // 2048-byte sectors, a table at 4096 whose word is 2999 ends at 7096, rounded up
                // to 8192.
                const std::uint64_t end = whole(at + be32(at + 4) + 1);
                if (end <= kWindow) tablesEnd = std::max(tablesEnd, end);
            }
        }
        readTo(tablesEnd);
        span = std::max<std::uint64_t>(3 * kSectorBytes, tablesEnd);
        // A table that ends past the window: its block, then its rest, where not held.
        const bool ended = held >= bytes.size();
        // Once the file's end is held, a range that starts within held has nothing left to fetch,
        // even if its count runs on.
        const auto heldOrAsk = [&](std::uint64_t at, std::uint64_t count) {
            if (!(at + count <= held || (ended && at <= held))) reads.push_back({file.name, at, count});
        };
        for (const std::uint64_t word : {0xC8, 0xCC}) {
            const std::uint64_t at = be32(word) * kSectorBytes;
            if (at == 0 || at + 8 > bytes.size()) continue;
            const std::uint64_t length = be32(at + 4) + 1;
            if (whole(at + length) <= kWindow) continue;
            heldOrAsk(at, kSectorBytes);
            // With 2048-byte sectors, a table of 70000 bytes at 4096 passes the window: its first
            // block is wanted, then 67952 bytes at 6144.
            if (length > kSectorBytes) heldOrAsk(at + kSectorBytes, length - kSectorBytes);
        }
    }
    return reads;
}

std::vector<TitleSetFileRead> titleSetFileReads(const fs::path& videoFolder, const std::vector<int>& sets) {
    std::vector<TitleSetFileLayout> files;
    for (const int set : sets) {
        char name[16];
        std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", set);
        std::ifstream in(videoFolder / name, std::ios::binary);
        // A missing file gives no bytes, and so just its first read.
        files.push_back({name, std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})});
    }
    return titleSetFileReads(files);
}
