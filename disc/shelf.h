// A shelf: a folder that holds no disc of its own (no VIDEO_TS folder, no
// VIDEO_TS.IFO or VIDEO_TS.BUP) but disc images and disc folders, read as
// if each had been named on the command line.
#ifndef TITLEMAP_DISC_SHELF_H
#define TITLEMAP_DISC_SHELF_H

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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
};

struct ShelfWalk {
    std::vector<ShelfItem> items;  // in the order they are to be read
    std::vector<Problem> problems;  // the walk's own: what it skipped
};

// Whether `argument` (a PATH as given) names a shelf rather than a disc:
// a folder that holds no disc of its own and is not empty. `opened`, when
// given, is the name that reaches it; else its systemPath.
bool isShelf(const std::string& argument, const std::filesystem::path& opened = {});

// The shelf's entries in the byte order of their UTF-8 names, each folder's
// before the next name's, descending into folders that hold no disc down to
// `maxDepth` levels below the shelf (0: its own entries only). A link to a
// folder is followed; a folder reached a second time (a loop of links, or
// two links to one folder) is skipped with a problem said. Every
// file is an item, told by its content when it is read: one whose name is an
// image's (isImageName) fails as a PATH would when it is no disc; any other
// is passed over then (ShelfItem::unlessNoDisc). Each folder is listed once.
// With `verbose`, what is left out is said too. An entry that cannot be
// looked at, other than a link to nothing, is an item with its failure,
// never passed over. Each problem is told to `live` as it is found.
ShelfWalk walkShelf(const std::string& argument, std::size_t maxDepth, bool verbose,
                    const ProblemListener& live = {}, const std::filesystem::path& opened = {});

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
ShelfRead readShelfItem(const ShelfItem& item, const ReadOptions& options, bool verbose,
                        const ProblemListener& live = {});

// What a shelf whose walk gave no disc at all is reported as: status
// kNoVideoManager.
Failure shelfWithoutDiscs(const std::string& shelf);

#endif
