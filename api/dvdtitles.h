/*
 * libdvdtitles: what dvdtitles reads from a DVD-Video disc, for any program.
 *
 * Give it a PATH as dvdtitles takes one (a disc's folder, its VIDEO_TS
 * folder, its VIDEO_TS.IFO, a disc image, a drive) and it gives the disc's
 * result: its title map, what each title is (length, chapters, angles,
 * picture, audio and subtitle streams, size on disc), the main feature, the
 * lines that dvdtitles would print about it, the very JSON object that
 * `dvdtitles --jsonl PATH` prints, and its table, summary, CSV and --json
 * forms, byte for byte. A shelf (a folder of discs) is walked as
 * dvdtitles walks it, one disc at a time.
 *
 * The library prints nothing, never exits and keeps no state between calls:
 * every result lives in a handle that the caller closes. This header is
 * usable from C89 and later, and from C++; it takes <stdint.h>, which C89
 * compilers on the systems served have too. Every field of its structs has
 * the same width on every system, 32-bit and 64-bit Windows included.
 *
 * Threads. dvdt_open, dvdt_shelf_open and every other call may run in any
 * number of threads at once on different handles. A disc is never changed
 * after dvdt_open returns it, so any number of threads may read one disc at
 * once through the calls that take a const dvdt_disc; none of them
 * allocates but dvdt_json and dvdt_format, which make their text the first
 * time it is asked for under the disc's own lock. dvdt_close must not
 * overlap another call on the same disc. A shelf is used by one thread at
 * a time.
 *
 * Statuses. Every call that returns an int status returns DVDT_OK on
 * success. DVDT_BAD_ARGUMENT means a NULL where a handle or an output was
 * needed, an index outside its range (negative or past the end), a flag
 * this library does not know, or an info struct whose `size` is smaller
 * than the fields the call writes; then the call changes nothing at all.
 * The statuses of a disc are dvdtitles' exit statuses for the same PATH.
 *
 * Strings. Every string is UTF-8 and ends in a NUL. Those handed out for a
 * disc are owned by the disc and live until dvdt_close; the caller frees
 * none of them.
 *
 * Info structs. Each begins with `size`: set it to sizeof the struct as
 * your program knows it. A later version of this library may add fields at
 * the end; it writes only the fields that fit in `size`, and an older
 * library given a larger struct writes the fields it knows and leaves the
 * rest as they are.
 */
#ifndef DVDTITLES_H
#define DVDTITLES_H

#include <stddef.h>
#include <stdint.h>

/* This header's version: the library's that it came with. A host built
 * against one major version runs with any library of that major version
 * and the same or a later minor one. */
#define DVDT_VERSION_MAJOR 2
#define DVDT_VERSION_MINOR 0
#define DVDT_VERSION_PATCH 0
#define DVDT_VERSION_NUMBER (DVDT_VERSION_MAJOR * 10000 + DVDT_VERSION_MINOR * 100 + DVDT_VERSION_PATCH)

#ifdef _WIN32
#define DVDT_CALL __cdecl
#ifdef DVDT_BUILDING
#define DVDT_API __declspec(dllexport)
#else
#define DVDT_API
#endif
#else
#define DVDT_CALL
#ifdef DVDT_BUILDING
#define DVDT_API __attribute__((visibility("default")))
#else
#define DVDT_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses, numbered as dvdtitles' exit statuses are; dvdt_status_text
 * gives each one's word. */
enum {
    DVDT_OK = 0,                  /* the map, and every title's details that were asked for */
    DVDT_NO_SUCH_PATH = 3,        /* the PATH cannot be reached or opened */
    DVDT_NO_DISC = 4,             /* a folder or an image without VIDEO_TS.IFO; a shelf without discs */
    DVDT_NOT_A_DISC = 5,          /* a file that is neither a video manager's file nor a disc image */
    DVDT_MAP_UNREADABLE = 6,      /* a video manager whose title table cannot be read */
    DVDT_IMAGE_DAMAGED = 8,       /* a disc image that cannot be read: a damaged file system, a read error */
    DVDT_DETAILS_INCOMPLETE = 10, /* the map was read, but some titles have no details */
    DVDT_IMAGE_CUT = 11,          /* the image file is shorter than the volume its file system records */
    DVDT_NO_MEMORY = 12,          /* the library's own: memory ran out */
    DVDT_BAD_ARGUMENT = 13,       /* the library's own: see "Statuses" above */
    DVDT_SHELF_END = -1           /* dvdt_shelf_next: the walk is done */
};

/* Flags of dvdt_open. */
enum {
    DVDT_MAP_ONLY = 1 /* the title map alone: no title set is read, no title is known */
};

/* Kinds of a problem (dvdt_problem, dvdt_shelf_problem). Any other kind is
 * the status that the problem stands for: DVDT_DETAILS_INCOMPLETE for a
 * title set's file that fell short, DVDT_IMAGE_CUT for an image cut short,
 * DVDT_IMAGE_DAMAGED for a damaged UDF file system left for ISO 9660, and
 * for a PATH that gave no disc its last problem is its failure, of the
 * failure's status. */
