#include "disc/sequence.h"

#include <system_error>
#include <utility>

#include "disc/json.h"
#include "disc/names.h"
#include "disc/system.h"

namespace fs = std::filesystem;

int foldStatus(int run, int disc) {
    const auto failed = [](int status) {
        return status != kSuccess && status != kDetailsIncomplete && status != kImageCut;
    };
    if (failed(run)) return run;
    if (failed(disc)) return disc;
    // kSuccess, kDetailsIncomplete and kImageCut rank in their numbers' order.
    return run > disc ? run : disc;
}

namespace {

ProblemListener walkListener(const SequenceOptions& options) {
    return options.sayWalk ? options.live : ProblemListener{};
}

}  // namespace

ReadingSequence::ReadingSequence(std::vector<std::string> paths, SequenceOptions options)
    : paths_(std::move(paths)), options_(std::move(options)), walkProblems_(walkListener(options_)) {}

bool ReadingSequence::next() {
    readDone_ = true;
    for (;;) {
        if (walk_) {
            if (std::optional<ShelfItem> item = walk_->next()) {
                current_ = std::move(*item);
                step_ = Step::kOnShelf;
                readDone_ = false;
                return true;
            }
            walk_.reset();
            if (discsOnShelf_ == 0) {
                current_ = ShelfItem{shelf_, shelfWithoutDiscs(shelf_), {}, false, {}};
                step_ = Step::kEmptyShelf;
                readDone_ = false;
                return true;
            }
            continue;
        }
#ifdef _WIN32
        if (nextMatch_ < matches_.size()) {
            const Match& match = matches_[nextMatch_++];
            if (start(match.shown, match.opened)) return true;
            continue;
        }
#endif
        if (nextPath_ == paths_.size()) return false;
        const std::string& argument = paths_[nextPath_++];
#ifdef _WIN32
        // The command prompt leaves * and ? to the program; a host's tree has no patterns.
        if (options_.read.tree == &fileSystem() && isWildcard(argument)) {
            matches_ = matchWildcard(argument);
            nextMatch_ = 0;
            if (matches_.empty()) {
                current_ = ShelfItem{argument, Failure{kNoSuchPath, "no file matches " + argument}, {}, false, {}};
                step_ = Step::kPath;
                readDone_ = false;
                return true;
            }
            continue;
        }
#endif
        if (start(argument, {})) return true;
    }
}

// Begins PATH `argument`, reached as `opened` (else its systemPath): true
// when it is itself the next thing to read, false when it is a shelf whose
// walk has begun. A folder is listed here once, and that listing tells a
// shelf from a disc and serves the disc's read.
bool ReadingSequence::start(const std::string& argument, const fs::path& opened) {
    const FolderAccess& tree = *options_.read.tree;
    const fs::path path = opened.empty() ? reachedPathOf(tree, argument) : opened;
    current_ = ShelfItem{argument, {}, opened, false, {}};
    step_ = Step::kPath;
    readDone_ = false;
    std::error_code failed;
    if (tree.typeOf(path, failed) != FolderAccess::Type::kFolder || failed) return true;
    Listing listing = Listing::of(tree, path);
    // An empty folder is no shelf: it is said to hold no VIDEO_TS.IFO, as
    // any folder without a disc is. One that cannot be listed is left to
    // the disc's reading, which says why.
    if (listing.failed() || listing.empty() || holdsDisc(listing)) {
        current_.listing = std::move(listing);
        return true;
    }
    shelf_ = argument;
    discsOnShelf_ = 0;
    walk_.emplace(tree, argument, path, std::move(listing), options_.maxDepth, options_.verbose, walkProblems_);
    readDone_ = true;
    return false;
}

bool ReadingSequence::read(PathRead& read) {
    if (readDone_) return false;
    readDone_ = true;
    if (current_.failure) {
        read = failedPath(*current_.failure);
    } else if (step_ == Step::kOnShelf) {
        ShelfRead onShelf = readShelfItem(current_, options_.read, options_.verbose, options_.live);
        if (onShelf.passedOver) {
            ++passedOver_;
            return false;
        }
        read = std::move(onShelf.read);
    } else {
        read = readPath(current_.path, options_.read, options_.live, current_.opened, std::move(current_.listing));
    }
    if (step_ == Step::kOnShelf) ++discsOnShelf_;
    status_ = foldStatus(status_, pathStatus(read.disc, read.failure));
    return true;
}
