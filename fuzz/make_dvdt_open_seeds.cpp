// Writes dvdt_open_fuzz's seeds: each disc folder given, its VIDEO_TS files
// whole, as the image builder lays them out with UDF and ISO 9660, with UDF
// alone and with ISO 9660 alone, in fuzz_image's sparse form.
//
//   make_dvdt_open_seeds OUT DISC...
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "image_builder.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_dvdt_open_seeds OUT DISC...\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    const struct {
        const char* name;
        FileSystems fileSystems;
    } forms[] = {{"udf-iso9660", FileSystems::kUdfAndIso9660}, {"udf", FileSystems::kUdf},
                 {"iso9660", FileSystems::kIso9660}};
    try {
        fs::create_directories(out);
        int written = 0;
        for (int i = 2; i < argc; ++i) {
            const fs::path disc = argv[i];
            const FileTree files = filesOf((disc / "VIDEO_TS").string(), "VIDEO_TS");
            for (const auto& form : forms) {
                ImageOptions options;
                options.fileSystems = form.fileSystems;
                const Bytes input = buildImage(files, options).fuzzInput();
                const fs::path seed = out / (disc.filename().string() + "-" + form.name);
                std::ofstream file(seed, std::ios::binary);
                file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
                if (!file) {
                    std::fprintf(stderr, "make_dvdt_open_seeds: cannot write %s\n", seed.string().c_str());
                    return 1;
                }
                ++written;
            }
        }
        std::printf("%d seeds in %s\n", written, out.string().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_dvdt_open_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
