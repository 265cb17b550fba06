// The system side of reading a disc: the image file or device, read at
// 64-bit positions through the C runtime's descriptors; folders listed as
// their listing gives them; and on Windows the full names that reach any
// path and the patterns of the command prompt.
#ifndef TITLEMAP_DISC_SYSTEM_H
#define TITLEMAP_DISC_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "disc/source.h"

// An image file or a disc's device, open for reading only.
class ImageOrDevice final : public ByteSource {
public:
    explicit ImageOrDevice(const std::string& path);  // a UTF-8 name
    ~ImageOrDevice() override;
    ImageOrDevice(const ImageOrDevice&) = delete;
    ImageOrDevice& operator=(const ImageOrDevice&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why the open or the last read failed, in the C runtime's words, and
    // the errno that said so.
    const std::string& error() const override { return error_; }
    int errorNumber() const override { return errorNumber_; }
    // The open failed because the path names neither a file nor a device
    // (a FIFO that took the file's place), not for a reason of the system's.
    bool wrongKind() const { return wrongKind_; }
    // A file's size in bytes; nullopt for a device, whose size is its medium's.
    const std::optional<std::uint64_t>& fileSize() const { return fileSize_; }
    const std::optional<std::uint64_t>& size() const override { return fileSize_; }
    // One seek and one read: the bytes that arrived, 0 at the end, -1 on failure.
    std::int64_t readAt(std::uint64_t position, void* buffer, std::size_t count) override;

private:
    int fd_ = -1;
    std::string error_;
    int errorNumber_ = 0;
    bool wrongKind_ = false;
    std::optional<std::uint64_t> fileSize_;
};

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

// The entries of `folder`, "." and ".." left out, in the listing's order,
// each handed to `take` as it comes, so that a caller keeps what it needs
// of a folder of any size and no more; on failure the system's error, the
// entries listed before it handed over.
std::error_code listFolder(const std::filesystem::path& folder, const std::function<void(FolderEntry&)>& take);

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
#endif

#endif
