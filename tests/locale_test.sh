#!/bin/sh
# SPDX-License-Identifier: MIT
# The bundled run through every command-line program, once in the C locale and
# once in a locale that writes a decimal comma (de_DE.UTF-8): frames, vector
# pages, the log, the statistics, the importers' runs, the demo simulator's
# files, standard output and the messages on standard error must be the same
# byte for byte.
# Usage: locale_test.sh GRANOSCOPE_RENDER GRANOSCOPE_IMPORT GRANOSCOPE_DEMO_SIM SOURCE_DIR
# Without de_DE.UTF-8 on the machine the test is skipped (status 77), unless
# GRANOSCOPE_REQUIRE_LOCALES is set (scripts/setup.sh generates the locale and
# sets it), when it fails.
set -eu
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
render=$(absolute "$1")
import=$(absolute "$2")
demo=$(absolute "$3")
src=$(absolute "$4")
comma=de_DE.UTF-8

if [ "$(LC_ALL=$comma locale decimal_point 2>/dev/null)" != "," ]; then
    echo "the locale $comma is not on this machine (scripts/setup.sh generates it)" >&2
    [ -n "${GRANOSCOPE_REQUIRE_LOCALES:-}" ] && exit 1
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/granoscope-locale-XXXXXX")
trap 'rm -rf "$work"' EXIT

# run_all DIR: every output of the programs into DIR, in the locale of the
# environment. Statuses are kept in DIR/status, so a failure that depends on
# the locale shows too.
run_all() {
    mkdir -p "$1"
    cd "$1" # the names written are relative, so the same in both runs
    d=.
    : >"$d/status"
    set +e
    {
        "$render" --quiet --contacts lines --legend --numbers element --bars --ratio 1.5 \
            --stats "$d/stats.csv" --log "$d/render.log" --out "$d/frames" \
            "$src/examples/out-ex.dat" 2>"$d/render.err"
        echo "render $?"
        "$render" --quiet --contacts select --ratio 0.75 --periodic 0.5,0.25 --steps :3 \
            --stats - --log "$d/select.log" --out "$d/select" "$src/examples/out-ex.dat" \
            >"$d/select.out" 2>"$d/select.err"
        echo "select $?"
        for format in svg pdf; do
            "$render" --quiet --first --format "$format" --size 300 --legend --contacts lines \
                --numbers grain --out "$d/$format" "$src/examples/out-ex.dat" 2>"$d/$format.err"
            echo "$format $?"
        done
        "$import" lammps --quiet --walls segments --out "$d/lammps" \
            "$src/tests/data/import/lammps/atoms.dump" \
            "$src/tests/data/import/lammps/contacts.dump" >"$d/lammps.out" 2>"$d/lammps.err"
        echo "import lammps $?"
        "$render" --quiet --contacts lines --legend --stats "$d/lammps.csv" \
            --log "$d/lammps.log" --out "$d/lammps-frames" "$d/lammps/output.dat" \
            2>"$d/lammps-render.err"
        echo "render lammps $?"
        "$import" mercury --quiet --out "$d/mercury" "$src/tests/data/import/mercury/flow2d.data" \
            "$src/tests/data/import/mercury/flow2d.fstat" >"$d/mercury.out" 2>"$d/mercury.err"
        echo "import mercury $?"
        "$demo" --out "$d/sim" --grains 40 --steps 3 >"$d/sim.out" 2>"$d/sim.err"
        echo "demo $?"
        "$render" --quiet --out "$d/none" "$d/no-such-run.dat" 2>"$d/missing.err"
        echo "missing file $?"
        "$render" --ratio 1,5 "$src/examples/out-ex.dat" 2>"$d/usage.err"
        echo "comma option $?"
    } >>"$d/status"
    set -e
    # A PDF page holds the time it was made: the one byte range that may differ.
    for f in "$d"/pdf/*.pdf; do
        LC_ALL=C sed -i 's|/CreationDate (D:[0-9]*Z)|/CreationDate ()|' "$f"
    done
}

(unset LC_ALL LC_NUMERIC LC_MESSAGES; LANG=C run_all "$work/C")
(unset LC_ALL LC_NUMERIC LC_MESSAGES; LANG=$comma run_all "$work/comma")

# The runs did what they should: each program ran, the bundled run was drawn.
expected="render 0
select 0
svg 0
pdf 0
import lammps 0
render lammps 0
import mercury 0
demo 0
missing file 1
comma option 2"
if [ "$(cat "$work/C/status")" != "$expected" ] || [ ! -s "$work/C/stats.csv" ] ||
    [ ! -s "$work/C/frames/temp1099.bmp" ] || [ ! -s "$work/C/lammps-frames/temp1001.bmp" ]; then
    echo "the programs did not all run as they should in the C locale:" >&2
    cat "$work/C/status" >&2
    exit 1
fi

# Messages name files by their absolute paths: the folder of each run is RUN.
sed -i "s|$work/C/|RUN/|g" "$work"/C/*.err
sed -i "s|$work/comma/|RUN/|g" "$work"/comma/*.err

diff -r "$work/C" "$work/comma"
echo "$(ls "$work/C/frames" | wc -l) frames and every other output the same in C and $comma"
