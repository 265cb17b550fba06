// One row of the title map: the type that the reader fills, the core keeps
// and start hands to its hosts. library/titlemap.h, installed on its own
// and so including nothing of this tree, declares the same type under the
// same guard: whichever a file includes first declares it, and the checks
// below hold the declaration that won to this one's layout and names.
#ifndef TITLEMAP_COMMON_TITLE_MAP_ENTRY_H
#define TITLEMAP_COMMON_TITLE_MAP_ENTRY_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#ifndef TITLEMAP_ENTRY_DECLARED
#define TITLEMAP_ENTRY_DECLARED
/* One row of the title map. Both values are bytes of the disc, 0 to 255. */
typedef struct TitleMapEntry {
    int32_t vtsNumber;      /* the title set that holds the title */
    int32_t vtsTitleNumber; /* the title's number within that title set */
} TitleMapEntry;
#endif

// Hosts of every compiler and bitness read the rows as two 32-bit integers.
static_assert(sizeof(TitleMapEntry) == 8 && offsetof(TitleMapEntry, vtsNumber) == 0 &&
                  offsetof(TitleMapEntry, vtsTitleNumber) == 4,
              "a title map row is two 32-bit integers");
static_assert(std::is_same_v<decltype(TitleMapEntry::vtsNumber), std::int32_t> &&
                  std::is_same_v<decltype(TitleMapEntry::vtsTitleNumber), std::int32_t>,
              "titlemap.h declares the row as this header does");

#endif
