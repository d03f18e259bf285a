// SPDX-License-Identifier: MIT
#include "render/outline_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace granoscope {

namespace {

// Corners this close are one point: the same corner computed another way.
constexpr double SamePoint = 1e-3;

} // namespace

bool mergeOutlineRing(const std::vector<QPointF>& a, const std::vector<QPointF>& b,
                      std::vector<QPointF>& ring, std::vector<int>& match)
{
    const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    if (na < 3 || nb < 2)
        return false;
    match.assign(static_cast<std::size_t>(nb), -1);
    for (int k = 0; k < nb; ++k)
        for (int j = 0; j < na; ++j)
            if (std::fabs(a[j].x() - b[k].x()) <= SamePoint &&
                std::fabs(a[j].y() - b[k].y()) <= SamePoint) {
                match[k] = j;
                break;
            }
    // The second polyline's corners that are not the first one's: one run,
    // between corners matching the first polyline's ends.
    int from = -1, to = -1;
    for (int k = 0; k < nb; ++k) {
        if (match[k] >= 0)
            continue;
        if (from < 0)
            from = k;
        else if (to != k - 1)
            return false;
        to = k;
    }
    const auto adjacent = [&](int i, int j) {
        return std::abs(i - j) == 1 || (std::min(i, j) == 0 && std::max(i, j) == na - 1);
    };
    bool closing = false; // the second polyline has the line from the first one's end to its start
    for (int k = 0; k + 1 < nb; ++k) {
        const int i = match[k], j = match[k + 1];
        if (i < 0 || j < 0)
            continue;
        if (!adjacent(i, j))
            return false;
        closing = closing || (std::min(i, j) == 0 && std::max(i, j) == na - 1);
    }
    ring = a;
    if (from < 0)
        return closing;
    if (from == 0 || to == nb - 1)
        return false;
    const int before = match[from - 1], after = match[to + 1];
    if (before == na - 1 && after == 0)
        ring.insert(ring.end(), b.begin() + from, b.begin() + to + 1);
    else if (before == 0 && after == na - 1)
        ring.insert(ring.end(), b.rbegin() + (nb - 1 - to), b.rbegin() + (nb - from));
    else
        return false;
    return true;
}

} // namespace granoscope
