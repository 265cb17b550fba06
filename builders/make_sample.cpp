// Writes the small sample disc kept in sample/, or with --check confirms
// that the kept one is what this program writes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ifo_builder.h"

namespace {

const std::vector<std::pair<int, int>> kTitles = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}};

IfoImage videoManager() {
    IfoImage image = IfoImage::videoManager();
    image.headerWord(0x0C, 4);  // last sector of the information file
    image.table(0xC4, 1, titleTable(kTitles));
    Bytes attributes = tableWithLength(8 + 2 * 4 - 1, 4, kBlock, 0);
    putBE16(attributes, 0, 2);  // two title sets
    image.table(0xD0, 2, attributes);
    image.bytesAt(3 * kBlock, Bytes(kBlock, 0));  // the file ends on a block boundary
    return image;
}

IfoImage titleSet(int titles) {
    IfoImage image = IfoImage::titleSet();
    image.headerWord(0xC4, 100);  // title video objects, not in the sample
    Bytes partOfTitle = tableWithLength(static_cast<uint32_t>(8 + 4 * titles - 1), 4, kBlock, 0);
    putBE16(partOfTitle, 0, static_cast<uint32_t>(titles));
    image.table(0xC8, 1, partOfTitle);
    image.bytesAt(2 * kBlock, Bytes(kBlock, 0));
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
        {"VIDEO_TS/VTS_01_0.IFO", titleSet(2)},    {"VIDEO_TS/VTS_01_0.BUP", titleSet(2)},
        {"VIDEO_TS/VTS_02_0.IFO", titleSet(3)},    {"VIDEO_TS/VTS_02_0.BUP", titleSet(3)},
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
