#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UBSan
# into build-fuzz/, runs each one for a bounded time on a scratch copy of its
# seed corpus, and prints per target the executions and the corpus size.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]      (default 60)
#
# Environment: FUZZ_TARGETS="fuzz_input_reader fuzz_step_reader" runs only
# those; FUZZ_WORK=dir keeps the scratch corpora and crash files there
# (default: a fresh folder under /tmp); TMPDIR is where the targets write
# their files (default: /dev/shm when it exists). fuzz/TARGET.dict, when there is one, is
# handed to its target as a dictionary. Exits non-zero when a target crashes;
# the crashing input is left in the work folder and named in the output.
set -euo pipefail

cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

readonly SECONDS_PER_TARGET=${1:-60}
readonly BUILD_DIR=build-fuzz
readonly PACKAGES=(clang libclang-rt-14-dev cmake ninja-build qt6-base-dev libgtest-dev
                   libgmock-dev libfast-float-dev)
readonly ALL_TARGETS=(fuzz_number_stream fuzz_input_reader fuzz_step_reader fuzz_viewer_open
                     fuzz_import fuzz_vtk_column_import)

if ! [[ "$SECONDS_PER_TARGET" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET]" >&2
    exit 2
fi

is_installed() {
    [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

install_packages() {
    local missing=() pkg
    for pkg in "${PACKAGES[@]}"; do
        is_installed "$pkg" || missing+=("$pkg")
    done
    ((${#missing[@]} == 0)) && return
    local sudo=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "fuzz: missing packages (${missing[*]}) and no sudo to install them; run as root" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "fuzz: installing ${missing[*]}"
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
    "${apt[@]}" update
    "${apt[@]}" install -y "${missing[@]}"
}

build() {
    # Every object, the core libraries included, carries coverage and the
    # sanitizers; the targets add libFuzzer's main() at their link.
    local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
    flags+=" -fno-omit-frame-pointer"
    # No coverage for the standard library's templates and the pixel loops
    # (fuzz/coverage_ignore.txt): it guides nothing and costs most of the time.
    flags+=" -fsanitize-coverage-ignorelist=$PWD/fuzz/coverage_ignore.txt"
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
        -DGRANOSCOPE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags" >/dev/null
    cmake --build "$BUILD_DIR" --target granoscope_fuzzers -j"$(nproc)"
}

# The last "stat::" or "#N DONE" line of a libFuzzer log holds the totals.
report_line() {
    local target=$1 log=$2 corpus=$3
    local execs files bytes
    execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1)
    files=$(find "$corpus" -type f | wc -l)
    bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
    printf '%-20s executions %12s   corpus %6s files %9s bytes\n' "$target" "${execs:-?}" "$files" "$bytes"
}

main() {
    install_packages
    build

    local targets=("${ALL_TARGETS[@]}")
    if [[ -n "${FUZZ_TARGETS:-}" ]]; then
        read -r -a targets <<<"$FUZZ_TARGETS"
    fi

    local work=${FUZZ_WORK:-}
    if [[ -z "$work" ]]; then
        work=$(mktemp -d /tmp/granoscope-fuzz-run.XXXXXX)
    fi
    mkdir -p "$work"
    echo "fuzz: work folder $work, ${SECONDS_PER_TARGET}s per target"

    export QT_QPA_PLATFORM=offscreen
    # The targets write their files (the importers' runs, the viewer's
    # output file) into the temporary folder: one in memory when there is
    # one, so that an input costs no disk traffic (ten times the executions).
    if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
        export TMPDIR=/dev/shm
    fi
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
    # Leaks inside VTK's own readers (fuzz/lsan.supp), not ours.
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}

    local failed=() summary=() target
    for target in "${targets[@]}"; do
        local corpus="$work/corpus/$target" artifacts="$work/crashes/$target/"
        local log="$work/$target.log"
        mkdir -p "$corpus" "$artifacts"
        # A copy, so that the seeds in the repository stay as they are.
        cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
        echo "fuzz: running $target"
        # A target with a dictionary of its format's tokens gets it.
        local dict=()
        [[ -f "fuzz/$target.dict" ]] && dict=(-dict="fuzz/$target.dict")
        local rc=0
        "$BUILD_DIR/fuzz/$target" "$corpus" "${dict[@]}" \
            -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1 || rc=$?
        summary+=("$(report_line "$target" "$log" "$corpus")")
        if ((rc != 0)); then
            failed+=("$target")
            echo "fuzz: $target failed (exit $rc); log $log" >&2
            grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" >&2 || true
        fi
    done

    echo
    echo "fuzz: results (${SECONDS_PER_TARGET}s per target)"
    printf '  %s\n' "${summary[@]}"
    if ((${#failed[@]} > 0)); then
        echo "fuzz: crashes in: ${failed[*]} (inputs in $work/crashes/)" >&2
        exit 1
    fi
    echo "fuzz: no crash"
}

main
