// SPDX-License-Identifier: MIT
#pragma once
// The names of a run's files. A run is an input file, an output file and two
// contact files beside it whose names follow from the output file's name:
// "output.dat" (exactly) goes with "cont.dat" and "cont2.dat", and any other
// output file, "out-" + case suffix + ".dat", with "cnt-" / "cn2-" + case
// suffix + ".dat". This is the one place that rule is written.

#include <string>

namespace granoscope {

inline constexpr const char* PlainOutputName = "output.dat";
inline constexpr const char* PlainContactRecordName = "cont.dat";
inline constexpr const char* PlainContactStepName = "cont2.dat";

// The contact record file (contfile) and contact step file (cont2file).
struct ContactFileNames {
    std::string contfile, cont2file;
};

// The contact files of the output file `filepart` (its name, without the
// folder) whose case suffix is `filenoc`.
ContactFileNames contactFileNames(const std::string& filepart, const std::string& filenoc);

} // namespace granoscope
