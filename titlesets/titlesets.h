// What a DVD-Video title set's information file says about its titles: the
// length, chapters, angles, picture and streams of each title that the
// video manager's title map names.
//
// A pure reader: it opens no file and holds no platform code. It reads only
// through the caller's ReadFile, so the same code serves a VIDEO_TS folder,
// a file inside a disc image and a test's buffer. For each title set it
// reads the header block, the part-of-title table and the program chain
// table of VTS_nn_0.IFO, once however many of its titles are asked for, and
// falls back to VTS_nn_0.BUP when the IFO cannot be used. Every loop is
// bounded by the format's maxima and by the tables' lengths; a damaged or
// hostile file ends in an error for its titles, never in a crash or a hang.
// No exception leaves this interface.
#ifndef TITLEMAP_TITLESETS_TITLESETS_H
#define TITLEMAP_TITLESETS_TITLESETS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/limits.h"

namespace titlesets {

// Reads up to `count` bytes at byte `position` of the disc's file
// `fileName` into `buffer`. `fileName` is the name within VIDEO_TS, in upper
// case ("VTS_01_0.IFO"); the caller maps it to the folder's file or the
// image's, matching case as its file system needs.
// Returns the number of bytes delivered: `count`, fewer only where the file
// ends, 0 at or past its end; kNoSuchFile when the disc has no such file;
// kMediumEndsInside when the medium ends before the file's bytes do (a disc
// image cut short); kReadFailed (or any other negative number) when the
// read fails. A callback that throws counts as a failed read; one that
// throws ReadError gives its words as the file's problem.
using ReadFile = std::function<std::int64_t(const std::string& fileName, std::uint64_t position, void* buffer,
                                            std::size_t count)>;
constexpr std::int64_t kReadFailed = -1;
constexpr std::int64_t kNoSuchFile = -2;
constexpr std::int64_t kMediumEndsInside = -3;

// Why a read failed, in words of the caller's ("Permission denied", "an
// extent of VIDEO_TS/VTS_02_0.IFO runs past the end of its partition").
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A title as the title map names it: its title set (1-99) and its number
// within that set (from 1).
struct TitleRef {
    int titleSet = 0;
    int titleNumber = 0;
};

// A playback time as the format records it. `framesPerSecond` is the
// frame count of the time code: 25 (PAL) or 30 (NTSC, whose true rate is
// 29.97).
struct PlaybackTime {
    int hours = 0;  // 0-99 for one program chain; a sum over several may go past 99
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    int framesPerSecond = 25;

