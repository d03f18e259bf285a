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
    // The default capacity: most contacts in one step.
    static constexpr int MaxContact = Capacity::DefaultContacts;

    ContactState();

    // The limits of the next read (see Capacity); the arrays start at the
    // default's size and grow up to them.
    Capacity capacity;
    // Makes the contact arrays hold contact `highest`.
    void reserveContacts(std::size_t highest);
    // Makes the strong-contact marks hold element `highest`.
    void reserveMarks(std::size_t highest);

    // Back to the state of a fresh one, given that no array entry beyond the
    // first `entries` was written, strong-contact marks aside: those of the
    // first `entries` contacts are cleared wherever they stand.
    void clear(std::size_t entries);

    std::string contfile, cont2file; // record file and step file, names without folder
    // Element numbers and counts are held in 32 bits: a model has 50,000
    // elements or more and a step 40,000 contacts or more, beyond a 16-bit field.
    std::int32_t ncon1 = 0;
    std::int32_t ncont = 0;
    std::vector<std::array<std::int32_t, 2>> iec; // index 1..ncont
    std::vector<double> xc, yc, angc, fn;
    double avfn = 0, avfn0 = 0, avrot = 0;
    std::vector<std::int16_t> isel; // per element: -1 in a strong contact
    float ratio = 1.0f;

    // Steps of at least parallelFrom contacts are read on readThreads
    // threads (0: as many as the process may use, at most 8); the records of
    // a step within the default capacity are always read by one thread.
    std::int32_t parallelFrom = 100000;
    int readThreads = 0;
};

} // namespace granoscope
