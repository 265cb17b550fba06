"""What a DVD-Video disc holds, read by libdvdtitles: its titles, their
lengths, chapters, angles, picture and streams, and the main feature.

    import dvdtitles
    disc = dvdtitles.open("movie.iso")
    print(disc.main_title.length, [a.language for a in disc.main_title.audio])

open() reads one PATH (a disc's folder, its VIDEO_TS folder or VIDEO_TS.IFO,
a disc image, a drive); scan() reads a shelf, a folder of discs, one disc at
a time. Every value comes from the library's typed calls; Disc.json is
the library's JSON text, given as it is.
"""
from __future__ import annotations

import ctypes
import errno
import io
import os
import threading
from datetime import timedelta
from typing import IO, Callable, Iterator, List, Optional, Sequence, Tuple, Union, cast

from . import _library
from ._model import (NOTE, READER_LINE, SECTOR_BYTES, Audio, BadArgument, Cell, Chapter, Disc, Error, ImageCut,
                     ImageDamaged, Kind, MapUnreadable, NoDisc, NoMemory, NoSuchPath, NotADisc, Problem, Status, Subtitle,
                     Title,
                     Video, error_for, status_of)
from ._version import __version__

__all__ = [
    "open", "scan", "Shelf", "library_version", "library_version_number", "library_path", "__version__",
    "Disc", "Title", "Chapter", "Video", "Audio", "Subtitle", "Problem", "ImageCut", "Status", "NOTE", "READER_LINE",
    "Kind", "Cell",
    "Error", "NoSuchPath", "NoDisc", "NotADisc", "MapUnreadable", "ImageDamaged", "NoMemory", "BadArgument",
]

PathArgument = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
BinaryFile = IO[bytes]

# The deepest max_depth that the library's int holds.
_LARGEST_DEPTH = 2 ** (8 * ctypes.sizeof(ctypes.c_int) - 1) - 1


def library_version() -> str:
    """The version of the libdvdtitles loaded, "MAJOR.MINOR.PATCH"."""
    return _library.library().dvdt_version().decode("ascii")


def library_version_number() -> int:
    """The same version as one number: major x 10000 + minor x 100 + patch."""
    return int(_library.library().dvdt_version_number())


def library_path() -> str:
    """The file of the libdvdtitles loaded: the one beside this module,
    unless DVDTITLES_LIBRARY names another."""
    return str(_library.library()._name)


def _encoded(path: PathArgument) -> Tuple[bytes, str]:
    """The path as the library takes it, and as Disc.path gives it."""
    name = os.fspath(path)
    text = os.fsdecode(name)
    # The library takes UTF-8 on Windows; elsewhere a name is the system's bytes.
    raw = text.encode("utf-8") if os.name == "nt" else os.fsencode(name)
    if b"\0" in raw:
        raise ValueError(f"a path holds no NUL character: {text!r}")
    return raw, text


def _decoded_path(raw: bytes) -> str:
    return raw.decode("utf-8", "replace") if os.name == "nt" else os.fsdecode(raw)


def _text(raw: Optional[bytes]) -> Optional[str]:
    return None if raw is None else raw.decode("utf-8", "replace")


def _known(number: int) -> Optional[int]:
    """The structs' 0 where the JSON has null."""
    return number if number != 0 else None


def _checked(status: int, call: str) -> None:
    # An index below the counts the library gave is never refused: a refusal
    # is the library's fault, and no value is made up in its place.
    if status != Status.OK:
        raise Error(f"libdvdtitles refused {call}: status {status}", status=status)


