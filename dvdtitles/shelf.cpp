#include "shelf.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "locate.h"
#include "names.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

class Walker {
public:
    Walker(std::size_t maxDepth, bool verbose) : maxDepth_(maxDepth), verbose_(verbose) {}

    void folder(const fs::path& path, const std::string& shown, std::size_t depth) {
        if (!firstVisit(path, shown)) return;
        std::vector<FolderEntry> entries;
        const std::error_code failed = listFolder(path, entries);
        if (failed) {
            walk_.items.push_back({shown, Failure{kNoSuchPath, "cannot read the folder " + shown + ": " + failed.message()}, path});
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& one, const FolderEntry& other) { return one.name < other.name; });
        for (const FolderEntry& listed : entries) {
            const std::string entryShown = shownEntry(shown, listed.name);
            const fs::path entry = entryPath(path, listed.reach);
            std::error_code statusFailed;
            const fs::file_status status = fs::status(entry, statusFailed);
            if (status.type() == fs::file_type::not_found && listed.link) {
                skip(entryShown + ": a link to nothing");
            } else if (status.type() == fs::file_type::not_found) {
                // Listed, yet not reached by its name: said, never passed over.
                walk_.items.push_back({entryShown, Failure{kNoSuchPath, "cannot reach " + entryShown + ": " +
                                                                           statusFailed.message()}, entry});
            } else if (!fs::is_directory(status) || holdsDisc(entry)) {
                // What a file is, and whether a disc folder reached twice is one, is told when it is read.
                if (!fs::is_directory(status) || firstVisit(entry, entryShown)) walk_.items.push_back({entryShown, {}, entry});
            } else if (depth >= maxDepth_) {
                skip(entryShown + ": deeper than --max-depth");
            } else {
                folder(entry, entryShown, depth + 1);
            }
        }
    }

    ShelfWalk result() { return std::move(walk_); }

private:
    // False, said once, for a folder already read on this shelf.
    bool firstVisit(const fs::path& path, const std::string& shown) {
        std::string identity;
        if (!folderIdentity(path, identity) || seen_.insert(identity).second) return true;
        printMessage(shown + ": a folder already read on this shelf (a loop of links, or a second link to it); skipped");
        return false;
    }

    void skip(const std::string& why) {
        if (verbose_) printMessage(why + "; skipped");
    }

    std::size_t maxDepth_;
    bool verbose_;
    std::set<std::string> seen_;
    ShelfWalk walk_;
};

}  // namespace

bool isShelf(const std::string& argument, const fs::path& opened) {
    const fs::path path = opened.empty() ? systemPath(pathOf(argument)) : opened;
    std::error_code failed;
    if (!fs::is_directory(fs::status(path, failed)) || failed || holdsDisc(path)) return false;
    // An empty folder is no shelf: it is said to hold no VIDEO_TS.IFO, as any folder without a disc was.
#ifdef _WIN32
    // std::filesystem's listing on Windows stops at MAX_PATH.
    std::vector<FolderEntry> entries;
    return !listFolder(path, entries) && !entries.empty();
#else
    return !fs::is_empty(path, failed) && !failed;
#endif
}

ShelfWalk walkShelf(const std::string& argument, std::size_t maxDepth, bool verbose, const fs::path& opened) {
    Walker walker(maxDepth, verbose);
    walker.folder(opened.empty() ? systemPath(pathOf(argument)) : opened, argument, 0);
    return walker.result();
}
