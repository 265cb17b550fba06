/*
 * Everything that can be told of a title stands in one table, and the functions at the end walk it
 * to write a JSON object, the headings and cells of a text table, or the typed struct of the API.
 * Each walk that takes a title pairs the disc with a zero-based row and looks up the title's
 * details, then asks an entry's group and null rule before it calls that entry's function. Those
 * two checks are what let most entries read the details without testing for null. The table's
 * order is the order of the output. Headings and cells come from separate walks, so they line up
 * only if both are given the same `withDetails`.
 */
#include "disc/title_fields.h"

#include <cstring>
#include <limits>

#include "api/dvdtitles.h"
#include "common/limits.h"
#include "disc/details.h"
#include "disc/forms.h"
#include "disc/json.h"

namespace {

// `details` must not be null here. The kUnknown rule guarantees that for the table's entries,
// since hasValue turns the others away; an entry under kNever or kOmitted has no such guarantee
// and must test for itself.
const titlesets::TitleDetails& known(const TitleRow& title) { return *title.details; }

// A length in whole milliseconds, as the JSON's seconds give it, within
// the typed struct's field.
template <typename Field>
Field millisecondsOf(const titlesets::PlaybackTime& length) {
    // Out-of-range lengths are clamped, not wrapped: with a signed 32-bit field, 3000000000 ms
    // becomes 2147483647, and a negative length becomes 0.
    const long long milliseconds = lengthMilliseconds(length);
    if (milliseconds < 0) return 0;
    // Compared as unsigned long long so that the limit of any integer field fits. Negative lengths
    // must be gone by now, as the conversion would turn them into huge values.
    const auto most = static_cast<unsigned long long>(std::numeric_limits<Field>::max());
    return static_cast<unsigned long long>(milliseconds) > most ? static_cast<Field>(most)
                                                                : static_cast<Field>(milliseconds);
}

// An optional text as the JSON gives it: null where the disc gives none.
void appendTextOrNull(std::string& json, const char* text) {
    // Only a null pointer counts as missing here; an empty C string would still be written as a
    // JSON string.
    if (text != nullptr) {
        appendJsonString(json, text, std::strlen(text));
    } else {
        json += kJsonNull;
    }
}

// A std::string cannot be null, so for this overload emptiness is what marks a missing text.
void appendTextOrNull(std::string& json, const std::string& text) {
    if (!text.empty()) {
        appendJsonString(json, text);
    } else {
        json += kJsonNull;
    }
}

// The objects and lists are written straight into the title's text.
void writePicture(const TitleRow& title, std::string& json) {
    const titlesets::Picture& picture = known(title).picture;
    json += '{';
    appendJsonKey(json, "standard");
    appendTextOrNull(json, picture.standard);
    appendJsonKey(json, "aspect");
    appendTextOrNull(json, picture.aspect);
    appendJsonKey(json, "width");
    json += jsonNumberOrNull(picture.width);
    appendJsonKey(json, "height");
    json += jsonNumberOrNull(picture.height);
    json += '}';
}

// No comma is written here or in the other list writers: the separators are left to appendJsonItem
// and appendJsonKey, so each element and each member has to begin with its call.
void writeAudio(const TitleRow& title, std::string& json) {
    json += '[';
    for (const titlesets::AudioStream& stream : known(title).audio) {
        appendJsonItem(json);
        json += '{';
        appendJsonKey(json, "format");
        appendTextOrNull(json, stream.format);
        appendJsonKey(json, "channels");
        json += jsonScalar(stream.channels);
        appendJsonKey(json, "sampleRate");
        json += jsonNumberOrNull(stream.sampleRate);
        appendJsonKey(json, "language");
        appendTextOrNull(json, stream.language);
        appendJsonKey(json, "kind");
        appendTextOrNull(json, stream.kind);
        appendJsonKey(json, "streamId");
        // The test is for presence, not for the value, so a stream whose id is 0 still gets its
        // text. Only a stream without an id gets null.
        if (stream.streamId) {
            appendJsonString(json, streamIdText(*stream.streamId));
        } else {
            json += kJsonNull;
        }
        appendJsonKey(json, "bitsPerSample");
        json += jsonNumberOrNull(stream.bitsPerSample);
        json += '}';
    }
    json += ']';
}

// Unlike an audio stream's, a subtitle stream's id is no optional value, so it is written without
// a test.
void writeSubtitles(const TitleRow& title, std::string& json) {
    json += '[';
    for (const titlesets::SubtitleStream& stream : known(title).subtitles) {
        appendJsonItem(json);
        json += '{';
        appendJsonKey(json, "language");
        appendTextOrNull(json, stream.language);
        appendJsonKey(json, "kind");
        appendTextOrNull(json, stream.kind);
        appendJsonKey(json, "streamId");
        appendJsonString(json, streamIdText(stream.streamId));
        json += '}';
    }
    json += ']';
}

// Start and length both go through lengthSeconds, so a chapter's numbers are in the same unit as
// the title's own `seconds`.
void writeChapterList(const TitleRow& title, std::string& json) {
    json += '[';
    for (const titlesets::Chapter& chapter : known(title).chapterList) {
        appendJsonItem(json);
        json += '{';
        appendJsonKey(json, "start");
        appendJsonNumber(json, lengthSeconds(chapter.start));
        appendJsonKey(json, "length");
        appendJsonNumber(json, lengthSeconds(chapter.length));
        json += '}';
    }
    json += ']';
}

// "en:ac3:6 und:unknown:2".
std::string audioCell(const titlesets::TitleDetails& details) {
    std::string text;
    for (const titlesets::AudioStream& audio : details.audio) {
        // No piece is ever empty, as each holds two colons, so an empty text can only mean the
        // first stream.
        if (!text.empty()) text += " ";
        // The format may be null, and adding a null pointer to a std::string is undefined, hence
        // the word in its place.
        text += listedLanguage(audio.language) + ":" + (audio.format ? audio.format : "unknown") + ":" +
                std::to_string(audio.channels);
    }
    return text;
}

// For building a std::string from an optional text, which must not be done from a null pointer. A
// missing text thus becomes an empty cell in the table, where the JSON has null.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Returns its text instead of appending it to the title's, because it serves the table's `json`
// function, which hands back a value.
std::string cellsJson(const titlesets::TitleDetails& details) {
    JsonMembers cells = jsonArray();
    for (const titlesets::Cell& cell : details.cells) {
        cells.add(jsonObject()
                      .add("vobId", jsonScalar(cell.vobId))
                      .add("cellId", jsonScalar(cell.cellId))
                      .add("firstSector", jsonScalar(cell.firstSector))
                      .add("lastSector", jsonScalar(cell.lastSector))
                      .add("seconds", jsonScalar(lengthSeconds(cell.time)))
                      .text());
    }
    return cells.text();
}

// DVDT_KIND_FEATURE and the rest, in the header's order.
int kindNumber(TitleKind kind) {
    // There is no default case, so a compiler that checks switches can point out a kind added to
    // the enum but not here. A value outside the enum falls through to the unknown number.
    switch (kind) {
    case TitleKind::kFeature: return DVDT_KIND_FEATURE;
    case TitleKind::kEpisode: return DVDT_KIND_EPISODE;
    case TitleKind::kPlayAll: return DVDT_KIND_PLAY_ALL;
    case TitleKind::kDuplicate: return DVDT_KIND_DUPLICATE;
    case TitleKind::kDecoy: return DVDT_KIND_DECOY;
    case TitleKind::kExtra: return DVDT_KIND_EXTRA;
    }
    return DVDT_KIND_UNKNOWN;
}

// The title's kind, where the disc's titles were classified.
const KindOfTitle* kindOf(const TitleRow& title) { return title.disc.kindOfRow(title.row); }
// Null when the titles were not classified; callers turn that into JSON's null or an empty cell.
const char* kindText(const TitleRow& title) {
    const KindOfTitle* kind = kindOf(title);
    return kind != nullptr ? kindName(kind->kind) : nullptr;
}

using Row = const TitleRow&;
using Info = dvdt_title_info&;
using Kept = KeptTexts&;

// The table. A row's `json` and `csv` are called only where the title has
// the field: for kUnknown where its details are known, for kOnlyUnknown
// where they are not; `typed` likewise.
const std::vector<TitleField> kFields = {
    {"title", "title", FieldGroup::kMap, NullRule::kNever,
     [](Row t) { return jsonScalar(t.row + 1); },
     [](Row t) { return std::to_string(t.row + 1); },
     [](Row t, Info info, Kept) { info.title = static_cast<int>(t.row + 1); }},
    {"titleSet", "title_set", FieldGroup::kMap, NullRule::kNever,
     [](Row t) { return jsonScalar(t.disc.titles[t.row].vtsNumber); },
     [](Row t) { return std::to_string(t.disc.titles[t.row].vtsNumber); },
     [](Row t, Info info, Kept) { info.title_set = static_cast<int>(t.disc.titles[t.row].vtsNumber); }},
    {"titleNumber", "number_in_set", FieldGroup::kMap, NullRule::kNever,
     [](Row t) { return jsonScalar(t.disc.titles[t.row].vtsTitleNumber); },
     [](Row t) { return std::to_string(t.disc.titles[t.row].vtsTitleNumber); },
     [](Row t, Info info, Kept) { info.number_in_set = static_cast<int>(t.disc.titles[t.row].vtsTitleNumber); }},
    {"length", "length", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return jsonScalar(lengthText(known(t).length)); },
     [](Row t) { return lengthText(known(t).length); }, nullptr},
    {"seconds", "length_seconds", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return jsonScalar(lengthSeconds(known(t).length)); },
     [](Row t) { return secondsText(known(t).length); },
     [](Row t, Info info, Kept) { info.length_ms = millisecondsOf<decltype(info.length_ms)>(known(t).length); }},
    {"frameRate", nullptr, FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return jsonScalar(known(t).length.frameRate()); }, nullptr,
     [](Row t, Info info, Kept) { info.frame_rate_milli = known(t).length.framesPerSecond == 30 ? 29970 : 25000; }},
    {"chapters", "chapters", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return jsonScalar(known(t).chapters); },
     [](Row t) { return std::to_string(known(t).chapters); },
     [](Row t, Info info, Kept) { info.chapters = known(t).chapters; }},
    {"angles", "angles", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return jsonScalar(known(t).angles); },
     [](Row t) { return std::to_string(known(t).angles); },
     [](Row t, Info info, Kept) { info.angles = known(t).angles; }},
    {"video", nullptr, FieldGroup::kDetails, NullRule::kUnknown, nullptr, nullptr,
     [](Row t, Info info, Kept) {
         // The two texts are handed over as pointers, not copied, and a null one stays null in the
         // struct.
         const titlesets::Picture& picture = known(t).picture;
         info.width = picture.width;
         info.height = picture.height;
         info.standard = picture.standard;
         info.aspect = picture.aspect;
     },
     writePicture},
    {nullptr, "standard", FieldGroup::kDetails, NullRule::kUnknown, nullptr,
     [](Row t) { return std::string(orEmpty(known(t).picture.standard)); }, nullptr},
    {nullptr, "aspect", FieldGroup::kDetails, NullRule::kUnknown, nullptr,
     [](Row t) { return std::string(orEmpty(known(t).picture.aspect)); }, nullptr},
    {nullptr, "frame_rate", FieldGroup::kDetails, NullRule::kUnknown, nullptr,
     [](Row t) { return rateText(known(t).length.frameRate()); }, nullptr},
    {"audio", "audio", FieldGroup::kDetails, NullRule::kUnknown, nullptr,
     [](Row t) { return audioCell(known(t)); },
     [](Row t, Info info, Kept) { info.audio_count = static_cast<int>(known(t).audio.size()); }, writeAudio},
    {"subtitles", "subtitles", FieldGroup::kDetails, NullRule::kUnknown, nullptr,
     [](Row t) { return languagesText(known(t).subtitles, " "); },
     [](Row t, Info info, Kept) { info.subtitle_count = static_cast<int>(known(t).subtitles.size()); },
     writeSubtitles},
    {"chapterList", nullptr, FieldGroup::kDetails, NullRule::kUnknown, nullptr, nullptr, nullptr, writeChapterList},
    // Empty for every row of a disc whose main feature is not known.
    {nullptr, "main", FieldGroup::kDetails, NullRule::kNever, nullptr,
     [](Row t) -> std::string {
         // `mainTitle` counts from 1 and 0 stands for not known, while `row` counts from 0: with
         // mainTitle 3, row 2 gives "yes" and the others "no". This runs for titles without
         // details too, so it must not call known().
         if (t.disc.mainTitle == 0) return "";
         return static_cast<std::size_t>(t.disc.mainTitle) == t.row + 1 ? "yes" : "no";
     },
     nullptr},
    {"bytes", "bytes", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return jsonScalar(known(t).bytes); },
     [](Row t) { return std::to_string(known(t).bytes); },
     [](Row t, Info info, Kept) { info.sectors = static_cast<decltype(info.sectors)>(known(t).bytes / kSectorBytes); }},
    // The cells in playback order, and what the title is (disc/kinds.h).
    {"cells", nullptr, FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return cellsJson(known(t)); }, nullptr,
     [](Row t, Info info, Kept) { info.cell_count = static_cast<int>(known(t).cells.size()); }},
    {"kind", "kind", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return jsonTextOrNull(kindText(t)); },
     [](Row t) { return std::string(orEmpty(kindText(t))); },
     [](Row t, Info info, Kept) {
         // Without a classification the struct's field is left as the caller set it, not reset to
         // the unknown number.
         if (const KindOfTitle* kind = kindOf(t)) info.kind = kindNumber(kind->kind);
     }},
    {"kindReason", "kind_reason", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) { return kindOf(t) != nullptr ? jsonScalar(kindOf(t)->reason) : kJsonNull; },
     [](Row t) { return kindOf(t) != nullptr ? kindOf(t)->reason : std::string(); },
     [](Row t, Info info, Kept) {
         // The struct gets a pointer into the reason's own string, so it holds only while that
         // string lives unchanged.
         if (const KindOfTitle* kind = kindOf(t)) info.kind_reason = kind->reason.c_str();
     }},
    {"relatedTitles", "related_titles", FieldGroup::kDetails, NullRule::kUnknown,
     [](Row t) -> std::string {
         // Null says that the titles were not classified, which differs from a classified title
         // with no related ones: that one gets a list without elements.
         if (kindOf(t) == nullptr) return kJsonNull;
         JsonMembers related = jsonArray();
         for (const int number : kindOf(t)->relatedTitles) related.add(jsonScalar(number));
         return related.text();
     },
     [](Row t) {
         std::string text;
         if (kindOf(t) == nullptr) return text;
         // Numbers are parted by spaces so that they stay in one cell: 2 and 5 give "2 5".
         for (const int number : kindOf(t)->relatedTitles) text += (text.empty() ? "" : " ") + std::to_string(number);
         return text;
     },
     [](Row t, Info info, Kept) {
         if (const KindOfTitle* kind = kindOf(t)) info.related_count = static_cast<int>(kind->relatedTitles.size());
     }},
    {"detailsError", "details_error", FieldGroup::kDetails, NullRule::kOnlyUnknown, nullptr,
     [](Row t) { return detailsError(t.disc, t.row); },
     [](Row t, Info info, Kept) { info.details_error = detailsError(t.disc, t.row).c_str(); },
     [](Row t, std::string& json) { appendJsonString(json, detailsError(t.disc, t.row)); }},
    // Where the title's set was read through another file system than the map.
    {"fileSystem", nullptr, FieldGroup::kMap, NullRule::kOmitted,
     [](Row t) -> std::string {
         // Looked up by title set, not by title, so the titles of one set share the answer.
         const bool throughIso9660 = t.disc.titleSetsThroughIso9660.count(t.disc.titles[t.row].vtsNumber) != 0;
         // The empty text is the signal to leave the field out: appendTitleJson then takes the key
         // away again. A title without known details gives no file system either.
         return t.details != nullptr && throughIso9660 ? jsonScalar("iso9660") : "";
     },
     nullptr, nullptr},
};

