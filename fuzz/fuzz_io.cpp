#include "fuzz_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform_io.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

std::string fuzzFilePath(const char* name) {
    // Parallel fuzzing jobs share the folder.
    const auto folder = std::filesystem::temp_directory_path();
    return (folder / ("titlemap-fuzz-" + std::to_string(getpid()) + "-" + name)).string();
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
