"""What the suite reads: the discs, dvdtitles itself (whose JSON every field
is held against), and the installed package, never the sources."""
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

PROGRAM = os.environ.get("DVDTITLES_PROGRAM", "")
SAMPLE = Path(os.environ.get("DVDTITLES_SAMPLE", "sample"))
FIXTURES = Path(os.environ.get("DVDTITLES_FIXTURES", "fixtures"))
DETAILS_FIXTURES = Path(os.environ.get("DVDTITLES_DETAILS_FIXTURES", "details-fixtures"))
IMAGES = Path(os.environ.get("DVDTITLES_IMAGES", "images"))
HEADER = Path(os.environ.get("DVDTITLES_HEADER", "dvdtitles.h"))
FIXTURE_DISCS = [name for name in os.environ.get("DVDTITLES_FIXTURE_DISCS", "").split(",") if name]
MAKE_KIND_DISCS = os.environ.get("DVDTITLES_MAKE_KIND_DISCS", "")


def pytest_configure(config):
    config.addinivalue_line("markers", "real_discs: reads the real discs of ../shared, skipped without them")


def pytest_terminal_summary(terminalreporter, exitstatus):
    # ctest counts a test as skipped by a "SKIPPED: " line; one only when
    # nothing failed, so that a skip never hides a failure.
    if exitstatus != 0:
        return
    for report in terminalreporter.stats.get("skipped", []):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        terminalreporter.write_line(f"SKIPPED: {report.nodeid}: {reason.removeprefix('Skipped: ')}")


class Run:
    """What one run of dvdtitles printed and returned."""

    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr.decode("utf-8")
        self.lines = completed.stdout.decode("utf-8").splitlines()
        self.objects = [json.loads(line) for line in self.lines]


def dvdtitles(*arguments):
    """dvdtitles --jsonl ARGUMENTS."""
    assert PROGRAM, "DVDTITLES_PROGRAM names the dvdtitles program"
    return Run(subprocess.run([PROGRAM, "--jsonl", *map(os.fsencode, arguments)], capture_output=True))


def stderr_lines(problems):
    """Problems as dvdtitles prints them: the reader's lines as they are."""
    return "".join((p.message if p.kind == 1 else f"dvdtitles: {p.message}") + "\n" for p in problems)


def copy_disc(source, destination):
    shutil.copytree(source, destination)
    return destination


def cut_after_first_block(file):
    with open(file, "r+b") as opened:
        opened.truncate(2048)


@pytest.fixture(scope="session", autouse=True)
def installed_package():
    """The package that the wheel installed into this environment."""
    import dvdtitles
    module = Path(dvdtitles.__file__).resolve()
    assert Path(sys.prefix).resolve() in module.parents, f"dvdtitles came from {module}, not from {sys.prefix}"
    return dvdtitles


def real_disc_folders():
    return [FIXTURES / name for name in FIXTURE_DISCS] + sorted(
        folder for folder in DETAILS_FIXTURES.glob("*") if (folder / "expected-details.json").exists())


def needs(path):
    """A real disc's path, skipped with the reason when it is not here."""
    return pytest.param(path, marks=[pytest.mark.real_discs, pytest.mark.skipif(
        not Path(path).exists(), reason=f"{path} is not here (the real discs of ../shared)")], id=Path(path).name)


@pytest.fixture(scope="session")
def kind_discs(tmp_path_factory):
    """The builder's discs that hold every kind of title, a folder each."""
    assert MAKE_KIND_DISCS, "DVDTITLES_MAKE_KIND_DISCS names the builder of the discs of each kind"
    folder = tmp_path_factory.mktemp("kind-discs")
    subprocess.run([MAKE_KIND_DISCS, folder], check=True)
    return sorted(disc for disc in folder.iterdir() if disc.is_dir())
