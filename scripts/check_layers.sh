#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layers of src/, top first. A file may include its own folder and any
# folder below it, never one above: this fails on an upward include.
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

readonly LAYERS=(app cli viewer analysis export anim contacts render simd import model io)

rank() {
    local i
    for i in "${!LAYERS[@]}"; do
        [[ "${LAYERS[$i]}" == "$1" ]] && { echo "$i"; return; }
    done
    echo -1
}

status=0
while IFS= read -r -d '' file; do
    from=$(cut -d/ -f2 <<<"$file")
    from_rank=$(rank "$from")
    if ((from_rank < 0)); then
        echo "layers: $file is in no layer; add src/$from to scripts/check_layers.sh" >&2
        status=1
        continue
    fi
    while IFS= read -r to; do
        to_rank=$(rank "$to")
        ((to_rank < 0)) && continue # not one of ours (a system or library folder)
        if ((to_rank < from_rank)); then
            echo "layers: $file (src/$from) includes src/$to, a layer above it" >&2
            status=1
        fi
    done < <(grep -oP '^\s*#\s*include\s+"\K[a-z_]+(?=/)' "$file" | sort -u)
done < <(git ls-files -z --cached --others --exclude-standard 'src/*.h' 'src/*.cpp')
((status == 0)) && echo "layers: no file includes a layer above its own"
exit "$status"
