// SPDX-License-Identifier: MIT
// The Python binding of a run (run.h): steps as numpy arrays, pictures as
// (height, width, 3) arrays, failures as Python exceptions. The package's
// __init__.py adds the Python-side conveniences (tables, slices, keywords).

// Python's headers first: Qt's keyword macros must not reach them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "run.h"

#include "cli/render_command.h"
#include "export/frame_writer.h"
#include "export/picture_writer.h"
#include "import/import_error.h"
#include "import/importer.h"
#include "model/number_stream.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace py = pybind11;
using namespace granoscope;
using namespace granoscope::python;

namespace {

// Set by __init__.py: the package's ReadError class.
py::object& readErrorClass()
{
    // Allocated once and not deleted, so no destructor drops a Python reference at process exit,
    // when the interpreter may already be gone. A default-made py::object holds nothing and tests
    // false until the class is set.
    static auto* cls = new py::object();
    return *cls;
}

// Sets the Python error; the caller returns to Python.
void setReadError(const std::string& file, std::optional<std::int64_t> line,
                  std::optional<std::int64_t> column, std::optional<std::int64_t> item,
                  const std::string& expected, const std::string& found, const std::string& message)
{
    py::object cls = readErrorClass();
    // Until the package has handed over its class, failures still surface, as RuntimeError.
    // PyExc_RuntimeError is a borrowed global, so reinterpret_borrow adds the reference that cls
    // later gives back.
    if (!cls)
        cls = py::reinterpret_borrow<py::object>(PyExc_RuntimeError);
    // The class is called with positional arguments, so its constructor must take them in this
    // order. An empty optional arrives there as None.
    py::object e = cls(message, file, line, column, item, expected, found);
    PyErr_SetObject(cls.ptr(), e.ptr());
}

void setOSError(int error, const std::string& path)
{
    // PyErr_SetFromErrnoWithFilename takes the code from errno, so the stored one is put back just
    // before the call. Python then picks the subclass by the code, for instance FileNotFoundError
    // for ENOENT.
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
}

// pybind11 calls this with the GIL held when a bound function throws. Each handler must set a
// Python error before returning; a type that no handler matches escapes from the rethrow and goes
// on to the next translator.
void translate(std::exception_ptr p)
{
    try {
        if (p)
            std::rethrow_exception(p);
    } catch (const ReadError& e) {
        setReadError(e.file(), e.line(), e.column(), e.item(), e.expected(), e.found(),
                     e.file() + ": " + e.reason());
    } catch (const OpenFailed& e) {
        setOSError(e.error(), e.path());
    } catch (const BadArgument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const ImportError& e) {
        // A line number of 0 or less means that no line is known and becomes None. An import error
        // carries no column, item or expected text, so those are left empty.
        setReadError(e.file(), e.line() > 0 ? std::optional(e.line()) : std::nullopt, std::nullopt,
                     std::nullopt, "", "", e.what());
    } catch (const ViewerFailed& e) {
        const Failure& f = e.failure();
        switch (f.kind) {
        case Failure::Kind::Read:
            // The position fields are used only with a positive line number. Otherwise they are
            // passed as None, so that Python code does not see a made-up position.
            if (f.line > 0)
                setReadError(f.file, f.line, f.column, f.item, f.expected, f.found,
                             f.file + ": " + f.reason);
            else
                setReadError(f.file, std::nullopt, std::nullopt, std::nullopt, "", "",
                             f.file + ": " + f.reason);
            break;
        case Failure::Kind::Open:
        case Failure::Kind::Write: {
            // Here the reason is already text and there is no errno value, so setOSError cannot be
            // used.
            const std::string text =
                (f.kind == Failure::Kind::Open ? "cannot open " : "cannot write ") + f.file + ": " +
                f.reason;
            // The tuple becomes the constructor's arguments: errno None, strerror the text,
            // filename the file. The caller thus gets the file in the usual attribute although no
            // error code is known.
            PyErr_SetObject(PyExc_OSError,
                            py::make_tuple(py::none(), py::str(text), py::str(f.file)).ptr());
            break;
        }
        }
    }
}

// A read-only numpy array over `values`, which `owner` keeps alive.
template <typename T>
py::array view(const std::vector<T>& values, const std::shared_ptr<const void>& owner)
{
    // The capsule can hold only a raw pointer, so a heap copy of the shared_ptr stands for the
    // array's share in the owner. numpy drops the capsule with the last array that uses it, and
    // the deleter then gives the share back.
    auto* keep = new std::shared_ptr<const void>(owner);
    py::capsule base(keep, [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); });
    // Passing a base makes numpy use the vector's memory in place; without one the data would be
    // copied. The vector must therefore not be resized while an array is alive.
    py::array_t<T> a({static_cast<py::ssize_t>(values.size())}, {sizeof(T)}, values.data(), base);
    // pybind11 marks an array with a capsule base as writeable. The flag is cleared because every
    // array taken from the same step shares this memory, and the data is const here.
    py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return a;
}

