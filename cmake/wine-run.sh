#!/usr/bin/env bash
# Runs a Windows program under wine for the tests. Under load wine now and
# then cannot start a program at all ("Application could not be started, or
# no application associated with the specified file."), before any of it
# runs: such a start is tried again, up to three times in all. A program that
# started is never run again, whatever it gives; its standard output passes
# straight through, so that what it writes, and any failure to write it,
# stays its own.
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$errors"' EXIT
for attempt in 1 2 3; do
    wine "$@" 2> >(tee "$errors" >&2)
    status=$?
    wait  # for tee to have written the last of standard error
    if ((status == 0)) || ! grep -q '^Application could not be started' "$errors"; then
        exit "$status"
    fi
    echo "wine-run: wine could not start $1 (attempt $attempt); trying again" >&2
    sleep 1
done
exit "$status"
