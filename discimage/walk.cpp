// The directory walk: recognising the file system, the lookups, the
// directories kept between them, the guard against a directory that contains
// itself, and a bridge image's fall back from a damaged UDF side to ISO 9660.
#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "file_systems.h"

namespace discimage {

namespace {

// Bounds that no real disc comes near; they keep the work and the memory
// that a hostile image can demand small.
constexpr std::uint64_t kRecognitionStartSector = 16;  // the sectors before it belong to the system
constexpr int kMaxRecognitionDescriptors = 64;         // a real disc carries two to six
constexpr int kRecognitionSectorsAtOnce = 6;
constexpr std::size_t kMaxPathComponents = 32;
// Checked once at the start of a lookup, so the directories that one lookup reads may carry the
// total past it until the next lookup begins.
constexpr std::size_t kMaxCachedBytes = 8 << 20;

// A volume recognition sequence descriptor: ISO 9660's and ECMA-167's alike.
constexpr std::size_t kRecognitionTypeOffset = 0;
constexpr std::size_t kRecognitionIdentifierOffset = 1;
constexpr std::size_t kRecognitionIdentifierSize = 5;
constexpr std::uint8_t kIsoPrimaryVolumeType = 1;

std::string joinPath(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

}  // namespace

// Tries UDF first and falls back once for the whole image: after one damaged UDF lookup with a
// usable ISO 9660 side, later lookups of other files read ISO 9660 too. A file that is merely
// absent does not cause the switch, only kDamaged does.
Lookup DiscImage::Session::find(const std::vector<std::string>& path) {
    if (readingIsoForUdf()) return fromIso9660(path);
    Lookup lookup = lookUp(path);
    if (lookup.outcome != Outcome::kDamaged || image_.fileSystem_ != FileSystem::kUdf || image_.isoPrimary_.empty()) {
        return lookup;
    }
    // If the ISO 9660 volume cannot be used either, the UDF damage is what the caller hears, and
    // fileSystem_ stays kUdf.
    if (!isoVolume(image_.isoPrimary_)) return lookup;
    // The file system changes last, after everything that may throw.
    image_.directories_.clear();
    // Must fall to zero together with the directories it counts. They had to go because both file
    // systems use the same path keys, so a kept UDF directory would answer an ISO 9660 lookup.
    image_.cachedBytes_ = 0;
    image_.ahead_.clear();
    image_.aheadRuns_.clear();
    image_.udfProblem_ = lookup.problem;
    // A failed recognise() leaves this false. Without setting it here, the lookUp() that follows
    // would recognise the image again, clear udfProblem_ and return to UDF.
    image_.recognised_ = true;
    image_.fileSystem_ = FileSystem::kIso9660;
    return fromIso9660(path);
}

// A bridge image's ISO 9660 side: the file, or the UDF side's damage,
// which is why ISO 9660 was read at all.
Lookup DiscImage::Session::fromIso9660(const std::vector<std::string>& path) {
    // Anything but a found file is reported as the UDF damage, even kNoSuchFile: a name that ISO
    // 9660 lacks may still stand in the UDF side that could not be read.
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

// Walks from the root one component at a time, taking kept directories where it can, then has the
// last component read as a file. A directory in the last place, or a file in an earlier one,
// counts as missing.
Lookup DiscImage::Session::lookUp(const std::vector<std::string>& path) {
    Lookup lookup;
    if (!image_.recognised_) {
        if (!recognise()) return damaged();
        // Set only on success, so a failed recognition is tried again by the next lookup. Finding
        // no file system is a success too, and is remembered.
        image_.recognised_ = true;
    }
    lookup.fileSystem = image_.fileSystem_;
    if (image_.fileSystem_ == FileSystem::kNone) {
        lookup.outcome = Outcome::kNotAnImage;
        return lookup;
    }
    lookup.outcome = Outcome::kNoSuchFile;
    // A path of 32 components is still walked; one of 33 is answered as no such file before any
    // directory is read.
    if (path.empty() || path.size() > kMaxPathComponents) return lookup;
    if (image_.cachedBytes_ > kMaxCachedBytes) {
        image_.directories_.clear();
        image_.cachedBytes_ = 0;
    }

    // Shared with the cache, and it keeps the directory alive while `entry` points into it.
    std::shared_ptr<const Directory> folder;
    if (!root(folder)) return damaged();
    std::string key;
    // Stops before the last component: for VIDEO/A.TXT it runs once, and for A.TXT alone not at
    // all, so the file is sought in the root.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const Directory::Entry* entry = folder->find(path[i]);
        if (entry == nullptr || !entry->directory) return missing(*folder, lookup);
        // The key grows with each level, and spellings that differ only in ASCII case share it:
        // video/ts and VIDEO/TS both give /VIDEO/TS.
        key += "/" + bytes::asciiUpper(path[i]);
        std::shared_ptr<const Directory> next;
        if (!child(*folder, *entry, key, next)) return damaged();
        folder = std::move(next);
    }
    const Directory::Entry* entry = folder->find(path.back());
    if (entry == nullptr || entry->directory) return missing(*folder, lookup);
    // Built from the names in the directories, not from the caller's spelling.
    lookup.file.name = joinPath(folder->path, entry->name);
    const bool read = image_.fileSystem_ == FileSystem::kUdf ? udfFile(*entry, lookup.file) : isoFile(*entry, lookup.file);
    if (!read) return damaged();
    lookup.outcome = Outcome::kFound;
    return lookup;
}

// What `folder` lacks may be the entry whose name could not be read.
Lookup DiscImage::Session::missing(const Directory& folder, const Lookup& lookup) {
    if (folder.undecodable.empty()) return lookup;
    fail(folder.undecodable);
    return damaged();
}

// Takes its text from problem_, so whoever finds the fault must record it with fail() before this
// is called.
Lookup DiscImage::Session::damaged() const {
    Lookup lookup;
    lookup.outcome = Outcome::kDamaged;
    lookup.fileSystem = image_.fileSystem_;
    lookup.problem = problem_;
    return lookup;
}

// The bytes at `position`, asking again after a short read, since
// devices and pipes may deliver less than asked: how many arrived before
// the medium ended, or -1 when a read failed.
std::int64_t DiscImage::Session::readUpTo(std::uint64_t position, unsigned char* buffer, std::size_t count) {
    // An answer from the sectors read ahead is final, even when it is short or -1; only an empty
    // one sends the read to the medium.
    if (const std::optional<std::int64_t> held = image_.fromAhead(position, buffer, count)) return *held;
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t got = image_.read_(position + done, buffer + done, count - done);
        // More bytes than asked counts as a failure as well. With 60 of 100 bytes done, an answer
        // of 50 exceeds the 40 left; accepting it would put `done` past `count`, and the count
        // that arrived would be false.
        if (got < 0 || static_cast<std::uint64_t>(got) > count - done) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Keeps a failed read apart from an image that is too short, which readUpTo tells by -1 and by a
// smaller count. `what` is called only on these two paths, so a good read builds no message.
bool DiscImage::Session::readExactly(std::uint64_t position, unsigned char* buffer, std::size_t count, Naming what) {
    const std::int64_t got = readUpTo(position, buffer, count);
    if (got < 0) return fail("reading " + what() + " failed");
    if (static_cast<std::size_t>(got) < count) return fail("the image ends inside " + what());
    return true;
}

bool DiscImage::Session::readSector(std::uint64_t sector, Bytes& out, Naming what) {
    // No zeros first: a read that fails leaves `out` unused, and one that
    // succeeds fills it whole.
    out.resize(kSectorBytes);

    return readExactly(sector * kSectorBytes, out.data(), kSectorBytes, what);
}

// Forgets all that an earlier attempt left, then walks the descriptors from sector 16 until one
// proves UDF or the sequence ends. UDF wins over ISO 9660 when both are present.
bool DiscImage::Session::recognise() {
    image_.fileSystem_ = FileSystem::kNone;
    image_.directories_.clear();
    image_.cachedBytes_ = 0;
    image_.ahead_.clear();
    image_.aheadRuns_.clear();
    image_.isoPrimary_.clear();
    image_.udfProblem_.clear();
    image_.volumeName_.clear();
    image_.recordedSectors_ = 0;
    Bytes sector;  // a sector past the first read's, made only for a longer sequence
    Bytes primary;
    bool extendedArea = false;
    bool udf = false;
    // A real disc's whole sequence in one read; the sectors of a longer one
    // after it one by one.
    UnfilledBytes area(kRecognitionSectorsAtOnce * kSectorBytes);
    const std::int64_t areaGot = readUpTo(kRecognitionStartSector * kSectorBytes, area.data(), area.size());
    for (int i = 0; i < kMaxRecognitionDescriptors && !udf; ++i) {
        const std::uint64_t number = kRecognitionStartSector + static_cast<std::uint64_t>(i);
        std::int64_t got = -1;
        const unsigned char* bytes = nullptr;  // the sector, where it lies
        // The first read covers sectors 16 to 21, so this branch begins with sector 22.
        if (i >= kRecognitionSectorsAtOnce) {
            sector.resize(kSectorBytes);
            got = readUpTo(number * kSectorBytes, sector.data(), kSectorBytes);
            bytes = sector.data();
        } else if (areaGot >= 0) {
            const auto at = static_cast<std::int64_t>(i) * static_cast<std::int64_t>(kSectorBytes);
            // Shares the one read out among its sectors. If two and a half sectors arrived, the
            // first two get a full count, the third gets half, and the rest get 0.
            got = std::clamp<std::int64_t>(areaGot - at, 0, kSectorBytes);
            bytes = area.data() + at;
        }
        // Also catches a failed first read, where `got` is still -1 and `bytes` still null, before
        // `bytes` is used.
        if (got < 0) return fail("reading sector " + std::to_string(number) + " of the volume recognition sequence failed");
        constexpr std::size_t kIdentifierEnd = kRecognitionIdentifierOffset + kRecognitionIdentifierSize;
        // The identifier is bytes 1 to 5, so at least six bytes must have arrived. A shorter
        // sector gets no identifier and ends the sequence without an error.
        const std::string identifier =
            static_cast<std::uint64_t>(got) >= kIdentifierEnd
                ? std::string(reinterpret_cast<const char*>(bytes + kRecognitionIdentifierOffset), kRecognitionIdentifierSize)
                : std::string();
        const bool known = identifier == "CD001" || identifier == "BEA01" || identifier == "NSR02" ||
                           identifier == "NSR03" || identifier == "TEA01" || identifier == "BOOT2" ||
                           identifier == "CDW02";
        if (!known) break;  // the sequence ends at the first sector that is not part of it
        // Comes after the test for a known identifier: an image may end right after its sequence,
        // but not in the middle of a descriptor that belongs to it.
        if (static_cast<std::size_t>(got) < kSectorBytes) return fail("the image ends inside its volume recognition sequence");
        // The first primary descriptor counts and later ones are passed over. It is copied because
        // `bytes` points into a buffer that the next sector may overwrite.
        if (identifier == "CD001" && bytes[kRecognitionTypeOffset] == kIsoPrimaryVolumeType && primary.empty()) {
            primary.assign(bytes, bytes + kSectorBytes);
        }
        if (identifier == "BEA01") extendedArea = true;
        if (identifier == "TEA01") extendedArea = false;
        // An NSR descriptor counts only between BEA01 and TEA01. For CD001, CD001, BEA01, NSR02 in
        // sectors 16 to 19 the loop ends at 19, and the TEA01 after it is not looked at.
        if ((identifier == "NSR02" || identifier == "NSR03") && extendedArea) udf = true;
    }
    // A bridge image's ISO 9660 side records the volume's end too, whichever side is read.
    if (!primary.empty()) image_.recordedSectors_ = isoVolumeSectors(primary);
    if (udf) {
        // Set, like isoPrimary_, before udfVolume() may fail: find() needs both to see that a
        // damaged UDF side has an ISO 9660 side to fall back on.
        image_.fileSystem_ = FileSystem::kUdf;
        image_.isoPrimary_ = std::move(primary);  // for a UDF side that cannot be read
        return udfVolume();
    }
    if (!primary.empty()) {
        image_.fileSystem_ = FileSystem::kIso9660;
        return isoVolume(primary);
    }
    // No file system was found, but nothing failed: fileSystem_ is still kNone, which lookUp()
    // reports as kNotAnImage.
    return true;
}

// ---- Directories, kept between lookups ----

void DiscImage::Session::keep(const std::string& key, std::shared_ptr<const Directory> directory) {
    // Counted before the pointer is moved away. Both callers look the key up first and come here
    // only when it is absent, so no directory is counted twice.
    image_.cachedBytes_ += directory->bytes;
    image_.directories_[key] = std::move(directory);
}

bool DiscImage::Session::root(std::shared_ptr<const Directory>& out) {
    const auto kept = image_.directories_.find("");
    if (kept != image_.directories_.end()) {
        out = kept->second;
        return true;
    }
    auto directory = std::make_shared<Directory>();
    bool read = false;
    if (image_.fileSystem_ == FileSystem::kUdf) {
        // Partition and block packed into one number, so that equal blocks of different partitions
        // stay distinct: partition 1, block 5 gives 0x100000005.
        directory->lineage.push_back(std::uint64_t{image_.rootPartition_} << 32 | image_.rootPosition_);
        // The range is tested before the cast, which would otherwise cut a large position down to
        // some other block.
        read = image_.rootPosition_ <= 0xFFFFFFFFu &&
               udfDirectory(image_.rootPartition_, static_cast<std::uint32_t>(image_.rootPosition_), *directory);
    } else {
        directory->lineage.push_back(image_.rootPosition_);
        read = isoDirectory(image_.rootPosition_, image_.rootLength_, *directory);
    }
    // A directory that could not be read is not kept, so the next lookup reads it afresh.
    if (!read) return false;
    out = directory;
    keep("", std::move(directory));
    return true;
}

// Takes the directory from the cache or reads it and keeps it. A kept one skips the checks below,
// having passed them when it was first read.
bool DiscImage::Session::child(const Directory& parent, const Directory::Entry& entry, const std::string& key,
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
        udf ? std::uint64_t{entry.partition} << 32 | entry.block : entry.extents.front().position / kSectorBytes;
    // Only the directories above are compared. With the root at 20 and A at 25, a directory in A
    // that lies at 20 or 25 is refused, while one that also appears in another branch is not.
    if (std::find(parent.lineage.begin(), parent.lineage.end(), place) != parent.lineage.end()) {
        return fail(directoryName(directory->path) + " contains itself or a directory above it");
    }
    directory->lineage = parent.lineage;
    directory->lineage.push_back(place);
    // isoDirectory() is given one place and one length, so a directory in several sections cannot
    // be passed to it.
    if (!udf && entry.extents.size() != 1) return fail(directoryName(directory->path) + " has several sections");
    const bool read = udf ? udfDirectory(entry.partition, entry.block, *directory)
                          : isoDirectory(place, entry.length, *directory);
    if (!read) return false;
    out = directory;
    keep(key, std::move(directory));
    return true;
}
DiscImage::DiscImage(ReadAt read) : read_(std::move(read)) {}

Lookup DiscImage::find(const std::vector<std::string>& path) {
    try {
        if (!read_) {
            Lookup lookup;
            lookup.outcome = Outcome::kDamaged;
            lookup.problem = "there is nothing to read it from";
            return lookup;
        }
        // A new session for each lookup, so that problem_ starts anew, while directories and
        // sectors read ahead stay in the image for the next one.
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

namespace discimage {

// Entries further apart than this are read apart: reading through a few
// sectors costs less than another seek.
constexpr std::uint64_t kMostSectorsReadThrough = 4;
// And no read ahead is longer than this.
constexpr std::uint64_t kMostSectorsAhead = 32;

// Returns the sector's record, adding an empty one if there is none. Insertion at the found place
// keeps the records sorted: with 10 and 12 held, 11 goes before 12. The searches by halving here,
// in find() and in erase() depend on that order.
DiscImage::AheadSector& DiscImage::AheadSectors::operator[](std::uint64_t sector) {
    const auto at = std::lower_bound(sectors_.begin(), sectors_.end(), sector,
                                     [](const auto& held, std::uint64_t number) { return held.first < number; });
    if (at != sectors_.end() && at->first == sector) return at->second;
    return sectors_.insert(at, {sector, AheadSector{}})->second;
}

// Adds nothing, unlike the operator above: an empty record would pass for a sector past the
// medium's end.
const DiscImage::AheadSector* DiscImage::AheadSectors::find(std::uint64_t sector) const {
    const auto at = std::lower_bound(sectors_.begin(), sectors_.end(), sector,
                                     [](const auto& held, std::uint64_t number) { return held.first < number; });
    return at != sectors_.end() && at->first == sector ? &at->second : nullptr;
}

// Does nothing for a sector that is not held; fromAhead() relies on this when it erases a whole
// range.
void DiscImage::AheadSectors::erase(std::uint64_t sector) {
    const auto at = std::lower_bound(sectors_.begin(), sectors_.end(), sector,
                                     [](const auto& held, std::uint64_t number) { return held.first < number; });
    if (at != sectors_.end() && at->first == sector) sectors_.erase(at);
}

// Reads one run of sectors in place of many small reads and records how each came out. It asks the
// medium directly, and reports no failure itself: that waits in the records until fromAhead()
// meets it.
void DiscImage::readAhead(std::uint64_t first, std::uint64_t sectors) {
    const auto count = static_cast<std::size_t>(sectors * kSectorBytes);
    UnfilledBytes run(count);
    std::size_t done = 0;
    bool failed = false;
    while (done < count) {
        const std::int64_t got = read_(first * kSectorBytes + done, run.data() + done, count - done);
        if (got < 0 || static_cast<std::uint64_t>(got) > count - done) {
            failed = true;
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // An index, not a pointer, since adding later runs may move the earlier ones.
    const std::size_t runIndex = aheadRuns_.size();
    aheadRuns_.push_back(std::move(run));
    for (std::uint64_t i = 0; i < sectors; ++i) {
        AheadSector& held = ahead_[first + i];
        // The run may pass over a sector held from an earlier one; its old record must not mix
        // with the new.
        held = AheadSector{};
        held.failed = failed;
        held.run = runIndex;
        held.at = static_cast<std::size_t>(i * kSectorBytes);
        // If two and a half sectors of four arrived, the sizes are full, full, half and 0. After a
        // failure every sector of the run keeps size 0.
        if (!failed && held.at < done) held.size = std::min(std::size_t{kSectorBytes}, done - held.at);
    }
}

// Answers a read from the held sectors as readUpTo() would: a count, short at the medium's end, or
// -1. An empty result means that they cannot answer, and the buffer is untouched.
std::optional<std::int64_t> DiscImage::fromAhead(std::uint64_t position, unsigned char* buffer, std::size_t count) {
    if (count == 0 || ahead_.empty()) return std::nullopt;
    const std::uint64_t first = position / kSectorBytes;
    // The last byte's sector, hence the -1: a read of exactly one sector from a sector's start
    // must not ask for the next. A count of 0 would break this and is turned away above.
    const std::uint64_t last = (position + count - 1) / kSectorBytes;
    bool failed = false;
    for (std::uint64_t sector = first; sector <= last; ++sector) {
        const AheadSector* held = ahead_.find(sector);
        // One sector lacking sends the whole read to the medium; held and fresh bytes are not
        // mixed.
        if (held == nullptr) return std::nullopt;
        failed = failed || held->failed;
        if (held->size < kSectorBytes) break;  // the medium ended there
    }
    if (failed) {
        // As the read it stands for would have, once: a later read of these sectors asks the medium.
        for (std::uint64_t sector = first; sector <= last; ++sector) ahead_.erase(sector);
        return -1;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = position + done;
        // Cannot be null: the loop above found each sector up to the first short one, and copying
        // stops inside that one.
        const AheadSector& held = *ahead_.find(at / kSectorBytes);
        const auto within = static_cast<std::size_t>(at % kSectorBytes);
        if (within >= held.size) break;
        // At most to the end of this sector, because the next may lie in another run.
        const std::size_t piece = std::min(count - done, held.size - within);
        const UnfilledBytes& bytes = aheadRuns_[held.run];
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(held.at + within),
                  bytes.begin() + static_cast<std::ptrdiff_t>(held.at + within + piece), buffer + done);
        done += piece;
    }
    return static_cast<std::int64_t>(done);
}

// Fetches the sectors where the named files' UDF entries lie, so that the lookups that follow need
// fewer seeks. It works only from a directory that an earlier lookup has kept, and silently skips
// names it cannot place.
void DiscImage::readEntriesAhead(const std::vector<std::string>& folder, const std::vector<std::string>& names) {
    if (!recognised_ || fileSystem_ != FileSystem::kUdf || !udfProblem_.empty()) return;
    std::string key;
    // Must build the key exactly as lookUp() does, or the kept directory is not found.
    for (const std::string& component : folder) key += "/" + bytes::asciiUpper(component);
    const auto kept = directories_.find(key);
    if (kept == directories_.end()) return;
    std::vector<std::uint64_t> sectors;
    for (const std::string& name : names) {
        const Directory::Entry* entry = kept->second->find(name);
        if (entry == nullptr || entry->directory || entry->partition >= partitions_.size()) continue;
        const Partition& place = partitions_[entry->partition];
        // A block outside its partition is left for the lookup itself to deal with.
        if (entry->block >= place.length) continue;
        const std::uint64_t sector = place.start + entry->block;
        if (ahead_.find(sector) == nullptr) sectors.push_back(sector);
    }
    // The grouping below subtracts neighbours, which needs rising order; several names may also
    // lead to the same sector.
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    for (std::size_t first = 0; first < sectors.size();) {
        std::size_t last = first;
        // Sectors 100, 103, 108 and 120 make two reads: 108 still joins, with four sectors between
        // it and 103, so nine sectors are read from 100, then one at 120. The second test caps a
        // run at 32 sectors, 100 to 131.
        while (last + 1 < sectors.size() && sectors[last + 1] - sectors[last] <= kMostSectorsReadThrough + 1 &&
               sectors[last + 1] - sectors[first] < kMostSectorsAhead) {
            ++last;
        }
        readAhead(sectors[first], sectors[last] - sectors[first] + 1);
        first = last + 1;
    }
}

}  // namespace discimage
