// A shelf: a folder that holds no disc of its own (no VIDEO_TS folder, no
// VIDEO_TS.IFO or VIDEO_TS.BUP) but disc images and disc folders, read as
// if each had been named on the command line.
#ifndef TITLEMAP_DISC_SHELF_H
#define TITLEMAP_DISC_SHELF_H

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disc/folder.h"
#include "disc/read.h"
#include "disc/result.h"

constexpr std::size_t kUnlimitedDepth = std::numeric_limits<std::size_t>::max();

// One thing on a shelf that may be a disc: a disc folder, or a file that is
// read as an image or an information file. `failure`, when set, is why the
// place could not be looked at (a subfolder that cannot be listed).
struct ShelfItem {
    std::string path;  // the shelf as given, then the names below it
    std::optional<Failure> failure;
    std::filesystem::path opened;  // the name that reaches it, made from the names that the listings gave
    // A file whose name is no image's: read as any other, but passed over
    // when it proves to be no disc (a cover, a text, a title set's file).
    bool unlessNoDisc = false;
    // A disc folder's listing, which told the walk that it is one: its read
    // looks its names up there.
    std::optional<Listing> listing;
};

// The walk of one shelf, an item at a time: its entries in the byte order
// of their UTF-8 names, each folder's before the next name's, descending
// into folders that hold no disc down to `maxDepth` levels below the shelf
// (0: its own entries only). A link to a folder is followed; a folder
// reached a second time (a loop of links, or two links to one folder) is
// skipped with a problem said. Every file is an item, told by its content
// when it is read: one whose name is an image's (isImageName) fails as a
// PATH would when it is no disc; any other is passed over then
// (ShelfItem::unlessNoDisc). With `verbose`, what is left out is said too.
// An entry that cannot be looked at, a link to nothing among them (it may
// stand for a disc whose drive is not there), is an item with its failure,
// never passed over. Each folder is listed once, when the
// walk reaches it; what the walk holds is the open folders' listings, one
// for each level of the depth it stands at, never the items it gave.
class ShelfWalk {
public:
    // `listing` is the shelf's own, `opened` the name that reaches it in
    // `tree`, which outlives the walk; its problems are added to
    // `problems` as found.
    ShelfWalk(const FolderAccess& tree, const std::string& shelf, const std::filesystem::path& opened, Listing listing,
              std::size_t maxDepth, bool verbose, Problems& problems);

    // The next item; none when the walk is done.
    std::optional<ShelfItem> next();

private:
    struct Level {
        Listing entries;  // sorted
        std::size_t next = 0;
        std::size_t shownLength = 0;   // the folder's own shown path's
        std::size_t openedLength = 0;  // the folder's own opened path's
        std::size_t depth = 0;         // 0 for the shelf
    };

    std::optional<ShelfItem> visit(const Level& level, std::size_t index);
    std::optional<ShelfItem> enter(Listing listing, std::size_t depth);
    void appendName(std::string_view name);
    bool firstVisit();
    void skip(const std::string& why);

    const FolderAccess& tree_;
    std::size_t maxDepth_;
    bool verbose_;
    Problems& problems_;
    std::string shown_;
    std::filesystem::path::string_type opened_;  // the name that reaches what shown_ shows, grown and cut as shown_ is
    std::vector<Level> open_;
    std::set<std::string> seen_;  // the identities of the folders entered
    std::optional<ShelfItem> first_;  // the shelf's own failure, given first
};

// What reading one item of a shelf gave.
struct ShelfRead {
    PathRead read;
    // A file of another name than an image's that proved to be no disc: it
    // is passed over, not reported.
    bool passedOver = false;
};

// Reads `item` as the PATH it names (its failure, when the walk found one),
// without the advice on where a disc's VIDEO_TS.IFO lies, which would list
// its folder again for every file that is no disc. With `verbose`, an item
// passed over is said; else its problems are kept from `live`.
ShelfRead readShelfItem(ShelfItem& item, const ReadOptions& options, bool verbose, const ProblemListener& live = {});

// What a shelf whose walk gave no disc at all is reported as: status
// kNoVideoManager.
Failure shelfWithoutDiscs(const std::string& shelf);

#endif
