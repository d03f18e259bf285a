#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the YADE and LIGGGHTS fixtures of the VTK importer again, with
# Debian's yade and liggghts (scripts/setup.sh fixtures installs them), and
# their means.txt; see yade/README.md and liggghts/README.md. The tests do
# not run this: they read the files it wrote.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# YADE: one process per saved state, as its interaction writer crashes after
# writing the serial file (see yade/README.md).
cp "$here/yade/settle2d.py" "$here/yade/record.py" "$work/"
(cd "$work" && mkdir -p states vtk && yade -n -x settle2d.py >/dev/null 2>&1)
for state in "$work"/states/*.yade.gz; do
    (cd "$work" && yade -n -x record.py "$state" >/dev/null 2>&1) || true
done
rm -f "$work"/vtk/*_0.vtp
rm -f "$here"/yade/settle2d-*.vt?
cp "$work"/vtk/settle2d-*.vt? "$here/yade/"

# LIGGGHTS
cp "$here/liggghts/settle2d.lig" "$work/"
(cd "$work" && mkdir -p post && liggghts -in settle2d.lig -log none >/dev/null)
rm -f "$here"/liggghts/atoms_*.vtu "$here"/liggghts/forces_*.vtp
cp "$work"/post/atoms_[0-9]*.vtu "$work"/post/forces_*.vtp "$here/liggghts/"

python3 "$here/vtk_means.py"
