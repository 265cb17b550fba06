// The IFO reader: attaches to a DVD-Video information file, read through a
// caller's source of bytes (a descriptor, memory, a file inside an image),
// tells the video manager from a title set and loads the tables its header
// points to, reporting to a caller's sink. It keeps no state of its own:
// ifoReadTitleMap gives the title map into the caller's rows, and start is
// a wrapper over it.
#ifndef TITLEMAP_READER_IFO_H
#define TITLEMAP_READER_IFO_H

#include <cstddef>
#include <cstdint>

#include "common/identifiers.h"
#include "common/limits.h"
#include "common/title_map_entry.h"

// --- File layout -----------------------------------------------------------

// Slot 0 holds the management header block, slots 1 to 8 the tables.
constexpr int kTableSlots = 9;
constexpr int kHeaderSlot = 0;


// Header words of the management header block, by byte offset.
constexpr int kMenuVobsSectorWord = 0xC0;
constexpr int kTitleSectorWord = 0xC4;

// Which header word feeds which slot, for each kind of file.
struct IfoSlotSource {
    int slot;
    int headerWord;
};
constexpr IfoSlotSource kTitleSetSlots[] = {
    {1, 0xC8},  // part-of-title search pointer table
    {2, 0xCC},  // title program chain information table
    {3, 0xD0},  // menu program chain information unit table
    {4, 0xD4},  // time map table
    {5, 0xD8},  // menu cell address table
    {6, 0xDC},  // menu video object unit address map
    {7, 0xE0},  // title cell address table
    {8, 0xE4},  // title video object unit address map
};
constexpr IfoSlotSource kVideoManagerSlots[] = {
    {1, 0xC4},  // title search pointer table
    {3, 0xC8},  // menu program chain information unit table
    {4, 0xD0},  // title set attribute table
    {7, 0xE0},  // reserved in published discs; loaded when not 0
    {8, 0xE4},  // reserved in published discs; loaded when not 0
};

// The video object unit address maps (slots 6 and 8 of a title set) begin
// with their length; every other table keeps it after a 16-bit count.
constexpr int lengthFieldOffset(int slot) { return (slot == 6 || slot == 8) ? 0 : 4; }

// The title search pointer table, slot 1 of a video manager.
constexpr int kTitleTableSlot = 1;
constexpr int kTitleCountOffset = 0;
constexpr int kTitleEntriesOffset = 8;
constexpr int kTitleEntrySize = 12;
constexpr int kTitleSetNumberByte = 6;
constexpr int kTitleNumberByte = 7;
constexpr int kTitleSetSectorByte = 8;  // the title set's first sector, counted from the disc's start

// The title map's bound: no title table gives more rows than this.
constexpr std::size_t kMaxTitleMapRows = kMostMapRows;

// --- Where the bytes come from, and where the diagnostics go -----------------

// What a source's read gives besides a count of bytes.
constexpr int kIfoReadFailed = -1;      // the read itself failed
constexpr int kIfoPositionFailed = -2;  // the position could not be reached (a descriptor's seek failed)

// The bytes of a file, read at absolute byte positions: `readAt(context,
// position, count, buffer)` reads up to `count` bytes at `position` into
// `buffer` and returns how many it read (fewer at the end, 0 at or past
// it), or kIfoReadFailed or kIfoPositionFailed with errno saying why. The
// reader calls it on the caller's thread only, for as long as a call into
// the reader lasts, and keeps nothing of it afterwards.
struct IfoSource {
    int (*readAt)(void* context, int64_t position, int count, void* buffer);
    void* context;
};

// A source over an open descriptor: a seek to the position, then one read,
// as the platform makes them. The source borrows the descriptor.
IfoSource ifoDescriptorSource(int fd);

// Bytes in memory, such as a host's buffer or a test's file, read where
// they lie: a read past `size` delivers what is left, or 0. The source
// borrows the record, which must outlive its use.
struct IfoMemory {
    const uint8_t* bytes;
    std::size_t size;
};
IfoSource ifoMemorySource(const IfoMemory* memory);

// One diagnostic, in either of the two forms that the library writes.
enum class IfoDiagnosticKind {
    kFormatted,  // "FILE/LINE: TEXT\n"
    kLabelled,   // as perror writes it: "TEXT: " and the C library's words for errorNumber, "\n"
};
struct IfoDiagnostic {
    IfoDiagnosticKind kind;
    const char* file;  // kFormatted: the reporting source file's base name
    int line;          // kFormatted: the line of the reporting statement
    const char* text;  // kFormatted: the message; kLabelled: the label ("malloc", "realloc", "ifoReadLB")
    int errorNumber;   // kLabelled: errno when the failure was reported
};

