// Fuzzes the disc image reader as dvdtitles drives it: VIDEO_TS.IFO, then
// VIDEO_TS.BUP on the same DiscImage, reading every extent of a found file.
// Besides crashes and bad accesses it stops on any break of the reader's
// contract: a found file whose extents or embedded data do not make up its
// length, a damaged outcome without a reason, a name that is not the one
// asked for, a lookup that reads far more than any real one (a hang or a
// scan of the image) or asks for an absurd count, and a bridge image that
// leaves its damaged UDF side for ISO 9660 and then goes back.
//
// The input is a sparse medium, so that mutations land on the file-system
// blocks and not on the zeros between them:
//
//   byte 0      a fault: bits 0-5 number the reader's ReadAt call that
//               misbehaves (from 1, over both lookups; 0: none), bits 6-7 say
//               how: 0 it fails (-1), 1 it delivers half of what was asked,
//               2 it delivers nothing, 3 it fails and so does every later call
//   byte 1      bit 0: mend the UDF tags that start a sector, and the file
//               identifiers packed from there, so that their checksums and
//               CRCs hold: a mutation then reaches what lies behind them
//   bytes 2-5   the medium's length in sectors (little-endian)
//   then        records to the end: a sector number (4 bytes, little-endian),
//               a count (2 bytes, little-endian; above 2048 it means 2048) and
//               that many bytes, the start of the sector; the rest of the
//               sector is zeros. A record cut short keeps what it has, a later
//               record of a sector replaces an earlier one, and sectors that no
//               record gives read as zeros. Reads past the length deliver short.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "discimage/discimage.h"

namespace {


// Far above a real lookup, which reads a few dozen descriptors and two small
// directories, and far below a scan of even a CD.
constexpr std::uint64_t kMostCallsPerLookup = 20000;
constexpr std::uint64_t kMostBytesPerLookup = std::uint64_t{64} << 20;
constexpr std::size_t kLargestCount = std::size_t{16} << 20;
// Of each recorded extent the harness reads the first 64 KiB and the last
// sector: both ends of where it lies, without copying gigabytes that a
// hostile entry claims.
constexpr std::uint64_t kExtentHead = 64 * 1024;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

using bytes::le16;
using bytes::le32;

enum class Fault { kFail, kHalf, kNothing, kDie };

// The image that an input describes (above): sparse sectors, and the fault
// that one of the reader's reads meets.
class SparseImage {
public:
    SparseImage(const std::uint8_t* data, std::size_t size) {
        if (size >= 1) {
            faultCall_ = data[0] & 0x3Fu;
            fault_ = static_cast<Fault>(data[0] >> 6);
        }
        const bool mend = size >= 2 && (data[1] & 1) != 0;
        if (size >= 6) length_ = std::uint64_t{le32(data + 2)} * kSectorBytes;
        std::size_t at = 6;
        while (at + 6 <= size) {
            const std::uint32_t sector = le32(data + at);
            std::size_t count = std::size_t{data[at + 4]} | std::size_t{data[at + 5]} << 8;
            if (count > kSectorBytes) count = kSectorBytes;
            at += 6;
            if (count > size - at) count = size - at;
            if (mend) {
                mended_.emplace_back(data + at, data + at + count);
                mended_.back().resize(kSectorBytes);
                mendTags(mended_.back());
                sectors_[sector] = {mended_.back().data(), kSectorBytes};
            } else {
                sectors_[sector] = {data + at, count};
            }
            at += count;
        }
    }

    std::int64_t read(std::uint64_t position, void* buffer, std::size_t count) {
        if (!harness_) {
            ++calls_;
            bytes_ += count;
            require(count <= kLargestCount, "a read of a negative or absurd count");
            require(calls_ <= kMostCallsPerLookup, "a lookup that reads without end");
            require(bytes_ <= kMostBytesPerLookup, "a lookup that reads far more than the file system holds");
            ++readerCalls_;
            if (dead_) return -1;
            if (faultCall_ != 0 && readerCalls_ == faultCall_) {
                switch (fault_) {
                case Fault::kFail: return -1;
                case Fault::kHalf: count /= 2; break;
                case Fault::kNothing: return 0;
                case Fault::kDie: dead_ = true; return -1;
                }
            }
        }
        require(buffer != nullptr || count == 0, "a read into no buffer");
        if (position >= length_) return 0;
        if (count > length_ - position) count = static_cast<std::size_t>(length_ - position);
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::memset(out, 0, count);
        // Copy in the recorded sectors that the read overlaps.
        const std::uint64_t end = position + count;
        auto it = sectors_.lower_bound(position / kSectorBytes);
        for (; it != sectors_.end() && it->first * kSectorBytes < end; ++it) {
            const std::uint64_t start = it->first * kSectorBytes;
            const std::uint64_t from = start > position ? start : position;
            const std::uint64_t to = start + it->second.second < end ? start + it->second.second : end;
            if (from < to) std::memcpy(out + (from - position), it->second.first + (from - start), static_cast<std::size_t>(to - from));
        }
        return static_cast<std::int64_t>(count);
    }

    // The bounds hold for each lookup; the harness's own reads are not counted.
    void startLookup() { calls_ = bytes_ = 0; }
    void setHarnessReading(bool harness) { harness_ = harness; }

private:
    static void mendTags(std::vector<std::uint8_t>& s) {
        std::size_t at = 0;
        while (at + 38 <= s.size()) {
            const unsigned identifier = le16(&s[at + bytes::kTagIdentifierOffset]);
            if (!((identifier >= 1 && identifier <= 9) || (identifier >= 256 && identifier <= 266))) return;
            const std::size_t crcLength = le16(&s[at + bytes::kTagCrcLengthOffset]);
            if (at + bytes::kTagSize + crcLength <= s.size()) {
                bytes::putLe16(&s[at + bytes::kTagCrcOffset], bytes::crcCcitt(&s[at + bytes::kTagSize], crcLength));
            }
            s[at + bytes::kTagChecksumOffset] = bytes::tagChecksum(&s[at]);
            if (identifier != 257) return;
            const std::size_t implementationUse = le16(&s[at + 36]);
            at += 4 * ((38 + implementationUse + s[at + 19] + 3) / 4);
        }
    }

