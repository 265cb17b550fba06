#include "image_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "discimage.h"
#include "platform.h"

namespace {

constexpr char kFolder[] = "VIDEO_TS";
constexpr char kVideoManagerFile[] = "VIDEO_TS.IFO";
constexpr char kBackupFile[] = "VIDEO_TS.BUP";
constexpr std::size_t kCopyPiece = 64 * 1024;

class ImageReading {
public:
    ImageReading(StartFunction start, const std::string& path, const std::string& shown)
        : start_(start), shown_(shown), medium_(path),
          disc_([this](std::uint64_t position, void* buffer, std::size_t count) {
              return medium_.readAt(position, buffer, count);
          }) {}

    bool opened(Failure& failure) const {
        if (medium_.isOpen()) return true;
        failure = {kImageUnreadable, "cannot open " + shown_ + ": " + medium_.error()};
        return false;
    }

    // Where `name` lies in the image's VIDEO_TS folder.
    std::optional<discimage::FoundFile> locate(const char* name, ImageKind& kind, Failure& failure) {
        discimage::Lookup lookup = disc_.find({kFolder, name});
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
            failure = {kNoVideoManager, shown_ + " is a disc image without " + kFolder + "/" + name};
            break;
        case discimage::Outcome::kDamaged:
            failure = {kImageUnreadable, damaged(lookup.problem)};
            break;
        }
        return std::nullopt;
    }

    // Copies the file out of the image and reads its map through the library.
    std::optional<DiscMap> read(const discimage::FoundFile& file, Failure& failure) {
        const std::string shownFile = shown_ + ": " + file.name;
        if (file.length > kLargestInformationFile) {
            failure = {kImageUnreadable, damaged(file.name + " claims " + std::to_string(file.length) +
                                                 " bytes, more than any information file holds (" +
                                                 std::to_string(kLargestInformationFile >> 20) + " MiB)")};
            return std::nullopt;
        }
        PrivateFile copy;
        if (!copy.isOpen()) {
            failure = {kMapUnreadable, "cannot copy " + shownFile + ": " + copy.error()};
            return std::nullopt;
        }
        std::string identifier;
        if (!copyInto(file, copy, identifier, failure)) return std::nullopt;
        auto map = readInformationFile(start_, copy.path(), shownFile, identifier, failure);
        if (map) {
            map->image = shown_;
            map->file = file.name;
            map->iso9660 = iso9660_;
        }
        return map;
    }

private:
    std::string damaged(const std::string& problem) const {
        return shown_ + ": the disc image cannot be read: " + problem;
    }

    // Every byte that the file system records, or none: a file copied short
    // would read as zeros where its bytes are missing, and give a wrong map.
    bool copyInto(const discimage::FoundFile& file, PrivateFile& copy, std::string& identifier, Failure& failure) {
        const auto append = [&](const unsigned char* bytes, std::size_t count) {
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
            if (extent.length > file.length - copied) {
                failure = {kImageUnreadable, damaged(file.name + "'s extents are longer than the file")};
                return false;
            }
            for (std::uint64_t done = 0; done < extent.length;) {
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
            errno = 0;
            const std::int64_t delivered = medium_.readAt(position + got, buffer + got, count - got);
            if (delivered < 0) {
                const int number = errno;
                failure = {kImageUnreadable, damaged("a read inside " + name + " failed" +
                                                     (number != 0 ? ": " + std::string(std::strerror(number)) : ""))};
                return false;
            }
            if (delivered == 0) {
                failure = {kImageUnreadable, damaged("the image ends inside " + name)};
                return false;
            }
            got += static_cast<std::size_t>(delivered);
        }
        return true;
    }

    StartFunction start_;
    std::string shown_;
    Medium medium_;
    discimage::DiscImage disc_;
    bool iso9660_ = false;  // the image's UDF file system was left for its ISO 9660 one
};

}  // namespace

namespace {

std::optional<DiscMap> readImageFile(StartFunction start, const std::string& path, const std::string& shown,
                                     ImageKind& kind, Failure& failure) {
    ImageReading image(start, path, shown);
    if (!image.opened(failure)) return std::nullopt;

    const auto videoManager = image.locate(kVideoManagerFile, kind, failure);
    if (kind == ImageKind::kNotAnImage) return std::nullopt;
    if (videoManager) {
        auto map = image.read(*videoManager, failure);
        if (map) return map;
    }

    // The backup copy, as in a folder: silently when there is no
    // VIDEO_TS.IFO at all, with a word when it gave no map.
    Failure backupFailure;
    const auto backup = image.locate(kBackupFile, kind, backupFailure);
    if (!backup) return std::nullopt;
    const bool missing = !videoManager && failure.status == kNoVideoManager;
    if (!missing) printMessage(failure.message + "; reading its backup copy " + shown + ": " + backup->name);
    auto map = image.read(*backup, backupFailure);
    if (map) {
        map->backup = true;
        return map;
    }
    if (missing) {
        failure = backupFailure;
    } else {
        failure.message += "; its backup copy could not be used either";
    }
    return std::nullopt;
}

}  // namespace

std::optional<DiscMap> readImage(StartFunction start, const std::string& path, const std::string& shown,
                                 ImageKind& kind, Failure& failure) {
    kind = ImageKind::kImage;
    try {
        return readImageFile(start, path, shown, kind, failure);
    } catch (const std::bad_alloc&) {
        failure = {kMapUnreadable, shown + ": out of memory"};
        return std::nullopt;
    }
}
