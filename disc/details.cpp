#include "disc/details.h"

#include <bitset>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "common/bytes.h"
#include "common/limits.h"
#include "disc/folder.h"
#include "disc/json.h"
#include "disc/kinds.h"
#include "disc/md5.h"
#include "disc/names.h"
#include "disc/read.h"
#include "disc/system.h"

namespace fs = std::filesystem;

namespace {

// Sets no upper limit on the title number: a number too high for its set is still passed to
// titlesets::readTitles.
bool nameable(const TitleMapEntry& row) {
    return row.vtsNumber >= 1 && row.vtsNumber <= kMostTitleSets && row.vtsTitleNumber >= 1;
}

// Expects a row that nameable() refused: once the set number proves to be in range, only the title
// number can be at fault.
std::string noTitleSetError(const TitleMapEntry& row) {
    if (row.vtsNumber < 1 || row.vtsNumber > kMostTitleSets) {
        return "there is no title set " + std::to_string(row.vtsNumber);
    }
    return "there is no title 0 in a title set";
}

// The error that titlesets::readTitles gives the titles of a set it had no memory for.
constexpr char kOutOfMemory[] = "out of memory";

std::string discName(const DiscResult& disc) { return disc.image.empty() ? disc.file : disc.image + ": " + disc.file; }

void sayOutOfMemory(const DiscResult& disc, Problems& problems) {
    problems.add(kDetailsIncomplete, discName(disc) + ": the titles' details could not be read: out of memory");
}

std::vector<std::string> identityFiles();

// The title sets that the map names, by number: a set of a byte's numbers, not a node for each.
using NamedSets = std::bitset<kMostTitleSets + 1>;

// Why the disc has no identity: the file that could not be read whole, and why.
struct IdentityFailure {
    std::string fileName;
    std::string why;
};
std::optional<std::string> discIdentity(const titlesets::ReadFile& read, const NamedSets& named,
                                        const std::optional<Md5>& start, IdentityFailure& failure);

// The disc's identity, and, where a file could not be read for it that no
// problem has named yet, a note that says so.
void readIdentity(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown, Problems& problems) {
    IdentityFailure failure;
    NamedSets named;
    for (const TitleMapEntry& row : disc.titles) {
        if (row.vtsNumber >= 0 && row.vtsNumber <= kMostTitleSets) named.set(static_cast<std::size_t>(row.vtsNumber));
    }
    disc.discId = discIdentity(read, named, disc.identityStart, failure);
    if (disc.discId) return;
    // A missing file, or the video manager's file whose backup gave the map, was said already or needs no word.
    if (failure.why == "missing" || (disc.backup && failure.fileName == kVideoManagerFile)) return;
    const std::string file = shown(failure.fileName);
    for (const Problem& problem : problems.list()) {
        if (problem.message.rfind(file + ":", 0) == 0) return;
    }
    problems.add(kNote, file + ": the disc's identity cannot be made: " + failure.why);
}

void fillDetails(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown, Problems& problems) {
    disc.details.assign(disc.titles.size(), titlesets::TitleResult{});
    std::vector<titlesets::TitleRef> asked;
    std::vector<std::size_t> rowOf;
    asked.reserve(disc.titles.size());
    rowOf.reserve(disc.titles.size());
    std::size_t unnameable = 0;
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        const TitleMapEntry& row = disc.titles[i];
        titlesets::TitleResult& result = disc.details[i];
        result.title = {row.vtsNumber, row.vtsTitleNumber};
        if (!nameable(row)) {
            result.error = noTitleSetError(row);
            ++unnameable;
            continue;
        }
        asked.push_back(result.title);
        rowOf.push_back(i);
    }
    if (unnameable > 0) {
        // The map's own fact, said once for the disc rather than per row.
        problems.add(kDetailsIncomplete, discName(disc) + ": " + std::to_string(unnameable) + (unnameable == 1 ? " title names" : " titles name") +
                     " no title set of 1-99 or title number 0, and so " + (unnameable == 1 ? "has" : "have") +
                     " no details");
    }
    if (asked.empty()) {
        readIdentity(disc, read, shown, problems);
        return;
    }
    titlesets::Details details = titlesets::readTitles(asked, read);
    if (details.outOfMemory) throw std::bad_alloc();
    for (std::size_t i = 0; i < rowOf.size(); ++i) disc.details[rowOf[i]] = std::move(details.titles[i]);
    for (const titlesets::TitleSetOutcome& outcome : details.titleSets) {
        if (outcome.backupUsed) disc.titleSetsFromBackup.insert(outcome.titleSet);
        for (const titlesets::FileProblem& problem : outcome.problems) {
            std::string line = shown(problem.fileName) + ": " + problem.problem;
            if (outcome.backupUsed && problem.fileName == titlesets::informationFileName(outcome.titleSet)) {
                line += "; its details come from " + titlesets::backupFileName(outcome.titleSet);
            }
            problems.add(kDetailsIncomplete, line);
        }
        // The chapters count the cells; the title's length stays the chain's own.
        for (const titlesets::CellTimesNote& note : outcome.cellTimeNotes) {
            problems.add(kNote, shown(note.fileName) + ": program chain " + std::to_string(note.programChain) + " lasts " +
                         lengthText(note.chainTime) + ", but its cells add up to " + lengthText(note.cellsTime) +
                         "; its chapters' times follow the cells, its titles' length the chain");
        }
    }
    // A set that memory ran out for has no file problem to say: said once for the disc.
    for (const titlesets::TitleResult& title : disc.details) {
        if (!title.known && title.error == kOutOfMemory) {
            sayOutOfMemory(disc, problems);
            break;
        }
    }
    Kinds kinds = classifyTitles(disc.titles, disc.details, disc.navigation, mainFeatureUnknown(disc));
    disc.kinds = std::move(kinds.titles);
    disc.mainTitle = kinds.mainTitle;
    disc.mainTitleReason = kinds.mainReason;
    readIdentity(disc, read, shown, problems);
}

