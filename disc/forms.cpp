/*
 * Lays out one path's result as text: a table, CSV, JSON, or a one-line summary in any of these
 * styles. formText picks the layout and returns a string, leaving the output to its caller, while
 * csvHeader gives the CSV header row separately. The table with details, the CSV rows and the JSON
 * share titleShown as their filter, so the same options select the same titles in each; the
 * summaries ignore it. A disc may be absent, in which case the Failure supplies the status and
 * message. Rows and headers in CSV are built apart and have to agree on the number and order of
 * columns.
 */
#include "disc/forms.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "disc/details.h"
#include "disc/names.h"
#include "disc/title_fields.h"

namespace {

using Json = nlohmann::ordered_json;

// printf's layout appended to `text`: the table's columns are laid out in
// bytes, as printf pads them.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void appendf(std::string& text, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    // Measuring the text uses up `arguments`, so the second pass, which writes it, needs a copy
    // taken beforehand.
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A format that fails gives a negative length and an empty one gives 0; either way `text`
    // stays as it was.
    if (length > 0) {
        const std::size_t at = text.size();
        // vsnprintf also writes a terminating zero, so there is room for one byte more, cut off
        // afterwards. Adding "ab" to 5 bytes resizes to 8, writes at 5 to 7, and ends at 7.
        text.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text[at], static_cast<std::size_t>(length) + 1, format, again);
        text.resize(at + static_cast<std::size_t>(length));
    }
    va_end(again);
}

// ---- The table ----

// The heading's name: the file, or the image, its volume name in brackets
// when it has one, and the file within it.
std::string headingName(const DiscResult& disc) {
    if (disc.image.empty()) return disc.file;
    return disc.image + (disc.label.empty() ? "" : " [" + disc.label + "]") + ": " + disc.file;
}

// Channels as speakers are counted: 6 is 5.1, 2 is 2.0, 1 is 1.0 (mono).
std::string channelLayout(int channels) {
    // From six channels up, one is counted as the ".1": 8 gives "7.1", while 5 gives "5.0".
    if (channels >= 6) return std::to_string(channels - 1) + ".1";
    return std::to_string(channels) + ".0";
}

// "en ac3 5.1", "en lpcm 24-bit 2.0".
std::string streamText(const titlesets::AudioStream& audio) {
    const std::string depth = audio.bitsPerSample ? " " + std::to_string(*audio.bitsPerSample) + "-bit" : "";
    return listedLanguage(audio.language) + " " + (audio.format != nullptr ? audio.format : "unknown") + depth + " " +
           channelLayout(audio.channels);
}

// "en ac3 5.1, und ac3 2.0"; "-" without streams.
std::string audioText(const titlesets::TitleDetails& details) {
    std::string text;
    for (const titlesets::AudioStream& audio : details.audio) {
        if (!text.empty()) text += ", ";
        text += streamText(audio);
    }
    return text.empty() ? "-" : text;
}

std::string subtitleText(const titlesets::TitleDetails& details) {
    const std::string text = languagesText(details.subtitles, ", ");
    return text.empty() ? "-" : text;
}

// Why the main feature is the one named, in words: "longest", "first
// play", "title menu"; empty where none is named.
std::string mainReasonWords(const DiscResult& disc) {
    if (disc.mainTitleReason == nullptr) return {};
    std::string words = disc.mainTitleReason;
    // The reason is stored with hyphens, and the CSV and JSON summaries give it that way; only the
    // text forms turn "first-play" into "first play".
    std::replace(words.begin(), words.end(), '-', ' ');
    return words;
}

// "no main feature: 4 episodes" on a disc of episodes; empty otherwise.
std::string noMainFeatureText(const DiscResult& disc) {
    // A main title of 0 has two meanings: with a reason, the disc is settled as having no main
    // feature; without one, it is merely not named, which mainFeatureUnknown explains.
    if (disc.mainTitle != 0 || disc.mainTitleReason == nullptr) return {};
    std::size_t episodes = 0;
    // The whole && is worked out first and added as 0 or 1, so a title whose kind is not known is
    // never counted as an episode.
    for (const KindOfTitle& kind : disc.kinds) episodes += kind.known && kind.kind == TitleKind::kEpisode;
    return "no main feature: " + std::to_string(episodes) + " episodes";
}

