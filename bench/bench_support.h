// SPDX-License-Identifier: MIT
#pragma once
// Synthetic large runs for the benchmarks: a dense lattice of grains in a box,
// written in the output file's layout, so every hot path sees realistic sizes.

#include "contacts/contact_state.h"
#include "model/particle_model.h"
#include "viewer/null_host.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace granoscope::bench {

// The size every hot path is measured at: the model's capacity in elements
// and in contacts per step.
inline constexpr int LargeElements = 50000;
inline constexpr int LargeContacts = 40000;

// Fills the model with `grains` kind-1 grains of `perGrain` discs each on a
// square lattice (about 50,000 elements fill a 533-pixel picture densely).
void fillLattice(ParticleModel& m, int grains, int perGrain);

// Fills `contacts` contacts between lattice neighbours of the model filled by
// fillLattice, with the forces of writeLatticeRun; avfn0 is the mean force.
void fillContacts(ContactState& c, const ParticleModel& m, int contacts);

// An output file of `steps` records of the lattice (a small motion from step
// to step, repeating every few steps) and, when `contacts` > 0, its two
// contact files, named so that the viewer finds them next to the output file.
struct GeneratedRun {
    std::string dir, output, contacts, contactSteps;
    int steps = 0, elements = 0, contactsPerStep = 0;
};
GeneratedRun writeLatticeRun(const std::string& dir, int grains, int perGrain, int steps,
                             int contacts);

// The large run (50,000 discs, 40,000 contacts a step) with at least `steps`
// steps, written once per process into a temporary folder that is removed at exit.
const GeneratedRun& largeRun(int steps);

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A host that answers the open dialog with one fixed path, has a printer that
// prints nothing, and otherwise does nothing.
class QuietHost : public NullHost {
  public:
    std::string file;
    std::optional<std::string> chooseOpenFile(const FileDialogRequest&) override { return file; }
    PrintResult printImage(const QImage&) override { return PrintResult::Printed; }
};

// Resident memory of this process in kB: the current figure and the peak since
// the last resetPeakMemory().
struct MemoryFigures {
    long long rssKb = 0, hwmKb = 0;
};
MemoryFigures memoryFigures();
void resetPeakMemory();

} // namespace granoscope::bench