enum {
    DVDT_NOTE = 0,       /* changes no status, such as a program chain whose cells disagree with its time */
    DVDT_READER_LINE = 1 /* a line of the information-file reader's own, such as "ifoReadLB: ..." */
};

/* What a title is (dvdt_title_info's kind): the JSON's "kind". */
enum {
    DVDT_KIND_UNKNOWN = 0,   /* the title has no details, or the map alone was read */
    DVDT_KIND_FEATURE = 1,   /* "feature": the main feature, as dvdt_main_title names it */
    DVDT_KIND_EPISODE = 2,   /* "episode": one of three or more titles of like length, each its own content */
    DVDT_KIND_PLAY_ALL = 3,  /* "playAll": the episodes one after another */
    DVDT_KIND_DUPLICATE = 4, /* "duplicate": the cells of an earlier title, the one kept */
    DVDT_KIND_DECOY = 5,     /* "decoy": another title's cells, played as no authored title plays them */
    DVDT_KIND_EXTRA = 6      /* "extra": any other title */
};

/* One disc's result, made by dvdt_open or dvdt_shelf_next. Immutable. */
typedef struct dvdt_disc dvdt_disc;

/* A shelf's walk, made by dvdt_shelf_open. */
typedef struct dvdt_shelf dvdt_shelf;

/* What the disc was read from and what its video manager says, beyond
 * its titles: filled by the call of the same name, as struct stat is by
 * stat(), and so named with `struct` (there is no typedef). For a PATH that
 * gave no map every field is NULL or 0. */
struct dvdt_disc_info {
    size_t size;               /* the caller's sizeof(struct dvdt_disc_info) */
    const char *image;         /* the image or drive that holds the file, the JSON's "image"; NULL for a file */
    const char *file;          /* the file the map was read from, the JSON's "file" */
    int32_t backup;            /* 1 when the map came from VIDEO_TS.BUP, VIDEO_TS.IFO giving none; else 0 */
    const char *file_system;   /* "iso9660" when an image's UDF was damaged and its ISO 9660 served; else NULL */
    int32_t regions_known;     /* 1 when `regions` says them: the JSON's "regions" is not null; else 0 */
    uint32_t regions;          /* the regions the disc may play in: bit 0 for region 1 to bit 7 for region 8 */
    const char *provider_id;   /* the provider's identifier, the JSON's "providerId"; NULL where that is null */
    const char *main_title_unknown; /* why no main feature is named: "titles 3, 4 have no details"; else NULL */
    int32_t image_cut;         /* 1 for an image file shorter than the volume its file system records; else 0 */
    uint64_t image_sectors;    /* when image_cut: the sectors of 2048 bytes that the image file holds */
    uint64_t recorded_sectors; /* when image_cut: the sectors that its file system records */
};

/* One title, row `index` of the map (dvdt_title). */
typedef struct dvdt_title_info {
    size_t size;                /* the caller's sizeof(dvdt_title_info) */
    int32_t title;              /* its number on the disc, from 1 */
    int32_t title_set;          /* the title set that holds it, as the map says: 0 to 255 */
    int32_t number_in_set;      /* its number within that title set: 0 to 255 */
    int32_t known;              /* 1 when the fields below are known, else 0 */
    const char *details_error;  /* when known is 0: why ("out of memory", a reader's phrase); else NULL */
    uint64_t length_ms;         /* its length in whole milliseconds, as the JSON's "seconds" */
    uint32_t frame_rate_milli;  /* frames per 1000 seconds: 25000 (PAL) or 29970 (NTSC) */
    int32_t chapters;           /* 1 to 999 */
    int32_t angles;             /* 1 to 9 */
    int32_t width, height;      /* the picture's, in pixels; 0 where the JSON has null */
    int32_t audio_count;        /* the streams that dvdt_audio gives */
    int32_t subtitle_count;     /* the streams that dvdt_subtitle gives */
    const char *standard;       /* "pal" or "ntsc"; NULL where the JSON has null */
    const char *aspect;         /* "4:3" or "16:9"; NULL where the JSON has null */
    uint64_t sectors;           /* its size on disc in sectors of 2048 bytes: the JSON's "bytes" / 2048 */
    int32_t cell_count;         /* the cells that dvdt_cell gives, in playback order */
    int32_t kind;               /* a DVDT_KIND_ value; DVDT_KIND_UNKNOWN when known is 0 */
    const char *kind_reason;    /* the JSON's "kindReason" ("plays cell 4 twice"); NULL when known is 0 */
    int32_t related_count;      /* the titles that dvdt_related_title gives: the JSON's "relatedTitles" */
} dvdt_title_info;

