/*
 * Gathers the details of a disc's titles and keeps disc.details parallel to disc.titles, so that
 * an index into one fits the other. readDetails takes its files through two callbacks, one that
 * reads bytes by file name and one that names a file for messages; readFolderDetails supplies both
 * from a cache of opened files. When memory runs out, the details are emptied rather than left
 * partial, and the query functions at the end allow for that.
 */
#include "details.h"

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "bytes.h"
#include "names.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMostTitleSets = 99;

bool nameable(const TitleMapEntry& row) {
    return row.vtsNumber >= 1 && row.vtsNumber <= kMostTitleSets && row.vtsTitleNumber >= 1;
}

std::string noTitleSetError(const TitleMapEntry& row) {
    // The set number is tested first, so set 100 with title 0 is reported as set 100. The final
    // return assumes that nameable() has refused the row.
    if (row.vtsNumber < 1 || row.vtsNumber > kMostTitleSets) {
        return "there is no title set " + std::to_string(row.vtsNumber);
    }
    return "there is no title 0 in a title set";
}

// The error that titlesets::readTitles gives the titles of a set it had no memory for.
constexpr char kOutOfMemory[] = "out of memory";

std::string discName(const DiscResult& disc) { return disc.image.empty() ? disc.file : disc.image + ": " + disc.file; }

void sayOutOfMemory(const DiscResult& disc) {
    printMessage(discName(disc) + ": the titles' details could not be read: out of memory");
}

void fillDetails(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown) {
    disc.details.assign(disc.titles.size(), titlesets::TitleResult{});
    std::vector<titlesets::TitleRef> asked;
    // rowOf[k] is the row that asked[k] came from. If row 1 of three is refused, rowOf is {0, 2}
    // and the second answer goes to disc.details[2].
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
        printMessage(discName(disc) + ": " + std::to_string(unnameable) + (unnameable == 1 ? " title names" : " titles name") +
                     " no title set of 1-99 or title number 0, and so " + (unnameable == 1 ? "has" : "have") +
                     " no details");
    }
    if (asked.empty()) return;
    titlesets::Details details = titlesets::readTitles(asked, read);
    // Thrown so that readDetails drops the whole disc's details, those already filled included.
    if (details.outOfMemory) throw std::bad_alloc();
    for (std::size_t i = 0; i < rowOf.size(); ++i) disc.details[rowOf[i]] = std::move(details.titles[i]);
    for (const titlesets::TitleSetOutcome& outcome : details.titleSets) {
        for (const titlesets::FileProblem& problem : outcome.problems) {
            std::string line = shown(problem.fileName) + ": " + problem.problem;
            // backupUsed speaks for the whole set, so the addition goes just on the line about the
            // information file.
            if (outcome.backupUsed && problem.fileName == titlesets::informationFileName(outcome.titleSet)) {
                line += "; its details come from " + titlesets::backupFileName(outcome.titleSet);
            }
            printMessage(line);
        }
    }
    // A set that memory ran out for has no file problem to say: said once for the disc.
    for (const titlesets::TitleResult& title : disc.details) {
        if (!title.known && title.error == kOutOfMemory) {
            sayOutOfMemory(disc);
            break;
        }
    }
    // mainFeature gives an index, negative for none, while mainTitle counts from 1: index 2
    // becomes 3, and -1 becomes 0.
    const int main = titlesets::mainFeature(disc.details);
    disc.mainTitle = main < 0 ? 0 : main + 1;
}

// The files of a VIDEO_TS folder, each found in any case and opened once.
class FolderFiles {
public:
    explicit FolderFiles(fs::path folder) : folder_(std::move(folder)) {}

    // readAt may deliver less than asked, so the loop asks for the rest: of 2048 bytes with 1500
    // delivered, it next asks for 548 at position + 1500. A result below `count` thus means the
    // file's end.
    std::int64_t read(const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
        ImageOrDevice* file = open(name);
        // open() gives null both for a file that is not there and for one that would not open;
        // found_ tells them apart. The name has been entered by then, so at() cannot throw.
        if (file == nullptr) return found_.at(name) ? titlesets::kReadFailed : titlesets::kNoSuchFile;
        auto* bytes = static_cast<unsigned char*>(buffer);
        std::size_t got = 0;
        while (got < count) {
            const std::int64_t delivered = file->readAt(position + got, bytes + got, count - got);
            if (delivered < 0) return titlesets::kReadFailed;
            if (delivered == 0) break;
            got += static_cast<std::size_t>(delivered);
        }
        return static_cast<std::int64_t>(got);
    }

