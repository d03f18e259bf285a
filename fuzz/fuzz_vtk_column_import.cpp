// SPDX-License-Identifier: MIT
// The VTK XML and column importers on hostile files: the fuzz input holds a
// particle file and a contact file joined by "\xff\xff"; its first byte says
// which importer reads them (even: columns, odd: vtk) and, for vtk, whether
// the files are .vtu or .vtp. Any input must end in a converted run or an
// ImportError, never in a crash, a hang or a run left behind.

#include "fuzz_split.h"
#include "import/import_error.h"
#include "import/importer.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using namespace granoscope;

const std::string& folder()
{
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "granoscope-fuzz-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return dir;
}

void writeFile(const std::string& path, std::string_view text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    std::array<std::string_view, 2> parts;
    const std::size_t count = fuzz::splitParts(data + 1, size - 1, parts);
    ImportOptions o;
    o.outDir = folder() + "/run";
    if (mode % 2 == 0) {
        o.format = ImportFormat::Columns;
        o.particleColumns = "step=step,id=id,x=x,y=y,r=r";
        o.contactColumns = "step=step,a=a,b=b,fx=fx,fy=fy";
        o.files = {folder() + "/p.csv", folder() + "/c.csv"};
    } else {
        o.format = ImportFormat::Vtk;
        const char* ext = (mode / 2) % 2 == 0 ? ".vtu" : ".vtp";
        o.files = {folder() + "/p_1" + ext, folder() + "/c_1" + ext};
        o.contactIds = (mode / 4) % 2 == 0 ? std::optional<std::string>("id1,id2") : std::nullopt;
        o.particleIds = "id";
    }
    writeFile(o.files[0], parts[0]);
    if (count > 1)
        writeFile(o.files[1], parts[1]);
    else
        o.files.pop_back();
    try {
        importRun(o);
    } catch (const ImportError&) {
        // A bad file must leave no run behind.
        if (std::filesystem::exists(o.outDir) && !std::filesystem::is_empty(o.outDir))
            std::abort();
    }
    std::filesystem::remove_all(o.outDir);
    return 0;
}
