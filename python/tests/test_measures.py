# SPDX-License-Identifier: MIT
"""Measures: the analysis of each step's force network, checked against the
definitions worked out here from the step's own arrays."""

import math

import numpy as np
import pytest

import granoscope
from conftest import OUTPUT


@pytest.fixture(scope="module")
def run():
    return granoscope.open(OUTPUT)


def coordination(step):
    """z = (2 C_pp + C_pb) / N over the particles (kind-1 grains with elements)."""
    e, c, g = step.elements, step.contacts, step.grains
    kind_of_grain = dict(zip(g["grain"], g["kind"]))
    particles = int(((g["kind"] == 1) & (g["elements"] > 0)).sum())
    cpp = cpb = 0
    for e1, e2 in zip(c["e1"], c["e2"]):
        g1 = e["grain"][e1 - 1]
        g2 = e["grain"][abs(e2) - 1] if e2 != 0 else None
        if g1 == g2:
            continue
        p1 = kind_of_grain[g1] == 1
        p2 = g2 is not None and kind_of_grain[g2] == 1
        if p1 and p2:
            cpp += 1
        elif p1 or p2:
            cpb += 1
    return (2 * cpp + cpb) / particles


def test_coordination_of_every_step(run):
    table = run.measures(dataframe=False)
    assert list(table["step"]) == list(run.steps)
    for k in (0, 33, 99):
        assert table["z"][k] == pytest.approx(coordination(run[k]), rel=1e-12)
    assert table["z_mech"][99] <= table["z"][99] + 1e-12


def test_grain_centres_and_areas(run):
    step = run[99]
    e = step.elements
    grains = step.grain_measures(dataframe=False)
    for row in (0, 10, 150):
        g = grains["grain"][row]
        mine = e["grain"] == g
        area = (math.pi * e["r"][mine] ** 2)
        assert grains["area"][row] == pytest.approx(area.sum(), rel=1e-12)
        assert grains["x"][row] == pytest.approx((area * e["x"][mine]).sum() / area.sum(),
                                                 rel=1e-12)
        assert grains["y"][row] == pytest.approx((area * e["y"][mine]).sum() / area.sum(),
                                                 rel=1e-12)


def test_chains_are_the_grains_marked_in_them(run):
    step = run[99]
    grains = step.grain_measures(dataframe=False)
    chains = step.chains(dataframe=False)
    assert len(chains["chain"]) == run.measures(dataframe=False)["chains"][99]
    for number, size, members in zip(chains["chain"], chains["size"], chains["grains"]):
        assert len(members) == size >= 3  # m = 3
        marked = grains["grain"][grains["chain"] == number]
        assert sorted(marked) == sorted(members)
    # A longer least chain leaves only the chains that long.
    longer = step.chains(m=6, dataframe=False)
    assert all(s >= 6 for s in longer["size"])
    assert sorted(longer["size"]) == sorted(s for s in chains["size"] if s >= 6)


def test_parameters_out_of_range_are_value_errors(run):
    for parameters in ({"alpha": 95}, {"m": 1}, {"k": -1}):
        with pytest.raises(ValueError):
            run.measures(**parameters)
    with pytest.raises(ValueError, match="contacts"):
        granoscope.open(OUTPUT, contacts="no")[0].chains()


def test_measures_are_the_csv(run, tmp_path):
    """run.measures() is granoscope-render --measures, value for value: the file
    writes the shortest text that reads back as the same double, and an empty
    field where the module gives NaN."""
    from conftest import run_render
    import csv
    run_render(["--contacts", "lines", "--quiet", "--out", tmp_path, "--measures",
                tmp_path / "m.csv", OUTPUT])
    with open(tmp_path / "m.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    table = run.measures(dataframe=False)
    assert list(table) == list(rows[0])
    assert len(rows) == len(table["step"]) == 100
    for i, row in enumerate(rows):
        for column, text in row.items():
            value = table[column][i]
            if text == "":
                assert math.isnan(value), (i, column)
            else:
                assert float(text) == value, (i, column, text, value)
