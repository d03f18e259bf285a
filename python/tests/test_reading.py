# SPDX-License-Identifier: MIT
"""Steps as arrays: what the files hold, the same whichever way a step is reached."""

import errno
import math

import numpy as np
import pytest

import granoscope
from conftest import EXAMPLES, OUTPUT, log_averages, parse_contacts, parse_output


@pytest.fixture(scope="module")
def run():
    return granoscope.open(OUTPUT)


@pytest.fixture(scope="module")
def parsed():
    return parse_output(OUTPUT)


@pytest.fixture(scope="module")
def parsed_contacts():
    return parse_contacts(EXAMPLES / "cn2-ex.dat", EXAMPLES / "cnt-ex.dat")


def test_steps_and_length_are_the_files(run, parsed):
    assert len(run) == len(parsed) == 100
    assert list(run.steps) == [s[0] for s in parsed]


@pytest.mark.parametrize("k", [0, 1, 57, 99, -1, -100])
def test_elements_and_contacts_are_the_files(run, parsed, parsed_contacts, k):
    step = run[k]
    number, x, y, r, angle, grain = parsed[k]
    assert step.number == number
    assert step.index == k % 100
    e = step.elements
    np.testing.assert_allclose(e["x"], x, rtol=0, atol=1e-12)
    np.testing.assert_allclose(e["y"], y, rtol=0, atol=1e-12)
    np.testing.assert_allclose(e["r"], r, rtol=0, atol=1e-12)
    np.testing.assert_allclose(e["angle"], angle, rtol=0, atol=1e-12)
    assert list(e["grain"]) == grain
    # 220 grains of discs, then 2 and 1 of segments (the header's counts).
    assert list(np.unique(e["kind"][np.array(grain) <= 220])) == [1]
    assert set(e["kind"][np.array(grain) > 220]) == {2, 3}
    g = step.grains
    assert list(g["grain"]) == list(range(1, 224))
    assert g["elements"].sum() == len(x)
    assert list(g["first"][:3]) == [1, 3, 4]
    cstep, ncon1, e1, e2, fn = parsed_contacts[k]
    assert cstep == number
    c = step.contacts
    assert step.ncon1 == ncon1
    assert list(c["e1"]) == e1 and list(c["e2"]) == e2
    np.testing.assert_array_equal(c["fn"], fn)
    assert step.mean_fn == pytest.approx(sum(fn) / len(fn), rel=1e-13)


def test_a_jump_gives_what_reading_forward_gives(run):
    forward = {s.index: s for s in run}
    for k in (80, 3, 99, 40, 41, 0):
        jumped = run[k]
        for table in ("elements", "contacts", "grains"):
            a, b = getattr(jumped, table), getattr(forward[k], table)
            assert a.keys() == b.keys()
            for key in a:
                np.testing.assert_array_equal(a[key], b[key])
        assert jumped.mean_fn == forward[k].mean_fn


def test_arrays_keep_their_values_after_the_run_moves_on(run):
    step = run[10]
    x, fn = step.elements["x"], step.contacts["fn"]
    kept_x, kept_fn = x.copy(), fn.copy()
    assert not x.flags.writeable and not fn.flags.writeable
    with pytest.raises(ValueError):
        x[0] = 1.0
    for later in (run[11], run[99], run[0]):
        assert not np.array_equal(later.elements["x"], kept_x)
    list(run[50:60])
    np.testing.assert_array_equal(x, kept_x)
    np.testing.assert_array_equal(fn, kept_fn)
    del step
    np.testing.assert_array_equal(x, kept_x)  # the array keeps its step's memory


def test_slices_and_bad_indices(run):
    assert [s.number for s in run[95:]] == [96, 97, 98, 99, 100]
    assert [s.number for s in run[-3::-40]] == [98, 58, 18]
    assert [s.number for s in run[10:4]] == []
    for k in (100, -101):
        with pytest.raises(IndexError):
            run[k]
    with pytest.raises(TypeError):
        run[1.5]


