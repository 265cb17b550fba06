// The exit statuses that only the program gives; every other is a disc's
// (disc/status.h), which the C interface gives too.
#ifndef TITLEMAP_DVDTITLES_PROGRAM_STATUS_H
#define TITLEMAP_DVDTITLES_PROGRAM_STATUS_H

#include "disc/status.h"

constexpr int kUsage = 2;            // the command line is wrong
constexpr int kLibraryUnusable = 7;  // the library that --library names could not be loaded
constexpr int kOutputFailed = 9;     // what was printed did not all arrive

// A program's status never stands for a disc's.
static_assert(statusWord(kUsage, nullptr) == nullptr && statusWord(kLibraryUnusable, nullptr) == nullptr &&
                  statusWord(kOutputFailed, nullptr) == nullptr,
              "a status of the program's own is none of the discs'");

#endif
