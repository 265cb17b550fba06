/* Links titlemap like any library and prints the header's version as
 * "STRING MAJOR.MINOR.PATCH", then a disc's map, a row a line. */
#include <stdio.h>

#include <titlemap.h>

int main(int argc, char** argv) {
    TitleMapEntry* map = NULL;
    int32_t titles, i;
    if (argc != 2) return 2;
    printf("%s %d.%d.%d\n", TITLEMAP_VERSION_STRING, TITLEMAP_VERSION_MAJOR, TITLEMAP_VERSION_MINOR,
           TITLEMAP_VERSION_PATCH);
    titles = start(argv[1], &map);
    if (map == NULL) return 1;
    for (i = 0; i < titles; ++i) printf("%d.%d\n", (int)map[i].vtsNumber, (int)map[i].vtsTitleNumber);
    return 0;
}
