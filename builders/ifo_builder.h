// Builds IFO images as temporary files: a header with an identifier and
// sector pointers, tables with length fields, a title table with entries.
#ifndef TITLEMAP_BUILDERS_IFO_BUILDER_H
#define TITLEMAP_BUILDERS_IFO_BUILDER_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/limits.h"

using Bytes = std::vector<uint8_t>;


// A file in the temporary folder, removed when this goes out of scope.
class TempFile {
public:
    explicit TempFile(const std::string& stem);
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Writes `pieces` (byte position -> bytes) into the file at `path`, sparsely.
void writePieces(const std::string& path, const std::map<uint64_t, Bytes>& pieces);

class IfoImage {
public:
    explicit IfoImage(const std::string& identifier);
    static IfoImage videoManager() { return IfoImage("DVDVIDEO-VMG"); }
    static IfoImage titleSet() { return IfoImage("DVDVIDEO-VTS"); }

    // Sets the 32-bit header word at byte `offset`.
    IfoImage& headerWord(int offset, uint32_t value);
    // Points the header word at `offset` to `sector` and places `table` there.
    IfoImage& table(int offset, uint32_t sector, const Bytes& table);
    // Places raw bytes at a byte position of the file.
    IfoImage& bytesAt(uint64_t position, const Bytes& bytes);
    // Writes only the first `length` bytes of the header block.
    IfoImage& headerLength(std::size_t length);
    // Moves the whole image `offset` bytes into the file; what precedes it is filler.
    IfoImage& at(uint64_t offset);

    TempFile write(const std::string& stem = "image") const;
    void writeTo(const std::string& path) const;

private:
    Bytes header_;
    std::size_t headerLength_ = kSectorBytes;
    uint64_t offset_ = 0;
    std::map<uint64_t, Bytes> pieces_;
};

// A table of `size` bytes (a whole block by default) whose length field, at
// byte `lengthOffset`, holds `length`; byte 8 onward holds `marker`.
Bytes tableWithLength(uint32_t length, int lengthOffset = 4, std::size_t size = kSectorBytes, uint8_t marker = 0xA5);

// A title search pointer table: entries (title set, title number), a title
// count (the number of entries unless given) and the length field
// 12 x entries + 7, padded to whole blocks.
Bytes titleTable(const std::vector<std::pair<int, int>>& entries, int count = -1);

// A title set's file with all eight tables, every other one longer than a
// block (3000 bytes) and the rest of `shortLength` bytes.
IfoImage titleSetWithEveryTable(uint32_t shortLength = 100);

// A video manager with every kind of table load: a title table of 171
// titles (1, 1) to (1, 171), longer than a block; a one-block menu table;
// an attribute table longer than a block.
IfoImage videoManagerWithEveryTableKind();

// A file holding just `bytes`.
TempFile fileWith(const Bytes& bytes, const std::string& stem = "raw");

// The whole content of a file.
Bytes readFileBytes(const std::string& path);

// A table that a file points to: where it starts, and the size of the buffer
// that holds it, 2048 or the table's length when that is longer, and the
// bytes its first read must deliver for the load to go on: its length
// field, and all of a one-block table's length (all its block when the
// length has its top bit set).
struct TableRead {
    uint64_t position;
    uint32_t bufferSize;
    uint32_t firstReadNeeds;
};

// The tables of an information file, worked out from its bytes in the order
// a reader loads them: the layout that its reads must follow.
std::vector<TableRead> tableReads(const Bytes& file);

// One descriptor call that a reader makes on an information file, in the
// order the layout asks: open, the header's seek and read, per table a seek
// and a one-block read and, for a table longer than a block, a seek and a
// read of it whole; then close.
enum class FileCall {
    kOpen, kHeaderSeek, kHeaderRead, kTableSeek, kTableRead, kTableReadBeforeWhole, kWholeSeek, kWholeRead, kClose
};
struct PlannedCall {
    FileCall call;
    int table;         // index into tableReads(file), -1 for the others
    std::string text;  // as a call log lists it: "open", "seek 2048", "read 2048", "close"
};
std::vector<PlannedCall> plannedCalls(const Bytes& file);

void putBE16(Bytes& bytes, std::size_t offset, uint32_t value);
void putBE32(Bytes& bytes, std::size_t offset, uint32_t value);

#endif
