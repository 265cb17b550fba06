"""Disc.to_text() and Disc.to_csv() against what dvdtitles prints for the
same PATH with the same options, byte for byte: the sample, its images,
sound and spoiled, and the real discs; a shelf's discs; and the options
that the methods refuse."""
import os
import subprocess
from datetime import timedelta

import pytest

import dvdtitles
from conftest import IMAGES, PROGRAM, SAMPLE, needs, real_disc_folders

PATHS = [pytest.param(SAMPLE, id="sample"), pytest.param(SAMPLE / "VIDEO_TS" / "VIDEO_TS.IFO", id="sample-ifo")] + [
    pytest.param(image, id=image.name) for image in sorted(IMAGES.glob("*.iso"))] + [
    needs(folder) for folder in real_disc_folders()]

# Each call's keywords, and dvdtitles' options that print the same.
TEXTS = [
    ({}, []),
    ({"chapters": True, "streams": True}, ["--chapters", "--streams"]),
    ({"main_only": True}, ["--main-only"]),
    ({"min_length": timedelta(minutes=1)}, ["--min-length", "1:00"]),
    ({"min_length": 2.5, "chapters": True}, ["--min-length", "2.5", "--chapters"]),
    ({"summary": True}, ["--summary"]),
    ({"kinds": ["feature", "episode"]}, ["--kind", "feature,episode"]),
]
CSVS = [
    ({}, ["--csv"]),
    ({"main_only": True}, ["--csv", "--main-only"]),
    ({"min_length": 3600}, ["--csv", "--min-length", "1:00:00"]),
    ({"summary": True}, ["--csv", "--summary"]),
    ({"kinds": [dvdtitles.Kind.FEATURE, dvdtitles.Kind.EPISODE]}, ["--csv", "--kind", "feature,episode"]),
]
# The kinds' keywords on the discs that hold every kind, as Kind values,
# names or one alone, with the other filters and forms.
KIND_TEXTS = [
    ({"kinds": "decoy"}, ["--kind", "decoy"]),
    ({"kinds": (dvdtitles.Kind.PLAY_ALL, "duplicate"), "chapters": True}, ["--kind", "playAll,duplicate", "--chapters"]),
    ({"kinds": {"extra"}, "main_only": True}, ["--kind", "extra", "--main-only"]),
    ({"kinds": list(dvdtitles.Kind), "streams": True},
     ["--kind", "feature,episode,playAll,duplicate,decoy,extra", "--streams"]),
    ({"kinds": ["decoy"], "summary": True}, ["--summary", "--kind", "decoy"]),
]
KIND_CSVS = [
    ({"kinds": dvdtitles.Kind.EPISODE}, ["--csv", "--kind", "episode"]),
    ({"kinds": ["extra", "decoy"], "min_length": 60}, ["--csv", "--kind", "extra,decoy", "--min-length", "60"]),
    ({"kinds": ["feature"], "summary": True}, ["--csv", "--summary", "--kind", "feature"]),
]


def printed(*arguments):
    """What dvdtitles prints on standard output, as text, whatever its status."""
    assert PROGRAM, "DVDTITLES_PROGRAM names the dvdtitles program"
    completed = subprocess.run([PROGRAM, "--quiet", *map(os.fsencode, arguments)], capture_output=True)
    return completed.stdout.decode("utf-8")


def read(path, map_only=False):
    """The Disc of `path`, a failing one included."""
    try:
        return dvdtitles.open(path, map_only=map_only)
    except dvdtitles.Error as failure:
        assert failure.disc is not None, failure
        return failure.disc


@pytest.mark.parametrize("path", PATHS)
def test_every_form_is_what_dvdtitles_prints(path):
    disc = read(path)
    for keywords, options in TEXTS:
        assert disc.to_text(**keywords) == printed(*options, "--", path), (keywords, options)
    for keywords, options in CSVS:
        assert disc.to_csv(**keywords) == printed(*options, "--", path), (keywords, options)


def test_kinds_keep_the_titles_that_dvdtitles_kind_keeps(kind_discs):
    kept = set()
    for path in kind_discs:
        disc = read(path)
        for keywords, options in KIND_TEXTS:
            assert disc.to_text(**keywords) == printed(*options, "--", path), (path.name, keywords, options)
        for keywords, options in KIND_CSVS:
            assert disc.to_csv(**keywords) == printed(*options, "--", path), (path.name, keywords, options)
        kept.update(title.kind for title in disc.titles)
    # The discs hold every kind, so that each keyword above keeps titles somewhere.
    assert kept == set(dvdtitles.Kind)
    # The rows kept, as dvdtitles keeps them and no other.
    decoys = dvdtitles.open(next(path for path in kind_discs if path.name == "decoys"))
    rows = decoys.to_csv(kinds="decoy", header=False).splitlines()
    assert len(rows) == sum(title.kind == dvdtitles.Kind.DECOY for title in decoys.titles) > 0


@pytest.mark.parametrize("chosen", [{"kinds": ["feature"]}, {"main_only": True}, {"min_length": 60}],
                         ids=lambda chosen: next(iter(chosen)))
