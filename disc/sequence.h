// The reading of a list of PATHs, as dvdtitles reads its command line and
// every host reads through it: each PATH in turn, a shelf walked into its
// discs, the shelf that gave none reported, on Windows a pattern matched;
// and the fold of what each gave into the run's status.
#ifndef TITLEMAP_DISC_SEQUENCE_H
#define TITLEMAP_DISC_SEQUENCE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "disc/read.h"
#include "disc/result.h"
#include "disc/shelf.h"
#include "disc/system.h"

// The run's status once one more PATH's status `disc` is known, `run`
// being the status before it (kSuccess at first): the first failure's;
// kDetailsIncomplete and kImageCut after all others, and of those two
// kImageCut. A failed write of the output, the program's own status, comes
// before every disc's: the program says it once its output is done.
int foldStatus(int run, int disc);

struct SequenceOptions {
    ReadOptions read;
    std::size_t maxDepth = kUnlimitedDepth;  // below each shelf
    bool verbose = false;  // the walk says what it passes over
    ProblemListener live;  // told every problem as it is found
    // Whether the walks' own problems are told to `live` too; they are kept
    // in walkProblems() all the same.
    bool sayWalk = true;
};

// The PATHs read one thing at a time: next() finds the next thing to read
// (listing what it must, opening nothing), read() reads it. What is held is
// one PATH's walk, linear in the depth it stands at; each PATH is opened or
// listed once.
class ReadingSequence {
public:
    enum class Step {
        kPath,        // a PATH as given, or a pattern's match
        kOnShelf,     // a disc folder or a file on a shelf
        kEmptyShelf,  // a shelf whose walk gave no disc: read() gives shelfWithoutDiscs
    };

    ReadingSequence(std::vector<std::string> paths, SequenceOptions options);
    // Its walk keeps a reference to its problems: it stays where it is made.
    ReadingSequence(const ReadingSequence&) = delete;
    ReadingSequence& operator=(const ReadingSequence&) = delete;

    // Moves to the next thing to read; false when there is none. May throw
    // std::bad_alloc.
    bool next();
    Step step() const { return step_; }
    // What next() moved to, as shown: the PATH as given, then names below it.
    const std::string& path() const { return current_.path; }

    // Reads what next() moved to, once, into `read`, and folds its status
    // into status(). False, with nothing folded, for a file on a shelf that
    // proved to be no disc and is passed over.
    bool read(PathRead& read);

    // The fold of every status read so far.
    int status() const { return status_; }
    // The files on shelves passed over so far, as no disc.
    std::size_t passedOver() const { return passedOver_; }
    // The walks' own problems so far, in order: what they skipped.
    const std::vector<Problem>& walkProblems() const { return walkProblems_.list(); }

private:
    bool start(const std::string& argument, const std::filesystem::path& opened);

    std::vector<std::string> paths_;
    SequenceOptions options_;
    std::size_t nextPath_ = 0;
#ifdef _WIN32
    std::vector<Match> matches_;  // the current pattern's
    std::size_t nextMatch_ = 0;
#endif
    Problems walkProblems_;
    std::optional<ShelfWalk> walk_;
    std::string shelf_;  // the shelf walked, as given
    std::size_t discsOnShelf_ = 0;
    Step step_ = Step::kPath;
    ShelfItem current_;
    bool readDone_ = true;
    int status_ = kSuccess;
    std::size_t passedOver_ = 0;
};

#endif
