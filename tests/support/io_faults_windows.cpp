// The C runtime's descriptor calls wrapped with ld's --wrap. mingw declares
// them __declspec(dllimport), so the objects call through the DLL's import
// pointers (__imp__read): those are what is wrapped, each by a pointer of
// our own. For i386 ld takes off the leading underscore before adding
// __wrap_ or __real_. _lseeki64 is called directly and wrapped as a function.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdarg>

#include "io_faults.h"

using io_faults::Action;
using io_faults::actionFor;
using io_faults::failing;
using io_faults::record;

#ifdef _WIN64
#define WRAPPED_IMPORT(name) "__wrap___imp_" #name
#define REAL_IMPORT(name) "__real___imp_" #name
#else
#define WRAPPED_IMPORT(name) "___wrap__imp__" #name
#define REAL_IMPORT(name) "___real__imp__" #name
#endif

using OpenFunction = int (*)(const char*, int, ...);
using WideOpenFunction = int (*)(const wchar_t*, int, ...);
using ReadFunction = int (*)(int, void*, unsigned);
using CloseFunction = int (*)(int);
using HandleOpenFunction = int (*)(intptr_t, int);
using FindFirstFunction = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);

// A folder's listing: kernel32's FindFirstFileExW, by its import pointer,
// which on i386 carries stdcall's byte count.
#ifdef _WIN64
#define FIND_FIRST_WRAPPED "__wrap___imp_FindFirstFileExW"
#define FIND_FIRST_REAL "__real___imp_FindFirstFileExW"
#else
#define FIND_FIRST_WRAPPED "___wrap__imp__FindFirstFileExW@24"
#define FIND_FIRST_REAL "___real__imp__FindFirstFileExW@24"
#endif

extern "C" {
extern OpenFunction realOpen __asm__(REAL_IMPORT(_open));
extern WideOpenFunction realWideOpen __asm__(REAL_IMPORT(_wopen));
extern ReadFunction realRead __asm__(REAL_IMPORT(_read));
extern CloseFunction realClose __asm__(REAL_IMPORT(_close));
extern HandleOpenFunction realHandleOpen __asm__(REAL_IMPORT(_open_osfhandle));
__int64 __real__lseeki64(int fd, __int64 position, int whence);
extern FindFirstFunction realFindFirst __asm__(FIND_FIRST_REAL);
}

namespace {

int modeArgument(int flags, va_list arguments) {
    return (flags & _O_CREAT) != 0 ? va_arg(arguments, int) : 0;
}

int wrappedOpen(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = modeArgument(flags, arguments);
    va_end(arguments);
    record("open");
    if (failing(actionFor("open"))) return -1;
    return realOpen(path, flags, mode);
}

int wrappedWideOpen(const wchar_t* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = modeArgument(flags, arguments);
    va_end(arguments);
    record("open");
    if (failing(actionFor("open"))) return -1;
    return realWideOpen(path, flags, mode);
}

// dvdtitles opens through CreateFileW, for the system's own error, and
// takes the handle into a descriptor: that is its open.
int wrappedHandleOpen(intptr_t handle, int flags) {
    record("open");
    if (failing(actionFor("open"))) return -1;
    return realHandleOpen(handle, flags);
}

int wrappedRead(int fd, void* buffer, unsigned count) {
    record("read", true, count);
    const Action action = actionFor("read");
    if (failing(action)) return -1;
    return realRead(fd, buffer, action == Action::kShort ? count / 2 : count);
}

int wrappedClose(int fd) {
    record("close");
    return realClose(fd);
}

// Counted, never failed: a folder's listing is no read of a disc's bytes.
HANDLE WINAPI wrappedFindFirst(LPCWSTR name, FINDEX_INFO_LEVELS level, LPVOID found, FINDEX_SEARCH_OPS search,
                               LPVOID filter, DWORD flags) {
    io_faults::recordListing();
    return realFindFirst(name, level, found, search, filter, flags);
}

}  // namespace

extern "C" {
OpenFunction wrappedOpenPointer __asm__(WRAPPED_IMPORT(_open)) = wrappedOpen;
WideOpenFunction wrappedWideOpenPointer __asm__(WRAPPED_IMPORT(_wopen)) = wrappedWideOpen;
ReadFunction wrappedReadPointer __asm__(WRAPPED_IMPORT(_read)) = wrappedRead;
CloseFunction wrappedClosePointer __asm__(WRAPPED_IMPORT(_close)) = wrappedClose;
HandleOpenFunction wrappedHandleOpenPointer __asm__(WRAPPED_IMPORT(_open_osfhandle)) = wrappedHandleOpen;
FindFirstFunction wrappedFindFirstPointer __asm__(FIND_FIRST_WRAPPED) = wrappedFindFirst;

__int64 __wrap__lseeki64(int fd, __int64 position, int whence) {
    io_faults::recordSeek(position, whence);
    if (failing(actionFor("seek"))) return -1;
    return __real__lseeki64(fd, position, whence);
}
}
