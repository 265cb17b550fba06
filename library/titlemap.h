/*
 * titlemap: the title map of a DVD-Video disc, read from its video manager
 * information file (VIDEO_TS.IFO).
 *
 * The map lists every title of the disc in order; row i describes title i + 1
 * and gives the title set that holds it and the title's number within that
 * set. This header is usable from C and C++.
 */
#ifndef TITLEMAP_H
#define TITLEMAP_H

#include <stdint.h>

/* TITLEMAP_VERSION_MAJOR, _MINOR, _PATCH and TITLEMAP_VERSION_STRING, which
 * the build writes from the project's version and installs beside this file. */
#include "titlemap_version.h"

#ifdef _WIN32
#define TITLEMAP_CALL __cdecl
#ifdef TITLEMAP_BUILDING
#define TITLEMAP_API __declspec(dllexport)
#else
#define TITLEMAP_API
#endif
#else
#define TITLEMAP_CALL
#ifdef TITLEMAP_BUILDING
#define TITLEMAP_API __attribute__((visibility("default")))
#else
#define TITLEMAP_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the title map. Both values are bytes of the disc, 0 to 255.
 * (The library's own sources declare the same row in another header, under
 * the same guard.) */
#ifndef TITLEMAP_ENTRY_DECLARED
#define TITLEMAP_ENTRY_DECLARED
typedef struct TitleMapEntry {
    int32_t vtsNumber;      /* the title set that holds the title */
    int32_t vtsTitleNumber; /* the title's number within that title set */
} TitleMapEntry;
#endif

/* The map holds at most this many rows; titles beyond them are not listed. */
#define TITLEMAP_MAX_TITLES 512

/*
 * start - read the title map of the information file at `path`.
 *
 * `path` is handed unchanged to the C runtime's open, which opens the file
 * for reading only. The file is classified by its first 12 bytes, not by its
 * name, and is closed again before start returns.
 *
 * On Windows the C runtime reads `path` in the process's ANSI code page.
 * When that open fails and `path` is well-formed UTF-8 with at least one
 * byte of 0x80 or more, the file is opened by that UTF-8 name instead, so a
 * name in any language can be passed as UTF-8; ANSI paths work as before.
 * Elsewhere a path is a string of bytes and is used as it is.
 *
 * Outcomes:
 * - A video manager ("DVDVIDEO-VMG") whose title table could be read: the
 *   map is replaced by the disc's titles, *outMap receives its address and the
 *   number of titles is returned. A disc with no titles returns 0 with
 *   *outMap set. Only the rows that the table really holds, and at most
 *   TITLEMAP_MAX_TITLES, are listed and counted.
 * - Any other file that could be read (a title set's "DVDVIDEO-VTS" file,
 *   an unrelated file, an empty one such as /dev/null) is no failure: the map
 *   is left as it stood, *outMap receives its address and the count of the
 *   last video manager read is returned, or 0 when none has been read since
 *   the library loaded. Result and rows then describe an earlier file, so a
 *   host that must know whether `path` gave them checks what it passed as
 *   well as the result, e.g. that the file begins with "DVDVIDEO-VMG".
 * - A failure (a null argument, a file that cannot be opened or read, no
 *   memory, a video manager whose title table cannot be loaded): 0 is
 *   returned, *outMap is left untouched and the map keeps its contents. The
 *   library's diagnostics, if any, are one line each on standard error.
 *
 * So set *outMap to NULL before the call: it stays NULL after a failure and
 * points at the map after any file that was read.
 *
 * The address is the same on every call: that of the library's own map,
 * which stays valid for as long as the library is loaded. The caller frees
 * nothing. Rows 0 to result - 1 change on the next call that reads a video
 * manager's title table, so a host copies what it keeps before calling again.
 *
 * start takes no lock: calls into one loaded library must not overlap.
 */
TITLEMAP_API int32_t TITLEMAP_CALL start(const char* path, TitleMapEntry** outMap);

#ifdef __cplusplus
}
#endif

#endif
