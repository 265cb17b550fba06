/*
 * Writes small DVD information images to disk and works out from such an image's bytes which
 * tables and calls a reader should go through. An IfoImage gathers header words and table blocks
 * in memory; writeTo shifts them by the image's offset and hands them to writePieces, which puts
 * each piece at its position and leaves the gaps unwritten. On the checking side, tableReads
 * decodes the header's sector pointers and the tables' length fields, and plannedCalls turns that
 * list into the expected sequence of calls. Numbers in these images are big-endian, and pointers
 * count sectors from the start of the image.
 */
#include "ifo_builder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

int openForWriting(const std::string& path) {
#ifdef _WIN32
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#endif
}

// A position past the current end is allowed: the gap then reads as zeros. A short write counts as
// a failure just like an error, because the result is compared with the full size.
void writeAt(int fd, uint64_t position, const Bytes& bytes) {
#ifdef _WIN32
    const bool placed = _lseeki64(fd, static_cast<int64_t>(position), SEEK_SET) == static_cast<int64_t>(position) &&
                        _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
#else
    const bool placed = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(position)) ==
                        static_cast<ssize_t>(bytes.size());
#endif
    if (!placed) throw std::runtime_error("cannot write the test image");
}

void closeFile(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

}  // namespace

// Only picks a name; the file itself appears when something writes to path(). The process id keeps
// parallel test runs apart and the atomic counter keeps files of one process apart, so one stem
// can be used many times.
TempFile::TempFile(const std::string& stem) {
    static std::atomic<int> serial{0};
    const auto name = "titlemap-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" + stem;
    path_ = (std::filesystem::temp_directory_path() / name).string();
}

TempFile::~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

// The source's path is cleared explicitly because a moved-from string may still hold text, and its
// destructor would then remove the file that the new owner holds.
TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

void writePieces(const std::string& path, const std::map<uint64_t, Bytes>& pieces) {
    const int fd = openForWriting(path);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    for (const auto& [position, bytes] : pieces) writeAt(fd, position, bytes);
    closeFile(fd);
}

IfoImage::IfoImage(const std::string& identifier) : header_(kSectorBytes, 0) {
    std::copy(identifier.begin(), identifier.end(), header_.begin());
}

IfoImage& IfoImage::headerWord(int offset, uint32_t value) {
    putBE32(header_, static_cast<std::size_t>(offset), value);
    return *this;
}

// For example, table(0xC4, 1, t) stores 1 in the header word at 0xC4 and places t at byte 2048.
IfoImage& IfoImage::table(int offset, uint32_t sector, const Bytes& table) {
    headerWord(offset, sector);
    return bytesAt(sector * kSectorBytes, table);
}

// A second call with the same position replaces the earlier bytes. The position counts from the
// start of the image, before at() shifts it.
IfoImage& IfoImage::bytesAt(uint64_t position, const Bytes& bytes) {
    pieces_[position] = bytes;
    return *this;
}

IfoImage& IfoImage::headerLength(std::size_t length) {
    headerLength_ = length;
    return *this;
}

IfoImage& IfoImage::at(uint64_t offset) {
    offset_ = offset;
    return *this;
}

// With at(4096), bytes 0 to 4095 are 0xEE, the header lands at 4096 and a table of sector 1 at
// 6144; the sector pointers stay as they were, relative to the image. The header is stored last,
// so it replaces a piece placed at position 0.
void IfoImage::writeTo(const std::string& path) const {
    std::map<uint64_t, Bytes> pieces;
    if (offset_ > 0) pieces[0] = Bytes(static_cast<size_t>(offset_), 0xEE);
    for (const auto& [position, bytes] : pieces_) pieces[offset_ + position] = bytes;
    pieces[offset_] = Bytes(header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(headerLength_));
    writePieces(path, pieces);
}

// The TempFile exists before the writing starts, so if writeTo throws, its destructor removes what
// was written so far.
TempFile IfoImage::write(const std::string& stem) const {
    TempFile file(stem);
    writeTo(file.path());
    return file;
}

// `size` must be at least 8, as the first eight bytes are cleared before the length goes in. The
// marker after them lets a reader's mix-up of table content and zeros show.
Bytes tableWithLength(uint32_t length, int lengthOffset, std::size_t size, uint8_t marker) {
    Bytes bytes(size, marker);
    std::fill(bytes.begin(), bytes.begin() + 8, 0);
    putBE32(bytes, static_cast<std::size_t>(lengthOffset), length);
    return bytes;
}

// With 171 entries, 8 + 12 x 171 = 2060 bytes are used, the table is padded to 4096 and the length
// field holds 2059, the offset of the last used byte. `count` changes only the count field, so it
// can disagree with the entries on purpose.
Bytes titleTable(const std::vector<std::pair<int, int>>& entries, int count) {
    const std::size_t used = 8 + 12 * entries.size();
    Bytes bytes((used + kSectorBytes - 1) / kSectorBytes * kSectorBytes, 0);
    putBE16(bytes, 0, count < 0 ? static_cast<uint32_t>(entries.size()) : static_cast<uint32_t>(count));
    putBE32(bytes, 4, static_cast<uint32_t>(used - 1));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        uint8_t* entry = &bytes[8 + 12 * i];
        entry[0] = 0x3C;  // a one-sequential-program-chain title, as authoring tools write
        entry[1] = 1;     // one camera angle
        entry[3] = 1;     // one chapter
        entry[6] = static_cast<uint8_t>(entries[i].first);
        entry[7] = static_cast<uint8_t>(entries[i].second);
    }
    return bytes;
}