py::array image(Picture&& p)
{
    // The pixels are moved to a heap vector that belongs to this array alone, so nothing is copied
    // and the array can stay writeable, unlike those of view().
    auto* keep = new std::vector<std::uint8_t>(std::move(p.rgb));
    py::capsule base(keep, [](void* q) { delete static_cast<std::vector<std::uint8_t>*>(q); });
    // Rows are packed without padding: a picture 533 pixels wide and high gives the shape (533,
    // 533, 3) and the strides (1599, 3, 1).
    return py::array_t<std::uint8_t>(
        {static_cast<py::ssize_t>(p.height), static_cast<py::ssize_t>(p.width), py::ssize_t(3)},
        {static_cast<py::ssize_t>(p.width) * 3, py::ssize_t(3), py::ssize_t(1)}, keep->data(),
        base);
}

// A step: its data, and the run it came from (its pictures and rotation).
struct Step {
    // The arrays made from a step share this ownership, so they stay valid after the Step object
    // itself is gone.
    std::shared_ptr<const StepData> data;
    std::shared_ptr<Run> run;
};

// Each call builds a new dict with new array objects, but all of them look at the same StepData,
// so the cost does not grow with the number of elements.
py::dict elementsOf(const Step& s)
{
    const StepData& d = *s.data;
    py::dict out;
    out["x"] = view(d.x, s.data);
    out["y"] = view(d.y, s.data);
    out["r"] = view(d.r, s.data);
    out["angle"] = view(d.angle, s.data);
    out["grain"] = view(d.grain, s.data);
    out["kind"] = view(d.kind, s.data);
    return out;
}

py::dict grainsOf(const Step& s)
{
    const StepData& d = *s.data;
    py::dict out;
    out["grain"] = view(d.grainNumber, s.data);
    out["kind"] = view(d.grainKind, s.data);
    out["elements"] = view(d.grainElements, s.data);
    out["first"] = view(d.grainFirst, s.data);
    return out;
}

py::object contactsOf(const Step& s)
{
    const StepData& d = *s.data;
    // None says that contacts were not read. A step whose contacts were read but number zero gives
    // a dict of empty arrays instead, so callers can tell the two apart.
    if (!d.contactsRead)
        return py::none();
    py::dict out;
    out["e1"] = view(d.e1, s.data);
    out["e2"] = view(d.e2, s.data);
    out["x"] = view(d.cx, s.data);
    out["y"] = view(d.cy, s.data);
    out["angle"] = view(d.cangle, s.data);
    out["fn"] = view(d.fn, s.data);
    return out;
}

// The words are matched exactly, case included. Anything else throws BadArgument, which
// translate() turns into a ValueError.
ContactChoice contactChoice(const std::string& word)
{
    if (word == "no")
        return ContactChoice::No;
    if (word == "lines")
        return ContactChoice::Lines;
    if (word == "select")
        return ContactChoice::Select;
    throw BadArgument("contacts: expected \"no\", \"lines\" or \"select\", got \"" + word + "\"");
}