// What the heading and the summary say of a disc that names no main
// feature: ", no main feature: 4 episodes", ", main feature unknown (...)" or "".
std::string unnamedMainFeatureText(const DiscResult& disc) {
    // The settled answer comes first; the unknown one is asked for only when it is empty.
    if (const std::string none = noMainFeatureText(disc); !none.empty()) return ", " + none;
    const std::string unknown = mainFeatureUnknown(disc);
    return unknown.empty() ? "" : ", main feature unknown (" + unknown + ")";
}

// ", main feature 3 (longest, 1:52:03.480, 4.82 GiB)" when the disc's
// details name one, ", no main feature: 4 episodes" on a disc of episodes,
// ", main feature unknown (title 3 has no details)" when they cannot.
std::string mainFeatureText(const DiscResult& disc) {
    // A null here covers both a disc without a main feature and one whose main feature is unknown;
    // unnamedMainFeatureText tells them apart.
    if (const titlesets::TitleDetails* main = mainFeatureDetails(disc)) {
        return ", main feature " + std::to_string(disc.mainTitle) + " (" + mainReasonWords(disc) + ", " +
               lengthText(main->length) + ", " + sizeText(main->bytes) + ")";
    }
    return unnamedMainFeatureText(disc);
}

// ", all regions, provider DVDAuthor 0.7.2": what the video manager's
// header says, the provider last since its text may hold anything.
std::string discFactsText(const DiscResult& disc) {
    const std::string regions = regionsText(disc);
    return (regions.empty() ? "" : ", " + regions) + (disc.providerId ? ", provider " + *disc.providerId : "");
}

// A stream's number, "0x80", or "-" where the format gives none.
std::string streamIdOrDash(const std::optional<int>& streamId) { return streamId ? streamIdText(*streamId) : "-"; }

// The lines under a title: its size and a line per stream with
// `options.streams`, a line per chapter with `options.chapters`.
void titleLines(std::string& text, const titlesets::TitleDetails& details, const OutputOptions& options) {
    if (options.streams) {
        appendf(text, "       size     %s (%llu bytes)\n", sizeText(details.bytes).c_str(),
                static_cast<unsigned long long>(details.bytes));
        for (const titlesets::AudioStream& audio : details.audio) {
            std::string line = streamText(audio);
            // A rate of 0 stands for none given and is left out. The division is between integers,
            // so 48000 shows as "48 kHz" and a fraction of a kHz would be cut off.
            if (audio.sampleRate != 0) line += " " + std::to_string(audio.sampleRate / 1000) + " kHz";
            if (audio.kind != nullptr) line += std::string(" ") + audio.kind;
            appendf(text, "       audio    %-4s  %s\n", streamIdOrDash(audio.streamId).c_str(),
                    escapeControls(line).c_str());
        }
        for (const titlesets::SubtitleStream& subtitle : details.subtitles) {
            std::string line = listedLanguage(subtitle.language);
            if (subtitle.kind != nullptr) line += std::string(" ") + subtitle.kind;
            appendf(text, "       subtitle %-4s  %s\n", streamIdText(subtitle.streamId).c_str(),
                    escapeControls(line).c_str());
        }
    }
    if (options.chapters) {
        for (std::size_t i = 0; i < details.chapterList.size(); ++i) {
            const titlesets::Chapter& chapter = details.chapterList[i];
            appendf(text, "       chapter %3lu  %s  %s\n", static_cast<unsigned long>(i + 1),
                    lengthText(chapter.start).c_str(), lengthText(chapter.length).c_str());
        }
    }
}