TempFile fileWith(const Bytes& bytes, const std::string& stem) {
    TempFile file(stem);
    writePieces(file.path(), {{0, bytes}});
    return file;
}

void putBE16(Bytes& bytes, std::size_t offset, uint32_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value >> 8);
    bytes.at(offset + 1) = static_cast<uint8_t>(value);
}

void putBE32(Bytes& bytes, std::size_t offset, uint32_t value) {
    putBE16(bytes, offset, value >> 16);
    putBE16(bytes, offset + 2, value & 0xFFFF);
}

// The tables start at sectors 1, 3, 5 and so on to 15, two sectors each, so they never overlap.
// Words divisible by 8, such as 0xC8, get 3000 bytes, and those between, such as 0xCC, get
// `shortLength`.
IfoImage titleSetWithEveryTable(uint32_t shortLength) {
    IfoImage image = IfoImage::titleSet();
    for (int word = 0xC8, sector = 1; word <= 0xE4; word += 4, sector += 2) {
        const uint32_t length = word % 8 == 0 ? 3000 : shortLength;
        Bytes table = tableWithLength(length, 4, 2 * kSectorBytes);
        putBE32(table, 0, length);  // where slots 6 and 8 keep their length
        image.table(word, static_cast<uint32_t>(sector), table);
    }
    return image;
}

IfoImage videoManagerWithEveryTableKind() {
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < 171; ++i) rows.emplace_back(1, i + 1);
    IfoImage image = IfoImage::videoManager();
    // The title table's 2060 bytes fill sectors 1 and 2, which is why the next table starts at 3.
    image.table(0xC4, 1, titleTable(rows));
    image.table(0xC8, 3, tableWithLength(300));
    image.table(0xD0, 4, tableWithLength(3000, 4, 2 * kSectorBytes));
    return image;
}

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

namespace {
// A word that runs past the end counts as 0, so a cut header shows no table there and a cut table
// shows a length of 0.
uint32_t wordAt(const Bytes& bytes, uint64_t position) {
    if (position + 4 > bytes.size()) return 0;
    const auto at = static_cast<std::size_t>(position);
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           uint32_t{bytes[at + 3]};
}
}  // namespace

std::vector<TableRead> tableReads(const Bytes& file) {
    // (slot, header word); the length field opens slots 6 and 8, else it is the second word.
    static const std::vector<std::pair<int, int>> kVideoManager = {{1, 0xC4}, {3, 0xC8}, {4, 0xD0}, {7, 0xE0}, {8, 0xE4}};
    static const std::vector<std::pair<int, int>> kTitleSet = {{1, 0xC8}, {2, 0xCC}, {3, 0xD0}, {4, 0xD4},
                                                               {5, 0xD8}, {6, 0xDC}, {7, 0xE0}, {8, 0xE4}};
    const std::string identifier(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(12, file.size())));
    const std::vector<std::pair<int, int>> none;
    const auto& slots = identifier == "DVDVIDEO-VMG" ? kVideoManager : identifier == "DVDVIDEO-VTS" ? kTitleSet : none;
    std::vector<TableRead> reads;
    for (const auto& [slot, word] : slots) {
        const uint32_t sector = wordAt(file, static_cast<uint64_t>(word));
        if (sector == 0) continue;
        const uint64_t position = uint64_t{sector} * kSectorBytes;
        const uint32_t fieldEnd = slot == 6 || slot == 8 ? 4 : 8;
        // Slots 6 and 8 have their length at byte 0 of the table, the others at byte 4. It is
        // taken as signed, so a length with its top bit set comes out negative and is treated as
        // one block.
        const auto length = static_cast<int32_t>(wordAt(file, position + fieldEnd - 4));
        // Length 3000 in slot 1 gives a buffer of 3000 and needs 8 bytes of the first read; length
        // 300 gives 2048 and 300; length 5 gives 2048 and 8, since the length field itself must
        // arrive.
        const uint32_t needs = length < 0 ? 2048u : length > 2048 ? fieldEnd : std::max<uint32_t>(fieldEnd, static_cast<uint32_t>(length));
        reads.push_back({position, length > 2048 ? static_cast<uint32_t>(length) : 2048u, needs});
    }
    return reads;
}

// A 3000-byte table at sector 1 yields "seek 2048", "read 2048", "seek 2048", "read 3000": the
// first block is read for the length, then the table again from its start.
std::vector<PlannedCall> plannedCalls(const Bytes& file) {
    const std::string block = std::to_string(kSectorBytes);
    std::vector<PlannedCall> calls = {
        {FileCall::kOpen, -1, "open"}, {FileCall::kHeaderSeek, -1, "seek 0"}, {FileCall::kHeaderRead, -1, "read " + block}};
    const std::vector<TableRead> tables = tableReads(file);
    for (int t = 0; t < static_cast<int>(tables.size()); ++t) {
        const TableRead& table = tables[static_cast<std::size_t>(t)];
        const std::string seek = "seek " + std::to_string(table.position);
        const bool whole = table.bufferSize > kSectorBytes;
        calls.push_back({FileCall::kTableSeek, t, seek});
        calls.push_back({whole ? FileCall::kTableReadBeforeWhole : FileCall::kTableRead, t, "read " + block});
        if (whole) {
            calls.push_back({FileCall::kWholeSeek, t, seek});
            calls.push_back({FileCall::kWholeRead, t, "read " + std::to_string(table.bufferSize)});
        }
    }
    calls.push_back({FileCall::kClose, -1, "close"});
    return calls;
}
