// SPDX-License-Identifier: MIT
#include "import/vtk_reader.h"

#include "import/gzip_source.h"
#include "import/import_error.h"
#include "import/import_stop.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkDataArraySelection.h>
#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <regex>

namespace granoscope {

namespace {

// VTK reports problems as text to its output window. This one keeps the
// errors of the reading thread instead of printing them, so that the import
// can say in its own words what is wrong and nothing reaches the terminal.
thread_local std::string vtkErrors;

// Errors pile up in vtkErrors, one per line, until readVtkFile clears them, so a single read can
// leave several. The other overrides drop their text: a file that only draws warnings counts as
// read.
class QuietOutputWindow : public vtkOutputWindow {
  public:
    static QuietOutputWindow* New();
    vtkTypeMacro(QuietOutputWindow, vtkOutputWindow);
    void DisplayText(const char*) override {}
    void DisplayErrorText(const char* text) override
    {
        if (text)
            vtkErrors += std::string(text) + "\n";
    }
    void DisplayWarningText(const char*) override {}
    void DisplayGenericWarningText(const char*) override {}
    void DisplayDebugText(const char*) override {}
};
vtkStandardNewMacro(QuietOutputWindow);

// Replaces the output window of the whole process, so it runs once however many threads read
// files. Each thread still sees only its own errors, because the text lands in a thread_local
// string. VTK holds its own reference to the window, so the local smart pointer may go out of
// scope.
void quietVtk()
{
    static std::once_flag once;
    std::call_once(once, [] {
        vtkSmartPointer<QuietOutputWindow> w = vtkSmartPointer<QuietOutputWindow>::New();
        vtkOutputWindow::SetInstance(w);
        // The logger writes to stderr by itself, apart from the output window, so it has to be
        // silenced separately.
        vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
    });
}

// VTK's error text turned into a reason of ours: the array whose data are cut
// or damaged when VTK names one, the line of an XML fault when it gives one.
[[noreturn]] void failWith(const std::string& path, const std::string& errors)
{
    std::smatch m;
    // Group 1 is a quoted name, group 2 a bare word: 'array "radius"' gives radius through group
    // 1, while 'Cannot read points array' gives points through group 2. Whichever alternative did
    // not match leaves its group unmatched, which is what the test on m[1] relies on.
    static const std::regex arrayName("array \"([^\"]*)\"|Cannot read ([A-Za-z_]+) array");
    static const std::regex xmlLine("line ([0-9]+)");
    const bool xml = errors.find("XML parse error") != std::string::npos ||
                     errors.find("Error parsing XML") != std::string::npos;
    // Tested before the array messages, since text that is not well-formed XML makes any later
    // complaint about data secondary. The line stays 0 when the text carries no number.
    if (xml) {
        std::int64_t line = 0;
        if (std::regex_search(errors, m, xmlLine))
            line = std::stoll(m[1].str());
        throw ImportError(path, line, "not well-formed XML: no VTK XML file, or a cut one");
    }
    if (errors.find("too short") != std::string::npos ||
        errors.find("Cannot read") != std::string::npos ||
        errors.find("uncompress") != std::string::npos ||
        errors.find("decompress") != std::string::npos) {
        std::string name;
        if (std::regex_search(errors, m, arrayName))
            name = m[1].matched ? m[1].str() : m[2].str();
        throw ImportError(path, 0,
                          (name.empty() ? std::string("the data of an array")
                                        : "the data of array \"" + name + "\"") +
                              " end too early or are damaged (a cut file?)");
    }
    // Reached when the text matches neither group above, including the empty string that
    // readVtkFile passes when there is no usable data set.
    throw ImportError(path, 0,
                      "not a VTK XML file that can be read (.vtu: an UnstructuredGrid, "
                      ".vtp: a PolyData)");
}

// The values of a VTK array as doubles.
template <typename T> void copyValues(const T* p, std::size_t n, std::vector<double>& out)
{
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<double>(p[i]);
}

// Flattens the array tuple by tuple, replacing whatever out held. With 3 components, component 2
// of tuple 1 lands at index 1 * 3 + 2 = 5. Integers beyond 2^53 in magnitude may be rounded, as a
// double cannot hold them all.
void copyArray(vtkDataArray* a, std::vector<double>& out)
{
    const std::size_t n = static_cast<std::size_t>(a->GetNumberOfTuples()) *
                          static_cast<std::size_t>(std::max(a->GetNumberOfComponents(), 0));
    // Only the standard layout keeps the values as one contiguous run of n elements, which the
    // typed loops need. The switch picks the element type once instead of making a virtual call
    // per value.
    if (a->HasStandardMemoryLayout()) {
        const void* p = a->GetVoidPointer(0);
        switch (a->GetDataType()) {
        case VTK_DOUBLE:
            return copyValues(static_cast<const double*>(p), n, out);
        case VTK_FLOAT:
            return copyValues(static_cast<const float*>(p), n, out);
        case VTK_INT:
            return copyValues(static_cast<const int*>(p), n, out);
        case VTK_UNSIGNED_INT:
            return copyValues(static_cast<const unsigned*>(p), n, out);
        case VTK_LONG:
            return copyValues(static_cast<const long*>(p), n, out);
        case VTK_UNSIGNED_LONG:
            return copyValues(static_cast<const unsigned long*>(p), n, out);
        case VTK_LONG_LONG:
        case VTK_ID_TYPE:
            return copyValues(static_cast<const long long*>(p), n, out);
        case VTK_UNSIGNED_LONG_LONG:
            return copyValues(static_cast<const unsigned long long*>(p), n, out);
        case VTK_SHORT:
            return copyValues(static_cast<const short*>(p), n, out);
        case VTK_UNSIGNED_SHORT:
            return copyValues(static_cast<const unsigned short*>(p), n, out);
        case VTK_CHAR:
        case VTK_SIGNED_CHAR:
            return copyValues(static_cast<const signed char*>(p), n, out);
        case VTK_UNSIGNED_CHAR:
            return copyValues(static_cast<const unsigned char*>(p), n, out);
        default:
            break;
        }
    }
    // Fallback for other memory layouts and for types not in the switch: slower, but GetComponent
    // converts any numeric type to double and gives the same order.
    out.resize(n);
    const int c = a->GetNumberOfComponents();
    for (vtkIdType t = 0; t < a->GetNumberOfTuples(); ++t)
        for (int k = 0; k < c; ++k)
            out[static_cast<std::size_t>(t) * static_cast<std::size_t>(c) +
                static_cast<std::size_t>(k)] = a->GetComponent(t, k);
}

// Names must match exactly, including case. An unnamed array is never wanted, and an empty list
// wants nothing.
bool wants(const std::vector<std::string>& wanted, const char* name)
{
    return name && std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

// Appends every name it meets to names, but copies values only for wanted arrays. The values are
// copied out, so the result does not depend on the reader staying alive.
void takeArrays(vtkFieldData* fd, const std::vector<std::string>& wanted,
                std::vector<std::string>& names, std::vector<VtkArray>& arrays)
{
    for (int i = 0; i < fd->GetNumberOfArrays(); ++i) {
        vtkDataArray* a = vtkDataArray::SafeDownCast(fd->GetAbstractArray(i));
        const char* name = fd->GetArrayName(i);
        if (name)
            names.emplace_back(name);
        // The downcast gives null for arrays that are not numeric, such as string arrays; these
        // are skipped even when their name is wanted.
        if (!a || !wants(wanted, name))
            continue;
        VtkArray v;
        v.name = name;
        v.components = a->GetNumberOfComponents();
        copyArray(a, v.values);
        arrays.push_back(std::move(v));
    }
}

// Has an effect only between UpdateInformation, which fills the selection from the file's header,
// and Update, which loads the arrays still enabled. Disabling the rest saves reading data nobody
// asked for.
void selectArrays(vtkDataArraySelection* s, const std::vector<std::string>& wanted)
{
    for (int i = 0; i < s->GetNumberOfArrays(); ++i) {
        const char* name = s->GetArrayName(i);
        if (wants(wanted, name))
            s->EnableArray(name);
        else
            s->DisableArray(name);
    }
}

} // namespace

// Null means the array was not read: absent from the file, not wanted, or not numeric. The pointer
// leads into pointArrays, so it is valid only while this object lives and that vector is
// unchanged.
const VtkArray* VtkData::pointArray(const std::string& name) const
{
    for (const VtkArray& a : pointArrays)
        if (a.name == name)
            return &a;
    return nullptr;
}

const VtkArray* VtkData::cellArray(const std::string& name) const
{
    for (const VtkArray& a : cellArrays)
        if (a.name == name)
            return &a;
    return nullptr;
}

// Searches the names the file declares, not the arrays loaded. It can therefore be true while
// pointArray returns null for the same name, which tells "not asked for" from "not in the file".
bool VtkData::hasPointArray(const std::string& name) const
{
    return std::find(pointArrayNames.begin(), pointArrayNames.end(), name) != pointArrayNames.end();
}

bool VtkData::hasCellArray(const std::string& name) const
{
    return std::find(cellArrayNames.begin(), cellArrayNames.end(), name) != cellArrayNames.end();
}

// Works in a fixed order: choose the reader by file name, give it a path or unpacked text, read
// the header, select arrays, read the data, then copy everything into a VtkData. Every failure
// found on the way leaves as an ImportError with the path, so no half-read data are returned.
VtkData readVtkFile(const std::string& path, const std::vector<std::string>& wanted, bool withLines)
{
    // A stop asked for is seen before each file, a few milliseconds of work apart.
    throwIfImportStopped();
    quietVtk();
    const std::string plain = withoutGzipSuffix(path);
    const auto endsWith = [&](const char* ext) {
        const std::size_t n = std::char_traits<char>::length(ext);
        // The size test comes first because plain.size() - n is unsigned and would wrap for a name
        // shorter than the extension. For "run.vtu" the comparison starts at 7 - 4 = 3.
        return plain.size() >= n && plain.compare(plain.size() - n, n, ext) == 0;
    };
    vtkSmartPointer<vtkXMLReader> reader;
    if (endsWith(".vtu"))
        reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
    else if (endsWith(".vtp"))
        reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
    else
        throw ImportError(path, 0,
                          "expected a VTK XML file named *.vtu or *.vtp (or *.vtu.gz, *.vtp.gz)");

    std::string why;
    // Opened for plain files too, although VTK opens those again by name: this way a missing or
    // unreadable file is reported with the reason in why.
    auto source = openInputFile(path, &why);
    if (!source)
        throw ImportError(path, 0, "cannot open the file for reading: " + why);
    // The VTK reader does not unpack a gzipped file itself, so the whole text is unpacked into
    // memory in blocks of 1 MiB and handed over as a string.
    if (isGzipName(path)) {
        std::string text;
        std::vector<char> buf(1 << 20);
        try {
            for (std::size_t got; (got = source->read(buf.data(), buf.size())) > 0;)
                text.append(buf.data(), got);
        } catch (const std::exception& e) {
            throw ImportError(path, 0, e.what());
        }
        reader->ReadFromInputStringOn();
        reader->SetInputString(text);
    } else {
        source.reset();
        reader->SetFileName(path.c_str());
    }

    // The string outlives a call, so errors left by an earlier file on this thread would otherwise
    // make a good file fail.
    vtkErrors.clear();
    try {
        reader->UpdateInformation();
        // VTK reports errors as text and does not throw, so the string has to be checked after
        // each step. A bad header stops here, before the selections are used.
        if (!vtkErrors.empty())
            failWith(path, vtkErrors);
        selectArrays(reader->GetPointDataArraySelection(), wanted);
        selectArrays(reader->GetCellDataArraySelection(), wanted);
        reader->Update();
    } catch (const std::bad_alloc&) {
        // A piece that declares more points or cells than memory holds.
        throw ImportError(path, 0,
                          "the file declares more points or values than memory can hold "
                          "(a damaged NumberOfPoints or NumberOfCells?)");
    }
    if (!vtkErrors.empty())
        failWith(path, vtkErrors);

    vtkPointSet* ds = vtkPointSet::SafeDownCast(reader->GetOutputAsDataSet());
    if (!ds)
        failWith(path, std::string());
    VtkData d;
    d.points = ds->GetNumberOfPoints();
    d.cells = ds->GetNumberOfCells();
    if (vtkPoints* pts = ds->GetPoints(); pts && d.points > 0)
        copyArray(pts->GetData(), d.coords);
    // Keeps three coordinates per point whatever was copied above; without a points array the
    // missing ones become 0.
    d.coords.resize(static_cast<std::size_t>(d.points) * 3);
    // The selections name every array of the file, also the ones not read.
    vtkDataArraySelection* ps = reader->GetPointDataArraySelection();
    for (int i = 0; i < ps->GetNumberOfArrays(); ++i)
        d.pointArrayNames.emplace_back(ps->GetArrayName(i));
    vtkDataArraySelection* cs = reader->GetCellDataArraySelection();
    for (int i = 0; i < cs->GetNumberOfArrays(); ++i)
        d.cellArrayNames.emplace_back(cs->GetArrayName(i));
    // The names found here are thrown away: the output holds just the enabled arrays, while the
    // full lists were taken from the selections above.
    std::vector<std::string> ignored;
    takeArrays(ds->GetPointData(), wanted, ignored, d.pointArrays);
    takeArrays(ds->GetCellData(), wanted, ignored, d.cellArrays);

    if (withLines) {
        if (auto* pd = vtkPolyData::SafeDownCast(ds)) {
            // Poly data number their cells with the vertices first and the lines next, and cell
            // arrays follow that numbering. With 4 vertex cells, the line at k = 2 is cell 6.
            const vtkIdType first = pd->GetNumberOfVerts();
            vtkCellArray* lines = pd->GetLines();
            if (lines) {
                auto it = vtk::TakeSmartPointer(lines->NewIterator());
                vtkIdType k = 0;
                for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell(), ++k) {
                    vtkIdType n = 0;
                    const vtkIdType* ids = nullptr;
                    it->GetCurrentCell(n, ids);
                    // Only segments joining two points are kept. The loop header still advances k
                    // for a skipped polyline, so the cell numbers of later lines stay right.
                    if (n != 2)
                        continue;
                    // lines and lineCells grow together: entry i of lineCells is the cell whose
                    // values in cellArrays belong to segment i.
                    d.lines.push_back({ids[0], ids[1]});
                    d.lineCells.push_back(first + k);
                }
            }
        } else if (auto* ug = vtkUnstructuredGrid::SafeDownCast(ds)) {
            // Here the cells of all types share one numbering, so c itself is the index into the
            // cell arrays and no offset is needed.
            for (vtkIdType c = 0; c < ug->GetNumberOfCells(); ++c) {
                if (ug->GetCellType(c) != VTK_LINE)
                    continue;
                vtkIdType n = 0;
                const vtkIdType* ids = nullptr;
                ug->GetCellPoints(c, n, ids);
                if (n != 2)
                    continue;
                d.lines.push_back({ids[0], ids[1]});
                d.lineCells.push_back(c);
            }
        }
    }
    return d;
}

} // namespace granoscope
