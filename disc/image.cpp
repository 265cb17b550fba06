#include "disc/image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "common/limits.h"
#include "disc/details.h"
#include "disc/read.h"
#include "disc/system.h"
#include "disc/video_manager.h"
#include "discimage/discimage.h"
#include "reader/ifo.h"

namespace {

constexpr char kNotThisTitleSets[] = "the file system gives a file that is not this title set's";

// Where each title set begins, in sectors from the disc's start, as the
// video manager's title table gives it: gathered from VIDEO_TS.IFO's bytes
// as the map's reader reads them, so that no read of the image is added. A set whose
// titles give it different sectors is left out.
class TitleSetStarts {
public:
    void take(std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
        keep(header_, 0, kHeaderSize, offset, bytes, count);
        if (header_.size() < kHeaderSize) return;
        const std::uint64_t tableStart = std::uint64_t{bytes::be32(&header_[kTitleSectorWord])} * kHeaderSize;
        if (tableStart != 0) keep(table_, tableStart, kLongestTable, offset, bytes, count);
    }

    // By title set number; empty when the table could not be seen whole.
    std::map<int, std::uint32_t> starts() const {
        std::map<int, std::uint32_t> starts;
        if (table_.size() < kTitleEntriesOffset) return starts;
        const std::size_t titles = bytes::be16(&table_[kTitleCountOffset]);
        std::set<int> conflicting;
        for (std::size_t i = 0; i < titles && i < kMostTitles; ++i) {
            const std::size_t at = kTitleEntriesOffset + i * kTitleEntrySize;
            if (at + kTitleEntrySize > table_.size()) return {};
            const int titleSet = table_[at + kTitleSetNumberByte];
            const std::uint32_t sector = bytes::be32(&table_[at + kTitleSetSectorByte]);
            const auto [place, added] = starts.emplace(titleSet, sector);
            if (!added && place->second != sector) conflicting.insert(titleSet);
        }
        for (const int titleSet : conflicting) starts.erase(titleSet);
        return starts;
    }

private:
    static constexpr std::size_t kHeaderSize = kSectorBytes;
    static constexpr std::size_t kLongestTable = kTitleEntriesOffset + kMostTitles * kTitleEntrySize;

    // Appends to `into`, which gathers the `limit` bytes from `from`, what
    // `bytes` (the copy's from `offset`) hold of its next ones.
    static void keep(std::vector<unsigned char>& into, std::uint64_t from, std::size_t limit, std::uint64_t offset,
                     const unsigned char* bytes, std::size_t count) {
        const std::uint64_t wanted = from + into.size();
        if (into.size() >= limit || wanted < offset || wanted >= offset + count) return;
        const auto skip = static_cast<std::size_t>(wanted - offset);
        const std::size_t piece = std::min(count - skip, limit - into.size());
        into.insert(into.end(), bytes + skip, bytes + skip + piece);
    }

    std::vector<unsigned char> header_;
    std::vector<unsigned char> table_;
};

// One image, open: the files of its VIDEO_TS folder found, and read where
// they lie.
class ImageReader {
public:
    ImageReader(ByteSource& source, const std::string& shown, const ReadOptions& options, Problems& problems)
        : shown_(shown), options_(options), problems_(problems), source_(source),
          image_([this](std::uint64_t position, void* buffer, std::size_t count) {
              const std::int64_t delivered = source_.readAt(position, buffer, count);
              if (delivered < 0 && failedRead_.empty()) failedRead_ = source_.error();
              return delivered;
          }) {}

    // Said once for the disc, and kept with its map: an image file that
    // ends before the volume that its file system records.
    void noteCut(DiscResult& disc) const {
        if (!source_.size()) return;
        const std::uint64_t sectors = *source_.size() / kSectorBytes;
        const std::uint64_t recorded = image_.recordedSectors();
        if (sectors >= recorded) return;
        disc.imageCut = DiscResult::Cut{sectors, recorded};
        problems_.add(kImageCut, shown_ + ": the image ends at sector " + std::to_string(sectors) +
                     ", but its file system records " + std::to_string(recorded));
    }

