#!/usr/bin/env python3
"""Prints the title map of a DVD-Video disc through the titlemap library."""
import argparse
import ctypes
import ctypes.util
import os
import sys


class TitleMapEntry(ctypes.Structure):
    _fields_ = [("vtsNumber", ctypes.c_int32), ("vtsTitleNumber", ctypes.c_int32)]


LIBRARY_NAME = "titlemap.dll" if os.name == "nt" else "libtitlemap.so.1"
VIDEO_MANAGER = b"DVDVIDEO-VMG"
MAX_TITLES = 512  # TITLEMAP_MAX_TITLES


def load_library():
    """The library beside this script, else the one the system's search finds."""
    tried = []
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    if os.path.isfile(beside):
        try:
            return ctypes.CDLL(beside)
        except OSError as failure:
            tried.append(f"{beside} ({failure})")
    else:
        tried.append(f"{beside} (no such file)")
    found = ctypes.util.find_library("titlemap")
    if found:
        try:
            return ctypes.CDLL(found)
        except OSError as failure:
            tried.append(f'{found}, from find_library("titlemap") ({failure})')
    else:
        tried.append('find_library("titlemap") (found none)')
    raise OSError("no titlemap library could be loaded; tried " + "; ".join(tried) + "; --library names one")


def load_start(library):
    """start, and the name of the library it lies in, for messages."""
    # start is cdecl on Windows too, so CDLL, not WinDLL.
    loaded = ctypes.CDLL(library) if library else load_library()
    start = loaded.start
    start.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.POINTER(TitleMapEntry))]
    start.restype = ctypes.c_int32
    return start, loaded._name


def encoded(path):
    # c_char_p takes bytes only. Windows' library opens a UTF-8 name when the
    # ANSI code page cannot spell it; elsewhere a name is the system's bytes.
    return path.encode("utf-8") if os.name == "nt" else os.fsencode(path)


def video_manager(disc):
    for candidate in (os.path.join(disc, "VIDEO_TS", "VIDEO_TS.IFO"), os.path.join(disc, "VIDEO_TS.IFO"), disc):
        if os.path.isfile(candidate):
            return candidate
    raise OSError(f"{disc} holds no VIDEO_TS.IFO")


def title_map(start, library, path):
    """The rows as (title set, title number) pairs, one per title."""
    # Any other file gives the count and rows of the last map read, so the
    # host checks what it passes.
    with open(path, "rb") as file:
        if file.read(len(VIDEO_MANAGER)) != VIDEO_MANAGER:
            raise ValueError(f"{path} is not a video manager's file")
    rows = ctypes.POINTER(TitleMapEntry)()
    count = start(encoded(path), ctypes.byref(rows))
    # Rows beyond what the library gave are memory it never meant: a count
    # outside the contract is refused, never read.
    if count < 0 or count > MAX_TITLES or (count > 0 and not rows):
        outside = count < 0 or count > MAX_TITLES
        gave = f"{count} titles" + (f", where 0 to {MAX_TITLES} are allowed" if outside else " and no map")
        raise OSError(f"the library {library} broke its contract for {path}: its start gave {gave}")
    if not rows:
        raise OSError(f"the title map of {path} could not be read")
    # The library's rows change on its next call: copy them now.
    return [(rows[i].vtsNumber, rows[i].vtsTitleNumber) for i in range(count)]


def parser():
    result = argparse.ArgumentParser(
        prog="start_example.py",
        description=__doc__,
        epilog="It prints one line per title, \"title N: title set S, title T\", and exits 0; "
        "on a failure it prints why on standard error and exits 1 (2 for a wrong command line). "
        f"Without --library it loads {LIBRARY_NAME} from beside this script, else the library that "
        'ctypes.util.find_library("titlemap") finds: on Linux through ldconfig\'s cache, the linker\'s '
        "folders and LD_LIBRARY_PATH, each of which must hold libtitlemap.so, as an install does; "
        "on Windows through PATH.",
    )
    result.add_argument("--library", metavar="LIBRARY", help=f"the library file to load ({LIBRARY_NAME})")
    result.add_argument("disc", metavar="DISC", help="the disc's folder, its VIDEO_TS folder or its VIDEO_TS.IFO")
    return result


def main(arguments):
    options = parser().parse_args(arguments)
    try:
        start, library = load_start(options.library)
        titles = title_map(start, library, video_manager(options.disc))
    except (OSError, ValueError) as failure:
        print(f"start_example: {failure}", file=sys.stderr)
        return 1
    for number, (title_set, title_in_set) in enumerate(titles, 1):
        print(f"title {number}: title set {title_set}, title {title_in_set}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
