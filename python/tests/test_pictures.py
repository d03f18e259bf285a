# SPDX-License-Identifier: MIT
"""Frames and pictures: granoscope-render's, pixel for pixel, with the options asked for."""

import csv
import struct

import numpy as np
import pytest

import granoscope
from conftest import OUTPUT, frame_files, read_bmp, run_render


@pytest.fixture(scope="module")
def run():
    return granoscope.open(OUTPUT)


def test_frames_are_the_exported_bitmaps(run, exported):
    files = frame_files(exported)
    assert len(files) == 99  # the step on screen when the file ends is no frame
    count = 0
    for (step, image), path in zip(run.frames(contacts="lines"), files):
        assert image.shape == (533, 533, 3) and image.dtype == np.uint8
        np.testing.assert_array_equal(image, read_bmp(path), err_msg=path.name)
        assert step == count + 1
        count += 1
    assert count == 99


# Each row: the module's keywords and granoscope-render's options for them.
OPTIONS = [
    ({"contacts": "lines"}, ["--contacts", "lines"]),
    ({"contacts": "select", "ratio": 1.5}, ["--contacts", "select", "--ratio", "1.5"]),
    ({"contacts": "no", "view": "normal", "bars": True},
     ["--contacts", "no", "--view", "normal", "--bars"]),
    ({"numbers": "grain", "exception": [3, 17]},
     ["--numbers", "grain", "--exception", "3,17"]),
    ({"numbers": "element", "periodic": (150.0, 0)}, ["--numbers", "element", "--periodic", "150,0"]),
    ({"color": False, "legend": True}, ["--no-color", "--legend"]),
    ({"size": 200, "antialias": True}, ["--size", "200", "--antialias"]),
]


@pytest.mark.parametrize("keywords, options", OPTIONS, ids=[" ".join(o) for _, o in OPTIONS])
def test_a_step_is_drawn_with_the_options_asked_for(run, tmp_path, keywords, options):
    frame = 37  # the frame of step 37 (index 36)
    if "contacts" not in keywords:
        options = ["--contacts", "lines", *options]  # the run's own choice
    run_render([*options, "--quiet", "--frames", f"{frame}:{frame}", "--out", tmp_path, OUTPUT])
    expected = read_bmp(tmp_path / f"temp{1000 + frame}.bmp")
    image = run.render(frame - 1, **keywords)
    np.testing.assert_array_equal(image, expected)


def test_different_options_give_different_pictures(run):
    plain = run.render(36)
    for keywords, _ in OPTIONS[1:]:
        assert not np.array_equal(run.render(36, **keywords)[:plain.shape[0]], plain) or \
            run.render(36, **keywords).shape != plain.shape, keywords


def test_frames_follow_the_stride_and_options(run, tmp_path):
    run_render(["--contacts", "select", "--nskip", "3", "--bars", "--quiet", "--out", tmp_path,
                OUTPUT])
    files = frame_files(tmp_path)
    frames = list(run.frames(contacts="select", nskip=3, bars=True))
    # Steps 1, 5, ..., 97; step 100 is not reached by a whole stride's end.
    assert [s for s, _ in frames] == list(range(1, 100, 4))
    assert len(files) == len(frames)
    for (_, image), path in zip(frames, files):
        np.testing.assert_array_equal(image, read_bmp(path))


def test_frames_can_be_left_early(run):
    frames = run.frames()
    first = [next(frames) for _ in range(3)]
    frames.close()
    assert [s for s, _ in first] == [1, 2, 3]
    # A second export meanwhile starts from the first step again.
    assert next(iter(run.frames()))[0] == 1


def test_statistics_are_the_csv(run, exported):
    with open(exported / "stats.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    table = run.statistics(dataframe=False)
    assert list(table) == ["step", "ncon1", "n2", "mean_fn", "mean_rotation",
                           "above_ratio_mean", "max_fn"]
    assert len(rows) == len(table["step"]) == 100
    for i, row in enumerate(rows):
        for column in ("step", "ncon1", "n2", "above_ratio_mean"):
            assert int(row[column]) == table[column][i]
        for column in ("mean_fn", "mean_rotation", "max_fn"):
            # The file writes 15 significant digits.
            assert format(table[column][i], ".15G") == row[column], (i, column)
    frame = run.statistics()
    import pandas
    assert isinstance(frame, pandas.DataFrame)
    np.testing.assert_array_equal(frame["mean_fn"].to_numpy(), table["mean_fn"])


def test_statistics_with_a_stride_and_ratio_are_the_csv(run, tmp_path):
    run_render(["--contacts", "select", "--nskip", "2", "--ratio", "2", "--quiet", "--out",
                tmp_path, "--stats", tmp_path / "s.csv", OUTPUT])
    with open(tmp_path / "s.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    table = run.statistics(contacts="select", nskip=2, ratio=2, dataframe=False)
    assert [int(r["step"]) for r in rows] == list(table["step"])
    assert [int(r["above_ratio_mean"]) for r in rows] == list(table["above_ratio_mean"])
    assert [r["mean_rotation"] for r in rows] == [format(v, ".15G") for v in table["mean_rotation"]]


def test_pictures_and_movies_are_written(run, tmp_path):
    run.save_picture(tmp_path / "step.png", k=-1)
    assert (tmp_path / "step.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    run.save_picture(tmp_path / "step.bmp", k=36, numbers="grain")
    np.testing.assert_array_equal(read_bmp(tmp_path / "step.bmp"), run.render(36, numbers="grain"))
    run.save_picture(tmp_path / "picture", k=0, format="svg")
    assert b"<svg" in (tmp_path / "picture").read_bytes()[:400]
    with pytest.raises(ValueError, match="format"):
        run.save_picture(tmp_path / "step.gif")
    run.save_movie(tmp_path / "run.mp4", fps=10, nskip=9)
    assert (tmp_path / "run.mp4").stat().st_size > 1000
    with pytest.raises(ValueError, match="mp4"):
        run.save_movie(tmp_path / "run.avi")
    with pytest.raises(OSError):
        run.save_movie(tmp_path / "none" / "run.mp4")


def test_a_step_shows_itself_in_a_notebook(run):
    png = run[36]._repr_png_()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", png[16:24]) == (533, 533)


def test_bad_options_are_value_errors(run):
    for keywords in ({"view": "sideways"}, {"numbers": "all"}, {"size": 10},
                     {"exception": [0, 5]}, {"contacts": "maybe"}):
        with pytest.raises(ValueError):
            run.render(0, **keywords)
    with pytest.raises(TypeError):
        run.render(0, size=200.5)
    with pytest.raises(IndexError):
        run.render(100)
