// Descriptor input through the C runtime, the one place where Windows and
// POSIX differ. Positions are 64-bit on both, so a seek past 4 GiB arrives
// whole.
#ifndef TITLEMAP_COMMON_PLATFORM_IO_H
#define TITLEMAP_COMMON_PLATFORM_IO_H

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Opens `path` by its UTF-16 form when it is well-formed UTF-8; -1 otherwise.
inline int platformOpenUtf8ForReading(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) return -1;
    wchar_t* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * static_cast<size_t>(length)));
    if (wide == nullptr) return -1;
    int fd = -1;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, length) == length) {
        fd = _wopen(wide, _O_RDONLY | _O_BINARY);
    }
    free(wide);
    return fd;
}

// The C runtime reads a narrow path in the ANSI code page, which cannot
// spell every name; hosts today mostly pass UTF-8. An ANSI path is opened as
// it always was, and only a path that fails so and holds a byte of 0x80 or
// more is tried again as UTF-8.
inline int platformOpenForReading(const char* path) {
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd >= 0) return fd;
    for (const char* p = path; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return platformOpenUtf8ForReading(path);
    }
    return fd;
}
inline int64_t platformSeek(int fd, int64_t pos) { return _lseeki64(fd, pos, SEEK_SET); }
inline int platformRead(int fd, void* buffer, int count) {
    return _read(fd, buffer, static_cast<unsigned>(count));
}
inline int platformClose(int fd) { return _close(fd); }

// The C library's words for `errorNumber`, as perror gives them, in
// `buffer` of the caller's, which may be used; safe in any thread (the C
// runtime's strerror keeps its text per thread).
inline const char* platformErrorText(int errorNumber, char*, size_t) { return strerror(errorNumber); }

#else
#include <fcntl.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "a 64-bit off_t is needed to seek past 4 GiB");

inline int platformOpenForReading(const char* path) { return open(path, O_RDONLY); }
inline int64_t platformSeek(int fd, int64_t pos) { return lseek(fd, static_cast<off_t>(pos), SEEK_SET); }
inline int platformRead(int fd, void* buffer, int count) {
    return static_cast<int>(read(fd, buffer, static_cast<size_t>(count)));
}
inline int platformClose(int fd) { return close(fd); }

// The C library's words for `errorNumber`, as perror gives them, in
// `buffer` of the caller's, which may be used; safe in any thread.
// strerror_r comes in two forms: the GNU one returns the text, which may
// not be the buffer; the POSIX one fills the buffer and returns 0.
inline const char* platformErrorTextFrom(const char* text, const char*) { return text; }
inline const char* platformErrorTextFrom(int result, const char* buffer) { return result == 0 ? buffer : ""; }
inline const char* platformErrorText(int errorNumber, char* buffer, size_t size) {
    buffer[0] = '\0';
    return platformErrorTextFrom(strerror_r(errorNumber, buffer, size), buffer);
}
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
