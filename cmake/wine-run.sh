#!/usr/bin/env bash
# Runs a Windows program under wine for the tests. Under load wine now and
# then cannot start a program at all ("Application could not be started, or
# no application associated with the specified file."), before any of it
# runs: such a start is tried again, up to three times in all. A program that
# started is never run again, whatever it gives; its standard output passes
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
    if ((status == 0)) || ! grep -q '^Application could not be started' "$errors"; then
        exit "$status"
    fi
    echo "wine-run: wine could not start $1 (attempt $attempt); trying again" >&2
    sleep 1
done
exit "$status"
