#include "fuzz_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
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

int openForReading(const std::string& path) {
#ifdef _WIN32
    return _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    return open(path.c_str(), O_RDONLY);
#endif
}

void closeDescriptor(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

int lowestFreeDescriptor(const std::string& path) {
    const int fd = openForReading(path);
    if (fd >= 0) closeDescriptor(fd);
    return fd;
}
