/*
 * Reads a DVD's map out of a disc image. The video manager's file is located in the image, copied
 * into a private file and handed on by that file's path; readWithBackup drives these steps through
 * CopiesInImage, which also offers the backup copy. If details are wanted, the title sets' files
 * are then read in place, without a copy. One ImageCopier serves both stages, so the open image
 * and the note that UDF was left for ISO 9660 carry over. `kind` reports whether the path was an
 * image at all, apart from `failure`.
 */
#include "image_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "details.h"
#include "discimage.h"
#include "locate.h"
#include "names.h"
#include "platform.h"

namespace {

constexpr std::size_t kCopyPiece = 64 * 1024;

// One image, open: the files of its VIDEO_TS folder found, copied out into
// a private file each, and read from there through the library.
class ImageCopier {
public:
    // `path` is what is opened, `shown` what messages say. The lambda keeps `this`, so an
    // ImageCopier must stay where it was built: in a copied or moved one, image_ would still read
    // through the old object.
    ImageCopier(StartFunction start, const std::string& path, const std::string& shown)
        : start_(start), shown_(shown), source_(path),
          image_([this](std::uint64_t position, void* buffer, std::size_t count) {
              return source_.readAt(position, buffer, count);
          }) {}

    bool opened(Failure& failure) const {
        if (source_.isOpen()) return true;
        failure = {kImageUnreadable, "cannot open " + shown_ + ": " + source_.error()};
        return false;
    }

