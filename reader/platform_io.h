// Descriptor input through the C runtime, the one place where Windows and
// POSIX differ. Positions are 64-bit on both, so a seek past 4 GiB arrives
// whole.
#ifndef TITLEMAP_READER_PLATFORM_IO_H
#define TITLEMAP_READER_PLATFORM_IO_H

#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

inline int platformOpenForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
inline int64_t platformSeek(int fd, int64_t pos) { return _lseeki64(fd, pos, SEEK_SET); }
inline int platformRead(int fd, void* buffer, int count) {
    return _read(fd, buffer, static_cast<unsigned>(count));
}
inline int platformClose(int fd) { return _close(fd); }

#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "a 64-bit off_t is needed to seek past 4 GiB");

inline int platformOpenForReading(const char* path) { return open(path, O_RDONLY); }
inline int64_t platformSeek(int fd, int64_t pos) { return lseek(fd, static_cast<off_t>(pos), SEEK_SET); }
inline int platformRead(int fd, void* buffer, int count) {
    return static_cast<int>(read(fd, buffer, static_cast<size_t>(count)));
}
inline int platformClose(int fd) { return close(fd); }
#endif

// Diagnostics name their source file by its base name, never by the path
// the build machine compiled it from.
constexpr const char* sourceBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

#endif
