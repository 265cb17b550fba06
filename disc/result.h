// What reading a PATH gives: the disc's result, or the failure that says
// why there is none, and every problem found on the way, as data.
#ifndef TITLEMAP_DISC_RESULT_H
#define TITLEMAP_DISC_RESULT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/title_map_entry.h"
#include "disc/kinds.h"
#include "disc/md5.h"
#include "disc/status.h"
#include "titlesets/titlesets.h"

// A problem's kind: a status (disc/status.h), or one of these.
constexpr int kNote = 0;        // a note that changes no status
constexpr int kReaderLine = 1;  // a line of the information-file reader's own, as it writes it

// One line that a reader of the disc should see: dvdtitles prints each
// after "dvdtitles: ", a reader line as it is.
struct Problem {
    int kind = kNote;
    std::string message;
};

// Told each problem as it is found, in order, on the reading thread.
using ProblemListener = std::function<void(const Problem&)>;

// A read's problems, kept in order and each told to the listener.
class Problems {
public:
    explicit Problems(ProblemListener live = {}) : live_(std::move(live)) {}
    void add(int kind, std::string message) {
        list_.push_back({kind, std::move(message)});
        if (live_) live_(list_.back());
    }
    std::vector<Problem>& list() { return list_; }
    const std::vector<Problem>& list() const { return list_; }

private:
    ProblemListener live_;
    std::vector<Problem> list_;
};

// Why a PATH gave no map: its status, and the message that says so.
struct Failure {
    int status = kSuccess;
    std::string message;
    // The map's library or this machine failed (a broken contract, a
    // temporary folder that cannot be used), not the disc: its backup copy
    // is not tried.
    bool notTheDisc = false;
    // Memory ran out, not the disc.
    bool outOfMemory = false;
};

// What was read from one PATH: the map, and where it came from.
struct DiscResult {
    std::string image;  // the disc image the file lies in, as shown; empty for a file on its own
    std::string file;   // the file the map was read from, as shown
    bool backup = false;  // read from VIDEO_TS.BUP because VIDEO_TS.IFO gave none
    bool iso9660 = false;  // read from an image's ISO 9660 file system because its UDF one could not be
    std::string label;     // an image's or a device's volume name; empty for a folder or a file
    std::vector<TitleMapEntry> titles;
    // What each title is, one entry per row of `titles` in the same order,
    // read from the title sets; empty when only the map was asked for.
    bool detailsRead = false;
    std::vector<titlesets::TitleResult> details;
    // The main feature's title number (from 1); 0 when no title's details
    // are known, or when a title without details might be longer.
    int mainTitle = 0;
    // From the header block of the file that gave the map (see
    // titlesets::videoManagerHeader): the regions the disc may play in, and
    // its provider's identifier; none where the file is too short or gives
    // none.
    std::optional<std::vector<int>> regions;
    std::optional<std::string> providerId;
    // How the disc starts: the first play and the title menu of the file
    // that gave the map.
    titlesets::Navigation navigation;
    // With the details: each title's kind and the main feature's reason
    // (see disc/kinds.h), and the disc's identity, the MD5 of VIDEO_TS.IFO and
    // VTS_01_0.IFO to VTS_09_0.IFO (those there are), none when one of them
    // cannot be read whole.
    std::vector<KindOfTitle> kinds;
    // Row `row`'s kind, where the titles were classified; none otherwise.
    const KindOfTitle* kindOfRow(std::size_t row) const {
        return row < kinds.size() && kinds[row].known ? &kinds[row] : nullptr;
    }
    const char* mainTitleReason = nullptr;
    std::optional<std::string> discId;
    // The identity's digest of VIDEO_TS.IFO alone, where that file gave the
    // map and was read whole then; the details go on from it.
    std::optional<Md5> identityStart;
    std::set<int> titleSetsFromBackup;  // whose details come from VTS_nn_0.BUP
    // Whose details come through an image's ISO 9660 file system while the
    // map came through its UDF one, which was found damaged on the way.
    std::set<int> titleSetsThroughIso9660;
    // An image file shorter than the volume its file system records: where
    // it ends and where the volume should, in sectors. Never for a device.
    struct Cut {
        std::uint64_t sectors = 0;
        std::uint64_t recorded = 0;
    };
    std::optional<Cut> imageCut;
};

// The video manager's file whose map is read: a file on its own, or one
// inside a disc image, read where it lies.
struct VideoManagerFile {
    std::string path;   // a file on its own: the UTF-8 name that reaches it; empty inside an image
    std::string shown;  // as messages name it
    std::uint64_t length = 0;
    // Up to `count` bytes at `position`: the bytes delivered, 0 at the
    // file's end, -1 when the read failed, with errno set to its cause as it returns.
    std::function<std::int64_t(std::uint64_t position, void* buffer, std::size_t count)> readAt;
};

// Reads the title map of `file` into `rows`; false, with `failure` saying
// why, when it gives none. The core's own reads the file where it lies
// through the information-file reader; a host may read it otherwise (as
// dvdtitles does through a library named on its command line).
using MapReader = std::function<bool(const VideoManagerFile& file, std::vector<TitleMapEntry>& rows,
                                     Failure& failure, Problems& problems)>;

#endif
