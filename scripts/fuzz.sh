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
# per target, how long it ran, how many inputs it tried and each failure found with the
# sanitizer's summary; the status is 1 when something was found. A failing input, once mended,
# goes into tests/fuzz/corpus/<target>/, which both test builds replay.
set -euo pipefail
cd "$(dirname "$0")/.."
all=(pack group texture text prefs drive video world clump animation scenario eventbox navigation spline door save sound fx mission script)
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

# One target for the whole time: the fuzzer again after each failure, while a minute is left.
run_target() {
    local target=$1 work="$build/runs/$1"
    mkdir -p "$work/corpus" "$work/found" "$work/seeds"
    rm -f "$work/seeds"/*
    VELMORAN_FUZZ_SEEDS="$work/seeds" "$build/tests/fuzz/fuzz_$target" >"$work/seeds.log" 2>&1
    local kept=$PWD/tests/fuzz/corpus/$target
    local dirs=("$work/corpus" "$work/seeds")
    [ -d "$kept" ] && dirs+=("$kept")
    local start end left
    start=$(date +%s)
    end=$((start + seconds))
    : >"$work/log"
    left=$seconds
    while :; do
        local before
        before=$(ls "$work/found" | wc -l)
        "$build/tests/fuzz/fuzz_$target" -max_total_time="$left" -timeout=120 -report_slow_units=1000 \
            -rss_limit_mb=6144 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$work/found/" "${dirs[@]}" >>"$work/log" 2>&1 || true
        left=$((end - $(date +%s)))
        # Again only after a failure it found (not after one of its own, such as a bad folder).
        [ "$left" -gt 60 ] && [ "$(ls "$work/found" | wc -l)" -gt "$before" ] || break
    done
    echo "$(( $(date +%s) - start ))" >"$work/seconds"
}

pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        sleep 5
    done
    echo "fuzzing $target for ${seconds}s"
    run_target "$target" &
    pids+=($!)
done
wait "${pids[@]}"

found=0
echo
for target in "${targets[@]}"; do
    work="$build/runs/$target"
    runs=$(grep -h "stat::number_of_executed_units" "$work/log" | awk '{s += $2} END {print s + 0}')
    echo "$target: $(cat "$work/seconds")s, $runs inputs, corpus $(ls "$work/corpus" | wc -l) inputs"
    # Each input written this run, with the summary of the report before it.
    if grep -aq "Test unit written to" "$work/log"; then
        found=1
        awk '/SUMMARY:/ {summary = substr($0, 1, 200)} /Test unit written to/ {print "  found " $NF ": " summary; summary = ""}' \
            "$work/log"
    fi
done
if [ "$found" = 1 ]; then
    echo "Each failing input above reproduces with: build/test/tests/fuzz/fuzz_replay <target>=<its folder>;"
    echo "once mended, it goes into tests/fuzz/corpus/<target>/ so that both test builds replay it."
fi
exit "$found"