def _title(library: ctypes.CDLL, handle: object, index: int) -> Title:
    info = _library.TitleInfo(size=ctypes.sizeof(_library.TitleInfo))
    _checked(library.dvdt_title(handle, index, ctypes.byref(info)), f"title {index}")
    if not info.known:
        return Title(number=info.title, title_set=info.title_set, number_in_set=info.number_in_set, known=False,
                     error=_text(info.details_error), length=None, seconds=None, frame_rate=None, chapters=None,
                     angles=None, video=None, audio=None, subtitles=None, bytes=None)
    chapters = []
    for number in range(info.chapters):
        chapter = _library.ChapterInfo(size=ctypes.sizeof(_library.ChapterInfo))
        _checked(library.dvdt_chapter(handle, index, number, ctypes.byref(chapter)),
                 f"chapter {number} of title {index}")
        chapters.append(Chapter(number + 1, timedelta(milliseconds=chapter.start_ms),
                                timedelta(milliseconds=chapter.length_ms)))
    audio = []
    for number in range(info.audio_count):
        stream = _library.AudioInfo(size=ctypes.sizeof(_library.AudioInfo))
        _checked(library.dvdt_audio(handle, index, number, ctypes.byref(stream)), f"audio {number} of title {index}")
        audio.append(Audio(format=_text(stream.format), channels=stream.channels,
                           sample_rate=_known(stream.sample_rate), language=_text(stream.language),
                           kind=_text(stream.kind), stream_id=_known(stream.stream_id),
                           bits_per_sample=_known(stream.bits_per_sample)))
    subtitles = []
    for number in range(info.subtitle_count):
        stream = _library.SubtitleInfo(size=ctypes.sizeof(_library.SubtitleInfo))
        _checked(library.dvdt_subtitle(handle, index, number, ctypes.byref(stream)),
                 f"subtitle {number} of title {index}")
        subtitles.append(Subtitle(language=_text(stream.language), kind=_text(stream.kind),
                                  stream_id=stream.stream_id))
    cells = []
    for number in range(info.cell_count):
        cell = _library.CellInfo(size=ctypes.sizeof(_library.CellInfo))
        _checked(library.dvdt_cell(handle, index, number, ctypes.byref(cell)), f"cell {number} of title {index}")
        cells.append(Cell(vob_id=cell.vob_id, cell_id=cell.cell_id, first_sector=cell.first_sector,
                          last_sector=cell.last_sector, length=timedelta(milliseconds=cell.length_ms)))
    kind = _library.KIND_NAMES.get(info.kind)
    return Title(number=info.title, title_set=info.title_set, number_in_set=info.number_in_set, known=True,
                 error=None, length=timedelta(milliseconds=info.length_ms), seconds=info.length_ms / 1000,
                 frame_rate=info.frame_rate_milli / 1000, chapters=chapters, angles=info.angles,
                 video=Video(standard=_text(info.standard), aspect=_text(info.aspect), width=_known(info.width),
                             height=_known(info.height)),
                 audio=audio, subtitles=subtitles, bytes=info.sectors * SECTOR_BYTES, cells=cells,
                 kind=Kind(kind) if kind is not None else None, kind_reason=_text(info.kind_reason),
                 related_titles=[library.dvdt_related_title(handle, index, number)
                                 for number in range(info.related_count)])


def _problems(problem: Callable[..., int], handle: object, start: int, count: int, what: str) -> List[Problem]:
    """Problems `start` to `count` through `problem`, dvdt_problem or dvdt_shelf_problem."""
    problems = []
    for index in range(start, count):
        kind = ctypes.c_int()
        message = ctypes.c_char_p()
        _checked(problem(handle, index, ctypes.byref(kind), ctypes.byref(message)), f"{what} problem {index}")
        problems.append(Problem(kind.value, _text(message.value) or ""))
    return problems


def _regions(mask: int) -> List[int]:
    """The regions of dvdt_disc_info's mask: bit 0 for region 1."""
    return [region for region in range(1, 9) if mask & (1 << (region - 1))]


