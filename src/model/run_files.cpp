// SPDX-License-Identifier: MIT
#include "model/run_files.h"

namespace granoscope {

ContactFileNames contactFileNames(const std::string& filepart, const std::string& filenoc)
{
    // The plain name leaves filenoc unused; otherwise a suffix x7 gives cnt-x7.dat and cn2-x7.dat.
    if (filepart == PlainOutputName)
        return {PlainContactRecordName, PlainContactStepName};
    return {"cnt-" + filenoc + ".dat", "cn2-" + filenoc + ".dat"};
}

} // namespace granoscope
