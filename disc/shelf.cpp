#include "disc/shelf.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/bytes.h"
#include "common/identifiers.h"
#include "disc/names.h"
#include "disc/system.h"

namespace fs = std::filesystem;

namespace {

// An entry of a folder as its one listing gave it.
struct Entry {
    enum Kind { kFile, kFolder, kLinkToNothing };
    std::string name;   // UTF-8, for the order and the shown path
    std::string reach;  // the name that opens it (FolderEntry::reach)
    Kind kind = kFile;
    bool operator<(const Entry& other) const { return name < other.name; }
};

// A folder's entries, or why it could not be listed.
struct Listing {
    std::vector<Entry> entries;
    std::error_code failed;
};

Listing listEntries(const fs::path& folder) {
    Listing listing;
    std::vector<FolderEntry> listed;
    listing.failed = listFolder(folder, listed);
    listing.entries.reserve(listed.size());
    for (FolderEntry& entry : listed) {
        Entry::Kind kind = entry.folder ? Entry::kFolder : Entry::kFile;
        if (entry.link) {
            // Only a link is looked up: where it leads.
            std::error_code failed;
            const fs::file_status status = fs::status(entryPath(folder, entry.reach), failed);
            kind = status.type() == fs::file_type::not_found ? Entry::kLinkToNothing
                   : fs::is_directory(status)                ? Entry::kFolder
                                                             : Entry::kFile;
        }
        listing.entries.push_back({std::move(entry.name), std::move(entry.reach), kind});
    }
    return listing;
}

// holdsDisc, told from a listing already made.
bool listingHoldsDisc(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const bool folder = entry.kind == Entry::kFolder;
        if (folder ? bytes::sameIgnoringAsciiCase(entry.name, kVideoFolder)
                   : entry.kind == Entry::kFile && (bytes::sameIgnoringAsciiCase(entry.name, kVideoManagerFile) ||
                                                    bytes::sameIgnoringAsciiCase(entry.name, kBackupFile))) {
            return true;
        }
    }
    return false;
}

// The walk keeps one shown path, grown by a name on the way down and cut
// back on the way up, and each open folder's entries: its memory is the
// depth's path and the open folders' names, each folder listed once.
class Walker {
public:
    Walker(std::size_t maxDepth, bool verbose, const ProblemListener& live)
        : maxDepth_(maxDepth), verbose_(verbose), problems_(live) {}

    void walk(const std::string& shelf, const fs::path& opened) {
        shown_ = shelf;
        opened_ = opened.native();
        Listing listing = listEntries(opened_);
        if (!firstVisit()) return;
        if (!enter(std::move(listing), 0)) return;
        while (!open_.empty()) {
            Level& level = open_.back();
            if (level.next == level.entries.size()) {
                shown_.resize(level.shownLength);
                opened_.resize(level.openedLength);
                open_.pop_back();
                continue;
            }
            const Entry entry = level.entries[level.next++];
            const std::size_t depth = level.depth;
            shown_.resize(level.shownLength);
            appendName(entry.name);
            opened_.resize(level.openedLength);
            // entryPath only appends, so the folder's part is kept as it is.
            opened_ = entryPath(std::move(opened_), entry.reach).native();
            visit(entry, depth);
        }
    }

    ShelfWalk result() {
        walk_.problems = std::move(problems_.list());
        return std::move(walk_);
    }

private:
    struct Level {
        std::vector<Entry> entries;  // sorted
        std::size_t next = 0;
        std::size_t shownLength = 0;  // the folder's own shown path's
        std::size_t depth = 0;        // 0 for the shelf
        std::size_t openedLength = 0;  // the folder's own opened path's
    };

    // Entry `entry` of a folder at `depth`, whose shown path shown_ holds.
    void visit(const Entry& entry, std::size_t depth) {
        if (entry.kind == Entry::kLinkToNothing) {
            skip("a link to nothing");
        } else if (entry.kind == Entry::kFile) {
            // A file named as an image is never passed over unsaid; an image
            // under another name is still found by its content.
            walk_.items.push_back({shown_, {}, opened_, !isImageName(entry.name)});
        } else {
            Listing listing = listEntries(opened_);
            if (!listing.failed && listingHoldsDisc(listing.entries)) {
                // Whether a disc folder reached twice is one is told when it is read.
                if (firstVisit()) walk_.items.push_back({shown_, {}, opened_});
            } else if (depth >= maxDepth_) {
                skip("deeper than --max-depth");
            } else if (firstVisit()) {
                enter(std::move(listing), depth + 1);
            }
        }
    }