    // Where `name` lies in the image's VIDEO_TS folder.
    std::optional<discimage::FoundFile> locate(const char* name, ImageKind& kind, Failure& failure) {
        discimage::Lookup lookup = findInVideoFolder(name);
        switch (lookup.outcome) {
        case discimage::Outcome::kFound:
            if (!lookup.udfProblem.empty() && !iso9660_) {
                problems_.add(kImageUnreadable, shown_ + ": the UDF file system cannot be read (" + lookup.udfProblem +
                                                    "); reading its ISO 9660 file system");
                iso9660_ = true;  // and so is every file after it
            }
            return std::move(lookup.file);
        case discimage::Outcome::kNotAnImage:
            kind = ImageKind::kNotAnImage;
            break;
        case discimage::Outcome::kNoSuchFile:
            failure = {kNoVideoManager, shown_ + " is a disc image without " + kVideoFolder + "/" + name};
            break;
        case discimage::Outcome::kDamaged:
            failure = {kImageUnreadable, damaged(lookup.problem)};
            break;
        }
        return std::nullopt;
    }

    // Reads the file's map where it lies in the image. Its every recorded
    // byte must lie inside the image, and every read of it arrive whole: a
    // file read short would give a wrong map.
    std::optional<DiscResult> read(const discimage::FoundFile& file, Failure& failure) {
        if (file.length > kLargestInformationFile) {
            failure = {kImageUnreadable, damaged(file.name + " claims " + std::to_string(file.length) +
                                                 " bytes, more than any information file holds (" +
                                                 std::to_string(kLargestInformationFile >> 20) + " MiB)")};
            return std::nullopt;
        }
        if (const std::string problem = layoutProblem(file); !problem.empty()) {
            failure = {kImageUnreadable, damaged(problem)};
            return std::nullopt;
        }
        TitleSetStarts starts;
        std::string fault;  // the first read of the file that fell short
        VideoManagerFile videoManager;
        videoManager.shown = shown_ + ": " + file.name;
        videoManager.length = file.length;
        videoManager.readAt = [&](std::uint64_t position, void* buffer, std::size_t count) -> std::int64_t {
            std::int64_t delivered = -1;
            try {
                delivered = readInside(file, position, static_cast<unsigned char*>(buffer), count);
            } catch (const titlesets::ReadError& error) {
                if (fault.empty()) fault = "a read inside " + file.name + " failed: " + error.what();
                // The read's own cause, whatever the words above did to errno.
                errno = readCause_;
                return -1;
            }
            if (delivered == titlesets::kMediumEndsInside) {
                if (fault.empty()) fault = "the image ends inside " + file.name;
                errno = 0;  // no error: the image ended
                return -1;
            }
            if (delivered > 0) starts.take(position, static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(delivered));
            return delivered;
        };
        std::string identifier(kSectorBytes, '\0');
        std::int64_t got = 0;
        while (static_cast<std::size_t>(got) < identifier.size()) {
            const std::int64_t delivered =
                videoManager.readAt(static_cast<std::uint64_t>(got), &identifier[static_cast<std::size_t>(got)],
                                    identifier.size() - static_cast<std::size_t>(got));
            if (delivered <= 0) break;
            got += delivered;
        }
        identifier.resize(static_cast<std::size_t>(got));
        std::optional<DiscResult> map;
        if (fault.empty()) map = readVideoManagerFile(videoManager, identifier, options_.readMap, failure, problems_);
        if (!fault.empty()) {
            failure = {kImageUnreadable, damaged(fault)};
            return std::nullopt;
        }
        if (map) {
            titleSetStarts_ = starts.starts();
            map->image = shown_;
            map->file = file.name;
            map->iso9660 = iso9660_;
            map->label = image_.volumeName();
        }
        return map;
    }

