"""The package as a host uses it: installed from the wheel, its library
found, names in any script, threads, a long run's memory, and Python's
development mode with every warning an error."""
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import dvdtitles
from conftest import IMAGES, SAMPLE, copy_disc, dvdtitles as run


def python(code, **environment):
    return subprocess.run([sys.executable, "-X", "dev", "-W", "error", "-c", code], capture_output=True, text=True,
                          env={**os.environ, **environment})


def test_the_library_is_the_one_beside_the_module():
    beside = Path(dvdtitles.__file__).parent / Path(os.environ["DVDTITLES_WHEEL_LIBRARY"]).name
    assert os.environ.get("DVDTITLES_LIBRARY") is None
    assert Path(dvdtitles.library_path()) == beside
    assert beside.read_bytes() == Path(os.environ["DVDTITLES_WHEEL_LIBRARY"]).read_bytes()


def test_versions_agree_with_dvdtitles():
    program = subprocess.run([os.environ["DVDTITLES_PROGRAM"], "--version"], capture_output=True, text=True)
    assert program.stdout == f"dvdtitles {dvdtitles.__version__}\n"
    assert dvdtitles.library_version() == dvdtitles.__version__
    major, minor, patch = map(int, dvdtitles.__version__.split("."))
    assert dvdtitles.library_version_number() == major * 10000 + minor * 100 + patch


def test_dvdtitles_library_names_another_build(tmp_path):
    other = tmp_path / "elsewhere" / "libdvdtitles.so.1"
    other.parent.mkdir()
    shutil.copyfile(os.environ["DVDTITLES_WHEEL_LIBRARY"], other)
    ran = python(f"import dvdtitles; print(dvdtitles.library_path()); print(len(dvdtitles.open({str(SAMPLE)!r}).titles))",
                 DVDTITLES_LIBRARY=str(other))
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, f"{other}\n5\n", "")


def test_a_library_that_cannot_be_loaded_is_named():
    missing = "/nonexistent/libdvdtitles.so.1"
    ran = python("import dvdtitles\ntry:\n dvdtitles.open('sample')\nexcept OSError as e:\n print(e)",
                 DVDTITLES_LIBRARY=missing)
    assert ran.returncode == 0 and ran.stderr == ""
    assert ran.stdout.startswith(f"libdvdtitles could not be loaded; tried {missing} (")
    assert "DVDTITLES_LIBRARY may name" in ran.stdout


def test_development_mode_with_warnings_as_errors_stays_silent():
    code = f"""
import gc, dvdtitles
disc = dvdtitles.open({str(SAMPLE)!r})
assert disc.main_title.number == 3
dvdtitles.open({str(IMAGES / 'cut-in-ifo.iso')!r})
try:
    dvdtitles.open({str(IMAGES / 'bad-tag.iso')!r})
except dvdtitles.ImageDamaged:
    pass
walk = dvdtitles.scan({str(IMAGES)!r})
next(walk)
del walk  # left unfinished
for disc in dvdtitles.scan({str(SAMPLE)!r}):
    pass
gc.collect()
print("done")
"""
    ran = python(code)
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, "done\n", "")


@pytest.mark.parametrize("name", ["Ünïcødé – 日本語 ディスク", "naïve café", "emoji 📀"])
def test_a_name_beyond_ascii(tmp_path, name):
    disc = copy_disc(SAMPLE, tmp_path / name)
    opened = dvdtitles.open(disc)
    assert opened.path == str(disc) and opened.to_dict()["path"] == str(disc)
    assert opened.json == run(disc).lines[0]
    [walked] = dvdtitles.scan(tmp_path)
    assert walked.path == str(disc) and walked.json == opened.json


@pytest.mark.skipif(os.name == "nt", reason="a name that is not UTF-8 is a POSIX system's")
def test_a_name_that_is_not_utf8(tmp_path):
    disc = copy_disc(SAMPLE, Path(os.fsdecode(bytes(tmp_path) + b"/disc-\xff")))
    opened = dvdtitles.open(os.fsencode(disc))
    assert opened.path == str(disc) and opened.titles
    assert opened.to_dict()["path"] == os.fsdecode(bytes(tmp_path)) + "/disc-\ufffd"
    [walked] = dvdtitles.scan(tmp_path)
    assert walked.path == str(disc)


def test_eight_threads_read_as_one_does():
    paths = [SAMPLE, SAMPLE / "VIDEO_TS", IMAGES / "sample-dvd.iso", IMAGES / "udf-only.iso",
             IMAGES / "cut-in-ifo.iso", IMAGES / "iso9660-only.iso", IMAGES / "past-4gib.iso", IMAGES / "embedded.iso"]
    alone = [dvdtitles.open(path) for path in paths]
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(dvdtitles.open, paths * 16))
    assert together == alone * 16


def resident_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="the resident set is read from /proc")
def test_ten_thousand_opens_keep_memory_flat():
    for _ in range(1000):
        dvdtitles.open(SAMPLE)
    before = resident_kib()
    for _ in range(10000):
        disc = dvdtitles.open(SAMPLE)
    after = resident_kib()
    print(f"resident set: {before} KiB after 1,000 opens, {after} KiB after 10,000 more ({after - before:+} KiB)")
    # One disc held back per open would be some 40 MiB.
    assert after - before < 1024
    assert disc.main_title.number == 3