def test_mean_force_and_rotation_are_the_logs(run, exported):
    log = (exported / "log.txt").read_text()
    # The export's averages lines, one per step since its last start from step 1.
    lines = log_averages(log)[-100:]
    for k in (0, 1, 50, 99):
        fn_text, rotation_text = lines[k]
        assert format(run[k].mean_fn, ".15G") == fn_text
        assert format(run[k].mean_rotation, ".15G") == rotation_text


def test_without_contacts(tmp_path):
    for name in ("out-ex.dat",):
        (tmp_path / name).write_bytes((EXAMPLES / name).read_bytes())
    with pytest.raises(FileNotFoundError) as caught:
        granoscope.open(tmp_path / "out-ex.dat")
    assert caught.value.errno == errno.ENOENT
    assert caught.value.filename.endswith("cnt-ex.dat")
    run = granoscope.open(tmp_path / "out-ex.dat", contacts="no")
    step = run[-1]
    assert step.contacts is None and step.mean_fn is None and step.mean_rotation is None
    assert len(step.elements["x"]) == 673


def test_capacity(run):
    big = granoscope.open(OUTPUT, capacity=(60000, 50000))
    np.testing.assert_array_equal(big[-1].contacts["fn"], run[-1].contacts["fn"])
    assert big.render(5).shape == (533, 533, 3)
    for capacity in (10, "many", (60000, 10)):
        with pytest.raises((ValueError, TypeError)):
            granoscope.open(OUTPUT, capacity=capacity)


def write_one_step_run(folder, discs, contacts):
    """A run of one step: `discs` one-disc grains (disc e at x = e mod 100) and
    `contacts` contact records, each of normal force -2.5 as written."""
    lines = ["0 0 0", "0", "0 100 0 100", f"{discs} 0 0", "1"]
    for e in range(1, discs + 1):
        lines += ["0 0 1", f"{e} 0.5 {e % 100} 1 0"]
    (folder / "out-cap.dat").write_text("\n".join(lines) + "\n")
    (folder / "cn2-cap.dat").write_text(f"1 {contacts} 0\n")
    (folder / "cnt-cap.dat").write_text("1 2 0.5 1 0 -2.5 0\n" * contacts)
    return folder / "out-cap.dat"


def test_capacity_at_its_limits_and_one_past(tmp_path):
    # The limits of the argument: the defaults and the most, and one past each.
    for capacity in (50000, (50000, 40000), 10_000_000, (10_000_000, 40_000_000)):
        assert len(granoscope.open(OUTPUT, capacity=capacity)) == 100
    for capacity in (49999, 10_000_001, (50000, 39999), (50000, 40_000_001)):
        with pytest.raises(ValueError):
            granoscope.open(OUTPUT, capacity=capacity)
    # A run of 50,001 elements and 40,001 contacts, one past each default:
    # read at a capacity of exactly its size, refused one below it.
    output = write_one_step_run(tmp_path, 50001, 40001)
    for capacity in (50001, (50001, 40001)):
        step = granoscope.open(output, capacity=capacity)[0]
        assert len(step.elements["x"]) == 50001
        np.testing.assert_array_equal(step.elements["x"][:3], [1, 2, 3])
        assert step.elements["x"][-1] == 50001 % 100
        assert len(step.contacts["fn"]) == 40001
        assert (step.contacts["fn"] == 2.5).all()
    for capacity in (None, (50000, 40001), (50001, 40000)):
        with pytest.raises(granoscope.ReadError):
            granoscope.open(output, capacity=capacity)[0]


