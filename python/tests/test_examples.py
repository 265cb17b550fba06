"""The examples in examples/ that use the package, as the README shows
them, against what dvdtitles prints for the same discs."""
import csv
import io
import subprocess
import sys
from datetime import timedelta
from pathlib import Path

import pytest

from conftest import IMAGES, SAMPLE, dvdtitles as run

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def example(name, *arguments):
    return subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, arguments)], capture_output=True, text=True)


def main_of(disc):
    return disc["titles"][disc["mainTitle"] - 1] if disc.get("mainTitle") else None


@pytest.mark.parametrize("path", [SAMPLE, IMAGES / "cut-in-ifo.iso"], ids=["sample", "main unknown"])
def test_titlemap_example(path):
    [disc] = run(path).objects
    lines = [f"title {t['title']}: title set {t['titleSet']}, title {t['titleNumber']}" for t in disc["titles"]]
    feature = main_of(disc)
    lines.append("main feature unknown" if feature is None else
                 f"main feature: title {feature['title']}, {timedelta(seconds=feature['seconds'])}, "
                 f"audio {' '.join(a['language'] or 'und' for a in feature['audio'])}")
    ran = example("titlemap_example.py", path)
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, "\n".join(lines) + "\n", "")


def test_titlemap_example_says_why_a_path_fails(tmp_path):
    ran = example("titlemap_example.py", tmp_path / "missing")
    assert (ran.returncode, ran.stdout) == (1, "")
    assert ran.stderr == f"titlemap_example: {run(tmp_path / 'missing').objects[0]['error']}\n"


def test_shelf_to_csv():
    printed = run(IMAGES)
    ran = example("shelf_to_csv.py", IMAGES)
    assert ran.returncode == 0 and ran.stderr == ""
    header, *rows = list(csv.reader(io.StringIO(ran.stdout, newline="")))
    assert header == ["path", "status", "error", "titles", "main_title", "main_seconds", "audio", "subtitles"]
    expected = []
    for disc in printed.objects:
        feature = main_of(disc)
        expected.append([disc["path"], str(disc["status"]), disc.get("error", ""), str(len(disc.get("titles", []))),
                         str(feature["title"]) if feature else "", repr(feature["seconds"]) if feature else "",
                         " ".join(a["language"] or "und" for a in feature["audio"]) if feature else "",
                         " ".join(s["language"] or "und" for s in feature["subtitles"]) if feature else ""])
    assert rows == expected
    assert any(row[2] for row in rows) and any(row[4] for row in rows)


@pytest.mark.parametrize("languages", ["fr", "de,en", "de", "fr,en"])
def test_rip_choice(languages):
    [disc] = run(SAMPLE).objects
    feature = main_of(disc)
    wanted = next((streams for language in languages.split(",")
                   if (streams := [a for a in feature["audio"] if a["language"] == language])), feature["audio"][:1])
    audio = max(wanted, key=lambda stream: stream["channels"])
    ran = example("rip_choice.py", "--languages", languages, SAMPLE)
    assert (ran.returncode, ran.stderr) == (0, "")
    assert ran.stdout == (f"title={feature['title']}\ntitle_set={feature['titleSet']}\nchapters=1-{feature['chapters']}\n"
                          f"audio={audio['streamId']}\naudio_language={audio['language']}\n")


def test_rip_choice_without_details():
    ran = example("rip_choice.py", IMAGES / "cut-in-ifo.iso")
    assert (ran.returncode, ran.stdout) == (1, "")
    assert ran.stderr == f"rip_choice: {IMAGES / 'cut-in-ifo.iso'}: no title has its details\n"