// The files whose bytes make the disc's identity, in order.
std::vector<std::string> identityFiles() {
    std::vector<std::string> names = {kVideoManagerFile};
    for (int titleSet = 1; titleSet <= 9; ++titleSet) names.push_back(titlesets::informationFileName(titleSet));
    return names;
}

// An information file of more than this is no information file: the disc
// has no identity rather than a read of gigabytes.
constexpr std::uint64_t kLargestIdentityFile = std::uint64_t{64} << 20;
constexpr std::size_t kIdentityReadSize = 64 * 1024;

// One file's bytes, up to `count` at `position`: fewer only where the file
// ends, or a titlesets:: code (kNoSuchFile, kReadFailed, ...).
using WholeReads = std::function<std::int64_t(std::uint64_t position, void* buffer, std::size_t count)>;

// How a file's hash went: whole, or the read that failed, with why.
struct FileHash {
    bool whole = false;
    std::uint64_t failedAt = 0;
    std::int64_t code = 0;  // what the failed read returned; 0 for a file too long
    std::string why;
};

// Adds the whole file that `read` gives to `digest`, kIdentityReadSize
// bytes a read into `buffer`, up to the first read that falls short.
FileHash hashWholeFile(Md5& digest, unsigned char* buffer, const WholeReads& read) {
    FileHash hash;
    for (std::uint64_t position = 0;; position += kIdentityReadSize) {
        std::int64_t delivered = titlesets::kReadFailed;
        try {
            delivered = read(position, buffer, kIdentityReadSize);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const titlesets::ReadError& error) {
            hash.why = error.what();
            delivered = titlesets::kReadFailed;
        } catch (...) {
            hash.why = "a read failed";
            delivered = titlesets::kReadFailed;
        }
        if (delivered < 0 || static_cast<std::uint64_t>(delivered) > kIdentityReadSize) {
            hash.failedAt = position;
            hash.code = delivered;
            if (hash.why.empty()) {
                hash.why = delivered == titlesets::kNoSuchFile       ? "missing"
                           : delivered == titlesets::kMediumEndsInside ? "the disc image ends inside it"
                                                                       : "a read failed";
            }
            return hash;
        }
        if (position + static_cast<std::uint64_t>(delivered) > kLargestIdentityFile) {
            hash.failedAt = position;
            hash.why = "it is longer than an information file can be (64 MiB)";
            return hash;
        }
        digest.add(buffer, static_cast<std::size_t>(delivered));
        if (static_cast<std::size_t>(delivered) < kIdentityReadSize) {
            hash.whole = true;
            return hash;
        }
    }
}

