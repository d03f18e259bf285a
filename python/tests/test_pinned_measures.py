# SPDX-License-Identifier: MIT
"""Measures of the module that the other tests leave open: the strong
network's ratio reaches the measures, and a step's grain measures are the
rows granoscope-render writes with --grains, column for column."""

import csv
import math

import pytest

import granoscope
from conftest import OUTPUT, run_render


@pytest.fixture(scope="module")
def run():
    return granoscope.open(OUTPUT)


def test_ratio_reaches_the_strong_network(run):
    """No force lies above 10^9 times the mean: with that ratio nothing is
    strong, the strong share of p is 0 and so is the strong fabric."""
    default = run.measures(dataframe=False)
    none = run.measures(ratio=1e9, dataframe=False)
    last = len(default["step"]) - 1
    assert default["strong_share"][last] > 0  # the run has strong contacts at ratio 1
    assert none["strong_share"][last] == 0
    assert none["strong_p_share"][last] == 0
    assert none["a_strong"][last] == 0


def test_grain_measures_are_the_grains_csv(run, tmp_path):
    run_render(["--contacts", "lines", "--quiet", "--out", tmp_path, "--grains",
                tmp_path / "g.csv", OUTPUT])
    step = run.steps[-1]
    with open(tmp_path / "g.csv", newline="") as f:
        rows = [r for r in csv.DictReader(f) if int(r["step"]) == step]
    table = run[len(run.steps) - 1].grain_measures(dataframe=False)
    assert len(rows) == len(table["grain"]) > 0
    for i, row in enumerate(rows):
        for column in ("grain", "x", "y", "contacts", "s", "theta_d", "sxx", "syy", "sxy",
                       "chain"):
            value, text = table[column][i], row[column]
            if text == "":
                assert math.isnan(value), (i, column)
            else:
                assert float(text) == value, (i, column, text, value)
