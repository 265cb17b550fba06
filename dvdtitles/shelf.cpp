#include "shelf.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "bytes.h"
#include "locate.h"
#include "names.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

// An entry of a folder as its one listing gave it.
struct Entry {
    enum Kind { kFile, kFolder, kLinkToNothing };
    std::string name;  // UTF-8
    Kind kind = kFile;
    bool operator<(const Entry& other) const { return name < other.name; }
};

// A folder's entries, or why it could not be listed.
struct Listing {
    std::vector<Entry> entries;
    std::error_code failed;
};

Listing listFolder(const fs::path& folder) {
    Listing listing;
    fs::directory_iterator entries(folder, listing.failed);
    for (; !listing.failed && entries != fs::directory_iterator(); entries.increment(listing.failed)) {
        // The type that the listing gave, looked up only for a link.
        std::error_code typeFailed;
        Entry entry{nameOf(entries->path().filename()), Entry::kFile};
        if (entries->is_directory(typeFailed)) {
            entry.kind = Entry::kFolder;
        } else if (entries->is_symlink(typeFailed) && !entries->exists(typeFailed)) {
            entry.kind = Entry::kLinkToNothing;
        }
        listing.entries.push_back(std::move(entry));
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
    Walker(std::size_t maxDepth, bool verbose) : maxDepth_(maxDepth), verbose_(verbose) {}

    void walk(const std::string& shelf) {
        shown_ = shelf;
        Listing listing = listFolder(pathOf(shown_));
        if (!firstVisit()) return;
        if (!enter(std::move(listing), 0)) return;
        while (!open_.empty()) {
            Level& level = open_.back();
            if (level.next == level.entries.size()) {
                shown_.resize(level.shownLength);
                open_.pop_back();
                continue;
            }
            const Entry entry = level.entries[level.next++];
            const std::size_t depth = level.depth;
            shown_.resize(level.shownLength);
            appendName(entry.name);
            visit(entry, depth);
        }
    }

    ShelfWalk result() { return std::move(walk_); }

private:
    struct Level {
        std::vector<Entry> entries;  // sorted
        std::size_t next = 0;
        std::size_t shownLength = 0;  // the folder's own shown path's
        std::size_t depth = 0;        // 0 for the shelf
    };

    // Entry `entry` of a folder at `depth`, whose shown path shown_ holds.
    void visit(const Entry& entry, std::size_t depth) {
        if (entry.kind == Entry::kLinkToNothing) {
            skip("a link to nothing");
        } else if (entry.kind == Entry::kFile) {
            // A file named as an image is never passed over unsaid; an image
            // under another name is still found by its content.
            walk_.items.push_back({shown_, {}, !isImageName(entry.name)});
        } else {
            Listing listing = listFolder(pathOf(shown_));
            if (!listing.failed && listingHoldsDisc(listing.entries)) {
                // Whether a disc folder reached twice is one is told when it is read.
                if (firstVisit()) walk_.items.push_back({shown_, {}});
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
            walk_.items.push_back({shown_, Failure{kNoSuchPath, "cannot read the folder " + shown_ + ": " +
                                                                   listing.failed.message()}});
            return false;
        }
        std::sort(listing.entries.begin(), listing.entries.end());
        open_.push_back({std::move(listing.entries), 0, shown_.size(), depth});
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
        if (!folderIdentity(pathOf(shown_), identity) || seen_.insert(identity).second) return true;
        printMessage(shown_ + ": a folder already read on this shelf (a loop of links, or a second link to it); skipped");
        return false;
    }

    void skip(const std::string& why) {
        if (verbose_) printMessage(shown_ + ": " + why + "; skipped");
    }

    std::size_t maxDepth_;
    bool verbose_;
    std::string shown_;
    std::vector<Level> open_;
    std::set<std::string> seen_;
    ShelfWalk walk_;
};

}  // namespace

bool isShelf(const std::string& argument) {
    const fs::path path = pathOf(argument);
    std::error_code failed;
    if (!fs::is_directory(fs::status(path, failed)) || failed) return false;
    // An empty folder is no shelf: it is said to hold no VIDEO_TS.IFO, as
    // any folder without a disc was. One that cannot be listed is left to
    // the disc's reading, which says why.
    const Listing listing = listFolder(path);
    return !listing.failed && !listing.entries.empty() && !listingHoldsDisc(listing.entries);
}

ShelfWalk walkShelf(const std::string& argument, std::size_t maxDepth, bool verbose) {
    Walker walker(maxDepth, verbose);
    walker.walk(argument);
    return walker.result();
}
