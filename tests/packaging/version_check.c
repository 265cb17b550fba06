/*
 * Checks the version resource of Windows files, as Explorer shows it:
 *
 *   version_check VERSION COPYRIGHT FILE...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Checks each named file's version strings against the expected ones, prints one line a file and
   turns the count of mismatches into the exit status. main loads a file's whole resource into one
   buffer and field looks strings up in it. The pointers lie inside that buffer, so they hold until
   main frees it. An absent or empty string comes back as "", which strcmp can take. */
static const char* field(void* info, const char* name) {
    char query[128];
    char* value = NULL;
    UINT length = 0;
    snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", name);
    if (!VerQueryValueA(info, query, (void**)&value, &length) || length == 0) return "";
    return value;
}

int main(int argc, char** argv) {
    int failures = 0, i;
    if (argc < 4) return 2;
    for (i = 3; i < argc; ++i) {
        DWORD size = GetFileVersionInfoSizeA(argv[i], NULL);
        void* info = size ? malloc(size) : NULL;
        /* A size of 0 leaves info NULL, so the load is skipped and the file counts as a failure. */
        if (info == NULL || !GetFileVersionInfoA(argv[i], 0, size, info)) {
            printf("%s: no version resource\n", argv[i]);
            ++failures;
        } else {
            const char* product = field(info, "ProductName");
            const char* version = field(info, "FileVersion");
            const char* description = field(info, "FileDescription");
            const char* copyright = field(info, "LegalCopyright");
            /* The description may be any text but must not be empty; the other three must match
               exactly. */
            const int good = strcmp(product, "titlemap") == 0 && strcmp(version, argv[1]) == 0 && *description &&
                             strcmp(copyright, argv[2]) == 0;
            printf("%s: %s %s, \"%s\", \"%s\"%s\n", argv[i], product, version, description, copyright,
                   good ? "" : ": WRONG");
            failures += !good;
        }
        free(info);
    }
    return failures ? 1 : 0;
}
