/*
 * A host of libdvdtitles, in C89: it opens the PATH it is given and prints
 * everything the typed calls give of the disc, a line each, for
 * dvdt_compare.cmake to hold against dvdtitles' JSON for the same PATH:
 *
 *   version 2.0.0
 *   disc STATUS titles COUNT main TITLE
 *   title T set S number N
 *    details LENGTH_MS FRAME_RATE_MILLI CHAPTERS ANGLES WIDTH HEIGHT STANDARD ASPECT SECTORS
 *    chapter START_MS LENGTH_MS
 *    audio FORMAT LANGUAGE KIND CHANNELS SAMPLE_RATE BITS_PER_SAMPLE STREAM_ID
 *    subtitle LANGUAGE KIND STREAM_ID
 *    no details ERROR
 *   error ERROR
 *
 * "null" stands for a NULL text and for the 0 that stands for the JSON's
 * null. Built with DVDT_HOST_FREESTANDING it needs no C runtime: a Visual
 * Studio host's ABI without its SDK, writing through kernel32 alone.
 */
#include <stddef.h>

#include "dvdtitles.h"

#ifdef DVDT_HOST_FREESTANDING
#include "msvc_host/freestanding.h"
#else
#include <stdio.h>

static void writeBytes(const char *bytes, unsigned long count) { fwrite(bytes, 1, count, stdout); }
#endif

static void writeText(const char *text) {
    size_t length = 0;
    if (text == NULL) text = "null";
    while (text[length] != '\0') ++length;
    writeBytes(text, (unsigned long)length);
}

/* A 64-bit number in decimal, divided by 10 in 16-bit limbs with 32-bit
 * arithmetic: a 32-bit host without a C runtime has no 64-bit division. */
static void writeNumber(uint64_t value) {
    uint32_t limbs[4];
    char digits[24];
    size_t at = sizeof digits;
    int i;
    for (i = 0; i < 4; ++i) limbs[i] = (uint32_t)(value >> (48 - 16 * i)) & 0xFFFFu;
    do {
        uint32_t rest = 0;
        for (i = 0; i < 4; ++i) {
            const uint32_t part = rest << 16 | limbs[i];
            limbs[i] = part / 10;
            rest = part % 10;
        }
        digits[--at] = (char)('0' + rest);
    } while ((limbs[0] | limbs[1] | limbs[2] | limbs[3]) != 0 && at > 0);
    writeBytes(digits + at, (unsigned long)(sizeof digits - at));
}

static void writeSigned(int value) {
    if (value < 0) {
        writeText("-");
        writeNumber((uint64_t)-(int64_t)value);
    } else {
        writeNumber((uint64_t)value);
    }
}

/* " VALUE", or " null" for the 0 that stands for the JSON's null. */
static void writeField(const char *text) {
    writeText(" ");
    writeText(text);
}

static void writeCount(uint64_t value, int zeroIsNull) {
    writeText(" ");
    if (value == 0 && zeroIsNull) {
        writeText("null");
    } else {
        writeNumber(value);
    }
}

/* A stream's number as the JSON writes it: "0x80". */
static void writeStreamId(int id) {
    static const char hex[] = "0123456789abcdef";
    char text[5];
    if (id == 0) {
        writeField(NULL);
        return;
    }
    text[0] = '0';
    text[1] = 'x';
    text[2] = hex[(id >> 4) & 15];
    text[3] = hex[id & 15];
    text[4] = '\0';
    writeField(text);
}

static void writeTitle(const dvdt_disc *disc, int index) {
    dvdt_title_info title;
    dvdt_chapter_info chapter;
    dvdt_audio_info audio;
    dvdt_subtitle_info subtitle;
    int i;
    title.size = sizeof title;
    chapter.size = sizeof chapter;
    audio.size = sizeof audio;
    subtitle.size = sizeof subtitle;
    if (dvdt_title(disc, index, &title) != DVDT_OK) {
        writeText("title call failed\n");
        return;
    }
    writeText("title ");
    writeSigned(title.title);
    writeText(" set ");
    writeSigned(title.title_set);
    writeText(" number ");
    writeSigned(title.number_in_set);
    writeText("\n");
    if (!title.known) {
        writeText(" no details ");
        writeText(title.details_error);
        writeText("\n");
        return;
    }
    writeText(" details");
    writeCount(title.length_ms, 0);
    writeCount(title.frame_rate_milli, 0);
    writeCount((uint64_t)title.chapters, 0);
    writeCount((uint64_t)title.angles, 0);
    writeCount((uint64_t)title.width, 1);
    writeCount((uint64_t)title.height, 1);
    writeField(title.standard);
    writeField(title.aspect);
    writeCount(title.sectors, 0);
    writeText("\n");
    for (i = 0; dvdt_chapter(disc, index, i, &chapter) == DVDT_OK; ++i) {
        writeText(" chapter");
        writeCount(chapter.start_ms, 0);
        writeCount(chapter.length_ms, 0);
        writeText("\n");
    }
    for (i = 0; dvdt_audio(disc, index, i, &audio) == DVDT_OK; ++i) {
        writeText(" audio");
        writeField(audio.format);
        writeField(audio.language);
        writeField(audio.kind);
        writeCount((uint64_t)audio.channels, 0);
        writeCount((uint64_t)audio.sample_rate, 1);
        writeCount((uint64_t)audio.bits_per_sample, 1);
        writeStreamId(audio.stream_id);
        writeText("\n");
    }
    for (i = 0; dvdt_subtitle(disc, index, i, &subtitle) == DVDT_OK; ++i) {
        writeText(" subtitle");
        writeField(subtitle.language);
        writeField(subtitle.kind);
        writeStreamId(subtitle.stream_id);
        writeText("\n");
    }
}

/* Prints the disc at `path`; its status is the program's. */
static int run(const char *path) {
    dvdt_disc *disc = NULL;
    int status = dvdt_open(path, 0, &disc);
    int i;
    writeText("version ");
    writeText(dvdt_version());
    writeText("\n");
    if (disc == NULL) {
        writeText(dvdt_status_text(status));
        writeText("\n");
        return status;
    }
    writeText("disc ");
    writeSigned(dvdt_status(disc));
    writeText(" titles ");
    writeSigned(dvdt_title_count(disc));
    writeText(" main ");
    writeSigned(dvdt_main_title(disc));
    writeText("\n");
    for (i = 0; i < dvdt_title_count(disc); ++i) writeTitle(disc, i);
    if (dvdt_error(disc) != NULL) {
        writeText("error ");
        writeText(dvdt_error(disc));
        writeText("\n");
    }
    dvdt_close(disc);
    return status;
}

#ifdef DVDT_HOST_FREESTANDING
void mainCRTStartup(void) {
    const char *path = firstArgument(GetCommandLineA());
    if (*path == '\0') ExitProcess(2);
    ExitProcess((unsigned int)run(path));
}
#else
int main(int argc, char **argv) {
    int status;
    if (argc != 2) return 2;
    status = run(argv[1]);
    return fflush(stdout) == 0 ? status : 1;
}
#endif
