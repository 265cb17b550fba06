// The reads and bytes that dvdtitles' reading of a disc makes, as the
// system counts them (/proc/self/io), for the map alone and with its titles'
// details, in a folder and in an image, beside a floor computed from the
// disc's layout. On a drive every read is a seek, so the reads are its cost.
//
// The floor. The map in a folder: the header block that tells the file,
// then the header's tables up to the last block that they take. The map in
// a UDF image: the first block that tells an image from a file, the
// recognition area up to its NSR descriptor, the anchor with the six blocks
// after it from the file set to VIDEO_TS.IFO's file entry (file set, the
// root's entry and identifiers, VIDEO_TS's, the file's entry: a DVD's
// partition begins after the anchor), the main volume descriptor sequence
// as the anchor gives it, and the video manager's two reads. The full listing: the map's floor, then one read
// per title set of its header block up to the last block that its two
// tables take, and in an image one read of the sets' file entries (a block
// each), and the identity's reads of its files (see below). The goal: reads within 1.2 of the floor, bytes within 1.5; on an
// image of many title sets, at most 1.1 reads per set beyond the map's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disc/details.h"
#include "disc/read.h"
#include "ifo_builder.h"
#include "image_builder.h"
#include "smoke.h"
#include "title_set_builder.h"
#include "titlesets/titlesets.h"

namespace {

namespace fs = std::filesystem;

struct Count {
    std::uint64_t reads = 0;
    std::uint64_t bytes = 0;
};

// The process's read calls and bytes read so far.
Count processReads() {
    std::ifstream in("/proc/self/io");
    Count count;
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "syscr:") count.reads = value;
        if (key == "rchar:") count.bytes = value;
    }
    return count;
}

// What reading /proc/self/io itself adds between two looks at it.
Count countingItself() {
    const Count before = processReads();
    const Count after = processReads();
    return {after.reads - before.reads, after.bytes - before.bytes};
}

// What reading `path` costs; false when the disc could not be read whole.
bool measure(const std::string& path, bool details, Count& cost) {
    ReadOptions options;
    options.details = details;
    const Count itself = countingItself();
    const Count before = processReads();
    const std::optional<DiscResult> disc = readPath(path, options).disc;
    const Count after = processReads();
    cost = {after.reads - before.reads - itself.reads, after.bytes - before.bytes - itself.bytes};
    return disc && (!details || !detailsIncomplete(*disc));
}

Bytes fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t be32At(const Bytes& bytes, std::uint64_t at) {
    if (at + 4 > bytes.size()) return 0;
    return std::uint64_t{bytes[at]} << 24 | std::uint64_t{bytes[at + 1]} << 16 | std::uint64_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

std::uint64_t le32At(const Bytes& bytes, std::uint64_t at) {
    if (at + 4 > bytes.size()) return 0;
    return std::uint64_t{bytes[at + 3]} << 24 | std::uint64_t{bytes[at + 2]} << 16 | std::uint64_t{bytes[at + 1]} << 8 |
           bytes[at];
}

std::uint64_t wholeBlocks(std::uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes; }

// The file's header block up to the last block of the tables named by the
// header words `words`, whose length fields lie 4 bytes in.
std::uint64_t spanOf(const Bytes& file, std::initializer_list<std::uint64_t> words) {
    std::uint64_t end = kSectorBytes;
    for (const std::uint64_t word : words) {
        const std::uint64_t at = be32At(file, word) * kSectorBytes;
        if (at != 0) end = std::max(end, wholeBlocks(at + be32At(file, at + 4) + 1));
    }
    return end;
}

struct Disc {
    std::string name;
    fs::path folder;  // its VIDEO_TS folder's parent
    std::string image;
    int titleSets = 0;
    std::uint64_t videoManagerSpan = 0;
    std::uint64_t titleSetSpans = 0;  // every set's, added up
};

Disc discOf(const std::string& name, const fs::path& folder, const std::string& image) {
    Disc disc{name, folder, image};
    disc.videoManagerSpan = spanOf(fileBytes(folder / "VIDEO_TS" / "VIDEO_TS.IFO"), {0xC4, 0xC8, 0xD0, 0xE0, 0xE4});
    for (int set = 1; set <= 99; ++set) {
        char file[16];
        std::snprintf(file, sizeof file, "VTS_%02d_0.IFO", set);
        if (!fs::exists(folder / "VIDEO_TS" / file)) continue;
        ++disc.titleSets;
        disc.titleSetSpans += spanOf(fileBytes(folder / "VIDEO_TS" / file), {0xC8, 0xCC});
    }
    return disc;
}

// The map's floor in a UDF image, from the image's own bytes.
Count imageMapFloor(const Disc& disc) {
    std::ifstream in(disc.image, std::ios::binary);
    const auto sectorAt = [&](std::uint64_t sector) {
        Bytes bytes(kSectorBytes);
        in.clear();
        in.seekg(static_cast<std::streamoff>(sector * kSectorBytes));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    };
    std::uint64_t recognition = 0;
    for (std::uint64_t sector = 16; sector < 16 + 64; ++sector) {
        ++recognition;
        const std::string identifier(reinterpret_cast<const char*>(sectorAt(sector).data()) + 1, 5);
        if (identifier == "NSR02" || identifier == "NSR03") break;
    }
    const std::uint64_t mainSequence = le32At(sectorAt(256), 16);
    Count floor;
    floor.reads = 1 + 1 + 1 + 1 + 2;
    floor.bytes = kSectorBytes + recognition * kSectorBytes + (1 + 6) * kSectorBytes + mainSequence + disc.videoManagerSpan;
    return floor;
}

std::string ratio(std::uint64_t made, std::uint64_t floor) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", floor == 0 ? 0.0 : static_cast<double>(made) / static_cast<double>(floor));
    return text;
}