/* One cell of a title (dvdt_cell): the JSON's "cells" entry. */
typedef struct dvdt_cell_info {
    size_t size;                /* the caller's sizeof(dvdt_cell_info) */
    int32_t vob_id;             /* its VOB id and cell id in the title set; both 0 where the chain */
    int32_t cell_id;            /* names none (such a cell is the same as no other) */
    uint32_t first_sector;      /* counted from the start of the title set's title VOB files */
    uint32_t last_sector;
    uint64_t length_ms;         /* its playback time as this title gives it, in milliseconds */
} dvdt_cell_info;

/* One chapter of a title (dvdt_chapter): the JSON's "chapterList" entry. */
typedef struct dvdt_chapter_info {
    size_t size;             /* the caller's sizeof(dvdt_chapter_info) */
    uint64_t start_ms;       /* where it begins within the title, in milliseconds */
    uint64_t length_ms;      /* its length, in milliseconds */
} dvdt_chapter_info;

/* One audio stream of a title (dvdt_audio): the JSON's "audio" entry. */
typedef struct dvdt_audio_info {
    size_t size;             /* the caller's sizeof(dvdt_audio_info) */
    const char *format;      /* "ac3", "mpeg1", "mpeg2", "lpcm", "sdds", "dts"; NULL where the JSON has null */
    const char *language;    /* two lower-case letters ("en"); NULL where the disc gives none */
    const char *kind;        /* "visuallyImpaired", "directorsComments", ...; NULL where the JSON has null */
    int32_t channels;        /* 1 to 8 */
    int32_t sample_rate;     /* 48000 or 96000; 0 where the JSON has null */
    int32_t bits_per_sample; /* LPCM's 16, 20 or 24; 0 where the JSON has null */
    int32_t stream_id;       /* the stream's number as players take it (0x80); 0 where the JSON has null */
} dvdt_audio_info;

/* One subtitle stream of a title (dvdt_subtitle): the JSON's "subtitles" entry. */
typedef struct dvdt_subtitle_info {
    size_t size;             /* the caller's sizeof(dvdt_subtitle_info) */
    const char *language;    /* two lower-case letters; NULL where the disc gives none */
    const char *kind;        /* "normal", "closedCaption", ...; NULL where the JSON has null */
    int32_t stream_id;       /* the stream's number as players take it: 0x20 to 0x3f */
} dvdt_subtitle_info;

/*
 * dvdt_open - read the disc that `path` names.
 *
 * `path` is UTF-8 on every system, Windows included, and may be any PATH
 * that dvdtitles takes but a shelf: a disc's folder, its VIDEO_TS folder,
 * an information file, a disc image or a drive. A folder that holds no disc
 * is read as such (DVDT_NO_DISC); dvdt_shelf_open reads the discs in it.
 * With DVDT_MAP_ONLY in `flags` only the title map is read, as dvdtitles'
 * --map-only does; without it every title's details are read too.
 *
 * Returns the PATH's status, dvdtitles' exit status for it. For every
 * status but DVDT_NO_MEMORY and DVDT_BAD_ARGUMENT, *disc receives a new
 * disc that the caller hands to dvdt_close:
 * - DVDT_OK, DVDT_DETAILS_INCOMPLETE, DVDT_IMAGE_CUT: the disc's titles.
 * - DVDT_NO_SUCH_PATH to DVDT_IMAGE_DAMAGED: a disc without titles, whose
 *   dvdt_error says why and whose JSON is dvdtitles' object with "error"
 *   and "status".
 * For DVDT_NO_MEMORY (the disc's own storage could not be had, or reading
 * ran out of memory) and DVDT_BAD_ARGUMENT (`path` or `disc` NULL, a flag
 * not named above) *disc is set to NULL, the second only when `disc` is not
 * NULL itself.
 *
 * Every call on one PATH reads the disc afresh: two discs opened from one
 * PATH are independent, and equal while the disc is unchanged.
 */
DVDT_API int DVDT_CALL dvdt_open(const char *path, unsigned flags, dvdt_disc **disc);

/* dvdt_reader's `length` when the size of the bytes is not known. */
#define DVDT_LENGTH_UNKNOWN ((uint64_t)-1)

/* A disc image's bytes as a host holds them (in memory, on a web server,
 * inside an archive), read through the host's own call (dvdt_open_reader). */
typedef struct dvdt_reader {
    size_t size;          /* the caller's sizeof(dvdt_reader) */
    void *context;        /* handed back to read */
    uint64_t length;      /* the image's size in bytes, or DVDT_LENGTH_UNKNOWN (a device, a stream of unknown size) */
    int (DVDT_CALL *read)(void *context, uint64_t position, void *buffer, size_t length, size_t *delivered);
        /* reads up to length bytes at position; returns 0 and sets *delivered (fewer than length only where
           the image ends), or returns a nonzero errno-style code for a failed read */
} dvdt_reader;

