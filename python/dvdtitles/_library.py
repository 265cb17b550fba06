"""libdvdtitles through ctypes: finding the library, its calls and its structs.

The structs mirror api/dvdtitles.h field for field; each begins with `size`,
which the library reads to know how much of the struct it may write.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import List, Optional

from ._version import LIBRARY_FILE as LIBRARY_NAME

LIBRARY_VARIABLE = "DVDTITLES_LIBRARY"

# The statuses are _model.Status; the walk's end is the one that no PATH has.
SHELF_END = -1
MAP_ONLY = 1
FORM_TABLE, FORM_SUMMARY, FORM_CSV, FORM_CSV_SUMMARY, FORM_JSON = 1, 2, 3, 4, 5
FORM_MAP_ONLY = 0x100
SHOW_CHAPTERS, SHOW_STREAMS, SHOW_MAIN_ONLY = 1, 2, 4


class DiscHandle(ctypes.Structure):
    """The library's dvdt_disc, opaque."""


class ShelfHandle(ctypes.Structure):
    """The library's dvdt_shelf, opaque."""


DiscPointer = ctypes.POINTER(DiscHandle)
ShelfPointer = ctypes.POINTER(ShelfHandle)


class DiscInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("image", ctypes.c_char_p),
        ("file", ctypes.c_char_p),
        ("backup", ctypes.c_int32),
        ("file_system", ctypes.c_char_p),
        ("regions_known", ctypes.c_int32),
        ("regions", ctypes.c_uint32),
        ("provider_id", ctypes.c_char_p),
        ("main_title_unknown", ctypes.c_char_p),
        ("image_cut", ctypes.c_int32),
        ("image_sectors", ctypes.c_uint64),
        ("recorded_sectors", ctypes.c_uint64),
    ]


class TitleInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("title", ctypes.c_int32),
        ("title_set", ctypes.c_int32),
        ("number_in_set", ctypes.c_int32),
        ("known", ctypes.c_int32),
        ("details_error", ctypes.c_char_p),
        ("length_ms", ctypes.c_uint64),
        ("frame_rate_milli", ctypes.c_uint32),
        ("chapters", ctypes.c_int32),
        ("angles", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("audio_count", ctypes.c_int32),
        ("subtitle_count", ctypes.c_int32),
        ("standard", ctypes.c_char_p),
        ("aspect", ctypes.c_char_p),
        ("sectors", ctypes.c_uint64),
        ("cell_count", ctypes.c_int32),
        ("kind", ctypes.c_int32),
        ("kind_reason", ctypes.c_char_p),
        ("related_count", ctypes.c_int32),
    ]


class CellInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("vob_id", ctypes.c_int32),
        ("cell_id", ctypes.c_int32),
        ("first_sector", ctypes.c_uint32),
        ("last_sector", ctypes.c_uint32),
        ("length_ms", ctypes.c_uint64),
    ]


# dvdt_title_info's kind: DVDT_KIND_FEATURE and the rest, by their JSON names.
KIND_NAMES = {1: "feature", 2: "episode", 3: "playAll", 4: "duplicate", 5: "decoy", 6: "extra"}


class ChapterInfo(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("start_ms", ctypes.c_uint64), ("length_ms", ctypes.c_uint64)]


class AudioInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("format", ctypes.c_char_p),
        ("language", ctypes.c_char_p),
        ("kind", ctypes.c_char_p),
        ("channels", ctypes.c_int32),
        ("sample_rate", ctypes.c_int32),
        ("bits_per_sample", ctypes.c_int32),
        ("stream_id", ctypes.c_int32),
    ]


class SubtitleInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("language", ctypes.c_char_p),
        ("kind", ctypes.c_char_p),
        ("stream_id", ctypes.c_int32),
    ]


LENGTH_UNKNOWN = 2**64 - 1

# int read(void *context, uint64_t position, void *buffer, size_t length, size_t *delivered), cdecl.
ReadFunction = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t,
                                ctypes.POINTER(ctypes.c_size_t))


class Reader(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("context", ctypes.c_void_p),
        ("length", ctypes.c_uint64),
        ("read", ReadFunction),
    ]


