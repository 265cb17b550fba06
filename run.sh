#!/usr/bin/env bash
# Builds the release library and prints the title map of a disc: the sample
# disc in sample/ by default, or the discs given (dvdtitles --help).
set -euo pipefail
# The build runs in the repository; the PATHs stay relative to where the user stands.
root=$(cd "$(dirname "$0")" && pwd)

# The release build configures its tests too (cmake/packages.sh says what each package is for).
source "$root/cmake/packages.sh"
ensure_packages "${run_packages[@]}"

(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target dvdtitles >/dev/null)
if (($# == 0)); then
    cd "$root"
    set -- sample
fi
exec "$root/build/release/bin/dvdtitles" "$@"
