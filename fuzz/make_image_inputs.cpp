// Writes inputs for fuzz_image in its sparse form (see fuzz_image.cpp), all
// through the image builder.
//
//   make_image_inputs limits DIR           the images on the reader's limits
//   make_image_inputs seed OUT IMAGE DISC  converts the image file IMAGE, made
//                                          from the folder DISC, into OUT
//   make_image_inputs outcomes INPUT...    what the reader makes of each input
//   make_image_inputs check KEPT DIR       writes the limits into DIR and
//                                          fails unless each gives the reader
//                                          the outcome of its namesake in KEPT
//
// A seed keeps the image's file-system sectors and drops the zeros and the
// file data, from the first block of one of DISC's files to the last: the
// reader never looks inside file data, and the fuzzer then works on the
// blocks that it does read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "discimage/discimage.h"
#include "image_builder.h"

namespace {

namespace fs = std::filesystem;

// Most limits damage or reshape this one file and leave the BUP beside it whole, so the two
// lookups in outcomeOf show whether the trouble stays with the one.
constexpr const char* kIfo = "VIDEO_TS/VIDEO_TS.IFO";
constexpr const char* kBup = "VIDEO_TS/VIDEO_TS.BUP";
constexpr std::uint64_t kInformationFileSize = 4 * kSectorBytes;

// Fields that the limits change, by their offset in their descriptor.
constexpr std::size_t kTagCrcLength = 10;
// The anchor's main sequence extent comes right after the 16-byte tag: its length in bytes at 16,
// then its first sector at 20.
constexpr std::size_t kAnchorMainLength = 16;
constexpr std::size_t kAnchorMainLocation = 20;
constexpr std::size_t kPointerSequenceNumber = 16;
constexpr std::size_t kPointerLength = 20;
constexpr std::size_t kPointerLocation = 24;
constexpr std::size_t kImplementationUseSequenceNumber = 16;
constexpr std::size_t kPartitionLength = 192;
constexpr std::size_t kMapTableLength = 264;
// With kMapTableLength this describes the map table; the maps themselves end the logical volume
// descriptor, so a longer map also needs a longer CRC length in the tag.
constexpr std::size_t kFirstMap = 440;  // its type, then its length
constexpr std::size_t kEntryIcbFlags = 34;
constexpr std::size_t kEntryInformationLength = 56;
// This offset and the next fit a plain file entry without extended attributes. An extended entry
// has its allocation fields further on, so setAllocation must not be used on images built with
// extendedEntries.
constexpr std::size_t kEntryAllocationLength = 172;
constexpr std::size_t kEntryAllocation = 176;
constexpr std::size_t kShortAdSize = 8;
// A long descriptor holds a 4-byte length and a 4-byte block before the 2-byte partition number,
// hence 8.
constexpr std::size_t kLongAdPartition = 8;
constexpr std::size_t kIdentifierCharacteristics = 18;
constexpr std::size_t kIdentifierEntryBlock = 24;
constexpr std::size_t kExtentAllocation = 24;  // an allocation extent's descriptors
constexpr std::size_t kRecordLength = 10;
constexpr std::size_t kRecordFlags = 25;
constexpr std::size_t kRecordName = 33;

constexpr std::uint16_t kPointerTag = 3;
constexpr std::uint16_t kImplementationUseTag = 4;
constexpr std::uint8_t kDirectoryCharacteristic = 2, kDeletedCharacteristic = 4;
constexpr std::uint8_t kRecordContinues = 0x80;
constexpr std::uint32_t kAllocatedOnly = 1u << 30;  // in an extent length's top bits
constexpr std::uint16_t kIcbFlagsKind4 = 4;  // an allocation descriptor kind that UDF does not define
// A length has 30 bits below its two type bits, so the largest is 2^30 - 1; rounded down to whole
// blocks that is 2^30 - 2048, or 524287 blocks.
constexpr std::uint32_t kNearlyOneGib = 0x3FFFF800;  // the longest extent, whole blocks

// Files in `before` stand ahead of the two information files in the tree. The limits with fillers
// count on that order to push VIDEO_TS.IFO's identifier along.
FileTree videoTs(FileTree before = {}, Bytes ifo = Bytes(kInformationFileSize, 0)) {
    before.emplace_back(kIfo, std::move(ifo));
    before.emplace_back(kBup, Bytes(kInformationFileSize, 0));
    return before;
}

ImageOptions on(FileSystems fileSystems) {
    ImageOptions options;
    options.fileSystems = fileSystems;
    return options;
}
constexpr FileSystems kBoth = FileSystems::kUdfAndIso9660, kUdf = FileSystems::kUdf, kIso9660 = FileSystems::kIso9660;

// The undamaged image that most limits start from and then patch. Each call builds a new one, so a
// limit's changes never reach another.
BuiltImage sound(FileSystems fileSystems = kBoth) { return buildImage(videoTs(), on(fileSystems)); }

Bytes text(const std::string& chars) { return Bytes(chars.begin(), chars.end()); }
// Puts the compression code ahead of the characters; 8 means one byte each. Other codes are passed
// on purpose to make names that cannot be decoded, such as 16 before the three bytes of ABC.
Bytes narrowName(const std::string& name, std::uint8_t compression = 8) {
    Bytes recorded = text(name);
    recorded.insert(recorded.begin(), compression);
    return recorded;
}
// Code 16, then each unit with its high byte first: 0x00E9 is recorded as 00 E9. Surrogates are
// written as given, paired or not.
Bytes wideName(const std::vector<std::uint16_t>& units) {
    Bytes recorded{16};
    for (std::uint16_t unit : units) {
        recorded.push_back(static_cast<std::uint8_t>(unit >> 8));
        recorded.push_back(static_cast<std::uint8_t>(unit));
    }
    return recorded;
}
// Widens each char as it stands, so the text must be ASCII: where char is signed, a byte from 0x80
// up would turn into a unit of 0xFF80 or more.
Bytes wideName(const std::string& ascii) { return wideName(std::vector<std::uint16_t>(ascii.begin(), ascii.end())); }

// The builder's name for a path's file entry, for use with at, reseal and damageTag. The empty
// path stands for the root folder.
std::string entry(const std::string& path) { return "entry:" + path; }

// A place's block in the partition, which starts with the file set descriptor.
std::uint32_t blockOf(const BuiltImage& image, const std::string& place) {
    // The place must lie at or after the file set descriptor, or the unsigned difference wraps. A
    // place 10 sectors behind it is block 10, the number that allocation descriptors and
    // identifiers use.
    return static_cast<std::uint32_t>((image.at(place) - image.at("file set")) / kSectorBytes);
}

Bytes sectorAt(const BuiltImage& image, std::uint64_t sector) {
    // Starts as zeros, so bytes that the read does not fill stay zero.
    Bytes bytes(kSectorBytes, 0);
    image.read(sector * kSectorBytes, bytes.data(), bytes.size());
    return bytes;
}

// Gives a short-allocation file entry other descriptors and length.
void setAllocation(BuiltImage& image, const std::string& path, std::uint64_t length,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ads) {
    const std::uint64_t at = image.at(entry(path));
    // The file's length is set apart from the extents' total, so a caller can make the two agree
    // or not.
    image.patchLE(at + kEntryInformationLength, length, 8);
    image.patchLE(at + kEntryAllocationLength, kShortAdSize * ads.size(), 4);
    for (std::size_t i = 0; i < ads.size(); ++i) {
        // A short descriptor is 8 bytes: the length, with the extent's type in its top two bits,
        // then the block within the partition.
        image.patchLE(at + kEntryAllocation + kShortAdSize * i, ads[i].first, 4);
        image.patchLE(at + kEntryAllocation + kShortAdSize * i + 4, ads[i].second, 4);
    }
    // The CRC length counts from the end of the 16-byte tag: with four descriptors it is 176 + 32
    // - 16 = 192. It has to be set before the reseal, so that the tag is renewed over the
    // descriptors just written.
    image.patchLE(at + kTagCrcLength, kEntryAllocation + kShortAdSize * ads.size() - 16, 2);
    image.reseal(entry(path));
}

// A partition of `blocks`, the image long enough to hold it.
void setPartitionBlocks(BuiltImage& image, std::uint32_t blocks) {
    // Both volume descriptor sequences have to state the same size, or the result would depend on
    // which of them is read.
    for (const std::string place : {"main partition", "reserve partition"}) {
        image.patchLE(image.at(place) + kPartitionLength, blocks, 4);
        image.reseal(place);
    }
    // Only ever grows the image, and stores nothing for the added space. The product is taken in
    // 64 bits: 2,700,000 blocks are about 5.5 GB, past what 32 bits hold.
    image.size = std::max(image.size, image.at("file set") + std::uint64_t{blocks} * kSectorBytes);
}

void setIdentifier(BuiltImage& image, const std::string& path, std::uint8_t characteristics, std::uint32_t entryBlock) {
    const std::string place = "identifier:" + path;
    // Replaces the whole characteristics byte, so flags that were set before are lost unless the
    // caller passes them again.
    image.patch(image.at(place) + kIdentifierCharacteristics, {characteristics});
    image.patchLE(image.at(place) + kIdentifierEntryBlock, entryBlock, 4);
    image.reseal(place);
}

// Builds a volume descriptor pointer that is to stand in `sector` and sends the reader on to
// `sectors` sectors from `to`. With `to` equal to `sector` it leads back to itself.
Bytes volumePointer(std::uint64_t sector, std::uint64_t to, std::uint32_t sectors) {
    Bytes pointer(kSectorBytes, 0);
    bytes::putLe32(&pointer[kPointerSequenceNumber], 1);
    bytes::putLe32(&pointer[kPointerLength], sectors * static_cast<std::uint32_t>(kSectorBytes));
    bytes::putLe32(&pointer[kPointerLocation], static_cast<std::uint32_t>(to));
    // Tagged last, since the tag's CRC is taken over the finished bytes. The tag also records the
    // sector, so the pointer is valid only at that place.
    tagDescriptor(pointer, kPointerTag, sector, 512);
    return pointer;
}

// VIDEO_TS.IFO's one-block extents follow each other through allocation
// extents, each the last's successor, or a second that names itself.
BuiltImage allocationChain(std::uint64_t blocks, bool loop) {
    ImageOptions options = on(kUdf);
    options.chained = kIfo;
    // One sector of data per extent, so `blocks` is also the number of extents that the reader has
    // to collect: 1100 for the long chain.
    BuiltImage image = buildImage(videoTs({}, Bytes(static_cast<std::size_t>(blocks * kSectorBytes), 0)), options);
    if (loop) {
        const std::string first = std::string("allocation:") + kIfo + "#0";
        // The allocation extent's second descriptor starts at 24 + 8 and its block number 4 bytes
        // on, at 36. Putting the extent's own block there makes the chain come back to it for
        // ever.
        image.patchLE(image.at(first) + kExtentAllocation + kShortAdSize + 4, blockOf(image, first), 4);
        image.reseal(first);
    }
    return image;
}

// ISO 9660 alone, VIDEO_TS.IFO in `sections` records of one sector each,
// all but the last marked as continued.
BuiltImage isoSections(int sections) {
    // The builder makes one record per file, so the sections start out as separate files and are
    // renamed afterwards. No VIDEO_TS.BUP is made, so its lookup has nothing to find.
    FileTree files;
    for (int i = 0; i < sections; ++i) {
        char name[32];
        // VIDEO_TS.000 has the 12 characters of VIDEO_TS.IFO, so the new name fits over the old
        // one and the record keeps its length. The padded numbers also sort in section order.
        std::snprintf(name, sizeof name, "VIDEO_TS/VIDEO_TS.%03d", i);
        files.emplace_back(name, Bytes(kSectorBytes, 0));
    }
    BuiltImage image = buildImage(files, on(kIso9660));
    for (int i = 0; i < sections; ++i) {
        // Looked up by the name the file was built with; the patch changes the recorded bytes, not
        // the name of the place.
        const std::uint64_t record = image.at("record:" + files[static_cast<std::size_t>(i)].first);
        image.patch(record + kRecordName, text("VIDEO_TS.IFO"));
        // The last record stays unmarked, which ends the file: of 3 sections, records 0 and 1
        // carry the flag and record 2 does not.
        if (i + 1 < sections) image.patch(record + kRecordFlags, {kRecordContinues});
    }
    return image;
}

std::vector<std::uint16_t> units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
// Takes `a` by value and adds to that copy, so a shared extension can be joined to several
// beginnings.
std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The name is also the file's name in the output folder, and is what pairs it with its kept
// namesake. The image is made only when `make` is called, so listing the names builds nothing.
struct Limit {
    const char* name;
    std::function<Bytes()> make;
};

// In readFault the low six bits give the number of the read call that goes wrong and the top two
// bits say how, as outcomeOf takes them apart; 0 means no fault. No mended tags are asked for,
// since outcomeOf does not judge such inputs.
Bytes input(const BuiltImage& image, std::uint8_t readFault = 0) { return image.fuzzInput({readFault, false}); }

const std::vector<Limit>& limits() {
    // Built once, on the first call. Names must differ, since a second limit of the same name
    // would overwrite the first one's file, and a new limit counts as a difference in check until
    // its input is kept.
    static const std::vector<Limit> all = {
        {"udf-iso9660", [] { return input(sound()); }},
        {"udf-only", [] { return input(sound(kUdf)); }},
        {"iso9660-only", [] { return input(sound(kIso9660)); }},
        {"nsr03", [] {
             // NSR03 recognised, the descriptors all of NSR02.
             BuiltImage image = sound(kUdf);
             // The identifier follows the descriptor's one-byte type, hence the 1. It has no tag,
             // so nothing needs resealing.
             image.patch(image.at("nsr") + 1, text("NSR03"));
             return input(image);
         }},
        {"udf-directory-loop", [] {
             ImageOptions options = on(kUdf);
             options.directoryLoop = true;
             return input(buildImage(videoTs(), options));
         }},
        {"udf-directory-holds-itself", [] {
             // VIDEO_TS names itself as its VIDEO_TS.IFO, a directory.
             BuiltImage image = sound(kUdf);
             // The identifier keeps its name, but now calls itself a directory and leads back to
             // the entry of the folder that holds it.
             setIdentifier(image, kIfo, kDirectoryCharacteristic, blockOf(image, entry("VIDEO_TS")));
             return input(image);
         }},
        {"iso9660-directory-loop", [] {
             ImageOptions options = on(kIso9660);
             options.directoryLoop = true;
             return input(buildImage(videoTs(), options));
         }},
        {"udf-ad-chain-long", [] { return input(allocationChain(1100, false)); }},
        {"udf-ad-chain-loop", [] { return input(allocationChain(2, true)); }},
        {"udf-identifier-crossing-sector", [] {
             // Fillers push VIDEO_TS.IFO's identifier across the boundary
             // between the folder's two blocks: 40 + 6 * 296 + 208 = 2024.
             FileTree fillers;
             // Six names, A to F. Each identifier has 38 fixed bytes, the compression code and 254
             // characters: 293, padded to 296.
             for (char c = 'A'; c < 'G'; ++c) fillers.emplace_back("VIDEO_TS/" + std::string(254, c), Bytes{});
             // 38 + 1 + 169 = 208 needs no padding. VIDEO_TS.IFO's own identifier takes 52 bytes
             // from 2024, so 24 lie in the first block and 28 in the second.
             fillers.emplace_back("VIDEO_TS/" + std::string(169, 'G'), Bytes{});
             BuiltImage image = buildImage(videoTs(fillers), on(kUdf));
             // The limit is worth nothing if the builder's layout changes and the identifier no
             // longer crosses, so making it fails loudly instead.
             if (image.at("identifier:" + std::string(kIfo)) % kSectorBytes != 2024) throw std::logic_error("the fillers moved");
             return input(image);
         }},
        {"udf-cut-before-root", [] {
             BuiltImage image = sound(kUdf);
             // The empty path is the root folder, so the image ends where the root's file entry
             // would start.
             image.cut(image.at(entry("")));
             return input(image);
         }},
        {"udf-cut-before-anchor", [] {
             BuiltImage image = sound(kUdf);
             image.cut(image.at("main logical volume"));
             return input(image);
         }},
        {"iso9660-cut-before-directory", [] {
             BuiltImage image = sound(kIso9660);
             image.cut(image.at("iso:VIDEO_TS"));
             return input(image);
         }},
        {"udf-anchor-bad-crc", [] {
             BuiltImage image = sound(kUdf);
             // No reseal follows, unlike after the patches in other limits: it would mend the very
             // tag that is to be wrong.
             image.damageTag("anchor", TagDamage::kCrc);
             return input(image);
         }},
        {"udf-ifo-entry-bad-crc", [] {
             BuiltImage image = sound(kUdf);
             image.damageTag(entry(kIfo), TagDamage::kCrc);
             return input(image);
         }},
        {"udf-identifier-bad-checksum", [] {
             BuiltImage image = sound(kUdf);
             image.damageTag("identifier:" + std::string(kIfo), TagDamage::kChecksum);
             return input(image);
         }},
        {"udf-file-set-wrong-location", [] {
             BuiltImage image = sound(kUdf);
             image.damageTag("file set", TagDamage::kLocation);
             return input(image);
         }},
        {"udf-main-sequence-bad-reserve-good", [] {
             BuiltImage image = sound(kUdf);
             // Only the main sequence's copy is damaged, which leaves the reserve sequence to
             // supply the logical volume.
             image.damageTag("main logical volume", TagDamage::kCrc);
             return input(image);
         }},
        {"udf-partition-map-type-2", [] {
             // The one partition map is of type 2.
             BuiltImage image = sound(kUdf);
             // Changed in both sequences: with one left alone, a reader could still take the
             // ordinary map from it.
             for (const std::string place : {"main logical volume", "reserve logical volume"}) {
                 image.patch(image.at(place) + kFirstMap, {2});
                 image.reseal(place);
             }
             return input(image);
         }},
        {"udf-partition-map-8-bytes", [] {
             BuiltImage image = sound(kUdf);
             for (const std::string place : {"main logical volume", "reserve logical volume"}) {
                 // A type 1 map is 6 bytes long. Here the table and the map both say 8, so the two
                 // lengths agree with each other and only the size is unusual.
                 image.patchLE(image.at(place) + kMapTableLength, 8, 4);
                 image.patch(image.at(place) + kFirstMap + 1, {8});
                 // The descriptor now ends after the 8-byte map, so the CRC covers 440 + 8 - 16 =
                 // 432 bytes. Without this the reseal would not match the new length.
                 image.patchLE(image.at(place) + kTagCrcLength, kFirstMap + 8 - 16, 2);
                 image.reseal(place);
             }
             return input(image);
         }},
        {"udf-names-in-no-known-form", [] {
             // Beside the files, an unknown compression code, a 16-bit name
             // of odd length and an empty name: passed over.
             ImageOptions options = on(kUdf);
             // Keyed by the path in the tree, which also stays the name of the place; only the
             // recorded bytes differ. The empty name lacks even its compression code.
             options.recordedNames = {{"VIDEO_TS/UNKNOWN", narrowName("VIDEO_TS.IFO", 9)},
                                      {"VIDEO_TS/ODD", narrowName("ABC", 16)},
                                      {"VIDEO_TS/EMPTY", {}}};
             return input(buildImage(
                 videoTs({{"VIDEO_TS/UNKNOWN", {}}, {"VIDEO_TS/ODD", {}}, {"VIDEO_TS/EMPTY", {}}}), options));
         }},
        {"bridge-udf-anchor-bad-crc", [] {
             // Both file systems, the UDF side unreadable: ISO 9660 is read.
             BuiltImage image = sound();
             image.damageTag("anchor", TagDamage::kCrc);
             return input(image);
         }},
        {"bridge-udf-bup-entry-bad-crc", [] {
             // VIDEO_TS.IFO from UDF, VIDEO_TS.BUP from ISO 9660.
             BuiltImage image = sound();
             image.damageTag(entry(kBup), TagDamage::kCrc);
             return input(image);
         }},
        {"bridge-udf-ifo-name-unknown", [] {
             // VIDEO_TS.IFO's UDF name in no known form: ISO 9660 gives it.
             ImageOptions options = on(kBoth);
             options.recordedNames = {{kIfo, narrowName("VIDEO_TS.IFO", 254)}};
             return input(buildImage(videoTs(), options));
         }},
        {"video-ts-past-4gib", [] {
             // Folder, entries and data beyond sector 2^21, both file systems.
             ImageOptions options = on(kBoth);
             // 2,200,000 sectors are 4,505,600,000 bytes, above 2^32, so a byte position kept in
             // 32 bits would wrap. The sector numbers themselves still fit.
             options.beyond = std::uint64_t{2200000} * kSectorBytes;
             return input(buildImage(videoTs(), options));
         }},
        {"udf-embedded-directory", [] {
             ImageOptions options = on(kUdf);
             options.embedded = "VIDEO_TS";
             return input(buildImage(videoTs(), options));
         }},
        {"udf-embedded-file", [] {
             ImageOptions options = on(kUdf);
             options.embedded = kIfo;
             // 1000 bytes fit in the entry's own block behind its 176 fixed bytes, so the file
             // needs no extent.
             return input(buildImage(videoTs({}, Bytes(1000, 0xAB)), options));
         }},
        {"udf-embedded-longer-than-entry", [] {
             // The entry claims 4000 bytes of data, more than a block holds.
             ImageOptions options = on(kUdf);
             options.embedded = kIfo;
             BuiltImage image = buildImage(videoTs({}, Bytes(1000, 0xAB)), options);
             const std::uint64_t at = image.at(entry(kIfo));
             image.patchLE(at + kEntryInformationLength, 4000, 8);
             image.patchLE(at + kEntryAllocationLength, 4000, 4);
             // The data would end at 176 + 4000, far past the 2048-byte block. The CRC covers just
             // the rest of the block, 2032 bytes, so the tag is good and the reader gets as far as
             // the false length.
             image.patchLE(at + kTagCrcLength, kSectorBytes - 16, 2);
             image.reseal(entry(kIfo));
             return input(image);
         }},
        {"udf-unrecorded-and-huge-extents", [] {
             // Allocated-only, then three extents of nearly 1 GiB that run past the partition.
             BuiltImage image = sound(kUdf);
             // The length equals the sum of the four extents, so the entry agrees with itself and
             // only the place of the extents is wrong.
             setAllocation(image, kIfo, kSectorBytes + 3ull * kNearlyOneGib,
                           {{kAllocatedOnly | kSectorBytes, blockOf(image, std::string("data:") + kIfo)},
                            {kNearlyOneGib, 30}, {kNearlyOneGib, 30}, {kNearlyOneGib, 30}});
             return input(image);
         }},
        {"udf-length-beyond-extents", [] {
             BuiltImage image = sound(kUdf);
             // 2^64 - 1, while the extents still hold four sectors. Rounding such a length up to
             // whole blocks would wrap around to a small number.
             image.patchLE(image.at(entry(kIfo)) + kEntryInformationLength, ~std::uint64_t{0}, 8);
             image.reseal(entry(kIfo));
             return input(image);
         }},
        {"udf-directory-1-gib", [] {
             BuiltImage image = sound(kUdf);
             // The folder's extent alone needs 524287 blocks, so 600000 leave room for it and for
             // where it starts.
             setPartitionBlocks(image, 600000);
             setAllocation(image, "VIDEO_TS", kNearlyOneGib, {{kNearlyOneGib, blockOf(image, "directory:VIDEO_TS")}});
             return input(image);
         }},
        {"udf-ifo-4-gib-long", [] {
             // Five extents of nearly 1 GiB in a partition that holds them.
             BuiltImage image = sound(kUdf);
             // Five extents of 524287 blocks from block 100 end at 2,621,535, inside the
             // partition, so here nothing but the length is out of the ordinary.
             setPartitionBlocks(image, 2700000);
             std::vector<std::pair<std::uint32_t, std::uint32_t>> ads;
             // Each extent starts where the last ended: 100, then 524387, and so on.
             for (std::uint32_t i = 0; i < 5; ++i) ads.emplace_back(kNearlyOneGib, 100 + i * (kNearlyOneGib / kSectorBytes));
             // The factor is 64 bits wide because the total, 5,368,698,880 bytes, does not fit in
             // 32.
             setAllocation(image, kIfo, 5ull * kNearlyOneGib, ads);
             return input(image);
         }},
        {"udf-16-bit-and-deleted-names", [] {
             // A deleted VIDEO_TS.IFO, then the file under a 16-bit lower-case name.
             ImageOptions options = on(kUdf);
             options.recordedNames = {{"VIDEO_TS/DELETED", narrowName("VIDEO_TS.IFO")}, {kIfo, wideName("video_ts.ifo")}};
             BuiltImage image = buildImage(videoTs({{"VIDEO_TS/DELETED", {}}}), options);
             // The deleted identifier leads to a real entry, VIDEO_TS.BUP's, so that nothing but
             // the characteristic tells a reader to pass it over.
             setIdentifier(image, "VIDEO_TS/DELETED", kDeletedCharacteristic, blockOf(image, entry(kBup)));
             return input(image);
         }},
        {"udf-16-bit-names-beyond-ascii", [] {
             // Names of two, three and four UTF-8 bytes, a lone surrogate, then the file.
             ImageOptions options = on(kUdf);
             const std::vector<std::uint16_t> extension = units(".IFO");
             // 0x00E9 takes two bytes in UTF-8 and 0x20AC three. The pair 0xD834 0xDD1E is the one
             // character U+1D11E, of four bytes, and 0xD800 without a partner stands for no
             // character at all.
             options.recordedNames = {{"VIDEO_TS/TWO", wideName(std::vector<std::uint16_t>{0x00E9} + extension)},
                                      {"VIDEO_TS/THREE", wideName(std::vector<std::uint16_t>{0x20AC} + extension)},
                                      {"VIDEO_TS/FOUR", wideName(std::vector<std::uint16_t>{0xD834, 0xDD1E} + extension)},
                                      {"VIDEO_TS/LONE", wideName(std::vector<std::uint16_t>{0xD800} + extension)},
                                      {kIfo, wideName("VIDEO_TS.IFO")}};
             return input(buildImage(
                 videoTs({{"VIDEO_TS/TWO", {}}, {"VIDEO_TS/THREE", {}}, {"VIDEO_TS/FOUR", {}}, {"VIDEO_TS/LONE", {}}}),
                 options));
         }},
        {"iso9660-record-past-sector", [] {
             // Fillers bring VIDEO_TS.IFO's 48-byte record to 2030, so that
             // it runs 30 bytes into the folder's second sector.
             FileTree files;
             // Eight records of 240 bytes follow the folder's own two of 34 each: 68 + 1920 =
             // 1988. FILLER's 42 bytes then end at 2030.
             for (char c = 'A'; c < 'I'; ++c) files.emplace_back("VIDEO_TS/" + std::string(205, c), Bytes{});
             files.emplace_back("VIDEO_TS/FILLER", Bytes{});
             files.emplace_back(kIfo, Bytes(kInformationFileSize, 0));
             BuiltImage image = buildImage(files, on(kIso9660));
             const std::uint64_t moved = image.at("iso:VIDEO_TS") + 2030;
             const std::uint64_t record = image.at(std::string("record:") + kIfo);
             // The builder does not let a record cross a sector, so VIDEO_TS.IFO's has gone to the
             // start of the second one. Both places are checked before the record is moved by
             // hand.
             if (image.at("record:VIDEO_TS/FILLER") + 42 != moved || record != image.at("iso:VIDEO_TS") + kSectorBytes) {
                 throw std::logic_error("the fillers moved");
             }
             Bytes bytes(48);
             image.read(record, bytes.data(), bytes.size());
             // The old and new places overlap by 30 bytes, 2048 to 2078. So the record is copied
             // out first, then cleared, then written; clearing last would wipe its tail.
             image.patch(record, Bytes(bytes.size(), 0));
             image.patch(moved, bytes);
             return input(image);
         }},
        {"iso9660-records-after-zero", [] {
             // The root's first sector ends early; VIDEO_TS's record is in the next.
             FileTree fillers;
             for (char c = 'A'; c < 'I'; ++c) fillers.emplace_back(std::string(205, c), Bytes{});
             // Without this short record, VIDEO_TS's 42 bytes would still fit behind the long ones
             // at 1988 and stay in the first sector.
             fillers.emplace_back("B", Bytes{});
             BuiltImage image = buildImage(videoTs(fillers), on(kIso9660));
             const std::uint64_t root = image.at("iso:");
             if (image.at("record:VIDEO_TS") != root + kSectorBytes) throw std::logic_error("the fillers moved");
             const std::uint64_t firstRecord = image.at("record:" + fillers.front().first);
             // Clears all the fillers, up to the sector's end. A record length of zero means that
             // the rest of the sector is unused, so the reader must go on at the next sector
             // rather than stop.
             image.patch(firstRecord, Bytes(static_cast<std::size_t>(root + kSectorBytes - firstRecord), 0));
             return input(image);
         }},
        {"iso9660-folder-4-gib", [] {
             BuiltImage image = sound(kIso9660);
             // ISO 9660 records the length in both byte orders, and both are changed so that they
             // agree. The folder then claims one byte less than 4 GiB in an image that stays
             // small.
             image.patchBoth32(image.at("record:VIDEO_TS") + kRecordLength, 0xFFFFFFFF);
             return input(image);
         }},
        {"udf-sequence-through-pointer", [] {
             // The main sequence is a pointer on to its descriptors at 40.
             constexpr std::uint64_t moved = 40;
             BuiltImage image = sound(kUdf);
             const std::uint64_t main = image.at("main primary volume") / kSectorBytes;
             // The copies are made before the pointer goes over the first descriptor, or that one
             // would be lost. The other three originals stay behind the pointer.
             for (std::uint64_t i = 0; i < 4; ++i) {
                 Bytes descriptor = sectorAt(image, main + i);
                 // A tag records its descriptor's sector, so a plain copy at 40 would be refused
                 // as misplaced. The kind and CRC length are kept; the 16 is added because the
                 // length passed here includes the tag.
                 tagDescriptor(descriptor, bytes::le16(&descriptor[0]), moved + i, 16 + bytes::le16(&descriptor[kTagCrcLength]));
                 image.add((moved + i) * kSectorBytes, descriptor);
             }
             image.patch(main * kSectorBytes, volumePointer(main, moved, 4));
             return input(image);
         }},
        {"udf-sequence-pointer-loop", [] {
             BuiltImage image = sound(kUdf);
             // The reserve sequence loops as well, since a sound one would give the reader a way
             // out.
             for (const std::string place : {"main primary volume", "reserve primary volume"}) {
                 const std::uint64_t sector = image.at(place) / kSectorBytes;
                 // Each pointer names its own sector as the start of the next 16, so following it
                 // gets nowhere.
                 image.patch(sector * kSectorBytes, volumePointer(sector, sector, 16));
             }
             return input(image);
         }},
        {"udf-sequence-without-end", [] {
             // A main sequence of 100 implementation use descriptors; the reserve is sound.
             constexpr std::uint32_t start = 1000, count = 100;
             BuiltImage image = sound(kUdf);
             // The anchor gives the length in bytes: 100 sectors are 204800. No terminating
             // descriptor is written among them, so only this length ends the sequence.
             image.patchLE(image.at("anchor") + kAnchorMainLength, count * kSectorBytes, 4);
             image.patchLE(image.at("anchor") + kAnchorMainLocation, start, 4);
             image.reseal("anchor");
             for (std::uint32_t i = 0; i < count; ++i) {
                 Bytes descriptor(kSectorBytes, 0);
                 bytes::putLe32(&descriptor[kImplementationUseSequenceNumber], i);
                 // Each descriptor is tagged for its own sector, so all 100 are valid and the
                 // reader cannot stop early at a bad one.
                 tagDescriptor(descriptor, kImplementationUseTag, start + i, 512);
                 image.add(std::uint64_t{start + i} * kSectorBytes, descriptor);
             }
             return input(image);
         }},
        {"udf-long-ad-extended-entries", [] {
             ImageOptions options = on(kUdf);
             options.longAllocation = true;
             options.extendedEntries = true;
             return input(buildImage(videoTs(), options));
         }},
        {"udf-long-ad-other-partition", [] {
             ImageOptions options = on(kUdf);
             options.longAllocation = true;
             BuiltImage image = buildImage(videoTs(), options);
             // The volume has one partition map, number 0, so a reference to 1 names a partition
             // that is not there. The tag is renewed, which leaves this as the entry's only error.
             image.patchLE(image.at(entry(kIfo)) + kEntryAllocation + kLongAdPartition, 1, 2);
             image.reseal(entry(kIfo));
             return input(image);
         }},
        {"udf-allocation-kind-4", [] {
             BuiltImage image = sound(kUdf);
             // Sets the whole 16-bit flags field; its low three bits give the kind of allocation,
             // of which 0 to 3 are defined.
             image.patchLE(image.at(entry(kIfo)) + kEntryIcbFlags, kIcbFlagsKind4, 2);
             image.reseal(entry(kIfo));
             return input(image);
         }},
        {"iso9660-ifo-in-3-sections", [] { return input(isoSections(3)); }},
        {"iso9660-ifo-in-65-sections", [] { return input(isoSections(65)); }},
        {"no-file-system", [] {
             BuiltImage nothing;
             // No pieces, only a size. At 400 sectors the image reaches past sector 256, where UDF
             // looks for an anchor, so that read succeeds and finds zeros.
             nothing.size = 400 * kSectorBytes;
             return input(nothing);
         }},
        {"read-fails-at-call-5", [] { return input(sound(), 5); }},
        {"read-delivers-half-at-call-8", [] { return input(sound(), 0x40 | 8); }},
        {"read-delivers-nothing-at-call-12", [] { return input(sound(), 0x80 | 12); }},
        {"reads-fail-from-call-14", [] { return input(sound(), 0xC0 | 14); }},
    };
    return all;
}

bool writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Stops at the first file that cannot be written and keeps those before it. The folder must exist
// already; check creates it, while the limits mode leaves that to the caller.
int writeLimits(const fs::path& folder) {
    for (const Limit& limit : limits()) {
        if (!writeFile(folder / limit.name, limit.make())) {
            std::fprintf(stderr, "cannot write %s\n", limit.name);
            return 1;
        }
    }
    return 0;
}

// One lookup as a line: the outcome, the file system, the reason or what
// was found. Positions are left out: a regenerated image may lay things out
// elsewhere.
std::string described(const discimage::Lookup& lookup) {
    using discimage::FileSystem;
    using discimage::Outcome;
    const char* system = lookup.fileSystem == FileSystem::kUdf       ? "udf"
                         : lookup.fileSystem == FileSystem::kIso9660 ? "iso9660"
                                                                     : "none";
    std::string line;
    switch (lookup.outcome) {
        case Outcome::kFound: {
            const discimage::FoundFile& file = lookup.file;
            line = std::string("found in ") + system + ": " + file.name + ", " + std::to_string(file.length) + " bytes";
            // Embedded data has no extents to count, so the line says so instead.
            if (!file.embedded.empty()) {
                line += ", embedded";
            } else {
                std::size_t unrecorded = 0;
                // Counts extents that are allocated but hold no recorded data;
                // udf-unrecorded-and-huge-extents has such an extent.
                for (const discimage::Extent& extent : file.extents) unrecorded += extent.recorded ? 0 : 1;
                line += " in " + std::to_string(file.extents.size()) + " extents, " + std::to_string(unrecorded) + " unrecorded";
            }
            // A file found after the UDF side was given up carries the reason, so check also
            // notices when the same file is found for another reason.
            if (!lookup.udfProblem.empty()) line += " (UDF left: " + lookup.udfProblem + ")";
            return line;
        }
        case Outcome::kNotAnImage: return "not an image";
        case Outcome::kNoSuchFile: return std::string("no such file in ") + system;
        case Outcome::kDamaged: return std::string("damaged in ") + system + ": " + lookup.problem;
    }
    // Reached only by a value outside the outcomes listed above, as each of those returns.
    return "?";
}

// What fuzz_image's reader makes of an input: its two lookups, with the
// medium misbehaving as the input asks.
std::string outcomeOf(const Bytes& bytes) {
    FuzzFaults faults;
    const BuiltImage image = imageOfFuzzInput(bytes, &faults);
    // Mending happens in fuzz_image and not here, so running such an input without it would report
    // an outcome that the fuzzer does not see.
    if (faults.mendTags) return "asks for mended tags, which only fuzz_image gives";
    // Call numbers run from 1 to 63, and 0 turns the fault off. For example 0x40 | 8 is call 8
    // with a way of 1, half the bytes, and 0xC0 | 14 is call 14 with a way of 3.
    const unsigned faultCall = faults.read & 0x3Fu;
    const unsigned how = faults.read >> 6;
    // The order is the meaning of the two top bits, 0 to 3, and must stay as it is or kept inputs
    // would change their fault.
    enum { kFail, kHalf, kNothing, kDie };
    // Counted over both lookups, which share one disc, so a fault can fall in the first or the
    // second.
    unsigned calls = 0;
    bool dead = false;
    discimage::DiscImage disc([&](std::uint64_t position, void* buffer, std::size_t count) -> std::int64_t {
        ++calls;
        // Once the medium has died, each later call fails too, whereas the other faults strike a
        // single call.
        if (dead) return -1;
        if (faultCall != 0 && calls == faultCall) {
            if (how == kFail) return -1;
            if (how == kNothing) return 0;
            if (how == kDie) {
                dead = true;
                return -1;
            }
            // Goes on to the real read with half the count, so the reader gets good bytes but
            // fewer than it asked for.
            count /= 2;
        }
        return image.read(position, buffer, count);
    });
    // Two statements fix the order of the lookups. Inside one expression the compiler could run
    // them either way, and the numbered fault would then hit a different read.
    const std::string ifo = described(disc.find({"VIDEO_TS", "VIDEO_TS.IFO"}));
    const std::string bup = described(disc.find({"VIDEO_TS", "VIDEO_TS.BUP"}));
    return "VIDEO_TS.IFO " + ifo + "; VIDEO_TS.BUP " + bup;
}

// Only reports: the result is 0 whatever the reader makes of the inputs.
int outcomes(int count, char** paths) {
    for (int i = 0; i < count; ++i) {
        const Bytes bytes = readFileBytes(paths[i]);
        std::printf("%s: %s\n", fs::path(paths[i]).filename().string().c_str(), outcomeOf(bytes).c_str());
    }
    return 0;
}

int check(const fs::path& kept, const fs::path& folder) {
    fs::create_directories(folder);
    if (writeLimits(folder) != 0) return 1;
    std::set<std::string> names;
    for (const Limit& limit : limits()) names.insert(limit.name);
    // The names come from both sides, so a limit that was never kept and a kept input that no
    // limit makes any more both show up.
    for (const auto& item : fs::directory_iterator(kept)) names.insert(item.path().filename().string());
    int differing = 0;
    for (const std::string& name : names) {
        if (!fs::exists(kept / name) || !fs::exists(folder / name)) {
            std::printf("%s: %s\n", name.c_str(), fs::exists(kept / name) ? "no limit makes it" : "not kept");
            ++differing;
            continue;
        }
        // The outcomes are compared and not the bytes, so a change in the builder's layout passes
        // as long as the reader says the same of both.
        const std::string was = outcomeOf(readFileBytes((kept / name).string()));
        const std::string is = outcomeOf(readFileBytes((folder / name).string()));
        if (was == is) {
            std::printf("%s: %s\n", name.c_str(), is.c_str());
        } else {
            std::printf("%s DIFFERS\n  kept: %s\n  made: %s\n", name.c_str(), was.c_str(), is.c_str());
            ++differing;
        }
    }
    std::printf("%zu inputs, %d differ\n", names.size(), differing);
    // A missing namesake counts like a changed outcome, so either makes the run fail.
    return differing == 0 ? 0 : 1;
}

int seed(const fs::path& out, const fs::path& imagePath, const fs::path& disc) {
    const Bytes file = readFileBytes(imagePath.string());
    if (file.empty()) {
        std::fprintf(stderr, "cannot read %s\n", imagePath.string().c_str());
        return 1;
    }
    // Whole sectors of the disc's files, kept by content, because the image is not parsed to learn
    // where its files lie.
    std::set<Bytes> fileBlocks;
    for (const auto& item : fs::recursive_directory_iterator(disc)) {
        if (!item.is_regular_file()) continue;
        Bytes data = readFileBytes(item.path().string());
        // Rounds up to whole sectors and fills with zeros, as a file's last sector in the image is
        // filled: 3000 bytes become 4096.
        data.resize((data.size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes);
        for (std::size_t at = 0; at < data.size(); at += kSectorBytes) {
            Bytes block(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + kSectorBytes));
            // Zero blocks are left out. They would match any empty sector of the image, also ahead
            // of the file system, and the range to drop would start far too early.
            if (std::any_of(block.begin(), block.end(), [](std::uint8_t b) { return b != 0; })) fileBlocks.insert(std::move(block));
        }
    }
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at < file.size(); at += kSectorBytes) {
        blocks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), at + kSectorBytes)));
        // Fills up a last sector that the image file cuts short, so that all blocks have one size
        // and can be compared.
        blocks.back().resize(kSectorBytes);
    }
    // genisoimage lays out the file system first and the files after it, and
    // with -dvd-video pads between files with what its buffers held.
    std::size_t dataStart = blocks.size(), dataEnd = 0;
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        if (fileBlocks.count(blocks[n]) == 0) continue;
        dataStart = std::min(dataStart, n);
        // Blocks are visited in rising order, so this ends as one past the last match. With
        // matches at 300, 301 and 900, blocks 300 to 900 are dropped, including the padding
        // between the files.
        dataEnd = n + 1;
    }
    BuiltImage image;
    // The full size is kept although the file data goes, and each piece is stored at its old
    // position, so the sector numbers in the file system still hold.
    image.size = blocks.size() * kSectorBytes;
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        if (n < dataStart || n >= dataEnd) image.pieces[n * kSectorBytes] = std::move(blocks[n]);
    }
    return writeFile(out, image.fuzzInput()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Catches what the modes throw, such as a filesystem error or a limit whose fillers moved, and
    // turns it into a message and status 1.
    try {
        // A known mode with the wrong number of arguments matches none of these lines and ends at
        // the usage text with status 2, apart from the 1 of a failed run.
        if (mode == "seed" && argc == 5) return seed(argv[2], argv[3], argv[4]);
        if (mode == "limits" && argc == 3) return writeLimits(argv[2]);
        if (mode == "outcomes" && argc >= 3) return outcomes(argc - 2, argv + 2);
        if (mode == "check" && argc == 4) return check(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_image_inputs: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: make_image_inputs limits DIR | seed OUT IMAGE DISC | outcomes INPUT... | check KEPT DIR\n");
    return 2;
}
