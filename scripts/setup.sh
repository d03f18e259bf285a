#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what Granoscope needs on Debian 12, builds it into build/, and then
# either opens the viewer or runs the tests.
#
#   scripts/setup.sh run [viewer arguments...]
#   scripts/setup.sh test
#   scripts/setup.sh sanitize   (the unit and widget tests built with
#                                AddressSanitizer and UndefinedBehaviorSanitizer,
#                                in build-asan/)
#   scripts/setup.sh tsan       (the tests that run work on more than one
#                                thread, built with ThreadSanitizer, in build-tsan/)
#   scripts/setup.sh clang      (the core and the unit tests built with clang,
#                                in build-clang/)
#   scripts/setup.sh format     (checks every C++ file against .clang-format
#                                and that no message text is spelled out twice)
#   scripts/setup.sh package    (builds the Debian package into
#                                build-deb/package/ with cpack and checks it
#                                with lintian)
#   scripts/setup.sh fixtures   (installs yade and liggghts and makes the VTK
#                                importer's test runs in tests/data/import/ again)
#
# A second run installs nothing (not even an apt-get update) and only rebuilds
# what changed. With GRANOSCOPE_WERROR=ON in the environment (CI sets it) a
# compiler warning in our own code fails the build.
set -euo pipefail

cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

readonly BUILD_DIR=build
readonly PACKAGES=(
    cmake
    g++
    ninja-build
    qt6-base-dev
    qt6-charts-dev
    qt6-svg-dev
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libfast-float-dev
    libvtk9-dev
    zlib1g-dev
    fonts-noto-cjk
    fonts-dejavu-core
    xvfb
    xauth
    libgl-dev
    clang-format
    help2man
    librsvg2-bin
    poppler-utils
    ffmpeg
    locales
    # The Python module (python/) and its tests.
    pybind11-dev
    python3-dev
    python3-numpy
    python3-pytest
    python3-pandas
)
# Only for building and checking the Debian package: dpkg-shlibdeps (dpkg-dev)
# and file find the package's dependencies, lintian and desktop-file-validate
# check the result.
# Only for making the VTK importer's fixtures again (scripts/setup.sh
# fixtures): the tests read the files these programs wrote, never run them.
readonly FIXTURE_PACKAGES=(
    yade
    liggghts
)
readonly PACKAGING_PACKAGES=(
    dpkg-dev
    file
    lintian
    desktop-file-utils
    appstream
)

usage() {
    echo "usage: scripts/setup.sh run [viewer arguments...]" >&2
    echo "       scripts/setup.sh test" >&2
    echo "       scripts/setup.sh sanitize | tsan | clang | format | package | fixtures" >&2
    exit 2
}