    // Opens the folder that shown_ names for the walk; false when it could not be listed.
    bool enter(Listing listing, std::size_t depth) {
        if (listing.failed) {
            walk_.items.push_back({shown_,
                                   Failure{kNoSuchPath, "cannot read the folder " + shown_ + ": " +
                                                            listing.failed.message()},
                                   opened_});
            return false;
        }
        std::sort(listing.entries.begin(), listing.entries.end());
        open_.push_back({std::move(listing.entries), 0, shown_.size(), depth, opened_.size()});
        return true;
    }

    // shown_ / name, as the platform joins them.
    void appendName(const std::string& name) {
        const char last = shown_.empty() ? '/' : shown_.back();
#ifdef _WIN32
        const bool separated = last == '\\' || last == '/' || last == ':';
#else
        const bool separated = last == '/';
#endif
        if (!separated) shown_ += static_cast<char>(fs::path::preferred_separator);
        shown_ += name;
    }

    // False, said once, for a folder already read on this shelf.
    bool firstVisit() {
        std::string identity;
        if (!folderIdentity(opened_, identity) || seen_.insert(identity).second) return true;
        problems_.add(kNote, shown_ + ": a folder already read on this shelf (a loop of links, or a second link to it); skipped");
        return false;
    }

    void skip(const std::string& why) {
        if (verbose_) problems_.add(kNote, shown_ + ": " + why + "; skipped");
    }

    std::size_t maxDepth_;
    bool verbose_;
    std::string shown_;
    fs::path::string_type opened_;  // the name that reaches what shown_ shows, grown and cut as shown_ is
    std::vector<Level> open_;
    std::set<std::string> seen_;
    Problems problems_;
    ShelfWalk walk_;
};

}  // namespace

bool isShelf(const std::string& argument, const fs::path& opened) {
    const fs::path path = opened.empty() ? systemPath(pathOf(argument)) : opened;
    std::error_code failed;
    if (!fs::is_directory(fs::status(path, failed)) || failed) return false;
    // An empty folder is no shelf: it is said to hold no VIDEO_TS.IFO, as
    // any folder without a disc was. One that cannot be listed is left to
    // the disc's reading, which says why.
    const Listing listing = listEntries(path);
    return !listing.failed && !listing.entries.empty() && !listingHoldsDisc(listing.entries);
}

ShelfWalk walkShelf(const std::string& argument, std::size_t maxDepth, bool verbose, const ProblemListener& live,
                    const fs::path& opened) {
    Walker walker(maxDepth, verbose, live);
    walker.walk(argument, opened.empty() ? systemPath(pathOf(argument)) : opened);
    return walker.result();
}

ShelfRead readShelfItem(const ShelfItem& item, const ReadOptions& options, bool verbose, const ProblemListener& live) {
    ShelfRead shelfRead;
    if (item.failure) {
        shelfRead.read = failedPath(*item.failure);
        return shelfRead;
    }
    ReadOptions onShelf = options;
    onShelf.advice = false;
    PathRead& read = shelfRead.read;
    read = readPath(item.path, onShelf, live, item.opened);
    const int status = read.failure.status;
    shelfRead.passedOver = item.unlessNoDisc && !read.disc && !read.failure.outOfMemory &&
                           (status == kNotAVideoManager || status == kNoVideoManager);
    if (shelfRead.passedOver) {
        // Its failure is no disc's, and is not said.
        if (!read.problems.empty()) read.problems.pop_back();
        if (verbose) {
            try {
                Problems said(live);
                said.add(kNote, item.path + ": not a disc image or a disc folder; skipped");
                read.problems.push_back(said.list().back());
            } catch (const std::bad_alloc&) {
            }
        }
    }
    return shelfRead;
}

Failure shelfWithoutDiscs(const std::string& shelf) {
    return {kNoVideoManager, shelf + " holds no disc: no VIDEO_TS folder, information file or disc image in it"};
}
