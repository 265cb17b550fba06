// Reading one information file's map through the library, and what every
// way of reading a PATH shares: what was read, and how it fails.
#ifndef TITLEMAP_DVDTITLES_INFORMATION_FILE_H
#define TITLEMAP_DVDTITLES_INFORMATION_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "identifiers.h"
#include "titlemap.h"
#include "titlesets.h"

// Exit statuses, one for each kind of failure.
enum ExitStatus {
    kSuccess = 0,
    kUsage = 2,
    kNoSuchPath = 3,
    kNoVideoManager = 4,
    kNotAVideoManager = 5,
    kMapUnreadable = 6,
    kLibraryUnusable = 7,
    kImageUnreadable = 8,
    kOutputFailed = 9,
    // The title map was printed, but the details of some titles could not be read.
    kDetailsIncomplete = 10,
    // The image file is shorter than the volume its file system records.
    kImageCut = 11,
};

using StartFunction = int32_t(TITLEMAP_CALL*)(const char*, TitleMapEntry**);

// Why a PATH gave no map: its exit status, and the message that says so.
struct Failure {
    int status = kSuccess;
    std::string message;
    // The library or this machine failed (a broken contract, a temporary
    // folder that cannot be used), not the disc: its backup copy is not tried.
    bool notTheDisc = false;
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


// Reads the map of an information file through the library: `identifier`
// holds the file's first bytes (up to titlesets::kHeaderBlockSize; the first
// 12 are its identifier, the rest give the disc's regions and provider's
// identifier), `path` is handed to start, and
// `shown` names the file in messages. A file that is not a video manager is
// refused before start is called, since start would hand back the map of
// the last video manager read. The rows are copied at once, because the
// library's map is shared by every call.
std::optional<DiscResult> readInformationFile(StartFunction start, const std::string& path, const std::string& shown,
                                              const std::string& identifier, Failure& failure);

#endif
