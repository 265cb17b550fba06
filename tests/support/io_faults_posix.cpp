// The descriptor calls wrapped with ld's --wrap. With a 64-bit off_t the
// objects call open64 and lseek64.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>

#include "io_faults.h"

using io_faults::Action;
using io_faults::actionFor;
using io_faults::failing;
using io_faults::record;

extern "C" {
// ld binds each __real_ name to the function that its __wrap_ counterpart stands in for.
int __real_open64(const char* path, int flags, ...);
off_t __real_lseek64(int fd, off_t position, int whence);
ssize_t __real_read(int fd, void* buffer, std::size_t count);
int __real_close(int fd);
DIR* __real_opendir(const char* name);
}

extern "C" {
int __wrap_open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    // Reading a variadic argument that was not passed is undefined, so the mode is taken only with
    // O_CREAT.
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    // Recorded before the fault is decided, so a failed open is listed too.
    record("open");
    if (failing(actionFor("open"))) return -1;
    return __real_open64(path, flags, mode);
}

off_t __wrap_lseek64(int fd, off_t position, int whence) {
    io_faults::recordSeek(position, whence);
    if (failing(actionFor("seek"))) return -1;
    return __real_lseek64(fd, position, whence);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    record("read", true, static_cast<int64_t>(count));
    const Action action = actionFor("read");
    if (failing(action)) return -1;
    // The log keeps the count asked for: a short read of 2048 is listed as such but fetches at
    // most 1024. A count of 1 becomes 0, which looks like the end of the file.
    return __real_read(fd, buffer, action == Action::kShort ? count / 2 : count);
}

int __wrap_close(int fd) {
    // Does not go through actionFor, so a close takes no number in the fault plan.
    record("close");
    return __real_close(fd);
}

// Counted, never failed: a folder's listing is no read of a disc's bytes.
DIR* __wrap_opendir(const char* name) {
    io_faults::recordListing();
    return __real_opendir(name);
}
}
