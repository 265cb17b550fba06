"""What a disc gives, as Python values: the statuses, the exceptions and the
frozen dataclasses that open() and scan() return."""
from __future__ import annotations

import enum
import json as _json
from dataclasses import dataclass, field
from datetime import timedelta
from typing import Any, Dict, Iterable, List, Optional, Protocol, Union

from ._library import FORM_CSV, FORM_CSV_SUMMARY, FORM_SUMMARY, FORM_TABLE, SHOW_CHAPTERS, SHOW_MAIN_ONLY, SHOW_STREAMS


class Status(enum.IntEnum):
    """A PATH's status: dvdtitles' exit status for the same PATH, named as
    dvdtitles.h names it without "DVDT_" (a test holds the two together)."""

    OK = 0
    NO_SUCH_PATH = 3
    NO_DISC = 4
    NOT_A_DISC = 5
    MAP_UNREADABLE = 6
    IMAGE_DAMAGED = 8
    DETAILS_INCOMPLETE = 10
    IMAGE_CUT = 11
    NO_MEMORY = 12
    BAD_ARGUMENT = 13


def status_of(number: int) -> Union[Status, int]:
    """The Status for `number`, or the number itself from a newer library."""
    try:
        return Status(number)
    except ValueError:
        return number


# The sectors that dvdt_title_info counts a title's size in.
SECTOR_BYTES = 2048

# A problem's kind: one of these, else the status that the problem stands for.
NOTE = 0
READER_LINE = 1


@dataclass(frozen=True)
class Problem:
    """A line that dvdtitles would print on standard error, without "dvdtitles: "."""

    kind: int
    message: str


@dataclass(frozen=True)
class Chapter:
    number: int
    start: timedelta
    length: timedelta


@dataclass(frozen=True)
class Video:
    standard: Optional[str]
    aspect: Optional[str]
    width: Optional[int]
    height: Optional[int]


@dataclass(frozen=True)
class Audio:
    format: Optional[str]
    channels: int
    sample_rate: Optional[int]
    language: Optional[str]
    kind: Optional[str]
    stream_id: Optional[int]
    bits_per_sample: Optional[int]


@dataclass(frozen=True)
class Subtitle:
    language: Optional[str]
    kind: Optional[str]
    stream_id: int


class Kind(str, enum.Enum):
    """What a title is, as the JSON's "kind" names it."""

    FEATURE = "feature"
    EPISODE = "episode"
    PLAY_ALL = "playAll"
    DUPLICATE = "duplicate"
    DECOY = "decoy"
    EXTRA = "extra"


@dataclass(frozen=True)
class Cell:
    """A cell as the title plays it: its VOB id and cell id in the title set
    (both 0 where the chain names none), its sectors counted from the set's
    title VOB files, and its playback time as this title gives it."""

    vob_id: int
    cell_id: int
    first_sector: int
    last_sector: int
    length: timedelta


@dataclass(frozen=True)
class ImageCut:
    """An image file shorter than its file system: the sectors it holds and
    the sectors its file system records."""

    sectors: int
    recorded: int


@dataclass(frozen=True)
class Title:
    """One row of the title map, with its details when they are known; each
    detail is None when they are not (map_only, or a title set that could
    not be read, which `error` explains)."""

    number: int
    title_set: int
    number_in_set: int
    known: bool
    error: Optional[str]
    length: Optional[timedelta]
    seconds: Optional[float]
    frame_rate: Optional[float]
    chapters: Optional[List[Chapter]]
    angles: Optional[int]
    video: Optional[Video]
    audio: Optional[List[Audio]]
    subtitles: Optional[List[Subtitle]]
    bytes: Optional[int]
    # What the title is, why, and the titles that says it of ("relatedTitles").
    cells: Optional[List[Cell]] = None
    kind: Optional[Kind] = None
    kind_reason: Optional[str] = None
    related_titles: Optional[List[int]] = None


