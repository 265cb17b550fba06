#!/usr/bin/env bash
# Builds the release library and prints the title map of a disc: the sample
# disc in sample/ by default, or the discs given (dvdtitles --help).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ googletest nlohmann-json3-dev)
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

cmake --preset release >/dev/null
cmake --build --preset release --target dvdtitles >/dev/null
if (($# == 0)); then set -- sample; fi
exec build/release/bin/dvdtitles "$@"
