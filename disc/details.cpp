#include "disc/details.h"

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "common/bytes.h"
#include "common/limits.h"
#include "disc/folder.h"
#include "disc/json.h"
#include "disc/names.h"
#include "disc/system.h"

namespace fs = std::filesystem;

namespace {

bool nameable(const TitleMapEntry& row) {
    return row.vtsNumber >= 1 && row.vtsNumber <= kMostTitleSets && row.vtsTitleNumber >= 1;
}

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

void fillDetails(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown, Problems& problems) {
    disc.details.assign(disc.titles.size(), titlesets::TitleResult{});
    std::vector<titlesets::TitleRef> asked;
    std::vector<std::size_t> rowOf;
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
    if (asked.empty()) return;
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
    const int main = titlesets::mainFeature(disc.details);
    disc.mainTitle = main < 0 || !mainFeatureUnknown(disc).empty() ? 0 : main + 1;
}

// The files of a VIDEO_TS folder, each found in any case, in the folder's
// one listing, and opened once. A file that cannot be reached, opened or
// read says why in the system's words.
class FolderFiles {
public:
    explicit FolderFiles(ListedFolder& folder) : folder_(folder) {}

    std::int64_t read(const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
        File& file = open(name);
        if (!file.opened) {
            if (file.problem.empty()) return titlesets::kNoSuchFile;
            throw titlesets::ReadError(file.problem);
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        std::size_t got = 0;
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
        std::unique_ptr<ImageOrDevice> opened;
        std::string problem;  // why it could not be found or opened; empty when it is not there
    };

    File& open(const std::string& name) {
        if (const auto at = files_.find(name); at != files_.end()) return at->second;
        File& file = files_[name];
        Unreachable unreachable;
        file.path = folder_.find(name, false, unreachable);
        if (!file.path && unreachable.error) file.problem = unreachable.error.message();
        if (file.path) {
            auto opened = std::make_unique<ImageOrDevice>(nameOf(*file.path));
            if (opened->isOpen()) {
                file.opened = std::move(opened);
            } else {
                file.problem = opened->error();
            }
        }
        return file;
    }

    ListedFolder& folder_;
    std::map<std::string, File> files_;
};

}  // namespace

void readDetails(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown, Problems& problems) {
    disc.detailsRead = true;
    disc.mainTitle = 0;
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
    try {
        sayOutOfMemory(disc, problems);
    } catch (const std::bad_alloc&) {
    }
}

void readFolderDetails(DiscResult& disc, const fs::path& videoFolder, Problems& problems) {
    try {
        ListedFolder folder(videoFolder);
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
        numbers += (count++ > 0 ? ", " : "") + std::to_string(i + 1);
    }
    if (count == 0) return {};
    return (count == 1 ? "title " + numbers + " has" : "titles " + numbers + " have") + " no details";
}

int discStatus(const DiscResult& disc) {
    if (disc.imageCut) return kImageCut;
    return detailsIncomplete(disc) ? kDetailsIncomplete : kSuccess;
}

bool detailsIncomplete(const DiscResult& disc) {
    if (!disc.detailsRead) return false;
    if (disc.details.size() != disc.titles.size()) return !disc.titles.empty();
    for (const titlesets::TitleResult& title : disc.details) {
        if (!title.known) return true;
    }
    return false;
}
