// The platform side of dvdtitles: the image file or device, read at 64-bit
// positions through the C runtime's descriptors; a file's first bytes; the
// private file that an information file is copied into so that the library
// can open it; and the removal of such copies when the program is ended.
#ifndef TITLEMAP_DVDTITLES_PLATFORM_H
#define TITLEMAP_DVDTITLES_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// An image file or a disc's device, open for reading only.
class ImageOrDevice {
public:
    explicit ImageOrDevice(const std::string& path);  // a UTF-8 name
    ~ImageOrDevice();
    ImageOrDevice(const ImageOrDevice&) = delete;
    ImageOrDevice& operator=(const ImageOrDevice&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why the open or the last read failed, in the C runtime's words.
    const std::string& error() const { return error_; }
    // The open failed because the path names neither a file nor a device
    // (a FIFO that took the file's place), not for a reason of the system's.
    bool wrongKind() const { return wrongKind_; }
    // A file's size in bytes; nullopt for a device, whose size is its medium's.
    const std::optional<std::uint64_t>& fileSize() const { return fileSize_; }
    // One seek and one read: the bytes that arrived, 0 at the end, -1 on failure.
    std::int64_t readAt(std::uint64_t position, void* buffer, std::size_t count);

private:
    int fd_ = -1;
    std::string error_;
    bool wrongKind_ = false;
    std::optional<std::uint64_t> fileSize_;
};

// The first bytes of `file`, up to `count`: fewer when the file is shorter.
// On failure `error` says why, in the system's words. Only files and
// devices are read: one that became a FIFO since its type was looked at is
// refused without waiting for a writer.
std::string readLeadingBytes(const std::filesystem::path& file, std::size_t count, std::string& error);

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

// What tells a folder from every other on this system, however it is
// reached (through links, other names): the device and inode on POSIX, the
// volume's serial number and the file id on Windows. False when the folder
// cannot be looked at.
bool folderIdentity(const std::filesystem::path& folder, std::string& identity);

// A name by which the system reaches exactly the file or folder `path`
// names, from anywhere: on Windows its full path made once, with \\?\ (or
// \\?\UNC\ for a share) before it, so that no length limit applies and
// what follows is taken as it is written; elsewhere `path` itself.
std::filesystem::path systemPath(const std::filesystem::path& path);

// The entry `name` of `folder`, exactly as a listing gave it: on Windows a
// name that holds ":" or ends in a dot is never taken for a drive or cut.
std::filesystem::path entryPath(const std::filesystem::path& folder, const std::string& name);

// One entry of a folder, as its listing gives it.
struct FolderEntry {
    std::string name;  // UTF-8
    // The name to open it by, for entryPath: `name`, but on Windows its
    // short name when `name` holds a character (< > | ? * ") that the
    // system's calls refuse, as names on another system's drive may.
    std::string reach;
    bool link = false;  // a symbolic link (on Windows any reparse point)
    bool folder = false;  // a folder that is no link, as the listing tells without looking further
};

// The entries of `folder`, "." and ".." left out, in the listing's order;
// on failure the system's error, and the entries listed before it.
std::error_code listFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

#ifdef _WIN32
// A Windows error in words: the system's own, but for a sharing or lock
// violation, whose own words do not say that another program holds the file.
std::string systemWords(unsigned long code);

// Whether `argument` is a pattern: its last component holds * or ?, the
// \\?\ and \\.\ prefixes apart.
bool isWildcard(const std::string& argument);

// What a pattern matched: as the user typed the folder before it, and the
// name that reaches it, made from the name the listing gave.
struct Match {
    std::string shown;
    std::filesystem::path opened;
};

// The names that `pattern` (a UTF-8 name whose last component holds * or
// ?) matches, sorted by their UTF-8 bytes; "." and ".." never. Empty when
// nothing matches.
std::vector<Match> matchWildcard(const std::string& pattern);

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
