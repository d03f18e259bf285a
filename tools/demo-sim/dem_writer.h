// SPDX-License-Identifier: MIT
#pragma once
// Writers of the simulation's data files: the input file (initial packing), the
// output file (one step record per saved step) and the two contact files. Numbers
// are laid out as a Fortran program's formatted WRITE would lay them out: fixed-width,
// blank-separated fields, one group per line.

#include "dem_world.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace granoscope::demosim {

// Field widths in Fortran style (Iw, Fw.d, Ew.d). A value too wide for its field is
// written in full after one blank instead of as asterisks, so it stays readable.
class LineBuilder {
  public:
    LineBuilder& integer(long long value, int width);
    LineBuilder& fixed(double value, int width, int decimals);
    LineBuilder& scientific(double value, int width, int decimals);
    LineBuilder& endLine();

    std::string& text() { return text_; }

  private:
    void pad(const char* begin, const char* end, int width);
    std::string text_;
};

// Bookkeeping numbers that the header carries but that no reader of the files uses.
struct RunInfo {
    double timeStep = 0.0;
    int every = 0;
    int savedSteps = 0;
};

void writeInputFile(const std::filesystem::path& path, const World& world, const RunInfo& info);

struct StepContactCounts {
    int elementElement = 0;
    int wall = 0;
    int maxElement = 0; // highest element number named in a written contact record
};

class OutputWriter {
  public:
    OutputWriter(const std::filesystem::path& outputPath, const std::filesystem::path& contactPath,
                 const std::filesystem::path& contactStepPath);

    void writeHeader(const World& world, const RunInfo& info);
    // Writes one step record and its contacts; returns what was written.
    StepContactCounts writeStep(int step, const World& world);
    // The most contacts written for one step (the viewer's default capacity unless raised).
    void setContactLimit(int limit) { contactLimit_ = limit; }
    void close();

  private:
    std::filesystem::path outputPath_, contactPath_, contactStepPath_;
    std::ofstream output_, contacts_, contactSteps_;
    LineBuilder outLine_, contactLine_, stepLine_;
    int contactLimit_ = MaxContactsPerStep;
};

} // namespace granoscope::demosim