// The map's columns, then length, chapters, angles, audio and subtitles; a
// title without details shows why in their place.
void tableWithDetails(std::string& text, const DiscResult& disc, const OutputOptions& options) {
    std::vector<std::string> audio(disc.titles.size());
    // Starts at the width of the heading "audio", so the column is never narrower than its own
    // title.
    std::size_t audioWidth = 5;
    bool anyShown = false;
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        if (!titleShown(disc, i, options)) continue;
        anyShown = true;
        const titlesets::TitleResult* title = detailsOf(disc, i);
        // The text is built once and kept for the second pass. It is escaped before it is
        // measured, because escaping can change its length and the columns would then drift.
        audio[i] = title != nullptr && title->known ? escapeControls(audioText(title->details))
                                                    : "(no details: " + escapeControls(detailsError(disc, i)) + ")";
        // An error message counts toward the width as well, since it is printed in the audio
        // column.
        audioWidth = std::max(audioWidth, audio[i].size());
    }
    // Where the filters leave no title, the heading alone.
    if (!anyShown) return;
    // printf's "*" width takes an int, not a size_t.
    const int width = static_cast<int>(audioWidth);
    appendf(text, "%5s  %9s  %13s  %11s  %8s  %6s  %-9s  %-*s  %s\n", "title", "title set", "number in set", "length",
            "chapters", "angles", "kind", width, "audio", "subtitles");
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        if (!titleShown(disc, i, options)) continue;
        const titlesets::TitleResult* title = detailsOf(disc, i);
        const auto number = static_cast<unsigned long>(i + 1);
        const int titleSet = static_cast<int>(disc.titles[i].vtsNumber);
        const int titleNumber = static_cast<int>(disc.titles[i].vtsTitleNumber);
        // Must come before the details are used: such a row shows dashes, then its error in place
        // of the audio, and has no subtitles cell or lines beneath it.
        if (title == nullptr || !title->known) {
            appendf(text, "%5lu  %9d  %13d  %11s  %8s  %6s  %-9s  %s\n", number, titleSet, titleNumber, "-", "-", "-",
                    "-", audio[i].c_str());
            continue;
        }
        const titlesets::TitleDetails& details = title->details;
        // A title can have details and still have no known kind; it then shows "-".
        const KindOfTitle* known = disc.kindOfRow(i);
        const char* kind = known != nullptr ? kindName(known->kind) : "-";
        appendf(text, "%5lu  %9d  %13d  %11s  %8d  %6d  %-9s  %-*s  %s\n", number, titleSet, titleNumber,
                lengthText(details.length).c_str(), details.chapters, details.angles, kind, width, audio[i].c_str(),
                escapeControls(subtitleText(details)).c_str());
        titleLines(text, details, options);
    }
}

std::string table(const std::optional<DiscResult>& disc, const OutputOptions& options) {
    std::string text;
    if (!disc) return text;
    const auto count = static_cast<unsigned long>(disc->titles.size());
    const std::string facts = disc->detailsRead ? discFactsText(*disc) : "";
    // The count is of the disc's titles, whatever the filters leave out: a disc of 5 still says "5
    // titles" above a table of one row.
    appendf(text, "%s: %lu title%s%s%s\n", escapeControls(headingName(*disc)).c_str(), count, count == 1 ? "" : "s",
            mainFeatureText(*disc).c_str(), escapeControls(facts).c_str());
    if (disc->titles.empty()) return text;
    if (disc->detailsRead) {
        // Without details the plain three-column map below is printed instead, with no filter
        // applied.
        tableWithDetails(text, *disc, options);
        return text;
    }
    appendf(text, "%5s  %9s  %13s\n", "title", "title set", "number in set");
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        appendf(text, "%5lu  %9d  %13d\n", static_cast<unsigned long>(i + 1),
                static_cast<int>(disc->titles[i].vtsNumber), static_cast<int>(disc->titles[i].vtsTitleNumber));
    }
    return text;
}

// ---- CSV ----

