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
    static auto* cls = new py::object();
    return *cls;
}

// Sets the Python error; the caller returns to Python.
void setReadError(const std::string& file, std::optional<std::int64_t> line,
                  std::optional<std::int64_t> column, std::optional<std::int64_t> item,
                  const std::string& expected, const std::string& found, const std::string& message)
{
    py::object cls = readErrorClass();
    if (!cls)
        cls = py::reinterpret_borrow<py::object>(PyExc_RuntimeError);
    py::object e = cls(message, file, line, column, item, expected, found);
    PyErr_SetObject(cls.ptr(), e.ptr());
}

void setOSError(int error, const std::string& path)
{
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
}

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
        setReadError(e.file(), e.line() > 0 ? std::optional(e.line()) : std::nullopt, std::nullopt,
                     std::nullopt, "", "", e.what());
    } catch (const ViewerFailed& e) {
        const Failure& f = e.failure();
        switch (f.kind) {
        case Failure::Kind::Read:
            setReadError(f.file, std::nullopt, std::nullopt, std::nullopt, "", "",
                         f.file + ": " + f.reason);
            break;
        case Failure::Kind::Open:
        case Failure::Kind::Write: {
            const std::string text =
                (f.kind == Failure::Kind::Open ? "cannot open " : "cannot write ") + f.file + ": " +
                f.reason;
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
    auto* keep = new std::shared_ptr<const void>(owner);
    py::capsule base(keep, [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); });
    py::array_t<T> a({static_cast<py::ssize_t>(values.size())}, {sizeof(T)}, values.data(), base);
    py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return a;
}

py::array image(Picture&& p)
{
    auto* keep = new std::vector<std::uint8_t>(std::move(p.rgb));
    py::capsule base(keep, [](void* q) { delete static_cast<std::vector<std::uint8_t>*>(q); });
    return py::array_t<std::uint8_t>(
        {static_cast<py::ssize_t>(p.height), static_cast<py::ssize_t>(p.width), py::ssize_t(3)},
        {static_cast<py::ssize_t>(p.width) * 3, py::ssize_t(3), py::ssize_t(1)}, keep->data(),
        base);
}

// A step: its data, and the run it came from (its pictures and rotation).
struct Step {
    std::shared_ptr<const StepData> data;
    std::shared_ptr<Run> run;
};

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
    if (QCoreApplication::instance())
        return;
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::optional<std::string> oldPlatform =
        platform ? std::optional<std::string>(platform) : std::nullopt;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(qtMessage);
    static int argc = 1;
    static char name[] = "granoscope";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives as long as the process
    if (oldPlatform)
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*oldPlatform));
    else
        qunsetenv("QT_QPA_PLATFORM");
    std::setlocale(LC_ALL, locale.c_str());
}

using Args = std::vector<std::string>;

} // namespace

PYBIND11_MODULE(_granoscope, m)
{
    m.doc() = "Granoscope's reader and viewer core (see the granoscope package)";
    py::register_exception_translator(&translate);
    startQt();

    m.def("_set_read_error", [](py::object cls) { readErrorClass() = std::move(cls); });

    py::class_<Run, std::shared_ptr<Run>>(m, "_Run")
        .def(py::init([](const std::string& output, std::optional<std::string> input,
                         const std::string& contacts) {
                 const ContactChoice c = contactChoice(contacts);
                 py::gil_scoped_release release;
                 return std::make_shared<Run>(output, input, c);
             }),
             py::arg("output"), py::arg("input") = py::none(), py::arg("contacts") = "lines")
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
                     const QImage img(p.rgb.data(), p.width, p.height, p.width * 3,
                                      QImage::Format_RGB888);
                     QBuffer buffer(&bytes);
                     buffer.open(QIODevice::WriteOnly);
                     img.save(&buffer, "PNG");
                 }
                 return py::bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
             })
        .def("_save_picture",
             [](Run& r, std::int64_t k, const Args& args, const std::string& path,
                std::optional<std::string> format) {
                 const std::size_t ordinal = ordinalOf(r, k);
                 std::optional<PictureFormat> f;
                 if (format) {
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
                 r.options(args); // throws BadArgument
             })
        .def("_statistics",
             [](Run& r, const Args& args) {
                 StatisticsPass pass;
                 {
                     py::gil_scoped_release release;
                     pass = args.empty() ? r.ownStatistics() : r.statistics(args);
                 }
                 const std::size_t n = pass.rows.size();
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
            double value = std::numeric_limits<double>::quiet_NaN();
            bool found = false;
            {
                py::gil_scoped_release release;
                const StatisticsPass& pass = r.ownStatistics();
                if (ordinal < pass.rowOfStep.size() && pass.rowOfStep[ordinal] >= 0) {
                    value = pass.rows[static_cast<std::size_t>(pass.rowOfStep[ordinal])].avrot;
                    found = true;
                }
            }
            return found ? py::object(py::float_(value)) : py::object(py::none());
        });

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
                 std::optional<FrameStream::Frame> frame;
                 {
                     py::gil_scoped_release release;
                     frame = f.next();
                 }
                 if (!frame)
                     return py::none();
                 return py::make_tuple(frame->step, image(std::move(frame->picture)));
             })
        .def("close", [](FrameStream& f) {
            py::gil_scoped_release release;
            f.close();
        });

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
        for (const std::string& file : files) {
            FILE* fp = std::fopen(file.c_str(), "rb");
            if (!fp) {
                setOSError(errno, file);
                throw py::error_already_set();
            }
            std::fclose(fp);
        }
        ImportReport report;
        {
            py::gil_scoped_release release;
            report = importRun(o);
        }
        return report.notes;
    });
}
