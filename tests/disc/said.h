// What the core's problems say, as dvdtitles prints them on standard error.
#ifndef TITLEMAP_TESTS_DISC_SAID_H
#define TITLEMAP_TESTS_DISC_SAID_H

#include <string>
#include <vector>

#include "disc/result.h"

inline std::string said(const std::vector<Problem>& problems) {
    std::string text;
    for (const Problem& problem : problems) {
        text += (problem.kind == kReaderLine ? "" : "dvdtitles: ") + problem.message + "\n";
    }
    return text;
}

// What a read said that was not its failure: all but the last problem of a
// PATH that gave no disc.
inline std::string saidOnTheWay(const std::vector<Problem>& problems, bool failed) {
    return said(failed && !problems.empty() ? std::vector<Problem>(problems.begin(), problems.end() - 1) : problems);
}

#endif