// Whether `field` is a plain decimal number, which a spreadsheet takes as
// one whatever its sign.
bool isNumber(const std::string& field) {
    // Steps over one sign. "-5" and "+1.25" are numbers; "-" has no digits, "1." has none after
    // the point, and "-1+2" stops at the "+" before its end, so these three are not.
    std::size_t i = field[0] == '-' || field[0] == '+' ? 1 : 0;
    const std::size_t digits = i;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
    if (i == digits) return false;
    if (i < field.size() && field[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
        if (i == fraction) return false;
    }
    return i == field.size();
}

// RFC 4180: a field holding a comma, a quote, CR or LF in quotes, its
// quotes doubled; rows end in CRLF. What could reach a terminal is escaped
// first, and a field that a spreadsheet would run as a formula (an image
// labelled "=HYPERLINK(...)") gets a leading ' that keeps it text.
std::string csvField(const std::string& raw) {
    std::string field = escapeControls(raw);
    // The sign characters also begin ordinary numbers, so "-5" stays as it is while "-1+2" becomes
    // "'-1+2". This looks at the escaped text, which is what gets written.
    if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos && !isNumber(field)) {
        field.insert(0, 1, '\'');
    }
    // Quoting follows the formula check, so the added ' ends up inside the quotes. The field a"b,c
    // is written as "a""b,c".
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string csvRow(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + csvField(fields[i]);
    return line + "\r\n";
}

// Leaves the volume name out, unlike headingName, because the CSV has a label column of its own.
std::string shownFile(const DiscResult& disc) { return disc.image.empty() ? disc.file : disc.image + ": " + disc.file; }

// The order is a contract with csvRows, which writes path, label and file first, the title's cells
// next, and status and error last.
std::vector<std::string> csvColumns(bool details) {
    std::vector<std::string> columns = {"path", "label", "file"};
    for (std::string& column : titleColumns(details)) columns.push_back(std::move(column));
    columns.insert(columns.end(), {"status", "error"});
    return columns;
}

// A row for each title shown, with its disc's path, label and status; a
// disc without a map, or whose titles the filters all leave out, one row
// with its error.
std::string csvRows(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure,
                    const OutputOptions& options, bool details) {
    const std::size_t columns = csvColumns(details).size();
    const std::string status = std::to_string(pathStatus(disc, failure));
    bool anyShown = false;
    for (std::size_t i = 0; disc && i < disc->titles.size(); ++i) anyShown = anyShown || titleShown(*disc, i, options);
    // A disc whose map has no titles comes here too, so each path yields at least one row.
    if (!disc || !anyShown) {
        std::vector<std::string> fields = {path};
        if (disc) fields.insert(fields.end(), {disc->label, shownFile(*disc)});
        // Pads with empty cells up to the last two columns. Without a disc this also blanks label
        // and file, as only the path has been added by then.
        fields.resize(columns - 2);
        fields.insert(fields.end(), {status, disc ? "" : failure.message});
        return csvRow(fields);
    }
    std::string rows;
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        if (!titleShown(*disc, i, options)) continue;
        std::vector<std::string> fields = {path, disc->label, shownFile(*disc)};
        // Has to add exactly as many cells as titleColumns names for the same `details`, or status
        // and error land under the wrong headings.
        addTitleCells(fields, *disc, i, details);
        fields.insert(fields.end(), {status, ""});
        rows += csvRow(fields);
    }
    return rows;
}

// ---- The summary ----

// "PATH [LABEL]: 5 titles, main feature 2 (1:52:03.480, 16:9, audio en
// de, subtitles en), ok", or "PATH: no disc (status 4)".
std::string summaryLine(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) {
    // Without a disc the status comes from the failure; with one, discStatus below gives the
    // closing word.
    if (!disc) return path + ": " + statusWord(failure.status, "failed") + " (status " + std::to_string(failure.status) + ")";
    const std::size_t count = disc->titles.size();
    std::string line = path + (disc->label.empty() ? "" : " [" + disc->label + "]") + ": " + std::to_string(count) +
                       (count == 1 ? " title" : " titles");
    if (const titlesets::TitleDetails* main = mainFeatureDetails(*disc)) {
        const std::string audio = languagesText(main->audio, " ");
        const std::string subtitles = languagesText(main->subtitles, " ");
        line += ", main feature " + std::to_string(disc->mainTitle) + " (" + mainReasonWords(*disc) + ", " +
                lengthText(main->length) + ", " + (main->picture.aspect != nullptr ? main->picture.aspect : "-") +
                ", audio " + (audio.empty() ? "-" : audio) + ", subtitles " + (subtitles.empty() ? "-" : subtitles) +
                ")";
    } else {
        line += unnamedMainFeatureText(*disc);
    }
    return line + ", " + statusWord(discStatus(*disc), "failed");
}

