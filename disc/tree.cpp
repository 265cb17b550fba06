/*
 * Answers the same questions about folders and files from two places: the machine's file system,
 * where each call goes to std::filesystem or a system helper, and a tree held in memory. The tree
 * is built whole in its constructor, which checks each path and turns its components into nodes
 * linked by index. After that nothing changes it, and its lookups, listings and opens first turn a
 * path into a node through find(). A node with a file index is a file and one without is a folder,
 * so no separate kind is kept.
 */
#include "disc/tree.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <stdexcept>
#include <utility>

#include "disc/names.h"

namespace fs = std::filesystem;

namespace {

class FileSystemAccess final : public FolderAccess {
public:
    fs::path reach(const fs::path& given) const override { return systemPath(given); }

    Type typeOf(const fs::path& path, std::error_code& failed) const override {
        // status() follows links, so a link whose target is gone comes out as kMissing. It gives
        // file_type::none when the look itself failed, with the reason in `failed`.
        switch (fs::status(path, failed).type()) {
        case fs::file_type::not_found:
            return Type::kMissing;
        case fs::file_type::none:
            return Type::kUnknown;
        case fs::file_type::regular:
            return Type::kFile;
        case fs::file_type::directory:
            return Type::kFolder;
        case fs::file_type::block:
            return Type::kBlockDevice;
        case fs::file_type::fifo:
            return Type::kFifo;
        case fs::file_type::socket:
            return Type::kSocket;
        case fs::file_type::character:
            return Type::kCharacterDevice;
        default:
            return Type::kOther;
        }
    }

    std::error_code list(const fs::path& folder, const std::function<void(FolderEntry&)>& take) const override {
        return listFolder(folder, take);
    }

    OpenedFile open(const fs::path& file) const override {
        auto opened = std::make_unique<ImageOrDevice>(nameOf(file));
        OpenedFile result;
        if (opened->isOpen()) {
            result.source = std::move(opened);
        } else {
            // The cause has to be copied out here, since `opened` still owns the unopened object
            // and frees it on return.
            result.error = opened->error();
            result.wrongKind = opened->wrongKind();
        }
        return result;
    }

    bool identity(const fs::path& folder, std::string& identity) const override {
        return folderIdentity(folder, identity);
    }

    bool same(const fs::path& one, const fs::path& other) const override {
        std::error_code failed;
        // On an error equivalent() gives false, so names that cannot be compared count as
        // different.
        return fs::equivalent(one, other, failed);
    }

    std::optional<fs::path> linkTarget(const fs::path& path) const override {
        std::error_code failed;
        fs::path target = fs::read_symlink(path, failed);
        // A path that exists but is no link fails here too, and so gives none.
        if (failed) return std::nullopt;
        return target;
    }

    std::string systemName(const fs::path& file) const override { return nameOf(file); }
};

bool isSeparator(fs::path::value_type character) {
#ifdef _WIN32
    return character == L'/' || character == L'\\';
#else
    return character == '/';
#endif
}

}  // namespace

const FolderAccess& fileSystem() {
    static const FileSystemAccess tree;
    return tree;
}

std::string HostTree::refusal(const std::string& path) {
    if (path.empty()) return "an empty path";
    if (path.front() == '/') return "an absolute path";
    if (path.find('\0') != std::string::npos) return "a path that holds a byte 0";
#ifdef _WIN32
    // The system's separator there: "a\b" would name a file b in a folder a.
    if (path.find('\\') != std::string::npos) return "a path that holds a backslash";
    if (path.size() >= 2 && path[1] == ':') return "an absolute path";
#endif
    // The bound is <= so that a trailing '/' is caught: for "a/" the second turn starts at 2, the
    // path's size, and finds an empty part. For "a/b" `at` goes 0, 2, 4 and the loop ends.
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = std::string_view(path).substr(at, end - at);
        if (part.empty()) return "a path with an empty component";
        if (part == "." || part == "..") return "a path with a \".\" or \"..\" component";
        at = end + 1;
    }
    return {};
}

