/*
 * Builds disc images in memory as a sparse map from byte position to bytes, with UDF structures,
 * ISO 9660 structures or both pointing at the same file data. Builder turns the list of files into
 * a tree of nodes, gives each node its sectors, and only then writes descriptors, since these
 * record one another's sectors. The resulting BuiltImage answers reads, with zeros in the holes,
 * and can be patched, damaged, cut or written out, mostly through the place names that the builder
 * recorded. It can also be packed into the fuzzer's input format, which FuzzImage reads in place
 * and imageOfFuzzInput turns back into an image.
 */
#include "image_builder.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "common/bytes.h"

namespace {

// The partition begins right after the anchor at sector 256, and UDF block numbers inside it count
// from here: sector 258 is block 1. The two volume descriptor sequences take sectors 32 to 47 and
// 48 to 63.
constexpr std::uint64_t kPartitionStart = 257;
constexpr std::uint64_t kMainSequence = 32;
constexpr std::uint64_t kReserveSequence = 48;
constexpr std::uint64_t kSequenceSectors = 16;
// Where the allocation descriptors, or embedded content, begin in a file entry and in an extended
// file entry.
constexpr std::size_t kEntryBase = 176;
constexpr std::size_t kExtendedEntryBase = 216;

// A little-endian field of any width up to 8 bytes, as the tests patch them.
void putLE(Bytes& bytes, std::size_t offset, std::uint64_t value, int count) {
    // With value 0x1234 and count 2 the bytes become 34 12. Higher bits that do not fit are
    // dropped, and at() throws if the field leaves the buffer.
    for (int i = 0; i < count; ++i) bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
}

// ISO 9660 numbers are recorded little-endian, then big-endian.
void putBoth16(Bytes& bytes, std::size_t offset, uint32_t value) {
    putLE(bytes, offset, value, 2);
    // at() checks the field's last byte, and the pointer then steps back to where the big-endian
    // half starts. Value 1 is recorded as 01 00 00 01.
    bytes::putBe16(&bytes.at(offset + 3) - 1, static_cast<uint16_t>(value));
}
void putBoth32(Bytes& bytes, std::size_t offset, uint32_t value) {
    putLE(bytes, offset, value, 4);
    bytes::putBe32(&bytes.at(offset + 7) - 3, value);
}

// Writes neither a terminator nor padding and does not check the room, so the text must fit behind
// `offset`.
void putText(Bytes& bytes, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The CRC covers the body behind the tag, over the length that the tag itself gives, so that
// length must be set beforehand. The checksum comes last because it sums the tag's other bytes,
// the CRC among them.
void sealTag(uint8_t* tag) {
    const std::size_t crcLength = bytes::le16(tag + bytes::kTagCrcLengthOffset);
    bytes::putLe16(tag + bytes::kTagCrcOffset, bytes::crcCcitt(tag + bytes::kTagSize, crcLength));
    tag[bytes::kTagChecksumOffset] = bytes::tagChecksum(tag);
}

// Gives `descriptor` (its first `length` bytes) a tag.
void tag(Bytes& descriptor, uint16_t identifier, uint64_t location, std::size_t length, uint16_t version) {
    // The rest of the descriptor must be complete by now, since a later change to its body would
    // no longer match the CRC. For a length of 512 the CRC length is 496, as the 16 bytes of the
    // tag are left out.
    putLE(descriptor, 0, identifier, 2);
    putLE(descriptor, 2, version, 2);
    putLE(descriptor, 10, length - 16, 2);
    putLE(descriptor, 12, location, 4);
    sealTag(descriptor.data());
}

// Decodes UTF-8, which the text must be. The lead byte tells how many bytes follow, and each of
// those adds six bits: C3 A9 gives 3 from the lead byte, then 3 << 6 | 0x29 = 0xE9. A sequence cut
// off at the end makes at() throw.
std::vector<uint32_t> codePoints(const std::string& text) {
    std::vector<uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        const int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        uint32_t point = extra == 0 ? byte : byte & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) point = point << 6 | (static_cast<uint8_t>(text.at(i + static_cast<std::size_t>(k))) & 0x3F);
        points.push_back(point);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return points;
}

// An OSTA compressed Unicode name: 8, one byte a character, or 16 and UTF-16BE.
Bytes compressedName(const std::string& name, bool wide) {
    Bytes out{static_cast<uint8_t>(wide ? 16 : 8)};
    for (uint32_t point : codePoints(name)) {
        if (!wide) {
            if (point > 0xFF) throw std::logic_error("an 8-bit name holds only Latin-1: " + name);
            out.push_back(static_cast<uint8_t>(point));
            continue;
        }
        std::vector<uint32_t> units{point};
        // Characters beyond the 16-bit range become a surrogate pair: 0x1F600 less 0x10000 is
        // 0xF600, whose upper bits give 0xD83D and whose lower ten bits give 0xDE00.
        if (point >= 0x10000) units = {0xD800 + ((point - 0x10000) >> 10), 0xDC00 + ((point - 0x10000) & 0x3FF)};
        for (uint32_t unit : units) {
            out.push_back(static_cast<uint8_t>(unit >> 8));
            out.push_back(static_cast<uint8_t>(unit));
        }
    }
    return out;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
std::string lower(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

// Rounds up: 0 bytes take no sector, 2048 take one, 2049 take two.
uint64_t sectorsFor(uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

// A file or folder of the tree. Nodes refer to each other by index into the builder's vector,
// because pointers would break when it grows. Index 0 is the root, which is its own parent. The
// sector fields stay 0 until allocate() sets those that the chosen file systems need.
struct Node {
    std::string name;  // as recorded
    std::string path;  // as given
    bool folder = false;
    // Points into the caller's file list, which must therefore outlive the builder; null for
    // folders.
    const Bytes* data = nullptr;
    std::vector<std::size_t> children;
    std::size_t parent = 0;
    uint64_t entrySector = 0;
    uint64_t dataSector = 0;   // UDF: the folder's identifiers; a file's data
    uint64_t chainSector = 0;  // the first allocation extent of a chained file
    uint64_t isoSector = 0;
    uint64_t isoSize = 0;
    uint64_t identifiersSize = 0;
};

// Good for one build() only, since that moves the finished image out. It keeps a reference to the
// options, so they must live as long as the builder.
class Builder {
public:
    Builder(const FileTree& files, const ImageOptions& options) : options_(options) {
        udf_ = options.fileSystems != FileSystems::kIso9660;
        iso_ = options.fileSystems != FileSystems::kUdf;
        // ISO 9660 would need the chained file's blocks in order.
        if (iso_ && !options.chained.empty()) throw std::logic_error("a chained file needs an image of UDF alone");
        // The root has to be first: add() starts from index 0 and also uses 0 to mean that no
        // child was found.
        nodes_.push_back(Node{});
        nodes_[0].folder = true;
        for (const auto& [path, data] : files) add(path, data);
    }

    BuiltImage build() {
        // Must run before anything is written: the descriptors record sectors of nodes that come
        // later in the list, and both the partition length and the ISO volume size depend on
        // `end_`.
        allocate();
        recognition();
        if (udf_) {
            volume();
            for (const Node& node : nodes_) node.folder ? udfFolder(node) : udfFile(node);
        }
        if (iso_) {
            for (const Node& node : nodes_) {
                if (node.folder) isoFolder(node);
            }
        }
        for (const Node& node : nodes_) {
            // An embedded file's bytes already sit in its UDF entry. ISO 9660 has no such form, so
            // with it present the data also gets sectors of its own.
            if (!node.folder && !(embedded(node) && !iso_)) fileData(node);
        }
        image_.size = end_ * kSectorBytes;
        return std::move(image_);
    }

private:
    const ImageOptions& options_;
    bool udf_ = true;
    bool iso_ = true;
    std::vector<Node> nodes_;
    BuiltImage image_;
    uint64_t end_ = 0;

    // Walks the path part by part and creates the folders it lacks: "A/B.IFO" makes the folder "A"
    // under the root, then the file "A/B.IFO" under it. Nodes are matched by the path as given,
    // not by the recorded name, so lower-casing does not affect the lookup. A path given twice
    // keeps its first data.
    void add(const std::string& path, const Bytes& data) {
        std::size_t parent = 0;
        std::size_t from = 0;
        for (;;) {
            const std::size_t slash = path.find('/', from);
            const bool last = slash == std::string::npos;
            const std::string part = path.substr(from, last ? std::string::npos : slash - from);
            const std::string sofar = path.substr(0, last ? std::string::npos : slash);
            std::size_t found = 0;
            for (std::size_t child : nodes_[parent].children) {
                if (nodes_[child].path == sofar) found = child;
            }
            if (found == 0) {
                Node node;
                node.name = options_.lowerCase ? lower(part) : part;
                node.path = sofar;
                node.folder = !last;
                node.data = last ? &data : nullptr;
                node.parent = parent;
                // The index is taken before push_back, which may move all nodes; from here on they
                // are reached only through `nodes_`.
                found = nodes_.size();
                nodes_.push_back(node);
                nodes_[parent].children.push_back(found);
            }
            if (last) return;
            parent = found;
            from = slash + 1;
        }
    }

    // An empty option means that nothing is embedded; without that test the root, whose path is
    // empty, would match.
    bool embedded(const Node& node) const { return !options_.embedded.empty() && node.path == options_.embedded; }
    // The allocation type stored in the entry's flags: 0 for short descriptors, 1 for long ones, 3
    // when the content itself takes their place.
    uint8_t adKind(const Node& node) const {
        if (embedded(node)) return 3;
        return options_.longAllocation ? 1 : 0;
    }
    std::size_t adSize() const { return options_.longAllocation ? 16 : 8; }
    std::size_t entryBase() const { return options_.extendedEntries ? kExtendedEntryBase : kEntryBase; }
    uint16_t tagVersion() const { return options_.extendedEntries ? 3 : 2; }

    // 38 fixed bytes and the name, rounded up to a multiple of 4: an empty name takes 40 bytes, a
    // name of 9 takes 48.
    static std::size_t identifierSize(std::size_t nameBytes) { return (38 + nameBytes + 3) / 4 * 4; }
    // A recorded name replaces the encoded one byte for byte, so it must bring its own leading
    // compression byte if it is to have one.
    Bytes udfName(const Node& node) const {
        const auto recorded = options_.recordedNames.find(node.path);
        return recorded != options_.recordedNames.end() ? recorded->second : compressedName(node.name, options_.wideNames);
    }

    std::string isoName(const Node& node) const { return node.folder ? node.name : node.name + ";1"; }
    // 33 fixed bytes and the name, padded to an even size: a one-byte name takes 34 bytes, a
    // 12-byte name 46.
    static std::size_t recordSize(std::size_t nameLength) { return (33 + nameLength + 1) / 2 * 2; }

    // Lays out the sectors: the root directory, then (beyond `beyond` if
    // asked) the other folders, the files' entries, and the files' data.
    void allocate() {
        uint64_t cursor = kPartitionStart;
        if (udf_) ++cursor;  // the file set descriptor
        for (Node& node : nodes_) {
            if (!node.folder) continue;
            // The root stays near the start, so that only what hangs below it moves to high
            // sectors. A `beyond` of 4 GiB, for example, puts the next folder at sector 2097152 or
            // later.
            if (&node != &nodes_[0] && options_.beyond > 0) cursor = std::max(cursor, sectorsFor(options_.beyond));
            // Starts with the nameless identifier that leads to the parent. This sum must match
            // the stream that udfFolder builds, or the folder would run into the sectors behind
            // it.
            node.identifiersSize = identifierSize(0);
            // The records for the folder itself and for its parent, 34 bytes each.
            uint64_t isoUsed = 2 * recordSize(1);
            for (std::size_t child : node.children) {
                node.identifiersSize += identifierSize(udfName(nodes_[child]).size());
                const std::size_t record = recordSize(isoName(nodes_[child]).size());
                // The same rule as in isoFolder's append; if the two differed, the extent would
                // not have the size recorded here.
                if (isoUsed % kSectorBytes + record > kSectorBytes) isoUsed = sectorsFor(isoUsed) * kSectorBytes;  // records never cross sectors
                isoUsed += record;
            }
            if (udf_) {
                node.entrySector = cursor++;
                if (!embedded(node)) {
                    node.dataSector = cursor;
                    cursor += sectorsFor(node.identifiersSize);
                }
            }
            if (iso_) {
                node.isoSector = cursor;
                node.isoSize = sectorsFor(isoUsed) * kSectorBytes;
                cursor += sectorsFor(isoUsed);
            }
        }
        if (options_.beyond > 0) cursor = std::max(cursor, sectorsFor(options_.beyond));
        for (Node& node : nodes_) {
            if (node.folder || !udf_) continue;
            node.entrySector = cursor++;
            if (node.path == options_.chained) {
                node.chainSector = cursor;
                // Each block of the file gets an allocation extent of its own, and an empty file
                // still gets one, because its entry points to a first extent in any case.
                cursor += std::max<uint64_t>(1, sectorsFor(node.data->size()));
            }
        }
        for (Node& node : nodes_) {
            if (node.folder || (embedded(node) && !iso_)) continue;
            node.dataSector = cursor;
            // An empty file takes no room, so its data sector may equal that of the next file;
            // fileData writes nothing for it.
            cursor += sectorsFor(node.data->size());
        }
        end_ = std::max(cursor, kPartitionStart + 1);
    }

    // Adds a piece and, unless `place` is empty, records its position under that name. The pieces
    // never overlap, so it is enough to look at the neighbours on either side. One that ends at
    // 4096 and one that starts there are both accepted. An overlap means the layout is wrong and
    // throws before the image changes.
    void put(const std::string& place, uint64_t position, Bytes bytes) {
        const auto next = image_.pieces.lower_bound(position);
        const bool overlaps = (next != image_.pieces.end() && next->first < position + bytes.size()) ||
                              (next != image_.pieces.begin() && std::prev(next)->first + std::prev(next)->second.size() > position);
        if (overlaps) throw std::logic_error("two pieces of the image overlap at " + place);
        if (!place.empty()) image_.places[place] = position;
        image_.pieces[position] = std::move(bytes);
    }

    static Bytes recognitionDescriptor(const std::string& identifier, uint8_t type) {
        Bytes sector(kSectorBytes, 0);
        sector[0] = type;
        putText(sector, 1, identifier);
        sector[6] = 1;
        return sector;
    }

    void recognition() {
        // The descriptors follow one another from sector 16. With both file systems the ISO
        // primary and its terminator take 16 and 17 and the three UDF ones 18 to 20; with UDF
        // alone these start at 16.
        uint64_t sector = 16;
        if (iso_) {
            put("primary", sector++ * kSectorBytes, isoPrimary());
            put("", sector++ * kSectorBytes, recognitionDescriptor("CD001", 255));
        }
        if (udf_) {
            put("", sector++ * kSectorBytes, recognitionDescriptor("BEA01", 0));
            put("nsr", sector++ * kSectorBytes, recognitionDescriptor(options_.extendedEntries ? "NSR03" : "NSR02", 0));
            put("", sector++ * kSectorBytes, recognitionDescriptor("TEA01", 0));
        }
    }

    // An allocation descriptor of the size the options ask for. The top two bits of `length` are
    // the extent's type, so a plain length must stay below 2^30.
    Bytes shortOrLong(uint32_t length, uint64_t block) const {
        Bytes ad(adSize(), 0);
        putLE(ad, 0, length, 4);
        putLE(ad, 4, block, 4);
        return ad;  // a long_ad's partition reference, at 8, is 0
    }

    void volume() {
        // Writes the same four descriptors twice, at sectors 32 to 35 and 48 to 51. The copies
        // differ only in their tags, which hold the sector they stand in, so each has to be sealed
        // separately.
        for (const auto& [name, first] : {std::pair<std::string, uint64_t>{"main", kMainSequence}, {"reserve", kReserveSequence}}) {
            uint64_t sector = first;
            Bytes primary(kSectorBytes, 0);
            putLE(primary, 16, 1, 4);
            putText(primary, 24, std::string("\x08TESTDISC"));
            tag(primary, 1, sector, 512, tagVersion());
            put(name + " primary volume", sector++ * kSectorBytes, primary);

            Bytes partition(kSectorBytes, 0);
            putLE(partition, 16, 2, 4);
            putLE(partition, 20, 1, 2);  // allocated
            putText(partition, 25, options_.extendedEntries ? "+NSR03" : "+NSR02");
            putLE(partition, 184, 1, 4);  // read-only
            putLE(partition, 188, kPartitionStart, 4);
            // Reaches to the end of the image, so it covers all blocks that allocate() handed out.
            putLE(partition, 192, end_ - kPartitionStart, 4);
            tag(partition, 5, sector, 512, tagVersion());
            put(name + " partition", sector++ * kSectorBytes, partition);

            Bytes logical(kSectorBytes, 0);
            putLE(logical, 16, 3, 4);
            putText(logical, 21, "OSTA Compressed Unicode");
            putLE(logical, 212, kSectorBytes, 4);
            putText(logical, 217, "*OSTA UDF Compliant");
            putLE(logical, 248, kSectorBytes, 4);  // the file set descriptor: block 0 of partition 0
            // One map of type 1, six bytes long, for volume 1 and partition 0.
            Bytes maps = {1, 6, 1, 0, 0, 0};
            // Any other type is added as a second map of 64 bytes behind the ordinary one. The
            // file set still refers to the first map, so the image keeps a plain way in beside the
            // map under test.
            if (options_.partitionMapType != 1) {
                Bytes other(64, 0);
                other[0] = options_.partitionMapType;
                other[1] = 64;
                putText(other, 5, "*UDF Metadata Partition");
                maps.insert(maps.end(), other.begin(), other.end());
            }
            putLE(logical, 264, maps.size(), 4);
            putLE(logical, 268, options_.partitionMapType != 1 ? 2 : 1, 4);
            std::copy(maps.begin(), maps.end(), logical.begin() + 440);
            // The maps vary in size, so the sealed length does too: 446 bytes with one map, 510
            // with two.
            tag(logical, 6, sector, 440 + maps.size(), tagVersion());
            put(name + " logical volume", sector++ * kSectorBytes, logical);

            Bytes terminating(kSectorBytes, 0);
            tag(terminating, 8, sector, 512, tagVersion());
            put(name + " terminating", sector * kSectorBytes, terminating);
        }
        // The anchor at sector 256 leads to both sequences. It gives each the full 16 sectors,
        // 32768 bytes, though the terminating descriptor ends them after four.
        Bytes anchor(kSectorBytes, 0);
        putLE(anchor, 16, kSequenceSectors * kSectorBytes, 4);
        putLE(anchor, 20, kMainSequence, 4);
        putLE(anchor, 24, kSequenceSectors * kSectorBytes, 4);
        putLE(anchor, 28, kReserveSequence, 4);
        tag(anchor, 2, 256, 512, tagVersion());
        put("anchor", 256 * kSectorBytes, anchor);

        Bytes fileSet(kSectorBytes, 0);
        putText(fileSet, 49, "OSTA Compressed Unicode");
        putLE(fileSet, 400, kSectorBytes, 4);
        // The root's entry is in block 1, right behind this descriptor. Inside the partition, tags
        // and pointers hold block numbers, which is why this tag's location is 0, while the volume
        // descriptors use absolute sectors.
        putLE(fileSet, 404, nodes_[0].entrySector - kPartitionStart, 4);
        putText(fileSet, 417, "*OSTA UDF Compliant");
        tag(fileSet, 256, 0, 512, tagVersion());
        put("file set", kPartitionStart * kSectorBytes, fileSet);
    }

    uint64_t block(uint64_t sector) const { return sector - kPartitionStart; }

    // The block that a folder's entry in its parent points to.
    uint64_t recordedEntry(const Node& node) const {
        // With the loop option the root's first child, if it is a folder, points back at the
        // root's own entry. Its own entry is still written, but the root no longer leads there.
        // isoFolder applies the same rule to its records.
        const bool loops = options_.directoryLoop && node.folder && node.parent == 0 && nodes_[0].children.front() == index(node);
        return block(loops ? nodes_[0].entrySector : node.entrySector);
    }
    // Works by address, so the reference must be to an element of `nodes_` and not to a copy.
    std::size_t index(const Node& node) const { return static_cast<std::size_t>(&node - nodes_.data()); }

    // `descriptors` holds allocation descriptors or, for kind 3, the content itself. `length` is
    // the size of the file or identifier stream, whichever form it takes.
    Bytes fileEntry(const Node& node, uint8_t fileType, uint64_t length, const Bytes& descriptors, uint8_t kind) const {
        Bytes entry(kSectorBytes, 0);
        const std::size_t base = entryBase();
        // An entry fills one sector, which leaves 2048 - 176 = 1872 bytes for embedded content, or
        // 1832 in an extended entry.
        if (base + descriptors.size() > kSectorBytes) throw std::logic_error("the entry of " + node.path + " cannot hold its data");
        putLE(entry, 20, 4, 2);  // strategy 4: one entry
        putLE(entry, 24, 1, 2);
        entry[27] = fileType;
        putLE(entry, 34, kind, 2);
        putLE(entry, 44, 0x14A5, 4);  // read and execute for all
        putLE(entry, 48, 1, 2);
        putLE(entry, 56, length, 8);
        // The two entry forms differ here: the extended one has the object size at byte 64, the
        // plain one the number of blocks recorded.
        putLE(entry, 64, options_.extendedEntries ? length : sectorsFor(length), 8);
        putLE(entry, options_.extendedEntries ? 212 : 172, descriptors.size(), 4);
        std::copy(descriptors.begin(), descriptors.end(), entry.begin() + static_cast<std::ptrdiff_t>(base));
        tag(entry, options_.extendedEntries ? 266 : 261, block(node.entrySector), base + descriptors.size(), tagVersion());
        return entry;
    }

    Bytes identifier(uint8_t characteristics, const Bytes& name, uint64_t entryBlock, uint64_t location) const {
        Bytes fid(identifierSize(name.size()), 0);
        putLE(fid, 16, 1, 2);
        fid[18] = characteristics;
        // The length has a single byte, so a name must not exceed 255 bytes, compression byte
        // included.
        fid[19] = static_cast<uint8_t>(name.size());
        putLE(fid, 20, kSectorBytes, 4);
        putLE(fid, 24, entryBlock, 4);
        std::copy(name.begin(), name.end(), fid.begin() + 38);
        // The CRC takes in the padding as well, since the whole rounded size is sealed.
        tag(fid, 257, location, fid.size(), tagVersion());
        return fid;
    }

    // Builds the folder's identifiers as one stream and puts it either into the entry or into
    // sectors of its own. Places are first kept as offsets into the stream and become image
    // positions once it is clear where the stream goes.
    void udfFolder(const Node& node) {
        const bool inEntry = embedded(node);
        // Embedded identifiers name the entry's block; others the block they start in.
        Bytes stream;
        std::vector<std::pair<std::string, std::size_t>> where;
        auto append = [&](uint8_t characteristics, const Bytes& name, uint64_t entryBlock, const std::string& place) {
            // Depends on how much has been appended so far: an identifier that starts at offset
            // 4088 of the stream is tagged with the folder's first block plus 1, even if it runs
            // on into the next.
            const uint64_t location = inEntry ? block(node.entrySector) : block(node.dataSector) + stream.size() / kSectorBytes;
            const Bytes fid = identifier(characteristics, name, entryBlock, location);
            if (!place.empty()) where.emplace_back(place, stream.size());
            stream.insert(stream.end(), fid.begin(), fid.end());
        };
        // The parent comes first: 0x0A joins the bits for a directory (2) and a parent (8). In the
        // root it leads back to the root.
        append(0x0A, {}, block(nodes_[node.parent].entrySector), "");
        for (std::size_t child : node.children) {
            const Node& item = nodes_[child];
            append(item.folder ? 0x02 : 0x00, udfName(item), recordedEntry(item),
                   "identifier:" + item.path);
        }
        const uint64_t entryPosition = node.entrySector * kSectorBytes;
        if (inEntry) {
            put("entry:" + node.path, entryPosition, fileEntry(node, 4, stream.size(), stream, 3));
            // Set directly instead of through put(), as these places lie inside the piece just
            // added and would count as overlapping it.
            for (const auto& [place, offset] : where) image_.places[place] = entryPosition + entryBase() + offset;
            return;
        }
        // Records the exact size of the stream, so it has to come before the padding to whole
        // sectors below.
        put("entry:" + node.path, entryPosition, fileEntry(node, 4, stream.size(), shortOrLong(static_cast<uint32_t>(stream.size()), block(node.dataSector)), adKind(node)));
        const uint64_t streamPosition = node.dataSector * kSectorBytes;
        for (const auto& [place, offset] : where) image_.places[place] = streamPosition + offset;
        stream.resize(static_cast<std::size_t>(sectorsFor(stream.size()) * kSectorBytes), 0);
        put("directory:" + node.path, streamPosition, stream);
    }

    void udfFile(const Node& node) {
        const Bytes& data = *node.data;
        const uint64_t entryPosition = node.entrySector * kSectorBytes;
        if (embedded(node)) {
            put("entry:" + node.path, entryPosition, fileEntry(node, 5, data.size(), data, 3));
            return;
        }
        if (node.path != options_.chained) {
            // An empty file has an entry without any allocation descriptor.
            const Bytes ads = data.empty() ? Bytes{} : shortOrLong(static_cast<uint32_t>(data.size()), block(node.dataSector));
            put("entry:" + node.path, entryPosition, fileEntry(node, 5, data.size(), ads, adKind(node)));
            return;
        }
        // Block i of the file lies at the i-th sector from the end of its data;
        // the entry holds only the way to the first allocation extent.
        const uint64_t blocks = std::max<uint64_t>(1, sectorsFor(data.size()));
        auto continuation = [&](uint64_t i) {
            // Type 3 in the top two bits marks an extent that holds further descriptors instead of
            // data; with a one-sector length this gives 0xC0000800.
            return shortOrLong(static_cast<uint32_t>((3u << 30) | kSectorBytes), block(node.chainSector + i));
        };
        put("entry:" + node.path, entryPosition, fileEntry(node, 5, data.size(), continuation(0), adKind(node)));
        for (uint64_t i = 0; i < blocks; ++i) {
            // For 5000 bytes the three lengths are 2048, 2048 and 904. The inner minimum keeps the
            // subtraction from going below zero, and an empty file's one extent gets length 0.
            const uint64_t length = std::min<uint64_t>(kSectorBytes, data.size() - std::min<uint64_t>(data.size(), i * kSectorBytes));
            Bytes ads = shortOrLong(static_cast<uint32_t>(length), block(node.dataSector + blocks - 1 - i));
            // The last extent has no onward descriptor, and that ends the chain.
            if (i + 1 < blocks) {
                const Bytes next = continuation(i + 1);
                ads.insert(ads.end(), next.begin(), next.end());
            }
            Bytes extent(kSectorBytes, 0);
            // Each extent names the one before it, and the first names the file's entry.
            putLE(extent, 16, i == 0 ? block(node.entrySector) : block(node.chainSector + i - 1), 4);
            putLE(extent, 20, ads.size(), 4);
            std::copy(ads.begin(), ads.end(), extent.begin() + 24);
            tag(extent, 258, block(node.chainSector + i), 24 + ads.size(), tagVersion());
            put("allocation:" + node.path + "#" + std::to_string(i), (node.chainSector + i) * kSectorBytes, extent);
        }
    }

    void fileData(const Node& node) {
        const Bytes& data = *node.data;
        if (data.empty()) return;
        if (node.path == options_.chained && udf_) {
            // Must mirror the order in udfFile: for three blocks, block 0 goes to the third sector
            // and block 2 to the first. Only block 0 carries the place name, so "data:" leads to
            // where the content starts, not to the lowest sector.
            const uint64_t blocks = sectorsFor(data.size());
            for (uint64_t i = 0; i < blocks; ++i) {
                Bytes piece(kSectorBytes, 0);
                const auto from = static_cast<std::ptrdiff_t>(i * kSectorBytes);
                const auto to = static_cast<std::ptrdiff_t>(std::min<uint64_t>(data.size(), (i + 1) * kSectorBytes));
                std::copy(data.begin() + from, data.begin() + to, piece.begin());
                put(i == 0 ? "data:" + node.path : "", (node.dataSector + blocks - 1 - i) * kSectorBytes, piece);
            }
            return;
        }
        Bytes piece = data;
        piece.resize(static_cast<std::size_t>(sectorsFor(data.size()) * kSectorBytes), 0);
        put("data:" + node.path, node.dataSector * kSectorBytes, piece);
    }

    // One directory record; flag 2 marks a folder. Its first byte holds the whole record's size,
    // so the name must be short enough for that to fit in a byte.
    Bytes isoRecord(uint64_t sector, uint64_t length, uint8_t flags, const std::string& name) const {
        Bytes record(recordSize(name.size()), 0);
        record[0] = static_cast<uint8_t>(record.size());
        putBoth32(record, 2, static_cast<uint32_t>(sector));
        putBoth32(record, 10, static_cast<uint32_t>(length));
        record[18] = 120;  // 2020
        record[19] = 1;
        record[20] = 1;
        record[25] = flags;
        putBoth16(record, 28, 1);
        record[32] = static_cast<uint8_t>(name.size());
        putText(record, 33, name);
        return record;
    }

    Bytes isoPrimary() const {
        Bytes primary = recognitionDescriptor("CD001", 1);
        putText(primary, 8, std::string(32, ' '));
        putText(primary, 40, "TESTDISC" + std::string(24, ' '));
        putBoth32(primary, 80, static_cast<uint32_t>(end_));
        putBoth16(primary, 120, 1);
        putBoth16(primary, 124, 1);
        putBoth16(primary, 128, kSectorBytes);
        // The root's own record sits inside the descriptor at byte 156. Its one-byte name, a zero,
        // makes it 34 bytes long.
        const Bytes root = isoRecord(nodes_[0].isoSector, nodes_[0].isoSize, 2, std::string(1, '\0'));
        std::copy(root.begin(), root.end(), primary.begin() + 156);
        primary[881] = 1;
        return primary;
    }

    void isoFolder(const Node& node) {
        const Node& parent = nodes_[node.parent];
        Bytes extent;
        auto append = [&](const Bytes& record, const std::string& place) {
            // A record that would cross a sector boundary starts in the next sector, and zeros
            // fill the rest: with 2040 bytes used, a 46-byte record goes to 2048.
            if (extent.size() % kSectorBytes + record.size() > kSectorBytes) extent.resize(static_cast<std::size_t>(sectorsFor(extent.size()) * kSectorBytes), 0);
            if (!place.empty()) image_.places[place] = node.isoSector * kSectorBytes + extent.size();
            extent.insert(extent.end(), record.begin(), record.end());
        };
        // The names 0 and 1 stand for the folder itself and its parent; the root gives itself for
        // both.
        append(isoRecord(node.isoSector, node.isoSize, 2, std::string(1, '\0')), "");
        append(isoRecord(parent.isoSector, parent.isoSize, 2, std::string(1, '\1')), "");
        for (std::size_t child : node.children) {
            const Node& item = nodes_[child];
            // Only the target changes: the record keeps the folder's own name but holds the root's
            // sector and size.
            const bool loops = options_.directoryLoop && item.folder && node.children.front() == child && index(node) == 0;
            const Node& target = loops ? nodes_[0] : item;
            append(item.folder ? isoRecord(target.isoSector, target.isoSize, 2, isoName(item))
                               : isoRecord(item.dataSector, item.data->size(), 0, isoName(item)),
                   "record:" + item.path);
        }
        // Pads to the size from allocate(), which the records that point to this folder already
        // hold.
        extent.resize(static_cast<std::size_t>(node.isoSize), 0);
        put("iso:" + node.path, node.isoSector * kSectorBytes, extent);
    }
};

}  // namespace

uint64_t BuiltImage::at(const std::string& place) const {
    const auto found = places.find(place);
    if (found == places.end()) throw std::logic_error("the image has no " + place);
    return found->second;
}

// Works like a positioned file read: returns the number of bytes delivered, fewer than asked when
// the image ends first, and 0 from its end on. The buffer is zeroed up front, so only stored
// pieces have to be copied and holes need no further care.
int64_t BuiltImage::read(uint64_t position, void* buffer, std::size_t count) const {
    if (position >= size) return 0;
    const uint64_t end = std::min<uint64_t>(size, position + count);
    auto* out = static_cast<uint8_t*>(buffer);
    std::fill(out, out + (end - position), uint8_t{0});
    // The search finds the first piece that starts after `position`; the one before it may still
    // reach into the range. If it ends too early, `from` is not below `to` and nothing is copied.
    // From a 100-byte piece at 2048, read(2100, ..., 10) takes bytes 52 to 61.
    auto piece = pieces.upper_bound(position);
    if (piece != pieces.begin()) --piece;
    for (; piece != pieces.end() && piece->first < end; ++piece) {
        const uint64_t from = std::max(piece->first, position);
        const uint64_t to = std::min<uint64_t>(piece->first + piece->second.size(), end);
        if (from < to) {
            std::copy(piece->second.begin() + static_cast<std::ptrdiff_t>(from - piece->first),
                      piece->second.begin() + static_cast<std::ptrdiff_t>(to - piece->first), out + (from - position));
        }
    }
    return static_cast<int64_t>(end - position);
}

// The patch must fit within one existing piece; holes are not filled, and a patch across two
// pieces throws. Tags are left alone, so a patched descriptor needs reseal() if its CRC is to
// match again.
void BuiltImage::patch(uint64_t position, const Bytes& bytes) {
    auto piece = pieces.upper_bound(position);
    if (piece == pieces.begin()) throw std::logic_error("no piece holds the patch");
    --piece;
    if (position + bytes.size() > piece->first + piece->second.size()) throw std::logic_error("no piece holds the patch");
    std::copy(bytes.begin(), bytes.end(), piece->second.begin() + static_cast<std::ptrdiff_t>(position - piece->first));
}

void BuiltImage::patchLE(uint64_t position, uint64_t value, int bytes) {
    Bytes encoded(static_cast<std::size_t>(bytes), 0);
    putLE(encoded, 0, value, bytes);
    patch(position, encoded);
}

namespace {
// Steps back to the piece that starts at or before `position`, so it also finds tags in the middle
// of a piece, such as identifiers in a directory stream. The pointer leads into the piece's own
// bytes and holds only until that piece is resized or removed.
uint8_t* tagAt(BuiltImage& image, uint64_t position) {
    auto piece = image.pieces.upper_bound(position);
    if (piece == image.pieces.begin()) throw std::logic_error("no descriptor there");
    --piece;
    return piece->second.data() + (position - piece->first);
}
}  // namespace

// Computes CRC and checksum anew over the length that the tag gives at this moment, so a patched
// CRC length takes effect here.
void BuiltImage::reseal(const std::string& place) { sealTag(tagAt(*this, at(place))); }

// Spoils one thing and keeps the rest of the tag consistent, so that a reader has to notice that
// very fault. The location and the identifier lie in the tag, outside the CRC's range, and need
// just a new checksum.
void BuiltImage::damageTag(const std::string& place, TagDamage damage) {
    uint8_t* tag = tagAt(*this, at(place));
    switch (damage) {
        case TagDamage::kChecksum:
            tag[4] = static_cast<uint8_t>(tag[4] + 1);
            // Leaves before the last line, which would otherwise repair the checksum.
            return;
        case TagDamage::kCrc:
            // Sealing first makes the CRC right even after a patch, so flipping one bit is sure to
            // make it wrong.
            sealTag(tag);
            tag[8] ^= 1;
            break;
        case TagDamage::kLocation:
            tag[12] = static_cast<uint8_t>(tag[12] + 1);
            break;
        case TagDamage::kIdentifier:
            tag[1] ^= 2;  // 261 becomes 773, 6 becomes 518: identifiers that no descriptor has
            break;
    }
    tag[bytes::kTagChecksumOffset] = bytes::tagChecksum(tag);
}

// Drops the pieces that start at or past `length` and trims the one that crosses it. Cutting to
// more than the current size leaves the image as it is. `places` keeps its names, also those whose
// bytes are gone.
void BuiltImage::cut(uint64_t length) {
    while (!pieces.empty() && pieces.rbegin()->first >= length) pieces.erase(std::prev(pieces.end()));
    if (!pieces.empty()) {
        auto& last = *pieces.rbegin();
        if (last.first + last.second.size() > length) last.second.resize(static_cast<std::size_t>(length - last.first));
    }
    size = std::min(size, length);
}

// Works on a copy, since a zero byte may be added at the very end: with a size of 4096 and the
// last piece ending at 3000, byte 4095 is written and the file gets its full length.
void BuiltImage::write(const std::string& path) const {
    std::map<uint64_t, Bytes> all = pieces;
    // A hole at the end would leave the file short of the image.
    if (size > 0 && (all.empty() || all.rbegin()->first + all.rbegin()->second.size() < size)) all[size - 1] = Bytes{0};
    writePieces(path, all);
}

// Changes both byte orders of an ISO 9660 number together, so the two halves still agree.
void BuiltImage::patchBoth32(uint64_t position, uint32_t value) {
    Bytes encoded(8, 0);
    putBoth32(encoded, 0, value);
    patch(position, encoded);
}

// Refuses overlaps as the builder does, because reads and patches rely on the pieces being apart.
// The image grows if the new piece ends past its size.
void BuiltImage::add(uint64_t position, Bytes bytes) {
    const auto next = pieces.lower_bound(position);
    const bool overlaps = (next != pieces.end() && next->first < position + bytes.size()) ||
                          (next != pieces.begin() && std::prev(next)->first + std::prev(next)->second.size() > position);
    if (overlaps) throw std::logic_error("a piece already holds byte " + std::to_string(position));
    size = std::max<uint64_t>(size, position + bytes.size());
    pieces[position] = std::move(bytes);
}

namespace {
// fuzz_image's input: the faults (2 bytes), the length in sectors (4), then
// records of a sector number (4), a count (2) and the sector's first bytes.
constexpr std::size_t kFuzzReadFault = 0;
constexpr std::size_t kFuzzMend = 1;
constexpr std::size_t kFuzzSectors = 2;
constexpr std::size_t kFuzzHeaderSize = 6;
constexpr std::size_t kFuzzRecordSector = 0;
constexpr std::size_t kFuzzRecordCount = 4;
constexpr std::size_t kFuzzRecordHeaderSize = 6;
// Only this bit of the byte counts when the input is read back.
constexpr uint8_t kFuzzMendBit = 1;
}  // namespace

// The size is kept in whole sectors, so an image of 5000 bytes comes back as three sectors, 6144
// bytes. Place names are not part of the input.
Bytes BuiltImage::fuzzInput(const FuzzFaults& faults) const {
    const uint64_t sectors = sectorsFor(size);
    if (sectors > UINT32_MAX) throw std::logic_error("fuzz_image's input holds at most 2^32 sectors");
    Bytes input(kFuzzHeaderSize, 0);
    input[kFuzzReadFault] = faults.read;
    input[kFuzzMend] = faults.mendTags ? kFuzzMendBit : 0;
    putLE(input, kFuzzSectors, sectors, 4);
    // A set, so that a sector touched by several pieces gets one record and the records come out
    // in rising order.
    std::set<uint64_t> held;
    for (const auto& [position, bytes] : pieces) {
        if (bytes.empty() || position >= size) continue;
        const uint64_t last = std::min<uint64_t>(size, position + bytes.size()) - 1;
        for (uint64_t sector = position / kSectorBytes; sector <= last / kSectorBytes; ++sector) held.insert(sector);
    }
    Bytes sector(kSectorBytes);
    for (uint64_t number : held) {
        // The last sector may be read only in part, and bytes from the sector before must not
        // remain behind it.
        std::fill(sector.begin(), sector.end(), uint8_t{0});
        read(number * kSectorBytes, sector.data(), sector.size());
        std::size_t used = sector.size();
        while (used > 0 && sector[used - 1] == 0) --used;
        // Trailing zeros are left out, and so are sectors of nothing but zeros, because what is
        // not recorded reads as zero anyway. A sector whose last nonzero byte is number 99 makes a
        // record of 6 + 100 bytes.
        if (used == 0) continue;
        const std::size_t at = input.size();
        input.resize(at + kFuzzRecordHeaderSize);
        putLE(input, at + kFuzzRecordSector, number, 4);
        putLE(input, at + kFuzzRecordCount, used, 2);
        input.insert(input.end(), sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(used));
    }
    return input;
}

// The pieces point into `input` instead of copying it, so the input must outlive this object.
// Input shorter than the header gives no pieces.
FuzzImage::FuzzImage(const std::uint8_t* input, std::size_t size) {
    if (size < kFuzzHeaderSize) return;
    size_ = uint64_t{bytes::le32(input + kFuzzSectors)} * kSectorBytes;
    // As the harness reads it: a count above a sector means a sector, a
    // record cut short keeps what it has, a later record of a sector wins.
    for (std::size_t at = kFuzzHeaderSize; at + kFuzzRecordHeaderSize <= size;) {
        const uint64_t number = bytes::le32(input + at + kFuzzRecordSector);
        std::size_t count = std::min<std::size_t>(kSectorBytes, bytes::le16(input + at + kFuzzRecordCount));
        at += kFuzzRecordHeaderSize;
        // The loop condition has ensured that the record's header is complete, so `size - at`
        // cannot go below zero. A record with a count of 0 still becomes a piece and can replace
        // an earlier one of its sector.
        count = std::min(count, size - at);
        pieces_.push_back({number * kSectorBytes, input + at, count});
        at += count;
    }
    // Most inputs give their sectors in order: sorted already, they need no sorting's room.
    const auto before = [](const Piece& a, const Piece& b) { return a.position < b.position; };
    // The sort has to be stable: among records of one sector the input's order decides which is
    // the last.
    if (!std::is_sorted(pieces_.begin(), pieces_.end(), before)) std::stable_sort(pieces_.begin(), pieces_.end(), before);
    // Of the records of one sector, now side by side in their order, the last.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        // Keeps an element only if the next one has another position: 2048, 2048, 4096 leaves the
        // second and the third. `kept` never passes `i`, so the vector can be packed in place.
        if (i + 1 == pieces_.size() || pieces_[i + 1].position != pieces_[i].position) pieces_[kept++] = pieces_[i];
    }
    pieces_.resize(kept);
}

// Gives the same results as BuiltImage::read, but searches a sorted vector. The constructor left
// one piece a sector, none longer than a sector, so a single step back from the search result is
// enough.
int64_t FuzzImage::read(uint64_t position, void* buffer, std::size_t count) const {
    if (position >= size_) return 0;
    const uint64_t end = std::min<uint64_t>(size_, position + count);
    auto* out = static_cast<uint8_t*>(buffer);
    std::fill(out, out + (end - position), uint8_t{0});
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), position,
                                  [](uint64_t at, const Piece& p) { return at < p.position; });
    if (piece != pieces_.begin()) --piece;
    for (; piece != pieces_.end() && piece->position < end; ++piece) {
        const uint64_t from = std::max(piece->position, position);
        const uint64_t to = std::min<uint64_t>(piece->position + piece->count, end);
        if (from < to) std::copy(piece->bytes + (from - piece->position), piece->bytes + (to - piece->position), out + (from - position));
    }
    return static_cast<int64_t>(end - position);
}

