# SPDX-License-Identifier: MIT
"""Granoscope's runs from Python: steps as numpy arrays, frames as images,
statistics as tables.

    import granoscope
    run = granoscope.open("examples/out-ex.dat")
    print(len(run), run[-1].mean_fn)

The module drives the same reader, viewer and renderer as the programs
``granoscope`` and ``granoscope-render``: a frame drawn here is the frame that
``granoscope-render`` writes with the same options, pixel for pixel, and the
statistics are the numbers of its ``--stats`` file. See docs/python.md.
"""

import operator as _operator
import os as _os

from . import _granoscope

__all__ = ["open", "import_lammps", "import_mercury", "Run", "Step", "ReadError"]


class ReadError(Exception):
    """A file of the run holds something that cannot be read.

    ``file`` is the file's path; ``line``, ``column`` and ``item`` (the number
    of the item in the file, counted from 1) say where, when known, and
    ``expected`` and ``found`` what was wanted and what stood there.
    """

    def __init__(self, message, file=None, line=None, column=None, item=None,
                 expected="", found=""):
        super().__init__(message)
        self.file = file
        self.line = line
        self.column = column
        self.item = item
        self.expected = expected
        self.found = found


_granoscope._set_read_error(ReadError)


def _whole(name, value):
    try:
        return str(_operator.index(value))
    except TypeError:
        raise TypeError(f"{name}: expected a whole number, got {value!r}") from None