// Turns a Python index into a step's ordinal, counting negative ones from the end. In a run of 8
// steps, -1 gives 7 and -8 gives 0, while -9 becomes -1 and raises IndexError, as 8 does.
std::size_t ordinalOf(Run& run, std::int64_t k)
{
    const auto n = static_cast<std::int64_t>(run.size());
    if (k < 0)
        k += n;
    if (k < 0 || k >= n)
        throw py::index_error("step index out of range (the run has " + std::to_string(n) +
                              " steps)");
    return static_cast<std::size_t>(k);
}

// Qt's notes (such as the one about XDG_RUNTIME_DIR) stay out of the notebook.
void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        PySys_WriteStderr("granoscope: Qt: %s\n", text.toUtf8().constData());
}

// Drawing needs a QGuiApplication for its fonts, never a screen. Qt sets the C
// locale from the environment when it starts; the process's locale is put
// back, so that numbers elsewhere in Python stay as they were.
void startQt()
{
    // Qt allows one application object per process. If the host program already made one, it is
    // used as it is, and neither the environment nor the message handler is touched.
    if (QCoreApplication::instance())
        return;
    // Called with a null pointer, setlocale only reports the current locale. The text is copied
    // because a later setlocale call may overwrite the buffer it returns.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // The old value is copied before qputenv, which may invalidate the pointer from getenv. An
    // empty optional also records that the variable was not set at all, so that it can be removed
    // again below.
    const std::optional<std::string> oldPlatform =
        platform ? std::optional<std::string>(platform) : std::nullopt;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(qtMessage);
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so all
    // three are static rather than locals of this function.
    static int argc = 1;
    static char name[] = "granoscope";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives as long as the process
    // The platform has been chosen by now, so the variable goes back to what it was. Child
    // processes started from Python would otherwise inherit "offscreen".
    if (oldPlatform)
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*oldPlatform));
    else
        qunsetenv("QT_QPA_PLATFORM");
    std::setlocale(LC_ALL, locale.c_str());
}

// A float64 column has no place for a missing value, so NaN marks it.
double orNan(const std::optional<double>& v)
{
    return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

// Columns of numbers filled row by row.
struct Columns {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;
    // The size is read from the member names, not from the moved-from parameter. That works
    // because names is declared before values and is thus initialised first.
    explicit Columns(std::vector<std::string> n) : names(std::move(n)), values(names.size()) {}
    // A row must hold one value per name, in the order of the names. The index is not checked, and
    // a shorter row would leave the columns with different lengths.
    void add(std::initializer_list<double> row)
    {
        std::size_t i = 0;
        for (double v : row)
            values[i++].push_back(v);
    }
    // Whole-number columns (all but `reals`) as int64, the others as float64.
    py::dict table(const std::vector<std::string>& reals) const
    {
        py::dict out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool real = std::find(reals.begin(), reals.end(), names[i]) != reals.end();
            if (real) {
                // With no base given, numpy copies the data, so the table does not depend on this
                // object's lifetime.
                out[py::str(names[i])] = py::array_t<double>(
                    static_cast<py::ssize_t>(values[i].size()), values[i].data());
            } else {
                py::array_t<std::int64_t> a(static_cast<py::ssize_t>(values[i].size()));
                for (std::size_t j = 0; j < values[i].size(); ++j)
                    a.mutable_at(static_cast<py::ssize_t>(j)) =
                        static_cast<std::int64_t>(values[i][j]);
                out[py::str(names[i])] = a;
            }
        }
        return out;
    }
};

MeasureParameters measureParameters(int k, double ks, double alpha, int m, double ratio, double wx,
                                    double wy)
{
    MeasureParameters p;
    p.k = k;
    p.ks = ks;
    p.alpha = alpha;
    p.m = m;
    p.ratio = ratio;
    p.wx = wx;
    p.wy = wy;
    return p;
}

// The order must match the values in addMeasureRow, because a value finds its column by position
// alone. A new measure needs an entry in both places.
const std::vector<std::string> MeasureColumns{
    "step",       "z",        "z_mech",      "rattlers",     "a",
    "theta_phi",  "sxx",      "syy",         "sxy",          "p",
    "q",          "q/p",      "theta_sigma", "strong_share", "strong_p_share",
    "a_strong",   "a_weak",   "beta",        "chains",       "chain_share",
    "chain_mean", "chain_max"};