/*
 * dvdt_open_reader - read the disc image whose bytes `reader` gives.
 *
 * The bytes are read exactly as dvdt_open reads an image file (UDF, ISO
 * 9660) that holds them: every rule holds, the backup copy, the details,
 * every status and problem, and the image-cut check (DVDT_IMAGE_CUT) when
 * `length` is known; with DVDT_LENGTH_UNKNOWN the bytes are read as a
 * drive's are, with no cut check. `name` (UTF-8) is what the result shows
 * as its path: the result (dvdt_json, the problems, the status, every
 * typed call) is byte for byte dvdt_open's on a file that holds the bytes,
 * given `name` as its PATH. Bytes that are no image are told as a file's
 * are: a video manager's information file gives its map, alone (no backup
 * copy, its titles' sets not found, DVDT_DETAILS_INCOMPLETE unless under
 * DVDT_MAP_ONLY); anything else is DVDT_NOT_A_DISC, without dvdt_open's
 * advice to give a VIDEO_TS.IFO beside it. `flags` as dvdt_open's.
 *
 * `read` is called only on the calling thread, inside dvdt_open_reader,
 * never after it returns; nothing of `reader` is kept. When `length` is
 * known no read reaches past it (a read across it asks only up to it). A
 * read that delivers fewer bytes than asked is asked again for the rest,
 * as a file's is, and one that delivers 0 says the image ends there. A
 * read that returns a code fails as a failed read of an image file does:
 * the same status (DVDT_IMAGE_DAMAGED for the file system; the backup copy
 * read, or DVDT_DETAILS_INCOMPLETE, for a file in it), with the code's
 * words (strerror's, "Input/output error" for EIO) in the problem; a read
 * that claims more bytes than it was asked for has failed, and the problem
 * says so. A disc takes
 * the same reads, at the same positions and of the same counts, as
 * dvdt_open makes of the image file, read-ahead included, and none past a
 * known length: for an image laid out as real discs are, 6 for the title
 * map, and 8 to 11 with every title's details (the sample's image: 6 and
 * 9; a disc of 99 titles in 3 title sets: 11).
 *
 * Returns as dvdt_open does. DVDT_BAD_ARGUMENT (`reader`, its `read` or
 * `name` NULL, `reader->size` below sizeof(dvdt_reader), a flag not named
 * above) sets *disc to NULL where `disc` is not NULL itself, and no read
 * is made.
 */
DVDT_API int DVDT_CALL dvdt_open_reader(const dvdt_reader *reader, const char *name, unsigned flags,
                                        dvdt_disc **disc);

/* dvdt_close - free `disc` and every string it handed out. NULL is allowed
 * and does nothing. */
DVDT_API void DVDT_CALL dvdt_close(dvdt_disc *disc);

/* dvdt_json - the disc's object exactly as `dvdtitles --jsonl PATH` prints
 * it (compact, the PATH as given, a byte of a name that is not UTF-8 as
 * U+FFFD), without the line's newline. Owned by the disc, valid until
 * dvdt_close. The text is made on the first call and kept: later calls
 * return the same pointer, and any number of threads may call this at once
 * on one disc, as with dvdt_format. Returns NULL for a NULL disc, or when
 * memory runs out while the text is made: nothing is kept then, and a
 * later call makes the whole text again. */
DVDT_API const char *DVDT_CALL dvdt_json(const dvdt_disc *disc);

/* Forms of dvdt_format: dvdtitles' own, by their options. */
enum { DVDT_FORM_TABLE = 1, DVDT_FORM_SUMMARY, DVDT_FORM_CSV, DVDT_FORM_CSV_SUMMARY, DVDT_FORM_JSON };
/* What dvdt_format shows: --chapters, --streams, --main-only; and --kind
 * LIST, a bit for each kind of title it names. */
enum { DVDT_SHOW_CHAPTERS = 1, DVDT_SHOW_STREAMS = 2, DVDT_SHOW_MAIN_ONLY = 4 };
enum {
    DVDT_SHOW_FEATURE = 0x10,   /* --kind feature */
    DVDT_SHOW_EPISODE = 0x20,   /* --kind episode */
    DVDT_SHOW_PLAY_ALL = 0x40,  /* --kind playAll */
    DVDT_SHOW_DUPLICATE = 0x80, /* --kind duplicate */
    DVDT_SHOW_DECOY = 0x100,    /* --kind decoy */
    DVDT_SHOW_EXTRA = 0x200     /* --kind extra */
};
/* The bit of DVDT_KIND_FEATURE and the others, each kind from FEATURE to
 * EXTRA: DVDT_SHOW_KIND(DVDT_KIND_DECOY) is DVDT_SHOW_DECOY. */
#define DVDT_SHOW_KIND(kind) (8u << (kind))
/* Added to DVDT_FORM_CSV in dvdt_csv_header: the header of discs opened
 * with DVDT_MAP_ONLY, whose rows have the map's columns alone. */
enum { DVDT_FORM_MAP_ONLY = 0x100 };