def _number(name, value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        try:
            value = float(value)
        except (TypeError, ValueError):
            raise TypeError(f"{name}: expected a number, got {value!r}") from None
    # repr() of a float never depends on the locale.
    return repr(float(value)) if isinstance(value, float) else str(value)


def _display_args(contacts=None, view=None, exception=None, periodic=None, numbers=None,
                  bars=False, nskip=0, ratio=None, color=True, legend=False, size=533,
                  antialias=False):
    """granoscope-render's display options for the keyword arguments."""
    args = []
    if contacts is not None:
        args += ["--contacts", str(contacts)]
    if view is not None:
        args += ["--view", str(view)]
    if exception is not None:
        grains = [exception] if isinstance(exception, int) else list(exception)
        args += ["--exception", ",".join(_whole("exception", g) for g in grains)]
    if periodic is not None:
        if isinstance(periodic, (tuple, list)):
            args += ["--periodic", ",".join(_number("periodic", p) for p in periodic)]
        else:
            args += ["--periodic", _number("periodic", periodic)]
    if numbers is not None:
        args += ["--numbers", str(numbers)]
    if bars:
        args.append("--bars")
    if nskip:
        args += ["--nskip", _whole("nskip", nskip)]
    if ratio is not None:
        args += ["--ratio", _number("ratio", ratio)]
    if not color:
        args.append("--no-color")
    if legend:
        args.append("--legend")
    if size != 533:
        args += ["--size", _whole("size", size)]
    if antialias:
        args.append("--antialias")
    return args


def _table(columns, dataframe):
    if dataframe is False:
        return columns
    try:
        import pandas
    except ImportError:
        if dataframe:
            raise
        return columns
    return pandas.DataFrame(columns)


class Step:
    """One step of a run, read whole when it was asked for.

    ``elements``, ``grains`` and ``contacts`` are dicts of read-only numpy
    arrays that belong to this step alone: reading other steps never changes
    them (``.copy()`` gives an array to write into).
    """

    __slots__ = ("_step", "_run")

    def __init__(self, step, run):
        self._step = step
        self._run = run

    @property
    def index(self):
        """The step's place in the run, 0 for the first."""
        return self._step.index

    @property
    def number(self):
        """The step number as the output file writes it."""
        return self._step.number

    @property
    def elements(self):
        """x, y, r, angle, grain, kind of every element; element n is entry n - 1."""
        return self._step.elements

    @property
    def grains(self):
        """grain, kind, elements (their count) and first (the first element's number)."""
        return self._step.grains

    @property
    def contacts(self):
        """e1, e2 (element numbers, 0 a wall), x, y, angle, fn; None without contacts."""
        return self._step.contacts

    @property
    def ncon1(self):
        """How many of the contacts (the first ones) are between two elements."""
        return self._step.ncon1

    @property
    def mean_fn(self):
        """The mean normal force of the log's averages line; None without contacts."""
        return self._step.mean_fn

    @property
    def mean_rotation(self):
        """The mean relative rotation of the log's averages line, as an export of
        the run from its first step logs it; None without contacts. The first
        call exports the run once (without writing frames)."""
        if self._step.contacts is None:
            return None
        return self._run._run._rotation(self.index)

    def grain_measures(self, dataframe=None, **parameters):
        """The measures of each particle (kind-1 grain with elements): grain,
        x, y, area, contacts, s, theta_d, sxx, syy, sxy, chain (0: in none);
        the parameters as for ``Run.measures``."""
        return _table(self._run._run._grain_measures(self.index, **parameters), dataframe)

    def chains(self, dataframe=None, **parameters):
        """The force chains: chain, size, mean_s, theta_chain and grains (an
        array of grain numbers per chain); the parameters as for ``Run.measures``."""
        return _table(self._run._run._chains(self.index, **parameters), dataframe)

    def render(self, **display):
        """The step drawn as ``Run.render`` draws it."""
        return self._run.render(self.index, **display)

    def _repr_png_(self):
        return self._run._run._png(self.index, [])

    def __repr__(self):
        return (f"<granoscope.Step {self.number} ({self.index + 1} of the run): "
                f"{len(self._step.elements['x'])} elements>")


class Run:
    """An open run: its output file, and its contact files unless contacts="no".

    ``len(run)`` is the number of steps, ``run[k]`` the k-th (negative from
    the end, slices give an iterator), all read through the run's step index.
    """

    def __init__(self, output, input=None, contacts="lines", capacity=None):
        self._run = _granoscope._Run(_os.fspath(output),
                                     None if input is None else _os.fspath(input),
                                     contacts, _capacity_text(capacity))
        self._contacts = contacts

    @property
    def output(self):
        return self._run.output

    @property
    def input(self):
        return self._run.input

    @property
    def contacts(self):
        return self._contacts

    @property
    def steps(self):
        """The step numbers as written, one per step (a numpy array)."""
        return self._run.steps

    @property
    def damaged(self):
        """True when a damaged record ends the steps before the file's end;
        iterating the run raises its ReadError after the last whole step."""
        return self._run.damaged

    def __len__(self):
        return len(self._run)

    def step(self, k):
        """The k-th step (0 the first, -1 the last)."""
        return Step(self._run._step(_operator.index(k)), self)

    def __getitem__(self, k):
        if isinstance(k, slice):
            return (self.step(i) for i in range(*k.indices(len(self))))
        return self.step(k)

    def __iter__(self):
        for i in range(len(self)):
            yield self.step(i)
        if self._run.damaged:
            self._run._throw_damage()

    def render(self, k=0, **display):
        """Step k drawn as granoscope-render draws it with the same options:
        an (height, width, 3) uint8 array of RGB pixels."""
        return self._run._render(_operator.index(k), _display_args(**display))

    def frames(self, **display):
        """(step number, image) of every frame granoscope-render writes with
        these options, in order; the export's stride and end (the step on
        screen when the file ends is no frame)."""
        stream = _granoscope._Frames(self._run, _display_args(**display))
        try:
            while True:
                frame = stream.next()
                if frame is None:
                    return
                yield frame
        finally:
            stream.close()

    def statistics(self, nskip=0, ratio=None, contacts=None, dataframe=None):
        """The columns of granoscope-render's --stats file: a pandas DataFrame
        when pandas can be imported (dataframe=False: a dict of numpy arrays)."""
        args = _display_args(contacts=contacts, nskip=nskip, ratio=ratio)
        return _table(self._run._statistics(args), dataframe)

    def measures(self, dataframe=None, **parameters):
        """The measures of the force network of every step (docs/analysis.md),
        one row per step: the columns of granoscope-render --measures. The
        parameters k, ks, alpha, m, ratio, wx, wy are those of analysis.md
        (defaults 2, 1, 45, 3, 1, 0, 0); an undefined value is NaN."""
        return _table(self._run._measures(**parameters), dataframe)

    def save_picture(self, path, k=0, format=None, **display):
        """Writes step k's picture as bmp, png, svg or pdf (from the name, or format=)."""
        self._run._save_picture(_operator.index(k), _display_args(**display),
                                _os.fspath(path), format)

    def save_movie(self, path, fps=25, **display):
        """Writes the frames of ``frames(**display)`` as an .mp4 or .webm movie
        with FFmpeg, as granoscope-render --video does."""
        args = _display_args(**display)
        if "--contacts" not in args:
            args += ["--contacts", self._contacts]
        args += ["--video", _os.fspath(path), "--fps", _whole("fps", fps), "--quiet"]
        if self.input is not None:
            args += ["--input", self.input]
        status, errors = _granoscope._render_command(args + ["--", self.output])
        if status != 0:
            text = errors.strip().replace("granoscope-render: ", "", 1)
            raise (ValueError if status == 2 else OSError)(text)

    def __repr__(self):
        return f"<granoscope.Run {self.output}: {len(self)} steps>"


def _capacity_text(capacity):
    """granoscope-render's --capacity text: ELEMENTS or (ELEMENTS, CONTACTS)."""
    if capacity is None:
        return None
    if isinstance(capacity, (tuple, list)):
        return ",".join(_whole("capacity", c) for c in capacity)
    return _whole("capacity", capacity)


def open(output, input=None, contacts="lines", capacity=None):
    """Opens a run's output file (and its contact files, unless contacts="no").
    capacity: the most elements, or (elements, contacts a step), a read
    takes, as granoscope-render --capacity (default 50,000 and 40,000)."""
    return Run(output, input=input, contacts=contacts, capacity=capacity)


def import_lammps(atoms, contacts=None, out=None, ids=None, force=None, times=None):
    """Converts a LAMMPS or LIGGGHTS dump (and its dump local of pair
    contacts) into a run in the folder ``out``, as granoscope-import lammps
    does, and opens it."""
    files = [_os.fspath(atoms)] + ([] if contacts is None else [_os.fspath(contacts)])
    return _import("lammps", files, out, ids=ids, force=force, times=times,
                   wall_segments=False)


def import_mercury(data, fstat=None, out=None, times=None, wall_segments=False):
    """Converts a MercuryDPM .data file (and its .fstat) into a run in the
    folder ``out``, as granoscope-import mercury does, and opens it."""
    files = [_os.fspath(data)] + ([] if fstat is None else [_os.fspath(fstat)])
    return _import("mercury", files, out, ids=None, force=None, times=times,
                   wall_segments=wall_segments)


def _import(format, files, out, ids, force, times, wall_segments):
    if out is None:
        raise ValueError("out: the folder to write the run into is needed")
    out = _os.fspath(out)
    _granoscope._import(format, files, out, ids, force, times, bool(wall_segments))
    # output.dat's contact files are cont.dat and cont2.dat.
    with_contacts = all(_os.path.isfile(_os.path.join(out, name))
                        for name in ("cont.dat", "cont2.dat"))
    return Run(_os.path.join(out, "output.dat"), contacts="lines" if with_contacts else "no")
