#!/usr/bin/env python3
"""Chooses what to rip from a DVD-Video disc: the main feature (else the
longest title whose details are known) and the audio stream in the first
of the languages wanted that it has, the most channels first, through the
dvdtitles package. Prints the choice as NAME=VALUE lines."""
import argparse
import sys

import dvdtitles


def choose(disc, languages):
    """The title and the audio stream (or None) to rip."""
    known = [title for title in disc.titles if title.known]
    title = disc.main_title or max(known, key=lambda t: t.length, default=None)
    if title is None:
        raise ValueError(f"{disc.path}: no title has its details")
    for language in languages:
        streams = [stream for stream in title.audio if stream.language == language]
        if streams:
            return title, max(streams, key=lambda stream: stream.channels)
    return title, title.audio[0] if title.audio else None


def main(arguments):
    parser = argparse.ArgumentParser(prog="rip_choice.py", description=__doc__)
    parser.add_argument("--languages", default="en", help="the audio languages wanted, in order: fr,en")
    parser.add_argument("disc", metavar="DISC")
    options = parser.parse_args(arguments)
    try:
        disc = dvdtitles.open(options.disc)
        title, audio = choose(disc, options.languages.split(","))
    except (dvdtitles.Error, ValueError) as failure:
        print(f"rip_choice: {failure}", file=sys.stderr)
        return 1
    print(f"title={title.number}")
    print(f"title_set={title.title_set}")
    print(f"chapters=1-{len(title.chapters)}")
    if audio is not None:
        print(f"audio={audio.stream_id:#x}" if audio.stream_id is not None else "audio=unknown")
        print(f"audio_language={audio.language or 'und'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
