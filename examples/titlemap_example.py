#!/usr/bin/env python3
"""Prints a DVD-Video disc's titles and its main feature with its audio
languages, through the dvdtitles package (pip install the wheel)."""
import sys

import dvdtitles


def main(arguments):
    if len(arguments) != 1:
        print("usage: titlemap_example.py DISC", file=sys.stderr)
        return 2
    try:
        disc = dvdtitles.open(arguments[0])
    except dvdtitles.Error as failure:
        print(f"titlemap_example: {failure}", file=sys.stderr)
        return 1
    for title in disc.titles:
        print(f"title {title.number}: title set {title.title_set}, title {title.number_in_set}")
    feature = disc.main_title
    if feature is None:
        print("main feature unknown")
    else:
        languages = " ".join(stream.language or "und" for stream in feature.audio)
        print(f"main feature: title {feature.number}, {feature.length}, audio {languages}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
