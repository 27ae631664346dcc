#!/usr/bin/env bash
# Says in a few lines what a driven run of the game did, from its trace:
#     drive-summary.sh <drive file> <trace file> <exit status>
# the states it went through, where it ended, its frames and the frames it saved (with their paths,
# from the drive file's "frames" folder). Run from the folder the game ran in; paths are shown
# relative to SUMMARY_FROM (default: that folder).
set -uo pipefail
drive=$1
trace=$2
status=$3
name=$(basename "$drive" .txt)
folder=$(sed -n 's/^frames[[:space:]]\{1,\}//p' "$drive" 2>/dev/null | tail -n 1)
folder=${folder:-frames}
shown() { realpath -m --relative-to="${SUMMARY_FROM:-$PWD}" "$1"; }
if [ ! -s "$trace" ]; then
    echo "$name: the game ended with status $status before it traced anything; see $(shown "$trace")"
    exit 0
fi
awk -v name="$name" -v status="$status" -v folder="$(shown "$folder")" -v trace="$(shown "$trace")" '
BEGIN {
    split("main menu,,,stage menu,game over,stage,intro,weapon wheel,language choice,credits," \
          "save and load screen,campaign map,debriefing,,,map,cinematic,label pages,pause label,artworks", names, ",")
}
function label(id) { return (id in names && names[id] != "") ? names[id] : "state " id }
$1 == "state" { id = $2; if (!(id in seen)) { seen[id] = 1; path = path (path == "" ? "" : ", ") label(id) } last = id }
$1 == "end" { frames = $4 }
$1 == "saved" { saved = saved (saved == "" ? "" : ", ") folder "/" $2 ".png" }
$1 == "save" && $3 == "failed:" { failed = failed (failed == "" ? "" : "; ") $0 }
END {
    how = status == 0 ? "ended cleanly" : "ended with status " status
    printf "%s: %s after %s frames on the %s.\n", name, how, frames == "" ? "?" : frames, last == "" ? "first state" : label(last)
    if (path != "") printf "  went through: %s\n", path
    if (saved != "") printf "  frames saved: %s\n", saved
    if (failed != "") printf "  %s\n", failed
    printf "  trace: %s\n", trace
}' "$trace"