/*
 * dvdt_format - the disc exactly as dvdtitles prints it on standard output
 * for this PATH alone, in `form`:
 * - DVDT_FORM_TABLE: the heading and the table (`dvdtitles PATH`); "" for a
 *   PATH that failed, which prints nothing there.
 * - DVDT_FORM_SUMMARY: the line of `dvdtitles --summary PATH`.
 * - DVDT_FORM_CSV: the rows of `dvdtitles --csv PATH` without the header
 *   (dvdt_csv_header gives it); a disc opened with DVDT_MAP_ONLY has the
 *   rows of `--csv --map-only`.
 * - DVDT_FORM_CSV_SUMMARY: the row of `dvdtitles --csv --summary PATH`.
 * - DVDT_FORM_JSON: the object as `dvdtitles --json PATH` lays it out inside
 *   its array: each line indented by two spaces, no line end before or
 *   after it (a host joins elements with ",\n" inside "[\n" and "\n]\n").
 * Lines end in "\n" and CSV rows in "\r\n", as dvdtitles writes them on
 * Linux (on Windows its standard output, in text mode, ends each line in
 * "\r\n"). Names are escaped as dvdtitles escapes them: control characters,
 * bidirectional controls and bytes that are not UTF-8 as \xHH, in every
 * form but the JSON, which gives them exactly.
 *
 * `show` is 0 or any of DVDT_SHOW_*: DVDT_SHOW_CHAPTERS and
 * DVDT_SHOW_STREAMS add their lines to the table (other forms have none);
 * DVDT_SHOW_MAIN_ONLY keeps the main feature alone in the table, the CSV and
 * the JSON. The kind bits (DVDT_SHOW_FEATURE to DVDT_SHOW_EXTRA) keep there
 * only the titles of the kinds set, as --kind LIST does: DVDT_SHOW_FEATURE |
 * DVDT_SHOW_EPISODE is `--kind feature,episode`, what a ripper wants. No
 * kind bit keeps every title; any kind bit leaves out a title without
 * details, which has no kind, so that all six keep every title that has
 * one. `min_length_ms`, when not 0, keeps there only the titles at least
 * that long, as --min-length does (a title without details has no place
 * then); 0 keeps every title. The filters join as dvdtitles' options do: a
 * title is kept when every one given keeps it. The summaries ignore them
 * all, as dvdtitles --summary does.
 *
 * A disc opened with DVDT_MAP_ONLY has no kinds, main feature or lengths:
 * any kind bit, DVDT_SHOW_MAIN_ONLY or a `min_length_ms` other than 0 gives
 * NULL for it, in every form, as dvdtitles refuses --kind, --main-only and
 * --min-length with --map-only.
 *
 * Owned by the disc, valid until dvdt_close. The text of each form and
 * options is made on the first call that asks for it and kept: later calls
 * with the same arguments return the same pointer, and any number of
 * threads may call this at once on one disc (the disc's own lock guards
 * what it keeps). Returns NULL for a NULL disc, a form not listed above,
 * bits of `show` not listed above, a filter on a disc opened with
 * DVDT_MAP_ONLY (above), or memory that ran out.
 */
DVDT_API const char *DVDT_CALL dvdt_format(const dvdt_disc *disc, int form, unsigned show, uint32_t min_length_ms);

/* dvdt_csv_header - the header line of the CSV that dvdt_format's rows go
 * under, with its "\r\n": `form` DVDT_FORM_CSV (the columns of discs read
 * with their details), DVDT_FORM_CSV + DVDT_FORM_MAP_ONLY (those of discs
 * opened with DVDT_MAP_ONLY) or DVDT_FORM_CSV_SUMMARY. A static string;
 * NULL for any other form. */
DVDT_API const char *DVDT_CALL dvdt_csv_header(int form);

/* dvdt_status - the status that dvdt_open (or dvdt_shelf_next) returned
 * for `disc`; DVDT_BAD_ARGUMENT for a NULL disc. */
DVDT_API int DVDT_CALL dvdt_status(const dvdt_disc *disc);

/* dvdt_error - why the PATH gave no title map, the text after
 * "dvdtitles: " of dvdtitles' line, as the JSON's "error"; NULL for a disc
 * that has its map (whatever its status) and for a NULL disc. */
DVDT_API const char *DVDT_CALL dvdt_error(const dvdt_disc *disc);

/* dvdt_label - the volume name of the image or drive that held the disc,
 * as the JSON's "label"; "" when there is none (a folder, a file, an image
 * without one, a PATH that failed); NULL for a NULL disc. */
DVDT_API const char *DVDT_CALL dvdt_label(const dvdt_disc *disc);

/*
 * dvdt_disc_info - what the disc was read from, and what its video
 * manager says beyond its titles, into *info: the JSON's "image", "file",
 * "backup", "fileSystem", "regions", "providerId", "mainTitleUnknown" and
 * "imageCut". The strings are owned by the disc. Like the JSON, the
 * regions, the provider's identifier and why the main feature is unknown
 * are given only when the titles' details were read (not under
 * DVDT_MAP_ONLY). info->size must be at least sizeof(struct dvdt_disc_info).
 */