class _Forms:
    """A disc of the library's, kept open for its printed forms: dvdt_format
    makes each on first asking and keeps it until dvdt_close, which comes
    when the last Disc holding it goes."""

    def __init__(self, library: ctypes.CDLL, handle: object, map_only: bool):
        self._library = library
        self._handle = handle
        self._map_only = map_only

    def text(self, form: int, show: int, minimum: int) -> str:
        text = self._library.dvdt_format(self._handle, form, show, minimum)
        if text is None:
            raise NoMemory(f"libdvdtitles gave no form {form} of the disc: out of memory")
        return text.decode("utf-8")

    @property
    def map_only(self) -> bool:
        return self._map_only

    def header(self, form: int) -> str:
        if form == _library.FORM_CSV and self._map_only:
            form |= _library.FORM_MAP_ONLY
        return self._library.dvdt_csv_header(form).decode("utf-8")

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self._library.dvdt_close(self._handle)
            self._handle = None


def _json(library: ctypes.CDLL, handle: object) -> str:
    """The disc's JSON, which dvdt_json makes on first asking."""
    text = library.dvdt_json(handle)
    if text is None:
        raise NoMemory("libdvdtitles gave no JSON of the disc: out of memory")
    return text.decode("utf-8")


def _disc(library: ctypes.CDLL, handle: object, path: str, forms: Optional[_Forms] = None) -> Disc:
    """Everything of `handle` copied into Python values; the caller closes it."""
    info = _library.DiscInfo(size=ctypes.sizeof(_library.DiscInfo))
    _checked(library.dvdt_disc_info(handle, ctypes.byref(info)), "the disc's info")
    titles = [_title(library, handle, index) for index in range(library.dvdt_title_count(handle))]
    main = library.dvdt_main_title(handle)
    return Disc(path=path, label=_text(library.dvdt_label(handle)) or None, file=_text(info.file),
                status=status_of(library.dvdt_status(handle)), error=_text(library.dvdt_error(handle)),
                backup=bool(info.backup), titles=titles,
                main_title=titles[main - 1] if 0 < main <= len(titles) else None,
                problems=_problems(library.dvdt_problem, handle, 0, library.dvdt_problem_count(handle), "disc"),
                regions=_regions(info.regions) if info.regions_known else None,
                image_cut=ImageCut(info.image_sectors, info.recorded_sectors) if info.image_cut else None,
                json=_json(library, handle), image=_text(info.image),
                file_system=_text(info.file_system), provider_id=_text(info.provider_id),
                main_title_unknown=_text(info.main_title_unknown),
                main_title_reason=_text(library.dvdt_main_title_reason(handle)),
                disc_id=_text(library.dvdt_disc_id(handle)), _forms=forms)


def _taken(library: ctypes.CDLL, handle: object, path: str, map_only: bool = False) -> Disc:
    """The Disc of `handle`, which it holds from now on for its forms."""
    return _disc(library, handle, path, _Forms(library, handle, map_only))


def _is_file_object(source: object) -> bool:
    return not isinstance(source, (str, bytes, os.PathLike)) and hasattr(source, "seek") and (
        hasattr(source, "readinto") or hasattr(source, "read"))


def _length_of(source: BinaryFile) -> int:
    """The object's size, where its seek reaches its end; the position it
    had is left as it was."""
    try:
        start = source.tell()
        end = source.seek(0, io.SEEK_END)
        source.seek(start)
    except (OSError, ValueError, AttributeError):
        return _library.LENGTH_UNKNOWN
    return end if isinstance(end, int) and end >= 0 else _library.LENGTH_UNKNOWN


class _FileReads:
    """The library's read callback over a file object. No exception may
    cross into the library: the first one raised is kept, and its read
    fails with the OSError's errno or EIO."""

    def __init__(self, source: BinaryFile):
        self.source = source
        self.readinto = getattr(source, "readinto", None)
        self.raised: Optional[BaseException] = None
        self.function = _library.ReadFunction(self._read)

    def _read(self, _context, position, buffer, length, delivered):
        try:
            self.source.seek(position)
            view = memoryview((ctypes.c_char * length).from_address(buffer)).cast("B")
            got = 0
            # Asked again until the object ends: a read may deliver fewer.
            while got < length:
                if self.readinto is not None:
                    count = self.readinto(view[got:])
                else:
                    data = self.source.read(length - got)
                    count = len(data)
                    view[got:got + count] = data
                if not count:
                    break
                got += count
            delivered[0] = got
            return 0
        except BaseException as failure:  # noqa: B036 - nothing may cross the C boundary
            if self.raised is None:
                self.raised = failure
            code = getattr(failure, "errno", None)
            return code if isinstance(failure, OSError) and isinstance(code, int) and code > 0 else errno.EIO


