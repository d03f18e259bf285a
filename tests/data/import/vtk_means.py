#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The mean normal force of every step of the YADE and LIGGGHTS fixtures,
computed from the VTK files with Python's standard library only (no VTK, no
Granoscope code), written to yade/means.txt and liggghts/means.txt as
"STEP CONTACTS MEAN" lines. The import tests compare the means the viewer logs
with these.

- YADE (VTKRecorder 'intr'): the normal force is the cell array forceN.
- LIGGGHTS (compute pair/gran/local ... force): the cell array force is the
  force on the particle id1; its normal part is its component along the unit
  vector from the centre of id2 to the centre of id1 (centres from the atoms
  file of the same step; x is periodic with the box length 0.06 of
  settle2d.lig, so the nearest image of id2 counts), so that compression is
  positive.

    python3 tests/data/import/vtk_means.py
"""
import base64
import glob
import os
import re
import struct
import xml.etree.ElementTree as ET
import zlib

BOX_X = 0.06  # region box block 0 0.06 ... in liggghts/settle2d.lig
HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {"Float32": "f", "Float64": "d", "Int32": "i", "Int64": "q", "UInt8": "B",
         "UInt32": "I", "UInt64": "Q"}


def arrays(path):
    """name -> list of values of every DataArray (point, cell and Points)."""
    text = open(path, "rb").read()
    root = ET.fromstring(text[: text.find(b"<AppendedData")] + b"</VTKFile>"
                         if b"<AppendedData" in text else text)
    if b"<AppendedData" in text:
        raw = text[text.find(b"<AppendedData"):]
        raw = raw[raw.find(b"_") + 1:]
    out = {}
    compressed = root.get("compressor") is not None
    for element in root.iter():
        for da in element.findall("DataArray"):
            name = da.get("Name")
            key = (element.tag, name)
            fmt = TYPES[da.get("type")]
            if da.get("format") == "ascii":
                values = [float(v) for v in (da.text or "").split()]
            else:
                values = appended(raw, int(da.get("offset")), fmt, compressed)
            out[key] = values
    return out


def appended(raw, offset, fmt, compressed):
    """Base64 appended data with UInt32 headers, zlib blocks when compressed."""
    data = raw[offset:]
    if not compressed:
        head = base64.b64decode(data[:8])
        size = struct.unpack("<I", head[:4])[0]
        body = base64.b64decode(data[: 4 * ((4 + size + 2) // 3)])[4:4 + size]
    else:
        first = base64.b64decode(data[:16])
        nblocks = struct.unpack("<I", first[:4])[0]
        hlen = 4 * (3 + nblocks)
        hchars = 4 * ((hlen + 2) // 3)
        header = struct.unpack("<%dI" % (3 + nblocks), base64.b64decode(data[:hchars])[:hlen])
        sizes = header[3:]
        total = sum(sizes)
        blob = base64.b64decode(data[hchars: hchars + 4 * ((total + 2) // 3)])[:total]
        body, at = b"", 0
        for s in sizes:
            body += zlib.decompress(blob[at: at + s])
            at += s
    n = len(body) // struct.calcsize(fmt)
    return list(struct.unpack("<%d%s" % (n, fmt), body[: n * struct.calcsize(fmt)]))


def number(path):
    return int(re.findall(r"(\d+)", os.path.basename(path))[-1])


def yade():
    lines = []
    for path in sorted(glob.glob(os.path.join(HERE, "yade", "settle2d-intrs.*.vtp")), key=number):
        fn = arrays(path)[("CellData", "forceN")]
        mean = sum(fn) / len(fn) if fn else 0.0
        lines.append("%d %d %r" % (number(path), len(fn), mean))
    return lines


def liggghts():
    lines = []
    for path in sorted(glob.glob(os.path.join(HERE, "liggghts", "forces_*.vtp")), key=number):
        step = number(path)
        atoms = arrays(os.path.join(HERE, "liggghts", "atoms_%d.vtu" % step))
        pts, ids = atoms[("Points", "Points")], atoms[("PointData", "id")]
        centre = {int(ids[i]): (pts[3 * i], pts[3 * i + 1]) for i in range(len(ids))}
        c = arrays(path)
        id1, id2 = c.get(("CellData", "id1"), []), c.get(("CellData", "id2"), [])
        force = c.get(("CellData", "force"), [])
        total = 0.0
        for k in range(len(id1)):
            (x1, y1), (x2, y2) = centre[int(id1[k])], centre[int(id2[k])]
            dx, dy = x1 - x2, y1 - y2
            dx -= BOX_X * round(dx / BOX_X)
            d = (dx * dx + dy * dy) ** 0.5
            total += force[3 * k] * (dx / d) + force[3 * k + 1] * (dy / d)
        lines.append("%d %d %r" % (step, len(id1), total / len(id1) if id1 else 0.0))
    return lines


if __name__ == "__main__":
    for name, lines in (("yade", yade()), ("liggghts", liggghts())):
        with open(os.path.join(HERE, name, "means.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        print(name, *lines, sep="\n  ")
