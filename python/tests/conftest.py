# SPDX-License-Identifier: MIT
"""What the tests share: the bundled run, granoscope-render's frames, log and
statistics of it, and readers of BMP files and of the run's text files that
owe nothing to the module."""

import os
import pathlib
import re
import shutil
import struct
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
OUTPUT = EXAMPLES / "out-ex.dat"


def render_program():
    program = os.environ.get("GRANOSCOPE_RENDER")
    if not program:
        pytest.fail("GRANOSCOPE_RENDER names no granoscope-render to compare with")
    return program


def run_render(args, cwd=None):
    """granoscope-render with these arguments; its standard output."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([render_program(), *map(str, args)], cwd=cwd, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def read_bmp(path):
    """The pixels of an uncompressed 24- or 32-bit BMP as (height, width, 3) RGB."""
    data = pathlib.Path(path).read_bytes()
    assert data[:2] == b"BM"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits in (24, 32), bits
    step = bits // 8
    row = (width * step + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, row * abs(height), offset).reshape(abs(height), row)
    pixels = rows[:, :width * step].reshape(abs(height), width, step)[:, :, 2::-1]
    return pixels[::-1] if height > 0 else pixels


@pytest.fixture(scope="session")
def exported(tmp_path_factory):
    """The bundled run exported with force lines: frames, statistics and log."""
    out = tmp_path_factory.mktemp("export")
    run_render(["--contacts", "lines", "--quiet", "--out", out, "--stats", out / "stats.csv",
                "--log", out / "log.txt", OUTPUT])
    return out


def frame_files(folder, extension="bmp"):
    return sorted(pathlib.Path(folder).glob(f"temp*.{extension}"))


def log_averages(log_text):
    """(mean fn, mean rotation) texts of the averages lines, in the log's order."""
    return re.findall(r"average fn and average relative rotation are:(\S+) and (\S+)", log_text)


def read_numbers(path):
    return [float(t) for t in re.split(r"[\s,]+", pathlib.Path(path).read_text()) if t]


def parse_output(path):
    """Every step of an output file: (step, x, y, r, angle, grain) lists, read as
    the file's format lays them out (discs: number, r, x, y, angle; segments:
    number and two end points, as half length, midpoint and slope angle)."""
    v = read_numbers(path)
    at = 3
    nmat = int(v[at]); at += 1 + 6 * nmat
    at += 4  # the container
    ng1, ng2, ng3 = (int(x) for x in v[at:at + 3]); at += 3
    steps = []
    while at < len(v):
        step = int(v[at]); at += 1
        x, y, r, a, grain = [], [], [], [], []
        for g in range(1, ng1 + ng2 + ng3 + 1):
            n = int(v[at + 2]); at += 3
            for _ in range(n):
                rec = v[at:at + 5]; at += 5
                if g <= ng1:
                    r.append(rec[1]); x.append(rec[2]); y.append(rec[3]); a.append(rec[4])
                else:
                    x1, y1, x2, y2 = rec[1:]
                    r.append(((x1 - x2) ** 2 + (y1 - y2) ** 2) ** 0.5 / 2)
                    x.append((x1 + x2) / 2); y.append((y1 + y2) / 2)
                    a.append(np.arctan((y1 - y2) / (x1 - x2)) if x1 != x2 else 1.570796325)
                grain.append(g)
        steps.append((step, x, y, r, a, grain))
    return steps


def parse_contacts(steps_path, records_path):
    """Per step: (step, ncon1, e1, e2, fn) with fn the normal force as drawn
    (compressive positive: the file's value with its sign turned)."""
    lines = read_numbers(steps_path)
    records = read_numbers(records_path)
    out, at = [], 0
    for i in range(0, len(lines), 3):
        step, ncon1, n2 = (int(x) for x in lines[i:i + 3])
        recs = [records[at + 7 * j: at + 7 * j + 7] for j in range(ncon1 + n2)]
        at += 7 * (ncon1 + n2)
        out.append((step, ncon1, [int(r[0]) for r in recs], [int(r[1]) for r in recs],
                    [-r[5] for r in recs]))
    return out


@pytest.fixture
def run_copy(tmp_path):
    """A copy of the bundled run's four files in a folder of the test's own."""
    for name in ("out-ex.dat", "cnt-ex.dat", "cn2-ex.dat", "input.dat"):
        shutil.copy(EXAMPLES / name, tmp_path / name)
    return tmp_path


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A skipped test fails: the suite runs whole or says why not."""
    outcome = yield
    report = outcome.get_result()
    if report.skipped:
        report.outcome = "failed"
