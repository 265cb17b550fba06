/* A library with start's signature that gives FAKE_COUNT titles and, unless
 * FAKE_NO_MAP, a map of two rows: a sound one when the count is 2, a broken
 * contract otherwise. */
#include "titlemap.h"

#ifndef FAKE_NO_MAP
static TitleMapEntry rows[2] = {{7, 1}, {7, 2}};
#endif

TITLEMAP_API int32_t TITLEMAP_CALL start(const char* path, TitleMapEntry** outMap) {
    (void)path;
#ifndef FAKE_NO_MAP
    *outMap = rows;
#else
    (void)outMap;
#endif
    return FAKE_COUNT;
}
