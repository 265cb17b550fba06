// UDF: the anchor, the volume descriptor sequences, the partition maps, the
// file set, file entries with their allocation descriptors, and UDF names.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "file_systems.h"

namespace discimage {

namespace {

using bytes::kTagChecksumOffset;
using bytes::kTagCrcLengthOffset;
using bytes::kTagCrcOffset;
using bytes::kTagIdentifierOffset;
using bytes::kTagLocationOffset;
using bytes::kTagSize;
using bytes::le16;
using bytes::le32;
using bytes::le64;

// Bounds that no real disc comes near; they keep the work and the memory
// that a hostile image can demand small.
constexpr std::uint64_t kAnchorSector = 256;
// The anchor and the sectors after it that a DVD's first structures take.
constexpr std::uint64_t kSectorsWithAnchor = 10;
// Counts descriptors over a whole sequence, continuations included, and also caps the single read
// of an extent at 64 sectors, or 128 KiB.
constexpr int kMaxSequenceDescriptors = 64;  // a real sequence holds about six
// Pointers may lead back to sectors already read; the ninth one ends the sequence as damaged.
constexpr int kMaxSequencePointers = 8;
// Also ends a chain of allocation extents that leads back into itself.
constexpr int kMaxAllocationExtents = 1024;  // DVD-Video files are one extent each
// Caps the pieces kept in memory for one file, whatever number its descriptors give.
constexpr std::size_t kMaxExtents = 65536;

// Descriptor tag identifiers.
constexpr std::uint16_t kPrimaryVolumeTag = 1;
constexpr std::uint16_t kAnchorTag = 2;
constexpr std::uint16_t kVolumePointerTag = 3;
constexpr std::uint16_t kImplementationUseTag = 4;
constexpr std::uint16_t kPartitionTag = 5;
constexpr std::uint16_t kLogicalVolumeTag = 6;
constexpr std::uint16_t kUnallocatedSpaceTag = 7;
constexpr std::uint16_t kTerminatingTag = 8;
constexpr std::uint16_t kFileSetTag = 256;
constexpr std::uint16_t kFileIdentifierTag = 257;
constexpr std::uint16_t kAllocationExtentTag = 258;
constexpr std::uint16_t kFileEntryTag = 261;
constexpr std::uint16_t kExtendedFileEntryTag = 266;

// An extent (extent_ad), a short or a long allocation descriptor: the length,
// then the block; a long one then gives the partition.
constexpr std::size_t kExtentLengthOffset = 0;
constexpr std::size_t kExtentLocationOffset = 4;
constexpr std::size_t kLongPartitionOffset = 8;

// Where the fields of the volume descriptors lie.
constexpr std::size_t kAnchorMainExtentOffset = 16;
constexpr std::size_t kAnchorReserveExtentOffset = 24;
constexpr std::size_t kSequenceNumberOffset = 16;
constexpr std::size_t kPointerNextExtentOffset = 20;
constexpr std::size_t kPartitionNumberOffset = 22;
constexpr std::size_t kPartitionStartOffset = 188;
constexpr std::size_t kPartitionLengthOffset = 192;
constexpr std::size_t kLogicalVolumeIdentifierOffset = 84;  // a dstring
constexpr std::size_t kLogicalVolumeIdentifierSize = 128;
constexpr std::size_t kLogicalBlockSizeOffset = 212;
constexpr std::size_t kFileSetLocationOffset = 248;
constexpr std::size_t kMapTableLengthOffset = 264;
constexpr std::size_t kMapCountOffset = 268;
constexpr std::size_t kMapsOffset = 440;
constexpr std::size_t kRootIcbOffset = 400;  // in the file set descriptor

// A partition map.
constexpr std::size_t kMapTypeOffset = 0;
constexpr std::size_t kMapLengthOffset = 1;
constexpr std::size_t kMapHeaderSize = 2;  // its type and length
constexpr std::uint8_t kPhysicalMapType = 1;
constexpr std::size_t kPhysicalMapSize = 6;
constexpr std::size_t kPhysicalMapPartitionOffset = 4;

// A file entry and an extended file entry.
constexpr std::size_t kFileTypeOffset = 27;  // in the ICB tag at 16
constexpr std::size_t kIcbFlagsOffset = 34;
constexpr std::uint8_t kDirectoryFileType = 4;
constexpr std::size_t kInformationLengthOffset = 56;
constexpr std::size_t kEntryAttributesLengthOffset = 168;
constexpr std::size_t kEntryDescriptorsLengthOffset = 172;
constexpr std::size_t kEntryAttributesOffset = 176;
constexpr std::size_t kExtendedAttributesLengthOffset = 208;
constexpr std::size_t kExtendedDescriptorsLengthOffset = 212;
constexpr std::size_t kExtendedAttributesOffset = 216;

// The allocation descriptors' kind, in the ICB flags.
constexpr unsigned kDescriptorKindMask = 7;
constexpr unsigned kShortDescriptors = 0;
constexpr unsigned kLongDescriptors = 1;
constexpr unsigned kExtendedDescriptors = 2;
constexpr unsigned kEmbeddedData = 3;
constexpr std::size_t kShortDescriptorSize = 8;
constexpr std::size_t kLongDescriptorSize = 16;

// An allocation descriptor's length field: the length below, the type of extent above.
constexpr std::uint32_t kExtentLengthMask = 0x3FFFFFFF;
constexpr unsigned kExtentTypeShift = 30;
constexpr unsigned kExtentRecorded = 0;
constexpr unsigned kExtentAllocated = 1;
constexpr unsigned kExtentContinues = 3;

// An allocation extent descriptor.
constexpr std::size_t kAllocationExtentLengthOffset = 20;
constexpr std::size_t kAllocationExtentDescriptorsOffset = 24;

// A file identifier descriptor.
constexpr std::size_t kIdentifierCharacteristicsOffset = 18;
constexpr std::size_t kIdentifierNameLengthOffset = 19;
constexpr std::size_t kIdentifierIcbOffset = 20;
constexpr std::size_t kIdentifierUseLengthOffset = 36;
constexpr std::size_t kIdentifierFixedSize = 38;
constexpr std::uint8_t kIsDirectory = 0x02;
constexpr std::uint8_t kIsDeleted = 0x04;
constexpr std::uint8_t kIsParent = 0x08;

// OSTA compressed Unicode: the first byte says how wide a character is.
constexpr unsigned char kNameOneByte = 8;
constexpr unsigned char kNameTwoBytes = 16;

// Appends one code point in one to four bytes: U+00E9 becomes C3 A9. Surrogates are not filtered
// here; decodeName replaces them before it calls.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// An OSTA compressed Unicode name in UTF-8: 8 means one byte a character,
// 16 two bytes, big-endian, in UTF-16.
bool decodeName(const unsigned char* name, std::size_t size, std::string& out) {
    out.clear();
    // The size counts the leading width byte, so a name needs at least two bytes to have a
    // character. On false `out` may be used only as an empty string.
    if (size < 2) return false;
    if (name[0] == kNameOneByte) {
        // Each byte is a code point from 0 to 255, not UTF-8, so those from 0x80 up become two
        // bytes.
        for (std::size_t i = 1; i < size; ++i) appendUtf8(out, name[i]);
        return true;
    }
    // The bytes after the first must be even in number; that is what keeps `name[i + 1]` inside
    // the name in the loop below.
    if (name[0] != kNameTwoBytes || (size - 1) % 2 != 0) return false;
    for (std::size_t i = 1; i < size; i += 2) {
        std::uint32_t unit = static_cast<std::uint32_t>(name[i]) << 8 | name[i + 1];
        // A high surrogate is joined with the unit after it only if that unit lies inside the name
        // and is a low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
            const std::uint32_t low = static_cast<std::uint32_t>(name[i + 2]) << 8 | name[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A surrogate left without its partner has no UTF-8 form, so it becomes U+FFFD and the
        // name stays valid UTF-8.
        appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return true;
}

// A dstring: OSTA compressed Unicode whose last byte gives the length used.
std::string decodeDstring(const unsigned char* field, std::size_t size) {
    // The used length includes the width byte, so a five-letter name of one-byte characters
    // records 6. A length of 0, one that would take in the last byte, or a name in no known form
    // gives an empty string and not a failure.
    const std::size_t used = field[size - 1];
    std::string out;
    if (used == 0 || used >= size || !decodeName(field, used, out)) out.clear();
    return out;
}

std::string entryName(const std::string& path) { return "the file entry of " + shown(path); }

// A UDF extent before it is placed on the medium.
struct Piece {
    // An index into the image's `partitions_`, which follows the order of the partition maps; it
    // is not the number a partition descriptor carries.
    std::uint16_t partition = 0;
    // Counted from the start of the partition, not of the medium.
    std::uint32_t block = 0;
    std::uint32_t length = 0;
    unsigned type = kExtentRecorded;
};

}  // namespace

// The descriptor of a kind that prevails in a volume descriptor sequence:
// the one with the highest sequence number, the later one of equals.
struct DiscImage::Session::Prevailing {
    // A flag of its own is needed because 0 is a valid sequence number and cannot mean that
    // nothing was offered yet.
    bool found = false;
    std::uint32_t sequenceNumber = 0;
    std::vector<unsigned char> bytes;
    void offer(const std::vector<unsigned char>& descriptor) {
        const std::uint32_t number = le32(&descriptor[kSequenceNumberOffset]);
        if (!found || number >= sequenceNumber) {
            found = true;
            sequenceNumber = number;
            // Copied, because the caller reads the next descriptor into the same buffer.
            bytes = descriptor;
        }
    }
};

// What a UDF file entry says about its file's data.
struct DiscImage::Session::EntryData {
    // Either `embedded` is set and the bytes are in `embeddedBytes`, or the data is described by
    // `pieces`, whose lengths add up to `length`.
    bool directory = false;
    std::uint64_t length = 0;
    bool embedded = false;
    Bytes embeddedBytes;
    std::vector<Piece> pieces;  // trimmed to `length`
};

// Checks a UDF descriptor tag: its checksum, identifier, CRC and the
// location it records, which must be where it was found.
bool DiscImage::Session::checkTag(const unsigned char* tag, std::size_t available,
                                  std::initializer_list<std::uint16_t> identifiers, std::uint64_t location,
                                  Naming what) {
    // The checksum covers the tag itself, so it is tested before the identifier and the CRC length
    // are relied on. At least kTagSize bytes must be readable at `tag`; `available` counts from
    // the start of the tag, not from the end of it.
    if (bytes::tagChecksum(tag) != tag[kTagChecksumOffset]) return fail("the checksum of " + what() + " does not match");
    const std::uint16_t identifier = le16(tag + kTagIdentifierOffset);
    if (std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end()) {
        // A tag of all zeros has a matching checksum of 0 and gets this far, so a blank block is
        // reported as a missing descriptor.
        if (identifier == 0) return fail(what() + " is missing");
        return fail(what() + " has descriptor identifier " + std::to_string(identifier) +
                    (identifiers.size() == 1 ? ", not " + std::to_string(*identifiers.begin())
                                             : std::string(", which does not belong there")));
    }
    const std::size_t crcLength = le16(tag + kTagCrcLengthOffset);
    // The recorded length can be up to 65535 bytes, so it is held against the buffer before the
    // CRC is computed over it.
    if (kTagSize + crcLength > available) return fail("the CRC of " + what() + " covers more than the descriptor");
    if (bytes::crcCcitt(tag + kTagSize, crcLength) != le16(tag + kTagCrcOffset)) {
        return fail("the CRC of " + what() + " does not match");
    }
    // The location is in the unit of the structure: a sector of the medium for the anchor and the
    // volume descriptors, a block within its partition for the file set and what lies below it.
    // Callers must pass the matching one.
    if (le32(tag + kTagLocationOffset) != location) {
        return fail(what() + " records its location as " + std::to_string(le32(tag + kTagLocationOffset)) + ", not " +
                    std::to_string(location));
    }
    return true;
}

// Goes from the anchor to a descriptor sequence, which gives the partitions and the file set's
// place, and then to the file set, which gives the root. Each step needs what the one before
// stored, so the order is fixed.
bool DiscImage::Session::udfVolume() {
    Bytes anchor;
    const char* const anchorName = "the anchor volume descriptor";
    // A DVD's partition begins after the anchor, with the file set, the
    // root and the first folders and entries: read with it in one go.
    image_.readAhead(kAnchorSector, kSectorsWithAnchor);
    if (!readSector(kAnchorSector, anchor, anchorName) ||
        !checkTag(anchor.data(), kSectorBytes, {kAnchorTag}, kAnchorSector, anchorName)) {
        return false;
    }
    // Only the sequence decides whether the reserve one is tried. Once the main sequence is good,
    // a file set that cannot be read is the result.
    if (sequence(le32(&anchor[kAnchorMainExtentOffset + kExtentLengthOffset]),
                 le32(&anchor[kAnchorMainExtentOffset + kExtentLocationOffset]))) {
        return fileSet();
    }
    // The reserve sequence is there for a main one that cannot be read.
    const std::string mainProblem = problem_;
    // This call overwrites `problem_` when it fails, which is why the main sequence's problem was
    // copied first.
    if (sequence(le32(&anchor[kAnchorReserveExtentOffset + kExtentLengthOffset]),
                 le32(&anchor[kAnchorReserveExtentOffset + kExtentLocationOffset]))) {
        return fileSet();
    }
    // When both fail, the main sequence's fault is the one told.
    return fail(mainProblem);
}

// Names a descriptor by the identifier found in its tag. An identifier outside the known kinds
// says nothing useful, so the sector names the descriptor then.
std::string DiscImage::Session::volumeDescriptorName(std::uint16_t identifier, std::uint64_t sector) {
    switch (identifier) {
        case kPrimaryVolumeTag: return "the primary volume descriptor";
        case kVolumePointerTag: return "the volume descriptor pointer";
        case kImplementationUseTag: return "the implementation use volume descriptor";
        case kPartitionTag: return "the partition descriptor";
        case kLogicalVolumeTag: return "the logical volume descriptor";
        case kUnallocatedSpaceTag: return "the unallocated space descriptor";
        case kTerminatingTag: return "the terminating descriptor";
        default: return "the volume descriptor at sector " + std::to_string(sector);
    }
}

// Reads a volume descriptor sequence up to its terminating descriptor
// and takes the prevailing partition and logical volume descriptors.
// Each extent of the sequence is read in one read; where that read fails or
// falls short, the sectors it did not give are read one by one, so that a
// fault is said for the sector where it lies.
bool DiscImage::Session::sequence(std::uint32_t lengthInBytes, std::uint32_t location) {
    // A main sequence may fail after some of its maps were added. Without this the reserve
    // sequence would append after them, and every partition reference would point at the wrong
    // entry.
    image_.partitions_.clear();
    Prevailing logicalVolume;
    // Keyed by partition number, so that each partition has its own prevailing descriptor and a
    // map can find it by the number it gives.
    std::map<std::uint16_t, Prevailing> partitions;
    std::uint64_t sector = location;
    // The sector after the extent; a partial sector at its end is left out. An extent of 32768
    // bytes at sector 32 covers sectors 32 to 47, and `end` is 48.
    std::uint64_t end = location + lengthInBytes / kSectorBytes;
    int pointers = 0;
    UnfilledBytes extent;         // the extent's sectors as one read gave them
    std::uint64_t extentStart = 0;
    std::uint64_t extentSectors = 0;
    const auto readExtent = [&](std::uint64_t first, std::uint64_t last) {
        // An extent longer than 64 sectors needs no second read: the loop below gives up after 64
        // descriptors in all.
        const std::uint64_t sectors = std::min<std::uint64_t>(last - first, kMaxSequenceDescriptors);
        extent.resize(static_cast<std::size_t>(sectors * kSectorBytes));
        extentStart = first;
        const std::int64_t got = sectors == 0 ? 0 : readUpTo(first * kSectorBytes, extent.data(), extent.size());
        // Only whole sectors count. A read that gave 5000 bytes yields two sectors, and the third
        // is read on its own when its turn comes.
        extentSectors = got < 0 ? 0 : static_cast<std::uint64_t>(got) / kSectorBytes;
    };
    readExtent(sector, end);
    Bytes descriptor;
    // `read` is not reset when a pointer leads to another extent, so the limit holds for the
    // sequence as a whole. Reaching `end` without a terminating descriptor is accepted.
    for (int read = 0; sector < end; ++read) {
        if (read == kMaxSequenceDescriptors) {
            return fail("the volume descriptor sequence goes on past " + std::to_string(kMaxSequenceDescriptors) +
                        " descriptors");
        }
        const auto name = [&sector] { return "the volume descriptor at sector " + std::to_string(sector); };
        if (sector >= extentStart && sector < extentStart + extentSectors) {
            const auto at = static_cast<std::ptrdiff_t>((sector - extentStart) * kSectorBytes);
            descriptor.assign(extent.begin() + at, extent.begin() + at + static_cast<std::ptrdiff_t>(kSectorBytes));
        } else if (!readSector(sector, descriptor, name)) {
            return false;
        }
        // A blank sector ends the sequence as a terminating descriptor does.
        if (std::all_of(descriptor.begin(), descriptor.begin() + kTagSize, [](unsigned char byte) { return byte == 0; })) break;
        // Read ahead of the check so that a problem can name the kind of descriptor; checkTag then
        // decides whether the kind belongs here.
        const std::uint16_t identifier = le16(&descriptor[kTagIdentifierOffset]);
        if (!checkTag(descriptor.data(), kSectorBytes,
                      {kPrimaryVolumeTag, kVolumePointerTag, kImplementationUseTag, kPartitionTag, kLogicalVolumeTag,
                       kUnallocatedSpaceTag, kTerminatingTag},
                      sector, [&] { return volumeDescriptorName(identifier, sector); })) {
            return false;
        }
        if (identifier == kTerminatingTag) break;
        // Advanced before the pointer is handled, since a pointer replaces both `sector` and
        // `end`.
        ++sector;
        if (identifier == kPartitionTag) partitions[le16(&descriptor[kPartitionNumberOffset])].offer(descriptor);
        if (identifier == kLogicalVolumeTag) logicalVolume.offer(descriptor);
        if (identifier == kVolumePointerTag) {
            if (++pointers > kMaxSequencePointers) return fail("the volume descriptor sequence continues too many times");
            // The sequence goes on in the extent the pointer names, and whatever follows the
            // pointer in the current extent is not read.
            sector = le32(&descriptor[kPointerNextExtentOffset + kExtentLocationOffset]);
            end = sector + le32(&descriptor[kPointerNextExtentOffset + kExtentLengthOffset]) / kSectorBytes;
            readExtent(sector, end);
        }
    }
    if (!logicalVolume.found) return fail("the volume descriptor sequence has no logical volume descriptor");
    return logicalVolumeMaps(logicalVolume.bytes, partitions);
}

// Turns the partition maps into `partitions_`, one entry for each map in table order, so that a
// partition reference number is simply an index. `volume` must be a whole sector whose tag has
// been checked, and `partitions_` must be empty on entry.
bool DiscImage::Session::logicalVolumeMaps(const Bytes& volume, const std::map<std::uint16_t, Prevailing>& partitions) {
    const std::uint32_t blockSize = le32(&volume[kLogicalBlockSizeOffset]);
    if (blockSize != kSectorBytes) {
        return fail("its logical volume has blocks of " + std::to_string(blockSize) + " bytes, not 2048");
    }
    // Added in 64 bits, so that a huge table length cannot wrap round to a small end. Maps start
    // at byte 440 of a 2048-byte sector, which leaves 1608 bytes, or room for 268 maps.
    const std::uint64_t tableEnd = kMapsOffset + std::uint64_t{le32(&volume[kMapTableLengthOffset])};
    if (tableEnd > kSectorBytes) return fail("the partition maps run past the logical volume descriptor");
    const std::uint32_t count = le32(&volume[kMapCountOffset]);
    if (count == 0) return fail("its logical volume has no partition map");
    std::size_t at = kMapsOffset;
    std::uint64_t partitionsEnd = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The recorded count can be any 32-bit number; it is this test against the table's end
        // that bounds the loop and the reads below.
        if (at + kMapHeaderSize > tableEnd) {
            return fail("the logical volume descriptor holds fewer partition maps than it counts");
        }
        const std::uint8_t type = volume[at + kMapTypeOffset];
        if (type != kPhysicalMapType) {
            return fail("its logical volume uses a partition map of type " + std::to_string(type) +
                        ", which is not supported");
        }
        if (volume[at + kMapLengthOffset] != kPhysicalMapSize || at + kPhysicalMapSize > tableEnd) {
            return fail("a partition map of its logical volume is " + std::to_string(volume[at + kMapLengthOffset]) +
                        " bytes long, not 6");
        }
        const std::uint16_t number = le16(&volume[at + kPhysicalMapPartitionOffset]);
        // A map gives the partition's number, which need not equal its place in the table: a
        // single map naming partition 2 becomes reference 0.
        const auto partition = partitions.find(number);
        if (partition == partitions.end()) {
            return fail("its logical volume's partition " + std::to_string(number) + " has no partition descriptor");
        }
        Partition placed;
        placed.start = le32(&partition->second.bytes[kPartitionStartOffset]);
        placed.length = le32(&partition->second.bytes[kPartitionLengthOffset]);
        image_.partitions_.push_back(placed);
        // The first sector after the partition: a start of 272 and a length of 1000 give 1272.
        partitionsEnd = std::max(partitionsEnd, placed.start + placed.length);
        at += kPhysicalMapSize;
    }
    // Taken as a maximum, so a larger size recorded earlier is kept.
    image_.recordedSectors_ = std::max(image_.recordedSectors_, partitionsEnd);
    // Where the file set lies, kept until the sequence is known to be good.
    fileSetPartition_ = le16(&volume[kFileSetLocationOffset + kLongPartitionOffset]);
    // A block within the partition just named; fileSet() turns it into a sector through
    // `partitions_`.
    fileSetBlock_ = le32(&volume[kFileSetLocationOffset + kExtentLocationOffset]);
    // Set after the checks have passed. A name that cannot be decoded leaves the volume unnamed
    // but does not fail it.
    image_.volumeName_ = decodeDstring(&volume[kLogicalVolumeIdentifierOffset], kLogicalVolumeIdentifierSize);
    return true;
}

// Reads one block given by partition reference and block number, with both checked first. In a
// partition that starts at sector 272, block 32 is sector 304.
bool DiscImage::Session::readBlock(std::uint16_t partition, std::uint64_t block, Bytes& out, Naming what) {
    if (partition >= image_.partitions_.size()) {
        return fail(what() + " lies in partition " + std::to_string(partition) + ", which its logical volume does not have");
    }
    const Partition& place = image_.partitions_[partition];
    if (block >= place.length) return fail(what() + " lies beyond the end of its partition");
    return readSector(place.start + block, out, what);
}

// Runs only after a sequence has succeeded, which filled `partitions_` and the file set's place.
// It keeps where the root's file entry lies without reading it; that place is checked when
// readBlock is asked for it.
bool DiscImage::Session::fileSet() {
    Bytes descriptor;
    const char* const name = "the file set descriptor";
    if (!readBlock(fileSetPartition_, fileSetBlock_, descriptor, name) ||
        !checkTag(descriptor.data(), kSectorBytes, {kFileSetTag}, fileSetBlock_, name)) {
        return false;
    }
    image_.rootPartition_ = le16(&descriptor[kRootIcbOffset + kLongPartitionOffset]);
    image_.rootPosition_ = le32(&descriptor[kRootIcbOffset + kExtentLocationOffset]);
    return true;
}

// Reads the file entry of a directory or of a file, and its allocation
// descriptors, following their continuation extents, into the pieces
// that hold `length` bytes.
bool DiscImage::Session::udfEntry(std::uint16_t partition, std::uint32_t block, const std::string& filePath,
                                  bool directory, EntryData& data) {
    const auto name = [&filePath] { return entryName(filePath); };
    const auto path = [&filePath] { return shown(filePath); };
    // The sector's room is the image's, had once for every entry read.
    Bytes& entry = image_.entrySector_;
    // The shared buffer holds this entry only until the next one is read, so whatever outlives
    // this call is copied out of it.
    if (!readBlock(partition, block, entry, name) ||
        !checkTag(entry.data(), kSectorBytes, {kFileEntryTag, kExtendedFileEntryTag}, block, name)) {
        return false;
    }
    // The extended form has the two area lengths at 208 and 212 instead of 168 and 172, and its
    // areas begin at 216 instead of 176. The file type, flags and information length lie at the
    // same places in both.
    const bool extended = le16(&entry[kTagIdentifierOffset]) == kExtendedFileEntryTag;
    const std::uint64_t attributes = le32(&entry[extended ? kExtendedAttributesLengthOffset : kEntryAttributesLengthOffset]);
    const std::uint64_t descriptors = le32(&entry[extended ? kExtendedDescriptorsLengthOffset : kEntryDescriptorsLengthOffset]);
    // The descriptors follow the extended attributes. In a plain entry with no attributes and one
    // short descriptor they run from byte 176 to 184.
    const std::uint64_t start = (extended ? kExtendedAttributesOffset : kEntryAttributesOffset) + attributes;
    // The sums are 64 bits wide, so two large 32-bit lengths cannot wrap past this test, on which
    // the copy into `area` depends.
    if (start + descriptors > kSectorBytes) return fail("the allocation descriptors of " + path() + " run past its file entry");
    data.directory = entry[kFileTypeOffset] == kDirectoryFileType;
    data.length = le64(&entry[kInformationLengthOffset]);
    // The file identifier that led here and the entry itself must agree on whether this is a
    // directory, in both directions.
    if (directory && !data.directory) return fail(directoryName(filePath) + " has a file entry that is not a directory's");
    if (!directory && data.directory) return fail(path() + " is named as a file but its entry is a directory's");
    // Stops an oversized directory before udfDirectory makes a buffer of this length.
    if (directory && data.length > kMaxDirectoryBytes) return fail(directoryName(filePath) + " is larger than 1 MiB");
    const unsigned kind = le16(&entry[kIcbFlagsOffset]) & kDescriptorKindMask;
    // A copy of its own, since `area` is either moved out as embedded data or replaced by the
    // descriptors of each continuation extent.
    Bytes area(entry.begin() + static_cast<std::ptrdiff_t>(start),
               entry.begin() + static_cast<std::ptrdiff_t>(start + descriptors));
    // The file's data stands here in place of descriptors. The area may be longer than the file,
    // so it is cut to the recorded length.
    if (kind == kEmbeddedData) {
        if (data.length > area.size()) return fail(name() + " records more embedded data than it holds");
        data.embedded = true;
        area.resize(static_cast<std::size_t>(data.length));
        data.embeddedBytes = std::move(area);
        return true;
    }
    if (kind == kExtendedDescriptors) return fail(path() + " uses extended allocation descriptors, which are not supported");
    if (kind != kShortDescriptors && kind != kLongDescriptors) {
        return fail(name() + " has allocation descriptors of unknown kind " + std::to_string(kind));
    }
    const std::size_t size = kind == kShortDescriptors ? kShortDescriptorSize : kLongDescriptorSize;
    std::uint64_t total = 0;
    int continuations = 0;
    const auto extentName = [&path] { return "an allocation extent of " + path(); };
    Bytes extent;
    // Each round takes the descriptors in `area`. A continuation descriptor refills `area` from
    // another extent for the next round; without one the loop ends.
    for (;;) {
        if (area.size() % size != 0) {
            return fail("the allocation descriptors of " + path() + " are not a whole number of descriptors");
        }
        bool continues = false;
        Piece next;
        for (std::size_t at = 0; at < area.size() && !continues; at += size) {
            Piece piece;
            const std::uint32_t length = le32(&area[at + kExtentLengthOffset]);
            // The low 30 bits are the length and the top two the type: 0x40000800 is 2048 bytes of
            // type 1, allocated but not recorded.
            piece.length = length & kExtentLengthMask;
            piece.type = length >> kExtentTypeShift;
            piece.block = le32(&area[at + kExtentLocationOffset]);
            // A short descriptor names no partition; its block lies in the partition of the file
            // entry itself.
            piece.partition = size == kLongDescriptorSize ? le16(&area[at + kLongPartitionOffset]) : partition;
            // Since `continues` is still false, this ends the outer loop as well.
            if (piece.length == 0) break;  // a length of 0 ends the descriptors
            // This piece locates more descriptors and holds no file data, so it is not added to
            // `pieces` or `total`. Descriptors after it in this area are not looked at.
            if (piece.type == kExtentContinues) {
                next = piece;
                continues = true;
            } else if (total < data.length) {
                // Extents past the file's length are only allocated to it.
                piece.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece.length, data.length - total));
                // Thanks to the trimming, `total` never passes the file's length: a 3000-byte file
                // in an extent of 4096 bytes gives one piece of 3000.
                total += piece.length;
                if (data.pieces.size() == kMaxExtents) {
                    return fail(path() + " lies in more than " + std::to_string(kMaxExtents) + " extents");
                }
                data.pieces.push_back(piece);
            }
        }
        if (!continues) break;
        // Counted because each extent can name another, or one already visited.
        if (++continuations > kMaxAllocationExtents) {
            return fail("the allocation descriptors of " + path() + " continue through more than " +
                        std::to_string(kMaxAllocationExtents) + " extents");
        }
        if (!readBlock(next.partition, next.block, extent, extentName) ||
            !checkTag(extent.data(), kSectorBytes, {kAllocationExtentTag}, next.block, extentName)) {
            return false;
        }
        const std::uint64_t length = le32(&extent[kAllocationExtentLengthOffset]);
        // Only one sector of the extent was read, so the descriptors must fit in it as well as in
        // the extent's own length. After the 24 bytes ahead of them, at most 2024 bytes remain.
        if (kAllocationExtentDescriptorsOffset + length > std::min<std::uint64_t>(next.length, kSectorBytes)) {
            return fail("the allocation descriptors of " + path() + " run past their allocation extent");
        }
        area.assign(extent.begin() + static_cast<std::ptrdiff_t>(kAllocationExtentDescriptorsOffset),
                    extent.begin() + static_cast<std::ptrdiff_t>(kAllocationExtentDescriptorsOffset + length));
    }
    // Callers rely on the pieces covering the whole length; udfDirectory sizes its buffer by the
    // length and fills it by the pieces.
    if (total < data.length) return fail("the extents of " + path() + " hold fewer bytes than its length");
    for (const Piece& piece : data.pieces) {
        // The remaining type, neither allocated nor recorded, has no place on the medium, so its
        // partition and block mean nothing and are not checked.
        if (piece.type != kExtentRecorded && piece.type != kExtentAllocated) continue;
        if (piece.partition >= image_.partitions_.size()) {
            return fail("an extent of " + path() + " lies in partition " + std::to_string(piece.partition) +
                        ", which its logical volume does not have");
        }
        // Rounded up to whole blocks: 3000 bytes at block 100 need blocks 100 and 101, so the
        // partition must have at least 102.
        if (std::uint64_t{piece.block} + sectorsFor(piece.length) > image_.partitions_[piece.partition].length) {
            return fail("an extent of " + path() + " runs past the end of its partition");
        }
    }
    return true;
}