// `row` is zero-based and must be a valid index into the disc's titles, as the entries use it
// unchecked. The details are null where they are not known.
TitleRow rowOf(const DiscResult& disc, std::size_t row) { return {disc, row, knownDetails(disc, row)}; }

// Whether `field` has a value for `title`, by its null rule.
bool hasValue(const TitleField& field, const TitleRow& title) {
    switch (field.null) {
    case NullRule::kUnknown: return title.details != nullptr;
    case NullRule::kOnlyUnknown: return title.details == nullptr;
    // Both rules let the entry's function run whether or not details are known. For kOmitted the
    // decision comes later, from whether the function gave any text.
    case NullRule::kNever:
    case NullRule::kOmitted: return true;
    }
    return true;
}

// Decides for the whole output, where hasValue decides for one title: a field outside the group is
// absent altogether, while one without a value may still hold its place with null or an empty
// cell.
bool inGroup(const TitleField& field, bool detailsRead) { return field.group == FieldGroup::kMap || detailsRead; }

}  // namespace

const std::vector<TitleField>& titleFields() { return kFields; }

std::string titleJson(const DiscResult& disc, std::size_t row) {
    std::string json;
    appendTitleJson(json, disc, row);
    return json;
}

// Appends to the caller's text, so that many titles can be gathered in one string without a
// temporary for each.
void appendTitleJson(std::string& json, const DiscResult& disc, std::size_t row) {
    const TitleRow title = rowOf(disc, row);
    json += '{';
    for (const TitleField& field : kFields) {
        if (field.key == nullptr || !inGroup(field, disc.detailsRead)) continue;
        if (!hasValue(field, title)) {
            // A kUnknown field keeps its key with null, so that readers find the same keys in each
            // title; a kOnlyUnknown field vanishes. A title whose details are known therefore has
            // no `detailsError` key at all.
            if (field.null == NullRule::kUnknown) {
                appendJsonKey(json, field.key);
                json += kJsonNull;
            }
            continue;
        }
        // Two marks are taken: one before the key, to cut back to, and one after it, to see
        // whether a value followed.
        const std::size_t before = json.size();
        appendJsonKey(json, field.key);
        const std::size_t value = json.size();
        // An entry with a key must fill `writeJson` or `json`; where both are filled, the direct
        // writer wins.
        if (field.writeJson != nullptr) {
            field.writeJson(title, json);
        } else {
            json += field.json(title);
        }
        // Cutting back to the first mark removes the key along with whatever was put before it, so
        // the object reads as if the field had never been begun.
        if (field.null == NullRule::kOmitted && json.size() == value) json.resize(before);
    }
    json += '}';
}

