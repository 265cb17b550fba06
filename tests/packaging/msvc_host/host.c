/*
 * A host built as a Visual Studio program is: compiled for the MSVC ABI and
 * linked by an MSVC-style linker against titlemap.lib. It needs no C
 * runtime, so it calls kernel32 directly and is its own entry. Given the
 * path of a video manager's file, it prints the header's version as
 * "STRING MAJOR.MINOR.PATCH", then the map a row a line, "title set.title
 * number".
 */
#include <stddef.h>

#include "titlemap.h"
#include "freestanding.h"

/* A row is two 32-bit integers, whatever compiler and bitness build it. */
typedef char rowLayoutHolds[sizeof(TitleMapEntry) == 8 && offsetof(TitleMapEntry, vtsTitleNumber) == 4 ? 1 : -1];

static void writeNumber(int32_t value) {
    char digits[12];
    int at = (int)sizeof digits;
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0 && at > 0);
    writeBytes(digits + at, (unsigned long)(sizeof digits - (unsigned)at));
}

void mainCRTStartup(void) {
    TitleMapEntry* map = 0;
    const char* path = firstArgument(GetCommandLineA());
    int32_t titles, i;
    if (*path == '\0') ExitProcess(2);
    /* The string's size counts its terminator, which stands for the space. */
    writeBytes(TITLEMAP_VERSION_STRING " ", sizeof TITLEMAP_VERSION_STRING);
    writeNumber(TITLEMAP_VERSION_MAJOR);
    writeBytes(".", 1);
    writeNumber(TITLEMAP_VERSION_MINOR);
    writeBytes(".", 1);
    writeNumber(TITLEMAP_VERSION_PATCH);
    writeBytes("\n", 1);
    titles = start(path, &map);
    if (map == 0) ExitProcess(1);
    for (i = 0; i < titles; ++i) {
        writeNumber(map[i].vtsNumber);
        writeBytes(".", 1);
        writeNumber(map[i].vtsTitleNumber);
        writeBytes("\n", 1);
    }
    ExitProcess(0);
}
