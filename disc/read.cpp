#include "disc/read.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "common/bytes.h"
#include "common/identifiers.h"
#include "disc/details.h"
#include "disc/folder.h"
#include "disc/image.h"
#include "disc/names.h"
#include "disc/system.h"
#include "disc/video_manager.h"

namespace fs = std::filesystem;

std::optional<DiscResult> readWithBackup(VideoManagerCopies& copies, Failure& failure, Problems& problems) {
    bool missing = false;
    auto map = copies.readVideoManager(failure, missing);
    if (map || failure.notTheDisc) return map;
    std::string backup;
    if (!copies.findBackup(backup)) return std::nullopt;
    if (!missing) problems.add(failure.status, failure.message + "; reading its backup copy " + backup);
    Failure backupFailure;
    map = copies.readBackup(backupFailure);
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

namespace {

// What a file is when it is none of the things that dvdtitles reads (a
// block device is a disc's drive), so that it is never opened: opening a
// FIFO waits for a writer.
const char* unreadableKind(FolderAccess::Type type) {
    switch (type) {
    case FolderAccess::Type::kFifo:
        return "a FIFO (a named pipe)";
    case FolderAccess::Type::kSocket:
        return "a socket";
    case FolderAccess::Type::kCharacterDevice:
        return "a character device";
    default:
        return nullptr;
    }
}

bool isInformationFile(const std::string& leadingBytes) {
    const std::string identifier = leadingBytes.substr(0, kIdentifierLength);
    return identifier == kVmgIdentifier || identifier == kVtsIdentifier;
}

// Why a file tried as an information file and as a disc image is neither.
std::string neitherMessage(const std::string& name, const std::string& identifier) {
    return name + " is neither a video manager's file nor a disc image" +
           (identifier.size() < kIdentifierLength
                ? ": it holds only " + std::to_string(identifier.size()) + " bytes"
                : " (its first 12 bytes read \"" + printableIdentifier(identifier) + "\")");
}

// Reads one information file, open as `source`, whose first bytes are
// `identifier`; `beside` is its folder. `probed`: the file was also tried
// as a disc image, so a refusal says that it is neither.
std::optional<DiscResult> readFile(const fs::path& file, ByteSource& source, ListedFolder& beside,
                                   const std::string& identifier, bool probed, const ReadOptions& options,
                                   Failure& failure, Problems& problems) {
    const std::string name = shownPath(file);
    VideoManagerFile information;
    information.path = beside.tree().systemName(file);
    information.shown = name;
    information.readAt = [&source](std::uint64_t position, void* buffer, std::size_t count) {
        const std::int64_t delivered = source.readAt(position, buffer, count);
        if (delivered < 0) errno = source.errorNumber();
        return delivered;
    };
    auto map = readVideoManagerFile(information, identifier, options.readMap, failure, problems);
    // The disc's identity begins with this file's bytes: read while it is
    // open, so that the details need not open it again.
    if (map && options.details && bytes::sameIgnoringAsciiCase(nameOf(file.filename()), "VIDEO_TS.IFO")) {
        map->identityStart = identityOfVideoManager(information.readAt);
    }
    if (map || failure.status != kNotAVideoManager) return map;
    if (probed && !isInformationFile(identifier)) failure.message = neitherMessage(name, identifier);
    // Advice only where it helps: not to give the file that was just given,
    // nor a disc's VIDEO_TS.IFO in place of what is named as its image.
    if (!options.advice || isImageName(nameOf(file.filename()))) return std::nullopt;
    const auto videoManager = beside.find(kVideoManagerFile, false);
    if (videoManager && !beside.tree().same(*videoManager, file)) {
        failure.message += "; give " + shownPath(*videoManager) + " instead";
    } else if (!videoManager) {
        failure.message += "; give the disc's VIDEO_TS.IFO instead";
    }
    return std::nullopt;
}

// The first `count` bytes of `source`, fewer when it is shorter or a read fails.
std::string leadingBytesOf(ByteSource& source, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const std::int64_t read = source.readAt(got, &bytes[got], count - got);
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

// Reads `file`, in the folder `beside`: an information file or, when
// `mayBeImage`, a disc image. The file is opened once, for both.
std::optional<DiscResult> readFileOrImage(const fs::path& file, ListedFolder& beside, bool mayBeImage,
                                          const ReadOptions& options, Failure& failure, Problems& problems) {
    const std::string name = shownPath(file);
    const FolderAccess& tree = beside.tree();
    std::error_code failed;
    if (const char* kind = unreadableKind(tree.typeOf(file, failed))) {
        failure = {kNotAVideoManager, name + " is " + kind + ", not a disc, a disc image or an information file"};
        return std::nullopt;
    }
    const OpenedFile opened = tree.open(file);
    if (!opened.source) {
        // An image or a device that cannot be opened is one that cannot be
        // reached or read, as a folder is.
        failure = {mayBeImage && opened.wrongKind ? kNotAVideoManager : kNoSuchPath,
                   "cannot open " + name + ": " + opened.error};
        return std::nullopt;
    }
    ByteSource& source = *opened.source;
    // The header block: the identifier, and the video manager's words on the disc.
    const std::string identifier = leadingBytesOf(source, kSectorBytes);
    if (mayBeImage && !isInformationFile(identifier)) {
        // Told by its content, never by its name: an image, or a device
        // such as /dev/sr0, carries a file system.
        ImageKind kind = ImageKind::kImage;
        auto map = readImage(source, name, kind, options, failure, problems);
        if (kind == ImageKind::kImage) return map;
    }
    return readFile(file, source, beside, identifier, mayBeImage, options, failure, problems);
}

// A disc's folder as a read looks at it: the folder named, and its
// VIDEO_TS folder when the video manager's file lies there; each listed
// once.
struct DiscFolders {
    ListedFolder top;
    std::optional<ListedFolder> video;
    ListedFolder& holding() { return video ? *video : top; }  // the folder of the file that is read
};

// The video manager's file in a disc's folder or its VIDEO_TS folder; its
// backup copy when the folder has only that.
std::optional<fs::path> videoManagerInFolder(DiscFolders& folders, const std::string& argument, bool& backup,
                                             Failure& failure) {
    Unreachable problem;
    const auto videoFolder = folders.top.find(kVideoFolder, true, problem);
    for (ListedFolder* folder : {&folders.top, static_cast<ListedFolder*>(nullptr)}) {
        if (folder == nullptr) {
            if (!videoFolder) break;
            folder = &folders.video.emplace(folders.top.tree(), *videoFolder);
        }
        if (auto file = folder->find(kVideoManagerFile, false, problem)) return file;
        if (auto copy = folder->find(kBackupFile, false, problem)) {
            backup = true;
            return copy;
        }
    }
    folders.video.reset();
    if (problem.error) {
        failure = {kNoSuchPath, problem.message()};
    } else {
        failure = {kNoVideoManager, argument + " holds no VIDEO_TS.IFO, neither itself nor in a VIDEO_TS folder"};
    }
    return std::nullopt;
}

// The video manager's file that a PATH named or a folder held, and the
// backup copy beside it; the backup copy alone when the folder had only that.
class CopiesInFolder final : public VideoManagerCopies {
public:
    CopiesInFolder(const fs::path& file, ListedFolder& folder, bool onlyBackup, bool mayBeImage,
                   const ReadOptions& options, Problems& problems)
        : file_(file), folder_(folder), onlyBackup_(onlyBackup), mayBeImage_(mayBeImage), options_(options),
          problems_(problems) {}

    std::optional<DiscResult> readVideoManager(Failure& failure, bool& missing) override {
        missing = onlyBackup_;
        if (onlyBackup_) return std::nullopt;
        return readFileOrImage(file_, folder_, mayBeImage_, options_, failure, problems_);
    }

    bool findBackup(std::string& shown) override {
        if (onlyBackup_) {
            backup_ = file_;
        } else if (bytes::sameIgnoringAsciiCase(nameOf(file_.filename()), kVideoManagerFile)) {
            backup_ = folder_.find(kBackupFile, false);
        }
        if (!backup_) return false;
        shown = shownPath(*backup_);
        return true;
    }

    std::optional<DiscResult> readBackup(Failure& failure) override {
        ReadOptions backupOptions = options_;
        backupOptions.details = false;
        return readFileOrImage(*backup_, folder_, false, backupOptions, failure, problems_);
    }

private:
    fs::path file_;
    ListedFolder& folder_;
    bool onlyBackup_;
    bool mayBeImage_;
    const ReadOptions& options_;  // an image's details are read with its map
    Problems& problems_;
    std::optional<fs::path> backup_;
};

// On Windows "D:" alone means the current folder of drive D, which is
// never what a disc's PATH intends: it names the drive's root.
fs::path pathOfArgument(const std::string& argument) {
#ifdef _WIN32
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (argument.size() == 2 && letter(argument[0]) && argument[1] == ':') return pathOf(argument + "\\");
#endif
    return pathOf(argument);
}

}  // namespace

fs::path reachedPathOf(const FolderAccess& tree, const std::string& argument) {
    return tree.reach(pathOfArgument(argument));
}

bool isImageName(const std::string& name) {
    static constexpr const char* kImageEndings[] = {".iso", ".img", ".udf", ".bin", ".mdf", ".nrg"};
    for (const char* ending : kImageEndings) {
        const std::size_t size = std::char_traits<char>::length(ending);
        if (name.size() > size && bytes::sameIgnoringAsciiCase(name.substr(name.size() - size), ending)) return true;
    }
    return false;
}

namespace {

std::optional<DiscResult> readPathOrThrow(const std::string& argument, const fs::path& opened,
                                          std::optional<Listing>& listing, const ReadOptions& options,
                                          Failure& failure, Problems& problems) {
    const FolderAccess& tree = *options.tree;
    const fs::path given = pathOfArgument(argument);
    const fs::path path = opened.empty() ? tree.reach(given) : opened;
    const ShownAs shown(path, given);
    std::error_code failed;
    const FolderAccess::Type type = tree.typeOf(path, failed);
    if (type == FolderAccess::Type::kMissing) {
        failure = {kNoSuchPath, "no such file or folder: " + argument};
        return std::nullopt;
    }
    if (failed) {
        // Permission, a loop of symbolic links, a name too long: in the system's words.
        failure = {kNoSuchPath, "cannot reach " + argument + ": " + failed.message()};
        return std::nullopt;
    }
    const bool folder = type == FolderAccess::Type::kFolder;
    // A file's own folder, listed only when a name beside it is looked up.
    DiscFolders folders{
        ListedFolder(tree, folder ? path : path.parent_path(), folder ? std::move(listing) : std::nullopt), {}};
    fs::path file = path;
    bool onlyBackup = false;
    if (folder) {
        const auto found = videoManagerInFolder(folders, argument, onlyBackup, failure);
        if (!found) return std::nullopt;
        file = *found;
    }
    ListedFolder& holding = folders.holding();
    CopiesInFolder copies(file, holding, onlyBackup, !folder, options, problems);
    auto map = readWithBackup(copies, failure, problems);
    // The title sets lie beside the information file that gave the map.
    if (map && options.details && map->image.empty()) readFolderDetails(*map, holding, problems);
    return map;
}

// The bytes of `source` as a file of them is read (readFileOrImage): a disc
// image, else an information file; but alone, with nothing beside it, and so
// neither a backup copy nor title sets' files to read.
std::optional<DiscResult> readSourceOrThrow(ByteSource& source, const std::string& name, const ReadOptions& options,
                                            Failure& failure, Problems& problems) {
    // The header block, as a file's is read.
    const std::string identifier = leadingBytesOf(source, kSectorBytes);
    if (!isInformationFile(identifier)) {
        ImageKind kind = ImageKind::kImage;
        auto map = readImage(source, name, kind, options, failure, problems);
        if (kind == ImageKind::kImage) return map;
    }
    VideoManagerFile information;
    information.shown = name;
    if (source.size()) information.length = *source.size();
    information.readAt = [&source](std::uint64_t position, void* buffer, std::size_t count) {
        const std::int64_t delivered = source.readAt(position, buffer, count);
        if (delivered < 0) errno = source.errorNumber();
        return delivered;
    };
    auto map = readVideoManagerFile(information, identifier, options.readMap, failure, problems);
    if (!map) {
        if (failure.status == kNotAVideoManager && !isInformationFile(identifier)) {
            failure.message = neitherMessage(name, identifier);
        }
        return std::nullopt;
    }
    // Its title sets would lie beside it, where there is nothing: as in a
    // folder that holds this file alone, which is its own VIDEO_TS.IFO
    // when so named (the disc's identity reads it).
    if (options.details) {
        const fs::path folder = pathOf(name).parent_path();
        const bool itself = bytes::sameIgnoringAsciiCase(pathOf(name).filename().string(), "VIDEO_TS.IFO");
        readDetails(
            *map,
            [&](const std::string& file, std::uint64_t position, void* buffer, std::size_t count) -> std::int64_t {
                if (!itself || file != "VIDEO_TS.IFO") return titlesets::kNoSuchFile;
                std::size_t got = 0;
                while (got < count) {
                    const std::int64_t delivered =
                        source.readAt(position + got, static_cast<unsigned char*>(buffer) + got, count - got);
                    if (delivered < 0) return titlesets::kReadFailed;
                    if (delivered == 0) break;
                    got += static_cast<std::size_t>(delivered);
                }
                return static_cast<std::int64_t>(got);
            },
            [&folder](const std::string& file) { return shownPath(folder / file); }, problems);
    }
    return map;
}

// What a read gave, every problem kept, whatever it threw: a PATH that
// cannot be read for want of memory fails alone, and the next ones are
// still read.
template <class Read>
PathRead collectRead(const std::string& argument, const ProblemListener& live, Read&& readOrThrow) {
    PathRead read;
    try {
        Problems problems(live);
        try {
            read.disc = readOrThrow(read.failure, problems);
        } catch (const std::bad_alloc&) {
            read.disc.reset();
            read.failure = {kMapUnreadable, argument + ": out of memory", false, true};
        } catch (const fs::filesystem_error& error) {
            read.disc.reset();
            read.failure = {kNoSuchPath, "cannot reach " + argument + ": " + error.code().message()};
        }
        read.problems = std::move(problems.list());
        // The failure ends the list, and is the caller's to say.
        if (!read.disc) read.problems.push_back({read.failure.status, read.failure.message});
    } catch (const std::bad_alloc&) {
        // Not even the failure could be kept: it is told by its flag alone.
        read.disc.reset();
        read.failure.status = kMapUnreadable;
        read.failure.outOfMemory = true;
    }
    return read;
}

}  // namespace

PathRead readPath(const std::string& argument, const ReadOptions& options, const ProblemListener& live,
                  const fs::path& opened, std::optional<Listing> listing) {
    return collectRead(argument, live, [&](Failure& failure, Problems& problems) {
        return readPathOrThrow(argument, opened, listing, options, failure, problems);
    });
}

PathRead readSource(ByteSource& source, const std::string& name, const ReadOptions& options,
                    const ProblemListener& live) {
    return collectRead(name, live, [&](Failure& failure, Problems& problems) {
        // Messages name it as they name a PATH's file: on Windows with its separators made the system's.
        return readSourceOrThrow(source, shownPath(pathOf(name)), options, failure, problems);
    });
}

PathRead failedPath(const Failure& failure) {
    PathRead read;
    try {
        read.failure = failure;
        read.problems.push_back({failure.status, failure.message});
    } catch (const std::bad_alloc&) {
        read.failure.status = failure.status;
        read.failure.outOfMemory = true;
    }
    return read;
}
