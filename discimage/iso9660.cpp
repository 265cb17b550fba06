// ISO 9660: the primary volume descriptor, directory records and their names.
#include <algorithm>
#include <cstring>

#include "file_systems.h"

namespace discimage {

namespace {

using bytes::be32;
using bytes::le16;
using bytes::le32;

// Counts zero-length sections too. A record that would add a 65th section to one file is refused,
// so a long run of records flagged as continued cannot grow one entry without end.
constexpr std::size_t kMaxIsoFileSections = 64;  // a file of 64 sections holds 256 GiB

// Where the fields of the primary volume descriptor lie.
constexpr std::size_t kIsoVolumeIdentifierOffset = 40;
constexpr std::size_t kIsoVolumeIdentifierSize = 32;
constexpr std::size_t kIsoVolumeSizeOffset = 80;
constexpr std::size_t kIsoBlockSizeOffset = 128;
constexpr std::size_t kIsoRootRecordOffset = 156;

// A directory record.
constexpr std::size_t kRecordLengthOffset = 0;
constexpr std::size_t kRecordAttributeLengthOffset = 1;
constexpr std::size_t kRecordExtentOffset = 2;
constexpr std::size_t kRecordDataLengthOffset = 10;
constexpr std::size_t kRecordFlagsOffset = 25;
constexpr std::size_t kRecordUnitSizeOffset = 26;
constexpr std::size_t kRecordGapOffset = 27;
constexpr std::size_t kRecordNameLengthOffset = 32;
constexpr std::size_t kRecordNameOffset = 33;
constexpr std::uint8_t kRecordDirectory = 0x02;
constexpr std::uint8_t kRecordAssociated = 0x04;
constexpr std::uint8_t kRecordContinues = 0x80;

// A both-endian number: the little-endian copy, then the big-endian one.
constexpr std::size_t kBothEndianBigOffset = 4;

// The volume identifier: d-characters padded with spaces; a byte outside
// ASCII, which no d-character is, as U+FFFD so that the name stays UTF-8.
std::string volumeIdentifier(const unsigned char* field) {
    std::string name;
    for (std::size_t i = 0; i < kIsoVolumeIdentifierSize; ++i) {
        // Replacing each byte from 0x80 up on its own means the result can be longer than 32
        // bytes: every such byte becomes three.
        name += field[i] < 0x80 ? std::string(1, static_cast<char>(field[i])) : std::string("\xEF\xBF\xBD");
    }
    // The explicit length of 2 keeps the NUL in the set of trimmed characters; built from the bare
    // literal, the string would end before it. A field of nothing but spaces and NULs gives an
    // empty name.
    const std::size_t end = name.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

}  // namespace

// Both-endian numbers: the little-endian copy, when the big-endian one agrees.
bool DiscImage::Session::both32(const unsigned char* field, std::uint32_t& value, Naming what) {
    // `value` is written even when the copies differ, so a caller may use it only after true. The
    // number 2048 is stored as 00 08 00 00 and then 00 00 08 00.
    value = le32(field);
    if (be32(field + kBothEndianBigOffset) != value) return fail("the two copies of a number in " + what() + " differ");
    return true;
}

// The volume space size, or 0 when its two copies differ.
std::uint64_t DiscImage::Session::isoVolumeSectors(const Bytes& primary) {
    // Unlike both32, this leaves `problem_` alone, so asking for the size cannot by itself turn a
    // lookup into a damaged one.
    const std::uint32_t size = le32(&primary[kIsoVolumeSizeOffset]);
    return be32(&primary[kIsoVolumeSizeOffset + kBothEndianBigOffset]) == size ? size : 0;
}

// Everything is checked before the first image field is set, so a refused descriptor leaves the
// volume size, root and name as they were. `primary` must hold the whole descriptor, since its
// fields are read here without a look at its size.
bool DiscImage::Session::isoVolume(const Bytes& primary) {
    const char* const name = "the primary volume descriptor";
    std::uint32_t volumeSize = 0;
    if (!both32(&primary[kIsoVolumeSizeOffset], volumeSize, name)) return false;
    const unsigned blockSize = le16(&primary[kIsoBlockSizeOffset]);
    if (blockSize != kSectorBytes) return fail("its volume has blocks of " + std::to_string(blockSize) + " bytes, not 2048");
    const unsigned char* root = &primary[kIsoRootRecordOffset];
    // A record has 33 fixed bytes and a name of at least one byte, so anything under 34 cannot be
    // a record.
    if (root[kRecordLengthOffset] < kRecordNameOffset + 1 || (root[kRecordFlagsOffset] & kRecordDirectory) == 0) {
        return fail("the root directory record of the primary volume descriptor is damaged");
    }
    std::uint32_t location = 0;
    std::uint32_t length = 0;
    if (!both32(root + kRecordExtentOffset, location, name) || !both32(root + kRecordDataLengthOffset, length, name)) {
        return false;
    }
    image_.volumeSectors_ = volumeSize;
    // The extended attribute record comes first in an extent and its length is counted in blocks,
    // so the data starts after it: location 20 with one attribute block gives sector 21.
    image_.rootPosition_ = std::uint64_t{location} + root[kRecordAttributeLengthOffset];
    image_.rootLength_ = length;
    image_.volumeName_ = volumeIdentifier(&primary[kIsoVolumeIdentifierOffset]);
    return true;
}

// Reads the whole directory into one buffer, then walks its records into `directory.entries`. The
// caller sets `directory.path` beforehand, as the problems name it. After false the entries may be
// partly filled, and the directory must not be used.
bool DiscImage::Session::isoDirectory(std::uint64_t sector, std::uint64_t length, Directory& directory) {
    const std::string& path = directory.path;
    const auto name = [&path] { return directoryName(path); };
    // Tested before the buffer is made, because the recorded length can be close to 4 GiB.
    if (length > kMaxDirectoryBytes) return fail(name() + " is larger than 1 MiB");
    if (sector + sectorsFor(length) > image_.volumeSectors_) return fail(name() + " runs past the end of the volume");
    UnfilledBytes bytes(static_cast<std::size_t>(length));  // read whole or not used
    if (!readExactly(sector * kSectorBytes, bytes.data(), bytes.size(), name)) return false;
    directory.bytes = bytes.size();
    const auto where = [&path] { return shown(path); };
    const auto record = [&where] { return "a directory record in " + where(); };
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Records do not cross sectors, so each is held to the end of its own: at byte 2100 the
        // limit is 4096, or the directory's end if that comes first.
        const std::size_t sectorEnd = std::min((at / std::size_t{kSectorBytes} + 1) * std::size_t{kSectorBytes}, bytes.size());
        const std::size_t recordLength = bytes[at + kRecordLengthOffset];
        if (recordLength == 0) {  // the rest of this sector is unused
            at = sectorEnd;
            continue;
        }
        if (recordLength < kRecordNameOffset + 1) return fail(record() + " is too short to be one");
        if (at + recordLength > sectorEnd) return fail(record() + " crosses the end of its sector");
        const unsigned char* bytesOfRecord = &bytes[at];
        const std::size_t nameLength = bytesOfRecord[kRecordNameLengthOffset];
        if (kRecordNameOffset + nameLength > recordLength) return fail("a name in " + where() + " runs past its directory record");
        // Moved on before the tests below, so that each `continue` goes to the next record instead
        // of reading this one again.
        at += recordLength;
        const unsigned char* identifier = bytesOfRecord + kRecordNameOffset;
        if (nameLength == 1 && (identifier[0] == 0 || identifier[0] == 1)) continue;  // itself and its parent
        const std::uint8_t flags = bytesOfRecord[kRecordFlagsOffset];
        // Skipped ahead of the section handling, so an associated file's record between two
        // sections of a file does not count as a break in them.
        if ((flags & kRecordAssociated) != 0) continue;
        if (bytesOfRecord[kRecordUnitSizeOffset] != 0 || bytesOfRecord[kRecordGapOffset] != 0) {
            return fail("a file in " + where() + " is interleaved, which is not supported");
        }
        std::uint32_t location = 0;
        std::uint32_t dataLength = 0;
        if (!both32(bytesOfRecord + kRecordExtentOffset, location, record) ||
            !both32(bytesOfRecord + kRecordDataLengthOffset, dataLength, record)) {
            return false;
        }
        // Without its version: the name up to its ';'.
        const auto* versionAt = static_cast<const unsigned char*>(std::memchr(identifier, ';', nameLength));
        std::string entryName(reinterpret_cast<const char*>(identifier),
                              versionAt != nullptr ? static_cast<std::size_t>(versionAt - identifier) : nameLength);
        // The size test keeps a name that is just "." from becoming empty. "README.;1" loses its
        // version above and its dot here.
        if (entryName.size() > 1 && entryName.back() == '.') entryName.pop_back();  // "README." has no extension
        Extent extent;
        extent.position = (std::uint64_t{location} + bytesOfRecord[kRecordAttributeLengthOffset]) * kSectorBytes;
        extent.length = dataLength;
        Directory::Entry* entry = nullptr;
        // The sections of a file are consecutive records of one name, each but the last flagged as
        // continued. While the last entry is still open, the next record must therefore belong to
        // it.
        if (!directory.entries.empty() && directory.entries.back().continues) {
            entry = &directory.entries.back();
            if (entry->name != entryName) return fail("a file in " + where() + " that has several sections is cut short");
            if (entry->extents.size() == kMaxIsoFileSections) {
                return fail("a file in " + where() + " has more than " + std::to_string(kMaxIsoFileSections) + " sections");
            }
        } else {
            directory.entries.emplace_back();
            entry = &directory.entries.back();
            entry->name = entryName;
            entry->directory = (flags & kRecordDirectory) != 0;
        }
        entry->extents.push_back(extent);
        // The sum is 64 bits wide, since several sections together can pass the 4 GiB that one
        // record's length can express.
        entry->length += dataLength;
        entry->continues = (flags & kRecordContinues) != 0;
    }
    // The directory ended while its last file was still waiting for another section.
    if (!directory.entries.empty() && directory.entries.back().continues) {
        return fail("a file in " + where() + " that has several sections is cut short");
    }
    return true;
}

// The extents are checked against the volume here and not while the directory is read, so a file
// that lies outside fails only its own lookup. `file.name` must already be set, for the problem's
// text. Empty sections are dropped without changing the total, so the extents still add up to
// `file.length`.
bool DiscImage::Session::isoFile(const Directory::Entry& found, FoundFile& file) {
    file.length = found.length;
    for (const Extent& extent : found.extents) {
        if (extent.length == 0) continue;
        // Positions were built from whole sectors, so the division is exact. An extent of 3000
        // bytes at byte 40960 takes sectors 20 and 21, and the volume must have at least 22.
        if (extent.position / kSectorBytes + sectorsFor(extent.length) > image_.volumeSectors_) {
            return fail(file.name + " runs past the end of the volume");
        }
        file.extents.push_back(extent);
    }
    return true;
}
}  // namespace discimage
