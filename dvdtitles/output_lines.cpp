// The line-shaped forms of dvdtitles' output: JSON Lines, CSV and the
// one-line summary of each disc. Like the table and the JSON array, each
// disc is written and flushed as soon as it has been read.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "disc/details.h"
#include "disc/json.h"
#include "messages.h"
#include "output.h"

namespace {

using Json = nlohmann::ordered_json;

// Writes by length, so a NUL inside the line would not cut it short. The results are not checked
// here: a failed write sets the stream's error indicator, which finishOutput tests at the end.
void writeLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Seconds as CSV writes them: to the millisecond, "8.033".
std::string secondsText(const titlesets::PlaybackTime& length) {
    char text[32];
    // Rounds to three decimals, so a length of 8.0333 seconds gives "8.033" and a whole 8 gives
    // "8.000".
    std::snprintf(text, sizeof text, "%.3f", lengthSeconds(length));
    return text;
}

// A frame rate as a number: 25, 29.97.
std::string rateText(double rate) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 30000/1001 gives "29.97" and 25.0
    // gives "25".
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

// "en:ac3:6 und:unknown:2".
std::string audioText(const titlesets::TitleDetails& details) {
    std::string text;
    for (const titlesets::AudioStream& audio : details.audio) {
        // Each entry holds two colons and so is never empty, which makes a non-empty text a sure
        // sign that an entry came before.
        if (!text.empty()) text += " ";
        text += listedLanguage(audio.language) + ":" + (audio.format ? audio.format : "unknown") + ":" +
                std::to_string(audio.channels);
    }
    return text;
}

// The languages of `streams`, each as a list gives it, joined by `separator`.
template <typename Streams>
std::string languagesText(const Streams& streams, const char* separator) {
    std::string text;
    // The separator goes in once the text holds something: streams in en and de joined by ";" give
    // "en;de", and no streams give an empty string.
    for (const auto& stream : streams) text += (text.empty() ? "" : separator) + listedLanguage(stream.language);
    return text;
}

// The same as JSON: null where the disc gives none.
template <typename Streams>
Json languagesJson(const Streams& streams) {
    // Starts as an array, because a default Json is null: a title without streams gives [], which
    // differs from the null written when the main feature is not known.
    Json languages = Json::array();
    for (const auto& stream : streams) languages.push_back(nullable(stream.language));
    return languages;
}

// Writes one JSON object a line, for failures as well as for discs. Each line is complete by
// itself, so finish has nothing to close and no count is kept.
class JsonLinesWriter final : public DiscWriter {
public:
    explicit JsonLinesWriter(const OutputOptions& options) : options_(options) {}
    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        writeLine(discJson(path, disc, failure, shownRows(disc, options_)));
    }
    void finish() override {}

private:
    OutputOptions options_;
};