#if defined(__cplusplus) && defined(__GNUC__)
/* C++ takes the call for a constructor's shadow; it is the C idiom of stat(). */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
DVDT_API int DVDT_CALL dvdt_disc_info(const dvdt_disc *disc, struct dvdt_disc_info *info);
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* dvdt_title_count - the rows of the disc's title map, 0 to 512; 0 for a
 * NULL disc and for a PATH that failed. */
DVDT_API int DVDT_CALL dvdt_title_count(const dvdt_disc *disc);

/*
 * dvdt_title - title `index` (from 0, below dvdt_title_count) into *info.
 *
 * info->size must be at least sizeof(dvdt_title_info) of this header.
 * `title`, `title_set` and `number_in_set` are always written. When the
 * title's details are known, `known` is 1 and the rest is the JSON's; when
 * they are not (DVDT_MAP_ONLY, or its title set could not be read), `known`
 * is 0, `details_error` says why (NULL under DVDT_MAP_ONLY) and the other
 * fields are 0 or NULL.
 */
DVDT_API int DVDT_CALL dvdt_title(const dvdt_disc *disc, int index, dvdt_title_info *info);

/* dvdt_chapter - chapter `chapter_index` (from 0, below the title's
 * `chapters`) of title `title_index` into *info. A title that is not known
 * has no chapters to give: DVDT_BAD_ARGUMENT. */
DVDT_API int DVDT_CALL dvdt_chapter(const dvdt_disc *disc, int title_index, int chapter_index,
                                    dvdt_chapter_info *info);

/* dvdt_audio - audio stream `stream_index` (from 0, below the title's
 * `audio_count`) of title `title_index` into *info, in the JSON's order.
 * A title that is not known has none: DVDT_BAD_ARGUMENT. */
DVDT_API int DVDT_CALL dvdt_audio(const dvdt_disc *disc, int title_index, int stream_index,
                                  dvdt_audio_info *info);

/* dvdt_subtitle - subtitle stream `stream_index` (from 0, below the title's
 * `subtitle_count`) of title `title_index` into *info, in the JSON's order.
 * A title that is not known has none: DVDT_BAD_ARGUMENT. */
DVDT_API int DVDT_CALL dvdt_subtitle(const dvdt_disc *disc, int title_index, int stream_index,
                                     dvdt_subtitle_info *info);

/* dvdt_cell - cell `cell_index` (from 0, below the title's `cell_count`)
 * of title `title_index` into *info, in playback order (of an angle block
 * the first angle's cell). A title that is not known has none:
 * DVDT_BAD_ARGUMENT. */
DVDT_API int DVDT_CALL dvdt_cell(const dvdt_disc *disc, int title_index, int cell_index, dvdt_cell_info *info);

/* dvdt_related_title - entry `related_index` (from 0, below the title's
 * `related_count`) of title `title_index`'s "relatedTitles": a title number
 * from 1 (a decoy's real title, the title a duplicate repeats, the episodes
 * a play-all plays, in its order). 0 for an index or a disc out of range. */
DVDT_API int DVDT_CALL dvdt_related_title(const dvdt_disc *disc, int title_index, int related_index);

/* dvdt_main_title - the main feature's title number (from 1), the JSON's
 * "mainTitle": the title that the first-play chain, or the title menu's own
 * commands, start (through short titles), else the longest title that is no
 * decoy, duplicate or play-all; named only when every title's details are
 * known. 0 when it is unknown, on a disc of episodes, under DVDT_MAP_ONLY,
 * for a PATH that failed and for a NULL disc. */
DVDT_API int DVDT_CALL dvdt_main_title(const dvdt_disc *disc);

/* dvdt_main_title_reason - why: the JSON's "mainTitleReason", "first-play",
 * "title-menu", "longest" or "episodes" (no main feature: the titles are
 * episodes). NULL where dvdt_main_title is 0 for any other cause. Static text. */
DVDT_API const char *DVDT_CALL dvdt_main_title_reason(const dvdt_disc *disc);

/* dvdt_disc_id - the disc's identity, the JSON's "discId": 32 lower-case
 * hexadecimal digits, the MD5 of VIDEO_TS.IFO and then VTS_01_0.IFO to
 * VTS_09_0.IFO (those there are), each whole. NULL when one of them cannot
 * be read whole, under DVDT_MAP_ONLY, for a PATH that failed and for a NULL
 * disc. Owned by the disc. */
DVDT_API const char *DVDT_CALL dvdt_disc_id(const dvdt_disc *disc);

/* dvdt_problem_count - the lines dvdtitles prints on standard error for
 * this disc, in order; 0 for a NULL disc. */
DVDT_API int DVDT_CALL dvdt_problem_count(const dvdt_disc *disc);

