// Writes the small sample disc kept in sample/, or with --check confirms
// that the kept one is what this program writes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ifo_builder.h"
#include "title_set_builder.h"

namespace {

const std::vector<std::pair<int, int>> kTitles = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}};

// Header words of both kinds of information file.
constexpr int kLastSectorOfSetWord = 0x0C;
constexpr int kLastSectorOfInformationFileWord = 0x1C;
constexpr uint32_t kSampleManagerBlocks = 4;  // the video manager's file ends at block 3

IfoImage videoManager() {
    IfoImage image = IfoImage::videoManager();
    // The last sectors of the video manager (its information file and
    // backup, no menus) and of its information file, which DVD image makers
    // check against the files' sizes.
    image.headerWord(kLastSectorOfSetWord, 2 * kSampleManagerBlocks - 1);
    image.headerWord(kLastSectorOfInformationFileWord, kSampleManagerBlocks - 1);
    image.table(0xC4, 1, titleTable(kTitles));
    Bytes attributes = tableWithLength(8 + 2 * 4 - 1, 4, kSectorBytes, 0);
    putBE16(attributes, 0, 2);  // two title sets
    image.table(0xD0, 2, attributes);
    image.bytesAt(3 * kSectorBytes, Bytes(kSectorBytes, 0));  // the file ends on a block boundary
    return image;
}

BuiltChain chainOf(BuiltTime time, int programs, std::vector<int> audio, std::vector<int> subtitles) {
    BuiltChain chain;
    chain.time = time;
    chain.programs.clear();
    chain.cells.assign(static_cast<std::size_t>(programs), 0);
    for (int program = 1; program <= programs; ++program) chain.programs.push_back(program);
    chain.audio = std::move(audio);
    chain.subtitles = std::move(subtitles);
    return chain;
}

// Each title a chain of its own, its chapters that chain's programs.
TitleSetBuilder titleSetTables(int set) {
    TitleSetBuilder builder;
    builder.audio(audioAttributes(0, 6, 0, "en")).audio(audioAttributes(0, 2, 0, "fr"));
    if (set == 1) {
        builder.chain(chainOf({0, 42, 10, 5, 1}, 3, {0, 1}, {})).chain(chainOf({0, 3, 20, 0, 1}, 1, {0}, {}));
    } else {
        builder.subtitle(subtitleAttributes("en")).subtitle(subtitleAttributes("fr"));
        builder.chain(chainOf({1, 52, 3, 12, 1}, 4, {0, 1}, {0, 1}))
            .chain(chainOf({0, 1, 5, 0, 1}, 1, {0}, {0}))
            .chain(chainOf({0, 0, 30, 0, 1}, 1, {0}, {}));
    }
    const int titles = set == 1 ? 2 : 3;
    const std::vector<int> chapters = set == 1 ? std::vector<int>{3, 1} : std::vector<int>{4, 1, 1};
    for (int title = 1; title <= titles; ++title) {
        std::vector<std::pair<int, int>> list;
        for (int chapter = 1; chapter <= chapters[static_cast<std::size_t>(title - 1)]; ++chapter) {
            list.emplace_back(title, chapter);
        }
        builder.title(list);
    }
    return builder;
}

// The builder's header block and tables, with the title video objects'
// sector (the sample holds none) as the sample always gave it.
IfoImage titleSet(int set) {
    const Bytes file = titleSetTables(set).bytes();
    IfoImage image = IfoImage::titleSet();
    for (std::size_t offset = 0; offset < kSectorBytes; offset += 4) {
        image.headerWord(static_cast<int>(offset), static_cast<uint32_t>(file[offset]) << 24 |
                                                       static_cast<uint32_t>(file[offset + 1]) << 16 |
                                                       static_cast<uint32_t>(file[offset + 2]) << 8 | file[offset + 3]);
    }
    image.headerWord(0xC4, 100);
    // As for the video manager: the set holds the file and its backup.
    const auto blocks = static_cast<uint32_t>(file.size() / kSectorBytes);
    image.headerWord(kLastSectorOfSetWord, 2 * blocks - 1);
    image.headerWord(kLastSectorOfInformationFileWord, blocks - 1);
    image.bytesAt(kSectorBytes, Bytes(file.begin() + kSectorBytes, file.end()));
    return image;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string expectedJson() {
    std::string json = "{\"titles\": [";
    for (std::size_t i = 0; i < kTitles.size(); ++i) {
        json += (i ? ", [" : "[") + std::to_string(kTitles[i].first) + ", " + std::to_string(kTitles[i].second) + "]";
    }
    return json + "]}\n";
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!check && argc != 2) {
        std::fprintf(stderr, "usage: make_sample [--check] SAMPLE_DIR\n");
        return 2;
    }
    const std::string dir = argv[argc - 1];
    const std::pair<std::string, IfoImage> files[] = {
        {"VIDEO_TS/VIDEO_TS.IFO", videoManager()}, {"VIDEO_TS/VIDEO_TS.BUP", videoManager()},
        {"VIDEO_TS/VTS_01_0.IFO", titleSet(1)},    {"VIDEO_TS/VTS_01_0.BUP", titleSet(1)},
        {"VIDEO_TS/VTS_02_0.IFO", titleSet(2)},    {"VIDEO_TS/VTS_02_0.BUP", titleSet(2)},
    };
    int differences = 0;
    for (const auto& [name, image] : files) {
        const std::string path = dir + "/" + name;
        if (!check) {
            image.writeTo(path);
            continue;
        }
        const TempFile fresh = image.write();
        if (readFile(fresh.path()) != readFile(path)) {
            std::fprintf(stderr, "make_sample: %s differs from what the builder writes\n", path.c_str());
            ++differences;
        }
    }
    const std::string json = dir + "/expected.json";
    if (!check) {
        std::ofstream(json, std::ios::binary) << expectedJson();
    } else if (readFile(json) != expectedJson()) {
        std::fprintf(stderr, "make_sample: %s differs\n", json.c_str());
        ++differences;
    }
    return differences == 0 ? 0 : 1;
}