// Gathers the directory's data into one buffer first, because a file identifier may start in one
// extent and end in the next, and then walks the identifiers. The caller sets `directory.path`,
// which problems and the reading of the entry use.
bool DiscImage::Session::udfDirectory(std::uint16_t partition, std::uint32_t block, Directory& directory) {
    const std::string& path = directory.path;
    EntryData data;
    if (!udfEntry(partition, block, path, true, data)) return false;
    // The block that holds each byte, which its file identifier's tag must name.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;  // (first byte, block)
    Bytes bytes;
    if (data.embedded) {
        bytes = std::move(data.embeddedBytes);
        // Embedded identifiers lie inside the file entry, so their tags must give the block of
        // that entry.
        blocks.emplace_back(0, block);
    } else {
        // udfEntry has held the length to 1 MiB and made the pieces add up to exactly this size,
        // so the reads below fill the buffer and do not pass its end.
        bytes.resize(static_cast<std::size_t>(data.length));
        std::size_t at = 0;
        for (const Piece& piece : data.pieces) {
            // An extent that was not recorded would read as zeros, which hold no valid identifier.
            if (piece.type != kExtentRecorded) return fail(directoryName(path) + " has an extent that is not recorded");
            // Needs no check of its own: udfEntry has compared the partition and the end of every
            // recorded piece with the volume's partitions.
            const Partition& place = image_.partitions_[piece.partition];
            blocks.emplace_back(at, piece.block);
            if (!readExactly((place.start + piece.block) * kSectorBytes, bytes.data() + at, piece.length,
                             [&path] { return directoryName(path); })) {
                return false;
            }
            at += piece.length;
        }
    }
    directory.bytes = bytes.size();
    std::size_t at = 0;
    std::size_t extent = 0;
    while (at < bytes.size()) {
        const auto name = [&path] { return "a file identifier in " + shown(path); };
        const std::size_t left = bytes.size() - at;
        // The length fields lie within the fixed 38 bytes, so these must be present before the
        // lengths are read.
        if (left < kIdentifierFixedSize) return fail(name() + " runs past the directory's end");
        const unsigned char* identifier = &bytes[at];
        const std::size_t useLength = le16(identifier + kIdentifierUseLengthOffset);
        const std::size_t nameLength = identifier[kIdentifierNameLengthOffset];
        // The implementation use area comes between the fixed part and the name, which is why the
        // name is later taken from after `useLength`.
        const std::size_t length = kIdentifierFixedSize + useLength + nameLength;
        if (length > left) return fail(name() + " runs past the directory's end");
        // Identifiers are padded to a multiple of 4 bytes: 38 fixed bytes and a 13-byte name make
        // 51, so the next starts 52 further on. The last one may lack its padding, hence the
        // minimum.
        const std::size_t padded = std::min((length + 3) / 4 * 4, left);
        while (extent + 1 < blocks.size() && blocks[extent + 1].first <= at) ++extent;
        // `extent` only moves forward, as `at` does, and stops at the extent holding the
        // identifier's first byte. In an extent that begins at byte 0 and block 50, an identifier
        // at byte 5000 starts in block 52.
        const std::uint64_t location = blocks[extent].second + (at - blocks[extent].first) / kSectorBytes;
        // Passing the padded length keeps the CRC within this identifier, even where its tag
        // claims more. Deleted and parent identifiers are checked too, because their lengths lead
        // to the next one.
        if (!checkTag(identifier, padded, {kFileIdentifierTag}, location, name)) return false;
        // Moved on before the skips below, so that no `continue` can repeat the same identifier.
        at += padded;
        const std::uint8_t characteristics = identifier[kIdentifierCharacteristicsOffset];
        if ((characteristics & (kIsDeleted | kIsParent)) != 0) continue;
        Directory::Entry entry;
        if (!decodeName(identifier + kIdentifierFixedSize + useLength, nameLength, entry.name)) {
            // Only the first such name is kept as the reason. The walk goes on, so the directory's
            // other files can still be found.
            if (directory.undecodable.empty()) directory.undecodable = name() + " has a name in no known form";
            continue;
        }
        entry.directory = (characteristics & kIsDirectory) != 0;
        // Both fields come from a long allocation descriptor that locates the entry. They are kept
        // unchecked, and readBlock tests them if the entry is looked up, so one bad reference does
        // not spoil the directory.
        entry.block = le32(identifier + kIdentifierIcbOffset + kExtentLocationOffset);
        entry.partition = le16(identifier + kIdentifierIcbOffset + kLongPartitionOffset);
        directory.entries.push_back(std::move(entry));
    }
    return true;
}

// Reads the file's own entry, which the directory does not hold, and gives its data either as
// embedded bytes or as extents, not both. `file.name` must be set by the caller, since every
// problem names the file by it.
bool DiscImage::Session::udfFile(const Directory::Entry& found, FoundFile& file) {
    EntryData data;
    if (!udfEntry(found.partition, found.block, file.name, false, data)) return false;
    file.length = data.length;
    if (data.embedded) {
        file.embedded = std::move(data.embeddedBytes);
        return true;
    }
    for (const Piece& piece : data.pieces) {
        Extent extent;
        extent.length = piece.length;
        extent.recorded = piece.type == kExtentRecorded;
        // These are the types whose partition udfEntry has checked, so the index is in range. Any
        // other piece keeps position 0, which is not a place to read from: `recorded` is false,
        // and the extent stands for zeros.
        if (piece.type == kExtentRecorded || piece.type == kExtentAllocated) {
            extent.position = (image_.partitions_[piece.partition].start + piece.block) * kSectorBytes;
        }
        // Pieces without recorded data are added as well; leaving them out would shift the data
        // after them and make the extents fall short of `length`.
        file.extents.push_back(extent);
    }
    return true;
}
}  // namespace discimage
