// What reaches standard error besides dvdtitles' own messages: the
// progress line of a long run, and the lines that the library writes
// straight to descriptor 2 as it reads, which --quiet keeps away.
#ifndef TITLEMAP_DVDTITLES_STANDARD_ERROR_H
#define TITLEMAP_DVDTITLES_STANDARD_ERROR_H

#include <cstddef>
#include <string>

#include "library_loader.h"

// Whether standard error is a terminal (a console on Windows).
bool standardErrorIsTerminal();

// A one-line progress indicator, "[12/300] shelf/foo.iso", redrawn in
// place; drawn only once enabled. printMessage clears it before its line.
void enableProgress();
void showProgress(std::size_t done, std::size_t total, const std::string& name);
void clearProgress();

// `text` cut to what fits in `columns` columns of a terminal, never inside
// a character: East Asian wide characters take two, combining marks none.
// `width` gets the columns that the cut text takes.
std::string cutToColumns(const std::string& text, std::size_t columns, std::size_t& width);

// `start` as dvdtitles calls it: with `quiet`, descriptor 2 points at the
// null device for the length of each call, so that the library's lines go
// nowhere while dvdtitles' own still reach standard error; without, the
// progress line is cleared first, so that a library line begins a line.
StartFunction guardedStart(StartFunction start, bool quiet);

#endif
