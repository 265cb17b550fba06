"""Each exception that open() raises, the statuses that come as a Disc
instead, and the arguments refused before the library is called."""
import re

import pytest

import dvdtitles
from conftest import HEADER, IMAGES, SAMPLE, copy_disc, cut_after_first_block, dvdtitles as run


def missing(tmp_path):
    return tmp_path / "nothing-here"


def empty_folder(tmp_path):
    (tmp_path / "empty").mkdir()
    return tmp_path / "empty"


def text_file(tmp_path):
    (tmp_path / "notes.txt").write_text("hello world, this is no disc\n")
    return tmp_path / "notes.txt"


def title_set_file(tmp_path):
    return SAMPLE / "VIDEO_TS" / "VTS_01_0.IFO"


def unreadable_map(tmp_path):
    disc = copy_disc(SAMPLE, tmp_path / "unreadable")
    cut_after_first_block(disc / "VIDEO_TS" / "VIDEO_TS.IFO")
    cut_after_first_block(disc / "VIDEO_TS" / "VIDEO_TS.BUP")
    return disc


def damaged_image(tmp_path):
    return IMAGES / "bad-tag.iso"


@pytest.mark.parametrize("make, error, status", [
    (missing, dvdtitles.NoSuchPath, 3),
    (empty_folder, dvdtitles.NoDisc, 4),
    (text_file, dvdtitles.NotADisc, 5),
    (title_set_file, dvdtitles.NotADisc, 5),
    (unreadable_map, dvdtitles.MapUnreadable, 6),
    (damaged_image, dvdtitles.ImageDamaged, 8),
], ids=lambda value: getattr(value, "__name__", str(value)))
def test_a_path_without_a_map_raises_its_status(tmp_path, make, error, status):
    path = make(tmp_path)
    printed = run(path)
    assert printed.status == status
    with pytest.raises(error) as raised:
        dvdtitles.open(path)
    assert isinstance(raised.value, dvdtitles.Error)
    assert raised.value.status == status == error.status
    assert str(raised.value) == printed.objects[0]["error"]
    assert raised.value.disc.json == printed.lines[0]


def test_a_title_set_unread_gives_a_disc_of_status_10(tmp_path):
    disc = copy_disc(SAMPLE, tmp_path / "spoiled")
    (disc / "VIDEO_TS" / "VTS_02_0.IFO").unlink()
    (disc / "VIDEO_TS" / "VTS_02_0.BUP").unlink()
    result = dvdtitles.open(disc)
    assert result.status == dvdtitles.Status.DETAILS_INCOMPLETE == 10
    assert result.error is None and result.main_title is None
    unknown = [title for title in result.titles if not title.known]
    assert [title.title_set for title in unknown] == [2, 2, 2]
    assert all(title.error and title.length is None and title.audio is None for title in unknown)
    assert all(title.known for title in result.titles if title.title_set == 1)
    assert dvdtitles.Status.DETAILS_INCOMPLETE in [problem.kind for problem in result.problems]
    assert result.json == run(disc).lines[0]


def test_a_cut_image_gives_a_disc_of_status_11():
    result = dvdtitles.open(IMAGES / "cut-in-ifo.iso")
    assert result.status == dvdtitles.Status.IMAGE_CUT == 11
    assert result.backup and result.image_cut == dvdtitles.ImageCut(273, 288)
    assert dvdtitles.Status.IMAGE_CUT in [problem.kind for problem in result.problems]


@pytest.mark.parametrize("call, error", [
    (lambda: dvdtitles.open("sample\0disc"), ValueError),
    (lambda: dvdtitles.open(None), TypeError),
    (lambda: dvdtitles.open(2), TypeError),
    (lambda: dvdtitles.scan(SAMPLE, max_depth=-1), ValueError),
    (lambda: dvdtitles.scan(SAMPLE, max_depth="1"), TypeError),
    (lambda: dvdtitles.scan(SAMPLE, max_depth=True), TypeError),
    (lambda: dvdtitles.scan(SAMPLE, max_depth=2 ** 31), OverflowError),
    (lambda: dvdtitles.scan(SAMPLE, max_depth=2 ** 64), OverflowError),
], ids=["nul", "none", "number", "negative depth", "text depth", "bool depth", "depth past int", "depth past 64 bits"])
def test_arguments_refused_before_the_library(call, error):
    with pytest.raises(error):
        call()


ERRORS = [dvdtitles.NoSuchPath, dvdtitles.NoDisc, dvdtitles.NotADisc, dvdtitles.MapUnreadable,
          dvdtitles.ImageDamaged, dvdtitles.NoMemory, dvdtitles.BadArgument]


@pytest.mark.parametrize("error", ERRORS, ids=lambda error: error.__name__)
def test_each_exception_is_a_status_of_the_library(error):
    import ctypes
    text = ctypes.CDLL(dvdtitles.library_path()).dvdt_status_text
    text.restype, text.argtypes = ctypes.c_char_p, [ctypes.c_int]
    assert text(int(error.status)) != b"unknown status"
    assert issubclass(error, dvdtitles.Error) and dvdtitles.Status(error.status).value == error.status
    assert len({error.status for error in ERRORS}) == len(ERRORS)


def test_the_statuses_are_the_headers():
    """Status holds every status of dvdtitles.h's enum, by its name without
    DVDT_ and its number, and nothing else; the walk's end is the shelf's."""
    header = HEADER.read_text()
    block = header[header.index("enum {\n    DVDT_OK"):]
    block = block[:block.index("};")]
    statuses = {name: int(number) for name, number in re.findall(r"\n    DVDT_([A-Z_]+) = (-?[0-9]+)", block)}
    assert statuses.pop("SHELF_END") == dvdtitles._library.SHELF_END
    assert {status.name: status.value for status in dvdtitles.Status} == statuses


# The exceptions whose cause is the system's are the OSErrors that a file
# call raises for it; a disc's own content is not.
@pytest.mark.parametrize("error, system", [
    (dvdtitles.NoSuchPath, FileNotFoundError), (dvdtitles.ImageDamaged, OSError), (dvdtitles.NoMemory, MemoryError),
    (dvdtitles.NoDisc, None), (dvdtitles.NotADisc, None), (dvdtitles.MapUnreadable, None),
], ids=lambda value: getattr(value, "__name__", str(value)))
def test_a_systems_failure_is_an_oserror(error, system):
    assert issubclass(error, OSError) == (system is not None and issubclass(system, OSError))
    if system is not None:
        assert issubclass(error, system)


def test_a_path_missing_is_caught_as_a_file_not_found(tmp_path):
    try:
        dvdtitles.open(tmp_path / "nothing-here")
    except FileNotFoundError as caught:
        assert isinstance(caught, dvdtitles.NoSuchPath) and caught.status == 3
        assert str(caught) == f"no such file or folder: {tmp_path / 'nothing-here'}"
        assert caught.path == str(tmp_path / "nothing-here")
    else:
        pytest.fail("no FileNotFoundError")


def test_a_damaged_image_is_caught_as_an_oserror():
    with pytest.raises(OSError) as raised:
        dvdtitles.open(IMAGES / "bad-tag.iso")
    assert isinstance(raised.value, dvdtitles.ImageDamaged) and raised.value.status == 8
    assert raised.value.disc is not None and raised.value.disc.status == 8
