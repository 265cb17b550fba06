#include "disc/shelf.h"

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "disc/names.h"
#include "disc/system.h"

namespace fs = std::filesystem;

ShelfWalk::ShelfWalk(const FolderAccess& tree, const std::string& shelf, const fs::path& opened, Listing listing,
                     std::size_t maxDepth, bool verbose, Problems& problems)
    : tree_(tree), maxDepth_(maxDepth), verbose_(verbose), problems_(problems), shown_(shelf), opened_(opened.native()) {
    if (firstVisit()) first_ = enter(std::move(listing), 0);
}

std::optional<ShelfItem> ShelfWalk::next() {
    if (first_) return std::exchange(first_, std::nullopt);
    while (!open_.empty()) {
        Level& level = open_.back();
        if (level.next == level.entries.size()) {
            shown_.resize(level.shownLength);
            opened_.resize(level.openedLength);
            open_.pop_back();
            continue;
        }
        const std::size_t index = level.next++;
        shown_.resize(level.shownLength);
        appendName(level.entries.name(index));
        opened_.resize(level.openedLength);
        // entryPath only appends, so the folder's part is kept as it is.
        opened_ = entryPath(std::move(opened_), level.entries.reach(index)).native();
        // visit may open a level, which moves `level`.
        if (auto item = visit(level, index)) return item;
    }
    return std::nullopt;
}

// Entry `index` of the folder `level`, whose shown path shown_ holds.
std::optional<ShelfItem> ShelfWalk::visit(const Level& level, std::size_t index) {
    const Listing::Kind kind = level.entries.kind(index);
    const std::size_t depth = level.depth;
    if (kind == Listing::kLinkToNothing) {
        // Perhaps a disc's image whose drive is not there: said, never dropped.
        const std::optional<fs::path> target = tree_.linkTarget(opened_);
        ShelfItem item{shown_, Failure{kNoSuchPath, "cannot reach " + shown_ + ": " +
                                                        (!target ? std::string("it is a link to nothing")
                                                                 : "it is a link to " + nameOf(*target) +
                                                                       ", which does not exist")},
                       opened_, false, {}};
        return item;
    }
    if (kind == Listing::kFile) {
        // A file named as an image is never passed over unsaid; an image
        // under another name is still found by its content.
        return ShelfItem{shown_, {}, opened_, !isImageName(std::string(level.entries.name(index))), {}};
    }
    Listing listing = Listing::of(tree_, opened_);
    if (!listing.failed() && holdsDisc(listing)) {
        // Whether a disc folder reached twice is one is told when it is read.
        if (firstVisit()) return ShelfItem{shown_, {}, opened_, false, std::move(listing)};
    } else if (depth >= maxDepth_) {
        skip("deeper than --max-depth");
    } else if (firstVisit()) {
        return enter(std::move(listing), depth + 1);
    }
    return std::nullopt;
}

// Opens the folder that shown_ names for the walk; an item with the failure
// when it could not be listed.
std::optional<ShelfItem> ShelfWalk::enter(Listing listing, std::size_t depth) {
    if (listing.failed()) {
        return ShelfItem{shown_,
                         Failure{kNoSuchPath, "cannot read the folder " + shown_ + ": " + listing.failed().message()},
                         opened_, false, {}};
    }
    listing.sortByName();
    open_.push_back({std::move(listing), 0, shown_.size(), opened_.size(), depth});
    return std::nullopt;
}

// shown_ / name, as the platform joins them.
void ShelfWalk::appendName(std::string_view name) {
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
bool ShelfWalk::firstVisit() {
    std::string identity;
    if (!tree_.identity(opened_, identity) || seen_.insert(identity).second) return true;
    problems_.add(kNote, shown_ + ": a folder already read on this shelf (a loop of links, or a second link to it); skipped");
    return false;
}

void ShelfWalk::skip(const std::string& why) {
    if (verbose_) problems_.add(kNote, shown_ + ": " + why + "; skipped");
}

ShelfRead readShelfItem(ShelfItem& item, const ReadOptions& options, bool verbose, const ProblemListener& live) {
    ShelfRead shelfRead;
    if (item.failure) {
        shelfRead.read = failedPath(*item.failure);
        return shelfRead;
    }
    ReadOptions onShelf = options;
    onShelf.advice = false;
    PathRead& read = shelfRead.read;
    read = readPath(item.path, onShelf, live, item.opened, std::move(item.listing));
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
