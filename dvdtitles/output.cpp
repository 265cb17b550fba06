/*
 * Frames and prints the text of each disc, then checks that it all arrived. makeWriter builds a
 * FormWriter, whose constructor writes first; disc then follows for each path and finish comes
 * last, since only there is the JSON array closed. The discs' text goes through write, which
 * checks no result, so finishOutput has to run after the last of it to catch a failure.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// `text` on standard output. The core ends the CSV's rows in CRLF; on
// Windows standard output is in text mode, which writes each line's CR
// itself (and a console, in binary mode, begins a line at LF alone).
void write(const std::string& text) {
#ifdef _WIN32
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\n" becomes "a\n", while a lone CR
        // stays.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    }
    std::fwrite(lines.data(), 1, lines.size(), stdout);
#else
    std::fwrite(text.data(), 1, text.size(), stdout);
#endif
    std::fflush(stdout);
}

bool isJsonArray(Form form) { return form == Form::kJson || form == Form::kJsonSummary; }
bool isJsonLines(Form form) { return form == Form::kJsonLines || form == Form::kJsonLinesSummary; }

class FormWriter final : public DiscWriter {
public:
    FormWriter(Form form, const OutputOptions& options, bool details)
        : form_(form), options_(options), details_(details) {
        write(csvHeader(form_, details_));
    }

    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        const std::string text = formText(form_, path, disc, failure, options_, details_);
        if (form_ == Form::kTable) {
            // Returning before written_ grows keeps an empty text from adding a blank line.
            if (text.empty()) return;
            write((written_++ > 0 ? "\n" : "") + text);
        } else if (isJsonArray(form_)) {
            // Discs A and B give "[\nA", then ",\nB", then "\n]\n" from finish.
            write((written_++ == 0 ? "[\n" : ",\n") + text);
        } else if (isJsonLines(form_)) {
            write(text + "\n");
        } else {
            write(text);
        }
    }

    void finish() override {
        if (isJsonArray(form_)) write(written_ == 0 ? "[]\n" : "\n]\n");
    }

private:
    Form form_;
    OutputOptions options_;
    bool details_;
    std::size_t written_ = 0;
};

}  // namespace

std::unique_ptr<DiscWriter> makeWriter(Form form, const OutputOptions& options, bool details) {
    return std::make_unique<FormWriter>(form, options, details);
}

int finishOutput(int status) {
    // Cleared so that an old error is not taken for the flush's; a write that failed earlier still
    // shows in ferror.
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int number = errno;
    if (!flushFailed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "dvdtitles: cannot write the output%s%s\n", number != 0 ? ": " : "",
                 number != 0 ? std::strerror(number) : "");
    return kOutputFailed;
}