/*
 * dvdt_problem - problem `index` (from 0, below dvdt_problem_count): its
 * kind into *kind (DVDT_NOTE, DVDT_READER_LINE or a status, see above) and
 * its text into *message, owned by the disc. The text is what dvdtitles
 * prints after "dvdtitles: "; a reader's line is printed as it is, and is
 * given here without its newline. Neither `kind` nor `message` may be NULL.
 */
DVDT_API int DVDT_CALL dvdt_problem(const dvdt_disc *disc, int index, int *kind, const char **message);

/*
 * dvdt_shelf_open - walk the shelf at `path` (UTF-8), as dvdtitles walks
 * one: its entries in the byte order of their names, each folder's before
 * the next name, into folders that hold no disc down to `max_depth` levels
 * below the shelf (0: its own entries only; -1: no limit), links to folders
 * followed, a folder reached twice skipped. The walk goes as the discs are
 * read: it holds the folders it stands in, never the whole tree, so a shelf
 * of any size costs memory in its depth, not in its entries.
 *
 * The same as dvdt_shelf_open_list with `path` alone and no flags.
 * Returns DVDT_OK with *shelf set for any `path` (one that is not a shelf
 * gives its own result from dvdt_shelf_next, as dvdtitles reads it);
 * DVDT_BAD_ARGUMENT (`path` or `shelf` NULL, `max_depth` below -1) or
 * DVDT_NO_MEMORY with *shelf set to NULL where `shelf` is not NULL. The
 * caller hands the shelf to dvdt_shelf_close.
 */
DVDT_API int DVDT_CALL dvdt_shelf_open(const char *path, int max_depth, dvdt_shelf **shelf);

/*
 * dvdt_shelf_open_list - read the `count` PATHs of `paths` (UTF-8) in turn,
 * as dvdtitles reads its command line: a PATH that is a shelf gives its
 * discs as dvdt_shelf_open walks it, `max_depth` below it, and the shelf
 * itself when it gave none; any other PATH gives its one result, as
 * dvdt_open reads it; on Windows a PATH whose last component holds * or ?
 * gives each name it matches, sorted, or one DVDT_NO_SUCH_PATH result,
 * "no file matches PATH". With DVDT_MAP_ONLY in `flags` only the title maps
 * are read. Each PATH is opened or listed once; none is looked at before
 * dvdt_shelf_next reaches it, and `paths` may be freed once this returns.
 *
 * Returns DVDT_OK with *shelf set, also for a `count` of 0 (nothing to
 * read); DVDT_BAD_ARGUMENT (`shelf` NULL, `paths` NULL with a `count`, a
 * NULL PATH, `max_depth` below -1, a flag not named above) or
 * DVDT_NO_MEMORY with *shelf set to NULL where `shelf` is not NULL.
 */
DVDT_API int DVDT_CALL dvdt_shelf_open_list(const char *const *paths, size_t count, int max_depth, unsigned flags,
                                            dvdt_shelf **shelf);

/* One file of a host's tree of files (dvdt_shelf_open_tree): a dropped
 * folder in a browser, an archive's members, objects under a prefix. */
typedef struct dvdt_tree_file {
    const char *path;      /* UTF-8, '/'-separated, relative to the tree's top: "Films/Alien/VIDEO_TS/VIDEO_TS.IFO" */
    dvdt_reader reader;    /* its bytes, as dvdt_open_reader takes them; reader.length its size */
} dvdt_tree_file;

/*
 * dvdt_shelf_open_tree - walk the `count` files of `files` as
 * dvdt_shelf_open walks a folder called `name` (UTF-8) that holds them
 * and nothing else. The tree's folders are those its paths imply (a folder
 * of no file is not in it), its top always one: a top that is a disc's own
 * folder (it holds VIDEO_TS.IFO, VIDEO_TS.BUP or a VIDEO_TS folder, in any
 * case) gives that disc, read as its folder would be; any other top is a
 * shelf, whose disc folders and files give what dvdt_shelf_next gives for
 * a folder: the same discs in the same order, named "name/relative path"
 * (with the system's separator, as dvdt_shelf_open names them), the same
 * statuses, problems, walk lines and files passed over. Names are looked
 * up in any case as in a folder; the paths themselves are exact, so
 * "a/VIDEO_TS.IFO" and "a/video_ts.ifo" are two files, as on Linux.
 * `max_depth` and `flags` as dvdt_shelf_open_list's.
 *
 * Nothing is read here: each file's `read` is called only from inside
 * dvdt_shelf_next, on its thread, as dvdt_open_reader calls it (no read
 * past a known `length`; a short read asked again; a code returned fails
 * the read as a file's failing read does, with the code's words in the
 * problem), and never after dvdt_shelf_close. The paths (and `name`) are
 * copied here and may be freed once this returns; the readers' contexts
 * must stay usable until dvdt_shelf_close. A file's `length` may be
 * DVDT_LENGTH_UNKNOWN: it is read as a drive's bytes are, without the
 * image-cut check.
 *
 * Returns DVDT_OK with *shelf set (for a `count` of 0 too: an empty
 * folder, DVDT_NO_DISC), for the caller's dvdt_shelf_close. Returns
 * DVDT_BAD_ARGUMENT, reading nothing, for `shelf`, `name`, a file's
 * `path` or its reader's `read` NULL, `files` NULL with a `count`, a
 * reader's `size` below sizeof(dvdt_reader), `max_depth` below -1, a flag
 * not named above, and a path that names no file of a tree: empty,
 * absolute ("/a", on Windows "C:..." too), with an empty, "." or ".."
 * component ("a//b", "a/", "./a", "a/../b"), on Windows holding a
 * backslash; a path given twice; a path that is a file's and also a
 * folder of another's ("a" beside "a/b"). DVDT_NO_MEMORY. Both set
 * *shelf to NULL where `shelf` is not NULL.
 */