// summaryCells fills these by position and counts back from the end, so a column added here needs
// its cell there, and the offsets 4 and 2 checked again.
const std::vector<std::string> kSummaryColumns = {"path", "label", "titles", "main_title", "main_length",
                                                  "main_length_seconds", "main_aspect", "main_audio",
                                                  "main_subtitles", "main_reason", "disc_id", "status", "error"};

std::vector<std::string> summaryCells(const std::string& path, const std::optional<DiscResult>& disc,
                                      const Failure& failure) {
    std::vector<std::string> fields = {path};
    if (disc) {
        fields.insert(fields.end(), {disc->label, std::to_string(disc->titles.size())});
        if (const titlesets::TitleDetails* main = mainFeatureDetails(*disc)) {
            fields.insert(fields.end(), {std::to_string(disc->mainTitle), lengthText(main->length),
                                         secondsText(main->length),
                                         main->picture.aspect != nullptr ? main->picture.aspect : "",
                                         languagesText(main->audio, ";"), languagesText(main->subtitles, ";")});
        }
        // Of 13 columns the first 9 run to main_subtitles. With a main feature there are already 3
        // + 6 = 9 cells and nothing changes; without one, the 3 present are padded with six empty
        // cells.
        fields.resize(kSummaryColumns.size() - 4);
        // Written even when no main feature is named, since a disc of episodes has a reason too.
        fields.push_back(disc->mainTitleReason != nullptr ? disc->mainTitleReason : "");
        fields.push_back(disc->discId.value_or(""));
    }
    // With a disc there are 11 cells by now, so this changes nothing; without one, the lone path
    // is padded to 11, leaving the last two for status and error.
    fields.resize(kSummaryColumns.size() - 2);
    fields.insert(fields.end(), {std::to_string(pathStatus(disc, failure)), disc ? "" : failure.message});
    return fields;
}

// The same as JSON: null where the disc gives none.
template <typename Streams>
Json languagesJson(const Streams& streams) {
    // Starts as an array, so a main feature without streams gives [], distinct from the null of an
    // unknown main feature. Streams in the same language each keep their entry.
    Json languages = Json::array();
    for (const auto& stream : streams) languages.push_back(nullable(stream.language));
    return languages;
}

// {"path": ..., "summary": {...}}: the main feature's keys wherever
// details were read, null when it is not known.
Json summaryObject(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) {
    // An ordered_json keeps its keys as inserted, so the order of the assignments below is the
    // order in the output.
    Json summary = Json::object();
    if (!disc) {
        summary["status"] = failure.status;
        summary["exitStatus"] = failure.status;
        summary["error"] = failure.message;
        return {{"path", path}, {"summary", std::move(summary)}};
    }
    // The key is left out for a disc without a volume name, not set to an empty string.
    if (!disc->label.empty()) summary["label"] = disc->label;
    summary["titles"] = disc->titles.size();
    if (disc->detailsRead) {
        const titlesets::TitleDetails* main = mainFeatureDetails(*disc);
        summary["mainTitle"] = main != nullptr ? Json(disc->mainTitle) : Json(nullptr);
        summary["mainTitleReason"] = nullable(disc->mainTitleReason);
        // This key appears only when there is something to explain, unlike the main feature's
        // other keys, which are present but null.
        if (const std::string unknown = mainFeatureUnknown(*disc); !unknown.empty()) {
            summary["mainTitleUnknown"] = unknown;
        }
        summary["mainLength"] = main != nullptr ? Json(lengthText(main->length)) : Json(nullptr);
        summary["mainSeconds"] = main != nullptr ? Json(lengthSeconds(main->length)) : Json(nullptr);
        // Null has two sources here: no main feature is known, or it is known but its picture
        // gives no aspect.
        summary["mainAspect"] = main != nullptr ? nullable(main->picture.aspect) : Json(nullptr);
        summary["mainAudio"] = main != nullptr ? languagesJson(main->audio) : Json(nullptr);
        summary["mainSubtitles"] = main != nullptr ? languagesJson(main->subtitles) : Json(nullptr);
        summary["discId"] = disc->discId ? Json(*disc->discId) : Json(nullptr);
    }
    summary["status"] = discStatus(*disc);
    return {{"path", path}, {"summary", std::move(summary)}};
}

}  // namespace

