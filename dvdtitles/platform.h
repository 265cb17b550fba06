// The platform side of dvdtitles itself: the private file that an image's
// information file is copied into for a library named by --library, whose
// start takes a path; the removal of such copies when the program is
// ended; the standard descriptors; and on Windows the console.
#ifndef TITLEMAP_DVDTITLES_PLATFORM_H
#define TITLEMAP_DVDTITLES_PLATFORM_H

#include <cstddef>
#include <string>

// A file that only this user, and on Linux only this process, can reach,
// created under a name nobody can predict or take over, and removed when
// this goes out of scope: an anonymous memory file on Linux; where there is
// none (or no /proc to reopen it by), a file in a folder of its own (mode
// 0700) made in the temporary folder, so that nobody can put a file of
// theirs in its place before the library opens it; on Windows a new file in
// the user's temporary folder, whose name carries this process's id and
// start time so that a later run can remove it if this one is killed.
class PrivateFile {
public:
    PrivateFile();
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    bool isOpen() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    // Appends bytes; false (and error() says why) when they could not all be written.
    bool write(const void* bytes, std::size_t count);
    // The UTF-8 name under which the library can open what was written.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string error_;
#ifdef _WIN32
    void* handle_ = nullptr;
    std::wstring name_;
    bool counted_ = false;  // among the copies that an ending waits for
#else
    int fd_ = -1;
    int slot_ = -1;  // the copy's place among those that an interrupt removes; -1 for a memory file
#endif
};

#ifndef _WIN32
// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
// so that no file opened later takes a standard descriptor's number (and a
// message or the output lands in it). Called first, before anything is opened.
void openStandardDescriptors();
#endif

// From now on, an interrupt, a termination request or a closed pipe
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE; on Windows Ctrl+C, Ctrl+Break and the console's closing) removes
// any private copy on disk, then ends the program as the signal or the
// event would have: by the signal itself (130, 143, 129, 141 in a shell), on
// Windows by the system's default handling. A signal that was ignored when
// the program started stays ignored.
void removeCopiesOnInterrupt();

#ifdef _WIN32
// From now on, what reaches standard output and standard error where they
// are a console (dvdtitles' text, the C runtime's, the library's lines) is
// shown there through WriteConsoleW, as UTF-16, so that every name shows
// right whatever the console's code page: their descriptors write into one
// pipe, in order, which a thread of its own hands to the console.
// Redirected, they get the UTF-8 bytes as before.
void relayConsoleText();
// Hands the console what is still on its way; the last call before ending.
void finishConsoleText();
// Whether descriptor `fd` (1 or 2) is a console, its text relayed or not.
bool isConsole(int fd);

// Removes the copies that processes left in the user's temporary folder
// when they were killed before they could remove them: those whose process
// has ended. Copies of running processes are left alone.
void removeAbandonedCopies();
#endif

#endif