// Columns named here come out as int64 and the rest as float64, through realsOf. None of them may
// be filled from orNan.
const std::vector<std::string> MeasureWholeColumns{"step", "rattlers", "chains", "chain_max"};

void addMeasureRow(Columns& c, std::int32_t step, const StepMeasures& s)
{
    c.add({static_cast<double>(step),
           orNan(s.z),
           orNan(s.zMech),
           static_cast<double>(s.rattlers),
           s.a,
           orNan(s.thetaPhi),
           s.sxx,
           s.syy,
           s.sxy,
           s.p,
           s.q,
           orNan(s.qOverP),
           orNan(s.thetaSigma),
           orNan(s.strongShare),
           orNan(s.strongPShare),
           s.aStrong,
           s.aWeak,
           orNan(s.beta),
           static_cast<double>(s.chains),
           orNan(s.chainShare),
           orNan(s.chainMean),
           static_cast<double>(s.chainMax)});
}

// The complement of whole within all, in the order of all: a column added to MeasureColumns is a
// real one unless it is also listed as whole.
std::vector<std::string> realsOf(const std::vector<std::string>& all,
                                 const std::vector<std::string>& whole)
{
    std::vector<std::string> out;
    for (const std::string& n : all)
        if (std::find(whole.begin(), whole.end(), n) == whole.end())
            out.push_back(n);
    return out;
}

using Args = std::vector<std::string>;

} // namespace