is_installed() {
    [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

# install_packages [EXTRA_PACKAGE...]: PACKAGES and the extra ones.
install_packages() {
    local missing=() pkg
    for pkg in "${PACKAGES[@]}" "$@"; do
        is_installed "$pkg" || missing+=("$pkg")
    done
    if ((${#missing[@]} == 0)); then
        return
    fi

    local sudo=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "setup: missing packages (${missing[*]}) and no sudo to install them; run as root" >&2
            exit 1
        fi
        sudo=(sudo)
    fi

    echo "setup: installing ${missing[*]}"
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
    "${apt[@]}" update
    "${apt[@]}" install -y "${missing[@]}"
}

# Parallel build jobs: one per core, or GRANOSCOPE_JOBS on a shared machine.
build_jobs() {
    echo "${GRANOSCOPE_JOBS:-$(nproc)}"
}

# The configure options that the environment asks for.
configure_options() {
    if [[ -n "${GRANOSCOPE_WERROR:-}" ]]; then
        echo "-DGRANOSCOPE_WERROR=${GRANOSCOPE_WERROR}"
    fi
}

build() {
    if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja $(configure_options)
    elif [[ -n "$(configure_options)" ]]; then
        cmake -S . -B "$BUILD_DIR" $(configure_options) >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j"$(nproc)"
}

run_viewer() {
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
        cat >&2 <<'MSG'
setup: there is no display (DISPLAY and WAYLAND_DISPLAY are both empty), so the
viewer window cannot open. To run it anyway:
  - on a virtual X display:   xvfb-run -a scripts/setup.sh run
  - or render without a window with build/granoscope-render
MSG
        exit 1
    fi

    local args=()
    if [[ -f examples/input.dat && -f examples/out-ex.dat ]]; then
        args=(--input examples/input.dat --output examples/out-ex.dat)
    fi
    exec "$BUILD_DIR/granoscope" "${args[@]}" "$@"
}

# The unit tests and the widget tests once more, built with AddressSanitizer
# and UBSan: an out-of-range write or undefined behaviour anywhere fails the
# run. The configure options of the environment apply here too, so with
# GRANOSCOPE_WERROR=ON a warning of the sanitized build fails it as well.
run_sanitized_tests() {
    local dir=build-asan
    if [[ ! -f "$dir/CMakeCache.txt" ]]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRANOSCOPE_SANITIZE=ON \
            $(configure_options)
    elif [[ -n "$(configure_options)" ]]; then
        cmake -S . -B "$dir" $(configure_options) >/dev/null
    fi
    cmake --build "$dir" -j"$(nproc)" --target granoscope_tests granoscope_widget_tests
    export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
    "$dir/granoscope_tests" --gtest_brief=1
    "$dir/granoscope_widget_tests" --gtest_brief=1
}

# The tests that drive the worker threads (read-ahead, a frame drawn in bands,
# wide-line stamps, the step index, the importer's step writer, the
# export's frame writer, the batch renderer's parallel jobs, a large step's
# contact records read on several threads), built
# with ThreadSanitizer: a data race between our threads fails the run.
run_thread_sanitized_tests() {
    local dir=build-tsan
    if [[ ! -f "$dir/CMakeCache.txt" ]]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRANOSCOPE_TSAN=ON \
            $(configure_options)
    elif [[ -n "$(configure_options)" ]]; then
        cmake -S . -B "$dir" $(configure_options) >/dev/null
    fi
    cmake --build "$dir" -j"$(nproc)" --target granoscope_tests
    QT_QPA_PLATFORM=offscreen TSAN_OPTIONS=halt_on_error=1 \
        "$dir/granoscope_tests" --gtest_brief=1 \
        --gtest_filter='*ReadAhead*:*StepIndex*:*GoldenImage*:*BandedDrawing*:*WideLine*:ViewerPlayback*:ViewerNavigation*:ViewerContacts*:ViewerExport*:Import*:RenderJobs*:ParallelRecords*:ParallelPositions*:Processors*'
}

# The core and the unit tests built with clang beside GCC, the wide kernels
# of src/simd included, with the environment's options (warnings as errors
# in CI); the unit tests then run. The window and the Python module are left
# to the GCC build, which keeps this step short on a small machine.
run_clang_tests() {
    local dir=build-clang
    if [[ ! -f "$dir/CMakeCache.txt" ]]; then
        CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DGRANOSCOPE_PYTHON=OFF $(configure_options)
    elif [[ -n "$(configure_options)" ]]; then
        cmake -S . -B "$dir" $(configure_options) >/dev/null
    fi
    cmake --build "$dir" -j"$(build_jobs)" --target granoscope_tests
    QT_QPA_PLATFORM=offscreen "$dir/granoscope_tests" --gtest_brief=1
}

# Every tracked C++ file must be as .clang-format writes it, and every
# message text must be spelled out once (scripts/check_messages.sh).
check_format() {
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    echo "format: every C++ file follows .clang-format"
    bash scripts/check_messages.sh
    bash scripts/check_layers.sh
}

# The Debian package is built in a folder of its own with the compiler and
# linker flags of dpkg-buildflags, as Debian builds its packages: hardened
# (fortified functions, stack protector, PIE, read-only relocations bound now).
readonly PACKAGE_BUILD_DIR=build-deb
build_for_package() {
    local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
    local cppflags cflags cxxflags ldflags
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    cflags=$(dpkg-buildflags --get CFLAGS)
    cxxflags=$(dpkg-buildflags --get CXXFLAGS)
    ldflags=$(dpkg-buildflags --get LDFLAGS)
    # Build type None: the flags are dpkg-buildflags' alone.
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$PACKAGE_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=None "${launcher[@]}" \
        "-DCMAKE_C_FLAGS=$cppflags $cflags" "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" \
        "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" $(configure_options) >/dev/null
    cmake --build "$PACKAGE_BUILD_DIR" -j"$(build_jobs)"
}

# The Debian package, built with cpack in its build folder, then checked:
# any lintian error or warning fails the run (lintian -I shows the notes
# too), and the desktop entry and the AppStream metadata must validate.
build_package() {
    local out="$PACKAGE_BUILD_DIR/package"
    rm -rf "$out"
    (cd "$PACKAGE_BUILD_DIR" && cpack -G DEB -B package)
    local debs=("$out"/granoscope_*.deb)
    [[ -f "${debs[0]}" ]] || { echo "package: cpack wrote no .deb" >&2; exit 1; }
    desktop-file-validate packaging/granoscope.desktop
    appstreamcli validate --no-net "$PACKAGE_BUILD_DIR"/packaging/*.metainfo.xml
    lintian -I --fail-on error,warning "${debs[@]}"
    echo "package: ${debs[*]} built; lintian found no errors and no warnings"
}

# The tests compare every output under a decimal-comma locale with the C
# locale's (tests/locale_test.sh): de_DE.UTF-8 is generated when missing, and
# the tests are told to fail rather than skip without it.
ensure_comma_locale() {
    if locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
        return
    fi
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "setup: generating the locale de_DE.UTF-8"
    "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

run_tests() {
    export QT_QPA_PLATFORM=offscreen GRANOSCOPE_REQUIRE_LOCALES=1
    # ctest's own summary is the last thing printed; --no-tests=error keeps an
    # empty test list from passing as green.
    exec ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --timeout 600
}

(($# >= 1)) || usage
command=$1
shift
case "$command" in
    run)
        install_packages
        build
        run_viewer "$@"
        ;;
    test)
        (($# == 0)) || usage
        install_packages
        ensure_comma_locale
        build
        run_tests
        ;;
    sanitize)
        (($# == 0)) || usage
        install_packages
        run_sanitized_tests
        ;;
    clang)
        (($# == 0)) || usage
        install_packages clang
        run_clang_tests
        ;;
    tsan)
        (($# == 0)) || usage
        install_packages
        run_thread_sanitized_tests
        ;;
    format)
        (($# == 0)) || usage
        install_packages
        check_format
        ;;
    package)
        (($# == 0)) || usage
        install_packages "${PACKAGING_PACKAGES[@]}"
        build_for_package
        build_package
        ;;
    fixtures)
        (($# == 0)) || usage
        install_packages "${FIXTURE_PACKAGES[@]}"
        tests/data/import/make_vtk_fixtures.sh
        ;;
    *)
        usage
        ;;
esac
