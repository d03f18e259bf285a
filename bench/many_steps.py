#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a run of many small steps (input.dat, out-many.dat, cn2-many.dat,
cnt-many.dat): three grains of four elements and one contact a step, so
that the cost of a long run's bookkeeping shows, not that of its drawing.

    python3 bench/many_steps.py DIR [STEPS]   (default 100000 steps)
"""
import os
import sys


def main():
    folder = sys.argv[1]
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "input.dat"), "w") as f:
        f.write("1 0 0\n1 2 3\n0\n0.0 10.0 0.0 8.0 0\n2 0 1\n"
                "1 0 2\n0 0 0\n1 0.5\n2.0 2.0 0.0\n2 0.5\n3.0 2.0 0.0\n"
                "2 0 1\n0 0 0\n3 1.0\n4.0 5.0 0.0\n"
                "3 0 1\n0 0 0\n4 0.0 0.0 10.0 0.0\n")
    with open(os.path.join(folder, "out-many.dat"), "w") as out, \
            open(os.path.join(folder, "cn2-many.dat"), "w") as cn2, \
            open(os.path.join(folder, "cnt-many.dat"), "w") as cnt:
        out.write("0.0 0 0\n1\n1 2 3 4 5 6\n0.0 10.0 0.0 8.0\n2 0 1\n")
        for s in range(1, steps + 1):
            x = 4.0 + 0.00001 * s
            out.write(f"{s}\n1 0 2\n1 0.5 2.0 2.0 0.0\n2 0.5 3.0 2.0 0.0\n"
                      f"2 0 1\n3 1.0 {x:.5f} 5.0 0.0\n3 0 1\n4 0.0 0.0 10.0 0.0\n")
            cn2.write(f"{s} 1 0\n")
            cnt.write(f"1 2 2.5 2.0 0.0 -{s} 0\n")


if __name__ == "__main__":
    main()
