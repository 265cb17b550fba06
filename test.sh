#!/usr/bin/env bash
# Builds every preset and runs every test: the suite natively under ASan and
# UBSan, libdvdtitles in many threads under ThreadSanitizer, the release
# library, the 32-bit and 64-bit Windows DLLs with their suites under wine,
# the fuzz targets for a bounded time, the suite under valgrind, a smoke run
# of the benchmarks, and the page (WebAssembly) in headless chromium.
# As root it first installs what the machine lacks; otherwise it names it.
#
#   ./test.sh                  skipped tests are reported and tolerated
#   ./test.sh --no-skips       a skipped test counts as a failure (CI)
#   ./test.sh PRESET...        only these presets
#   ./test.sh --fixtures DIR   the real discs from DIR (../shared/fixtures otherwise)
set -uo pipefail
invoked_from=$PWD
cd "$(dirname "$0")"

no_skips=0
fixtures=$PWD/../shared/fixtures
all_presets=(native tsan release win32 win64 fuzz memcheck bench web)
presets=()
usage="usage: $0 [--no-skips] [--fixtures DIR] [${all_presets[*]}]..."
while (($#)); do
    argument=$1
    shift
    if [[ $argument == --no-skips ]]; then
        no_skips=1
    elif [[ $argument == --fixtures || $argument == --fixtures=* ]]; then
        if [[ $argument == --fixtures ]]; then
            (($#)) || { echo "--fixtures needs a folder" >&2; echo "$usage" >&2; exit 2; }
            argument=$1
            shift
        else
            argument=${argument#--fixtures=}
        fi
        [[ -n $argument ]] || { echo "--fixtures needs a folder" >&2; echo "$usage" >&2; exit 2; }
        # Relative to where the user stands, as every path on a command line.
        [[ $argument == /* ]] || argument=$invoked_from/$argument
        fixtures=$argument
    elif [[ " ${all_presets[*]} " == *" $argument "* ]]; then
        presets+=("$argument")
    else
        echo "$usage" >&2
        exit 2
    fi
done
((${#presets[@]})) || presets=("${all_presets[@]}")

source cmake/packages.sh
ensure_packages "${test_packages[@]}" || exit 1

# The project's own wine prefix, the one the test presets name: a 64-bit one
# runs 32-bit and 64-bit programs alike, where a prefix made while wine64 was
# missing runs 32-bit ones only. The locale sets wine's ANSI code page (1252)
# and its UTF-8 mapping of file names; C.UTF-8 is on every Debian machine.
export WINEPREFIX="$PWD/build/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if [[ " ${presets[*]} " == *" win"* ]] && ! grep -qs '^#arch=win64' "$WINEPREFIX/system.reg"; then
    echo "making the wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
    wineserver -w
fi

# The names of the tests that the console log (ctest's, $2) shows with an
# outcome of $1 (a pattern), in its order. It reads the outcome pattern,
# $outcome, set below.
tests_with() {
    grep -E "${outcome}($1)" "$2" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/'
}

# The output of each test named on standard input, from ctest's full log
# ($1): a line "@ NAME" before each test's output, and each of its lines
# after a tab.
outputs_of() {
    awk -v full="$1" '
        { wanted[$0] = 1 }
        END {
            while ((getline line < full) > 0) {
                if (line ~ /^[0-9]+\/[0-9]+ Test: /) {
                    name = line; sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
                    inside = 0
                } else if (line == "Output:" && name in wanted) {
                    inside = 1; print "@ " name
                } else if (inside && line == "<end of output>") {
                    inside = 0
                } else if (inside) {
                    print "\t" line
                }
            }
        }'
}

# "NAME: REASON" for every test that the console log ($1) shows skipped,
# the reason taken from the test's output in ctest's full log ($2):
# GoogleTest's GTEST_SKIP message, a script's "SKIPPED: REASON" line, or
# else the output's last line (a program that exits with the skip code).
skip_reasons() {
    local names
    names=$(tests_with Skipped "$1")
    [[ -n $names ]] || return 0
    outputs_of "$2" <<<"$names" | awk -v names="$names" -v full="$2" '
        function ended() {
            if (name == "") return
            if (gtest != "") reason[name] = gtest
            else if (script != "") reason[name] = script (scripts > 1 ? " (and " scripts - 1 " more)" : "")
            else if (last != "") reason[name] = last
            else reason[name] = "no reason in its output"
        }
        /^@ / { ended(); name = substr($0, 3); gtest = ""; script = ""; scripts = 0; last = ""; after_skip = 0; next }
        {
            line = substr($0, 2)
            if (after_skip && gtest == "" && line != "" && line !~ /^\[  SKIPPED \]/) gtest = line
            after_skip = line ~ /: Skipped$/
            if (line ~ /SKIPPED: /) {
                scripts++
                if (script == "") { script = line; sub(/.*SKIPPED: /, "", script) }
            }
            if (line != "" && line !~ /^-+$/) last = line
        }
        END {
            ended()
            count = split(names, order, "\n")
            for (i = 1; i <= count; ++i)
                print order[i] ": " (order[i] in reason ? reason[order[i]] : "not found in " full)
        }'
}

# For every test that the console log ($1) shows failed, from its output in
# ctest's full log ($2): the first lines that say a failure (an assertion,
# a case script's FAIL, an error) and the last lines, so that the end of a
# long run says why it failed as well as that it did.
failure_tails() {
    tests_with "$failures_of" "$1" | outputs_of "$2" | awk -v keep=12 -v most=20 '
        function ended() {
            if (name == "") return
            print "--- " name
            if (said > 0) {
                print "  its lines that say a failure" (said > most ? " (the first " most " of " said ")" : "") ":"
                for (i = 1; i <= said && i <= most; ++i) print "    " failing[i]
            }
            print "  its last lines:"
            for (i = (n > keep ? n - keep + 1 : 1); i <= n; ++i) print "    " kept[i % keep]
        }
        /^@ / { ended(); name = substr($0, 3); n = 0; said = 0; next }
        {
            line = substr($0, 2)
            kept[++n % keep] = line
            if (line ~ /FAIL|Failure|not ok|[Ee]rror:|Assertion|Sanitizer|Segmentation/ &&
                line !~ /^(ok |\[ +(RUN|OK) +\])/ && ++said <= most) failing[said] = line
        }
        END { ended() }'
}

passed=0 failed=0 skipped=0
summary=()
failures=()
# Each skip once, "NAME: REASON", with the presets where it happened.
skips=()
declare -A skip_presets=()
note_skip() {
    [[ -v skip_presets[$2] ]] || skips+=("$2")
    skip_presets[$2]+="${skip_presets[$2]:+, }$1"
}

# ctest runs as many tests at once as the machine has processors; a test
# that keeps several busy says so (PROCESSORS), and ctest counts it so.
jobs=$(nproc)
started=$SECONDS
mkdir -p build

# First every build, one after another: each takes every processor.
built=()
declare -A build_seconds=() test_seconds=() outcome_of=()
for preset in "${presets[@]}"; do
    echo "=== $preset"
    begun=$SECONDS
    # Named every time, so that a folder given once does not linger in the cache.
    if ! cmake --preset "$preset" "-DTITLEMAP_FIXTURES_DIR=$fixtures" >/dev/null ||
       ! cmake --build --preset "$preset"; then
        outcome_of[$preset]="build failed"
    else
        built+=("$preset")
    fi
    build_seconds[$preset]=$((SECONDS - begun))
done

# The tests of one preset, into build/PRESET.ctest.log; the exit status is ctest's.
run_tests() {
    local preset=$1 log="build/$1.ctest.log"
    if [[ $preset == bench ]]; then
        # Benchmarks are measured, not judged: a few iterations show that every case runs.
        # A case that cannot run here is left out, with a line "SKIPPED NAME: REASON".
        { build/bench/bin/bench_start --smoke && build/bench/bin/bench_shelf --smoke &&
          build/bench/bin/bench_reads --smoke; } >"$log" 2>&1
    else
        ctest --preset "$preset" -j "$jobs" >"$log" 2>&1
    fi
}

# The tests of the presets given, all at once; each preset's log is shown
# as it ends.
run_at_once() {
    local -A running=()
    local preset ended result seconds
    for preset in "$@"; do
        (
            begun=$SECONDS
            run_tests "$preset"
            echo "$? $((SECONDS - begun))" >"build/$preset.ctest.outcome"
        ) &
        running[$!]=$preset
    done
    while ((${#running[@]})); do
        wait -n -p ended "${!running[@]}"
        preset=${running[$ended]}
        unset "running[$ended]"
        read -r result seconds <"build/$preset.ctest.outcome"
        rm -f "build/$preset.ctest.outcome"
        test_seconds[$preset]=$seconds
        outcome_of[$preset]=$result
        echo "=== $preset: tests ($seconds s)"
        cat "build/$preset.ctest.log"
    done
}

# Then every preset's tests at once, each preset's own side by side too:
# together they keep the machine busy where one preset's last long tests
# would leave it idle. The Windows presets share the wine prefix and the one
# wineserver kept alive for both, which spares every test process wine's
# start-up. Two presets run on their own afterwards: release, whose tests
# install its Debian packages into this machine's /usr (deb_install), which
# no other test may see meanwhile; and last the fuzz targets, side by side:
# a target's minute is worth the inputs it runs, so each has a processor to
# itself for its whole time, as when they ran one after another.
wine_kept=0
if [[ " ${built[*]} " == *" win"* ]]; then
    wineserver -p && wine cmd /c exit >/dev/null 2>&1
    wine_kept=1
fi
together=() alone=()
for preset in "${built[@]}"; do
    if [[ $preset == release || $preset == fuzz ]]; then alone+=("$preset"); else together+=("$preset"); fi
done
run_at_once "${together[@]}"
if ((wine_kept)); then wineserver -k; fi
for preset in "${alone[@]}"; do run_at_once "$preset"; done

# The outcome follows the test's name and its dots; a name may hold
# words such as "Failed" itself.
outcome='^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ [. ]*(\*\*\*)?'
# The outcomes that fail a test.
failures_of='Failed|Exception|Timeout|Not Run'
for preset in "${presets[@]}"; do
    log="build/$preset.ctest.log"
    result=${outcome_of[$preset]}
    if [[ $result == "build failed" ]]; then
        summary+=("$preset: build failed")
        failed=$((failed + 1))
        continue
    fi
    if [[ $preset == bench ]]; then
        if ((result == 0)) && ! grep -q 'ERROR OCCURRED' "$log"; then
            s=$(grep -c '^SKIPPED ' "$log")
            skipped=$((skipped + s))
            summary+=("bench: every case ran, $s skipped (numbers: see docs/performance.md)")
            while IFS= read -r line; do note_skip bench "$line"; done < <(sed -n 's/^SKIPPED //p' "$log")
        else
            summary+=("bench: a case failed to run")
            failed=$((failed + 1))
        fi
        continue
    fi
    p=$(grep -cE "${outcome}Passed" "$log")
    f=$(grep -cE "${outcome}(${failures_of})" "$log")
    s=$(grep -cE "${outcome}Skipped" "$log")
    if ((result != 0 && f == 0)); then f=1; fi
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
    summary+=("$preset: $p passed, $f failed, $s skipped")
    if ((f)); then
        failures+=("=== $preset: failed")
        tails=$(failure_tails "$log" "build/$preset/Testing/Temporary/LastTest.log")
        # ctest's own failure names no test: its log's end says what it was.
        [[ -n $tails ]] || tails=$(tail -n 20 "$log" | sed 's/^/  /')
        while IFS= read -r line; do failures+=("$line"); done <<<"$tails"
    fi
    if ((s)); then
        while IFS= read -r line; do note_skip "$preset" "$line"; done \
            < <(skip_reasons "$log" "build/$preset/Testing/Temporary/LastTest.log")
    fi
    if [[ $preset == fuzz ]]; then
        runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | awk '{ s += $2 } END { print s + 0 }')
        summary+=("fuzz: $runs executions in all")
    fi
    if [[ $preset == tsan ]]; then
        # What the threads test did, as it says.
        while IFS= read -r line; do summary+=("tsan: $line"); done < <(grep -oE 'libdvdtitles in threads: .*' "$log")
    fi
done

echo "=== times"
for preset in "${presets[@]}"; do
    echo "$preset: build ${build_seconds[$preset]} s${test_seconds[$preset]:+, tests ${test_seconds[$preset]} s}"
done
echo "in all: $((SECONDS - started)) s"

if ((${#failures[@]})); then printf '%s\n' "${failures[@]}"; fi
echo "=== summary"
printf '%s\n' "${summary[@]}"
if ((${#skips[@]})); then
    echo "skipped (the real discs from $fixtures):"
    for skip in "${skips[@]}"; do echo "  $skip (${skip_presets[$skip]})"; done
fi
echo "total: $passed passed, $failed failed, $skipped skipped"
if ((failed)); then exit 1; fi
if ((skipped && no_skips)); then
    echo "skipped tests count as failures here" >&2
    exit 1
fi
exit 0