DVDT_API int DVDT_CALL dvdt_shelf_open_tree(const dvdt_tree_file *files, size_t count, const char *name,
                                            int max_depth, unsigned flags, dvdt_shelf **shelf);

/*
 * dvdt_shelf_next - read the shelf's next disc.
 *
 * Returns its status, and sets *path to the PATH that names it (the shelf
 * as given, then the names below it; owned by the shelf, valid until the
 * next dvdt_shelf_next or dvdt_shelf_close) and *disc to its disc, as
 * dvdt_open would return them (the caller's, for dvdt_close). A file whose
 * name is no disc image's and that proves to be no disc is passed over, as
 * dvdtitles passes over covers and texts; an entry that could not be looked
 * at, a link to nothing among them, is given with its failure
 * (DVDT_NO_SUCH_PATH, its name and why). When a shelf's walk found no disc
 * at all, one last result is given for the shelf itself: DVDT_NO_DISC, the
 * shelf's path, and a disc that says so.
 *
 * After the last, DVDT_SHELF_END with *path and *disc set to NULL, and so
 * on every later call. DVDT_NO_MEMORY: *disc NULL, *path the item's, and
 * the walk goes on with the next. DVDT_BAD_ARGUMENT for a NULL argument.
 */
DVDT_API int DVDT_CALL dvdt_shelf_next(dvdt_shelf *shelf, const char **path, dvdt_disc **disc);

/* dvdt_shelf_problem_count - the walk's own lines so far, such as a folder
 * reached a second time; they gather as dvdt_shelf_next walks, each before
 * the disc that the walk reached after it. 0 for a NULL shelf. */
DVDT_API int DVDT_CALL dvdt_shelf_problem_count(const dvdt_shelf *shelf);

/* dvdt_shelf_problem - the walk's line `index` (from 0), as dvdt_problem
 * gives a disc's; the message lives until dvdt_shelf_close. */
DVDT_API int DVDT_CALL dvdt_shelf_problem(const dvdt_shelf *shelf, int index, int *kind, const char **message);

/* dvdt_shelf_passed_over_count - the files on the shelves so far that
 * dvdt_shelf_next passed over: files whose names are no disc image's that
 * proved to be no disc (covers, texts). 0 for a NULL shelf. */
DVDT_API int DVDT_CALL dvdt_shelf_passed_over_count(const dvdt_shelf *shelf);

/* dvdt_shelf_close - free the shelf; the discs it gave stay the caller's.
 * NULL is allowed and does nothing. */
DVDT_API void DVDT_CALL dvdt_shelf_close(dvdt_shelf *shelf);

/*
 * dvdt_fold_status - the status of a run of PATHs (dvdtitles' exit status
 * for them all) once one more is read: `run` is the run's status so far
 * (DVDT_OK before the first), `disc` the status of the PATH read. The
 * first failure's status stands; DVDT_DETAILS_INCOMPLETE and
 * DVDT_IMAGE_CUT come after every failure, and DVDT_IMAGE_CUT rather than
 * DVDT_DETAILS_INCOMPLETE. So a host that folds each disc's dvdt_status in
 * turn, from DVDT_OK, ends with what dvdtitles would exit with for the same
 * PATHs, its output written.
 */
DVDT_API int DVDT_CALL dvdt_fold_status(int run, int disc);

/* dvdt_status_text - the word for `status` that every form of dvdtitles
 * says it in, such as "no disc" (its --summary: "PATH: no disc (status
 * 4)"); "unknown status" for a number that is none of the above. A static
 * string, never NULL. */
DVDT_API const char *DVDT_CALL dvdt_status_text(int status);

/* dvdt_version - the library's version, "MAJOR.MINOR.PATCH", the same as
 * titlemap's. A static string. */
DVDT_API const char *DVDT_CALL dvdt_version(void);

/* dvdt_version_number - the library's version as DVDT_VERSION_NUMBER
 * gives the header's: major x 10000 + minor x 100 + patch. */
DVDT_API int DVDT_CALL dvdt_version_number(void);

#ifdef __cplusplus
}
#endif

#endif