    // Where `name` lies in the image's VIDEO_TS folder.
    std::optional<discimage::FoundFile> locate(const char* name, ImageKind& kind, Failure& failure) {
        // An empty result has to be read with `kind` and `failure`: a path that is no image
        // changes `kind` and leaves `failure` as it was, while a missing or damaged file sets
        // `failure` and leaves `kind`.
        discimage::Lookup lookup = image_.find({kVideoFolder, name});
        switch (lookup.outcome) {
        case discimage::Outcome::kFound:
            if (!lookup.udfProblem.empty() && !iso9660_) {
                printMessage(shown_ + ": the UDF file system cannot be read (" + lookup.udfProblem +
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

    // Copies the file out of the image and reads its map through the library.
    std::optional<DiscResult> read(const discimage::FoundFile& file, Failure& failure) {
        const std::string shownFile = shown_ + ": " + file.name;
        // The length is the image's own claim, so it is held to the limit before anything is
        // copied; copyInto then uses it as its bound.
        if (file.length > kLargestInformationFile) {
            failure = {kImageUnreadable, damaged(file.name + " claims " + std::to_string(file.length) +
                                                 " bytes, more than any information file holds (" +
                                                 std::to_string(kLargestInformationFile >> 20) + " MiB)")};
            return std::nullopt;
        }
        PrivateFile copy;
        if (!copy.isOpen()) {
            // This machine's temporary folder, not the disc: its backup copy would fare no better.
            failure = {kNoSuchPath, "cannot copy " + shownFile + ": " + copy.error(), true};
            return std::nullopt;
        }
        std::string identifier;
        if (!copyInto(file, copy, identifier, failure)) return std::nullopt;
        auto map = readInformationFile(start_, copy.path(), shownFile, identifier, failure);
        if (map) {
            map->image = shown_;
            map->file = file.name;
            map->iso9660 = iso9660_;
            map->label = image_.volumeName();
        }
        return map;
    }

    // The details of the map's titles, from the title sets' files found
    // through the directories already read and read straight from the image.
    void readDetails(DiscResult& disc) {
        try {
            std::map<std::string, std::optional<discimage::FoundFile>> found;  // each name looked up once
            const auto lookUp = [&](const std::string& name) -> const std::optional<discimage::FoundFile>& {
                if (const auto at = found.find(name); at != found.end()) return at->second;
                // The entry is made before the lookup, so a failed one stays as an empty optional
                // and is not tried again. References into a std::map survive later insertions,
                // which lets the lambda return one.
                std::optional<discimage::FoundFile>& file = found[name];
                discimage::Lookup lookup = image_.find({kVideoFolder, name});
                if (lookup.outcome == discimage::Outcome::kFound) {
                    // Said here once; disc.iso9660 ("fileSystem") stays where the map came from.
                    if (!lookup.udfProblem.empty() && !iso9660_) {
                        printMessage(shown_ + ": the UDF file system cannot be read (" + lookup.udfProblem +
                                     "); reading its ISO 9660 file system");
                        iso9660_ = true;
                    }
                    file = std::move(lookup.file);
                } else if (lookup.outcome != discimage::Outcome::kNoSuchFile) {
                    // Sets a damaged lookup apart from an absent file: the reader below gives
                    // kReadFailed for the first and kNoSuchFile for the second.
                    failedLookups_[name] = true;
                }
                return file;
            };
            ::readDetails(
                disc,
                [&](const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
                    const std::optional<discimage::FoundFile>& file = lookUp(name);
                    if (!file) return failedLookups_.count(name) != 0 ? titlesets::kReadFailed : titlesets::kNoSuchFile;
                    return readInside(*file, position, static_cast<unsigned char*>(buffer), count);
                },
                [&](const std::string& name) {
                    // Looks in `found` without searching the image: a file that was found is shown
                    // in the image's own spelling, another under the name asked for.
                    const auto at = found.find(name);
                    return shown_ + ": " +
                           (at != found.end() && at->second ? at->second->name : std::string(kVideoFolder) + "/" + name);
                });
        } catch (const std::bad_alloc&) {
            // ::readDetails deals with memory running out inside it; this covers what happens
            // around that call, and the map itself is kept.
            noDetailsForLackOfMemory(disc);
        }
    }

private:
    // Up to `count` bytes of `file` from `position`: fewer only at its end;
    // kMediumEndsInside when the image ends before the file's bytes do,
    // kReadFailed when a read fails.
    std::int64_t readInside(const discimage::FoundFile& file, std::uint64_t position, unsigned char* buffer,
                            std::size_t count) {
        if (position >= file.length) return 0;
        // With a length of 5000, position 4096 and count 2048, 904 bytes are wanted. The test
        // above keeps the subtraction from wrapping.
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.length - position));
        if (file.extents.empty()) {
            if (file.embedded.size() != file.length) return -1;
            std::memcpy(buffer, file.embedded.data() + position, wanted);
            return static_cast<std::int64_t>(wanted);
        }
        std::size_t got = 0;
        // The file offset where the current extent begins. With extents of 2048 and 4096 bytes,
        // position 2000 and 100 wanted, the first gives 48 bytes; then `at` is 2048, `within` is 0
        // and the second gives the other 52. `at` is not below extentStart when tested, because an
        // extent is skipped whole or read to its end before the next one is used.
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
                        if (delivered < 0) return titlesets::kReadFailed;
                        done += static_cast<std::size_t>(delivered);
                    }
                }
                got += piece;
            }
            extentStart += extent.length;
        }
        // Extents that run out before file.length give -1, since a short count would pass for the
        // end of the file.
        return got == wanted ? static_cast<std::int64_t>(wanted) : -1;
    }

    std::string damaged(const std::string& problem) const {
        return shown_ + ": the disc image cannot be read: " + problem;
    }

    // Every byte that the file system records, or none: a file copied short
    // would read as zeros where its bytes are missing, and give a wrong map.
    bool copyInto(const discimage::FoundFile& file, PrivateFile& copy, std::string& identifier, Failure& failure) {
        const auto append = [&](const unsigned char* bytes, std::size_t count) {
            // Takes what `identifier` still lacks of kIdentifierLength, so it can fill across
            // several pieces; once it is full, 0 more are taken. The inner min keeps the unsigned
            // subtraction from wrapping.
            const std::size_t wanted = std::min(count, kIdentifierLength - std::min(kIdentifierLength, identifier.size()));
            identifier.append(reinterpret_cast<const char*>(bytes), wanted);
            if (copy.write(bytes, count)) return true;
            failure = {kMapUnreadable, "cannot copy " + shown_ + ": " + file.name + ": " + copy.error()};
            return false;
        };
        if (file.extents.empty()) {
            if (file.embedded.size() != file.length) {
                failure = {kImageUnreadable, damaged(file.name + " holds other than its length")};
                return false;
            }
            return file.embedded.empty() || append(file.embedded.data(), file.embedded.size());
        }
        std::vector<unsigned char> buffer(kCopyPiece);
        std::uint64_t copied = 0;
        for (const discimage::Extent& extent : file.extents) {
            // `copied` never exceeds file.length, so this subtraction cannot wrap, where a sum of
            // `copied` and extent.length could. With 4096 of 5000 bytes copied, an extent of 1000
            // is refused because 904 are left.
            if (extent.length > file.length - copied) {
                failure = {kImageUnreadable, damaged(file.name + "'s extents are longer than the file")};
                return false;
            }
            for (std::uint64_t done = 0; done < extent.length;) {
                // An extent of 150000 bytes goes in pieces of 65536, 65536 and 18928.
                const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, extent.length - done));
                if (!extent.recorded) {
                    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(piece), 0);
                } else if (!readWhole(extent.position + done, buffer.data(), piece, file.name, failure)) {
                    return false;
                }
                if (!append(buffer.data(), piece)) return false;
                done += piece;
            }
            copied += extent.length;
        }
        if (copied != file.length) {
            failure = {kImageUnreadable, damaged(file.name + "'s extents are shorter than the file")};
            return false;
        }
        return true;
    }

    bool readWhole(std::uint64_t position, unsigned char* buffer, std::size_t count, const std::string& name,
                   Failure& failure) {
        for (std::size_t got = 0; got < count;) {
            // Cleared so that an older error is not reported as this read's; a failure that leaves
            // it 0 is told without a reason.
            errno = 0;
            const std::int64_t delivered = source_.readAt(position + got, buffer + got, count - got);
            if (delivered < 0) {
                const int number = errno;
                failure = {kImageUnreadable, damaged("a read inside " + name + " failed" +
                                                     (number != 0 ? ": " + std::string(std::strerror(number)) : ""))};
                return false;
            }
            if (delivered == 0) {
                // Zero bytes with some still wanted mean that the image is cut short, which is
                // told apart from a failed read.
                failure = {kImageUnreadable, damaged("the image ends inside " + name)};
                return false;
            }
            got += static_cast<std::size_t>(delivered);
        }
        return true;
    }

    StartFunction start_;
    std::string shown_;
    // Declared before image_, whose callback reads through it: members are built in this order and
    // destroyed in reverse, so source_ outlives image_.
    ImageOrDevice source_;
    discimage::DiscImage image_;
    bool iso9660_ = false;  // the image's UDF file system was left for its ISO 9660 one
    std::map<std::string, bool> failedLookups_;  // title set files whose lookup found the image damaged
};

