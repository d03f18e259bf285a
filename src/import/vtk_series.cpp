// SPDX-License-Identifier: MIT
// The .pvd series file: a ParaView collection whose DataSet elements name the
// file of each timestep.

#include "import/import_error.h"
#include "import/line_reader.h"
#include "import/vtk_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>

namespace granoscope {

namespace {

// Reads the whole of `s` as one finite number, or gives nothing. std::from_chars takes no leading
// '+', so one is stepped over first, and it skips no blanks, so " 0.5" is refused.
std::optional<double> number(const std::string& s)
{
    double v = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    // A parse that stops early, as at the "s" of "1.5s", leaves `r.ptr` short of the end and is
    // refused. from_chars also reads "inf" and "nan"; they must not pass, because the keys are
    // sorted with `<` and a NaN has no place in that order.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

std::vector<SeriesFile> readPvdSeries(const std::string& pvdPath)
{
    namespace fs = std::filesystem;
    // The whole file: a .pvd lists one short element per timestep.
    auto in = LineReader::openFile(pvdPath);
    std::string text;
    std::vector<std::int64_t> lineStarts; // offset in `text` of each line
    std::string_view line;
    while (in->next(line)) {
        lineStarts.push_back(static_cast<std::int64_t>(text.size()));
        text.append(line);
        text.push_back('\n');
    }
    // The number of line starts at or before `offset`, which is the line number counted from 1:
    // with starts 0, 10 and 25, offset 12 gives 2.
    const auto lineAt = [&](std::size_t offset) {
        return static_cast<std::int64_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(),
                                                          static_cast<std::int64_t>(offset)) -
                                         lineStarts.begin());
    };
    if (text.find("<VTKFile") == std::string::npos || text.find("Collection") == std::string::npos)
        throw ImportError(pvdPath, 0, "not a .pvd series: no VTKFile of type Collection");
    static const std::regex attribute(R"(([A-Za-z_]+)\s*=\s*\"([^\"]*)\")");
    const fs::path folder = fs::path(pvdPath).parent_path();
    std::vector<SeriesFile> files;
    for (std::size_t at = text.find("<DataSet"); at != std::string::npos;
         at = text.find("<DataSet", at + 1)) {
        const std::int64_t lineNo = lineAt(at);
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos)
            throw ImportError(pvdPath, lineNo, "the DataSet element does not end");
        const std::string element = text.substr(at, end - at);
        std::string timestep, file;
        bool haveTimestep = false, haveFile = false;
        // Attributes may stand in any order, and names other than timestep and file are passed
        // over. If one is repeated, the last value holds.
        for (std::sregex_iterator it(element.begin(), element.end(), attribute), stop; it != stop;
             ++it) {
            const std::string key = (*it)[1].str();
            if (key == "timestep") {
                timestep = (*it)[2].str();
                haveTimestep = true;
            } else if (key == "file") {
                file = (*it)[2].str();
                haveFile = true;
            }
        }
        if (!haveFile || file.empty())
            throw ImportError(pvdPath, lineNo, "a DataSet without a file= name");
        SeriesFile f;
        f.line = lineNo;
        if (haveTimestep) {
            const auto t = number(timestep);
            if (!t)
                throw ImportError(pvdPath, lineNo,
                                  "expected a number for timestep, found " + quotedField(timestep));
            f.key = *t;
            f.label = "time " + timestep;
        } else {
            // Without a timestep the position in the file orders the series: the key counts from 0
            // and the label from 1, so the third DataSet has key 2 and label "dataset 3".
            f.key = static_cast<double>(files.size());
            f.label = "dataset " + std::to_string(files.size() + 1);
        }
        const fs::path p(file);
        // Relative names count from the folder of the .pvd, not from the working directory:
        // "t0.vtu" in "runs/a.pvd" becomes "runs/t0.vtu". A bare .pvd name has an empty folder,
        // and the name stays as written.
        f.path = (p.is_absolute() || folder.empty() ? p : folder / p).string();
        // With an error code, a check that fails does not throw a filesystem error; it counts as a
        // missing file and is reported with its line.
        std::error_code ec;
        if (!fs::exists(f.path, ec))
            throw ImportError(pvdPath, lineNo,
                              "the DataSet names " + f.path + ", which does not exist");
        files.push_back(std::move(f));
    }
    if (files.empty())
        throw ImportError(pvdPath, 0, "the series names no DataSet file");
    // Stable, so that DataSets with equal keys stay in file order and the error below gives the
    // line of the later one.
    std::stable_sort(files.begin(), files.end(),
                     [](const SeriesFile& a, const SeriesFile& b) { return a.key < b.key; });
    // After the sort, equal keys are neighbours, so one pass finds them. The numbers are compared,
    // not their text: "1" and "1.0" clash.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (files[i].key == files[i - 1].key)
            throw ImportError(pvdPath, files[i].line,
                              "a second DataSet at " + files[i].label + " (" + files[i - 1].path +
                                  " and " + files[i].path +
                                  "): give the particles and the contacts one .pvd file each");
    return files;
}

} // namespace granoscope