// Where the reader's diagnostics go: `report(context, diagnostic)` is
// called once per line, in order, on the caller's thread; the diagnostic
// and its strings live for that call only.
struct IfoSink {
    void (*report)(void* context, const IfoDiagnostic& diagnostic);
    void* context;
};

// The sink that start uses: each line on standard error as the library has
// always written it, the formatted ones through the stream, the labelled
// ones by perror itself (straight to descriptor 2 on Windows).
IfoSink ifoStandardErrorSink();

// Writes the line of `diagnostic`, with its newline, exactly as the
// standard error sink puts it out, into `buffer` (cut to `size` - 1 bytes
// and always terminated when size is not 0). Returns the line's whole
// length, as snprintf does, or -1.
int ifoFormatDiagnostic(const IfoDiagnostic& diagnostic, char* buffer, std::size_t size);

// How the reader's own code reports: a formatted line, and a labelled one
// with the error number of the moment.
void ifoReportFormatted(const IfoSink& sink, const char* file, int line, const char* text);
void ifoReportLabelled(const IfoSink& sink, const char* label);

// --- The handle ------------------------------------------------------------

struct IfoHandle {
    uint32_t menuVobsSector;
    uint32_t titleSector;
    uint8_t* tables[kTableSlots];  // null is an empty slot
    int fd;                        // borrowed, never closed here; -1 when attached through another source
    int64_t basePos;               // byte position of the IFO's first block
    IfoSource source;              // what the loads read through, during the attach alone
    IfoSink sink;                  // where they report, likewise
};

// --- Operations --------------------------------------------------------------

// The four bytes at `bytes` as a big-endian unsigned number.
uint32_t getBE32(const uint8_t* bytes);

// Seeks `fd` to the absolute byte position `pos` and reads up to `count`
// bytes into `buffer`. Returns the bytes read (0 at end of file) or -1.
int ifoReadLB(int fd, int64_t pos, int count, void* buffer);

// The same read through `source`, reporting to `sink` when the position
// cannot be reached. Returns the bytes read (0 at end of file) or -1.
int ifoReadAt(const IfoSource& source, const IfoSink& sink, int64_t pos, int count, void* buffer);

// Loads the table at `sector` (logical blocks from basePos) into the empty
// slot `slot`. Returns 0 when the slot holds the table, -1 otherwise: a
// table is loaded only when every byte that its length counts was read.
int ifoLoadTable(IfoHandle* handle, uint32_t sector, int slot);

// Reads the header block at `basePos` of `fd` and every table this kind of
// file points to. Returns null only when the handle, its header block or the
// header read fails; a file of neither kind attaches with no tables.
// Diagnostics go to standard error.
IfoHandle* ifoAttach(int fd, int64_t basePos);

// The same through `source`, reporting to `sink`; the handle's fd is -1.
IfoHandle* ifoAttachSource(const IfoSource& source, int64_t basePos, const IfoSink& sink);

// 0 when the handle's header identifies the video manager, -1 otherwise.
int ifoCheckVMG(const IfoHandle* handle);

// Frees the header block, every table and the handle; the descriptor stays
// open. Always 0.
int ifoRelease(IfoHandle* handle);

// The size in bytes of the buffer that holds a loaded table in `slot`,
// derived from the table's length field as the load sized it.
uint32_t ifoTableBufferSize(const uint8_t* table, int slot);

// --- The title map, reentrant -----------------------------------------------

// What ifoReadTitleMap found.
enum class IfoMapOutcome {
    kTitleMap,      // a video manager whose title table loaded: *count rows written
    kOtherFile,     // a title set, or a file of neither kind: no row written
    kNoTitleTable,  // a video manager whose title table is absent or failed to load
    kNotAttached,   // no handle: no memory for it or its header, or the header read failed
};

// Reads the information file at byte `basePos` of `source` as start does:
// attaches, tells its kind, and for a video manager whose title search
// pointer table loaded writes its title entries into rows 0 to *count - 1
// of `rows`. The count is the table's own, cut to the entries that the
// table holds whole, to kMaxTitleMapRows and to `capacity`; rows from it on
// are not touched, and no row is touched for any other outcome, where
// *count is 0. Every diagnostic goes to `sink`. Everything allocated is
// freed before it returns; it keeps no state, so that calls on different
// sources and rows may run at once in any threads. `rows` may be null when
// `capacity` is 0.
IfoMapOutcome ifoReadTitleMap(const IfoSource& source, int64_t basePos, TitleMapEntry* rows, std::size_t capacity,
                              const IfoSink& sink, std::size_t* count);

#endif
