#!/usr/bin/env bash
# ./scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the fuzz build (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, the
# framework's memory from the system allocator) in build/fuzz and runs each named target (every
# target when none is named) for SECONDS (300 unless given), FUZZ_JOBS targets at once (2 unless
# given). Each target's fuzzer starts the game in its process on a fresh content set and feeds it
# inputs grown from its seeds (made afresh from the content set), from the inputs it kept on
# earlier runs (build/fuzz/runs/<target>/corpus) and from the inputs that once failed
# (tests/fuzz/corpus/<target>). A fuzzer that finds a failure writes the input under
# build/fuzz/runs/<target>/found/ and starts again for the time left. At the end the script names,
# per target, how long it ran, how many inputs it tried, the coverage it reached (libFuzzer's cov
# and ft) and each failure: an input that crashed, failed the harness's checks (fuzzgame.h), timed
# out, ran out of memory or leaked, named with its report's summary, and a fuzzer that did not
# start or ended without an input to blame. The status is 1 when any target failed. A failing input, once mended,
# goes into tests/fuzz/corpus/<target>/, which both test builds replay.
#
# The record target plays the test sectors' late sector (W1L1S03): each input is a sequence of
# what its level script and the player do there and of the ways in and out of it (Retry,
# Continue, a leave for the second sector and the return, the mission anew), and after each step
# the game's state is held to a model of what the sector's record must give back; a difference
# fails the input with the steps that led to it.
#
# The objectives target plays the second and the late sector with a mission of its own: each
# input is a sequence of the scripts' SetObjective lines in each mode, deeds reported by name,
# boxes the hero steps into, data loaded, the map opened, sector launches, Retry and Continue,
# and after each step the markers in the level, the objectives' states, the map and the
# display's message are held to a model of the objectives' lifecycle.
#
# The script target plays the content set with the test sectors written over it (mkcontent
# --test-sectors: respawn, alarm, ambush and search marks). Each of its inputs ends by entering
# the sector again as the pause menu's Retry does, with the game's live counts held to those of
# an entry before the first input: an input that leaves something behind fails itself (the input
# kept replays the failure alone). An error inside the game's own calls of script code
# (callbacks, microthreads, actors' methods) is judged as a direct call's is: a SystemError the
# functions' rules do not allow, or an error of the driver's own code, fails the input. Each of
# its processes writes what its calls came to after every input (build/fuzz/runs/script/tally),
# and the report adds them up per function, also when a failure or a crash stopped a process:
# how many calls, how many returned normally, and the functions that never did
# (build/fuzz/runs/script/functions holds the table); and how many of the driver's own
# callables it gave the game (to events sent, timers, sensors) were called back.
set -euo pipefail
cd "$(dirname "$0")/.."
all=(pack group texture text prefs drive video world clump animation scenario eventbox navigation spline door save sound fx mission script record)
all+=(objectives)
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    echo "targets: ${all[*]}"
    exit 0
fi
seconds=300
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for target in "${targets[@]}"; do
    if [[ ! " ${all[*]} " =~ " $target " ]]; then
        echo "usage: $0 [SECONDS] [TARGET...]; targets: ${all[*]}" >&2
        exit 2
    fi
done
jobs=${FUZZ_JOBS:-2}

./scripts/packages.sh --fuzz
# Named from the checkout: each fuzzer runs the game in its content set's folder.
build=$PWD/build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHB_FUZZ=ON -DHB_BUILD_TESTS=OFF \
    -DHB_BUILD_BENCH=OFF -DHB_WERROR=OFF -DHB_TSAN=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null LP_NUM_THREADS=0
export MESA_SHADER_CACHE_DISABLE=false MESA_SHADER_CACHE_DIR="$build/shader-cache"
# Memory errors and undefined behaviour are what is looked for: the game keeps caches from one
# input to the next, which the per-input leak check would take for leaks.
export ASAN_OPTIONS="detect_leaks=0:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=64:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

# A failure of a target: a line of its failures file, "<what>: <detail>".
fail() {
    echo "$2" >>"$build/runs/$1/failures"
}

# The report before each input the fuzzer wrote: the harness's own failure line, else the
# sanitizer's or libFuzzer's summary; then where the input went.
found_inputs() {
    awk '/^fuzz game: / {why = substr($0, 1, 300)}
         /^SUMMARY: / && why == "" {why = substr($0, 1, 300)}
         /Test unit written to/ {print $NF "\t" why; why = ""}' "$1"
}

