#!/usr/bin/env bash
# Builds the release library and prints the title map of a disc: the sample
# disc in sample/ by default, or the discs given (dvdtitles --help).
set -euo pipefail
# The build runs in the repository; the PATHs stay relative to where the user stands.
root=$(cd "$(dirname "$0")" && pwd)

# The release build configures its tests too, which need googletest and genisoimage.
packages=(cmake ninja-build g++ googletest genisoimage nlohmann-json3-dev)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    if ((EUID != 0)); then
        echo "missing packages: ${missing[*]}; install them as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target dvdtitles >/dev/null)
if (($# == 0)); then
    cd "$root"
    set -- sample
fi
exec "$root/build/release/bin/dvdtitles" "$@"