// Cuts the list at its commas and matches each name exactly, with no trimming of spaces. On the
// first name that fits no kind it puts that name in `wrong` and returns none; on success `wrong`
// is left untouched.
std::optional<std::set<TitleKind>> kindsNamed(const std::string& list, std::string& wrong) {
    static const TitleKind kAll[] = {TitleKind::kFeature, TitleKind::kEpisode, TitleKind::kPlayAll,
                                     TitleKind::kDuplicate, TitleKind::kDecoy, TitleKind::kExtra};
    std::set<TitleKind> kinds;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(',', start);
        // With a comma at 7, the first name is bytes 0 to 6 and the next starts at 8. A comma at
        // the very end leaves start equal to the size, which substr allows, giving one last empty
        // name.
        const std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto* found = std::find_if(std::begin(kAll), std::end(kAll),
                                         [&](TitleKind kind) { return name == kindName(kind); });
        if (found == std::end(kAll)) {
            wrong = name;
            return std::nullopt;
        }
        // A name given twice is harmless, as the set keeps one.
        kinds.insert(*found);
        if (end == std::string::npos) return kinds;
        start = end + 1;
    }
}

RowFilter shownRows(const std::optional<DiscResult>& disc, const OutputOptions& options) {
    // The filter holds references, so `disc` and `options` must outlive it. formText uses it
    // within the same call. Without a disc no row is shown.
    return [&disc, &options](std::size_t row) { return disc && titleShown(*disc, row, options); };
}

// The filters add up: a row has to pass every one that is set. Without details there is nothing to
// judge a title by, so all rows are shown.
bool titleShown(const DiscResult& disc, std::size_t row, const OutputOptions& options) {
    if (!disc.detailsRead) return true;
    // Rows count from 0 and titles from 1. A main title of 0 therefore equals no row + 1, and a
    // disc that names no main feature shows no titles under this option.
    if (options.mainOnly && static_cast<std::size_t>(disc.mainTitle) != row + 1) return false;
    if (options.kinds) {
        const KindOfTitle* kind = disc.kindOfRow(row);
        // A title without a known kind is dropped whichever kinds were asked for.
        const bool kept = kind != nullptr && options.kinds->count(kind->kind) != 0;
        if (!kept) return false;
    }
    if (options.minimumMilliseconds) {
        const titlesets::TitleDetails* details = knownDetails(disc, row);
        // A length equal to the minimum is kept; a title whose length is not known is dropped.
        return details != nullptr && lengthMilliseconds(details->length) >= *options.minimumMilliseconds;
    }
    return true;
}

std::string formText(Form form, const std::string& path, const std::optional<DiscResult>& disc,
                     const Failure& failure, const OutputOptions& options, bool details) {
    switch (form) {
    case Form::kTable: return table(disc, options);
    case Form::kSummary: return escapeControls(summaryLine(path, disc, failure)) + "\n";
    case Form::kCsv: return csvRows(path, disc, failure, options, details);
    case Form::kCsvSummary: return csvRow(summaryCells(path, disc, failure));
    // The JSON array form re-indents the same compact text that the JSON lines form returns as it
    // stands, so both carry the same content.
    case Form::kJson: return jsonArrayElement(discJson(path, disc, failure, shownRows(disc, options)));
    case Form::kJsonSummary: return jsonArrayElement(jsonText(summaryObject(path, disc, failure), -1));
    case Form::kJsonLines: return discJson(path, disc, failure, shownRows(disc, options));
    case Form::kJsonLinesSummary: return jsonText(summaryObject(path, disc, failure), -1);
    }
    // Reached only by a value that is none of the forms above.
    return {};
}

