// What dvdtitles prints on standard output: each disc in the chosen form,
// as the core writes it (disc/forms.h), within the run's framing.
#ifndef TITLEMAP_DVDTITLES_OUTPUT_H
#define TITLEMAP_DVDTITLES_OUTPUT_H

#include <memory>
#include <optional>
#include <string>

#include "disc/forms.h"
#include "disc/result.h"
#include "program_status.h"

class DiscWriter {
public:
    virtual ~DiscWriter() = default;
    // What one PATH, as given, gave: its map, or the failure that has
    // already been said on standard error. PATHs come in their order.
    virtual void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) = 0;
    // After the last PATH.
    virtual void finish() = 0;
};

// The writer of `form`, which frames the core's text of each disc: the
// table's blank line between discs (a failure appears on standard error
// alone), the JSON array's brackets and commas (written element by
// element, in the layout of the whole array's dump(2)), the CSV header
// once, before the first disc, and JSON Lines' newline. `details`: the
// discs are read with their details, which the CSV has columns for. Each
// disc is written and flushed as it comes, so that a long run shows its
// progress and a run stopped half-way keeps what it printed.
std::unique_ptr<DiscWriter> makeWriter(Form form, const OutputOptions& options, bool details);

// `status`, unless what was printed did not all arrive (a full disc, a
// closed pipe): then that is said on standard error and the status is
// kOutputFailed, whatever the discs gave.
int finishOutput(int status);

#endif
