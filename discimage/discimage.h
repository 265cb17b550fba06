// Finds a file inside a disc image or an unmounted disc: UDF, which every
// DVD-Video disc carries, or ISO 9660 where there is no UDF. It reads only
// through the caller's read-at-a-position function and holds no platform
// code, so the same code serves an image file, a drive and a test's buffer.
// Every loop is bounded, and a damaged or hostile file system ends in
// Outcome::kDamaged with a reason, never in a crash or a hang. A bridge
// image (UDF beside ISO 9660) whose UDF side is damaged is read through its
// ISO 9660 side instead.
#ifndef TITLEMAP_DISCIMAGE_DISCIMAGE_H
#define TITLEMAP_DISCIMAGE_DISCIMAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/limits.h"
#include "common/unfilled_bytes.h"

namespace discimage {

using Bytes = std::vector<unsigned char>;

// Reads up to `count` bytes at byte `position` of the medium into `buffer`
// and returns how many arrived: fewer only at the end of the medium, -1
// when the read fails. The reader never relies on knowing the medium's size.
using ReadAt = std::function<std::int64_t(std::uint64_t position, void* buffer, std::size_t count)>;

enum class FileSystem { kNone, kUdf, kIso9660 };

enum class Outcome {
    kFound,       // the file is there; `file` says where
    kNotAnImage,  // neither file system is recognised
    kNoSuchFile,  // a file system is there, the file is not
    kDamaged,     // the file system cannot be read; `problem` says why
};

// `length` bytes of a file at byte `position` of the medium. An extent that
// is allocated or unallocated but not recorded reads as zeros.
struct Extent {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    bool recorded = true;
};

struct FoundFile {
    // The path within the image as the image spells it ("VIDEO_TS/VIDEO_TS.IFO";
    // an ISO 9660 name without its ";1" version).
    std::string name;
    std::uint64_t length = 0;            // the length the file system records
    std::vector<Extent> extents;         // in order; their lengths add up to `length`
    std::vector<unsigned char> embedded; // UDF data kept inside the file entry; `extents` is empty then
};

struct Lookup {
    Outcome outcome = Outcome::kNotAnImage;
    FileSystem fileSystem = FileSystem::kNone;
    FoundFile file;       // kFound only
    std::string problem;  // kDamaged only: a phrase, such as "the anchor volume descriptor's checksum does not match"
    // kFound through a bridge image's ISO 9660 side because its UDF side is
    // damaged: why UDF could not be read (`fileSystem` is kIso9660 then).
    std::string udfProblem;
};

// One disc. The first lookup recognises the file system and reads its volume
// descriptors; they and every directory read are kept, so that a second
// lookup in the same folder reads only that file's own entry.
class DiscImage {
public:
    explicit DiscImage(ReadAt read);

    // Finds the file at `path` ({"VIDEO_TS", "VIDEO_TS.IFO"}), every
    // component matched ignoring ASCII case. With both file systems present,
    // UDF is used; once a lookup finds it damaged (not merely without the
    // file), that lookup and every later one use ISO 9660, and when ISO 9660
    // does not give the file either, the UDF damage is what is reported.
    // An entry whose name is in no known form is passed over, unless the
    // lookup would otherwise find nothing in its directory: it may be the
    // file asked for, so the directory counts as damaged then.
    Lookup find(const std::vector<std::string>& path);

    // Reads ahead, with as few reads as their places allow, the UDF file
    // entries of the files `names` in the folder `folder` ({"VIDEO_TS"})
    // that earlier lookups have read, so that looking each up costs no read
    // of its own: entries a few sectors apart come in one read, the sectors
    // between read through. Under ISO 9660 the folder's records already give
    // every file, and nothing is read. A failed read ahead fails the lookups
    // of the entries it held, as their own reads would have.
    void readEntriesAhead(const std::vector<std::string>& folder, const std::vector<std::string>& names);

    // The volume's name, in UTF-8, once a lookup has read the volume
    // descriptors: the UDF logical volume identifier, or the ISO 9660 volume
    // identifier (trailing spaces trimmed) when ISO 9660 is read; empty when
    // the volume has none.
    const std::string& volumeName() const { return volumeName_; }

    // Where the volume ends, in sectors from the medium's start, as its file
    // systems record it, once a lookup has read the volume descriptors: the
    // end of the UDF partition that ends last, or the ISO 9660 volume space
    // size, whichever is larger; 0 when neither is known. Taken from the
    // descriptors that recognition reads anyway; an image file shorter than
    // this has been cut.
    std::uint64_t recordedSectors() const { return recordedSectors_; }

private:
    class Session;     // one lookup's work, in file_systems.h
    struct Directory;  // a directory's entries as read, and where it and its ancestors lie
    struct Partition {
        std::uint64_t start = 0;   // first sector
        std::uint64_t length = 0;  // in sectors
    };
    ReadAt read_;
    bool recognised_ = false;
    FileSystem fileSystem_ = FileSystem::kNone;
    // What the volume descriptors gave, kept between lookups.
    std::vector<Partition> partitions_;  // UDF: by partition reference number
    std::uint16_t rootPartition_ = 0;    // UDF: the partition reference of the root's file entry
    std::uint64_t rootPosition_ = 0;     // UDF: root ICB's block; ISO 9660: root extent's first sector
    std::uint64_t rootLength_ = 0;       // ISO 9660: the root directory's length
    std::uint64_t volumeSectors_ = 0;    // ISO 9660: the volume's size
    std::vector<unsigned char> isoPrimary_;  // a bridge image's ISO 9660 primary volume descriptor
    std::string udfProblem_;             // why UDF was left for ISO 9660; empty while it is used
    std::string volumeName_;
    std::uint64_t recordedSectors_ = 0;
    // Directories read so far, by their path in upper case ("" is the root).
    std::map<std::string, std::shared_ptr<const Directory>> directories_;
    std::size_t cachedBytes_ = 0;
    // Sectors read ahead, by number, until a lookup takes them. Each lies in
    // the one buffer of the read that brought it, not in a buffer of its own.
    struct AheadSector {
        std::size_t run = 0;   // its read's place in aheadRuns_
        std::size_t at = 0;    // its first byte there
        std::size_t size = 0;  // fewer than a sector where the medium ended
        bool failed = false;   // the read that was to hold it failed
    };
    // By sector number, in one sorted list rather than a node per sector:
    // a read ahead holds some tens of sectors, each looked up by a lookup.
    class AheadSectors {
    public:
        AheadSector& operator[](std::uint64_t sector);  // added, empty, where it is not held
        const AheadSector* find(std::uint64_t sector) const;
        void erase(std::uint64_t sector);
        void clear() { sectors_.clear(); }
        bool empty() const { return sectors_.empty(); }

    private:
        std::vector<std::pair<std::uint64_t, AheadSector>> sectors_;
    };
    AheadSectors ahead_;
    std::vector<UnfilledBytes> aheadRuns_;  // each as long as its read asked, held up to what it gave
    Bytes entrySector_;  // UDF: the file entry last read, its room kept for the next one
    // Reads `sectors` sectors from `first` in one read, for later reads to take.
    void readAhead(std::uint64_t first, std::uint64_t sectors);
    // `count` bytes at `position` from the sectors read ahead, as a read of
    // the medium would give them; none when some are not held.
    std::optional<std::int64_t> fromAhead(std::uint64_t position, unsigned char* buffer, std::size_t count);
};

}  // namespace discimage

#endif