// Without details only the map's columns remain: title, title_set and number_in_set. An entry with
// a column must also have a `csv` function, as addTitleCells calls it unchecked.
std::vector<std::string> titleColumns(bool withDetails) {
    std::vector<std::string> columns;
    for (const TitleField& field : kFields) {
        if (field.column != nullptr && inGroup(field, withDetails)) columns.push_back(field.column);
    }
    return columns;
}

// Adds to the cells already there, so a caller may put its own in front, provided its headings do
// the same.
void addTitleCells(std::vector<std::string>& cells, const DiscResult& disc, std::size_t row, bool withDetails) {
    const TitleRow title = rowOf(disc, row);
    for (const TitleField& field : kFields) {
        if (field.column == nullptr || !inGroup(field, withDetails)) continue;
        // A missing value still takes a cell; skipping it would shift the later cells under the
        // wrong headings.
        cells.push_back(hasValue(field, title) ? field.csv(title) : std::string());
    }
}

// Apart from `known`, only fields that have a value are written, and the rest keep what they held.
// The caller therefore has to initialize the struct, above all when one is reused for several
// titles.
void fillTitleInfo(const DiscResult& disc, std::size_t row, dvdt_title_info& info, KeptTexts& kept) {
    const TitleRow title = rowOf(disc, row);
    info.known = title.details != nullptr ? 1 : 0;
    for (const TitleField& field : kFields) {
        if (field.typed != nullptr && inGroup(field, disc.detailsRead) && hasValue(field, title)) {
            field.typed(title, info, kept);
        }
    }
}