std::optional<std::string> discIdentity(const titlesets::ReadFile& read, const NamedSets& named,
                                        const std::optional<Md5>& start, IdentityFailure& failure) {
    Md5 digest = start.value_or(Md5());
    // Each read fills what it delivers: the buffer needs no zeroing first.
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kIdentityReadSize]);
    const std::vector<std::string> names = identityFiles();
    for (std::size_t file = start ? 1 : 0; file < names.size(); ++file) {
        const std::string& name = names[file];
        const FileHash hash =
            hashWholeFile(digest, buffer.get(), [&](std::uint64_t position, void* into, std::size_t count) {
                return read(name, position, into, count);
            });
        if (hash.whole) continue;
        // A title set that is not there adds nothing; the video manager must be
        // there. A title set that the map names must be read; one it does not
        // name, found by a lookup that fails (a damaged directory), counts as absent.
        const bool needed = file == 0 || (file < named.size() && named.test(file));
        if (hash.failedAt == 0 && file != 0 &&
            (hash.code == titlesets::kNoSuchFile || (hash.code < 0 && !needed))) {
            continue;
        }
        failure = {name, hash.why};
        return std::nullopt;
    }
    return digest.hex();
}

// The files of a VIDEO_TS folder, each found in any case, in the folder's
// one listing, and opened once. A file that cannot be reached, opened or
// read says why in the system's words.
class FolderFiles {
public:
    explicit FolderFiles(ListedFolder& folder) : folder_(folder) {}

    // Returns fewer than `count` bytes only where the file ends. A file that is absent gives
    // kNoSuchFile, while one that is there but fails to open or read throws ReadError.
    std::int64_t read(const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
        File& file = open(name);
        if (!file.opened) {
            if (file.problem.empty()) return titlesets::kNoSuchFile;
            throw titlesets::ReadError(file.problem);
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        std::size_t got = 0;
        // A single readAt may deliver less than asked, so reading goes on until the count is met
        // or 0 marks the end.
        while (got < count) {
            const std::int64_t delivered = file.opened->readAt(position + got, bytes + got, count - got);
            if (delivered < 0) throw titlesets::ReadError(file.opened->error());
            if (delivered == 0) break;
            got += static_cast<std::size_t>(delivered);
        }
        return static_cast<std::int64_t>(got);
    }

    // `name` as it lies in the folder, for messages.
    fs::path pathOf(const std::string& name) const {
        const auto at = files_.find(name);
        return at != files_.end() && at->second.path ? *at->second.path : folder_.path() / name;
    }

private:
    struct File {
        std::optional<fs::path> path;
        std::unique_ptr<ByteSource> opened;
        std::string problem;  // why it could not be found or opened; empty when it is not there
    };

    File& open(const std::string& name) {
        if (const auto at = files_.find(name); at != files_.end()) return at->second;
        // Kept only once it is known: a search cut short by lack of memory
        // must not leave the file seeming absent to the next read.
        File file;
        Unreachable unreachable;
        file.path = folder_.find(name, false, unreachable);
        if (!file.path && unreachable.error) file.problem = unreachable.error.message();
        if (file.path) {
            OpenedFile opened = folder_.tree().open(*file.path);
            if (opened.source) {
                file.opened = std::move(opened.source);
            } else {
                file.problem = std::move(opened.error);
            }
        }
        return files_.emplace(name, std::move(file)).first->second;
    }

    ListedFolder& folder_;
    std::map<std::string, File> files_;
};

}  // namespace

void readDetails(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown, Problems& problems) {
    disc.detailsRead = true;
    disc.mainTitle = 0;
    disc.mainTitleReason = nullptr;
    disc.kinds.clear();
    disc.discId.reset();
    disc.titleSetsFromBackup.clear();
    try {
        fillDetails(disc, read, shown, problems);
    } catch (const std::bad_alloc&) {
        noDetailsForLackOfMemory(disc, problems);
    }
}