    double frameRate() const;     // 25.0 or 29.97
    double totalSeconds() const;  // hours * 3600 + minutes * 60 + seconds + frames / framesPerSecond
    std::string text() const;     // "1:52:03.12": hours, then minutes, seconds and frames in two digits each
};

// The title set's video attributes. A value the format reserves reads as
// nullptr (standard, aspect) or 0 (width, height).
struct Picture {
    const char* standard = nullptr;  // "ntsc" or "pal"
    const char* aspect = nullptr;    // "4:3" or "16:9"
    int width = 0;                   // 720, 704 or 352
    int height = 0;                  // 480 or 240 (NTSC), 576 or 288 (PAL)
};

struct AudioStream {
    int stream = 0;                // its number in the title set, from 0
    const char* format = nullptr;  // "ac3", "mpeg1", "mpeg2", "lpcm", "sdds", "dts"; nullptr for a reserved code
    int channels = 0;              // 1-8
    int sampleRate = 0;            // 48000 or 96000; 0 for a reserved code
    std::string language;          // two lower-case letters ("en"), or empty where the disc gives none
    // "normal", "visuallyImpaired", "directorsComments",
    // "alternateDirectorsComments"; nullptr where unspecified or reserved.
    const char* kind = nullptr;
    // The MPEG program stream number that carries it in the title: 0x80 + n
    // for AC-3, 0x88 + n for DTS, 0xA0 + n for LPCM, 0xC0 + n for MPEG audio,
    // where n (0-7) is the decoding stream number that the title's first
    // chain's stream control gives it; none for SDDS and a reserved format.
    std::optional<int> streamId;
    // An LPCM stream's sample depth: 16, 20 or 24; none for the other
    // formats and for the depth code the format reserves.
    std::optional<int> bitsPerSample;
};

struct SubtitleStream {
    int stream = 0;        // its number in the title set, from 0
    std::string language;  // two lower-case letters, or empty where the disc gives none
    // "normal", "large", "children", "normalCaptions", "largeCaptions",
    // "childrensCaptions", "forced", "directorsComments",
    // "largeDirectorsComments", "childrensDirectorsComments"; nullptr where
    // unspecified or reserved.
    const char* kind = nullptr;
    // The MPEG program stream number that carries it in the title, 0x20 + n
    // (0x20-0x3F): n is the decoding stream number that the title's first
    // chain's stream control gives it for the set's picture, the wide one's
    // for 16:9 and the 4:3 one's otherwise.
    int streamId = 0x20;
};

// One chapter of a title, at the title's frame rate.
struct Chapter {
    // From the title's start: the lengths of the chapters before it, added.
    PlaybackTime start;
    // Its cells' playback times added: from its program's first cell to the
    // cell before the next chapter's program where that comes later in the
    // same chain, else to the chain's last cell; in an angle block, the
    // block's first cell only.
    PlaybackTime length;
};

// A navigation command as a chain's command table holds it: 8 bytes.
using Command = std::array<std::uint8_t, 8>;

// A cell as a title plays it.
struct Cell {
    // Its identity in the title set, from the chain's cell position table;
    // both 0 where the chain has none (or it lies outside the table): such
    // a cell is the same as no other.
    int vobId = 0;
    int cellId = 0;
    // From the cell playback table, counted from the first sector of the
    // set's title video objects.
    std::uint32_t firstSector = 0;
    std::uint32_t lastSector = 0;
    PlaybackTime time;  // as this chain gives it
    // Where it plays from: the title's chain (an index into
    // TitleDetails::chains), its number in that chain and its program, both
    // from 1.
    int chain = 0;
    int cellInChain = 0;
    int program = 0;
    // The cell command that runs after it, if its entry names one that the
    // chain's command table holds.
    std::optional<Command> command;
};

// A chain of a title: its number in the set and its pre and post commands.
struct TitleChain {
    int number = 0;
    std::vector<Command> pre;
    std::vector<Command> post;
};

struct TitleDetails {
    // The playback time of the program chains that the title's chapters
    // name, each chain counted once by its place in the table (chains
    // aliased under several numbers count once), in the order first named.
    PlaybackTime length;
    int chapters = 0;  // entries of the title's list in the part-of-title table, 1-999
    // Cells in the largest angle block of those chains; 1 without one. 1-9.
    int angles = 1;
    Picture picture;
    // The title set's streams that the title's first chain (the one its
    // first chapter names) marks available, in stream order: 0-8 and 0-32.
    std::vector<AudioStream> audio;
    std::vector<SubtitleStream> subtitles;
    // One entry per chapter, in the order of the title's list. The starts
    // never decrease, each chapter starting where the one before it ends.
    std::vector<Chapter> chapterList;
    // The chapters' lengths add up to `length` within one frame per cell
    // they count (the rounding of the cells' frames). Otherwise the chapter
    // times are doubtful: a chain's cells disagree with its time (see
    // TitleSetOutcome::cellTimeNotes), chapters play some cells twice (a
    // chain named again after another), or cells lie before the first
    // chapter. `length` stays the chains' own time either way.
    bool chapterTimesAgree = true;
    // What a rip of the title weighs: the sectors its chains' cells cover,
    // each cell's first to last sector inclusive, times 2048; each chain
    // counted once, and in an angle block the block's first cell only.
    std::uint64_t bytes = 0;
    // The cells that play, in playback order: the title's chains in the
    // order first named, each chain's cells in its order, of an angle block
    // the first angle's cell only. A chain whose command table or position
    // table lies outside the program chain table gives no commands or no
    // cell identities; its details stand.
    std::vector<Cell> cells;
    std::vector<TitleChain> chains;  // in the order first named
    // Per chapter, the index into `cells` of its first cell.
    std::vector<int> chapterCells;
};

struct TitleResult {
    TitleRef title;
    bool known = false;     // `details` holds the title's details; otherwise `error` says why not
    TitleDetails details;
    std::string error;      // a phrase, such as "chapter 2 names program chain 7, and the set has 3"
};

// A file that could not be used, and why: the caller's one line on
// standard error ("VTS_02_0.IFO: its program chain table lies beyond the end
// of the file").
struct FileProblem {
    std::string fileName;  // "VTS_02_0.IFO"
    // "missing", "a read failed", "the disc image ends inside it", "is not a
    // title set's information file",
    // ...; for a fault of a title asked, "its title 2: " and the title's error.
    std::string problem;
};

// A program chain whose cells' playback times, added, differ from the
// chain's own time by more than one frame per cell: the caller's one line
// on standard error. One angle's cells count in an angle block.
struct CellTimesNote {
    std::string fileName;    // the file that served, "VTS_02_0.IFO"
    int programChain = 0;    // its number, the first under which a title asked names it
    PlaybackTime chainTime;  // its own time, which its titles' lengths count
    PlaybackTime cellsTime;  // its cells' times added, which its chapters' lengths count
};

// What happened to one title set: whether its backup served, and the
// first problem of each file read that fell short, the one that served
// included.
struct TitleSetOutcome {
    int titleSet = 0;
    bool backupUsed = false;            // the details of its titles come from VTS_nn_0.BUP
    std::vector<FileProblem> problems;  // at most one per file, the IFO's first: none when the IFO gave every title
    // The chains of the titles given whose cells disagree with their time,
    // each once, from the file that served, in the order first named.
    std::vector<CellTimesNote> cellTimeNotes;
};

struct Details {
    std::vector<TitleResult> titles;           // one per title asked, in the order asked
    std::vector<TitleSetOutcome> titleSets;    // one per title set asked (of 1-99), in the order first asked
    bool outOfMemory = false;                  // the results themselves could not be allocated: both lists are empty
};

// Reads the details of `titles` through `read`.
//
// Per title set asked (titles outside 1-99 get an error and no read) the
// IFO is read: its header block (one read of 2048 bytes; a file that ends
// before the last header byte used, 0x315, is cut short), then the
// part-of-title table and the program chain table, each with one read of a
// block and, only where its head gives a longer length, one read of the
// rest. The IFO serves when every title asked from it reads cleanly;
// otherwise the BUP is read the same way and serves if every title reads
// cleanly from it. Failing that, the file whose tables could be read
// serves (the IFO first), with an error for each title that it cannot
// give; if neither can, every title of the set has an error.
//
// A file cannot be used when it is missing, a read fails, it ends before
// its header or a table does, its identifier is not DVDVIDEO-VTS, either
// table's sector is 0, a table's length is below its head or above 4 MiB,
// a table's count needs more bytes than its length, or the header counts
// more than 8 audio or 32 sub-picture streams. A title has an error when
// its number exceeds the set's titles, its chapter list lies outside the
// table, is empty or holds more than 999 chapters, a chapter names a
// program chain or program that does
// not exist, a program starts at a cell that does not exist, a chain lies
// partly outside the table, its time or a cell's is not a time code (decimal
// digits, minutes and seconds at most 59, frames below the rate, a frame
// rate code of 1 (25) or 3 (30)), a cell's rate is not its chain's, a cell
// ends before it starts, its chains differ in frame rate, or an angle block
// holds more than 9 cells. Each chain is read once per title however many
// numbers name it.
//
// Running out of memory gives the titles of the set concerned the error
// "out of memory"; the others still come.
Details readTitles(const std::vector<TitleRef>& titles, const ReadFile& read) noexcept;

// The main feature among `titles`: the index of the longest title that is
// known, the first one on a tie; -1 when none is known. Lengths are
// compared exactly, also between frame rates.
int mainFeature(const std::vector<TitleResult>& titles) noexcept;

// What the video manager's header block says about the disc.
struct VideoManagerHeader {
    // The regions (1-8) that the disc may play in, in order: those whose bit
    // the header's region mask (byte 0x23) leaves clear. Empty when it may
    // play in none; none when the block ends before the mask.
    std::optional<std::vector<int>> regions;
    // The provider's identifier (32 bytes at 0x40) with trailing blanks and
    // zero bytes removed, its other bytes as recorded (not necessarily ASCII
    // or UTF-8); none when that leaves nothing or the block ends before it.
    std::optional<std::string> providerId;
    // Memory ran out: neither could be held, whatever the block says.
    bool outOfMemory = false;
};

// Reads `size` bytes of a video manager's header block (its first sector),
// as the file's first bytes were read (`size` may be below kSectorBytes). The caller has checked the
// identifier. Nothing is read through a callback; running out of memory
// gives none for both, and says so.
VideoManagerHeader videoManagerHeader(const std::uint8_t* bytes, std::size_t size) noexcept;

// What the video manager says about how the disc starts: the first-play
// chain's commands and the title menu's.
struct Navigation {
    bool firstPlayRead = false;        // the file has a first-play chain, read whole
    std::vector<Command> firstPlay;    // its pre commands: the only ones it runs
    bool titleMenuRead = false;        // the menu table has a title menu chain, read whole
    int titleMenuChain = 0;            // its number in its language unit, from 1
    std::vector<Command> titleMenuPre;
    std::vector<Command> titleMenuPost;
    // One of its cells holds still until the user acts: its post commands
    // run only after the buttons have had their say.
    bool titleMenuWaits = false;
    // Memory ran out: nothing is read, whatever the file says.
    bool outOfMemory = false;
};

// Reads `count` bytes at byte `position` of the video manager's file: the
// number delivered (fewer only at its end), or a negative number when the
// read fails.
using ReadAt = std::function<std::int64_t(std::uint64_t position, void* buffer, std::size_t count)>;

// Reads the first-play chain (at the byte offset that header word 0x84
// gives) and the title menu (the first language unit's chain of category
// 0x82 in the menu table that word 0xC8 points to). Each part that cannot
// be read, lies outside its table or is cut short is left unread, and the
// rest still comes; every read is bounded by the tables' own lengths and
// the format's 128 commands a chain. No exception leaves it: memory that
// runs out leaves both unread, and says so.
Navigation videoManagerNavigation(const ReadAt& read) noexcept;

// "VTS_07_0.IFO" and "VTS_07_0.BUP" for title set 7.
std::string informationFileName(int titleSet);
std::string backupFileName(int titleSet);

}  // namespace titlesets

#endif