// A disc of 99 title sets, each of one title, laid out by the project's builders.
void makeManySets(const fs::path& folder) {
    fs::create_directories(folder / "VIDEO_TS");
    std::vector<std::pair<int, int>> titles;
    for (int set = 1; set <= 99; ++set) titles.emplace_back(set, 1);
    IfoImage manager = IfoImage::videoManager();
    manager.table(0xC4, 1, titleTable(titles));
    manager.writeTo((folder / "VIDEO_TS" / "VIDEO_TS.IFO").string());
    const Bytes titleSet = TitleSetBuilder::oneTitle().bytes();
    for (int set = 1; set <= 99; ++set) {
        char file[16];
        std::snprintf(file, sizeof file, "VTS_%02d_0.IFO", set);
        std::ofstream(folder / "VIDEO_TS" / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(titleSet.data()), static_cast<std::streamsize>(titleSet.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    takeSmokeOption(argc, argv);  // one pass either way: the counts do not vary
    if (processReads().reads == 0) {
        std::printf("SKIPPED bench_reads: no /proc/self/io to count reads with\n");
        return 0;
    }
    const fs::path work = fs::path(TITLEMAP_BENCH_WORK_DIR) / "reads";
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work);

    std::vector<Disc> discs;
    std::vector<fs::path> folders;
    for (const fs::path& root : {fs::path(TITLEMAP_FIXTURES_DIR), fs::path(TITLEMAP_FIXTURES_DIR).parent_path() / "details-fixtures"}) {
        for (const auto& entry : fs::directory_iterator(root, ignored)) {
            if (fs::exists(entry.path() / "VIDEO_TS" / "VIDEO_TS.IFO")) folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());
    if (folders.empty()) std::printf("SKIPPED bench_reads real discs: none at %s\n", TITLEMAP_FIXTURES_DIR);
    makeManySets(work / "ninety-nine-sets");
    folders.push_back(work / "ninety-nine-sets");
    for (const fs::path& folder : folders) {
        const std::string name = folder.filename().string();
        const std::string image = (work / (name + ".iso")).string();
        buildImage(filesOf((folder / "VIDEO_TS").string(), "VIDEO_TS")).write(image);
        discs.push_back(discOf(name, folder, image));
    }

    bool met = true;
    std::printf("%-24s %-6s %-4s %7s %7s %7s %10s %10s %7s\n", "disc", "where", "sets", "reads", "floor", "ratio",
                "bytes", "floor", "ratio");
    for (const Disc& disc : discs) {
        for (const bool inImage : {false, true}) {
            const std::string path = inImage ? disc.image : disc.folder.string();
            Count map, full;
            if (!measure(path, false, map) || !measure(path, true, full)) {
                std::printf("%s could not be read\n", path.c_str());
                return 1;
            }
            const Count mapFloor = inImage ? imageMapFloor(disc) : Count{2, disc.videoManagerSpan};
            const auto sets = static_cast<std::uint64_t>(disc.titleSets);
            // The disc's identity reads VIDEO_TS.IFO and VTS_01_0.IFO to
            // VTS_09_0.IFO whole: in an image one read each, in a folder one
            // more that finds each file's end.
            Count identity;
            for (int file = 0; file <= 9; ++file) {
                const fs::path at = disc.folder / "VIDEO_TS" /
                                    (file == 0 ? std::string("VIDEO_TS.IFO") : titlesets::informationFileName(file));
                if (!fs::exists(at)) continue;
                identity.reads += inImage ? 1 : 2;
                identity.bytes += fs::file_size(at);
            }
            const Count fullFloor{mapFloor.reads + sets + (inImage ? 1 : 0) + identity.reads,
                                  mapFloor.bytes + disc.titleSetSpans + (inImage ? sets * kSectorBytes : 0) + identity.bytes};
            const char* where = inImage ? "image" : "folder";
            std::printf("%-24s %-6s %-4d %7s %7s %7s %10s %10s %7s\n", disc.name.c_str(), where, disc.titleSets, "", "",
                        "", "", "", "");
            const auto row = [&](const char* what, const Count& made, const Count& floor) {
                std::printf("  %-29s %7llu %7llu %7s %10llu %10llu %7s\n", what,
                            static_cast<unsigned long long>(made.reads), static_cast<unsigned long long>(floor.reads),
                            ratio(made.reads, floor.reads).c_str(), static_cast<unsigned long long>(made.bytes),
                            static_cast<unsigned long long>(floor.bytes), ratio(made.bytes, floor.bytes).c_str());
            };
            row("map alone", map, mapFloor);
            row("full listing", full, fullFloor);
            const double perSet = static_cast<double>(full.reads - map.reads - identity.reads) / static_cast<double>(sets);
            std::printf("  reads per title set beyond the map's and the identity's: %.2f\n", perSet);
            met = met && full.reads * 10 <= fullFloor.reads * 12 && full.bytes * 10 <= fullFloor.bytes * 15;
            if (sets >= 50) met = met && perSet <= 1.1;
        }
    }
    std::printf("goal (full listing: reads within 1.2 of the floor, bytes within 1.5; 1.1 reads a set on many sets): %s\n",
                met ? "met" : "missed");
    fs::remove_all(work, ignored);
    return 0;
}
