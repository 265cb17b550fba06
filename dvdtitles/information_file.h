// What dvdtitles reads from a disc, and how it fails: the pieces that the
// folder, file and image paths share.
#ifndef TITLEMAP_DVDTITLES_INFORMATION_FILE_H
#define TITLEMAP_DVDTITLES_INFORMATION_FILE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "titlemap.h"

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
};

using StartFunction = int32_t(TITLEMAP_CALL*)(const char*, TitleMapEntry**);

struct Failure {
    int status = kSuccess;
    std::string message;
};

struct DiscMap {
    std::string image;  // the disc image the file lies in, as shown; empty for a file on its own
    std::string file;   // the file the map was read from, as shown
    bool backup = false;  // read from VIDEO_TS.BUP because VIDEO_TS.IFO gave none
    bool iso9660 = false;  // read from an image's ISO 9660 file system because its UDF one could not be
    std::vector<TitleMapEntry> titles;
};

constexpr char kVideoManagerIdentifier[] = "DVDVIDEO-VMG";
constexpr char kTitleSetIdentifier[] = "DVDVIDEO-VTS";
constexpr std::size_t kIdentifierLength = 12;

// A file's name as the platform writes it, as the user would type it, in UTF-8.
std::string shownPath(const std::filesystem::path& path);

// `text` as it may reach a terminal: each byte of a control character
// (U+0000 to U+001F, DEL, and U+0080 to U+009F written in UTF-8) as \xHH,
// so that a name cannot move the cursor, end a line or send the terminal a
// command. Everything else is left as it is, backslashes too: they separate
// Windows' folders and begin the escapes that messages already hold.
std::string escapeControls(const std::string& text);

// Prints "dvdtitles: MESSAGE" on standard error, after what standard
// output holds, so that the two keep their order when they share a place;
// control characters escaped.
void printMessage(const std::string& message);

// The first bytes of a file, up to 12, printable in a message.
std::string printableIdentifier(const std::string& identifier);

// Reads the map of an information file through the library: `identifier`
// holds the file's first bytes (up to 12), `path` is handed to start, and
// `shown` names the file in messages. A file that is not a video manager is
// refused before start is called, since start would hand back the map of
// the last video manager read. The rows are copied at once, because the
// library's map is shared by every call.
std::optional<DiscMap> readInformationFile(StartFunction start, const std::string& path, const std::string& shown,
                                           const std::string& identifier, Failure& failure);

#endif
