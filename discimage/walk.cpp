#include "discimage.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <new>
#include <utility>

namespace discimage {

namespace {

// Bounds that no real disc comes near; they keep the work and the memory
// that a hostile image can demand small.
constexpr std::uint64_t kRecognitionStart = 16;  // the sectors before it belong to the system
constexpr int kMaxRecognitionDescriptors = 64;   // a real disc carries two to six
constexpr std::uint64_t kAnchorSector = 256;
constexpr int kMaxSequenceDescriptors = 64;      // a real sequence holds about six
constexpr int kMaxSequencePointers = 8;
constexpr std::uint64_t kMaxDirectoryBytes = 1 << 20;  // VIDEO_TS with its 300 files needs 16 KiB
constexpr int kMaxAllocationExtents = 1024;      // DVD-Video files are one extent each
constexpr std::size_t kMaxExtents = 65536;
constexpr std::size_t kMaxPathComponents = 32;
constexpr std::size_t kMaxIsoFileSections = 64;  // a file of 64 sections holds 256 GiB
constexpr std::size_t kMaxCachedBytes = 8 << 20;

// UDF descriptor tags.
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

constexpr std::size_t kTagSize = 16;
constexpr std::size_t kTagChecksum = 4;
constexpr std::size_t kTagCrc = 8;
constexpr std::size_t kTagCrcLength = 10;
constexpr std::size_t kTagLocation = 12;

constexpr std::size_t kAnchorMainExtent = 16;
constexpr std::size_t kAnchorReserveExtent = 24;
constexpr std::size_t kSequenceNumber = 16;
constexpr std::size_t kPointerNextExtent = 20;
constexpr std::size_t kPartitionNumber = 22;
constexpr std::size_t kPartitionStart = 188;
constexpr std::size_t kPartitionLength = 192;
constexpr std::size_t kLogicalBlockSize = 212;
constexpr std::size_t kFileSetLocation = 248;
constexpr std::size_t kMapTableLength = 264;
constexpr std::size_t kMapCount = 268;
constexpr std::size_t kMaps = 440;
constexpr std::uint8_t kPhysicalMap = 1;
constexpr std::size_t kPhysicalMapLength = 6;
constexpr std::size_t kPhysicalMapPartition = 4;
constexpr std::size_t kRootIcb = 400;

constexpr std::size_t kFileType = 27;  // in the ICB tag at 16
constexpr std::size_t kIcbFlags = 34;
constexpr std::uint8_t kDirectoryType = 4;
constexpr std::size_t kInformationLength = 56;
constexpr std::size_t kEntryAttributesLength = 168;
constexpr std::size_t kEntryDescriptorsLength = 172;
constexpr std::size_t kEntryAttributes = 176;
constexpr std::size_t kExtendedAttributesLength = 208;
constexpr std::size_t kExtendedDescriptorsLength = 212;
constexpr std::size_t kExtendedAttributes = 216;
constexpr unsigned kShortDescriptors = 0;
constexpr unsigned kLongDescriptors = 1;
constexpr unsigned kExtendedDescriptors = 2;
constexpr unsigned kEmbeddedData = 3;
constexpr std::size_t kShortDescriptorSize = 8;
constexpr std::size_t kLongDescriptorSize = 16;
constexpr std::uint32_t kExtentLengthMask = 0x3FFFFFFF;
constexpr unsigned kExtentRecorded = 0;
constexpr unsigned kExtentAllocated = 1;
constexpr unsigned kExtentContinues = 3;
constexpr std::size_t kAllocationExtentLength = 20;
constexpr std::size_t kAllocationExtentDescriptors = 24;

constexpr std::size_t kIdentifierCharacteristics = 18;
constexpr std::size_t kIdentifierNameLength = 19;
constexpr std::size_t kIdentifierIcb = 20;
constexpr std::size_t kIdentifierUseLength = 36;
constexpr std::size_t kIdentifierFixedSize = 38;
constexpr std::uint8_t kIsDirectory = 0x02;
constexpr std::uint8_t kIsDeleted = 0x04;
constexpr std::uint8_t kIsParent = 0x08;

// ISO 9660.
constexpr std::size_t kIsoVolumeSize = 80;
constexpr std::size_t kIsoBlockSize = 128;
constexpr std::size_t kIsoRootRecord = 156;
constexpr std::size_t kRecordAttributeLength = 1;
constexpr std::size_t kRecordExtent = 2;
constexpr std::size_t kRecordDataLength = 10;
constexpr std::size_t kRecordFlags = 25;
constexpr std::size_t kRecordUnitSize = 26;
constexpr std::size_t kRecordGap = 27;
constexpr std::size_t kRecordNameLength = 32;
constexpr std::size_t kRecordName = 33;
constexpr std::uint8_t kRecordDirectory = 0x02;
constexpr std::uint8_t kRecordAssociated = 0x04;
constexpr std::uint8_t kRecordContinues = 0x80;

using Bytes = std::vector<unsigned char>;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }
std::uint32_t be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

std::uint16_t crcOf(const unsigned char* data, std::size_t size) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8 ^ kCrcTable[(crc >> 8 ^ data[i]) & 0xFF]) & 0xFFFF;
    return static_cast<std::uint16_t>(crc);
}