    // The details of the map's titles, from the title sets' files found
    // through the directories already read and read straight from the image.
    // A file that cannot be found or read gives the image reader's reason
    // or the system's words.
    void readDetails(DiscResult& disc) {
        try {
            std::map<std::string, TitleSetFile> found;  // each name looked up once
            const auto lookUp = [&](const std::string& name) -> const TitleSetFile& {
                if (const auto at = found.find(name); at != found.end()) return at->second;
                // Kept only once known, as a folder's files are.
                TitleSetFile file;
                discimage::Lookup lookup = findInVideoFolder(name, false);
                if (lookup.outcome == discimage::Outcome::kFound) {
                    // Said here once; disc.iso9660 ("fileSystem") stays where the map came from.
                    if (!lookup.udfProblem.empty() && !iso9660_) {
                        problems_.add(kImageUnreadable, shown_ + ": the UDF file system cannot be read (" +
                                                            lookup.udfProblem + "); reading its ISO 9660 file system");
                        iso9660_ = true;
                    }
                    file.throughIso9660 = !lookup.udfProblem.empty();
                    file.found = std::move(lookup.file);
                } else if (lookup.outcome != discimage::Outcome::kNoSuchFile) {
                    file.problem = lookup.outcome == discimage::Outcome::kDamaged ? lookup.problem
                                                                                  : "the disc image cannot be read";
                }
                return found.emplace(name, std::move(file)).first->second;
            };
            // Every set's information file is read first; looked up here,
            // all of them, the layout is known before any is judged by it.
            std::vector<int> titleSets;
            std::vector<std::string> names;
            for (const TitleMapEntry& row : disc.titles) {
                const int titleSet = row.vtsNumber;
                if (titleSet < 1 || titleSet > kMostTitles || row.vtsTitleNumber < 1) continue;
                if (std::find(titleSets.begin(), titleSets.end(), titleSet) != titleSets.end()) continue;
                titleSets.push_back(titleSet);
                names.push_back(titlesets::informationFileName(titleSet));
            }
            // Their entries, from the folder that the map's lookup read, in as few reads as they lie.
            failedRead_.clear();
            image_.readEntriesAhead({kVideoFolder}, names);
            for (const std::string& name : names) lookUp(name);
            const bool forPlayers = laidOutForPlayers(titleSets, found);
            ::readDetails(
                disc,
                [&](const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
                    const TitleSetFile& file = lookUp(name);
                    if (!file.found) {
                        if (file.problem.empty()) return titlesets::kNoSuchFile;
                        throw titlesets::ReadError(file.problem);
                    }
                    if (forPlayers && file.throughIso9660 && !liesInItsTitleSet(name, *file.found)) {
                        throw titlesets::ReadError(kNotThisTitleSets);
                    }
                    return readInside(*file.found, position, static_cast<unsigned char*>(buffer), count);
                },
                [&](const std::string& name) {
                    const auto at = found.find(name);
                    return shown_ + ": " +
                           (at != found.end() && at->second.found ? at->second.found->name
                                                                  : std::string(kVideoFolder) + "/" + name);
                },
                problems_);
            if (disc.iso9660) return;
            for (const int titleSet : titleSets) {
                bool someKnown = false;
                for (std::size_t row = 0; row < disc.titles.size(); ++row) {
                    someKnown = someKnown || (disc.titles[row].vtsNumber == titleSet && knownDetails(disc, row) != nullptr);
                }
                if (!someKnown) continue;
                const std::string served = disc.titleSetsFromBackup.count(titleSet) != 0
                                               ? titlesets::backupFileName(titleSet)
                                               : titlesets::informationFileName(titleSet);
                const auto at = found.find(served);
                if (at != found.end() && at->second.throughIso9660) disc.titleSetsThroughIso9660.insert(titleSet);
            }
        } catch (const std::bad_alloc&) {
            noDetailsForLackOfMemory(disc, problems_);
        }
    }

private:
    // A title set's file as the image's lookup gave it.
    struct TitleSetFile {
        std::optional<discimage::FoundFile> found;
        bool throughIso9660 = false;  // found through ISO 9660 because UDF is damaged
        std::string problem;          // why the lookup failed; empty when there is no such file
    };

    // The lookup of `name` in the VIDEO_TS folder; where a read of the
    // image failed on the way (since the words were last forgotten: the
    // lookups of the details share the reads of their entries ahead), its
    // problems end in that read's own words.
    discimage::Lookup findInVideoFolder(const std::string& name, bool forget = true) {
        if (forget) failedRead_.clear();
        discimage::Lookup lookup = image_.find({kVideoFolder, name});
        if (!failedRead_.empty()) {
            for (std::string* problem : {&lookup.problem, &lookup.udfProblem}) {
                if (!problem->empty()) *problem += ": " + failedRead_;
            }
        }
        return lookup;
    }

