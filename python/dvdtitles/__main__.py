"""python -m dvdtitles PATH...: each PATH's discs as JSON Lines, the lines
that `dvdtitles --jsonl` prints, and its exit status."""
from __future__ import annotations

import argparse
import sys
from typing import List, Optional

from . import READER_LINE, Problem, Status, __version__, library_version, scan


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m dvdtitles",
        description="Prints one JSON object per disc, a line each, as dvdtitles --jsonl does; "
        "a folder of discs gives a line per disc. The problems go to standard error, "
        "and the exit status is dvdtitles' own.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="a disc's folder, VIDEO_TS folder or VIDEO_TS.IFO, a disc image, a drive, or a shelf")
    parser.add_argument("--version", action=_Version, help="print the package's and the library's versions")
    return parser


class _Version(argparse.Action):
    """--version, which loads the library only when it is asked for."""

    def __init__(self, option_strings: List[str], dest: str, **kwargs: object):
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS, help=kwargs.get("help"))

    def __call__(self, parser: argparse.ArgumentParser, *ignored: object) -> None:
        print(f"dvdtitles {__version__} (libdvdtitles {library_version()})")
        parser.exit()


def _say(problems: List[Problem]) -> None:
    # The reader's own lines are printed as they are, as dvdtitles does.
    for problem in problems:
        print(problem.message if problem.kind == READER_LINE else f"dvdtitles: {problem.message}", file=sys.stderr)


def main(arguments: Optional[List[str]] = None) -> int:
    options = _parser().parse_args(arguments)
    out = sys.stdout.buffer
    failure = Status.OK
    highest = Status.OK  # of the discs that gave a map: 11 before 10
    for path in options.paths:
        with scan(path) as shelf:
            seen = 0
            for disc in shelf:
                _say(shelf.problems[seen:])
                seen = len(shelf.problems)
                _say(disc.problems)
                out.write(disc.json.encode("utf-8") + b"\n")
                # Each line as its disc comes, for a reader at a pipe's end.
                out.flush()
                if disc.error is not None:
                    failure = failure or disc.status
                else:
                    highest = max(highest, disc.status)
            _say(shelf.problems[seen:])
    return failure or highest


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.exit(9)
