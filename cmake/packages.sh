# The Debian 12 packages that the builds need, in one place; test.sh and
# run.sh source this file, and DEVELOPERS.md points here.
#
# What each is for: cmake, ninja-build, g++ build the library; googletest
# the tests; nlohmann-json3-dev (its JSON, and the title set tests'
# expected details) and libcli11-dev (its command line) dvdtitles;
# genisoimage the disc image tests; the mingw
# compilers the Windows builds, wine their tests; clang, clang-tools-14
# (clang-cl), lld (lld-link) and llvm-14 (llvm-dlltool) the MSVC-style
# import library and the package test's Visual Studio-style host, and with
# libclang-rt-14-dev the fuzz targets; valgrind the memcheck build;
# libbenchmark-dev the benchmark; python3 the ctypes example and the
# progress test's terminal; pkg-config the installed package's consumer;
# strace the streaming test; groff-base the man page's check.

# What ./run.sh needs: the release preset, which configures its tests too.
run_packages=(cmake ninja-build g++ googletest genisoimage nlohmann-json3-dev libcli11-dev)

# What ./test.sh needs for every preset.
test_packages=("${run_packages[@]}" g++-mingw-w64-i686 g++-mingw-w64-x86-64
               wine wine32:i386 wine64 clang clang-tools-14 lld llvm-14 libclang-rt-14-dev valgrind
               libbenchmark-dev python3 pkg-config strace groff-base)
# The web preset: emscripten builds the page, whose optimiser needs
# node-acorn; its test drives chromium (npm fetches puppeteer-core alone).
test_packages+=(emscripten node-acorn chromium)
# The Python package: its wheel (python3-wheel) and its tests in a fresh
# virtual environment (python3-venv) with Debian's pytest, for /usr/bin/python3.
test_packages+=(python3-venv python3-wheel python3-pytest)
# The Debian packages (package-deb): dpkg-dev's dpkg-shlibdeps computes
# their dependencies and dpkg-buildflags their flags, CPack needs file to
# tell the libraries; lintian judges them (the test deb_lintian).
test_packages+=(dpkg-dev file lintian)
# Its file objects read over HTTP: a web server that the test starts on
# 127.0.0.1 (nginx-light), and fsspec's HTTP files (python3-fsspec, which
# reads through python3-aiohttp).
test_packages+=(nginx-light python3-fsspec python3-aiohttp)

# Installs the packages named as arguments that are missing, as root;
# otherwise names them and fails.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    if ((EUID != 0)); then
        echo "missing packages: ${missing[*]}" >&2
        echo "install them as root (see DEVELOPERS.md):" >&2
        echo "  dpkg --add-architecture i386 && apt-get update && apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "installing: ${missing[*]}"
    if [[ " ${missing[*]} " == *":i386 "* ]]; then
        dpkg --add-architecture i386
    fi
    DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" || return 1
}
