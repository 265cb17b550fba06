// What a PATH is, and where its disc's map is read from: a folder (the
// disc's root or its VIDEO_TS folder), an information file, a disc image or
// a disc's device. Names are matched in any case. FIFOs, sockets and
// character devices are refused without being opened.
#ifndef TITLEMAP_DVDTITLES_LOCATE_H
#define TITLEMAP_DVDTITLES_LOCATE_H

#include <filesystem>
#include <optional>
#include <string>

#include "information_file.h"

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
// else with a word on standard error. Other files have backups too, but
// none of them holds a map.
std::optional<DiscResult> readWithBackup(VideoManagerCopies& copies, Failure& failure);

// What to read of each disc beyond its title map.
struct ReadOptions {
    bool details = true;  // what each title is, from the title sets' information files
    // Whether a file that is no video manager's is told where the disc's
    // VIDEO_TS.IFO lies: not on a shelf, where that would list a folder
    // again for every such file.
    bool advice = true;
};

// Whether `folder` is a disc's own: it holds a VIDEO_TS folder, a
// VIDEO_TS.IFO or a VIDEO_TS.BUP, in any case. A folder that is not is a
// shelf of discs.
bool holdsDisc(const std::filesystem::path& folder);

// Whether `name` ends in .iso, .img, .udf, .bin, .mdf or .nrg, in any case:
// the names that disc images go by, and so the files that a shelf reads.
bool isImageName(const std::string& name);

// Reads the map of the disc that `argument` (a PATH as given, in UTF-8)
// names, and what `options` ask for. `opened`, when given, is the name that
// reaches it (a shelf's entry, a pattern's match); else its systemPath.
std::optional<DiscResult> readPath(StartFunction start, const std::string& argument, const ReadOptions& options,
                                   Failure& failure, const std::filesystem::path& opened = {});

#endif