@dataclass(frozen=True)
class Disc:
    """One PATH's result. A PATH that gave no title map has `error` set and
    no titles; scan() gives such discs, open() raises instead."""

    path: str
    label: Optional[str]
    file: Optional[str]
    status: Union[Status, int]
    error: Optional[str]
    backup: bool
    titles: List[Title]
    main_title: Optional[Title]
    problems: List[Problem]
    regions: Optional[List[int]]
    image_cut: Optional[ImageCut]
    # The text, kept out of the repr, which the fields above already tell.
    json: str = field(repr=False)
    # The disc image or drive that holds `file`; None for a file on its own.
    image: Optional[str] = None
    # "iso9660" where an image's UDF file system was damaged and its ISO 9660 one served.
    file_system: Optional[str] = None
    # The video manager's provider identifier, where details were read and it gives one.
    provider_id: Optional[str] = None
    # Why main_title is None though details were read: "titles 3, 4 have no details".
    main_title_unknown: Optional[str] = None
    # Why main_title is the one ("first-play", "title-menu", "longest"), or
    # "episodes" where there is none; and the disc's identity (an MD5 in hex).
    main_title_reason: Optional[str] = None
    disc_id: Optional[str] = None
    # The library's disc, kept for its printed forms (to_text, to_csv); closed with the last Disc that holds it.
    _forms: Optional["Forms"] = field(default=None, repr=False, compare=False)

    def to_dict(self) -> Dict[str, Any]:
        """The object that `dvdtitles --json` prints for this PATH, as Python values (a fresh copy):
        the library's JSON text parsed for the caller, which the fields above do not come from."""
        result: Dict[str, Any] = _json.loads(self.json)
        return result

    def to_text(self, *, summary: bool = False, chapters: bool = False, streams: bool = False,
                main_only: bool = False, min_length: Optional[Length] = None,
                kinds: Optional[Kinds] = None) -> str:
        """What `dvdtitles PATH` prints for this disc alone, byte for byte: its
        heading and table ("" for a PATH that gave no map, which prints nothing
        there), or with `summary` the line of `dvdtitles --summary PATH`. Lines
        end in "\\n"; names are escaped as dvdtitles escapes them.

        `chapters` and `streams` add their lines under each title, as
        --chapters and --streams do; `main_only` keeps the main feature alone,
        as --main-only; `min_length` (a timedelta, or seconds) keeps the titles
        at least that long, as --min-length, where None or 0 keeps every title;
        `kinds` (Kind values or their names, "feature", "playAll", or one of
        them alone) keeps the titles of those kinds, as --kind LIST, where None
        keeps every title. The summary ignores them all, as --summary does; a
        disc read with map_only has no kinds, main feature or lengths and
        refuses `kinds`, `main_only` and `min_length` with ValueError, as
        --map-only refuses --kind, --main-only and --min-length.
        """
        forms = self._library_forms()
        shown_kinds = kinds_shown(kinds, forms.map_only)
        minimum = milliseconds_of(min_length)
        refuse_on_map(forms.map_only, main_only, minimum)
        if summary:
            return forms.text(FORM_SUMMARY, 0, 0)
        show = (SHOW_CHAPTERS if chapters else 0) | (SHOW_STREAMS if streams else 0) | (
            SHOW_MAIN_ONLY if main_only else 0) | shown_kinds
        return forms.text(FORM_TABLE, show, minimum)

    def to_csv(self, *, summary: bool = False, header: bool = True, main_only: bool = False,
               min_length: Optional[Length] = None, kinds: Optional[Kinds] = None) -> str:
        """What `dvdtitles --csv PATH` prints for this disc alone, byte for
        byte: with `header` (the default) the header line, then a row for each
        title (one row for the disc where no title is shown); with `summary`
        the disc's one row of `--csv --summary`. A disc read with map_only has
        the columns of `--csv --map-only`. Rows end in "\\r\\n" (RFC 4180): write
        the text to a file opened with newline="". `header=False` gives the
        rows alone, to follow one header of several discs.

        `main_only`, `min_length` and `kinds` choose the titles as to_text's
        do; the summary ignores them.
        """
        forms = self._library_forms()
        shown_kinds = kinds_shown(kinds, forms.map_only)
        minimum = milliseconds_of(min_length)
        refuse_on_map(forms.map_only, main_only, minimum)
        if summary:
            return (forms.header(FORM_CSV_SUMMARY) if header else "") + forms.text(FORM_CSV_SUMMARY, 0, 0)
        rows = forms.text(FORM_CSV, (SHOW_MAIN_ONLY if main_only else 0) | shown_kinds, minimum)
        return (forms.header(FORM_CSV) if header else "") + rows

    def _library_forms(self) -> "Forms":
        if self._forms is None:
            raise ValueError("this Disc was not read by libdvdtitles, which writes its forms")
        return self._forms


# dvdt_format's kind bits: DVDT_SHOW_KIND(DVDT_KIND_FEATURE), DVDT_SHOW_FEATURE, and the rest.
_SHOW_KINDS = {Kind.FEATURE: 0x10, Kind.EPISODE: 0x20, Kind.PLAY_ALL: 0x40, Kind.DUPLICATE: 0x80, Kind.DECOY: 0x100,
               Kind.EXTRA: 0x200}