# One target for the whole time: the fuzzer again after each failure, while a minute is left.
run_target() {
    local target=$1 work="$build/runs/$1"
    mkdir -p "$work/corpus" "$work/found" "$work/seeds" "$work/tally"
    rm -f "$work/seeds"/* "$work/failures" "$work/tally"/* "$work/functions"
    : >"$work/log"
    echo 0 >"$work/seconds"
    local status=0
    VELMORAN_FUZZ_SEEDS="$work/seeds" "$build/tests/fuzz/fuzz_$target" >"$work/seeds.log" 2>&1 || status=$?
    if [ "$status" != 0 ] || [ -z "$(ls "$work/seeds")" ]; then
        fail "$target" "did not start: writing its seeds ended with status $status and $(ls "$work/seeds" | wc -l) seeds ($work/seeds.log: $(grep -a -m1 -E '^fuzz game: |ERROR|error' "$work/seeds.log" | cut -c1-200))"
        return
    fi
    local kept=$PWD/tests/fuzz/corpus/$target
    local dirs=("$work/corpus" "$work/seeds")
    [ -d "$kept" ] && dirs+=("$kept")
    local start end left
    start=$(date +%s)
    end=$((start + seconds))
    left=$seconds
    while :; do
        local part="$work/log.part" units
        status=0
        VELMORAN_FUZZ_TALLY="$work/tally" "$build/tests/fuzz/fuzz_$target" -max_total_time="$left" -timeout=120 -report_slow_units=1000 \
            -rss_limit_mb=6144 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$work/found/" "${dirs[@]}" >"$part" 2>&1 || status=$?
        cat "$part" >>"$work/log"
        units=$(found_inputs "$part")
        left=$((end - $(date +%s)))
        if [ -n "$units" ]; then
            # A crash, a harness failure, a timeout, an out-of-memory, a leak: each with its input.
            while IFS=$'\t' read -r unit why; do
                fail "$target" "input $unit: ${why:-status $status}"
            done <<<"$units"
        elif [ "$status" != 0 ]; then
            # Ended without an input to blame: before its first input (the game's start, the
            # corpus's folders), or killed from outside (the system's out-of-memory killer).
            fail "$target" "ended with status $status and no input kept ($work/log: $(grep -a -E '^fuzz game: |ERROR|Killed' "$part" | tail -1 | cut -c1-200))"
            break
        elif ! grep -aq "stat::number_of_executed_units" "$part"; then
            fail "$target" "ended with status 0 without its final statistics ($work/log)"
            break
        fi
        # Again only after a failure with an input: the rest of the time goes on.
        [ "$left" -gt 60 ] && [ -n "$units" ] || break
    done
    rm -f "$work/log.part"
    echo "$(($(date +%s) - start))" >"$work/seconds"
}

# Core files of the aborts are not wanted: the input is what is kept.
ulimit -c 0
pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        sleep 5
    done
    echo "fuzzing $target for ${seconds}s"
    run_target "$target" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || true
done

failed=()
echo
for target in "${targets[@]}"; do
    work="$build/runs/$target"
    runs=$({ grep -ah "stat::number_of_executed_units" "$work/log" || true; } | awk '{s += $2} END {print s + 0}')
    # The last coverage line: the edges (cov) and features (ft) reached.
    coverage=$({ grep -aoE "cov: [0-9]+ ft: [0-9]+" "$work/log" || true; } | tail -1)
    echo "$target: $(cat "$work/seconds")s, $runs inputs, ${coverage:-no coverage}, corpus $(ls "$work/corpus" | wc -l) inputs"
    # The script target's calls per function, added up over its processes (each one's last figures).
    if [ -n "$(ls "$work/tally" 2>/dev/null)" ]; then
        awk -F'\t' '$1 !~ /^delivery / {calls[$1] += $2; normal[$1] += $3; if (!($1 in seen)) {seen[$1] = 1; order[n++] = $1}}
             END {for (i = 0; i < n; ++i) printf "%s\t%d calls\t%d returned normally\n", order[i], calls[order[i]], normal[order[i]]}' \
            "$work/tally"/* >"$work/functions"
        awk -F'\t' '{n++; if ($3 + 0 > 0) r++; else never = never " " $1; c += $2 + 0; k += $3 + 0}
             END {printf "  functions: %d of %d returned normally (%d calls, %d returned normally); never:%s\n", r, n, c, k, never == "" ? " none" : never}' \
            "$work/functions"
        # The driver's callables given to the game to call back, per way: registered, called back.
        awk -F'\t' '$1 ~ /^delivery / {way = substr($1, 10); given[way] += $2; back[way] += $3; if (!(way in seen)) {seen[way] = 1; order[n++] = way}}
             END {if (n) {printf "  callables called back:"; for (i = 0; i < n; ++i) printf " %s %d of %d;", order[i], back[order[i]], given[order[i]]; print ""}}' \
            "$work/tally"/*
        sed 's/^/    /' "$work/functions"
    fi
    if [ -s "$work/failures" ]; then
        failed+=("$target")
        awk '!seen[$0]++ {print "  FAILED: " $0}' "$work/failures"
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo
    echo "failed: ${failed[*]}"
    echo "Each failing input above reproduces with: build/test/tests/fuzz/fuzz_replay <target>=<its folder>;"
    echo "once mended, it goes into tests/fuzz/corpus/<target>/ so that both test builds replay it."
    exit 1
fi
