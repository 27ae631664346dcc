#!/usr/bin/env bash
# Installs what the project needs, builds the release build and the content set, and runs the
# game in the content folder. With no display the game runs headless (SDL's offscreen driver).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHB_BUILD_TESTS=OFF \
    -DHB_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target velmoran mkcontent -- --quiet
# The content is made again when it is missing or older than the tool that makes it.
if [ ! -f build/content/PERMANENT.PAK ] || [ build/release/tools/mkcontent/mkcontent -nt build/content/PERMANENT.PAK ]; then
    ./build/release/tools/mkcontent/mkcontent build/content
fi
# Without a display the set's drive files play the run: the first reaches the main menu, saves
# build/frames/run-main-menu.png and quits; the second starts a new game and plays the first
# mission to its debriefing, saving build/frames/run-guard-aims.png, run-mission.png (the stage),
# run-door-closed.png, run-door-open.png and run-debriefing.png. On a desktop the window takes
# real input.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
fi
cd build/content
if [ "${SDL_VIDEODRIVER:-}" = offscreen ] && [ -z "${VELMORAN_DRIVE:-}" ]; then
    # Each drive's trace goes to build/run-<drive>.trace; a few lines say what the run did.
    status=0
    for drive in main-menu mission; do
        result=0
        VELMORAN_DRIVE=drive/$drive.txt ../release/src/app/velmoran "$@" >"../run-$drive.trace" || result=$?
        SUMMARY_FROM=../.. ../../scripts/drive-summary.sh "drive/$drive.txt" "../run-$drive.trace" "$result"
        [ "$result" = 0 ] || status=$result
    done
    exit "$status"
fi
exec ../release/src/app/velmoran "$@"