PYBIND11_MODULE(_granoscope, m)
{
    m.doc() = "Granoscope's reader and viewer core (see the granoscope package)";
    py::register_exception_translator(&translate);
    // Runs at import, before any function of the module can ask for a drawing.
    startQt();

    m.def("_set_read_error", [](py::object cls) { readErrorClass() = std::move(cls); });

    // The shared_ptr holder lets a Step own its run together with Python, so the run outlives the
    // variable it was opened in for as long as one of its steps is kept.
    py::class_<Run, std::shared_ptr<Run>> run(m, "_Run");
    run.def(py::init([](const std::string& output, std::optional<std::string> input,
                        const std::string& contacts, std::optional<std::string> capacity) {
                const ContactChoice c = contactChoice(contacts);
                // Other Python threads can run during the opening, since all arguments are C++
                // values by now. The guard takes the GIL back when its scope ends, also on an
                // exception, so translate() may use Python's API.
                py::gil_scoped_release release;
                return std::make_shared<Run>(output, input, c, capacity);
            }),
            py::arg("output"), py::arg("input") = py::none(), py::arg("contacts") = "lines",
            py::arg("capacity") = py::none())
        .def_property_readonly("output", &Run::output)
        .def_property_readonly("input", &Run::input)
        .def("__len__",
             [](Run& r) {
                 py::gil_scoped_release release;
                 return r.size();
             })
        .def_property_readonly("steps",
                               [](Run& r) {
                                   std::vector<std::int32_t> steps;
                                   {
                                       // The inner block ends before the array is made, because
                                       // creating a numpy array needs the GIL. The other methods
                                       // that return Python objects follow the same pattern.
                                       py::gil_scoped_release release;
                                       steps = r.steps();
                                   }
                                   return py::array_t<std::int32_t>(
                                       static_cast<py::ssize_t>(steps.size()), steps.data());
                               })
        .def_property_readonly("damaged",
                               [](Run& r) {
                                   py::gil_scoped_release release;
                                   return r.damaged();
                               })
        .def("_throw_damage",
             [](Run& r) {
                 py::gil_scoped_release release;
                 r.throwDamage();
             })
        .def("_grain_counts",
             [](Run& r) {
                 const ParticleModel& h = r.header();
                 return py::make_tuple(h.ng1, h.ng2, h.ng3);
             })
        .def("_extent",
             [](Run& r) {
                 const ParticleModel& h = r.header();
                 return py::make_tuple(h.xmin, h.xmax, h.ymin, h.ymax);
             })
        .def("_step",
             [](std::shared_ptr<Run> r, std::int64_t k) {
                 // The index is checked before anything is read, so a bad one raises IndexError
                 // without touching the file's steps.
                 const std::size_t ordinal = ordinalOf(*r, k);
                 std::shared_ptr<StepData> d;
                 {
                     py::gil_scoped_release release;
                     d = r->read(ordinal);
                 }
                 return Step{std::move(d), std::move(r)};
             })
        .def("_render",
             [](Run& r, std::int64_t k, const Args& args) {
                 const std::size_t ordinal = ordinalOf(r, k);
                 Picture p;
                 {
                     py::gil_scoped_release release;
                     p = r.render(ordinal, args);
                 }
                 return image(std::move(p));
             })
        .def("_png",
             [](Run& r, std::int64_t k, const Args& args) {
                 const std::size_t ordinal = ordinalOf(r, k);
                 QByteArray bytes;
                 {
                     py::gil_scoped_release release;
                     const Picture p = r.render(ordinal, args);
                     // QImage uses the pixels in place, so p has to live until save is done. The
                     // row length is passed because QImage otherwise expects rows aligned to 4
                     // bytes: at 533 pixels a row here has 1599 bytes, not 1600.
                     const QImage img(p.rgb.data(), p.width, p.height, p.width * 3,
                                      QImage::Format_RGB888);
                     QBuffer buffer(&bytes);
                     buffer.open(QIODevice::WriteOnly);
                     img.save(&buffer, "PNG");
                 }
                 // Copies the encoded bytes into a Python object, hence after the GIL is back.
                 return py::bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
             })
        .def("_save_picture",
             [](Run& r, std::int64_t k, const Args& args, const std::string& path,
                std::optional<std::string> format) {
                 const std::size_t ordinal = ordinalOf(r, k);
                 std::optional<PictureFormat> f;
                 if (format) {
                     // A made-up file name carries the word as its extension, so "png" is looked
                     // up as "x.png" and format words follow the same table as paths. Without a
                     // format, f stays empty and savePicture receives no choice.
                     f = pictureFormatForPath("x." + *format);
                     if (!f)
                         throw BadArgument("format: expected \"bmp\", \"png\", \"svg\" or "
                                           "\"pdf\", got \"" +
                                           *format + "\"");
                 }
                 py::gil_scoped_release release;
                 r.savePicture(ordinal, args, path, f);
             })
        .def("_options",
             [](Run& r, const Args& args) {
                 // Called only for its check of the arguments; a result would be dropped.
                 r.options(args); // throws BadArgument
             })
        .def("_statistics",
             [](Run& r, const Args& args) {
                 // The pass is copied into this local, so the arrays below are filled from data
                 // that belongs to this call. Empty args select the run's own statistics.
                 StatisticsPass pass;
                 {
                     py::gil_scoped_release release;
                     pass = args.empty() ? r.ownStatistics() : r.statistics(args);
                 }
                 const std::size_t n = pass.rows.size();
                 // These arrays start uninitialised; the loop below writes each of the n entries
                 // of all seven.
                 py::array_t<std::int32_t> step(n), ncon1(n), n2(n), strong(n);
                 py::array_t<double> fn(n), rot(n), fmax(n);
                 for (std::size_t i = 0; i < n; ++i) {
                     const StepStatistics& s = pass.rows[i];
                     const auto j = static_cast<py::ssize_t>(i);
                     step.mutable_at(j) = s.istep;
                     ncon1.mutable_at(j) = s.ncon1;
                     n2.mutable_at(j) = s.n2;
                     fn.mutable_at(j) = s.avfn;
                     rot.mutable_at(j) = s.avrot;
                     strong.mutable_at(j) = s.nstrong;
                     fmax.mutable_at(j) = s.fnmax;
                 }
                 py::dict out;
                 out["step"] = step;
                 out["ncon1"] = ncon1;
                 out["n2"] = n2;
                 out["mean_fn"] = fn;
                 out["mean_rotation"] = rot;
                 out["above_ratio_mean"] = strong;
                 out["max_fn"] = fmax;
                 return out;
             })
        .def("_rotation", [](Run& r, std::int64_t k) -> py::object {
            const std::size_t ordinal = ordinalOf(r, k);
            // The result is carried out of the block in plain C++ variables, because neither a
            // Python float nor None may be made while the GIL is released.
            double value = std::numeric_limits<double>::quiet_NaN();
            bool found = false;
            {
                py::gil_scoped_release release;
                const StatisticsPass& pass = r.ownStatistics();
                // rowOfStep leads from a step's ordinal to its row. A negative entry, or an
                // ordinal beyond the table, means that the step has no row, and the caller gets
                // None.
                if (ordinal < pass.rowOfStep.size() && pass.rowOfStep[ordinal] >= 0) {
                    value = pass.rows[static_cast<std::size_t>(pass.rowOfStep[ordinal])].avrot;
                    found = true;
                }
            }
            return found ? py::object(py::float_(value)) : py::object(py::none());
        });

// Shared by the three measure functions so that their defaults cannot drift apart. pybind11 pairs
// these with the lambda's parameters by position, so the order here must be that of the lambdas.
#define GRANOSCOPE_MEASURE_ARGS                                                                    \
    py::arg("k") = 2, py::arg("ks") = 1.0, py::arg("alpha") = 45.0, py::arg("m") = 3,              \
    py::arg("ratio") = 1.0, py::arg("wx") = 0.0, py::arg("wy") = 0.0

    run.def(
        "_measures",
        [](Run& r, int k, double ks, double alpha, int m, double ratio, double wx, double wy) {
            const MeasureParameters p = measureParameters(k, ks, alpha, m, ratio, wx, wy);
            Columns c(MeasureColumns);
            {
                // The GIL stays released over the whole run: the rows go into plain vectors, and
                // numpy is not involved until c.table().
                py::gil_scoped_release release;
                const std::vector<std::int32_t> steps = r.steps();
                for (std::size_t i = 0; i < steps.size(); ++i)
                    addMeasureRow(c, steps[i], r.measure(i, p));
            }
            return c.table(realsOf(MeasureColumns, MeasureWholeColumns));
        },
        GRANOSCOPE_MEASURE_ARGS);
    run.def(
        "_grain_measures",
        [](Run& r, std::int64_t step, int k, double ks, double alpha, int m, double ratio,
           double wx, double wy) {
            const std::size_t ordinal = ordinalOf(r, step);
            const MeasureParameters p = measureParameters(k, ks, alpha, m, ratio, wx, wy);
            Columns c({"grain", "x", "y", "area", "contacts", "s", "theta_d", "sxx", "syy", "sxy",
                       "chain"});
            {
                py::gil_scoped_release release;
                const StepMeasures s = r.measure(ordinal, p);
                // Entry 0 is skipped, and g itself is reported as the grain's number.
                for (std::size_t g = 1; g < s.grains.size(); ++g) {
                    const GrainMeasures& gm = s.grains[g];
                    // Grains that are not particles get no row, so the "grain" column can have
                    // gaps and a row's index cannot stand for the grain's number.
                    if (!gm.particle)
                        continue;
                    const double nan = std::numeric_limits<double>::quiet_NaN();
                    // A grain without a stress gets NaN in s and the stress components, so it
                    // cannot be mistaken for a stress of zero.
                    c.add({static_cast<double>(g), gm.x, gm.y, gm.area,
                           static_cast<double>(gm.contacts), gm.hasStress ? gm.s : nan,
                           orNan(gm.thetaD), gm.hasStress ? gm.sigma.xx : nan,
                           gm.hasStress ? gm.sigma.yy : nan, gm.hasStress ? gm.sigma.xy : nan,
                           static_cast<double>(gm.chain)});
                }
            }
            // The columns left out here, "grain", "contacts" and "chain", become int64.
            return c.table({"x", "y", "area", "s", "theta_d", "sxx", "syy", "sxy"});
        },
        py::arg("step"), GRANOSCOPE_MEASURE_ARGS);
    run.def(
        "_chains",
        [](Run& r, std::int64_t step, int k, double ks, double alpha, int m, double ratio,
           double wx, double wy) {
            const std::size_t ordinal = ordinalOf(r, step);
            const MeasureParameters p = measureParameters(k, ks, alpha, m, ratio, wx, wy);
            StepMeasures s;
            {
                py::gil_scoped_release release;
                s = r.measure(ordinal, p);
            }
            Columns c({"chain", "size", "mean_s", "theta_chain"});
            py::list grains;
            for (std::size_t i = 0; i < s.chainList.size(); ++i) {
                const ChainMeasures& ch = s.chainList[i];
                // Chains are numbered from 1 in list order, so chain 1 is the first row.
                c.add({static_cast<double>(i + 1), static_cast<double>(ch.size), ch.meanS,
                       orNan(ch.theta)});
                // Chains differ in length, so their grains cannot form a column. They become a
                // list of separate arrays, copied from s, where entry j belongs to row j of the
                // table.
                grains.append(
                    py::array_t<int>(static_cast<py::ssize_t>(ch.grains.size()), ch.grains.data()));
            }
            py::dict out = c.table({"mean_s", "theta_chain"});
            out["grains"] = grains;
            return out;
        },
        py::arg("step"), GRANOSCOPE_MEASURE_ARGS);
#undef GRANOSCOPE_MEASURE_ARGS

    // No constructor is bound, so Python code obtains a step only through the run's _step.
    py::class_<Step>(m, "_Step")
        .def_property_readonly("index", [](const Step& s) { return s.data->ordinal; })
        .def_property_readonly("number", [](const Step& s) { return s.data->number; })
        .def_property_readonly("elements", &elementsOf)
        .def_property_readonly("grains", &grainsOf)
        .def_property_readonly("contacts", &contactsOf)
        .def_property_readonly("ncon1", [](const Step& s) { return s.data->ncon1; })
        .def_property_readonly("mean_fn", [](const Step& s) { return s.data->meanFn; })
        .def_property_readonly("run", [](const Step& s) { return s.run; });

    py::class_<FrameStream, std::shared_ptr<FrameStream>>(m, "_Frames")
        .def(py::init([](Run& r, const Args& args) {
            py::gil_scoped_release release;
            return std::make_shared<FrameStream>(r, args);
        }))
        .def("next",
             [](FrameStream& f) -> py::object {
                 // Declared outside the block so that the frame is fetched without the GIL and
                 // converted with it.
                 std::optional<FrameStream::Frame> frame;
                 {
                     py::gil_scoped_release release;
                     frame = f.next();
                 }
                 // None marks the end of the stream; every other result is a pair of step and
                 // picture.
                 if (!frame)
                     return py::none();
                 return py::make_tuple(frame->step, image(std::move(frame->picture)));
             })
        .def("close", [](FrameStream& f) {
            py::gil_scoped_release release;
            f.close();
        });

    // The outcome is returned as a pair of status and errors instead of being raised, so the
    // caller has to look at the status.
    m.def("_render_command", [](const Args& args) {
        CommandResult r;
        {
            py::gil_scoped_release release;
            r = renderCommandLine(args);
        }
        return py::make_tuple(r.status, r.errors);
    });

    m.def("_import", [](const std::string& format, const Args& files, const std::string& out,
                        std::optional<std::string> ids, std::optional<std::string> force,
                        std::optional<std::string> times, bool wallSegments) {
        ImportOptions o;
        const auto f = formatFromName(format);
        if (!f)
            throw BadArgument("unknown import format " + format);
        o.format = *f;
        o.files = files;
        o.outDir = out;
        o.ids = std::move(ids);
        o.force = std::move(force);
        o.times = std::move(times);
        o.wallSegments = wallSegments;
        // Each file is opened once beforehand, so a missing or unreadable one raises an OSError
        // with its code and path instead of an error from the importer. This runs with the GIL
        // held, as setting a Python error requires.
        for (const std::string& file : files) {
            FILE* fp = std::fopen(file.c_str(), "rb");
            if (!fp) {
                // Sets the Python error first; error_already_set then picks up that pending error
                // and carries it out through pybind11.
                setOSError(errno, file);
                throw py::error_already_set();
            }
            std::fclose(fp);
        }
        ImportReport report;
        {
            py::gil_scoped_release release;
            // An ImportError thrown here reaches Python through translate() as the package's
            // ReadError class.
            report = importRun(o);
        }
        return report.notes;
    });
}