def test_missing_files_and_bad_arguments(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        granoscope.open(tmp_path / "out-none.dat")
    assert caught.value.errno == errno.ENOENT
    assert caught.value.filename == str(tmp_path / "out-none.dat")
    with pytest.raises(IsADirectoryError):
        granoscope.open(tmp_path)
    with pytest.raises(FileNotFoundError):
        granoscope.open(OUTPUT, input=tmp_path / "input-none.dat")
    with pytest.raises(ValueError, match="contacts"):
        granoscope.open(OUTPUT, contacts="some")


def damage(path, line_number, column_item, replacement):
    """The file with the item at (line, place on the line) replaced; the
    item's number in the whole file, counted from 1, and its column."""
    lines = path.read_text().split("\n")
    before = sum(len(l.split()) for l in lines[:line_number - 1])
    items = lines[line_number - 1].split()
    column = 1 + lines[line_number - 1].index(items[column_item])
    items[column_item] = replacement
    prefix = lines[line_number - 1][:column - 1]
    lines[line_number - 1] = prefix + " ".join(items[column_item:])
    path.write_text("\n".join(lines))
    return before + column_item + 1, column


@pytest.mark.parametrize("file, line, place, what", [
    ("out-ex.dat", 60000, 3, "y"),     # a disc's y, far into the run
    ("out-ex.dat", 700, 1, "rad"),     # step 1 or 2
    ("cnt-ex.dat", 30000, 5, None),    # a contact's force
])
def test_a_damaged_file_says_where(run_copy, file, line, place, what):
    path = run_copy / file
    item, column = damage(path, line, place, "1.5-3")
    run = granoscope.open(run_copy / "out-ex.dat")
    with pytest.raises(granoscope.ReadError) as caught:
        for _ in run:
            pass
    e = caught.value
    assert e.file == str(path)
    assert (e.line, e.column, e.item) == (line, column, item)
    assert e.found == "\"1.5-3\""
    if what:
        assert e.expected.endswith(what)
    # The steps before it are read all the same, and a jump there says the same.
    k = find_damaged(run)
    with pytest.raises(granoscope.ReadError) as again:
        run[k]
    assert (again.value.line, again.value.item) == (line, item)


def test_a_damaged_file_stops_frames_and_statistics_where_it_is(run_copy):
    item, column = damage(run_copy / "out-ex.dat", 60000, 3, "1.5-3")
    run = granoscope.open(run_copy / "out-ex.dat")
    bad = find_damaged(run)
    seen = []
    with pytest.raises(granoscope.ReadError) as caught:
        for step, _ in run.frames():
            seen.append(step)
    assert seen == list(range(1, bad + 1))  # every frame before the damaged step
    assert (caught.value.line, caught.value.column, caught.value.item) == (60000, column, item)
    with pytest.raises(granoscope.ReadError) as again:
        run.statistics()
    assert (again.value.line, again.value.item) == (60000, item)
    with pytest.raises(granoscope.ReadError) as drawn:
        run.render(bad)
    assert (drawn.value.line, drawn.value.item) == (60000, item)
    assert run.render(bad - 1).shape == (533, 533, 3)  # the run stays usable


def find_damaged(run):
    for k in range(len(run)):
        try:
            run[k]
        except granoscope.ReadError:
            return k
    raise AssertionError("no step fails")


def test_a_record_that_ends_the_index_is_raised_after_the_last_whole_step(run_copy):
    path = run_copy / "out-ex.dat"
    lines = path.read_text().split("\n")
    # The step number of the 51st record made a word: the index ends before it.
    record_starts = [i for i, l in enumerate(lines) if l.strip() == "51"]
    at = record_starts[0]
    lines[at] = "    fifty-one"
    path.write_text("\n".join(lines))
    run = granoscope.open(path)
    assert len(run) == 50 and run.damaged
    numbers = []
    with pytest.raises(granoscope.ReadError) as caught:
        for step in run:
            numbers.append(step.number)
    assert numbers == list(range(1, 51))
    assert caught.value.line == at + 1
    assert caught.value.found == "\"fifty-one\""


def test_numbers_do_not_follow_the_locale(tmp_path):
    import subprocess, sys, os
    code = ("import locale, granoscope; r = granoscope.open(%r); "
            "print(repr(r[-1].mean_fn), locale.setlocale(locale.LC_NUMERIC), "
            "locale.localeconv()['decimal_point'])" % str(OUTPUT))
    env = dict(os.environ, LC_ALL="de_DE.UTF-8")
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    value, numeric, point = done.stdout.split()
    assert float(value) == granoscope.open(OUTPUT)[-1].mean_fn
    assert (numeric, point) == ("C", ".")