std::string upper(std::string text) {
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return text;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) { return a.size() == b.size() && upper(a) == upper(b); }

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
    if (size < 2) return false;
    if (name[0] == 8) {
        for (std::size_t i = 1; i < size; ++i) appendUtf8(out, name[i]);
        return true;
    }
    if (name[0] != 16 || (size - 1) % 2 != 0) return false;
    for (std::size_t i = 1; i < size; i += 2) {
        std::uint32_t unit = static_cast<std::uint32_t>(name[i]) << 8 | name[i + 1];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
            const std::uint32_t low = static_cast<std::uint32_t>(name[i + 2]) << 8 | name[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return true;
}

std::string shown(const std::string& path) { return path.empty() ? "the root directory" : path; }
std::string directoryName(const std::string& path) { return path.empty() ? "the root directory" : "the directory " + path; }
std::string entryName(const std::string& path) { return "the file entry of " + shown(path); }
std::string joinPath(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

std::uint64_t sectorsFor(std::uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

// A UDF extent before it is placed on the medium.
struct Piece {
    std::uint16_t partition = 0;
    std::uint32_t block = 0;
    std::uint32_t length = 0;
    unsigned type = kExtentRecorded;
};

// The descriptor of a kind that prevails in a volume descriptor sequence:
// the one with the highest sequence number, the later one of equals.
struct Prevailing {
    bool found = false;
    std::uint32_t sequenceNumber = 0;
    std::vector<unsigned char> bytes;
    void offer(const std::vector<unsigned char>& descriptor) {
        const std::uint32_t number = le32(&descriptor[kSequenceNumber]);
        if (!found || number >= sequenceNumber) {
            found = true;
            sequenceNumber = number;
            bytes = descriptor;
        }
    }
};

// What a UDF file entry says about its file's data.
struct EntryData {
    bool directory = false;
    std::uint64_t length = 0;
    bool embedded = false;
    Bytes embeddedBytes;
    std::vector<Piece> pieces;  // trimmed to `length`
};

}  // namespace

struct DiscImage::Directory {
    struct Entry {
        std::string name;  // as the image spells it, in UTF-8; ISO 9660: without its version
        bool directory = false;
        std::uint16_t partition = 0;  // UDF: where its file entry is
        std::uint32_t block = 0;
        std::vector<Extent> extents;  // ISO 9660: its file sections
        std::uint64_t length = 0;     // ISO 9660
        bool continues = false;       // ISO 9660: another section follows
    };
    std::string path;                    // as the image spells it
    std::vector<std::uint64_t> lineage;  // where it and each of its ancestors are recorded
    std::vector<Entry> entries;
    // UDF: why the first entry whose name is in no known form was passed over.
    std::string undecodable;
    std::size_t bytes = 0;  // what the directory took to read, for the cache's bound

    const Entry* find(const std::string& name) const {
        for (const Entry& entry : entries) {
            if (sameIgnoringCase(entry.name, name)) return &entry;
        }
        return nullptr;
    }
};

class DiscImage::Session {
public:
    explicit Session(DiscImage& image) : image_(image) {}

    Lookup find(const std::vector<std::string>& path) {
        if (readingIsoForUdf()) return fromIso9660(path);
        Lookup lookup = lookUp(path);
        if (lookup.outcome != Outcome::kDamaged || image_.fileSystem_ != FileSystem::kUdf || image_.isoPrimary_.empty()) {
            return lookup;
        }
        if (!isoVolume(image_.isoPrimary_)) return lookup;
        // The file system changes last, after everything that may throw.
        image_.directories_.clear();
        image_.cachedBytes_ = 0;
        image_.udfProblem_ = lookup.problem;
        image_.recognised_ = true;
        image_.fileSystem_ = FileSystem::kIso9660;
        return fromIso9660(path);
    }

private:
    DiscImage& image_;
    std::string problem_;

    bool readingIsoForUdf() const { return image_.fileSystem_ == FileSystem::kIso9660 && !image_.udfProblem_.empty(); }

    // A bridge image's ISO 9660 side: the file, or the UDF side's damage,
    // which is why ISO 9660 was read at all.
    Lookup fromIso9660(const std::vector<std::string>& path) {
        Lookup lookup = lookUp(path);
        if (lookup.outcome == Outcome::kFound) {
            lookup.udfProblem = image_.udfProblem_;
            return lookup;
        }
        Lookup failed;
        failed.outcome = Outcome::kDamaged;
        failed.fileSystem = FileSystem::kUdf;
        failed.problem = image_.udfProblem_;
        return failed;
    }

    Lookup lookUp(const std::vector<std::string>& path) {
        Lookup lookup;
        if (!image_.recognised_) {
            if (!recognise()) return damaged();
            image_.recognised_ = true;
        }
        lookup.fileSystem = image_.fileSystem_;
        if (image_.fileSystem_ == FileSystem::kNone) {
            lookup.outcome = Outcome::kNotAnImage;
            return lookup;
        }
        lookup.outcome = Outcome::kNoSuchFile;
        if (path.empty() || path.size() > kMaxPathComponents) return lookup;
        if (image_.cachedBytes_ > kMaxCachedBytes) {
            image_.directories_.clear();
            image_.cachedBytes_ = 0;
        }

        std::shared_ptr<const Directory> folder;
        if (!root(folder)) return damaged();
        std::string key;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const Directory::Entry* entry = folder->find(path[i]);
            if (entry == nullptr || !entry->directory) return missing(*folder, lookup);
            key += "/" + upper(path[i]);
            std::shared_ptr<const Directory> next;
            if (!child(*folder, *entry, key, next)) return damaged();
            folder = std::move(next);
        }
        const Directory::Entry* entry = folder->find(path.back());
        if (entry == nullptr || entry->directory) return missing(*folder, lookup);
        lookup.file.name = joinPath(folder->path, entry->name);
        const bool read = image_.fileSystem_ == FileSystem::kUdf ? udfFile(*entry, lookup.file) : isoFile(*entry, lookup.file);
        if (!read) return damaged();
        lookup.outcome = Outcome::kFound;
        return lookup;
    }

    // What `folder` lacks may be the entry whose name could not be read.
    Lookup missing(const Directory& folder, const Lookup& lookup) {
        if (folder.undecodable.empty()) return lookup;
        fail(folder.undecodable);
        return damaged();
    }

    bool fail(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }

    Lookup damaged() const {
        Lookup lookup;
        lookup.outcome = Outcome::kDamaged;
        lookup.fileSystem = image_.fileSystem_;
        lookup.problem = problem_;
        return lookup;
    }

    // The bytes at `position`, asking again after a short read, since
    // devices and pipes may deliver less than asked: how many arrived before
    // the medium ended, or -1 when a read failed.
    std::int64_t readUpTo(std::uint64_t position, unsigned char* buffer, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const std::int64_t got = image_.read_(position + done, buffer + done, count - done);
            if (got < 0 || static_cast<std::uint64_t>(got) > count - done) return -1;
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    }

    bool readExactly(std::uint64_t position, unsigned char* buffer, std::size_t count, const std::string& what) {
        const std::int64_t got = readUpTo(position, buffer, count);
        if (got < 0) return fail("reading " + what + " failed");
        if (static_cast<std::size_t>(got) < count) return fail("the image ends inside " + what);
        return true;
    }

    bool readSector(std::uint64_t sector, Bytes& out, const std::string& what) {
        out.assign(kSectorSize, 0);
        return readExactly(sector * kSectorSize, out.data(), kSectorSize, what);
    }

    // Checks a UDF descriptor tag: its checksum, identifier, CRC and the
    // location it records, which must be where it was found.
    bool checkTag(const unsigned char* tag, std::size_t available, std::initializer_list<std::uint16_t> identifiers,
                  std::uint64_t location, const std::string& what) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < kTagSize; ++i) sum += i == kTagChecksum ? 0 : tag[i];
        if ((sum & 0xFF) != tag[kTagChecksum]) return fail("the checksum of " + what + " does not match");
        const std::uint16_t identifier = le16(tag);
        if (std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end()) {
            if (identifier == 0) return fail(what + " is missing");
            return fail(what + " has descriptor identifier " + std::to_string(identifier) +
                        (identifiers.size() == 1 ? ", not " + std::to_string(*identifiers.begin())
                                                 : std::string(", which does not belong there")));
        }
        const std::size_t crcLength = le16(tag + kTagCrcLength);
        if (kTagSize + crcLength > available) return fail("the CRC of " + what + " covers more than the descriptor");
        if (crcOf(tag + kTagSize, crcLength) != le16(tag + kTagCrc)) return fail("the CRC of " + what + " does not match");
        if (le32(tag + kTagLocation) != location) {
            return fail(what + " records its location as " + std::to_string(le32(tag + kTagLocation)) + ", not " +
                        std::to_string(location));
        }
        return true;
    }

    bool recognise() {
        image_.fileSystem_ = FileSystem::kNone;
        image_.directories_.clear();
        image_.cachedBytes_ = 0;
        image_.isoPrimary_.clear();
        image_.udfProblem_.clear();
        Bytes sector(kSectorSize);
        Bytes primary;
        bool extendedArea = false;
        bool udf = false;
        for (int i = 0; i < kMaxRecognitionDescriptors && !udf; ++i) {
            const std::uint64_t number = kRecognitionStart + static_cast<std::uint64_t>(i);
            const std::int64_t got = readUpTo(number * kSectorSize, sector.data(), kSectorSize);
            if (got < 0) return fail("reading sector " + std::to_string(number) + " of the volume recognition sequence failed");
            const std::string identifier =
                got >= 6 ? std::string(reinterpret_cast<const char*>(sector.data()) + 1, 5) : std::string();
            const bool known = identifier == "CD001" || identifier == "BEA01" || identifier == "NSR02" ||
                               identifier == "NSR03" || identifier == "TEA01" || identifier == "BOOT2" ||
                               identifier == "CDW02";
            if (!known) break;  // the sequence ends at the first sector that is not part of it
            if (static_cast<std::size_t>(got) < kSectorSize) return fail("the image ends inside its volume recognition sequence");
            if (identifier == "CD001" && sector[0] == 1 && primary.empty()) primary = sector;
            if (identifier == "BEA01") extendedArea = true;
            if (identifier == "TEA01") extendedArea = false;
            if ((identifier == "NSR02" || identifier == "NSR03") && extendedArea) udf = true;
        }
        if (udf) {
            image_.fileSystem_ = FileSystem::kUdf;
            image_.isoPrimary_ = std::move(primary);  // for a UDF side that cannot be read
            return udfVolume();
        }
        if (!primary.empty()) {
            image_.fileSystem_ = FileSystem::kIso9660;
            return isoVolume(primary);
        }
        return true;
    }

    // ---- UDF ----

    bool udfVolume() {
        Bytes anchor;
        const std::string anchorName = "the anchor volume descriptor";
        if (!readSector(kAnchorSector, anchor, anchorName) ||
            !checkTag(anchor.data(), kSectorSize, {kAnchorTag}, kAnchorSector, anchorName)) {
            return false;
        }
        if (sequence(le32(&anchor[kAnchorMainExtent]), le32(&anchor[kAnchorMainExtent + 4]))) return fileSet();
        // The reserve sequence is there for a main one that cannot be read.
        const std::string mainProblem = problem_;
        if (sequence(le32(&anchor[kAnchorReserveExtent]), le32(&anchor[kAnchorReserveExtent + 4]))) return fileSet();
        return fail(mainProblem);
    }

    static std::string volumeDescriptorName(std::uint16_t identifier, std::uint64_t sector) {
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
    bool sequence(std::uint32_t lengthInBytes, std::uint32_t location) {
        image_.partitions_.clear();
        Prevailing logicalVolume;
        std::map<std::uint16_t, Prevailing> partitions;
        std::uint64_t sector = location;
        std::uint64_t end = location + lengthInBytes / kSectorSize;
        int pointers = 0;
        Bytes descriptor;
        for (int read = 0; sector < end; ++read) {
            if (read == kMaxSequenceDescriptors) {
                return fail("the volume descriptor sequence goes on past " + std::to_string(kMaxSequenceDescriptors) +
                            " descriptors");
            }
            const std::string name = "the volume descriptor at sector " + std::to_string(sector);
            if (!readSector(sector, descriptor, name)) return false;
            // A blank sector ends the sequence as a terminating descriptor does.
            if (std::all_of(descriptor.begin(), descriptor.begin() + kTagSize, [](unsigned char byte) { return byte == 0; })) break;
            const std::uint16_t identifier = le16(descriptor.data());
            if (!checkTag(descriptor.data(), kSectorSize,
                          {kPrimaryVolumeTag, kVolumePointerTag, kImplementationUseTag, kPartitionTag, kLogicalVolumeTag,
                           kUnallocatedSpaceTag, kTerminatingTag},
                          sector, volumeDescriptorName(identifier, sector))) {
                return false;
            }
            if (identifier == kTerminatingTag) break;
            ++sector;
            if (identifier == kPartitionTag) partitions[le16(&descriptor[kPartitionNumber])].offer(descriptor);
            if (identifier == kLogicalVolumeTag) logicalVolume.offer(descriptor);
            if (identifier == kVolumePointerTag) {
                if (++pointers > kMaxSequencePointers) return fail("the volume descriptor sequence continues too many times");
                sector = le32(&descriptor[kPointerNextExtent + 4]);
                end = sector + le32(&descriptor[kPointerNextExtent]) / kSectorSize;
            }
        }
        if (!logicalVolume.found) return fail("the volume descriptor sequence has no logical volume descriptor");
        return logicalVolumeMaps(logicalVolume.bytes, partitions);
    }

    bool logicalVolumeMaps(const Bytes& volume, const std::map<std::uint16_t, Prevailing>& partitions) {
        const std::uint32_t blockSize = le32(&volume[kLogicalBlockSize]);
        if (blockSize != kSectorSize) {
            return fail("its logical volume has blocks of " + std::to_string(blockSize) + " bytes, not 2048");
        }
        const std::uint64_t tableEnd = kMaps + std::uint64_t{le32(&volume[kMapTableLength])};
        if (tableEnd > kSectorSize) return fail("the partition maps run past the logical volume descriptor");
        const std::uint32_t count = le32(&volume[kMapCount]);
        if (count == 0) return fail("its logical volume has no partition map");
        std::size_t at = kMaps;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (at + 2 > tableEnd) return fail("the logical volume descriptor holds fewer partition maps than it counts");
            const std::uint8_t type = volume[at];
            if (type != kPhysicalMap) {
                return fail("its logical volume uses a partition map of type " + std::to_string(type) +
                            ", which is not supported");
            }
            if (volume[at + 1] != kPhysicalMapLength || at + kPhysicalMapLength > tableEnd) {
                return fail("a partition map of its logical volume is " + std::to_string(volume[at + 1]) +
                            " bytes long, not 6");
            }
            const std::uint16_t number = le16(&volume[at + kPhysicalMapPartition]);
            const auto partition = partitions.find(number);
            if (partition == partitions.end()) {
                return fail("its logical volume's partition " + std::to_string(number) + " has no partition descriptor");
            }
            Partition placed;
            placed.start = le32(&partition->second.bytes[kPartitionStart]);
            placed.length = le32(&partition->second.bytes[kPartitionLength]);
            image_.partitions_.push_back(placed);
            at += kPhysicalMapLength;
        }
        // Where the file set lies, kept until the sequence is known to be good.
        fileSetPartition_ = le16(&volume[kFileSetLocation + 8]);
        fileSetBlock_ = le32(&volume[kFileSetLocation + 4]);
        return true;
    }

    bool readBlock(std::uint16_t partition, std::uint64_t block, Bytes& out, const std::string& what) {
        if (partition >= image_.partitions_.size()) {
            return fail(what + " lies in partition " + std::to_string(partition) + ", which its logical volume does not have");
        }
        const Partition& place = image_.partitions_[partition];
        if (block >= place.length) return fail(what + " lies beyond the end of its partition");
        return readSector(place.start + block, out, what);
    }

    bool fileSet() {
        Bytes descriptor;
        const std::string name = "the file set descriptor";
        if (!readBlock(fileSetPartition_, fileSetBlock_, descriptor, name) ||
            !checkTag(descriptor.data(), kSectorSize, {kFileSetTag}, fileSetBlock_, name)) {
            return false;
        }
        image_.rootPartition_ = le16(&descriptor[kRootIcb + 8]);
        image_.rootPosition_ = le32(&descriptor[kRootIcb + 4]);
        return true;
    }

    // Reads the file entry of a directory or of a file, and its allocation
    // descriptors, following their continuation extents, into the pieces
    // that hold `length` bytes.
    bool udfEntry(std::uint16_t partition, std::uint32_t block, const std::string& filePath, bool directory,
                  EntryData& data) {
        const std::string name = entryName(filePath);
        const std::string path = shown(filePath);
        Bytes entry;
        if (!readBlock(partition, block, entry, name) ||
            !checkTag(entry.data(), kSectorSize, {kFileEntryTag, kExtendedFileEntryTag}, block, name)) {
            return false;
        }
        const bool extended = le16(entry.data()) == kExtendedFileEntryTag;
        const std::uint64_t attributes = le32(&entry[extended ? kExtendedAttributesLength : kEntryAttributesLength]);
        const std::uint64_t descriptors = le32(&entry[extended ? kExtendedDescriptorsLength : kEntryDescriptorsLength]);
        const std::uint64_t start = (extended ? kExtendedAttributes : kEntryAttributes) + attributes;
        if (start + descriptors > kSectorSize) return fail("the allocation descriptors of " + path + " run past its file entry");
        data.directory = entry[kFileType] == kDirectoryType;
        data.length = le64(&entry[kInformationLength]);
        if (directory && !data.directory) return fail(directoryName(filePath) + " has a file entry that is not a directory's");
        if (!directory && data.directory) return fail(path + " is named as a file but its entry is a directory's");
        if (directory && data.length > kMaxDirectoryBytes) return fail(directoryName(filePath) + " is larger than 1 MiB");
        const unsigned kind = le16(&entry[kIcbFlags]) & 7u;
        Bytes area(entry.begin() + static_cast<std::ptrdiff_t>(start),
                   entry.begin() + static_cast<std::ptrdiff_t>(start + descriptors));
        if (kind == kEmbeddedData) {
            if (data.length > area.size()) return fail(name + " records more embedded data than it holds");
            data.embedded = true;
            area.resize(static_cast<std::size_t>(data.length));
            data.embeddedBytes = std::move(area);
            return true;
        }
        if (kind == kExtendedDescriptors) return fail(path + " uses extended allocation descriptors, which are not supported");
        if (kind != kShortDescriptors && kind != kLongDescriptors) {
            return fail(name + " has allocation descriptors of unknown kind " + std::to_string(kind));
        }
        const std::size_t size = kind == kShortDescriptors ? kShortDescriptorSize : kLongDescriptorSize;
        std::uint64_t total = 0;
        int continuations = 0;
        for (;;) {
            if (area.size() % size != 0) {
                return fail("the allocation descriptors of " + path + " are not a whole number of descriptors");
            }
            bool continues = false;
            Piece next;
            for (std::size_t at = 0; at < area.size() && !continues; at += size) {
                Piece piece;
                const std::uint32_t length = le32(&area[at]);
                piece.length = length & kExtentLengthMask;
                piece.type = length >> 30;
                piece.block = le32(&area[at + 4]);
                piece.partition = size == kLongDescriptorSize ? le16(&area[at + 8]) : partition;
                if (piece.length == 0) break;  // a length of 0 ends the descriptors
                if (piece.type == kExtentContinues) {
                    next = piece;
                    continues = true;
                } else if (total < data.length) {
                    // Extents past the file's length are only allocated to it.
                    piece.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece.length, data.length - total));
                    total += piece.length;
                    if (data.pieces.size() == kMaxExtents) {
                        return fail(path + " lies in more than " + std::to_string(kMaxExtents) + " extents");
                    }
                    data.pieces.push_back(piece);
                }
            }
            if (!continues) break;
            if (++continuations > kMaxAllocationExtents) {
                return fail("the allocation descriptors of " + path + " continue through more than " +
                            std::to_string(kMaxAllocationExtents) + " extents");
            }
            const std::string extentName = "an allocation extent of " + path;
            Bytes extent;
            if (!readBlock(next.partition, next.block, extent, extentName) ||
                !checkTag(extent.data(), kSectorSize, {kAllocationExtentTag}, next.block, extentName)) {
                return false;
            }
            const std::uint64_t length = le32(&extent[kAllocationExtentLength]);
            if (kAllocationExtentDescriptors + length > std::min<std::uint64_t>(next.length, kSectorSize)) {
                return fail("the allocation descriptors of " + path + " run past their allocation extent");
            }
            area.assign(extent.begin() + static_cast<std::ptrdiff_t>(kAllocationExtentDescriptors),
                        extent.begin() + static_cast<std::ptrdiff_t>(kAllocationExtentDescriptors + length));
        }
        if (total < data.length) return fail("the extents of " + path + " hold fewer bytes than its length");
        for (const Piece& piece : data.pieces) {
            if (piece.type != kExtentRecorded && piece.type != kExtentAllocated) continue;
            if (piece.partition >= image_.partitions_.size()) {
                return fail("an extent of " + path + " lies in partition " + std::to_string(piece.partition) +
                            ", which its logical volume does not have");
            }
            if (std::uint64_t{piece.block} + sectorsFor(piece.length) > image_.partitions_[piece.partition].length) {
                return fail("an extent of " + path + " runs past the end of its partition");
            }
        }
        return true;
    }

    bool udfDirectory(std::uint16_t partition, std::uint32_t block, Directory& directory) {
        const std::string& path = directory.path;
        EntryData data;
        if (!udfEntry(partition, block, path, true, data)) return false;
        // The block that holds each byte, which its file identifier's tag must name.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;  // (first byte, block)
        Bytes bytes;
        if (data.embedded) {
            bytes = std::move(data.embeddedBytes);
            blocks.emplace_back(0, block);
        } else {
            bytes.resize(static_cast<std::size_t>(data.length));
            std::size_t at = 0;
            for (const Piece& piece : data.pieces) {
                if (piece.type != kExtentRecorded) return fail(directoryName(path) + " has an extent that is not recorded");
                const Partition& place = image_.partitions_[piece.partition];
                blocks.emplace_back(at, piece.block);
                if (!readExactly((place.start + piece.block) * kSectorSize, bytes.data() + at, piece.length,
                                 directoryName(path))) {
                    return false;
                }
                at += piece.length;
            }
        }
        directory.bytes = bytes.size();
        std::size_t at = 0;
        std::size_t extent = 0;
        while (at < bytes.size()) {
            const std::string name = "a file identifier in " + shown(path);
            const std::size_t left = bytes.size() - at;
            if (left < kIdentifierFixedSize) return fail(name + " runs past the directory's end");
            const unsigned char* identifier = &bytes[at];
            const std::size_t useLength = le16(identifier + kIdentifierUseLength);
            const std::size_t nameLength = identifier[kIdentifierNameLength];
            const std::size_t length = kIdentifierFixedSize + useLength + nameLength;
            if (length > left) return fail(name + " runs past the directory's end");
            const std::size_t padded = std::min((length + 3) / 4 * 4, left);
            while (extent + 1 < blocks.size() && blocks[extent + 1].first <= at) ++extent;
            const std::uint64_t location = blocks[extent].second + (at - blocks[extent].first) / kSectorSize;
            if (!checkTag(identifier, padded, {kFileIdentifierTag}, location, name)) return false;
            at += padded;
            const std::uint8_t characteristics = identifier[kIdentifierCharacteristics];
            if ((characteristics & (kIsDeleted | kIsParent)) != 0) continue;
            Directory::Entry entry;
            if (!decodeName(identifier + kIdentifierFixedSize + useLength, nameLength, entry.name)) {
                if (directory.undecodable.empty()) directory.undecodable = name + " has a name in no known form";
                continue;
            }
            entry.directory = (characteristics & kIsDirectory) != 0;
            entry.block = le32(identifier + kIdentifierIcb + 4);
            entry.partition = le16(identifier + kIdentifierIcb + 8);
            directory.entries.push_back(std::move(entry));
        }
        return true;
    }

    bool udfFile(const Directory::Entry& found, FoundFile& file) {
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
            if (piece.type == kExtentRecorded || piece.type == kExtentAllocated) {
                extent.position = (image_.partitions_[piece.partition].start + piece.block) * kSectorSize;
            }
            file.extents.push_back(extent);
        }
        return true;
    }

    // ---- ISO 9660 ----

    // Both-endian numbers: the little-endian copy, when the big-endian one agrees.
    bool both32(const unsigned char* field, std::uint32_t& value, const std::string& what) {
        value = le32(field);
        if (be32(field + 4) != value) return fail("the two copies of a number in " + what + " differ");
        return true;
    }

    bool isoVolume(const Bytes& primary) {
        const std::string name = "the primary volume descriptor";
        std::uint32_t volumeSize = 0;
        if (!both32(&primary[kIsoVolumeSize], volumeSize, name)) return false;
        const unsigned blockSize = le16(&primary[kIsoBlockSize]);
        if (blockSize != kSectorSize) return fail("its volume has blocks of " + std::to_string(blockSize) + " bytes, not 2048");
        const unsigned char* root = &primary[kIsoRootRecord];
        if (root[0] < kRecordName + 1 || (root[kRecordFlags] & kRecordDirectory) == 0) {
            return fail("the root directory record of the primary volume descriptor is damaged");
        }
        std::uint32_t location = 0;
        std::uint32_t length = 0;
        if (!both32(root + kRecordExtent, location, name) || !both32(root + kRecordDataLength, length, name)) return false;
        image_.volumeSectors_ = volumeSize;
        image_.rootPosition_ = std::uint64_t{location} + root[kRecordAttributeLength];
        image_.rootLength_ = length;
        return true;
    }

    bool isoDirectory(std::uint64_t sector, std::uint64_t length, Directory& directory) {
        const std::string& path = directory.path;
        const std::string name = directoryName(path);
        if (length > kMaxDirectoryBytes) return fail(name + " is larger than 1 MiB");
        if (sector + sectorsFor(length) > image_.volumeSectors_) return fail(name + " runs past the end of the volume");
        Bytes bytes(static_cast<std::size_t>(length));
        if (!readExactly(sector * kSectorSize, bytes.data(), bytes.size(), name)) return false;
        directory.bytes = bytes.size();
        const std::string where = shown(path);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t sectorEnd = std::min((at / kSectorSize + 1) * kSectorSize, bytes.size());
            const std::size_t recordLength = bytes[at];
            if (recordLength == 0) {  // the rest of this sector is unused
                at = sectorEnd;
                continue;
            }
            const std::string record = "a directory record in " + where;
            if (recordLength < kRecordName + 1) return fail(record + " is too short to be one");
            if (at + recordLength > sectorEnd) return fail(record + " crosses the end of its sector");
            const unsigned char* bytesOfRecord = &bytes[at];
            const std::size_t nameLength = bytesOfRecord[kRecordNameLength];
            if (kRecordName + nameLength > recordLength) return fail("a name in " + where + " runs past its directory record");
            at += recordLength;
            const unsigned char* identifier = bytesOfRecord + kRecordName;
            if (nameLength == 1 && (identifier[0] == 0 || identifier[0] == 1)) continue;  // itself and its parent
            const std::uint8_t flags = bytesOfRecord[kRecordFlags];
            if ((flags & kRecordAssociated) != 0) continue;
            if (bytesOfRecord[kRecordUnitSize] != 0 || bytesOfRecord[kRecordGap] != 0) {
                return fail("a file in " + where + " is interleaved, which is not supported");
            }
            std::uint32_t location = 0;
            std::uint32_t dataLength = 0;
            if (!both32(bytesOfRecord + kRecordExtent, location, record) ||
                !both32(bytesOfRecord + kRecordDataLength, dataLength, record)) {
                return false;
            }
            std::string entryName(reinterpret_cast<const char*>(identifier), nameLength);
            entryName = entryName.substr(0, entryName.find(';'));
            if (entryName.size() > 1 && entryName.back() == '.') entryName.pop_back();  // "README." has no extension
            Extent extent;
            extent.position = (std::uint64_t{location} + bytesOfRecord[kRecordAttributeLength]) * kSectorSize;
            extent.length = dataLength;
            Directory::Entry* entry = nullptr;
            if (!directory.entries.empty() && directory.entries.back().continues) {
                entry = &directory.entries.back();
                if (entry->name != entryName) return fail("a file in " + where + " that has several sections is cut short");
                if (entry->extents.size() == kMaxIsoFileSections) {
                    return fail("a file in " + where + " has more than " + std::to_string(kMaxIsoFileSections) + " sections");
                }
            } else {
                directory.entries.emplace_back();
                entry = &directory.entries.back();
                entry->name = entryName;
                entry->directory = (flags & kRecordDirectory) != 0;
            }
            entry->extents.push_back(extent);
            entry->length += dataLength;
            entry->continues = (flags & kRecordContinues) != 0;
        }
        if (!directory.entries.empty() && directory.entries.back().continues) {
            return fail("a file in " + where + " that has several sections is cut short");
        }
        return true;
    }

    bool isoFile(const Directory::Entry& found, FoundFile& file) {
        file.length = found.length;
        for (const Extent& extent : found.extents) {
            if (extent.length == 0) continue;
            if (extent.position / kSectorSize + sectorsFor(extent.length) > image_.volumeSectors_) {
                return fail(file.name + " runs past the end of the volume");
            }
            file.extents.push_back(extent);
        }
        return true;
    }

    // ---- Directories, kept between lookups ----

    void keep(const std::string& key, std::shared_ptr<const Directory> directory) {
        image_.cachedBytes_ += directory->bytes;
        image_.directories_[key] = std::move(directory);
    }

    bool root(std::shared_ptr<const Directory>& out) {
        const auto kept = image_.directories_.find("");
        if (kept != image_.directories_.end()) {
            out = kept->second;
            return true;
        }
        auto directory = std::make_shared<Directory>();
        bool read = false;
        if (image_.fileSystem_ == FileSystem::kUdf) {
            directory->lineage.push_back(std::uint64_t{image_.rootPartition_} << 32 | image_.rootPosition_);
            read = image_.rootPosition_ <= 0xFFFFFFFFu &&
                   udfDirectory(image_.rootPartition_, static_cast<std::uint32_t>(image_.rootPosition_), *directory);
        } else {
            directory->lineage.push_back(image_.rootPosition_);
            read = isoDirectory(image_.rootPosition_, image_.rootLength_, *directory);
        }
        if (!read) return false;
        out = directory;
        keep("", std::move(directory));
        return true;
    }

    bool child(const Directory& parent, const Directory::Entry& entry, const std::string& key,
               std::shared_ptr<const Directory>& out) {
        const auto kept = image_.directories_.find(key);
        if (kept != image_.directories_.end()) {
            out = kept->second;
            return true;
        }
        auto directory = std::make_shared<Directory>();
        directory->path = joinPath(parent.path, entry.name);
        const bool udf = image_.fileSystem_ == FileSystem::kUdf;
        const std::uint64_t place =
            udf ? std::uint64_t{entry.partition} << 32 | entry.block : entry.extents.front().position / kSectorSize;
        if (std::find(parent.lineage.begin(), parent.lineage.end(), place) != parent.lineage.end()) {
            return fail(directoryName(directory->path) + " contains itself or a directory above it");
        }
        directory->lineage = parent.lineage;
        directory->lineage.push_back(place);
        if (!udf && entry.extents.size() != 1) return fail(directoryName(directory->path) + " has several sections");
        const bool read = udf ? udfDirectory(entry.partition, entry.block, *directory)
                              : isoDirectory(place, entry.length, *directory);
        if (!read) return false;
        out = directory;
        keep(key, std::move(directory));
        return true;
    }

    std::uint16_t fileSetPartition_ = 0;
    std::uint32_t fileSetBlock_ = 0;
};

DiscImage::DiscImage(ReadAt read) : read_(std::move(read)) {}

Lookup DiscImage::find(const std::vector<std::string>& path) {
    try {
        if (!read_) {
            Lookup lookup;
            lookup.outcome = Outcome::kDamaged;
            lookup.problem = "there is nothing to read it from";
            return lookup;
        }
        Session session(*this);
        return session.find(path);
    } catch (const std::bad_alloc&) {
        Lookup lookup;
        lookup.outcome = Outcome::kDamaged;
        lookup.fileSystem = fileSystem_;
        lookup.problem = "out of memory";
        return lookup;
    }
}

}  // namespace discimage
