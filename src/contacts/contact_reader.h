// SPDX-License-Identifier: MIT
#pragma once
// Reading one step's contacts: the step line of the step file, then the step's
// records, with the averages and the strong-contact marks.

#include "contacts/contact_state.h"
#include "model/number_stream.h"
#include "model/particle_model.h"
#include "model/run_files.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace granoscope {

namespace msg {
inline constexpr std::string_view ContactMismatch = "error at reading cont2.dat";
inline constexpr std::string_view AveragesPrefix = "average fn and average relative rotation are:";
// The averages line with the two numbers as written.
inline std::string averages(std::string_view avfn, std::string_view avrot)
{
    return std::string(AveragesPrefix) + std::string(avfn) + " and " + std::string(avrot);
}
} // namespace msg

enum class ContactStepResult {
    Mismatch, // the step file is at another step; nothing was read from the record file
    NoContacts,
    Read // contacts read; the averages line is due
};

// Reads the step line and, when the step numbers agree, the step's records.
// A playback pass leaves avfn0 alone (setStepOneMean false).
// Throws ReadError on a missing or malformed item or a count beyond capacity.
[[nodiscard]] ContactStepResult readContactStep(NumberStream& stepFile, NumberStream& recordFile,
                                                std::int32_t istep, ContactState& c,
                                                const ParticleModel& m, bool setStepOneMean = true);
// The same without the relative rotation (avrot stays 0), so that it never
// looks at the model: the read-ahead reads contacts while the positions of the
// same step are still being read into the model, and takes the rotation with
// meanRelativeRotation() once both are in.
[[nodiscard]] ContactStepResult readContactStepWithoutTurns(NumberStream& stepFile,
                                                            NumberStream& recordFile,
                                                            std::int32_t istep, ContactState& c);

// How far the elements a and b of a contact have turned against each other
// since their reference angles were last set (the drawing keeps them).
// An element number beyond the model's arrays (within the capacity, but
// beyond every element read) stands still: its entries are 0.
inline double relativeTurn(const ParticleModel& m, int a, int b)
{
    const auto turn = [&m](int e) {
        return static_cast<std::size_t>(e) < m.elementEntries() ? m.ang[e] - m.angref[e] : 0.0;
    };
    return std::fabs(turn(b) - turn(a));
}

// The mean relative rotation of the element-element contacts (the first
// ncon1) against the model's reference angles as they stand, summed in the
// order readContactStep sums it, so that both give the same number.
double meanRelativeRotation(const ContactState& c, const ParticleModel& m);

// Marks every element of a contact stronger than ratio times the mean.
void markStrongContacts(ContactState& c, int nelem);

// "average fn and average relative rotation are:2.5 and 0.25"
std::string averagesLine(double avfn, double avrot);

// General decimal notation with up to 15 significant digits.
std::string generalNumber(double v);

} // namespace granoscope
