#!/usr/bin/env python3
"""Writes a CSV row per disc of a shelf (a folder of discs and disc images):
its status and its main feature, through the dvdtitles package."""
import csv
import sys

import dvdtitles


def main(arguments):
    if len(arguments) != 1:
        print("usage: shelf_to_csv.py FOLDER > discs.csv", file=sys.stderr)
        return 2
    rows = csv.writer(sys.stdout)
    rows.writerow(["path", "status", "error", "titles", "main_title", "main_seconds", "audio", "subtitles"])
    for disc in dvdtitles.scan(arguments[0]):
        # A disc that failed is a row too, with its error; the walk goes on.
        feature = disc.main_title
        rows.writerow([disc.path, int(disc.status), disc.error or "", len(disc.titles),
                       feature.number if feature else "", feature.seconds if feature else "",
                       " ".join(a.language or "und" for a in feature.audio) if feature else "",
                       " ".join(s.language or "und" for s in feature.subtitles) if feature else ""])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