// Whether `field` is a plain decimal number, which a spreadsheet takes as
// one whatever its sign.
bool isNumber(const std::string& field) {
    // Skips one sign. On an empty field, field[0] is the string's terminating NUL, so the check
    // for digits below returns false.
    std::size_t i = field[0] == '-' || field[0] == '+' ? 1 : 0;
    const std::size_t digits = i;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
    if (i == digits) return false;
    if (i < field.size() && field[i] == '.') {
        // Digits are needed on both sides of the point: "-1.5" passes, while "5." and "-.5" do
        // not.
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
    // Tested on the escaped text, before any quoting, so that the character looked at is the
    // field's own first one. "-5" is a number and stays as it is; "-5a" gets the apostrophe.
    if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos && !isNumber(field)) {
        field.insert(0, 1, '\'');
    }
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    // Quoting comes last, so that the apostrophe ends up inside the quotes: =A,"b" becomes
    // "'=A,""b""" in the row.
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

// Joins the fields in the order given and leaves the LF to writeLine. It does not check their
// number, so each caller has to fill as many fields as its header has.
void csvRow(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + csvField(fields[i]);
#ifndef _WIN32
    line += "\r";  // Windows' text mode writes it itself
#endif
    writeLine(line);
}

// The file alone, or "IMAGE: FILE" when the disc was read from an image.
std::string shownFile(const DiscResult& disc) { return disc.image.empty() ? disc.file : disc.image + ": " + disc.file; }

// Writes a row for each title shown, or a single row for a path that has none to show. The header
// is printed on construction, and the number of its columns fixes the width that the short rows
// are padded to.
class CsvWriter final : public DiscWriter {
public:
    CsvWriter(bool withDetails, const OutputOptions& options) : withDetails_(withDetails), options_(options) {
        std::vector<std::string> header = {"path", "label", "file", "title", "title_set", "number_in_set"};
        if (withDetails_) {
            header.insert(header.end(), {"length", "length_seconds", "chapters", "angles", "standard", "aspect",
                                         "frame_rate", "audio", "subtitles", "main", "bytes", "details_error"});
        }
        header.insert(header.end(), {"status", "error"});
        // 8 columns without details, 20 with them. Taken from the header itself, so that the
        // padding in disc follows when a column is added.
        columns_ = header.size();
        csvRow(header);
    }

    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        const std::string status = std::to_string(pathStatus(disc, failure));
        bool anyShown = false;
        // The test of disc in the condition keeps the loop from running, and from dereferencing,
        // when there is no disc.
        for (std::size_t i = 0; disc && i < disc->titles.size(); ++i) anyShown = anyShown || titleShown(*disc, i, options_);
        // A disc whose titles the filters all leave out keeps its row, as one without titles.
        if (!disc || !anyShown) {
            std::vector<std::string> fields = {path};
            if (disc) fields.insert(fields.end(), {disc->label, shownFile(*disc)});
            // Leaves room for status and error, the last two columns. Without details a failure
            // has its path and five empty fields before them; with details it has seventeen.
            fields.resize(columns_ - 2);
            fields.insert(fields.end(), {status, disc ? "" : failure.message});
            csvRow(fields);
            return;
        }
        for (std::size_t i = 0; i < disc->titles.size(); ++i) {
            if (!titleShown(*disc, i, options_)) continue;
            // The title number is the place in the whole list, not among the rows shown, so
            // filters leave gaps: rows for titles 2 and 5 still say 2 and 5.
            std::vector<std::string> fields = {path, disc->label, shownFile(*disc), std::to_string(i + 1),
                                               std::to_string(disc->titles[i].vtsNumber),
                                               std::to_string(disc->titles[i].vtsTitleNumber)};
            // Has to come between number_in_set and status, where the header puts the details'
            // twelve columns.
            if (withDetails_) addDetails(fields, *disc, i);
            fields.insert(fields.end(), {status, ""});
            csvRow(fields);
        }
    }

    void finish() override {}

private:
    // The details' columns of row `i`: empty where unknown, and the reason
    // in details_error where the title has none. `main` is empty for every
    // row of a disc whose main feature is not known.
    static void addDetails(std::vector<std::string>& fields, const DiscResult& disc, std::size_t i) {
        // mainTitle counts from 1 and 0 stands for not known, so with mainTitle 2 the row at i = 1
        // says "yes" and the others "no".
        const std::string main = disc.mainTitle == 0 ? "" : disc.mainTitle == static_cast<int>(i + 1) ? "yes" : "no";
        if (const titlesets::TitleDetails* details = knownDetails(disc, i)) {
            const titlesets::Picture& picture = details->picture;
            // These twelve values follow the order of the header's names; changing one list means
            // changing the other. The last is details_error, empty here because the details are
            // known.
            fields.insert(fields.end(), {lengthText(details->length), secondsText(details->length),
                                         std::to_string(details->chapters), std::to_string(details->angles),
                                         picture.standard != nullptr ? picture.standard : "",
                                         picture.aspect != nullptr ? picture.aspect : "",
                                         rateText(details->length.frameRate()), audioText(*details),
                                         languagesText(details->subtitles, " "), main,
                                         std::to_string(details->bytes), ""});
            return;
        }
        // Nine empty fields, from length to subtitles; main, bytes and details_error below make up
        // the twelve.
        fields.resize(fields.size() + 9);
        // details[i] may be read only when there is an entry for each title, so this is tested
        // before the index is used.
        const bool held = disc.details.size() == disc.titles.size();
        fields.insert(fields.end(), {main, "",
                                     !held                          ? "out of memory"
                                     : disc.details[i].error.empty() ? "unknown"
                                                                     : disc.details[i].error});
    }

    bool withDetails_;
    OutputOptions options_;
    std::size_t columns_ = 0;
};

// Writes one summary for each path in one of four forms. The CSV alone starts with a header, and
// the JSON array alone needs written_ and an ending, so for the other forms finish does nothing.
class SummaryWriter final : public DiscWriter {
public:
    explicit SummaryWriter(SummaryForm form) : form_(form) {
        if (form_ == SummaryForm::kCsv) {
            csvRow({"path", "label", "titles", "main_title", "main_length", "main_length_seconds", "main_aspect",
                    "main_audio", "main_subtitles", "status", "error"});
        }
    }

    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        switch (form_) {
        // The whole line is escaped at once, since the path and the label in it can both hold
        // control characters. The CSV form gets the same from csvField.
        case SummaryForm::kText: writeLine(escapeControls(text(path, disc, failure))); return;
        case SummaryForm::kCsv: csvRow(csvFields(path, disc, failure)); return;
        case SummaryForm::kJsonLines: writeLine(jsonText(object(path, disc, failure), -1)); return;
        // The same count goes to finishJsonArray in finish, so both work from one tally of the
        // elements.
        case SummaryForm::kJson: writeJsonElement(object(path, disc, failure), written_); return;
        }
    }

    void finish() override {
        if (form_ == SummaryForm::kJson) finishJsonArray(written_);
    }

