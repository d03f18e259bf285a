// SPDX-License-Identifier: MIT
#include "contacts/contact_state.h"

#include <algorithm>

namespace granoscope {

ContactState::ContactState()
    : iec(MaxContact + 1, {0, 0}), xc(MaxContact + 1, 0.0), yc(MaxContact + 1, 0.0),
      angc(MaxContact + 1, 0.0), fn(MaxContact + 1, 0.0), isel(ParticleModel::MaxElement + 1, 0)
{}

namespace {

// By a quarter at least, and no more: a step with a few more contacts than
// the last must not double the arrays.
std::size_t grownSize(std::size_t now, std::size_t highest)
{
    return std::max(highest + 1, now + now / 4);
}

} // namespace

void ContactState::reserveContacts(std::size_t highest)
{
    if (highest < iec.size())
        return;
    const std::size_t n = std::min(grownSize(iec.size(), highest),
                                   std::max(highest, std::size_t(capacity.contacts)) + 1);
    iec.resize(n, {0, 0});
    for (auto* v : {&xc, &yc, &angc, &fn})
        v->resize(n, 0.0);
}

void ContactState::reserveMarks(std::size_t highest)
{
    if (highest < isel.size())
        return;
    isel.resize(std::min(grownSize(isel.size(), highest),
                         std::max(highest, std::size_t(capacity.elements)) + 1),
                0);
}

void ContactState::clear(std::size_t entries)
{
    contfile.clear();
    cont2file.clear();
    ncon1 = ncont = 0;
    const std::size_t n = std::min(entries, iec.size());
    // The strong-contact marks stand at the element numbers the contacts name.
    for (std::size_t i = 0; i < n; ++i) {
        for (const std::int32_t e : iec[i])
            isel[static_cast<std::size_t>(e < 0 ? -e : e)] = 0;
        iec[i] = {0, 0};
    }
    for (auto* v : {&xc, &yc, &angc, &fn})
        std::fill_n(v->begin(), n, 0.0);
    std::fill_n(isel.begin(), std::min(entries, isel.size()), std::int16_t{0});
    avfn = avfn0 = avrot = 0;
    ratio = 1.0f;
}

} // namespace granoscope
