// What dvdtitles prints on standard output, one writer for each form: a
// readable table, or JSON. A new form is one more DiscWriter.
#ifndef TITLEMAP_DVDTITLES_OUTPUT_H
#define TITLEMAP_DVDTITLES_OUTPUT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "disc/json.h"
#include "disc/result.h"
#include "program_status.h"

// What the table shows beyond its columns, and which titles every form
// prints. The filters need the details: without them every title passes.
struct OutputOptions {
    bool chapters = false;  // the table lists each title's chapters under it
    bool streams = false;   // the table lists each title's size and streams under it
    bool mainOnly = false;  // only the main feature; no title where it is unknown
    // Only titles at least this long, in milliseconds as the lengths are shown.
    std::optional<long long> minimumMilliseconds;
};

// Whether row `row` of `disc` is printed. A title without details has no
// length to compare, and so no place under --min-length.
bool titleShown(const DiscResult& disc, std::size_t row, const OutputOptions& options);
// The same as the JSON's filter of `disc`'s rows; `disc` and `options` must outlive it.
RowFilter shownRows(const std::optional<DiscResult>& disc, const OutputOptions& options);

class DiscWriter {
public:
    virtual ~DiscWriter() = default;
    // What one PATH, as given, gave: its map, or the failure that has
    // already been said on standard error. PATHs come in their order.
    virtual void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) = 0;
    // After the last PATH.
    virtual void finish() = 0;
};

// A heading and a table of rows for each map, a blank line between them;
// failures appear on standard error alone.
std::unique_ptr<DiscWriter> makeTableWriter(const OutputOptions& options = {});

// One JSON array, an object for each PATH, its map or its failure; names
// exactly, a byte that is not UTF-8 as U+FFFD. Written element by element,
// each as soon as it is known, in the layout of the whole array's dump(2).
std::unique_ptr<DiscWriter> makeJsonWriter(const OutputOptions& options = {});

// Every writer writes each disc as it comes and flushes standard output
// after it, so that a long run shows its progress and a run stopped
// half-way keeps what it printed. These are in output_lines.cpp.

// JSON Lines: the JSON writer's objects, one compact object a line.
std::unique_ptr<DiscWriter> makeJsonLinesWriter(const OutputOptions& options = {});

// CSV (RFC 4180, UTF-8, CRLF): a header of snake_case names, then a row
// for each title with its disc's path, label and status; a disc without a
// map gives one row with its error. `withDetails`: the title details'
// columns too. Control characters and bytes that are not UTF-8 are written
// as \xHH, and a field that a spreadsheet would take for a formula begins
// with a '.
std::unique_ptr<DiscWriter> makeCsvWriter(bool withDetails, const OutputOptions& options = {});

// A line for each disc: its path, label, title count, main feature (its
// length, aspect and languages) and status; as JSON (an array, or JSON
// Lines) objects with a "summary" object each; as CSV a row each.
enum class SummaryForm { kText, kJson, kJsonLines, kCsv };
std::unique_ptr<DiscWriter> makeSummaryWriter(SummaryForm form);

// What every form writes of a title and a disc, so that all say it alike.
// What a size on disc weighs, for a reader: "4.82 GiB", "312.5 MiB", "800 bytes".
std::string sizeText(std::uint64_t bytes);
// The disc's regions in words: "regions 2, 4", "region 2", "all regions",
// "no region"; empty when the header did not give them.
std::string regionsText(const DiscResult& disc);
// A stream's language inside a list of streams: "und" (ISO 639-2's
// "undetermined") where the disc gives none.
std::string listedLanguage(const std::string& language);

// One element of a JSON array written piece by piece, laid out as the
// whole array's dump(2) would be; `written` counts the elements so far.
void writeJsonElement(const nlohmann::ordered_json& element, std::size_t& written);
void finishJsonArray(std::size_t written);

// `status`, unless what was printed did not all arrive (a full disc, a
// closed pipe): then that is said on standard error and the status is
// kOutputFailed, whatever the discs gave.
int finishOutput(int status);

#endif