def _open_file_object(source: BinaryFile, map_only: bool, name: Optional[str]) -> Disc:
    shown = name if name is not None else getattr(source, "name", None)
    if not isinstance(shown, str):
        shown = f"<{type(source).__name__}>"
    raw = shown.encode("utf-8", "surrogateescape")
    if b"\0" in raw:
        raise ValueError(f"a name holds no NUL character: {shown!r}")
    reads = _FileReads(source)
    reader = _library.Reader(size=ctypes.sizeof(_library.Reader), context=None, length=_length_of(source),
                             read=reads.function)
    library = _library.library()
    handle = _library.DiscPointer()
    try:
        start: Optional[int] = source.tell()
    except (OSError, ValueError, AttributeError):
        start = None
    status = library.dvdt_open_reader(ctypes.byref(reader), raw, _library.MAP_ONLY if map_only else 0,
                                      ctypes.byref(handle))
    if start is not None:
        try:
            source.seek(start)  # where the caller left it
        except (OSError, ValueError):
            pass
    if reads.raised is not None and not isinstance(reads.raised, Exception):
        if handle:
            library.dvdt_close(handle)
        raise reads.raised  # Ctrl-C and the like end the read, as they would anywhere
    if not handle:
        raise error_for(status, f"{shown}: {library.dvdt_status_text(status).decode('utf-8')}", shown) \
            from reads.raised
    disc = _taken(library, handle, shown, map_only)
    if disc.error is not None:
        raise error_for(disc.status, disc.error, shown, disc) from reads.raised
    return disc


def open(path: Union[PathArgument, BinaryFile], map_only: bool = False, *,  # noqa: A001 - the package's verb
         name: Optional[str] = None) -> Disc:
    """Reads the disc at `path`: a disc's folder, its VIDEO_TS folder or
    VIDEO_TS.IFO, a disc image or a drive (a shelf is scan's); or the disc
    image that a binary file object holds (anything with seek, and readinto
    or read: an open file, io.BytesIO, a ZIP's member, an fsspec file).

    A file object's image is read where it lies, as the image file would
    be; the Disc's path is `name`, else the object's `name` when that is a
    str, else "<TYPE>" (such as "<BytesIO>"). An exception that its reads
    raise fails that read (with the OSError's errno, else EIO), and is the
    cause (__cause__) of the Error raised when no map was read.

    Returns the Disc, also when some titles have no details
    (Status.DETAILS_INCOMPLETE) or the image is cut short (Status.IMAGE_CUT).
    Raises the Error subclass of the status when the PATH gives no title map:
    NoSuchPath, NoDisc, NotADisc, MapUnreadable, ImageDamaged (NoMemory when
    memory runs out). With map_only, only the title map is read.
    """
    if _is_file_object(path):
        return _open_file_object(cast(BinaryFile, path), map_only, name)
    if name is not None:
        raise TypeError("name= is for a file object; a PATH is its own name")
    raw, text = _encoded(cast(PathArgument, path))
    library = _library.library()
    handle = _library.DiscPointer()
    status = library.dvdt_open(raw, _library.MAP_ONLY if map_only else 0, ctypes.byref(handle))
    if not handle:
        raise error_for(status, f"{text}: {library.dvdt_status_text(status).decode('utf-8')}", text)
    disc = _taken(library, handle, text, map_only)
    if disc.error is not None:
        raise error_for(disc.status, disc.error, text, disc)
    return disc