// The reverse of fuzzInput. The bytes are copied, so the image does not depend on `input`
// afterwards. It has no places, so at(), reseal() and damageTag() throw on it. Missing fault bytes
// count as 0.
BuiltImage imageOfFuzzInput(const Bytes& input, FuzzFaults* faults) {
    BuiltImage image;
    if (faults != nullptr) {
        faults->read = input.size() > kFuzzReadFault ? input[kFuzzReadFault] : 0;
        faults->mendTags = input.size() > kFuzzMend && (input[kFuzzMend] & kFuzzMendBit) != 0;
    }
    const FuzzImage view(input.data(), input.size());
    image.size = view.size();
    for (const FuzzImage::Piece& piece : view.pieces()) {
        image.pieces[piece.position] = Bytes(piece.bytes, piece.bytes + piece.count);
    }
    return image;
}

// Lets callers seal descriptors they made themselves. The body must be filled in first, and
// `length` must be at least the tag's 16 bytes and within the descriptor.
void tagDescriptor(Bytes& descriptor, uint16_t identifier, uint64_t location, std::size_t length, uint16_t version) {
    tag(descriptor, identifier, location, length, version);
}

BuiltImage buildImage(const FileTree& files, const ImageOptions& options) { return Builder(files, options).build(); }

FileTree filesOf(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting makes the same folder give the same image
    // each time. Subfolders are skipped, not searched.
    std::sort(names.begin(), names.end());
    FileTree files;
    for (const std::string& name : names) {
        files.emplace_back(prefix + "/" + name, readFileBytes((std::filesystem::path(folder) / name).string()));
    }
    return files;
}
