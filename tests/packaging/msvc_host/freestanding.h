/*
 * What a host built as a Visual Studio program needs without the C
 * runtime: kernel32's calls for writing and ending, and its own reading of
 * the command line. Its program is its own entry, mainCRTStartup.
 */
#ifndef TITLEMAP_TESTS_FREESTANDING_H
#define TITLEMAP_TESTS_FREESTANDING_H

typedef void *Handle;
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) char *__stdcall GetCommandLineA(void);
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *bytes, unsigned long count,
                                              unsigned long *written, void *overlapped);

static void writeBytes(const char *bytes, unsigned long count) {
    unsigned long written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count, &written, 0);
}

/* The command line's second argument, the program's name skipped. */
static char *firstArgument(char *line) {
    char *end;
    if (*line == '"') {
        for (++line; *line != '\0' && *line != '"'; ++line) {}
        if (*line == '"') ++line;
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    if (*line == '"') {
        ++line;
        for (end = line; *end != '\0' && *end != '"'; ++end) {}
        *end = '\0';
    }
    return line;
}

#endif