// Empty for forms other than CSV. `details` must be the value given to formText, or the header and
// the rows differ in their columns.
std::string csvHeader(Form form, bool details) {
    if (form == Form::kCsv) return csvRow(csvColumns(details));
    if (form == Form::kCsvSummary) return csvRow(kSummaryColumns);
    return {};
}

std::string sizeText(std::uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so larger sizes just grow in TiB. For 327155712 bytes, 319488 KiB
    // becomes 312 MiB, shown as "312 MiB"; 1536 bytes become "1.50 KiB".
    while (size >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        size /= 1024;
        ++unit;
    }
    // Three significant figures: "4.82 GiB", "312 MiB".
    char text[32];
    // The largest 64-bit count comes to 16777216 TiB, which fits easily in the 32 bytes.
    std::snprintf(text, sizeof text, size < 10 ? "%.2f %s" : size < 100 ? "%.1f %s" : "%.0f %s", size, units[unit]);
    return text;
}

std::string regionsText(const DiscResult& disc) {
    // Regions that were not read give an empty text, so the heading says nothing of them; a list
    // that was read but is empty is a fact of its own, "no region".
    if (!disc.regions) return {};
    const std::vector<int>& regions = *disc.regions;
    if (regions.empty()) return "no region";
    // Judged by the count alone, so the list must hold no region twice. Shorter lists are spelled
    // out: "region 1", "regions 2, 4".
    if (regions.size() == 8) return "all regions";
    std::string text = regions.size() == 1 ? "region " : "regions ";
    for (std::size_t i = 0; i < regions.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(regions[i]);
    return text;
}

// "und" is the ISO 639 code for an undetermined language.
std::string listedLanguage(const std::string& language) { return language.empty() ? "und" : language; }

std::string secondsText(const titlesets::PlaybackTime& length) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", lengthSeconds(length));
    return text;
}

std::string rateText(double rate) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 25.0 gives "25" and 30000/1001
    // gives "29.97".
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

// Walks the compact JSON once, copying it and adding line breaks and indents by depth. It expects
// valid JSON without spaces between tokens, as any it met would be copied too. The array's own
// brackets and the commas between elements are not added here.
std::string jsonArrayElement(const std::string& compact) {
    // The compact text laid out as dump(2) lays out its tree, the whole one
    // level in: no tree is made, whose destructor allocates and so cannot
    // unwind from memory running out.
    std::string text = "  ";
    // Starts at 1 because the element sits inside an array: {"a":1} opens after 2 spaces, has "a":
    // 1 after 4, and closes after 2.
    int depth = 1;
    const auto newLine = [&](int levels) {
        text += '\n';
        text.append(static_cast<std::size_t>(2 * levels), ' ');
    };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        switch (c) {
        case '"': {
            const std::size_t from = i;
            // A string is passed over whole, so a brace, comma or colon inside it is not taken for
            // structure. A backslash also skips the character after it, so an escaped quote does
            // not end the string.
            for (++i; i < compact.size() && compact[i] != '"'; ++i) {
                if (compact[i] == '\\') ++i;
            }
            // i rests on the closing quote, so the count takes in both quotes, and the outer loop
            // then steps past it.
            text.append(compact, from, i - from + 1);
            break;
        }
        case '{':
        case '[':
            text += c;
            // An empty object or array stays on one line: its closing bracket is consumed here, so
            // the case below never sees it and the depth is unchanged.
            if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                text += compact[++i];  // empty: "{}", "[]"
            } else {
                newLine(++depth);
            }
            break;
        case '}':
        case ']':
            // The depth drops before the line is begun, which puts the closing bracket level with
            // the line that opened it.
            newLine(--depth);
            text += c;
            break;
        case ',':
            text += ',';
            newLine(depth);
            break;
        case ':': text += ": "; break;
        default: text += c;
        }
    }
    return text;
}
