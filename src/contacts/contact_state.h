// SPDX-License-Identifier: MIT
#pragma once
// The contacts of the current step as read from the two contact files, their
// statistics and the strong-contact marks used by "grain select".

#include "model/particle_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace granoscope {

struct ContactState {
    static constexpr int MaxContact = 40000;

    ContactState();

    // Back to the state of a fresh one, given that no array entry beyond the
    // first `entries` was written, strong-contact marks aside: those of the
    // first `entries` contacts are cleared wherever they stand.
    void clear(std::size_t entries);

    std::string contfile, cont2file; // record file and step file, names without folder
    // Element numbers and counts are held in 32 bits: a model has up to 50,000
    // elements and a step up to 40,000 contacts, beyond a 16-bit field.
    std::int32_t ncon1 = 0;
    std::int32_t ncont = 0;
    std::vector<std::array<std::int32_t, 2>> iec; // index 1..ncont
    std::vector<double> xc, yc, angc, fn;
    double avfn = 0, avfn0 = 0, avrot = 0;
    std::vector<std::int16_t> isel; // per element: -1 in a strong contact
    float ratio = 1.0f;
};

} // namespace granoscope
