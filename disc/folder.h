// A folder as one listing gives it: its entries kept compact, so that a
// folder of any size costs its names and a few bytes an entry; the lookups
// of a disc's names in any case, made in that listing; and the one rule of
// what makes a folder a disc's own.
#ifndef TITLEMAP_DISC_FOLDER_H
#define TITLEMAP_DISC_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "disc/tree.h"

// The entries of one folder, "." and ".." left out, each link looked up
// once where it leads.
class Listing {
public:
    enum Kind : std::uint8_t { kFile, kFolder, kLinkToNothing };

    // Lists `folder` of `tree` once. A folder that cannot be listed gives
    // failed() and the entries listed before the failure.
    static Listing of(const FolderAccess& tree, const std::filesystem::path& folder);

    const std::error_code& failed() const { return failed_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Entry `index`'s UTF-8 name, and the name that opens it (FolderEntry::reach).
    std::string_view name(std::size_t index) const;
    std::string reach(std::size_t index) const;
    Kind kind(std::size_t index) const { return entries_[index].kind; }
    bool link(std::size_t index) const { return entries_[index].link; }
    // Into the byte order of the names.
    void sortByName();

private:
    struct Entry {
        std::uint32_t at = 0;  // the name's first byte in text_; its reach follows when it differs
        std::uint32_t nameLength = 0;
        std::uint32_t reachLength = 0;  // 0: the name itself
        Kind kind = kFile;
        bool link = false;
    };
    std::string text_;
    std::vector<Entry> entries_;
    std::error_code failed_;
};

// Whether the folder that `listing` lists is a disc's own: it holds a
// VIDEO_TS folder, a VIDEO_TS.IFO or a VIDEO_TS.BUP, in any case. A folder
// that is not, and is not empty, is a shelf of discs.
bool holdsDisc(const Listing& listing);

// Why a folder or an entry could not be looked at: the first such problem
// of a search, which a search that finds nothing reports.
struct Unreachable {
    std::error_code error;
    std::string what;  // what could not be done, and where

    void note(const std::error_code& failed, const std::string& attempt) {
        if (!error) *this = {failed, attempt};
    }
    std::string message() const { return what + ": " + error.message(); }
};

// A folder whose names a disc's read looks up: listed at most once, when
// the first name is looked up, unless a listing made already is given.
class ListedFolder {
public:
    ListedFolder(const FolderAccess& tree, std::filesystem::path folder, std::optional<Listing> listing = std::nullopt)
        : tree_(&tree), folder_(std::move(folder)), listing_(std::move(listing)) {}

    const FolderAccess& tree() const { return *tree_; }
    const std::filesystem::path& path() const { return folder_; }
    const Listing& listing();

    // The entry called `name` in any case, the name as written first: a
    // folder when `wantFolder`, else anything but a folder. A folder that
    // cannot be listed still gives a name as written when it can be
    // reached; what could not be looked at is noted in `problem`.
    std::optional<std::filesystem::path> find(const std::string& name, bool wantFolder, Unreachable& problem);
    std::optional<std::filesystem::path> find(const std::string& name, bool wantFolder);

private:
    const FolderAccess* tree_;
    std::filesystem::path folder_;
    std::optional<Listing> listing_;
};

#endif
