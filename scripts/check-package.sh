#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package on a clean Debian 12, as a lab machine meets it:
# debootstraps a minimal bookworm system into a temporary folder, installs the
# package there with `apt install ./granoscope_*.deb`, runs the programs, reads
# a manual page, validates the desktop entry, then removes the package and its
# dependencies again and looks for anything left behind.
#
#   scripts/check-package.sh [PACKAGE.deb]
#
# Without an argument it takes build-deb/package/granoscope_*.deb, which
# `scripts/setup.sh package` writes. Needs root (debootstrap, chroot, mount)
# and the network. It takes a few minutes, so CI does not run it; downloaded
# packages are kept in $GRANOSCOPE_CHECK_CACHE (default
# /var/cache/granoscope-check) so that a second run is quicker.
#
# Environment: GRANOSCOPE_CHECK_MIRROR (default http://deb.debian.org/debian),
# GRANOSCOPE_CHECK_KEEP=1 keeps the chroot for a look afterwards.
set -euo pipefail

cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

readonly MIRROR=${GRANOSCOPE_CHECK_MIRROR:-http://deb.debian.org/debian}
readonly CACHE=${GRANOSCOPE_CHECK_CACHE:-/var/cache/granoscope-check}
readonly SUITE=bookworm

checks=0
ok() {
    checks=$((checks + 1))
    echo "check $checks ok: $*"
}
fail() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}

if ((EUID != 0)); then
    fail "run as root: debootstrap, chroot and mount need it"
fi