    static std::uint64_t firstSector(const discimage::FoundFile& file) {
        return file.extents.empty() ? 0 : file.extents.front().position / kSectorBytes;
    }

    // Images made for players put each title set where the video manager's
    // title table says; one where some information file lies so is such an
    // image (a plain ISO tool's puts none there).
    bool laidOutForPlayers(const std::vector<int>& titleSets, const std::map<std::string, TitleSetFile>& found) const {
        for (const int titleSet : titleSets) {
            const auto start = titleSetStarts_.find(titleSet);
            const auto file = found.find(titlesets::informationFileName(titleSet));
            if (start != titleSetStarts_.end() && file != found.end() && file->second.found &&
                !file->second.found->extents.empty() && firstSector(*file->second.found) == start->second) {
                return true;
            }
        }
        return false;
    }

    // On an image made for players: the information file lies at its set's
    // first sector, its backup after it and before the next set's.
    bool liesInItsTitleSet(const std::string& name, const discimage::FoundFile& file) const {
        if (file.extents.empty() || name.rfind("VTS_", 0) != 0 || name.size() < 6) return true;
        const int titleSet = (name[4] - '0') * 10 + (name[5] - '0');  // VTS_nn_0
        const auto start = titleSetStarts_.find(titleSet);
        if (start == titleSetStarts_.end()) return false;
        const std::uint64_t first = firstSector(file);
        if (name == titlesets::informationFileName(titleSet)) return first == start->second;
        std::uint64_t next = UINT64_MAX;
        for (const auto& [other, sector] : titleSetStarts_) {
            if (sector > start->second && sector < next) next = sector;
        }
        return first > start->second && first < next;
    }

    // Up to `count` bytes of `file` from `position`: fewer only at its end;
    // kMediumEndsInside when the image ends before the file's bytes do,
    // kReadFailed when a read fails.
    std::int64_t readInside(const discimage::FoundFile& file, std::uint64_t position, unsigned char* buffer,
                            std::size_t count) {
        readCause_ = EIO;  // for a file whose record fails it, with no read of the source's
        if (position >= file.length) return 0;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.length - position));
        if (file.extents.empty()) {
            if (file.embedded.size() != file.length) throw titlesets::ReadError("its entry holds other than its length");
            std::memcpy(buffer, file.embedded.data() + position, wanted);
            return static_cast<std::int64_t>(wanted);
        }
        std::size_t got = 0;
        std::uint64_t extentStart = 0;
        for (const discimage::Extent& extent : file.extents) {
            if (got == wanted) break;
            const std::uint64_t at = position + got;
            if (at < extentStart + extent.length) {
                const std::uint64_t within = at - extentStart;
                const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - got, extent.length - within));
                if (!extent.recorded) {
                    std::fill(buffer + got, buffer + got + piece, 0);
                } else {
                    for (std::size_t done = 0; done < piece;) {
                        const std::int64_t delivered =
                            source_.readAt(extent.position + within + done, buffer + got + done, piece - done);
                        if (delivered == 0) return titlesets::kMediumEndsInside;
                        if (delivered < 0) {
                            readCause_ = source_.errorNumber();
                            throw titlesets::ReadError(source_.error());
                        }
                        done += static_cast<std::size_t>(delivered);
                    }
                }
                got += piece;
            }
            extentStart += extent.length;
        }
        if (got != wanted) throw titlesets::ReadError("its extents are shorter than the file");
        return static_cast<std::int64_t>(wanted);
    }

    std::string damaged(const std::string& problem) const {
        return shown_ + ": the disc image cannot be read: " + problem;
    }

    // Why the file's record cannot be read as it stands, before any of its
    // bytes is: an entry or extents that disagree with its length, or an
    // extent that lies past the end of an image file.
    std::string layoutProblem(const discimage::FoundFile& file) const {
        if (file.extents.empty()) {
            return file.embedded.size() != file.length ? file.name + " holds other than its length" : std::string();
        }
        std::uint64_t recorded = 0;
        bool pastTheEnd = false;
        for (const discimage::Extent& extent : file.extents) {
            if (extent.length > file.length - recorded) return file.name + "'s extents are longer than the file";
            recorded += extent.length;
            if (extent.recorded && source_.size() && extent.length > 0 &&
                (extent.position > *source_.size() || extent.length > *source_.size() - extent.position)) {
                pastTheEnd = true;
            }
        }
        if (recorded != file.length) return file.name + "'s extents are shorter than the file";
        return pastTheEnd ? "the image ends inside " + file.name : std::string();
    }

    std::string shown_;
    const ReadOptions& options_;
    Problems& problems_;
    ByteSource& source_;
    discimage::DiscImage image_;
    std::string failedRead_;  // the words of the lookup's first read of the image that failed
    int readCause_ = 0;  // the errno-style cause of the last read inside a file that failed
    bool iso9660_ = false;  // the image's UDF file system was left for its ISO 9660 one
    std::map<int, std::uint32_t> titleSetStarts_;  // from the title table of the copy that gave the map
};