void noDetailsForLackOfMemory(DiscResult& disc, Problems& problems) noexcept {
    // No details rather than some: the writers give each title the error.
    disc.detailsRead = true;
    disc.details.clear();
    disc.mainTitle = 0;
    disc.mainTitleReason = nullptr;
    disc.kinds.clear();
    disc.discId.reset();
    try {
        sayOutOfMemory(disc, problems);
    } catch (const std::bad_alloc&) {
    }
}

void readFolderDetails(DiscResult& disc, const fs::path& videoFolder, Problems& problems) {
    try {
        ListedFolder folder(fileSystem(), videoFolder);
        readFolderDetails(disc, folder, problems);
    } catch (const std::bad_alloc&) {
        noDetailsForLackOfMemory(disc, problems);
    }
}

void readFolderDetails(DiscResult& disc, ListedFolder& videoFolder, Problems& problems) {
    try {
        FolderFiles files(videoFolder);
        readDetails(
            disc,
            [&files](const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
                return files.read(name, position, buffer, count);
            },
            [&files](const std::string& name) { return shownPath(files.pathOf(name)); }, problems);
    } catch (const std::bad_alloc&) {
        noDetailsForLackOfMemory(disc, problems);
    }
}

// The pointer leads into disc.details and is good only until that list is changed. Null when
// nothing was read, the row is out of range or the title is not known.
const titlesets::TitleDetails* knownDetails(const DiscResult& disc, std::size_t row) {
    if (!disc.detailsRead || row >= disc.details.size() || !disc.details[row].known) return nullptr;
    return &disc.details[row].details;
}

const titlesets::TitleDetails* mainFeatureDetails(const DiscResult& disc) {
    if (disc.mainTitle < 1 || static_cast<std::size_t>(disc.mainTitle) > disc.titles.size()) return nullptr;
    return knownDetails(disc, static_cast<std::size_t>(disc.mainTitle - 1));
}

std::string mainFeatureUnknown(const DiscResult& disc) {
    if (!disc.detailsRead) return {};
    // Details that could not be held at all leave every title unread.
    const bool noneHeld = disc.details.size() != disc.titles.size();
    std::string numbers;
    std::size_t count = 0;
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        // A row that names no title set it can read has no length either, and may stand for the longest.
        if (!noneHeld && disc.details[i].known) continue;
        if (count++ > 0) numbers += ", ";
        numbers += std::to_string(i + 1);
    }
    if (count == 0) return {};
    return (count == 1 ? "title " + numbers + " has" : "titles " + numbers + " have") + " no details";
}

// A cut image outranks incomplete details when both apply.
int discStatus(const DiscResult& disc) {
    if (disc.imageCut) return kImageCut;
    return detailsIncomplete(disc) ? kDetailsIncomplete : kSuccess;
}

// Unlike mainFeatureUnknown, this does not pass over rows that are not nameable. Lists of
// different length count as incomplete unless the disc has no titles.
bool detailsIncomplete(const DiscResult& disc) {
    if (!disc.detailsRead) return false;
    if (disc.details.size() != disc.titles.size()) return !disc.titles.empty();
    for (const titlesets::TitleResult& title : disc.details) {
        if (!title.known) return true;
    }
    return false;
}

std::optional<Md5> identityOfVideoManager(
    const std::function<std::int64_t(std::uint64_t position, void* buffer, std::size_t count)>& readAt) {
    if (!readAt) return std::nullopt;
    Md5 digest;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kIdentityReadSize]);
    // A file's reads may fall short anywhere: each is asked again for the rest, to the file's end.
    const FileHash hash = hashWholeFile(digest, buffer.get(), [&](std::uint64_t position, void* into, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const std::int64_t delivered = readAt(position + got, static_cast<unsigned char*>(into) + got, count - got);
            if (delivered < 0) return std::int64_t{titlesets::kReadFailed};
            if (delivered == 0) break;
            got += static_cast<std::size_t>(delivered);
        }
        return static_cast<std::int64_t>(got);
    });
    if (!hash.whole) return std::nullopt;
    return digest;
}
