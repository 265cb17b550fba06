#!/usr/bin/env bash
# Debian's lintian on the packages: no error, and no warning but those that
# docs/building.md lists, each with why it stays.
#
#   deb_lintian.sh DEBS BUILDING_MD
set -uo pipefail
debs=$1 building=$2
if ! command -v lintian >/dev/null; then
    echo "SKIPPED: lintian is not installed (Debian's lintian)"
    exit 0
fi
shopt -s nullglob
packages=("$debs"/*.deb)
((${#packages[@]})) || { echo "deb_lintian: no packages in $debs" >&2; exit 1; }
# lintian's own exit status counts errors alone; its lines are judged here.
report=$(lintian --tag-display-limit 0 "${packages[@]}" 2>&1 | grep -v '^running with root privileges')
printf '%s\n' "$report"
status=0
if grep -q '^E: ' <<<"$report"; then
    echo "deb_lintian: lintian reports errors" >&2
    status=1
fi
while read -r tag; do
    if ! grep -qF -- "\`$tag\`" "$building"; then
        echo "deb_lintian: the warning $tag is not in $building with why it stays" >&2
        status=1
    fi
done < <(sed -nE 's/^W: [^:]+: ([^ ]+).*/\1/p' <<<"$report" | sort -u)
if grep -qvE '^(W|N|I|P|X|O): |^$' <<<"$report"; then
    echo "deb_lintian: lintian printed what is not a tag" >&2
    status=1
fi
((status)) || echo "deb_lintian: $(grep -c '^W: ' <<<"$report") warnings, each listed in $building; no errors"
exit $status