_INT = ctypes.c_int
_TEXT = ctypes.c_char_p
_PROTOTYPES = {
    "dvdt_open": (_INT, [_TEXT, ctypes.c_uint, ctypes.POINTER(DiscPointer)]),
    "dvdt_open_reader": (_INT, [ctypes.POINTER(Reader), _TEXT, ctypes.c_uint, ctypes.POINTER(DiscPointer)]),
    "dvdt_close": (None, [DiscPointer]),
    "dvdt_json": (_TEXT, [DiscPointer]),
    "dvdt_format": (_TEXT, [DiscPointer, _INT, ctypes.c_uint, ctypes.c_uint32]),
    "dvdt_csv_header": (_TEXT, [_INT]),
    "dvdt_status": (_INT, [DiscPointer]),
    "dvdt_error": (_TEXT, [DiscPointer]),
    "dvdt_label": (_TEXT, [DiscPointer]),
    "dvdt_disc_info": (_INT, [DiscPointer, ctypes.POINTER(DiscInfo)]),
    "dvdt_title_count": (_INT, [DiscPointer]),
    "dvdt_title": (_INT, [DiscPointer, _INT, ctypes.POINTER(TitleInfo)]),
    "dvdt_chapter": (_INT, [DiscPointer, _INT, _INT, ctypes.POINTER(ChapterInfo)]),
    "dvdt_audio": (_INT, [DiscPointer, _INT, _INT, ctypes.POINTER(AudioInfo)]),
    "dvdt_subtitle": (_INT, [DiscPointer, _INT, _INT, ctypes.POINTER(SubtitleInfo)]),
    "dvdt_cell": (_INT, [DiscPointer, _INT, _INT, ctypes.POINTER(CellInfo)]),
    "dvdt_related_title": (_INT, [DiscPointer, _INT, _INT]),
    "dvdt_main_title": (_INT, [DiscPointer]),
    "dvdt_main_title_reason": (_TEXT, [DiscPointer]),
    "dvdt_disc_id": (_TEXT, [DiscPointer]),
    "dvdt_problem_count": (_INT, [DiscPointer]),
    "dvdt_problem": (_INT, [DiscPointer, _INT, ctypes.POINTER(_INT), ctypes.POINTER(_TEXT)]),
    "dvdt_shelf_open": (_INT, [_TEXT, _INT, ctypes.POINTER(ShelfPointer)]),
    "dvdt_shelf_open_list": (_INT, [ctypes.POINTER(_TEXT), ctypes.c_size_t, _INT, ctypes.c_uint,
                                    ctypes.POINTER(ShelfPointer)]),
    "dvdt_shelf_next": (_INT, [ShelfPointer, ctypes.POINTER(_TEXT), ctypes.POINTER(DiscPointer)]),
    "dvdt_shelf_problem_count": (_INT, [ShelfPointer]),
    "dvdt_shelf_problem": (_INT, [ShelfPointer, _INT, ctypes.POINTER(_INT), ctypes.POINTER(_TEXT)]),
    "dvdt_shelf_close": (None, [ShelfPointer]),
    "dvdt_fold_status": (_INT, [_INT, _INT]),
    "dvdt_status_text": (_TEXT, [_INT]),
    "dvdt_version": (_TEXT, []),
    "dvdt_version_number": (_INT, []),
}

_loaded: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def _candidates() -> List[str]:
    """The files to try, in order: the one the variable names alone, else
    the one beside this module, then the system's search."""
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        return [named]
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    found = ctypes.util.find_library("dvdtitles")
    return [beside, LIBRARY_NAME] + ([found] if found and found != LIBRARY_NAME else [])


def _load() -> ctypes.CDLL:
    tried = []
    for candidate in _candidates():
        try:
            # Every call is cdecl, on Windows too: CDLL, not WinDLL.
            library = ctypes.CDLL(candidate)
        except OSError as failure:
            tried.append(f"{candidate} ({failure})")
            continue
        missing = [name for name in _PROTOTYPES if not hasattr(library, name)]
        if missing:
            tried.append(f"{candidate} (it lacks {', '.join(missing)})")
            continue
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        return library
    raise OSError("libdvdtitles could not be loaded; tried " + "; ".join(tried) +
                  f"; {LIBRARY_VARIABLE} may name the library's file")


def library() -> ctypes.CDLL:
    """libdvdtitles, loaded on first use."""
    global _loaded
    if _loaded is None:
        with _loading:
            if _loaded is None:
                _loaded = _load()
    return _loaded
