// The statuses of a disc, a shelf and the C interface, each once: its
// number (dvdtitles' exit status for the same PATH), its name in
// dvdtitles.h, the one word that every form says it in (the summary,
// dvdt_status_text) and the phrase that the header says beside it. The
// header's enum is checked against this table where the C interface is
// compiled. The statuses that only the program gives (a usage error, a
// library that cannot be loaded, output that cannot be written) are the
// program's own.
#ifndef TITLEMAP_DISC_STATUS_H
#define TITLEMAP_DISC_STATUS_H

#include <cstddef>

// STATUS(core name, C name, number, word, phrase), in the header's order.
#define TITLEMAP_STATUSES(STATUS)                                                                                  \
    STATUS(kSuccess, DVDT_OK, 0, "ok", "the map, and every title's details that were asked for")                \
    STATUS(kNoSuchPath, DVDT_NO_SUCH_PATH, 3, "unreachable", "the PATH cannot be reached or opened")              \
    STATUS(kNoVideoManager, DVDT_NO_DISC, 4, "no disc",                                                           \
           "a folder or an image without VIDEO_TS.IFO; a shelf without discs")                                   \
    STATUS(kNotAVideoManager, DVDT_NOT_A_DISC, 5, "not a disc",                                                   \
           "a file that is neither a video manager's file nor a disc image")                                     \
    STATUS(kMapUnreadable, DVDT_MAP_UNREADABLE, 6, "map unreadable",                                              \
           "a video manager whose title table cannot be read")                                                   \
    STATUS(kImageUnreadable, DVDT_IMAGE_DAMAGED, 8, "image unreadable",                                           \
           "a disc image that cannot be read: a damaged file system, a read error")                              \
    STATUS(kDetailsIncomplete, DVDT_DETAILS_INCOMPLETE, 10, "details incomplete",                                 \
           "the map was read, but some titles have no details")                                                  \
    STATUS(kImageCut, DVDT_IMAGE_CUT, 11, "cut", "the image file is shorter than the volume its file system records") \
    STATUS(kNoMemory, DVDT_NO_MEMORY, 12, "out of memory", "the library's own: memory ran out")                   \
    STATUS(kBadArgument, DVDT_BAD_ARGUMENT, 13, "bad argument", "the library's own: see \"Statuses\" above")       \
    STATUS(kShelfEnd, DVDT_SHELF_END, -1, "end of the shelf", "dvdt_shelf_next: the walk is done")

enum DiscStatus {
#define TITLEMAP_STATUS_NUMBER(core, c, number, word, phrase) core = number,
    TITLEMAP_STATUSES(TITLEMAP_STATUS_NUMBER)
#undef TITLEMAP_STATUS_NUMBER
};

struct StatusEntry {
    int number;
    const char* name;    // as dvdtitles.h names it, "DVDT_NO_DISC"
    const char* word;    // "no disc"
    const char* phrase;  // the header's comment beside it
};

inline constexpr StatusEntry kStatuses[] = {
#define TITLEMAP_STATUS_ENTRY(core, c, number, word, phrase) {number, #c, word, phrase},
    TITLEMAP_STATUSES(TITLEMAP_STATUS_ENTRY)
#undef TITLEMAP_STATUS_ENTRY
};

// The word for `status`, or `unknown` for a number that is none of the table's.
constexpr const char* statusWord(int status, const char* unknown) {
    for (const StatusEntry& entry : kStatuses) {
        if (entry.number == status) return entry.word;
    }
    return unknown;
}

#endif
