// dvdtitles' messages on standard error, escaped as every form escapes
// what a disc names.
#ifndef TITLEMAP_DVDTITLES_MESSAGES_H
#define TITLEMAP_DVDTITLES_MESSAGES_H

#include <string>

// escapeControls, which every form and message shares, is the core's.
#include "disc/names.h"

// Prints "dvdtitles: MESSAGE" on standard error, after what standard
// output holds, so that the two keep their order when they share a place;
// control characters escaped.
void printMessage(const std::string& message);

// Prints a line of the information-file reader's own as the library writes
// it on standard error, after what standard output holds.
void printReaderLine(const std::string& line);

#endif