// topNative_ is made from top_, as `top` has been moved from by then; this relies on top_ being
// declared first. nodes_ starts with one node, so the top is there even with no files.
HostTree::HostTree(std::string top, std::vector<HostFile> files)
    : top_(std::move(top)), topNative_(pathOf(top_).native()), files_(std::move(files)), nodes_(1) {
    for (std::size_t index = 0; index < files_.size(); ++index) {
        const std::string& path = files_[index].path;
        const std::string why = refusal(path);
        if (!why.empty()) throw std::invalid_argument(why + ": \"" + path + "\"");
        std::size_t node = 0;
        for (std::size_t at = 0;;) {
            const std::size_t end = std::min(path.find('/', at), path.size());
            const bool last = end == path.size();
            const std::string name = path.substr(at, end - at);
            const auto found = nodes_[node].children.find(name);
            if (found == nodes_[node].children.end()) {
                // Nodes are named by index because emplace_back may move them all; `found` is not
                // used after it, and nodes_[node] is looked up afresh. "A/x" then "A/y" make A
                // node 1, x node 2 and y node 3, the second path reusing A.
                const std::size_t made = nodes_.size();
                nodes_.emplace_back();
                if (last) nodes_.back().file = index;
                nodes_[node].children.emplace(name, made);
                node = made;
            } else if (last || nodes_[found->second].file != kNoFile) {
                // "A/x" given again ends on a file's node: given twice. "A" after "A/x" ends on a
                // folder, and "A/x" after "A" passes through a file: both a file's and a folder's.
                throw std::invalid_argument(last && nodes_[found->second].file != kNoFile
                                                ? "a file given twice: \"" + path + "\""
                                                : "a path that is both a file's and a folder's: \"" + path + "\"");
            } else {
                node = found->second;
            }
            if (last) break;
            at = end + 1;
        }
    }
}

std::optional<std::size_t> HostTree::find(const fs::path& path) const {
    const fs::path::string_type& native = path.native();
    // The top is matched as text, so another spelling of the same folder is not found. A path
    // shorter than the top fails here too.
    if (native.compare(0, topNative_.size(), topNative_) != 0) return std::nullopt;
    std::size_t at = topNative_.size();
    // A name that only begins as the top's does ("shelf2" beside "shelf") is not in it.
    if (at < native.size() && !topNative_.empty() && !isSeparator(topNative_.back()) && !isSeparator(native[at])) {
        return std::nullopt;
    }
    std::size_t node = 0;
    while (at < native.size()) {
        // Repeated and trailing separators are skipped, so "shelf//a/" finds what "shelf/a" does.
        // A "." or ".." is looked up as a plain name, which no node has, since refusal() turns
        // such paths away.
        if (isSeparator(native[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < native.size() && !isSeparator(native[end])) ++end;
        const Node& folder = nodes_[node];
        if (folder.file != kNoFile) return std::nullopt;
        // The children's keys are the host's UTF-8 names, so the native component is converted
        // back before the lookup.
        const auto found = folder.children.find(nameOf(fs::path(native.substr(at, end - at))));
        if (found == folder.children.end()) return std::nullopt;
        node = found->second;
        at = end;
    }
    return node;
}

FolderAccess::Type HostTree::typeOf(const fs::path& path, std::error_code& failed) const {
    const auto node = find(path);
    if (!node) {
        // As the system says it, for a caller that asks.
        failed.assign(ENOENT, std::generic_category());
        return Type::kMissing;
    }
    // The caller's `failed` may still hold an earlier call's error.
    failed.clear();
    return nodes_[*node].file == kNoFile ? Type::kFolder : Type::kFile;
}

std::error_code HostTree::list(const fs::path& folder, const std::function<void(FolderEntry&)>& take) const {
    const auto node = find(folder);
    if (!node) return {ENOENT, std::generic_category()};
    if (nodes_[*node].file != kNoFile) return {ENOTDIR, std::generic_category()};
    // One entry serves all children. `take` may change it, so every field used here is set again
    // on each turn.
    FolderEntry entry;
    for (const auto& [name, child] : nodes_[*node].children) {
        entry.name = name;
        entry.reach = name;
        entry.link = false;
        entry.folder = nodes_[child].file == kNoFile;
        take(entry);
    }
    return {};
}

OpenedFile HostTree::open(const fs::path& file) const {
    OpenedFile opened;
    const auto node = find(file);
    if (!node) {
        opened.error = errorWords(ENOENT);
    } else if (nodes_[*node].file == kNoFile) {
        opened.error = "it is neither a file nor a disc's device";
        opened.wrongKind = true;
    } else {
        const HostFile& given = files_[nodes_[*node].file];
        opened.source = std::make_unique<CallerSource>(given.read, given.length);
    }
    return opened;
}

bool HostTree::identity(const fs::path& folder, std::string& identity) const {
    const auto node = find(folder);
    if (!node) return false;
    // A node's index is unique only within this tree: the top of every HostTree gives "0".
    identity = std::to_string(*node);
    return true;
}

bool HostTree::same(const fs::path& one, const fs::path& other) const {
    const auto first = find(one);
    // Without the test of `first`, two names that are both missing would compare equal, as two
    // empty optionals do.
    return first && first == find(other);
}
