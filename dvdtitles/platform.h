// The platform side of reading a disc image: the medium, read at 64-bit
// positions through the C runtime's descriptors, and the private file that
// an information file is copied into so that the library can open it.
#ifndef TITLEMAP_DVDTITLES_PLATFORM_H
#define TITLEMAP_DVDTITLES_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

// An image file or a disc's device, open for reading only.
class Medium {
public:
    explicit Medium(const std::string& path);  // a UTF-8 name
    ~Medium();
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why the open failed, in the C runtime's words.
    const std::string& error() const { return error_; }
    // One seek and one read: the bytes that arrived, 0 at the end, -1 on failure.
    std::int64_t readAt(std::uint64_t position, void* buffer, std::size_t count);

private:
    int fd_ = -1;
    std::string error_;
};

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

// From now on, an interrupt or a termination request (SIGINT, SIGTERM,
// SIGHUP; on Windows Ctrl+C, Ctrl+Break and the console's closing) removes
// any private copy on disk, then ends the program as the signal or the
// event would have: by the signal itself (130, 143, 129 in a shell), on
// Windows by the system's default handling. A signal that was ignored when
// the program started stays ignored.
void removeCopiesOnInterrupt();

#ifdef _WIN32
// Removes the copies that processes left in the user's temporary folder
// when they were killed before they could remove them: those whose process
// has ended. Copies of running processes are left alone.
void removeAbandonedCopies();
#endif

#endif