// VIDEO_TS.IFO and VIDEO_TS.BUP as the image holds them.
class CopiesInImage final : public VideoManagerCopies {
public:
    CopiesInImage(ImageReader& image, const std::string& shown, ImageKind& kind)
        : image_(image), shown_(shown), kind_(kind) {}

    std::optional<DiscResult> readVideoManager(Failure& failure, bool& missing) override {
        const auto videoManager = image_.locate(kVideoManagerFile, kind_, failure);
        if (kind_ == ImageKind::kNotAnImage) return std::nullopt;
        if (videoManager) {
            auto map = image_.read(*videoManager, failure);
            if (map) return map;
        }
        missing = !videoManager && failure.status == kNoVideoManager;
        return std::nullopt;
    }

    bool findBackup(std::string& shown) override {
        if (kind_ == ImageKind::kNotAnImage) return false;
        Failure unused;  // no backup copy leaves the video manager's failure standing
        backup_ = image_.locate(kBackupFile, kind_, unused);
        if (!backup_) return false;
        shown = shown_ + ": " + backup_->name;
        return true;
    }

    std::optional<DiscResult> readBackup(Failure& failure) override { return image_.read(*backup_, failure); }

private:
    ImageReader& image_;
    const std::string& shown_;
    ImageKind& kind_;
    std::optional<discimage::FoundFile> backup_;
};

std::optional<DiscResult> readImageFile(ByteSource& source, const std::string& shown, ImageKind& kind,
                                        const ReadOptions& options, Failure& failure, Problems& problems) {
    ImageReader image(source, shown, options, problems);
    CopiesInImage copies(image, shown, kind);
    auto map = readWithBackup(copies, failure, problems);
    if (map) image.noteCut(*map);
    if (map && options.details) image.readDetails(*map);
    return map;
}

}  // namespace

std::optional<DiscResult> readImage(const std::string& path, const std::string& shown, ImageKind& kind,
                                    const ReadOptions& options, Failure& failure, Problems& problems) {
    kind = ImageKind::kImage;
    try {
        ImageOrDevice source(path);
        // An image or a device that cannot be opened is one that cannot be
        // reached or read, as a folder is.
        if (!source.isOpen()) {
            failure = {source.wrongKind() ? kNotAVideoManager : kNoSuchPath, "cannot open " + shown + ": " + source.error()};
            return std::nullopt;
        }
        return readImageFile(source, shown, kind, options, failure, problems);
    } catch (const std::bad_alloc&) {
        failure = {kMapUnreadable, shown + ": out of memory", false, true};
        return std::nullopt;
    }
}

std::optional<DiscResult> readImage(ByteSource& source, const std::string& shown, ImageKind& kind,
                                    const ReadOptions& options, Failure& failure, Problems& problems) {
    kind = ImageKind::kImage;
    try {
        return readImageFile(source, shown, kind, options, failure, problems);
    } catch (const std::bad_alloc&) {
        failure = {kMapUnreadable, shown + ": out of memory", false, true};
        return std::nullopt;
    }
}
