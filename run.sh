#!/usr/bin/env bash
# Builds the release libraries and dvdtitles, and prints the title map of a
# disc: the sample disc in sample/ by default, or the discs given
# (dvdtitles --help). Standard output is dvdtitles' alone, so that
# `./run.sh --json > discs.json` holds the JSON and nothing else; the
# build's progress goes to standard error.
set -euo pipefail
# The build runs in the repository; the PATHs stay relative to where the user stands.
root=$(cd "$(dirname "$0")" && pwd)

# The release build configures its tests too (cmake/packages.sh says what each package is for).
source "$root/cmake/packages.sh"
ensure_packages "${run_packages[@]}" >&2

# titlemap and libdvdtitles too, so that README's hosts (the ctypes example,
# DVDTITLES_LIBRARY for the Python package) find them in build/release/bin.
(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target titlemap libdvdtitles dvdtitles) >&2
if (($# == 0)); then
    cd "$root"
    set -- sample
fi
exec "$root/build/release/bin/dvdtitles" "$@"
