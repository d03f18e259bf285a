// SPDX-License-Identifier: MIT
#pragma once
// The saved steps of a source file as a first quick pass finds them, and the
// choice of the stretch to import: a Granoscope run has one fixed set of
// elements, so only consecutive steps with the same particle count can go
// into one run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace granoscope {

struct SavedStep {
    double time = 0;   // LAMMPS timestep or MercuryDPM time, for --times and matching
    std::string label; // the step or time as the file writes it
    std::int64_t count = 0;
    std::int64_t line = 0; // line of the step's first line
};

struct Stretch {
    std::size_t first = 0, last = 0; // indices into the steps, both included
    std::optional<std::string> note; // what was left out, when anything was
};

// Parses "A:B" (both ends needed, A <= B); nullopt when malformed.
std::optional<std::pair<double, double>> parseTimeRange(const std::string& text);

// Without a range: the longest run of consecutive steps with one count (the
// first of equal length). With a range: exactly the steps inside it, which must
// share one count. Throws ImportError naming `file` otherwise. `unit` is
// "timestep" or "time" for the messages.
Stretch chooseStretch(const std::vector<SavedStep>& steps, const std::optional<std::string>& range,
                      const std::string& file, const char* unit);

} // namespace granoscope
