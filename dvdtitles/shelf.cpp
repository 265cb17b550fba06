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
        std::vector<std::pair<std::string, fs::path>> entries;
        std::error_code failed;
        fs::directory_iterator listing(path, failed);
        for (; !failed && listing != fs::directory_iterator(); listing.increment(failed)) {
            entries.emplace_back(nameOf(listing->path().filename()), listing->path());
        }
        if (failed) {
            walk_.items.push_back({shown, Failure{kNoSuchPath, "cannot read the folder " + shown + ": " + failed.message()}});
            return;
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, entry] : entries) {
            const std::string entryShown = nameOf(pathOf(shown) / pathOf(name));
            std::error_code statusFailed;
            const fs::file_status status = fs::status(entry, statusFailed);
            if (status.type() == fs::file_type::not_found) {
                skip(entryShown + ": a link to nothing");
            } else if (!fs::is_directory(status) || holdsDisc(entry)) {
                // What a file is, and whether a disc folder reached twice is one, is told when it is read.
                if (!fs::is_directory(status) || firstVisit(entry, entryShown)) walk_.items.push_back({entryShown, {}});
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

bool isShelf(const std::string& argument) {
    const fs::path path = pathOf(argument);
    std::error_code failed;
    if (!fs::is_directory(fs::status(path, failed)) || failed || holdsDisc(path)) return false;
    // An empty folder is no shelf: it is said to hold no VIDEO_TS.IFO, as any folder without a disc was.
    return !fs::is_empty(path, failed) && !failed;
}

ShelfWalk walkShelf(const std::string& argument, std::size_t maxDepth, bool verbose) {
    Walker walker(maxDepth, verbose);
    walker.folder(pathOf(argument), argument, 0);
    return walker.result();
}
