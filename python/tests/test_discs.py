"""Every field of open()'s Disc against the JSON that dvdtitles prints for
the same PATH, and its problems against dvdtitles' lines on standard error:
folders, information files and images, sound, cut, damaged and failing."""
from datetime import timedelta

import pytest

import dvdtitles
from conftest import FIXTURE_DISCS, IMAGES, SAMPLE, dvdtitles as run, needs, real_disc_folders, stderr_lines

SAMPLE_PATHS = [SAMPLE, SAMPLE / "VIDEO_TS", SAMPLE / "VIDEO_TS" / "VIDEO_TS.IFO"]
REAL_NAMES = set(FIXTURE_DISCS) | {folder.name for folder in real_disc_folders()}
# The images of the sample, which the disc_images fixture makes, sound and spoiled.
SAMPLE_IMAGES = sorted(image for image in IMAGES.glob("*.iso") if image.name.removesuffix("-dvd.iso") not in REAL_NAMES)
REAL_PATHS = [needs(folder) for folder in real_disc_folders()] + [
    needs(IMAGES / f"{folder.name}-dvd.iso") for folder in real_disc_folders()]


def text_of(length):
    """A timedelta as the JSON's "length" writes it: h:mm:ss.mmm."""
    milliseconds = length // timedelta(milliseconds=1)
    return f"{milliseconds // 3600000}:{milliseconds // 60000 % 60:02}:{milliseconds // 1000 % 60:02}.{milliseconds % 1000:03}"


def stream_id(text):
    return None if text is None else int(text, 16)


def assert_title(title, expected):
    assert (title.number, title.title_set, title.number_in_set) == (
        expected["title"], expected["titleSet"], expected["titleNumber"])
    details = ("length", "seconds", "frame_rate", "chapters", "angles", "video", "audio", "subtitles", "bytes")
    if "length" not in expected or expected["length"] is None:
        # Under map_only the JSON has no detail keys; without a title set's file, nulls and why.
        assert not title.known
        assert title.error == expected.get("detailsError")
        assert all(getattr(title, name) is None for name in details + ("cells", "kind", "kind_reason", "related_titles"))
        return
    assert title.known and title.error is None
    assert text_of(title.length) == expected["length"]
    assert title.seconds == expected["seconds"] == title.length.total_seconds()
    assert title.frame_rate == expected["frameRate"]
    assert title.angles == expected["angles"]
    assert title.bytes == expected["bytes"]
    assert len(title.chapters) == expected["chapters"]
    assert [(c.number, c.start.total_seconds(), c.length.total_seconds()) for c in title.chapters] == [
        (number, c["start"], c["length"]) for number, c in enumerate(expected["chapterList"], 1)]
    video = expected["video"]
    assert title.video == dvdtitles.Video(video["standard"], video["aspect"], video["width"], video["height"])
    assert title.audio == [dvdtitles.Audio(format=a["format"], channels=a["channels"], sample_rate=a["sampleRate"],
                                           language=a["language"], kind=a["kind"],
                                           stream_id=stream_id(a["streamId"]), bits_per_sample=a["bitsPerSample"])
                           for a in expected["audio"]]
    assert title.subtitles == [dvdtitles.Subtitle(s["language"], s["kind"], stream_id(s["streamId"]))
                               for s in expected["subtitles"]]
    assert title.cells == [dvdtitles.Cell(c["vobId"], c["cellId"], c["firstSector"], c["lastSector"],
                                          timedelta(seconds=c["seconds"])) for c in expected["cells"]]
    assert isinstance(title.kind, dvdtitles.Kind) and title.kind == expected["kind"]
    assert title.kind_reason == expected["kindReason"]
    assert title.related_titles == expected["relatedTitles"]


def assert_disc(disc, printed):
    """`disc` says what dvdtitles printed, a Run of one PATH."""
    [line] = printed.lines
    [expected] = printed.objects
    assert disc.json == line
    assert disc.to_dict() == expected
    assert disc.path == expected["path"]
    assert disc.status == expected["status"]
    assert disc.error == expected.get("error")
    assert disc.label == expected.get("label")
    assert disc.file == expected.get("file")
    assert disc.backup == expected.get("backup", False)
    assert disc.regions == expected.get("regions")
    assert disc.image == expected.get("image")
    assert disc.file_system == expected.get("fileSystem")
    assert disc.provider_id == expected.get("providerId")
    assert disc.main_title_unknown == expected.get("mainTitleUnknown")
    cut = expected.get("imageCut")
    assert disc.image_cut == (dvdtitles.ImageCut(cut["sectors"], cut["recorded"]) if cut else None)
    assert len(disc.titles) == len(expected.get("titles", []))
    for title, wanted in zip(disc.titles, expected.get("titles", [])):
        assert_title(title, wanted)
    main = expected.get("mainTitle")
    assert disc.main_title is (disc.titles[main - 1] if main else None)
    assert disc.main_title_reason == expected.get("mainTitleReason")
    assert disc.disc_id == expected.get("discId")
    assert stderr_lines(disc.problems) == printed.err


def read_as_dvdtitles_does(path, map_only):
    printed = run(*(["--map-only"] if map_only else []), path)
    if printed.status in (0, 10, 11):
        return dvdtitles.open(path, map_only=map_only), printed
    with pytest.raises(dvdtitles.Error) as raised:
        dvdtitles.open(path, map_only=map_only)
    failure = raised.value
    # The subclass of the status, and the failed disc with its problems and JSON.
    assert failure.status == printed.status == failure.disc.status
    assert type(failure).__name__ == {3: "NoSuchPath", 4: "NoDisc", 5: "NotADisc", 6: "MapUnreadable",
                                      8: "ImageDamaged"}[printed.status]
    assert str(failure) == failure.disc.error and failure.path == str(path)
    assert failure.disc.titles == [] and failure.disc.main_title is None
    # Its last problem is the failure itself.
    assert (failure.disc.problems[-1].kind, failure.disc.problems[-1].message) == (printed.status, str(failure))
    return failure.disc, printed


def test_the_sample_images_are_here():
    names = {image.name for image in SAMPLE_IMAGES}
    assert {"sample-dvd.iso", "sample-iso9660.iso", "cut-in-ifo.iso", "bad-tag.iso"} <= names, names


@pytest.mark.parametrize("map_only", [False, True], ids=["details", "map_only"])
@pytest.mark.parametrize("path", SAMPLE_PATHS + SAMPLE_IMAGES, ids=lambda path: str(path.relative_to(path.parents[1])))
def test_sample_disc(path, map_only):
    assert_disc(*read_as_dvdtitles_does(str(path), map_only))


@pytest.mark.parametrize("map_only", [False, True], ids=["details", "map_only"])
@pytest.mark.parametrize("path", REAL_PATHS)
def test_real_disc(path, map_only):
    assert_disc(*read_as_dvdtitles_does(str(path), map_only))


def test_a_disc_is_built_from_the_typed_calls_without_parsing_json(monkeypatch):
    import json

    def refused(*arguments, **options):
        raise AssertionError("the package parsed JSON")

    monkeypatch.setattr(json, "loads", refused)
    monkeypatch.setattr(json.JSONDecoder, "decode", refused)
    discs = [dvdtitles.open(SAMPLE), dvdtitles.open(SAMPLE, map_only=True)] + list(dvdtitles.scan(SAMPLE.parent / "sample"))
    monkeypatch.undo()
    for disc in discs:
        assert_disc(disc, run(*(["--map-only"] if not disc.titles[0].known else []), SAMPLE))