# The most that dvdt_format's uint32_t takes.
_MOST_MILLISECONDS = 2**32 - 1

Length = Union[timedelta, int, float]
# Kinds of title: Kind values or their names, or one of them alone.
Kinds = Union[Kind, str, Iterable[Union[Kind, str]]]


def kinds_shown(kinds: Optional[Kinds], map_only: bool) -> int:
    """The kind bits of dvdt_format for `kinds`, as --kind LIST takes them; 0 for None."""
    if kinds is None:
        return 0
    if isinstance(kinds, str):
        kinds = [kinds]  # a Kind is a str too
    try:
        given = list(kinds)
    except TypeError:
        raise TypeError(f"kinds are Kind values or their names, not {type(kinds).__name__}") from None
    if not given:
        raise ValueError("kinds names one kind or more; None keeps every title")
    show = 0
    for kind in given:
        if not isinstance(kind, str):
            raise TypeError(f"a kind is a Kind or its name, not {type(kind).__name__}")
        try:
            show |= _SHOW_KINDS[Kind(kind)]
        except ValueError:
            names = ", ".join(known.value for known in Kind)
            raise ValueError(f"{kind!r} is not a kind: kinds are among {names}") from None
    if map_only:
        raise ValueError("kinds needs the titles' details, which map_only leaves unread")
    return show


def refuse_on_map(map_only: bool, main_only: bool, minimum: int) -> None:
    """main_only and min_length choose by the titles' details: the map alone
    refuses them, as --map-only refuses --main-only and --min-length."""
    if map_only and (main_only or minimum):
        name = "main_only" if main_only else "min_length"
        raise ValueError(f"{name} needs the titles' details, which map_only leaves unread")


def milliseconds_of(length: Optional[Length]) -> int:
    """A min_length as dvdt_format takes it: whole milliseconds, a half
    rounded up as dvdtitles rounds --min-length; 0 for None."""
    if length is None:
        return 0
    if isinstance(length, bool) or not isinstance(length, (timedelta, int, float)):
        raise TypeError(f"min_length is a timedelta or a number of seconds, not {type(length).__name__}")
    if isinstance(length, timedelta):
        microseconds = length // timedelta(microseconds=1)
    else:
        if length != length or length in (float("inf"), float("-inf")):
            raise ValueError(f"min_length is a length, not {length}")
        microseconds = round(length * 1_000_000)
    if microseconds < 0:
        raise ValueError(f"min_length is 0 or more: {length}")
    milliseconds = (microseconds + 500) // 1000
    if milliseconds > _MOST_MILLISECONDS:
        raise OverflowError(f"min_length is at most {_MOST_MILLISECONDS} ms: {length}")
    return int(milliseconds)


class Forms(Protocol):
    """What a Disc needs of the library's disc for its printed forms."""

    def text(self, form: int, show: int, minimum: int) -> str: ...

    def header(self, form: int) -> str: ...

    @property
    def map_only(self) -> bool: ...


class Error(Exception):
    """A PATH that gave no result; `status` says why, and `disc`, where the
    library gave one, holds its problems and JSON."""

    status: Union[Status, int] = -1

    def __init__(self, message: str, path: Optional[str] = None, disc: Optional[Disc] = None,
                 status: Optional[int] = None):
        super().__init__(message)
        self.path = path
        self.disc = disc
        if status is not None:
            self.status = status_of(status)


# Where the cause is the system's, the exception is the OSError that a
# file call would raise: a PATH that cannot be reached, and an image that
# cannot be read (a read error, a file system that the medium gives damaged).
class NoSuchPath(Error, FileNotFoundError):
    status = Status.NO_SUCH_PATH


class NoDisc(Error):
    status = Status.NO_DISC


class NotADisc(Error):
    status = Status.NOT_A_DISC


class MapUnreadable(Error):
    status = Status.MAP_UNREADABLE


class ImageDamaged(Error, OSError):
    status = Status.IMAGE_DAMAGED


class NoMemory(Error, MemoryError):
    status = Status.NO_MEMORY


class BadArgument(Error, ValueError):
    status = Status.BAD_ARGUMENT


_ERRORS = {error.status: error for error in (NoSuchPath, NoDisc, NotADisc, MapUnreadable, ImageDamaged,
                                             NoMemory, BadArgument)}


def error_for(status: int, message: str, path: Optional[str], disc: Optional[Disc] = None) -> Error:
    """The exception of `status`; Error itself, carrying the number, for one this package does not know."""
    kind = _ERRORS.get(status)
    if kind is None:
        return Error(message, path, disc, status)
    return kind(message, path, disc)
