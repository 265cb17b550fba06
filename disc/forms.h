// Every form in which dvdtitles prints a disc, as text: the table, the
// summary line, CSV, the JSON array's element and JSON Lines' object. The
// program, libdvdtitles (dvdt_format) and through it the Python package
// and the page print these very bytes; a host adds only the run's framing
// (the JSON array's brackets and commas, the CSV header once, the blank
// line between tables, JSON Lines' newline). Each title's own fields come
// from the one table in title_fields.h.
#ifndef TITLEMAP_DISC_FORMS_H
#define TITLEMAP_DISC_FORMS_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "disc/json.h"
#include "disc/kinds.h"
#include "disc/result.h"

// What the table shows beyond its columns, and which titles every form
// prints. The filters need the details: without them every title passes.
struct OutputOptions {
    bool chapters = false;  // the table lists each title's chapters under it
    bool streams = false;   // the table lists each title's size and streams under it
    bool mainOnly = false;  // only the main feature; no title where it is unknown
    // Only titles at least this long, in milliseconds as the lengths are shown.
    std::optional<long long> minimumMilliseconds;
    // Only titles of these kinds (--kind); a title without details has none.
    std::optional<std::set<TitleKind>> kinds;
};

// The kinds that `list` names, "feature,episode"; none when a name is not
// a kind's, `wrong` then holding it.
std::optional<std::set<TitleKind>> kindsNamed(const std::string& list, std::string& wrong);

// Whether row `row` of `disc` is printed. A title without details has no
// length to compare, and so no place under --min-length.
bool titleShown(const DiscResult& disc, std::size_t row, const OutputOptions& options);
// The same as the JSON's filter of `disc`'s rows; `disc` and `options` must outlive it.
RowFilter shownRows(const std::optional<DiscResult>& disc, const OutputOptions& options);

enum class Form {
    kTable,             // a heading and a table of the titles; nothing for a PATH that failed
    kSummary,           // one line: path, label, title count, main feature, status
    kCsv,               // a CSV row for each title shown, or one for the disc
    kCsvSummary,        // the summary as one CSV row
    kJson,              // the --json array's element, laid out as inside the array
    kJsonSummary,       // the same of the {"path", "summary"} object
    kJsonLines,         // the --jsonl object, compact, without its newline
    kJsonLinesSummary,  // the same of the summary's object
};

// What one PATH, as given, gave in `form`: lines end in "\n", the CSV's
// rows in "\r\n" (RFC 4180); the JSON forms end in no line end. `details`:
// the disc was read with its titles' details (not --map-only), which gives
// the CSV its details' columns. Memory that runs out throws std::bad_alloc.
std::string formText(Form form, const std::string& path, const std::optional<DiscResult>& disc,
                     const Failure& failure, const OutputOptions& options, bool details);

// The CSV's header line of kCsv (with `details`, the details' columns) or
// kCsvSummary, with its "\r\n"; empty for any other form.
std::string csvHeader(Form form, bool details);

// What every form writes of a title and a disc, so that all say it alike.
// What a size on disc weighs, for a reader: "4.82 GiB", "312.5 MiB", "800 bytes".
std::string sizeText(std::uint64_t bytes);
// The disc's regions in words: "regions 2, 4", "region 2", "all regions",
// "no region"; empty when the header did not give them.
std::string regionsText(const DiscResult& disc);
// A stream's language inside a list of streams: "und" (ISO 639-2's
// "undetermined") where the disc gives none.
std::string listedLanguage(const std::string& language);
// The languages of `streams`, each as a list gives it, joined by `separator`.
template <typename Streams>
std::string languagesText(const Streams& streams, const char* separator) {
    std::string text;
    for (const auto& stream : streams) text += (text.empty() ? "" : separator) + listedLanguage(stream.language);
    return text;
}
// Seconds as CSV writes them: to the millisecond, "8.033".
std::string secondsText(const titlesets::PlaybackTime& length);
// A frame rate as a number: 25, 29.97.
std::string rateText(double rate);

// A compact JSON text (as jsonText(value, -1) gives it) as it stands in a
// JSON array's dump(2): its own dump(2) with every line indented two
// spaces more, without a line end at either side.
std::string jsonArrayElement(const std::string& compact);

#endif