def test_the_map_alone_refuses_what_chooses_by_details_as_map_only_does(chosen):
    disc = dvdtitles.open(SAMPLE, map_only=True)
    for call in (disc.to_text, disc.to_csv):
        for summary in (False, True):
            with pytest.raises(ValueError, match="map_only"):
                call(summary=summary, **chosen)
    assert disc.to_text(kinds=None, main_only=False, min_length=0) == printed("--map-only", "--", SAMPLE)


@pytest.mark.parametrize("path", [SAMPLE, IMAGES / "sample-dvd.iso", IMAGES / "bad-tag.iso"],
                         ids=lambda path: path.name)
def test_the_map_alone_has_the_forms_of_map_only(path):
    disc = read(path, map_only=True)
    assert disc.to_text() == printed("--map-only", "--", path)
    assert disc.to_csv() == printed("--csv", "--map-only", "--", path)
    assert disc.to_csv(summary=True) == printed("--csv", "--summary", "--map-only", "--", path)
    if path.name == "sample-dvd.iso":
        # An image read through a file object is a map alone as well.
        with path.open("rb") as image:
            held = dvdtitles.open(image, map_only=True, name=str(path))
        assert held.to_csv() == printed("--csv", "--map-only", "--", path)
        with pytest.raises(ValueError, match="map_only"):
            held.to_text(kinds=["feature"])


def test_a_shelf_is_one_header_and_every_discs_rows(tmp_path):
    shelf = tmp_path / "shelf"
    shelf.mkdir()
    for image in ("sample-dvd.iso", "bad-tag.iso", "cut-in-ifo.iso"):
        (shelf / image).write_bytes((IMAGES / image).read_bytes())
    discs = list(dvdtitles.scan(shelf))
    assert [disc.path for disc in discs] == [str(shelf / name) for name in ("bad-tag.iso", "cut-in-ifo.iso",
                                                                              "sample-dvd.iso")]
    csv = discs[0].to_csv() + "".join(disc.to_csv(header=False) for disc in discs[1:])
    assert csv == printed("--csv", shelf)
    tables = [disc.to_text() for disc in discs]
    assert "\n".join(table for table in tables if table) == printed(shelf)
    assert "".join(disc.to_text(summary=True) for disc in discs) == printed("--summary", shelf)


def test_rows_end_as_rfc_4180_says_and_lines_as_text_files_do():
    disc = dvdtitles.open(SAMPLE)
    csv = disc.to_csv()
    assert csv.startswith("path,label,file,title,title_set,number_in_set,length,")
    assert csv.count("\r\n") == csv.count("\n") == 1 + len(disc.titles)
    assert "\r" not in disc.to_text(chapters=True, streams=True)
    # Asked again, the same text: kept by the library's disc, which the Disc holds.
    assert disc.to_text() == disc.to_text()
    assert disc.to_csv(header=False) == csv.split("\r\n", 1)[1]


@pytest.mark.parametrize("chosen, refused", [
    ({"kinds": []}, ValueError), ({"kinds": "movie"}, ValueError), ({"kinds": ["feature,episode"]}, ValueError),
    ({"kinds": "playall"}, ValueError), ({"kinds": 3}, TypeError), ({"kinds": [dvdtitles.Kind.FEATURE, 3]}, TypeError),
    ({"kinds": b"feature"}, TypeError),
    ({"min_length": -1}, ValueError), ({"min_length": timedelta(seconds=-1)}, ValueError),
    ({"min_length": float("nan")}, ValueError), ({"min_length": float("inf")}, ValueError),
    ({"min_length": 2**32 / 1000}, OverflowError), ({"min_length": timedelta(days=50)}, OverflowError),
    ({"min_length": "90"}, TypeError), ({"min_length": True}, TypeError)])
def test_what_is_no_kind_or_no_length_is_refused(chosen, refused):
    disc = dvdtitles.open(SAMPLE)
    for call in (disc.to_text, disc.to_csv):
        with pytest.raises(refused):
            call(**chosen)


def test_the_lengths_round_as_dvdtitles_rounds_them():
    disc = dvdtitles.open(SAMPLE)
    # Title 3 lasts 1:52:03.480: kept at that length, not a millisecond above.
    assert disc.to_csv(min_length=timedelta(hours=1, minutes=52, seconds=3, milliseconds=480)) == printed(
        "--csv", "--min-length", "1:52:03.480", SAMPLE)
    assert disc.to_csv(min_length=6723.4805) == printed("--csv", "--min-length", "6723.4805", SAMPLE)
    assert disc.to_csv(min_length=6723.4814) == printed("--csv", "--min-length", "6723.4814", SAMPLE)
    assert disc.to_text(min_length=0) == disc.to_text() == disc.to_text(min_length=None)


def test_a_disc_made_by_hand_has_no_forms():
    disc = dvdtitles.open(SAMPLE)
    made = dvdtitles.Disc(**{name: getattr(disc, name) for name in (
        "path", "label", "file", "status", "error", "backup", "titles", "main_title", "problems", "regions",
        "image_cut", "json", "main_title_reason", "disc_id")})
    assert made == disc
    with pytest.raises(ValueError):
        made.to_text()