    std::map<std::uint64_t, std::pair<const std::uint8_t*, std::size_t>> sectors_;
    std::deque<std::vector<std::uint8_t>> mended_;  // grows without moving what sectors_ points at
    std::uint64_t length_ = 0;
    unsigned faultCall_ = 0;
    Fault fault_ = Fault::kFail;
    bool dead_ = false;
    bool harness_ = false;
    std::uint64_t readerCalls_ = 0;
    std::uint64_t calls_ = 0;
    std::uint64_t bytes_ = 0;
};

// `name` is `path` ignoring case, or ends in a folder followed by it.
bool namesPath(const std::string& name, const std::string& path) {
    if (name.size() < path.size()) return false;
    const std::size_t start = name.size() - path.size();
    if (start > 0 && name[start - 1] != '/') return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (bytes::asciiUpper(name[start + i]) != bytes::asciiUpper(path[i])) return false;
    }
    return true;
}

void readExtents(SparseImage& medium, const discimage::FoundFile& file) {
    medium.setHarnessReading(true);
    std::vector<std::uint8_t> buffer;
    for (const discimage::Extent& extent : file.extents) {
        if (!extent.recorded || extent.length == 0) continue;
        const std::uint64_t head = extent.length < kExtentHead ? extent.length : kExtentHead;
        buffer.resize(static_cast<std::size_t>(head));
        medium.read(extent.position, buffer.data(), buffer.size());
        const std::uint64_t tail = extent.length < kSectorBytes ? extent.length : kSectorBytes;
        medium.read(extent.position + extent.length - tail, buffer.data(), static_cast<std::size_t>(tail));
    }
    medium.setHarnessReading(false);
}

discimage::Lookup lookUp(SparseImage& medium, discimage::DiscImage& image, const char* folder, const char* file) {
    medium.startLookup();
    discimage::Lookup lookup = image.find({folder, file});
    using discimage::Outcome;
    switch (lookup.outcome) {
    case Outcome::kFound: {
        const discimage::FoundFile& found = lookup.file;
        require(namesPath(found.name, std::string(folder) + "/" + file), "a found file named otherwise");
        require(lookup.fileSystem != discimage::FileSystem::kNone, "a file found in no file system");
        if (!found.embedded.empty()) {
            require(found.extents.empty(), "a file with extents and embedded data");
            require(found.embedded.size() == found.length, "embedded data whose size is not the length");
        }
        std::uint64_t total = 0;
        for (const discimage::Extent& extent : found.extents) {
            require(extent.position + extent.length >= extent.position, "an extent past the end of 64 bits");
            require(total + extent.length >= total, "extents whose lengths overflow");
            total += extent.length;
        }
        if (found.embedded.empty()) require(total == found.length, "extents that do not add up to the length");
        if (!lookup.udfProblem.empty()) {
            require(lookup.fileSystem == discimage::FileSystem::kIso9660, "UDF left for a file system other than ISO 9660");
        }
        readExtents(medium, found);
        break;
    }
    case Outcome::kNoSuchFile:
        require(lookup.fileSystem != discimage::FileSystem::kNone, "no such file in no file system");
        break;
    case Outcome::kNotAnImage:
        require(lookup.fileSystem == discimage::FileSystem::kNone, "a file system named on no image");
        require(image.recordedSectors() == 0, "a volume's end recorded on no image");
        break;
    case Outcome::kDamaged:
        require(!lookup.problem.empty(), "damage without a reason");
        break;
    }
    if (lookup.outcome != Outcome::kFound) require(lookup.udfProblem.empty(), "UDF left for ISO 9660 on a lookup that found nothing");
    return lookup;
}

bool recognised(const discimage::Lookup& lookup) {
    return lookup.outcome == discimage::Outcome::kFound || lookup.outcome == discimage::Outcome::kNoSuchFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SparseImage medium(data, size);
    discimage::DiscImage image(
        [&medium](std::uint64_t position, void* buffer, std::size_t count) { return medium.read(position, buffer, count); });
    const discimage::Lookup ifo = lookUp(medium, image, "VIDEO_TS", "VIDEO_TS.IFO");
    const discimage::Lookup bup = lookUp(medium, image, "VIDEO_TS", "VIDEO_TS.BUP");
    using discimage::Outcome;
    const bool ifoLeftUdf = !ifo.udfProblem.empty();
    const bool bupLeftUdf = !bup.udfProblem.empty();
    if (ifoLeftUdf) {
        // Once left, UDF stays left: the next file from ISO 9660, or the UDF damage.
        require(bup.outcome == Outcome::kFound ? bup.udfProblem == ifo.udfProblem
                                               : bup.outcome == Outcome::kDamaged && bup.problem == ifo.udfProblem,
                "a lookup that went back to a damaged UDF side");
    } else if (bupLeftUdf) {
        require(!recognised(ifo) || ifo.fileSystem == discimage::FileSystem::kUdf, "UDF left for ISO 9660 from ISO 9660");
    } else if (recognised(ifo) && recognised(bup)) {
        require(ifo.fileSystem == bup.fileSystem, "two lookups on one image in two file systems");
    }
    return 0;
}
