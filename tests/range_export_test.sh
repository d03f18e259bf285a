#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders a run as three frame ranges in three processes at once, into one
# folder, and compares every file with a whole export of the same run: the
# names and the bytes must be the same.
# Usage: range_export_test.sh GRANOSCOPE_RENDER OUTPUT_FILE
set -eu
render=$1
run=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/granoscope-ranges-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/whole" "$work/parts"
options="--quiet --contacts lines --nskip 1"

# shellcheck disable=SC2086
"$render" $options --out "$work/whole" "$run"

# shellcheck disable=SC2086
"$render" $options --out "$work/parts" --steps :30 "$run" &
first=$!
# shellcheck disable=SC2086
"$render" $options --out "$work/parts" --frames 16:35 "$run" &
second=$!
# shellcheck disable=SC2086
"$render" $options --out "$work/parts" --steps 71: "$run" &
third=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
wait "$third" || status=1
if [ "$status" -ne 0 ]; then
    echo "a range job failed" >&2
    exit 1
fi

count=$(ls "$work/whole" | wc -l)
if [ "$count" -lt 10 ]; then
    echo "the whole export wrote only $count frames" >&2
    exit 1
fi
# Same names in both folders, and every file byte for byte the same.
diff -r "$work/whole" "$work/parts"

# Three array tasks of --part at once, with no frame count typed in, and a
# fourth beyond the end (more parts than frames) that writes nothing.
mkdir "$work/array"
pids=""
for k in 0 1 2; do
    # shellcheck disable=SC2086
    "$render" $options --out "$work/array" --part "$k/3" "$run" &
    pids="$pids $!"
done
for pid in $pids; do
    wait "$pid" || status=1
done
# shellcheck disable=SC2086
"$render" $options --out "$work/array" --part "0/$((count + 1))" "$run" 2>"$work/empty.err" || status=1
if [ "$status" -ne 0 ] || [ ! -s "$work/empty.err" ]; then
    echo "a --part job failed, or an empty part said nothing" >&2
    exit 1
fi
diff -r "$work/whole" "$work/array"
echo "$count frames, the same from three ranges and from three parts as from the whole export"