    // `name` as it lies in the folder, for messages.
    fs::path pathOf(const std::string& name) const {
        const auto at = paths_.find(name);
        return at != paths_.end() && at->second ? *at->second : folder_ / name;
    }

private:
    // Failures are remembered as null too, so a missing file is not searched for again. The
    // pointer stays owned by files_.
    ImageOrDevice* open(const std::string& name) {
        if (const auto at = files_.find(name); at != files_.end()) return at->second.get();
        const std::optional<fs::path> path = find(name);
        paths_[name] = path;
        found_[name] = path.has_value();
        std::unique_ptr<ImageOrDevice> file;
        if (path) {
            file = std::make_unique<ImageOrDevice>(nameOf(*path));
            if (!file->isOpen()) file.reset();
        }
        return (files_[name] = std::move(file)).get();
    }

    std::optional<fs::path> find(const std::string& name) {
        std::error_code failed;
        const fs::path exact = folder_ / name;
        if (fs::is_regular_file(exact, failed)) return exact;
        if (!listed_) {
            listed_ = true;
            listFolder(folder_, entries_);
        }
        for (const FolderEntry& entry : entries_) {
            if (!bytes::sameIgnoringAsciiCase(entry.name, name)) continue;
            const fs::path candidate = entryPath(folder_, entry.reach);
            // is_directory gives false on an error, so an entry whose status cannot be had still
            // passes and the opening decides.
            if (!fs::is_directory(candidate, failed)) return candidate;
        }
        return std::nullopt;
    }

    fs::path folder_;
    bool listed_ = false;
    std::vector<FolderEntry> entries_;
    // This map and the two below are keyed by the name asked for, not by its spelling in the
    // folder.
    std::map<std::string, std::unique_ptr<ImageOrDevice>> files_;
    std::map<std::string, std::optional<fs::path>> paths_;
    std::map<std::string, bool> found_;
};

}  // namespace

void readDetails(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown) {
    disc.detailsRead = true;
    disc.mainTitle = 0;
    try {
        fillDetails(disc, read, shown);
    } catch (const std::bad_alloc&) {
        noDetailsForLackOfMemory(disc);
    }
}

void noDetailsForLackOfMemory(DiscResult& disc) noexcept {
    // No details rather than some: the writers give each title the error.
    disc.detailsRead = true;
    disc.details.clear();
    disc.mainTitle = 0;
    try {
        // Printing needs memory too; if that fails the message is lost, but the disc is already in
        // its final state.
        sayOutOfMemory(disc);
    } catch (const std::bad_alloc&) {
    }
}

void readFolderDetails(DiscResult& disc, const fs::path& videoFolder) {
    try {
        FolderFiles files(videoFolder);
        readDetails(
            disc,
            [&files](const std::string& name, std::uint64_t position, void* buffer, std::size_t count) {
                return files.read(name, position, buffer, count);
            },
            [&files](const std::string& name) { return shownPath(files.pathOf(name)); });
    } catch (const std::bad_alloc&) {
        noDetailsForLackOfMemory(disc);
    }
}

// `row` counts from 0. The pointer goes into disc.details and dangles once that vector is cleared
// or refilled.
const titlesets::TitleDetails* knownDetails(const DiscResult& disc, std::size_t row) {
    if (!disc.detailsRead || row >= disc.details.size() || !disc.details[row].known) return nullptr;
    return &disc.details[row].details;
}

const titlesets::TitleDetails* mainFeatureDetails(const DiscResult& disc) {
    if (disc.mainTitle < 1 || static_cast<std::size_t>(disc.mainTitle) > disc.titles.size()) return nullptr;
    return knownDetails(disc, static_cast<std::size_t>(disc.mainTitle - 1));
}

bool detailsIncomplete(const DiscResult& disc) {
    if (!disc.detailsRead) return false;
    // After memory ran out the details are empty: 5 titles with 0 details count as incomplete, a
    // disc without titles does not.
    if (disc.details.size() != disc.titles.size()) return !disc.titles.empty();
    for (const titlesets::TitleResult& title : disc.details) {
        if (!title.known) return true;
    }
    return false;
}
