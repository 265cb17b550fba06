"""python -m dvdtitles PATH...: each PATH's discs as JSON Lines, the lines
that `dvdtitles --jsonl` prints, and its exit status. It ends as dvdtitles
does when its output's reader goes away (SIGPIPE; 9 on Windows) and on
Ctrl-C (SIGINT, 130 in a shell), without a traceback."""
from __future__ import annotations

import argparse
import os
import signal
import sys
from typing import List, Optional

from . import _library
from . import READER_LINE, Problem, Shelf, Status, __version__, library_version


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
    # The library's fold of the statuses, the one dvdtitles' exit status is.
    fold = _library.library().dvdt_fold_status
    status = int(Status.OK)
    # The PATHs read in turn by the library's own reading of a command line.
    with Shelf._of_paths(options.paths) as discs:
        seen = 0
        for disc in discs:
            _say(discs.problems[seen:])
            seen = len(discs.problems)
            _say(disc.problems)
            out.write(disc.json.encode("utf-8") + b"\n")
            # Each line as its disc comes, for a reader at a pipe's end.
            out.flush()
            status = fold(status, int(disc.status))
        _say(discs.problems[seen:])
    return status


def _end_as_dvdtitles_does() -> None:
    """SIGPIPE and SIGINT as a C program has them: a write to a pipe whose
    reader has gone, and Ctrl-C, end the process by the signal, at once,
    even inside a call of the library."""
    if hasattr(signal, "SIGPIPE"):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def _run() -> int:
    _end_as_dvdtitles_does()
    try:
        return main()
    except BrokenPipeError:
        # Windows, where no SIGPIPE ends a program: dvdtitles' failed output,
        # and nothing more written at the interpreter's exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 9
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(_run())
