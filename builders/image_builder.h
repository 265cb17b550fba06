// Builds disc images, UDF and ISO 9660, in memory as byte position ->
// bytes, so that an image past 4 GiB costs nothing, and writes them as
// sparse files. It makes what authoring tools make and what they will not:
// lower-case and 16-bit names, data embedded in a file entry, long
// allocation descriptors, extended file entries, long chains of allocation
// extents, directory loops, damaged tags and sequences, other partition maps.
// Its tags and their layout are its own, not the reader's; the CRC and the
// byte-order helpers are the ones that every part shares (bytes.h). Besides
// a sparse file it writes fuzz_image's sparse input (fuzz/fuzz_image.cpp).
#ifndef TITLEMAP_BUILDERS_IMAGE_BUILDER_H
#define TITLEMAP_BUILDERS_IMAGE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ifo_builder.h"

// Files by path ("VIDEO_TS/VIDEO_TS.IFO"), in the order their data is laid
// out; folders are made for every path.
using FileTree = std::vector<std::pair<std::string, Bytes>>;

enum class FileSystems { kUdf, kUdfAndIso9660, kIso9660 };

struct ImageOptions {
    FileSystems fileSystems = FileSystems::kUdfAndIso9660;
    bool lowerCase = false;        // every name recorded in lower case
    bool wideNames = false;        // UDF names in 16-bit compressed Unicode
    bool longAllocation = false;   // long_ad instead of short_ad
    bool extendedEntries = false;  // extended file entries, under NSR03
    std::string embedded;          // a file or folder whose data its UDF file entry holds
    // A file laid out one block an extent, in reverse order, whose
    // allocation descriptors follow each other one an allocation extent.
    std::string chained;
    bool directoryLoop = false;          // the root's first folder is recorded as the root itself
    std::uint8_t partitionMapType = 1;   // any other adds a second map of that type
    std::uint64_t beyond = 0;            // everything after the root directory lies at or past this byte
    // UDF: the identifier of each path records these bytes as its name,
    // compression code and all, in place of its own.
    std::map<std::string, Bytes> recordedNames;
};

enum class TagDamage { kChecksum, kCrc, kLocation, kIdentifier };

// What fuzz_image's medium does besides holding the image: the first two
// bytes of its input.
struct FuzzFaults {
    // Bits 0-5 number the ReadAt call that misbehaves (from 1; 0: none),
    // bits 6-7 say how: it fails, delivers half, delivers nothing, or fails
    // with every later call.
    std::uint8_t read = 0;
    bool mendTags = false;  // the harness mends the tags that start a sector
};

struct BuiltImage {
    std::map<std::uint64_t, Bytes> pieces;
    std::uint64_t size = 0;
    // Where things are: "primary" (ISO 9660), "nsr" (UDF's NSR descriptor), "anchor", "main partition",
    // "main logical volume", "main terminating" and the same with "reserve",
    // "file set", "entry:PATH", "identifier:PATH", "allocation:PATH#N",
    // "directory:PATH" (UDF), "iso:PATH" (ISO 9660 directory),
    // "record:PATH" (its ISO 9660 record), "data:PATH". The root's PATH is "".
    std::map<std::string, std::uint64_t> places;

    std::uint64_t at(const std::string& place) const;
    // ReadAt over the image: zeros between pieces, nothing past its end.
    std::int64_t read(std::uint64_t position, void* buffer, std::size_t count) const;
    // Overwrites bytes that a piece holds.
    void patch(std::uint64_t position, const Bytes& bytes);
    void patchLE(std::uint64_t position, std::uint64_t value, int bytes);
    // An ISO 9660 number of 4 bytes: little-endian, then big-endian.
    void patchBoth32(std::uint64_t position, std::uint32_t value);
    // Adds a piece where the image holds none, growing the image to hold it.
    void add(std::uint64_t position, Bytes bytes);
    // Recomputes the checksum and CRC of the UDF descriptor at `place`.
    void reseal(const std::string& place);
    void damageTag(const std::string& place, TagDamage damage);
    // Ends the image at byte `length`.
    void cut(std::uint64_t length);
    void write(const std::string& path) const;
    // fuzz_image's input: every sector that holds a byte other than zero,
    // without its trailing zeros, after the faults and the length.
    Bytes fuzzInput(const FuzzFaults& faults = {}) const;
};

// The image that a fuzz_image input gives, and in `faults` what it asks of
// the medium; tags are left as recorded, mended or not.
BuiltImage imageOfFuzzInput(const Bytes& input, FuzzFaults* faults = nullptr);

// The same image read where the input holds its sectors, nothing copied: a
// harness's view of one input, which must outlive it.
class FuzzImage {
public:
    FuzzImage(const std::uint8_t* input, std::size_t size);
    std::uint64_t size() const { return size_; }
    // As BuiltImage::read: zeros between the sectors given, nothing past the end.
    std::int64_t read(std::uint64_t position, void* buffer, std::size_t count) const;

    struct Piece {
        std::uint64_t position;  // the sector's first byte in the image
        const std::uint8_t* bytes;
        std::size_t count;  // the sector's first bytes that the input gives
    };
    // One for each sector the input gives, by position.
    const std::vector<Piece>& pieces() const { return pieces_; }

private:
    std::uint64_t size_ = 0;
    std::vector<Piece> pieces_;
};

// Gives a UDF descriptor made outside the builder, its first `length`
// bytes, a tag at its start.
void tagDescriptor(Bytes& descriptor, std::uint16_t identifier, std::uint64_t location, std::size_t length,
                   std::uint16_t version = 2);

BuiltImage buildImage(const FileTree& files, const ImageOptions& options = {});

// Every file of a folder on disk, sorted by name, as PREFIX/NAME.
FileTree filesOf(const std::string& folder, const std::string& prefix);

#endif
