// libdvdtitles over the core: each call turns the core's C++ results into
// the header's plain structs. A disc is made whole in dvdt_open, every
// struct and string it hands out included, so that the calls that read it
// never allocate, never throw and can share it between threads; only its
// texts (dvdt_json, dvdt_format) are made when first asked for, under the
// disc's own lock.
#include "dvdtitles.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/limits.h"
#include "disc/details.h"
#include "disc/forms.h"
#include "disc/json.h"
#include "disc/read.h"
#include "disc/result.h"
#include "disc/sequence.h"
#include "disc/shelf.h"
#include "disc/source.h"
#include "disc/status.h"
#include "disc/title_fields.h"
#include "disc/tree.h"
#include "titlemap_version.h"
#include "titlesets/titlesets.h"

// The header's statuses are the core's table: every entry has its name in
// the header with its number (the header's comments are its phrases, which
// a test holds against the header's text).
#define DVDT_STATUS_IN_HEADER(core, c, number, word, phrase) \
    static_assert(c == (number) && core == (number), #c " is numbered as the core's table numbers it");
TITLEMAP_STATUSES(DVDT_STATUS_IN_HEADER)
#undef DVDT_STATUS_IN_HEADER

// The header's version is the project's.
static_assert(DVDT_VERSION_MAJOR == TITLEMAP_VERSION_MAJOR && DVDT_VERSION_MINOR == TITLEMAP_VERSION_MINOR &&
                  DVDT_VERSION_PATCH == TITLEMAP_VERSION_PATCH,
              "dvdtitles.h's DVDT_VERSION_ macros are project()'s version in CMakeLists.txt");
static_assert(DVDT_VERSION_NUMBER ==
                  TITLEMAP_VERSION_MAJOR * 10000 + TITLEMAP_VERSION_MINOR * 100 + TITLEMAP_VERSION_PATCH,
              "DVDT_VERSION_NUMBER is major x 10000 + minor x 100 + patch");

namespace {

// A title as the calls give it, with its lists; the strings point into the
// disc's PathRead, into kept, or are static.
struct Title {
    KeptTexts kept;
    dvdt_title_info info{};
    std::vector<dvdt_chapter_info> chapters;
    std::vector<dvdt_audio_info> audio;
    std::vector<dvdt_subtitle_info> subtitles;
    std::vector<dvdt_cell_info> cells;
    const std::vector<int>* related = nullptr;  // the kind's own, in the disc's PathRead
};

// A length in whole milliseconds, as the JSON's seconds give it.
std::uint64_t millisecondsOf(const titlesets::PlaybackTime& length) {
    const long long milliseconds = lengthMilliseconds(length);
    return milliseconds < 0 ? 0 : static_cast<std::uint64_t>(milliseconds);
}

// The pointer is into `text` itself, so pass a string that the disc keeps, never a temporary.
const char* textOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

// dvdt_format's arguments, as far as its form looks at them.
using FormKey = std::tuple<int, unsigned, std::uint32_t>;

struct dvdt_disc {
    std::string path;  // as given, as the forms name it
    PathRead read;
    bool details = true;  // read with the titles' details: not DVDT_MAP_ONLY
    int status = DVDT_OK;
    std::vector<Title> titles;
    std::string mainTitleUnknown;
    struct dvdt_disc_info info{};
    // dvdt_json's and dvdt_format's texts, each made on first asking and
    // kept until dvdt_close (a map's nodes stay where they are while others
    // are added): most hosts ask for one form or none, and a text made for
    // every disc at dvdt_open costs each disc more than reading it did.
    mutable std::mutex formsLock;
    mutable std::string json;  // empty until made: the object is never empty
    mutable std::map<FormKey, std::string> forms;
};

struct dvdt_shelf {
    // `tree`, when given, is what options.read.tree points to.
    dvdt_shelf(std::vector<std::string> paths, SequenceOptions options, std::unique_ptr<HostTree> tree = nullptr)
        : details(options.read.details), hostTree(std::move(tree)), sequence(std::move(paths), std::move(options)) {}
    bool details;  // no DVDT_MAP_ONLY: its discs' forms are those of discs with details
    std::unique_ptr<HostTree> hostTree;  // before the sequence, which reads through it
    ReadingSequence sequence;
    bool finished = false;
    std::string current;  // the path last given
};

namespace {

// Row `row` of the map; `title` stays where it is, since info points into it.
void fillTitle(const DiscResult& disc, std::size_t row, Title& title) {
    fillTitleInfo(disc, row, title.info, title.kept);
    const titlesets::TitleDetails* details = knownDetails(disc, row);
    if (details == nullptr) return;
    title.chapters.reserve(details->chapterList.size());
    title.audio.reserve(details->audio.size());
    title.subtitles.reserve(details->subtitles.size());
    title.cells.reserve(details->cells.size());
    for (const titlesets::Cell& cell : details->cells) {
        dvdt_cell_info entry{};
        entry.vob_id = cell.vobId;
        entry.cell_id = cell.cellId;
        entry.first_sector = cell.firstSector;
        entry.last_sector = cell.lastSector;
        entry.length_ms = millisecondsOf(cell.time);
        title.cells.push_back(entry);
    }
    if (const KindOfTitle* kind = disc.kindOfRow(row)) title.related = &kind->relatedTitles;
    for (const titlesets::Chapter& chapter : details->chapterList) {
        dvdt_chapter_info entry{};
        entry.start_ms = millisecondsOf(chapter.start);
        entry.length_ms = millisecondsOf(chapter.length);
        title.chapters.push_back(entry);
    }
    for (const titlesets::AudioStream& stream : details->audio) {
        dvdt_audio_info entry{};
        entry.format = stream.format;
        entry.language = textOrNull(stream.language);
        entry.kind = stream.kind;
        entry.channels = stream.channels;
        entry.sample_rate = stream.sampleRate;
        entry.bits_per_sample = stream.bitsPerSample.value_or(0);
        entry.stream_id = stream.streamId.value_or(0);
        title.audio.push_back(entry);
    }
    for (const titlesets::SubtitleStream& stream : details->subtitles) {
        dvdt_subtitle_info entry{};
        entry.language = textOrNull(stream.language);
        entry.kind = stream.kind;
        entry.stream_id = stream.streamId;
        title.subtitles.push_back(entry);
    }
}

// What the disc info gives, as the JSON says it; the strings point into `read`.
void fillDisc(const DiscResult& read, dvdt_disc& disc) {
    struct dvdt_disc_info& info = disc.info;
    info.image = textOrNull(read.image);
    info.file = read.file.c_str();
    info.backup = read.backup ? 1 : 0;
    info.file_system = read.iso9660 ? "iso9660" : nullptr;
    if (read.detailsRead) {
        if (read.regions) {
            info.regions_known = 1;
            for (const int region : *read.regions) {
                if (region >= 1 && region <= 8) info.regions |= 1u << (region - 1);
            }
        }
        info.provider_id = read.providerId ? read.providerId->c_str() : nullptr;
        disc.mainTitleUnknown = mainFeatureUnknown(read);
        info.main_title_unknown = textOrNull(disc.mainTitleUnknown);
    }
    if (read.imageCut) {
        info.image_cut = 1;
        info.image_sectors = read.imageCut->sectors;
        info.recorded_sectors = read.imageCut->recorded;
    }
}

// The disc for what `path` gave; null when memory runs out, here or in the
// read itself.
dvdt_disc* discOf(const std::string& path, PathRead&& read, bool details) {
    if (read.failure.outOfMemory) return nullptr;
    try {
        auto disc = std::make_unique<dvdt_disc>();
        disc->read = std::move(read);
        disc->path = path;
        disc->details = details;
        const PathRead& kept = disc->read;
        disc->status = pathStatus(kept.disc, kept.failure);
        if (kept.disc) {
            disc->titles.resize(kept.disc->titles.size());
            for (std::size_t row = 0; row < disc->titles.size(); ++row) fillTitle(*kept.disc, row, disc->titles[row]);
            fillDisc(*kept.disc, *disc);
        }
        return disc.release();
    } catch (...) {
        return nullptr;
    }
}

// Writes `value` into the caller's struct, whose `size` is at least ours,
// keeping the caller's size and whatever lies past our fields.
template <typename Info>
int give(const Info& value, Info* info) {
    // The caller must set size before the call. A smaller size is refused before anything is
    // written, so its struct stays as it was.
    if (info == nullptr || info->size < sizeof(Info)) return DVDT_BAD_ARGUMENT;
    Info written = value;
    // The copy below covers the size field too, so the caller's value is put in first. With 96
    // bytes of fields here and a caller's size of 120, size stays 120 and the last 24 bytes are
    // untouched.
    written.size = info->size;
    std::memcpy(info, &written, sizeof written);
    return DVDT_OK;
}

// Null covers both a null disc and an index out of range. The negative test comes before the cast
// to an unsigned type.
const Title* titleAt(const dvdt_disc* disc, int index) {
    if (disc == nullptr || index < 0 || static_cast<std::size_t>(index) >= disc->titles.size()) return nullptr;
    return &disc->titles[static_cast<std::size_t>(index)];
}

// The pointer is into the vector and holds while the vector is unchanged, which is so for a
// finished disc's lists and a shelf's problems.
template <typename Entry>
const Entry* entryAt(const std::vector<Entry>& entries, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

// Both outputs are written only after every check has passed, so a refused call changes neither.
// The message points into the stored problem and lives as long as its disc or shelf.
int giveProblem(const std::vector<Problem>& problems, int index, int* kind, const char** message) {
    const Problem* problem = entryAt(problems, index);
    if (problem == nullptr || kind == nullptr || message == nullptr) return DVDT_BAD_ARGUMENT;
    *kind = problem->kind;
    *message = problem->message.c_str();
    return DVDT_OK;
}

// Caps at the largest int, since a plain cast of a larger count could come out negative.
int countOf(std::size_t count) {
    return count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : static_cast<int>(count);
}

// The core's form of dvdt_format's `form`; none for a form it does not name.
std::optional<Form> formOf(int form) {
    switch (form) {
    case DVDT_FORM_TABLE: return Form::kTable;
    case DVDT_FORM_SUMMARY: return Form::kSummary;
    case DVDT_FORM_CSV: return Form::kCsv;
    case DVDT_FORM_CSV_SUMMARY: return Form::kCsvSummary;
    case DVDT_FORM_JSON: return Form::kJson;
    default: return std::nullopt;
    }
}

// The kinds that dvdt_format's kind bits name, as --kind LIST names them
// for the program's one filter; none when no kind bit is set.
std::optional<std::set<TitleKind>> kindsShown(unsigned show) {
    static const std::pair<unsigned, TitleKind> kBits[] = {
        {DVDT_SHOW_FEATURE, TitleKind::kFeature},     {DVDT_SHOW_EPISODE, TitleKind::kEpisode},
        {DVDT_SHOW_PLAY_ALL, TitleKind::kPlayAll},    {DVDT_SHOW_DUPLICATE, TitleKind::kDuplicate},
        {DVDT_SHOW_DECOY, TitleKind::kDecoy},         {DVDT_SHOW_EXTRA, TitleKind::kExtra}};
    std::set<TitleKind> kinds;
    for (const auto& [bit, kind] : kBits) {
        if ((show & bit) != 0) kinds.insert(kind);
    }
    if (kinds.empty()) return std::nullopt;
    return kinds;
}

// Whether a host's reader can be called. The size first: the fields past
// a smaller one are not the caller's.
bool usableReader(const dvdt_reader& reader) { return reader.size >= sizeof(dvdt_reader) && reader.read != nullptr; }

// A host's reader as the core reads through one, a copy of it kept.
ReadCallback callbackOf(const dvdt_reader& reader) {
    return [reader](std::uint64_t position, void* buffer, std::size_t count, std::size_t& delivered) {
        return reader.read(reader.context, position, buffer, count, &delivered);
    };
}
std::optional<std::uint64_t> lengthOf(const dvdt_reader& reader) {
    return reader.length == DVDT_LENGTH_UNKNOWN ? std::nullopt : std::optional<std::uint64_t>(reader.length);
}

// A shelf's options from dvdt_shelf_open_list's and dvdt_shelf_open_tree's
// arguments, checked before.
SequenceOptions shelfOptions(int max_depth, unsigned flags) {
    SequenceOptions options;
    options.read.details = (flags & DVDT_MAP_ONLY) == 0;
    options.maxDepth = max_depth < 0 ? kUnlimitedDepth : static_cast<std::size_t>(max_depth);
    return options;
}

// Gives `disc` (null: memory ran out) to the caller as dvdt_open does.
int handOut(dvdt_disc* disc, dvdt_disc** out) {
    *out = disc;
    // The status was fixed in discOf, so dvdt_status later repeats just what this returns.
    return disc != nullptr ? disc->status : DVDT_NO_MEMORY;
}

}  // namespace

extern "C" {

DVDT_API int DVDT_CALL dvdt_open(const char* path, unsigned flags, dvdt_disc** disc) {
    if (disc == nullptr) return DVDT_BAD_ARGUMENT;
    *disc = nullptr;
    if (path == nullptr || (flags & ~static_cast<unsigned>(DVDT_MAP_ONLY)) != 0) return DVDT_BAD_ARGUMENT;
    try {
        ReadOptions options;
        options.details = (flags & DVDT_MAP_ONLY) == 0;
        const std::string argument = path;
        return handOut(discOf(argument, readPath(argument, options), options.details), disc);
    } catch (...) {
        return DVDT_NO_MEMORY;
    }
}

DVDT_API int DVDT_CALL dvdt_open_reader(const dvdt_reader* reader, const char* name, unsigned flags,
                                        dvdt_disc** disc) {
    if (disc == nullptr) return DVDT_BAD_ARGUMENT;
    *disc = nullptr;
    if (reader == nullptr || !usableReader(*reader) || name == nullptr ||
        (flags & ~static_cast<unsigned>(DVDT_MAP_ONLY)) != 0) {
        return DVDT_BAD_ARGUMENT;
    }
    try {
        ReadOptions options;
        options.details = (flags & DVDT_MAP_ONLY) == 0;
        CallerSource source(callbackOf(*reader), lengthOf(*reader));
        const std::string shown = name;
        return handOut(discOf(shown, readSource(source, shown, options), options.details), disc);
    } catch (...) {
        return DVDT_NO_MEMORY;
    }
}

DVDT_API void DVDT_CALL dvdt_close(dvdt_disc* disc) { delete disc; }

DVDT_API const char* DVDT_CALL dvdt_json(const dvdt_disc* disc) {
    if (disc == nullptr) return nullptr;
    try {
        const std::lock_guard<std::mutex> hold(disc->formsLock);
        // Written whole before it is kept: a text cut short by lack of memory is never handed out.
        if (disc->json.empty()) disc->json = discJson(disc->path, disc->read.disc, disc->read.failure);
        return disc->json.c_str();
    } catch (...) {
        return nullptr;
    }
}

DVDT_API const char* DVDT_CALL dvdt_format(const dvdt_disc* disc, int form, unsigned show, uint32_t min_length_ms) {
    constexpr unsigned kKinds = DVDT_SHOW_FEATURE | DVDT_SHOW_EPISODE | DVDT_SHOW_PLAY_ALL | DVDT_SHOW_DUPLICATE |
                                DVDT_SHOW_DECOY | DVDT_SHOW_EXTRA;
    constexpr unsigned kShown = DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS | DVDT_SHOW_MAIN_ONLY | kKinds;
    const std::optional<Form> chosen = formOf(form);
    if (disc == nullptr || !chosen || (show & ~kShown) != 0) return nullptr;
    // Kinds, the main feature and lengths are the details' findings, which the map alone lacks:
    // refused as --map-only refuses --kind, --main-only and --min-length, where keeping every
    // title would pass for a choice made.
    if (!disc->details && ((show & (kKinds | DVDT_SHOW_MAIN_ONLY)) != 0 || min_length_ms != 0)) return nullptr;
    // The summaries show no option, and only the table the chapters and streams:
    // one text for all the options a form ignores.
    if (*chosen == Form::kSummary || *chosen == Form::kCsvSummary) {
        show = 0;
        min_length_ms = 0;
    } else if (*chosen != Form::kTable) {
        show &= DVDT_SHOW_MAIN_ONLY | kKinds;
    }
    try {
        const std::lock_guard<std::mutex> hold(disc->formsLock);
        const FormKey key{form, show, min_length_ms};
        auto found = disc->forms.find(key);
        if (found == disc->forms.end()) {
            OutputOptions options;
            options.chapters = (show & DVDT_SHOW_CHAPTERS) != 0;
            options.streams = (show & DVDT_SHOW_STREAMS) != 0;
            options.mainOnly = (show & DVDT_SHOW_MAIN_ONLY) != 0;
            options.kinds = kindsShown(show);
            if (min_length_ms != 0) options.minimumMilliseconds = min_length_ms;
            const PathRead& read = disc->read;
            std::string text = formText(*chosen, disc->path, read.disc, read.failure, options, disc->details);
            found = disc->forms.emplace(key, std::move(text)).first;
        }
        return found->second.c_str();
    } catch (...) {
        return nullptr;
    }
}

DVDT_API const char* DVDT_CALL dvdt_csv_header(int form) {
    // Made once, by the first caller; C++ makes static locals safely between threads.
    static const std::string details = csvHeader(Form::kCsv, true);
    static const std::string mapOnly = csvHeader(Form::kCsv, false);
    static const std::string summary = csvHeader(Form::kCsvSummary, false);
    switch (form) {
    case DVDT_FORM_CSV: return details.c_str();
    case DVDT_FORM_CSV | DVDT_FORM_MAP_ONLY: return mapOnly.c_str();
    case DVDT_FORM_CSV_SUMMARY: return summary.c_str();
    default: return nullptr;
    }
}

DVDT_API int DVDT_CALL dvdt_status(const dvdt_disc* disc) {
    return disc != nullptr ? disc->status : DVDT_BAD_ARGUMENT;
}

DVDT_API const char* DVDT_CALL dvdt_error(const dvdt_disc* disc) {
    // A disc with its map has no error text, even when its status is not DVDT_OK; its shortfalls
    // are among the problems.
    if (disc == nullptr || disc->read.disc) return nullptr;
    return disc->read.failure.message.c_str();
}

DVDT_API const char* DVDT_CALL dvdt_label(const dvdt_disc* disc) {
    if (disc == nullptr) return nullptr;
    return disc->read.disc ? disc->read.disc->label.c_str() : "";
}

DVDT_API int DVDT_CALL dvdt_disc_info(const dvdt_disc* disc, struct dvdt_disc_info* info) {
    return disc != nullptr ? give(disc->info, info) : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_title_count(const dvdt_disc* disc) {
    return disc != nullptr ? countOf(disc->titles.size()) : 0;
}

DVDT_API int DVDT_CALL dvdt_title(const dvdt_disc* disc, int index, dvdt_title_info* info) {
    const Title* title = titleAt(disc, index);
    // Copies the struct but not its strings: the pointers in *info still belong to the disc and
    // end with dvdt_close.
    return title != nullptr ? give(title->info, info) : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_chapter(const dvdt_disc* disc, int title_index, int chapter_index,
                                    dvdt_chapter_info* info) {
    const Title* title = titleAt(disc, title_index);
    const dvdt_chapter_info* chapter = title != nullptr ? entryAt(title->chapters, chapter_index) : nullptr;
    return chapter != nullptr ? give(*chapter, info) : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_audio(const dvdt_disc* disc, int title_index, int stream_index, dvdt_audio_info* info) {
    const Title* title = titleAt(disc, title_index);
    const dvdt_audio_info* audio = title != nullptr ? entryAt(title->audio, stream_index) : nullptr;
    return audio != nullptr ? give(*audio, info) : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_subtitle(const dvdt_disc* disc, int title_index, int stream_index,
                                     dvdt_subtitle_info* info) {
    const Title* title = titleAt(disc, title_index);
    const dvdt_subtitle_info* subtitle = title != nullptr ? entryAt(title->subtitles, stream_index) : nullptr;
    return subtitle != nullptr ? give(*subtitle, info) : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_cell(const dvdt_disc* disc, int title_index, int cell_index, dvdt_cell_info* info) {
    const Title* title = titleAt(disc, title_index);
    const dvdt_cell_info* cell = title != nullptr ? entryAt(title->cells, cell_index) : nullptr;
    return cell != nullptr ? give(*cell, info) : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_related_title(const dvdt_disc* disc, int title_index, int related_index) {
    const Title* title = titleAt(disc, title_index);
    const int* related =
        title != nullptr && title->related != nullptr ? entryAt(*title->related, related_index) : nullptr;
    return related != nullptr ? *related : 0;
}

DVDT_API const char* DVDT_CALL dvdt_main_title_reason(const dvdt_disc* disc) {
    return disc != nullptr && disc->read.disc && disc->read.disc->detailsRead ? disc->read.disc->mainTitleReason : nullptr;
}

DVDT_API const char* DVDT_CALL dvdt_disc_id(const dvdt_disc* disc) {
    if (disc == nullptr || !disc->read.disc || !disc->read.disc->discId) return nullptr;
    return disc->read.disc->discId->c_str();
}

DVDT_API int DVDT_CALL dvdt_main_title(const dvdt_disc* disc) {
    // Without details there is nothing to compare, so detailsRead is tested before mainTitle is
    // used.
    return disc != nullptr && disc->read.disc && disc->read.disc->detailsRead ? disc->read.disc->mainTitle : 0;
}

DVDT_API int DVDT_CALL dvdt_problem_count(const dvdt_disc* disc) {
    return disc != nullptr ? countOf(disc->read.problems.size()) : 0;
}

DVDT_API int DVDT_CALL dvdt_problem(const dvdt_disc* disc, int index, int* kind, const char** message) {
    return disc != nullptr ? giveProblem(disc->read.problems, index, kind, message) : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_shelf_open_list(const char* const* paths, size_t count, int max_depth, unsigned flags,
                                            dvdt_shelf** shelf) {
    if (shelf == nullptr) return DVDT_BAD_ARGUMENT;
    *shelf = nullptr;
    if ((paths == nullptr && count > 0) || max_depth < -1 || (flags & ~static_cast<unsigned>(DVDT_MAP_ONLY)) != 0) {
        return DVDT_BAD_ARGUMENT;
    }
    for (size_t i = 0; i < count; ++i) {
        if (paths[i] == nullptr) return DVDT_BAD_ARGUMENT;
    }
    try {
        *shelf = new dvdt_shelf(std::vector<std::string>(paths, paths + count), shelfOptions(max_depth, flags));
        return DVDT_OK;
    } catch (...) {
        return DVDT_NO_MEMORY;
    }
}

DVDT_API int DVDT_CALL dvdt_shelf_open_tree(const dvdt_tree_file* files, size_t count, const char* name,
                                            int max_depth, unsigned flags, dvdt_shelf** shelf) {
    if (shelf == nullptr) return DVDT_BAD_ARGUMENT;
    *shelf = nullptr;
    if ((files == nullptr && count > 0) || name == nullptr || max_depth < -1 ||
        (flags & ~static_cast<unsigned>(DVDT_MAP_ONLY)) != 0) {
        return DVDT_BAD_ARGUMENT;
    }
    for (size_t i = 0; i < count; ++i) {
        if (files[i].path == nullptr || !usableReader(files[i].reader)) return DVDT_BAD_ARGUMENT;
    }
    try {
        std::vector<HostFile> given;
        given.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            given.push_back({files[i].path, callbackOf(files[i].reader), lengthOf(files[i].reader)});
        }
        std::unique_ptr<HostTree> tree;
        try {
            tree = std::make_unique<HostTree>(name, std::move(given));
        } catch (const std::invalid_argument&) {
            // A path that names no file of a tree, a file given twice, or one given as a folder of another.
            return DVDT_BAD_ARGUMENT;
        }
        SequenceOptions options = shelfOptions(max_depth, flags);
        options.read.tree = tree.get();
        std::vector<std::string> top = {tree->top()};
        *shelf = new dvdt_shelf(std::move(top), std::move(options), std::move(tree));
        return DVDT_OK;
    } catch (...) {
        return DVDT_NO_MEMORY;
    }
}

DVDT_API int DVDT_CALL dvdt_shelf_open(const char* path, int max_depth, dvdt_shelf** shelf) {
    if (shelf != nullptr) *shelf = nullptr;
    if (path == nullptr) return DVDT_BAD_ARGUMENT;
    return dvdt_shelf_open_list(&path, 1, max_depth, 0, shelf);
}

DVDT_API int DVDT_CALL dvdt_shelf_next(dvdt_shelf* shelf, const char** path, dvdt_disc** disc) {
    if (shelf == nullptr || path == nullptr || disc == nullptr) return DVDT_BAD_ARGUMENT;
    *path = nullptr;
    *disc = nullptr;
    try {
        while (!shelf->finished) {
            if (!shelf->sequence.next()) {
                shelf->finished = true;
                break;
            }
            PathRead read;
            if (!shelf->sequence.read(read)) continue;
            shelf->current = shelf->sequence.path();
            *path = shelf->current.c_str();
            return handOut(discOf(shelf->current, std::move(read), shelf->details), disc);
        }
        return DVDT_SHELF_END;
    } catch (...) {
        return DVDT_NO_MEMORY;
    }
}

DVDT_API int DVDT_CALL dvdt_shelf_problem_count(const dvdt_shelf* shelf) {
    return shelf != nullptr ? countOf(shelf->sequence.walkProblems().size()) : 0;
}

DVDT_API int DVDT_CALL dvdt_shelf_problem(const dvdt_shelf* shelf, int index, int* kind, const char** message) {
    return shelf != nullptr ? giveProblem(shelf->sequence.walkProblems(), index, kind, message)
                            : DVDT_BAD_ARGUMENT;
}

DVDT_API int DVDT_CALL dvdt_shelf_passed_over_count(const dvdt_shelf* shelf) {
    return shelf != nullptr ? countOf(shelf->sequence.passedOver()) : 0;
}

// Discs already given own all their data, so they outlive the shelf and still need dvdt_close.
DVDT_API void DVDT_CALL dvdt_shelf_close(dvdt_shelf* shelf) { delete shelf; }

DVDT_API const char* DVDT_CALL dvdt_status_text(int status) {
    return statusWord(status, "unknown status");
}

DVDT_API int DVDT_CALL dvdt_fold_status(int run, int disc) { return foldStatus(run, disc); }

// The macro is expanded when the library is built, so this tells the version of the library in
// use, not of the header the caller compiled with.
DVDT_API const char* DVDT_CALL dvdt_version(void) { return TITLEMAP_VERSION_STRING; }

DVDT_API int DVDT_CALL dvdt_version_number(void) { return DVDT_VERSION_NUMBER; }

}  // extern "C"