// VIDEO_TS.IFO and VIDEO_TS.BUP as the image holds them.
class CopiesInImage final : public VideoManagerCopies {
public:
    CopiesInImage(ImageCopier& image, const std::string& shown, ImageKind& kind)
        : image_(image), shown_(shown), kind_(kind) {}

    std::optional<DiscResult> readVideoManager(Failure& failure, bool& missing) override {
        const auto videoManager = image_.locate(kVideoManagerFile, kind_, failure);
        if (kind_ == ImageKind::kNotAnImage) return std::nullopt;
        if (videoManager) {
            auto map = image_.read(*videoManager, failure);
            if (map) return map;
        }
        // Missing means that the lookup found no such file. A file that was found but could not be
        // read, or a damaged image, leaves this false with the reason in `failure`.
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

    // Call this after findBackup has returned true; backup_ is empty until then.
    std::optional<DiscResult> readBackup(Failure& failure) override { return image_.read(*backup_, failure); }

private:
    ImageCopier& image_;
    const std::string& shown_;
    ImageKind& kind_;
    std::optional<discimage::FoundFile> backup_;
};

std::optional<DiscResult> readImageFile(StartFunction start, const std::string& path, const std::string& shown,
                                        ImageKind& kind, bool details, Failure& failure) {
    ImageCopier image(start, path, shown);
    if (!image.opened(failure)) return std::nullopt;
    CopiesInImage copies(image, shown, kind);
    auto map = readWithBackup(copies, failure);
    // Details can fail without costing the map: readDetails returns nothing, and its problems are
    // told on the disc and in messages.
    if (map && details) image.readDetails(*map);
    return map;
}

}  // namespace

std::optional<DiscResult> readImage(StartFunction start, const std::string& path, const std::string& shown,
                                    ImageKind& kind, Failure& failure, bool details) {
    // locate is what turns this to kNotAnImage; a path that cannot be opened stays kImage and has
    // its reason in `failure`.
    kind = ImageKind::kImage;
    try {
        return readImageFile(start, path, shown, kind, details, failure);
    } catch (const std::bad_alloc&) {
        // Replaces whatever failure was noted before. Memory running out during the details does
        // not get here, as ImageCopier::readDetails catches it.
        failure = {kMapUnreadable, shown + ": out of memory"};
        return std::nullopt;
    }
}
