// Where a read finds folders and files: the system's file system, or a
// host's tree of files, given as a list of relative paths with a read
// callback each (dvdt_shelf_open_tree), whose folders are those its paths
// imply. Every folder the core lists and every file it opens beside
// another comes through one, so that a disc folder or a shelf reads the
// same from either.
#ifndef TITLEMAP_DISC_TREE_H
#define TITLEMAP_DISC_TREE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "disc/source.h"
#include "disc/system.h"

// A file opened for reading, or why it could not be.
struct OpenedFile {
    std::unique_ptr<ByteSource> source;  // none when the open failed
    std::string error;                   // why, in the system's words
    // It names neither a file nor a device (a FIFO that took the file's
    // place), rather than failing for a reason of the system's.
    bool wrongKind = false;
};

class FolderAccess {
public:
    // kUnknown: what could not be looked at (a permission, a loop of links).
    enum class Type : std::uint8_t {
        kMissing,
        kUnknown,
        kFile,
        kFolder,
        kBlockDevice,
        kFifo,
        kSocket,
        kCharacterDevice,
        kOther
    };

    virtual ~FolderAccess() = default;

    // The name that reaches what `given` (a PATH as given) names.
    virtual std::filesystem::path reach(const std::filesystem::path& given) const = 0;
    // What `path` is, links followed: kMissing where nothing is; kUnknown,
    // with `failed` saying why, where it cannot be looked at.
    virtual Type typeOf(const std::filesystem::path& path, std::error_code& failed) const = 0;
    // The entries of `folder` as listFolder gives them (disc/system.h).
    virtual std::error_code list(const std::filesystem::path& folder,
                                 const std::function<void(FolderEntry&)>& take) const = 0;
    virtual OpenedFile open(const std::filesystem::path& file) const = 0;
    // What tells a folder from every other, however reached (folderIdentity).
    virtual bool identity(const std::filesystem::path& folder, std::string& identity) const = 0;
    // Whether the two names reach one file.
    virtual bool same(const std::filesystem::path& one, const std::filesystem::path& other) const = 0;
    // Where the link `path` leads; none where that cannot be told.
    virtual std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& path) const = 0;
    // The UTF-8 name by which the system itself opens `file` (a host's
    // MapReader may open it so); empty where only open() reaches it.
    virtual std::string systemName(const std::filesystem::path& file) const = 0;
};

// The file system of the machine: std::filesystem's look, the C runtime's
// descriptors (ImageOrDevice), listFolder and folderIdentity.
const FolderAccess& fileSystem();

// One file of a host's tree: its path below the tree's top, '/'-separated
// UTF-8 ("Films/Alien/VIDEO_TS/VIDEO_TS.IFO"), and its bytes.
struct HostFile {
    std::string path;
    ReadCallback read;
    std::optional<std::uint64_t> length;  // none when the host does not know it
};

// A host's tree of files below a top named `top` (the name a shelf is
// shown by, which every path under it starts with as the PATHs under a
// folder named so would). Its folders are those its files' paths imply,
// the top always one; nothing in it is a link. Names are found exactly as
// given, bytes for bytes, as on a file system that tells case apart; the
// lookups in any case are the core's own, made in a folder's listing.
class HostTree final : public FolderAccess {
public:
    // Refuses (std::invalid_argument, saying why) a path that names no file
    // of a tree (refusal()), a path given twice, and a path that is a file's and a
    // folder's at once; copies every path. Throws std::bad_alloc.
    HostTree(std::string top, std::vector<HostFile> files);

    std::filesystem::path reach(const std::filesystem::path& given) const override { return given; }
    Type typeOf(const std::filesystem::path& path, std::error_code& failed) const override;
    std::error_code list(const std::filesystem::path& folder,
                         const std::function<void(FolderEntry&)>& take) const override;
    OpenedFile open(const std::filesystem::path& file) const override;
    bool identity(const std::filesystem::path& folder, std::string& identity) const override;
    bool same(const std::filesystem::path& one, const std::filesystem::path& other) const override;
    std::optional<std::filesystem::path> linkTarget(const std::filesystem::path&) const override {
        return std::nullopt;
    }
    std::string systemName(const std::filesystem::path&) const override { return {}; }

    const std::string& top() const { return top_; }

private:
    // Why `path` cannot be a file's path in a tree: empty, absolute, an
    // empty, "." or ".." component, a byte 0; on Windows a backslash,
    // which would be taken there for a separator. Empty when it can be.
    static std::string refusal(const std::string& path);

    static constexpr std::size_t kNoFile = static_cast<std::size_t>(-1);
    struct Node {
        std::size_t file = kNoFile;  // the file's index in files_; kNoFile for a folder
        std::map<std::string, std::size_t> children;  // a folder's, by name, to their nodes' indices
    };

    // The node that `path` names, a name under the top; none when it names nothing.
    std::optional<std::size_t> find(const std::filesystem::path& path) const;

    std::string top_;
    std::filesystem::path::string_type topNative_;
    std::vector<HostFile> files_;
    std::vector<Node> nodes_;  // nodes_[0] is the top
};

#endif
