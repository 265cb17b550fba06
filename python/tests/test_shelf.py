"""scan(): a shelf read disc by disc as dvdtitles reads it, failures
included, and python -m dvdtitles against dvdtitles --jsonl."""
import os
import shutil
import subprocess
import sys

import pytest

import dvdtitles
from conftest import IMAGES, SAMPLE, copy_disc, cut_after_first_block, dvdtitles as run, stderr_lines


@pytest.fixture
def shelf(tmp_path):
    """A shelf with a sound disc, failing ones, a cut image one level down, and a cover."""
    shelf = tmp_path / "shelf"
    copy_disc(SAMPLE, shelf / "a-sample")
    shutil.copyfile(IMAGES / "bad-tag.iso", shelf / "b-damaged.iso")
    (shelf / "c-notes.iso").write_text("hello world, this is no disc\n")
    (shelf / "cover.jpg").write_bytes(b"\xff\xd8\xff\xe0 no disc")
    (shelf / "d").mkdir()
    shutil.copyfile(IMAGES / "cut-in-ifo.iso", shelf / "d" / "e-cut.iso")
    unreadable = copy_disc(SAMPLE, shelf / "f-unreadable")
    cut_after_first_block(unreadable / "VIDEO_TS" / "VIDEO_TS.IFO")
    cut_after_first_block(unreadable / "VIDEO_TS" / "VIDEO_TS.BUP")
    return shelf


@pytest.mark.parametrize("depth", [None, 0])
def test_every_disc_comes_as_dvdtitles_reads_it(shelf, depth):
    printed = run(*(["--max-depth", str(depth)] if depth is not None else []), shelf)
    discs = list(dvdtitles.scan(shelf, max_depth=depth))
    assert [disc.json for disc in discs] == printed.lines
    assert [disc.path for disc in discs] == [line["path"] for line in printed.objects]
    assert "".join(stderr_lines(disc.problems) for disc in discs) == printed.err
    # A failing disc ends nothing: the discs after it come.
    assert [(os.path.basename(disc.path), disc.status) for disc in discs] == [
        ("a-sample", 0), ("b-damaged.iso", 8), ("c-notes.iso", 5)] + (
        [("e-cut.iso", 11)] if depth is None else []) + [("f-unreadable", 6)]
    assert discs[1].error and not discs[1].titles


def test_the_walk_reads_each_disc_when_it_comes(shelf):
    with dvdtitles.scan(shelf) as discs:
        assert next(discs).status == 0
        # Gone after the walk listed its folder, and before it was read.
        (shelf / "c-notes.iso").unlink()
        # A folder is listed when the walk reaches it: what it holds then is read.
        shutil.copyfile(IMAGES / "cut-in-ifo.iso", shelf / "d" / "e-added.iso")
        rest = {os.path.basename(disc.path): disc for disc in discs}
    assert rest["c-notes.iso"].status == dvdtitles.Status.NO_SUCH_PATH
    assert rest["e-added.iso"].status == dvdtitles.Status.IMAGE_CUT
    assert rest["f-unreadable"].status == dvdtitles.Status.MAP_UNREADABLE


def test_a_walk_ended_early_is_closed(shelf):
    discs = dvdtitles.scan(shelf)
    first = next(discs)
    discs.close()
    assert list(discs) == []
    assert first.status == 0 and first.titles


def test_a_shelf_without_discs_gives_the_shelf_itself(tmp_path):
    (tmp_path / "notes.txt").write_text("no disc")
    [disc] = dvdtitles.scan(tmp_path)
    assert (disc.path, disc.status) == (str(tmp_path), dvdtitles.Status.NO_DISC)
    assert disc.json == run(tmp_path).lines[0]


def test_a_path_that_is_no_shelf_gives_its_own_result():
    assert [disc.json for disc in dvdtitles.scan(SAMPLE)] == run(SAMPLE).lines


def test_a_folder_reached_twice_is_the_walks_problem(shelf):
    os.symlink(shelf / "d", shelf / "g-again")
    discs = dvdtitles.scan(shelf)
    names = [os.path.basename(disc.path) for disc in discs]
    assert names.count("e-cut.iso") == 1
    assert discs.problems and all(problem.message for problem in discs.problems)
    assert stderr_lines(discs.problems) in run(shelf).err


def module(*arguments):
    return subprocess.run([sys.executable, "-m", "dvdtitles", *map(str, arguments)], capture_output=True)


@pytest.mark.parametrize("paths", [
    ["{sample}"],
    ["{shelf}"],
    ["{sample}", "{shelf}/missing", "{images}/cut-in-ifo.iso"],
    ["{images}/cut-in-ifo.iso", "{shelf}/c-notes.iso", "{images}/bad-tag.iso"],
    ["{images}/bridge-bad-udf.iso", "{shelf}/d"],
], ids=["disc", "shelf", "missing first failure", "failures in order", "shelf of one"])
def test_the_module_prints_what_dvdtitles_prints(shelf, paths):
    arguments = [path.format(sample=SAMPLE, shelf=shelf, images=IMAGES) for path in paths]
    printed = subprocess.run([os.environ["DVDTITLES_PROGRAM"], "--jsonl", *arguments], capture_output=True)
    ran = module(*arguments)
    assert (ran.returncode, ran.stdout, ran.stderr) == (printed.returncode, printed.stdout, printed.stderr)


def _ended_by_signal(command, end):
    """How `command` ended once its first line came and `end` was done to it:
    its return code and what it said on standard error."""
    ran = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert ran.stdout.readline()
    end(ran)
    _, err = ran.communicate(timeout=120)
    return ran.returncode, err


@pytest.mark.skipif(os.name == "nt", reason="no SIGPIPE or SIGINT to send on Windows")
@pytest.mark.parametrize("ending", ["reader gone", "ctrl-c"])
def test_the_module_ends_as_dvdtitles_does(ending):
    import signal
    paths = [str(SAMPLE)] * 2000

    def end(ran):
        if ending == "reader gone":
            ran.stdout.close()
        else:
            ran.send_signal(signal.SIGINT)

    expected = -signal.SIGPIPE if ending == "reader gone" else -signal.SIGINT
    program = _ended_by_signal([os.environ["DVDTITLES_PROGRAM"], "--jsonl", *paths], end)
    ran = _ended_by_signal([sys.executable, "-m", "dvdtitles", *paths], end)
    # Ended by the signal, as a shell shows it (141, 130), and nothing said.
    assert program == (expected, b"")
    assert ran == program


def test_the_module_says_its_versions():
    ran = module("--version")
    assert ran.returncode == 0
    assert ran.stdout.decode() == f"dvdtitles {dvdtitles.__version__} (libdvdtitles {dvdtitles.library_version()})\n"
    assert module().returncode == 2
