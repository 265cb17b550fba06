#!/usr/bin/env bash
# The Debian packages installed for real, as a user installs them: apt-get
# install ./*.deb into this machine's /usr; the installed dvdtitles on the
# sample and on an image (the very output of the build's own dvdtitles);
# hosts built against the installed headers (deb_hosts.cmake); Debian's
# python3 importing dvdtitles and reading the sample through the system's
# libdvdtitles. Then every package that the install brought is purged, in
# every outcome, and nothing of the project may be left in /usr.
#
# It changes the system, so it runs as root only (a skip otherwise), and it
# refuses to run where any of the packages is installed already, since its
# purge would take away what someone installed.
#
#   deb_install_test.sh DEBS BUILD_DVDTITLES SAMPLE IMAGE WORK HOSTS_SCRIPT CMAKE [HOSTS_ARGUMENTS...]
set -uo pipefail
debs=$1 build_dvdtitles=$2 sample=$3 image=$4 work=$5 hosts_script=$6 cmake=$7
shift 7

if ((EUID != 0)); then
    echo "SKIPPED: installing the Debian packages into /usr needs root"
    exit 0
fi
shopt -s nullglob
# apt-get takes a file for a package's name unless its path has a slash.
debs=$(realpath -- "$debs") sample=$(realpath -- "$sample") image=$(realpath -- "$image")
packages=("$debs"/*.deb)
if ((${#packages[@]} == 0)); then
    echo "deb_install: no packages in $debs (the target package-deb makes them)" >&2
    exit 1
fi

names=()
for package in "${packages[@]}"; do
    names+=("$(dpkg-deb --field "$package" Package)")
done
for name in "${names[@]}"; do
    state=$(dpkg-query --show --showformat='${db:Status-Status}' "$name" 2>/dev/null)
    if [[ -n $state && $state != not-installed ]]; then
        echo "deb_install: $name is $state on this machine already; this test would purge it, so it will not run" >&2
        exit 1
    fi
done

# What of the project /usr holds before (such as an install to /usr/local),
# and what the loader's cache knows of its libraries: both must be so after.
project_files() {
    find /usr \( -name '*titlemap*' -o -name '*dvdtitles*' \) -print 2>/dev/null | sort
}
cached_libraries() {
    ldconfig -p | grep -E 'lib(titlemap|dvdtitles)\.so' | sort
}
installed_packages() {
    dpkg-query --show --showformat='${db:Status-Status} ${Package}:${Architecture}\n' | sed -n 's/^installed //p' | sort
}
files_before=$(project_files)
cache_before=$(cached_libraries)
packages_before=$(installed_packages)
rm -rf "$work"
mkdir -p "$work"

status=0
fail() {
    echo "deb_install: $*" >&2
    status=1
}
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}
# Every package that appeared since the start, the dependencies it brought
# included, is purged; then /usr and the cache are as they were.
finish() {
    (($? == 0)) || status=1
    trap - EXIT INT TERM
    local brought
    brought=$(comm -13 <(echo "$packages_before") <(installed_packages))
    if [[ -n $brought ]]; then
        # shellcheck disable=SC2086
        apt_get purge $brought >"$work/purge.log" 2>&1 || fail "apt-get purge failed: $(cat "$work/purge.log")"
    fi
    local left
    left=$(comm -13 <(echo "$packages_before") <(installed_packages))
    [[ -z $left ]] || fail "still installed after the purge: $left"
    for name in "${names[@]}"; do
        state=$(dpkg-query --show --showformat='${db:Status-Status}' "$name" 2>/dev/null)
        [[ -z $state || $state == not-installed ]] || fail "$name is $state after the purge"
    done
    left=$(comm -13 <(echo "$files_before") <(project_files))
    [[ -z $left ]] || fail "left in /usr after the purge: $left"
    [[ $(cached_libraries) == "$cache_before" ]] || fail "the loader's cache still names: $(cached_libraries)"
    if ((status == 0)); then
        echo "deb_install: installed, used and purged: ${names[*]}; nothing of them is left in /usr"
    fi
    exit $status
}
trap finish EXIT
trap 'fail "interrupted"; exit 1' INT TERM

# Failing steps end the test; finish purges whatever was installed.
step() {
    local output
    if ! output=$("$@" 2>&1); then
        fail "$* failed: $output"
        exit 1
    fi
    [[ -z $output ]] || printf '%s\n' "$output"
}

# The libraries and the -dev package first: a host builds with them alone.
libraries=()
for i in "${!names[@]}"; do
    [[ ${names[i]} != lib* ]] || libraries+=("${packages[i]}")
done
apt_get install "${libraries[@]}" >"$work/install.log" 2>&1 ||
    { fail "apt-get install failed: $(cat "$work/install.log")"; exit 1; }
step "$cmake" "$@" -DWORK="$work/hosts-libraries" -DDISC="$sample" -DIMAGE="$image" -DSTAGE=libraries \
    -P "$hosts_script"
apt_get install "${packages[@]}" >"$work/install.log" 2>&1 ||
    { fail "apt-get install failed: $(cat "$work/install.log")"; exit 1; }
for name in "${names[@]}"; do
    state=$(dpkg-query --show --showformat='${db:Status-Status}' "$name" 2>/dev/null)
    [[ $state == installed ]] || { fail "$name is ${state:-unknown} after apt-get install"; exit 1; }
done

# The installed program, on PATH's /usr/bin, prints what the build's prints.
[[ $(command -v dvdtitles) == /usr/bin/dvdtitles ]] || { fail "dvdtitles is not /usr/bin/dvdtitles"; exit 1; }
for path in "$sample" "$image"; do
    for form in "" --json; do
        expected=$("$build_dvdtitles" $form "$path" 2>&1; echo "status $?")
        got=$(/usr/bin/dvdtitles $form "$path" 2>&1; echo "status $?")
        [[ $got == "$expected" ]] || { fail "/usr/bin/dvdtitles $form $path printed
$got
where the build's dvdtitles prints
$expected"; exit 1; }
    done
    echo "deb_install: /usr/bin/dvdtitles $path: as the build's dvdtitles"
done
[[ -f /usr/share/man/man1/dvdtitles.1.gz && -f /usr/share/bash-completion/completions/dvdtitles ]] ||
    { fail "the manual page or the bash completion is missing"; exit 1; }

step "$cmake" "$@" -DWORK="$work/hosts" -DDISC="$sample" -DIMAGE="$image" -P "$hosts_script"

# Debian's python3, isolated from the user's paths and any variable, takes
# the package from dist-packages and the system's libdvdtitles; the disc it
# reads is the installed dvdtitles' JSON object.
(cd "$work" && step env -u DVDTITLES_LIBRARY -u PYTHONPATH /usr/bin/python3 -I -c '
import json, subprocess, sys
import dvdtitles
from dvdtitles import _version
path = sys.argv[1]
assert dvdtitles.__file__ == "/usr/lib/python3/dist-packages/dvdtitles/__init__.py", dvdtitles.__file__
disc = dvdtitles.open(path)
assert dvdtitles.library_path() == _version.LIBRARY_FILE, dvdtitles.library_path()
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if _version.LIBRARY_FILE in line}
assert loaded == {"/usr/lib/" + sys.implementation._multiarch + "/" + _version.LIBRARY_FILE}, loaded
program = subprocess.run(["/usr/bin/dvdtitles", "--json", path], capture_output=True, check=True)
assert disc.to_dict() == json.loads(program.stdout)[0]
print(f"deb_install: /usr/bin/python3 read {path}: {len(disc.titles)} titles, main {disc.main_title.number}, "
      f"through {sorted(loaded)[0]}")
' "$sample") || exit 1
