// Writes the discs of each kind of title (kind_discs.h) into a folder, a
// disc folder each, for the tests that run dvdtitles on them:
//
//   make_kind_discs OUTPUT-FOLDER
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <fstream>

#include "kind_discs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_kind_discs OUTPUT-FOLDER\n");
        return 2;
    }
    try {
        for (const KindDisc& disc : kindDiscs()) {
            const std::filesystem::path folder = std::filesystem::path(argv[1]) / disc.name;
            std::filesystem::create_directories(folder / "VIDEO_TS");
            for (const auto& [name, bytes] : disc.files) {
                std::ofstream out(folder / name, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_kind_discs: %s\n", error.what());
        return 1;
    }
    return 0;
}
