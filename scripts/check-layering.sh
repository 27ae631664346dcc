#!/usr/bin/env bash
# Checks the include rules that the CMake links cannot: backing-library headers
# only inside platform layers' sources, folder-private headers only in their own
# folder, and no relative includes that climb out of a folder.
# One grep reads every file once; the rules are applied to its matches, so the check costs
# the same whatever the number of files (a grep per file and rule took minutes on two cores).
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp')
else
    mapfile -t sources < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||')
fi
# Files listed but gone from the work tree (deleted, not yet committed) have nothing to check.
present=()
for file in "${sources[@]}"; do
    [ -f "$file" ] && present+=("$file")
done
[ ${#present[@]} -gt 0 ] || exit 0

status=0
# The include lines any rule looks at, from every file, as "file:line:text".
includes=$(printf '%s\0' "${present[@]}" |
    xargs -0 grep -nHE '^\s*#\s*include\s*([<"](SDL|GL/|GLES|EGL/|AL/|sndfile|libav|libsw)|"[^"]*_local\.h"|"\.\./)' -- || true)

while IFS= read -r match; do
    [ -n "$match" ] || continue
    file=${match%%:*}
    rest=${match#*:}
    text=${rest#*:}
    # 1. SDL, OpenGL, EGL, OpenAL, sndfile and FFmpeg headers appear only in platform/*/*.cpp.
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*[\<\"](SDL|GL/|GLES|EGL/|AL/|sndfile|libav|libsw) ]]; then
        case "$file" in
            platform/*/*.cpp) ;;
            *)
                echo "$match"
                echo "  ^ $file: a backing library's header outside a platform layer's sources"
                status=1
                ;;
        esac
    fi
    # 2. A header ending in _local.h is included only from its own folder.
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]*_local\.h)\" ]]; then
        header=${BASH_REMATCH[1]}
        dir=.; [[ $file == */* ]] && dir=${file%/*}
        if [ ! -f "$dir/$header" ]; then
            echo "$file: includes $header, private to another folder"
            status=1
        fi
    fi
    # 3. No include climbs out of its folder.
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"\.\./ ]]; then
        echo "$match"
        echo "  ^ $file: a relative include that climbs out of its folder"
        status=1
    fi
done <<<"$includes"

exit $status
