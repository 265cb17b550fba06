/*
 * A host of libdvdtitles that prints PATHs as dvdtitles does, through
 * dvdt_format and dvdt_csv_header alone, with the run's framing that a host
 * adds: the CSV header once, a blank line between tables, the JSON array's
 * brackets and commas. forms.cmake holds it against dvdtitles itself.
 *
 *   forms_host FORM SHOW MIN_LENGTH_MS MAP_ONLY PATH...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "dvdtitles.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

static void put(const char *text) { fwrite(text, 1, strlen(text), stdout); }

int main(int argc, char **argv) {
    int form, map_only, i, written = 0;
    unsigned show;
    uint32_t min_length;
    if (argc < 5) {
        fputs("usage: forms_host FORM SHOW MIN_LENGTH_MS MAP_ONLY PATH...\n", stderr);
        return 2;
    }
#ifdef _WIN32
    /* The bytes as dvdt_format gives them; forms.cmake takes Windows' CRLF into account. */
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    form = atoi(argv[1]);
    show = (unsigned)strtoul(argv[2], NULL, 10);
    min_length = (uint32_t)strtoul(argv[3], NULL, 10);
    map_only = atoi(argv[4]);
    if (form == DVDT_FORM_CSV || form == DVDT_FORM_CSV_SUMMARY) {
        put(dvdt_csv_header(form == DVDT_FORM_CSV && map_only ? form | DVDT_FORM_MAP_ONLY : form));
    }
    for (i = 5; i < argc; ++i) {
        dvdt_disc *disc = NULL;
        const char *text;
        dvdt_open(argv[i], map_only ? DVDT_MAP_ONLY : 0, &disc);
        text = dvdt_format(disc, form, show, min_length);
        if (text == NULL) {
            fprintf(stderr, "forms_host: no form %d of %s\n", form, argv[i]);
            dvdt_close(disc);
            return 1;
        }
        if (form == DVDT_FORM_TABLE) {
            if (*text != '\0' && written++ > 0) put("\n");
        } else if (form == DVDT_FORM_JSON) {
            put(written++ == 0 ? "[\n" : ",\n");
        }
        put(text);
        dvdt_close(disc);
    }
    if (form == DVDT_FORM_JSON) put(written == 0 ? "[]\n" : "\n]\n");
    return 0;
}
