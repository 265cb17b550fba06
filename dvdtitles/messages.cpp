/*
 * Calls clearProgress and flushes standard output before each line on standard error, so that
 * lines from the two streams keep their order.
 */
#include "messages.h"

#include <cstdio>

#include "disc/names.h"
#include "standard_error.h"

void printMessage(const std::string& message) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "dvdtitles: %s\n", escapeControls(message).c_str());
    std::fflush(stderr);
}

void printReaderLine(const std::string& line) {
    clearProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
