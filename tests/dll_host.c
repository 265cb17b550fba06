/*
 * A host program, in C, that loads the built library at run time as real
 * hosts do and checks one disc:
 *
 *   dll_host LIBRARY DISC
 *
 * DISC holds VIDEO_TS/ and expected.json. A title set read first, before
 * any video manager, gives 0 with the pointer set; the video manager gives
 * the expected map; a title set read afterwards keeps it. Exits 0 when all
 * holds, 77 when DISC is absent, 1 otherwise.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../library/titlemap.h"

#ifdef _WIN32
#include <windows.h>
typedef int32_t(__cdecl* StartFunction)(const char*, TitleMapEntry**);
static StartFunction loadStart(const char* library) {
    HMODULE module = LoadLibraryA(library);
    if (module == NULL) return NULL;
    return (StartFunction)(void (*)(void))GetProcAddress(module, "start");
}
#else
#include <dlfcn.h>
typedef int32_t (*StartFunction)(const char*, TitleMapEntry**);
static StartFunction loadStart(const char* library) {
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    void* symbol;
    StartFunction function = NULL;
    if (module == NULL) return NULL;
    symbol = dlsym(module, "start");
    if (symbol != NULL) memcpy(&function, &symbol, sizeof function); /* ISO C has no cast for it */
    return function;
}
#endif

static int failures = 0;

static void check(int holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "dll_host: %s\n", what);
        ++failures;
    }
}

/* The numbers of expected.json, in order: title set, title number, ... */
static int readExpected(const char* path, int* numbers, int most) {
    FILE* file = fopen(path, "r");
    int count = 0, value = -1, ch;
    if (file == NULL) return -1;
    while ((ch = fgetc(file)) != EOF) {
        if (ch >= '0' && ch <= '9') {
            value = (value < 0 ? 0 : value * 10) + (ch - '0');
        } else if (value >= 0) {
            if (count < most) numbers[count++] = value;
            value = -1;
        }
    }
    fclose(file);
    return count;
}

int main(int argc, char** argv) {
    static int expected[2 * TITLEMAP_MAX_TITLES];
    char path[4096];
    TitleMapEntry* map = NULL;
    StartFunction startFunction;
    int numbers, titles, i;

    if (argc != 3) {
        fprintf(stderr, "usage: dll_host LIBRARY DISC\n");
        return 2;
    }
    snprintf(path, sizeof path, "%s/expected.json", argv[2]);
    numbers = readExpected(path, expected, 2 * TITLEMAP_MAX_TITLES);
    if (numbers < 0) {
        printf("dll_host: no disc at %s\n", argv[2]);
        return 77;
    }
    titles = numbers / 2;

    startFunction = loadStart(argv[1]);
    if (startFunction == NULL) {
        fprintf(stderr, "dll_host: cannot load start from %s\n", argv[1]);
        return 1;
    }

    snprintf(path, sizeof path, "%s/VIDEO_TS/VTS_01_0.IFO", argv[2]);
    check(startFunction(path, &map) == 0, "a title set before any video manager did not give 0");
    check(map != NULL, "a title set before any video manager left the pointer unset");

    map = NULL;
    snprintf(path, sizeof path, "%s/VIDEO_TS/VIDEO_TS.IFO", argv[2]);
    check(startFunction(path, &map) == titles, "the video manager gave the wrong number of titles");
    check(map != NULL, "the video manager left the pointer unset");
    for (i = 0; map != NULL && i < titles; ++i) {
        check(map[i].vtsNumber == expected[2 * i] && map[i].vtsTitleNumber == expected[2 * i + 1],
              "a row differs from expected.json");
    }

    snprintf(path, sizeof path, "%s/VIDEO_TS/VTS_01_0.IFO", argv[2]);
    check(startFunction(path, &map) == titles, "a title set afterwards changed the count");

    printf("dll_host: %s: %d titles, %s\n", argv[2], titles, failures == 0 ? "as expected" : "FAILED");
    return failures == 0 ? 0 : 1;
}