private:
    // "PATH [LABEL]: 5 titles, main feature 2 (1:52:03.480, 16:9, audio en
    // de, subtitles en), ok", or "PATH: no disc (status 4)".
    static std::string text(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) {
        // Without a disc the status comes from failure; with one, the last line of this method
        // takes it from the disc and failure is not used.
        if (!disc) return path + ": " + statusWord(failure.status, "failed") + " (status " + std::to_string(failure.status) + ")";
        const std::size_t count = disc->titles.size();
        std::string line = path + (disc->label.empty() ? "" : " [" + disc->label + "]") + ": " +
                           std::to_string(count) + (count == 1 ? " title" : " titles");
        // Three outcomes: the main feature's details, the reason why it is unknown, or, when that
        // reason is empty, no mention of a main feature at all.
        if (const titlesets::TitleDetails* main = mainFeatureDetails(*disc)) {
            const std::string audio = languagesText(main->audio, " ");
            const std::string subtitles = languagesText(main->subtitles, " ");
            // A missing aspect or an empty language list is shown as "-", so that each part of the
            // bracket keeps its place.
            line += ", main feature " + std::to_string(disc->mainTitle) + " (" + lengthText(main->length) + ", " +
                    (main->picture.aspect != nullptr ? main->picture.aspect : "-") + ", audio " +
                    (audio.empty() ? "-" : audio) + ", subtitles " + (subtitles.empty() ? "-" : subtitles) + ")";
        } else if (const std::string unknown = mainFeatureUnknown(*disc); !unknown.empty()) {
            line += ", main feature unknown (" + unknown + ")";
        }
        return line + ", " + statusWord(discStatus(*disc), "failed");
    }

    static std::vector<std::string> csvFields(const std::string& path, const std::optional<DiscResult>& disc,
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
        }
        // Pads to the nine columns before status and error. A failure has filled one of them, a
        // disc without a known main feature three, and a disc with one all nine.
        fields.resize(9);
        fields.insert(fields.end(), {std::to_string(pathStatus(disc, failure)), disc ? "" : failure.message});
        return fields;
    }

    // {"path": ..., "summary": {...}}: the main feature's keys wherever
    // details were read, null when it is not known.
    static Json object(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) {
        // Json is the ordered kind, so the keys come out in the order in which they are assigned
        // below.
        Json summary = Json::object();
        if (!disc) {
            summary["status"] = failure.status;
            summary["exitStatus"] = failure.status;
            summary["error"] = failure.message;
            // A braced list of pairs that each begin with a string becomes an object, here with
            // the keys path and summary.
            return {{"path", path}, {"summary", std::move(summary)}};
        }
        if (!disc->label.empty()) summary["label"] = disc->label;
        // Counts all the disc's titles: this writer is given no OutputOptions, so no filter
        // applies.
        summary["titles"] = disc->titles.size();
        // Without details these keys are left out altogether; with details but no known main
        // feature they are there and null.
        if (disc->detailsRead) {
            const titlesets::TitleDetails* main = mainFeatureDetails(*disc);
            // Both arms are wrapped in Json because a conditional expression needs one common
            // type, which an int and nullptr do not have.
            summary["mainTitle"] = main != nullptr ? Json(disc->mainTitle) : Json(nullptr);
            if (const std::string unknown = mainFeatureUnknown(*disc); !unknown.empty()) {
                summary["mainTitleUnknown"] = unknown;
            }
            summary["mainLength"] = main != nullptr ? Json(lengthText(main->length)) : Json(nullptr);
            summary["mainSeconds"] = main != nullptr ? Json(lengthSeconds(main->length)) : Json(nullptr);
            // Can be null for a known main feature too, when its picture gives no aspect.
            summary["mainAspect"] = main != nullptr ? nullable(main->picture.aspect) : Json(nullptr);
            summary["mainAudio"] = main != nullptr ? languagesJson(main->audio) : Json(nullptr);
            summary["mainSubtitles"] = main != nullptr ? languagesJson(main->subtitles) : Json(nullptr);
        }
        summary["status"] = discStatus(*disc);
        return {{"path", path}, {"summary", std::move(summary)}};
    }

    SummaryForm form_;
    std::size_t written_ = 0;
};

}  // namespace

// The three functions below are the way into this code, as the writer classes are local to it. The
// caller owns the writer and uses it through DiscWriter.
std::unique_ptr<DiscWriter> makeJsonLinesWriter(const OutputOptions& options) {
    return std::make_unique<JsonLinesWriter>(options);
}

// Building the writer already prints the header, so it should be made only when output may begin.
std::unique_ptr<DiscWriter> makeCsvWriter(bool withDetails, const OutputOptions& options) {
    return std::make_unique<CsvWriter>(withDetails, options);
}

std::unique_ptr<DiscWriter> makeSummaryWriter(SummaryForm form) { return std::make_unique<SummaryWriter>(form); }
