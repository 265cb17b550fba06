// Everything that libdvdtitles gives for one disc, taken through every call
// that reads it, so that two reads of one PATH can be compared whole: by
// threads against one thread's, by a faulted read against the unfaulted one.
#ifndef DVDTITLES_TESTS_API_DISC_RECORD_H
#define DVDTITLES_TESTS_API_DISC_RECORD_H

#include <string>
#include <vector>

#include "dvdtitles.h"

struct DiscRecord {
    int status = 0;        // dvdt_open's
    bool opened = false;   // it handed out a disc
    std::string json;      // dvdt_json's
    // The disc's own calls: dvdt_status, dvdt_error, dvdt_label, the
    // counts, the main title, and what the calls past the last index give.
    std::string disc;
    // Per title: dvdt_title's fields, then every chapter, audio and
    // subtitle stream, each with its call's status.
    std::vector<std::string> titles;
    // dvdt_problem's, as "KIND: MESSAGE".
    std::vector<std::string> problems;

    bool operator==(const DiscRecord& other) const;
    bool operator!=(const DiscRecord& other) const { return !(*this == other); }
};

// What `disc` gives, dvdt_open having returned `status` for it (`disc` may
// be NULL).
DiscRecord recordOf(int status, const dvdt_disc* disc);

// dvdt_open of `path` with `flags`, recorded, and closed.
DiscRecord openAndRecord(const std::string& path, unsigned flags);

// The record as text, for a failure's message.
std::string describe(const DiscRecord& record);

#endif