class Shelf(Iterator[Disc]):
    """The discs of a shelf, read one at a time as the walk reaches them.

    A disc that fails comes as a Disc with `error` and `status`. The walk's
    own problems (a folder reached twice) gather in `problems`. The walk's
    handle is freed when the last disc has come, on close(), at the end of a
    `with` block, or when the Shelf is collected.
    """

    def __init__(self, folder: PathArgument, max_depth: Optional[int] = None):
        self._open([folder], max_depth)

    @classmethod
    def _of_paths(cls, paths: Sequence[PathArgument], max_depth: Optional[int] = None) -> "Shelf":
        """The discs of each of `paths` in turn, as dvdtitles reads its command
        line: a shelf's discs, any other PATH's own result."""
        shelf = cls.__new__(cls)
        shelf._open(paths, max_depth)
        return shelf

    def _open(self, paths: Sequence[PathArgument], max_depth: Optional[int]) -> None:
        if max_depth is not None and (isinstance(max_depth, bool) or not isinstance(max_depth, int)):
            raise TypeError(f"max_depth is an int or None, not {type(max_depth).__name__}")
        if max_depth is not None and max_depth < 0:
            raise ValueError(f"max_depth is 0 or more, or None for no limit: {max_depth}")
        if max_depth is not None and max_depth > _LARGEST_DEPTH:
            raise OverflowError(f"max_depth is at most {_LARGEST_DEPTH}, or None for no limit: {max_depth}")
        encoded = [_encoded(path) for path in paths]
        self.path = ", ".join(text for _, text in encoded)
        self.problems: List[Problem] = []
        self._lock = threading.Lock()
        self._library = _library.library()
        self._handle = _library.ShelfPointer()
        raws = (ctypes.c_char_p * len(encoded))(*(raw for raw, _ in encoded))
        status = self._library.dvdt_shelf_open_list(raws, len(encoded), -1 if max_depth is None else max_depth, 0,
                                                    ctypes.byref(self._handle))
        if not self._handle:
            raise error_for(status, f"{self.path}: {self._library.dvdt_status_text(status).decode('utf-8')}",
                            self.path)

    def __iter__(self) -> "Shelf":
        return self

    def __next__(self) -> Disc:
        # A walk is one thread's at a time.
        with self._lock:
            if not self._handle:
                raise StopIteration
            path = ctypes.c_char_p()
            handle = _library.DiscPointer()
            status = self._library.dvdt_shelf_next(self._handle, ctypes.byref(path), ctypes.byref(handle))
            self.problems += _problems(self._library.dvdt_shelf_problem, self._handle, len(self.problems),
                                       self._library.dvdt_shelf_problem_count(self._handle), "shelf")
            if status == _library.SHELF_END:
                self._close()
                raise StopIteration
            item = _decoded_path(path.value or b"")
            if not handle:
                # Out of memory for this disc: the walk goes on with the next.
                raise error_for(status, f"{item}: {self._library.dvdt_status_text(status).decode('utf-8')}", item)
            return _taken(self._library, handle, item)

    def _close(self) -> None:
        if self._handle:
            self._library.dvdt_shelf_close(self._handle)
            self._handle = _library.ShelfPointer()

    def close(self) -> None:
        """Ends the walk and frees it; the discs given stay valid."""
        with self._lock:
            self._close()

    def __enter__(self) -> "Shelf":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A Shelf left unfinished, or one whose opening failed half-way.
        if getattr(self, "_handle", None):
            self._close()


def scan(folder: PathArgument, max_depth: Optional[int] = None) -> Shelf:
    """The discs of the shelf at `folder`, each as soon as the walk reads it,
    in the byte order of the names, into folders down to `max_depth` levels
    below it (0: its own entries; None: no limit). A PATH that is no shelf
    gives its own one result. The walk lists each folder as it reaches it,
    and holds only the folders it stands in. A max_depth that is no int
    raises TypeError, a negative one ValueError, and one beyond what the
    library's int holds OverflowError."""
    return Shelf(folder, max_depth)