deb=${1:-}
if [[ -z "$deb" ]]; then
    shopt -s nullglob
    found=(build-deb/package/granoscope_*.deb)
    shopt -u nullglob
    ((${#found[@]} == 1)) || fail "no single build-deb/package/granoscope_*.deb; run scripts/setup.sh package or name the .deb"
    deb=${found[0]}
fi
[[ -f "$deb" ]] || fail "no such file: $deb"
deb=$(readlink -f "$deb")

if ! command -v debootstrap >/dev/null; then
    echo "check-package: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y debootstrap >/dev/null
fi

root=$(mktemp -d /tmp/granoscope-check.XXXXXX)
mounted=()
cleanup() {
    local m
    for ((m = ${#mounted[@]} - 1; m >= 0; m--)); do
        umount "${mounted[m]}" 2>/dev/null || umount -l "${mounted[m]}" || true
    done
    if [[ "${GRANOSCOPE_CHECK_KEEP:-0}" == 1 ]]; then
        echo "check-package: the chroot stays in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT

in_chroot() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

echo "check-package: package $deb"
echo "check-package: debootstrap $SUITE (minbase) from $MIRROR into $root"
mkdir -p "$CACHE/debootstrap" "$CACHE/apt"
debootstrap --variant=minbase --cache-dir="$CACHE/debootstrap" "$SUITE" "$root" "$MIRROR" \
    >"$root.debootstrap.log" 2>&1 || {
    tail -20 "$root.debootstrap.log" >&2
    fail "debootstrap (log: $root.debootstrap.log)"
}
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind "$CACHE/apt" "$root/var/cache/apt/archives" && mounted+=("$root/var/cache/apt/archives")
echo "check-package: $(in_chroot cat /etc/debian_version) minimal system ready, $(in_chroot dpkg-query -W | wc -l) packages"

# The package cache is bind-mounted from the host and owned by root, so apt
# downloads as root instead of its sandbox user.
in_chroot apt-get -o APT::Sandbox::User=root update -qq
# The checker's own tools, there on any desktop system but not in a minimal
# one; installed first so that the package's own dependencies stand alone.
in_chroot apt-get -o APT::Sandbox::User=root install -y -qq --no-install-recommends man-db desktop-file-utils >/dev/null 2>&1 ||
    fail "apt-get install man-db desktop-file-utils"

cp "$deb" "$root/tmp/"
name=$(basename "$deb")
before=$(in_chroot dpkg-query -W -f='${Package}\n' | sort)
in_chroot apt -o APT::Sandbox::User=root install -y "./tmp/$name" >"$root/tmp/apt-install.log" 2>&1 || {
    tail -30 "$root/tmp/apt-install.log" >&2
    fail "apt install ./$name"
}
added=$(comm -13 <(echo "$before") <(in_chroot dpkg-query -W -f='${Package}\n' | sort) | wc -l)
ok "apt install ./$name: installed with $((added - 1)) dependencies from $SUITE"

files=$(in_chroot dpkg -L granoscope)
for program in granoscope granoscope-render granoscope-demo-sim; do
    grep -qx "/usr/bin/$program" <<<"$files" || fail "/usr/bin/$program is not in the package"
done
programs=$(grep '^/usr/bin/.' <<<"$files" | sed 's|^/usr/bin/||' | sort)
for program in $programs; do
    missing=$(in_chroot ldd "/usr/bin/$program" | grep 'not found' || true)
    [[ -z "$missing" ]] || fail "$program lacks libraries: $missing"
    in_chroot "$program" --help >/dev/null || fail "$program --help failed"
done
ok "programs in /usr/bin, every library found, --help answers: $(echo $programs)"

versions=()
for program in $programs; do
    version=$(in_chroot "$program" --version 2>&1) || fail "$program --version failed: $version"
    [[ "$version" == "$program "[0-9]* ]] || fail "$program --version said: $version"
    versions+=("$version")
done
ok "--version of every program: $(IFS=,; echo "${versions[*]}" | sed 's/,/, /g')"

# A real frame: Qt's offscreen platform, the fonts and the example run are all there.
in_chroot mkdir -p /tmp/frames
in_chroot granoscope-render --quiet --first --contacts lines --out /tmp/frames \
    /usr/share/granoscope/examples/out-ex.dat 2>"$root/tmp/render.err" ||
    fail "granoscope-render on the example run: $(cat "$root/tmp/render.err")"
[[ -s "$root/tmp/frames/temp1001.bmp" ]] || fail "granoscope-render wrote no temp1001.bmp"
ok "granoscope-render drew the installed example run's first step with force lines ($(stat -c %s "$root/tmp/frames/temp1001.bmp") bytes)"

# Every frame of the installed example run, with force lines, numbers and the
# force key, is the same byte for byte as the build's own granoscope-render
# draws on this machine: the fonts the package depends on are those the
# frames were made with.
render=${GRANOSCOPE_CHECK_RENDER:-$(dirname "$deb")/../granoscope-render}
[[ -x "$render" ]] || fail "no granoscope-render of the build at $render (set GRANOSCOPE_CHECK_RENDER)"
frame_options=(--quiet --contacts lines --legend --numbers element)
in_chroot granoscope-render "${frame_options[@]}" --out /tmp/frames-installed \
    /usr/share/granoscope/examples/out-ex.dat 2>"$root/tmp/render.err" ||
    fail "granoscope-render of every frame: $(cat "$root/tmp/render.err")"
QT_QPA_PLATFORM=offscreen "$render" "${frame_options[@]}" --out "$root/tmp/frames-build" \
    examples/out-ex.dat || fail "the build's granoscope-render on examples/out-ex.dat"
count=$(ls "$root/tmp/frames-build" | wc -l)
((count > 1)) || fail "the build's granoscope-render wrote $count frames"
diff -r "$root/tmp/frames-installed" "$root/tmp/frames-build" >/dev/null ||
    fail "the installed example's frames differ from the build's: $(diff -rq "$root/tmp/frames-installed" "$root/tmp/frames-build" | head -3 | tr '\n' ' ')"
ok "the installed example's $count frames (force lines, numbers, force key) are the build's, byte for byte"

# The Python module: Debian's python3 finds it and reads the installed run;
# the last step's mean force is the one the log gives (15 digits there).
# PYTHONDONTWRITEBYTECODE: the check leaves no __pycache__ behind the package.
said=$(in_chroot env PYTHONDONTWRITEBYTECODE=1 python3 -c "import granoscope; r = granoscope.open('/usr/share/granoscope/examples/out-ex.dat'); print(len(r), r[-1].mean_fn)" 2>&1) ||
    fail "python3 -c 'import granoscope ...': $said"
logged=$(in_chroot granoscope-render --contacts lines --log - --out /tmp/frames \
    /usr/share/granoscope/examples/out-ex.dat | grep 'average fn' | tail -1 | sed 's/.*are://; s/ and .*//')
read -r count mean <<<"$said"
[[ "$count" == 100 && "$(in_chroot python3 -c "print(format($mean, '.15G'))")" == "$logged" ]] ||
    fail "python3 said \"$said\"; the log's last mean force is $logged"
ok "python3 -c 'import granoscope; ...' printed \"$said\": 100 steps, the log's last mean force $logged"

for program in $programs; do
    page=$(in_chroot env MANPAGER=cat MANWIDTH=80 man "$program" 2>&1) || fail "man $program: $page"
    grep -q "^NAME" <<<"$page" && grep -q "^SYNOPSIS" <<<"$page" || fail "man $program has no NAME or SYNOPSIS"
done
# Each page read as a file (man -l), as help2man wrote it: its sections in order.
for program in $programs; do
    page=$(in_chroot env MANPAGER=cat MANWIDTH=80 man -l "/usr/share/man/man1/$program.1.gz" 2>&1) ||
        fail "man -l $program.1.gz: $page"
    sections=$(grep -E '^[A-Z][A-Z ]+$' <<<"$page" | tr '\n' ',' | sed 's/,$//')
    [[ "$sections" == "NAME,SYNOPSIS,DESCRIPTION,"*"OPTIONS,"*"FILES,EXAMPLES,SEE ALSO" ]] ||
        fail "man -l $program.1.gz has the sections $sections"
    echo "  $program.1: $sections"
done
ok "man -l of every page shows NAME, SYNOPSIS, DESCRIPTION, OPTIONS, FILES, EXAMPLES, SEE ALSO"
echo "--- man granoscope-render (first lines)"
in_chroot env MANPAGER=cat MANWIDTH=80 man granoscope-render | head -12
echo "---"
ok "man granoscope-render shows its page, and so does man for each of: $(echo $programs)"

validate=$(in_chroot desktop-file-validate /usr/share/applications/granoscope.desktop 2>&1) ||
    fail "desktop-file-validate: $validate"
[[ -z "$validate" ]] || echo "desktop-file-validate: $validate"
exec_line=$(grep '^Exec=' "$root/usr/share/applications/granoscope.desktop")
icon=$(grep '^Icon=' "$root/usr/share/applications/granoscope.desktop" | cut -d= -f2)
[[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" &&
    -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ]] || fail "icon $icon is not installed"
ok "desktop-file-validate accepts /usr/share/applications/granoscope.desktop ($exec_line, icon $icon in SVG and PNG)"

in_chroot apt-get purge -y -qq granoscope >/dev/null 2>&1 || fail "apt-get purge granoscope"
# What a dependency pulled in is removed with it, also when a package that
# was there before merely recommends it (apt recommends ca-certificates).
in_chroot apt-get -o APT::AutoRemove::RecommendsImportant=false autoremove --purge -y -qq \
    >/dev/null 2>&1 || fail "apt-get autoremove --purge"
if in_chroot dpkg-query -W -f='${Status}' granoscope 2>/dev/null | grep -q installed; then
    fail "granoscope is still installed"
fi
left=()
while read -r path; do
    [[ -e "$root$path" && ! -d "$root$path" ]] && left+=("$path")
done <<<"$files"
((${#left[@]} == 0)) || fail "files left after the removal: ${left[*]}"
[[ ! -e "$root/usr/share/granoscope" && ! -e "$root/usr/share/doc/granoscope" ]] ||
    fail "folders of the package left after the removal"
after=$(in_chroot dpkg-query -W -f='${Package}\n' | sort)
[[ "$after" == "$before" ]] ||
    fail "the system differs from before the installation: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"
ok "apt-get purge granoscope, then autoremove: no file of the package left, the same $(wc -l <<<"$after") packages as before it"

lint=$(lintian -I --fail-on error,warning "$deb" 2>&1) || fail "lintian -I $name: $lint"
ok "lintian -I $name: no error and no warning${lint:+ (notes: $(grep -c . <<<"$lint"))}"
[[ -z "$lint" ]] || echo "$lint"

echo "check-package: all $checks checks passed on Debian $(in_chroot cat /etc/debian_version)"
