// What a PATH is, and where its disc's map is read from: a folder (the
// disc's root or its VIDEO_TS folder), an information file, a disc image or
// a disc's device. Names are matched in any case. FIFOs, sockets and
// character devices are refused without being opened. Nothing here prints
// or ends the program: every problem comes back as data, and any number of
// PATHs may be read at once in different threads.
#ifndef TITLEMAP_DISC_READ_H
#define TITLEMAP_DISC_READ_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disc/folder.h"
#include "disc/result.h"
#include "disc/source.h"

constexpr char kVideoFolder[] = "VIDEO_TS";
constexpr char kVideoManagerFile[] = "VIDEO_TS.IFO";
constexpr char kBackupFile[] = "VIDEO_TS.BUP";

// The two copies of a disc's video manager's file, VIDEO_TS.IFO and its
// backup VIDEO_TS.BUP, as a folder or a disc image holds them.
class VideoManagerCopies {
public:
    // The map of VIDEO_TS.IFO, or nullopt with `failure` saying why;
    // `missing` when there is no VIDEO_TS.IFO at all.
    virtual std::optional<DiscResult> readVideoManager(Failure& failure, bool& missing) = 0;
    // Whether there is a backup copy; `shown` names it in messages.
    virtual bool findBackup(std::string& shown) = 0;
    // The map of the backup copy that findBackup found.
    virtual std::optional<DiscResult> readBackup(Failure& failure) = 0;

protected:
    ~VideoManagerCopies() = default;
};

// The backup rule, for folders and images alike: VIDEO_TS.BUP is read when
// VIDEO_TS.IFO gives no map, silently when there is no VIDEO_TS.IFO at all,
// else with a problem said. Other files have backups too, but none of them
// holds a map.
std::optional<DiscResult> readWithBackup(VideoManagerCopies& copies, Failure& failure, Problems& problems);

// What to read of each disc beyond its title map.
struct ReadOptions {
    bool details = true;  // what each title is, from the title sets' information files
    // Whether a file that is no video manager's is told where the disc's
    // VIDEO_TS.IFO lies: not on a shelf, where that would list a folder
    // again for every such file.
    bool advice = true;
    // How a video manager's map is read; empty for the reader's own, which
    // reads the file where it lies.
    MapReader readMap;
    // Where the PATHs' folders and files are: the file system, or a host's
    // tree, which outlives the reading.
    const FolderAccess* tree = &fileSystem();
};

// The name by which `tree` reaches what `argument` (a PATH as given)
// names: on the file system its systemPath, with "D:" alone on Windows
// taken as the drive's root.
std::filesystem::path reachedPathOf(const FolderAccess& tree, const std::string& argument);

// Whether `name` ends in .iso, .img, .udf, .bin, .mdf or .nrg, in any case:
// the names that disc images go by, and so the files that a shelf reads.
bool isImageName(const std::string& name);

// What reading one PATH gave.
struct PathRead {
    std::optional<DiscResult> disc;  // none when the PATH gave no map, and `failure` says why
    Failure failure;
    // Every problem found, in order: the lines that dvdtitles prints for
    // the PATH. Without a disc the last is the failure itself, which is not
    // told to the listener: the caller says it, or passes it over.
    std::vector<Problem> problems;
};

// Reads the map of the disc that `argument` (a PATH as given, in UTF-8)
// names, and what `options` ask for; each problem is told to `live` as it
// is found. `opened`, when given, is the name that reaches it (a shelf's
// entry, a pattern's match); else its systemPath. `listing`, when given, is
// the folder's own, made already, so that it is not listed again. Each
// file is opened once and each folder listed once. Never throws: memory
// that runs out gives a failure with outOfMemory set.
PathRead readPath(const std::string& argument, const ReadOptions& options, const ProblemListener& live = {},
                  const std::filesystem::path& opened = {}, std::optional<Listing> listing = std::nullopt);

// Reads the bytes of `source` as readPath reads a file that holds them
// under the name `name`: a disc image (UDF, ISO 9660), the image-cut check
// when the source's size is known, else an information file. The file is
// read alone: nothing beside it is looked for, neither the backup copy of
// an information file nor its title sets' files, nor the VIDEO_TS.IFO to
// advise for a file that is no disc. Never throws, as readPath.
PathRead readSource(ByteSource& source, const std::string& name, const ReadOptions& options,
                    const ProblemListener& live = {});

// A PATH that failed before it was read (a pattern that matches nothing, a
// folder that cannot be listed), as readPath gives a failure.
PathRead failedPath(const Failure& failure);

#endif
