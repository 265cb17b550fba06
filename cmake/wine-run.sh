#!/usr/bin/env bash
# Runs a Windows program under wine for the tests. Under load wine now and
# then cannot start a program at all ("Application could not be started, or
# no application associated with the specified file.", or "ShellExecuteEx
# failed: Internal error."), before any of it runs: such a start is tried
# again, up to three times in all. So is a run in
# which wine itself died of a segmentation fault (status 139, the signal of
# the Unix process: a Windows program's own access violation ends it with
# 0xC0000005 instead), which happens under load as the program exits. A
# program that ended any other way is never run again, whatever it gives,
# so that no failure of its own is hidden; its standard output passes
# straight through, so that what it writes, and any failure to write it,
# stays its own. Where standard output and error are one pipe or file
# (2>&1), both pass through the one tee that watches for the message, so
# that they keep the order in which the program wrote them.
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$errors"' EXIT
merged=0
if [[ ! -t 1 && /dev/stdout -ef /dev/stderr ]]; then merged=1; fi
for attempt in 1 2 3; do
    if ((merged)); then
        wine "$@" 2>&1 | tee "$errors"
        status=${PIPESTATUS[0]}
    else
        wine "$@" 2> >(tee "$errors" >&2)
        status=$?
        # For tee to have written the last of standard error before it is read.
        wait $!
    fi
    if ((status == 139)); then
        echo "wine-run: wine died of a segmentation fault running $1 (attempt $attempt); trying again" >&2
    elif ((status == 0)) || ! grep -qE '^(Application could not be started|ShellExecuteEx failed)' "$errors"; then
        exit "$status"
    else
        echo "wine-run: wine could not start $1 (attempt $attempt); trying again" >&2
    fi
    sleep 1
done
exit "$status"
