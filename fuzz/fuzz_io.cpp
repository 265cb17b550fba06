#include "fuzz_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform_io.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

// The files this process made, removed when it ends, so that runs leave
// nothing behind in the shared temporary folder.
std::vector<std::string>& madeFiles() {
    static std::vector<std::string> files;
    return files;
}

void removeMadeFiles() {
    for (const std::string& path : madeFiles()) std::remove(path.c_str());
}

}  // namespace

std::string fuzzFilePath(const char* name) {
    // Parallel fuzzing jobs share the folder.
    const auto folder = std::filesystem::temp_directory_path();
    std::string path = (folder / ("titlemap-fuzz-" + std::to_string(getpid()) + "-" + name)).string();
    if (madeFiles().empty()) std::atexit(removeMadeFiles);
    madeFiles().push_back(path);
    return path;
}

void writeFuzzFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

int lowestFreeDescriptor(const std::string& path) {
    const int fd = platformOpenForReading(path.c_str());
    if (fd >= 0) platformClose(fd);
    return fd;
}
