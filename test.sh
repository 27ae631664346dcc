#!/usr/bin/env bash
# Installs what the project needs, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer, framework memory routed to the system allocator) and runs every
# test.
#
# ./test.sh --release-heap builds and runs the whole suite instead in a release build on the
# framework's own heap, arenas and pools, without sanitizers (build/release-heap): the memory
# the game itself runs on. ./test.sh --release-heap --bench also builds the benchmarks there,
# where what they measure is the game's own code and memory (no test runs them, and CI, which
# builds only what the tests need, leaves them out).
# ./test.sh --shuffle runs each test executable's tests in a random order, from a seed it prints;
# HB_TEST_SEED=<seed> gives the seed (to repeat a run's order).
set -euo pipefail
cd "$(dirname "$0")"
release_heap=0
shuffle=0
bench=OFF
for arg in "$@"; do
    case "$arg" in
        --release-heap) release_heap=1 ;;
        --shuffle) shuffle=1 ;;
        --bench) bench=ON ;;
        *) echo "usage: $0 [--release-heap [--bench]] [--shuffle]" >&2; exit 2 ;;
    esac
done
./scripts/packages.sh
./scripts/check-layering.sh
# Every option the suite depends on is given on each path: a build folder's cache may hold
# another value from an earlier configuration (no tests built, no sanitizers).
if [ "$release_heap" = 1 ]; then
    build=build/release-heap
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHB_SANITIZE=OFF -DHB_SYSTEM_ALLOCATOR=OFF \
        -DHB_TSAN=OFF -DHB_WERROR=ON -DHB_BUILD_TESTS=ON -DHB_BUILD_BENCH="$bench"
else
    build=build/test
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHB_SANITIZE=ON -DHB_SYSTEM_ALLOCATOR=ON \
        -DHB_TSAN=OFF -DHB_WERROR=ON -DHB_BUILD_TESTS=ON -DHB_BUILD_BENCH=OFF
fi
cmake --build "$build"
export SDL_VIDEODRIVER=offscreen
export ALSOFT_DRIVERS=null
# With the software rasteriser's worker threads alive at exit, the leak checker's
# thread-stopping step crashes under ctest; tests draw tiny frames on one thread.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
# The driver's shader cache, in the build folder: every game run after the first reads the
# shaders the first compiled instead of compiling them again, a fifth of a game run's processor
# time under the sanitizers.
export MESA_SHADER_CACHE_DISABLE="${MESA_SHADER_CACHE_DISABLE:-false}"
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-$PWD/$build/shader-cache}"
# The sanitizers' options the tests need (the leak check, tests/lsan.supp, failing exits) are
# appended by each test to ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS as set here.
if [ "$shuffle" = 1 ]; then
    seed="${HB_TEST_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}"
    echo "Test order shuffled with seed $seed (HB_TEST_SEED=$seed ./test.sh $* repeats it)"
    export GTEST_SHUFFLE=1 GTEST_RANDOM_SEED="$seed"
fi
# A test without a time limit of its own (none should lack one) stops after 20 minutes.
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 1200 -j "$(nproc)"
