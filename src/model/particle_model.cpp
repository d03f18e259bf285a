// SPDX-License-Identifier: MIT
#include "model/particle_model.h"

#include <algorithm>
#include <cmath>

namespace granoscope {

ParticleModel::ParticleModel()
    : nelg(MaxElement + 1, 0), ielong(MaxElement + 1, 0), rad(MaxElement + 1, 0.0),
      xe(MaxElement + 1, 0.0), ye(MaxElement + 1, 0.0), ang(MaxElement + 1, 0.0),
      angref(MaxElement + 1, 0.0), ndiv(MaxElement + 1, 0), wallx(MaxWall + 1, {0, 0, 0}),
      wally(MaxWall + 1, {0, 0, 0})
{}

namespace {

template <typename T> void zeroFirst(std::vector<T>& v, std::size_t n)
{
    std::fill_n(v.begin(), std::min(n, v.size()), T{});
}

// The next size of an array that must hold index `highest`: at least double
// the size, so that a run's first step grows it a few times only.
std::size_t grownSize(std::size_t now, std::size_t highest, std::size_t most)
{
    // By a quarter at least, so that growing element by element stays cheap,
    // and no more: the arrays stay near the run's size.
    const std::size_t wanted = std::max(highest + 1, now + now / 4);
    return std::min(wanted, std::max(most + 1, highest + 1));
}

} // namespace

void ParticleModel::reserveElements(std::size_t highest)
{
    if (highest < rad.size())
        return;
    const std::size_t n =
        grownSize(rad.size(), highest, static_cast<std::size_t>(capacity.elements));
    for (auto* v : {&rad, &xe, &ye, &ang})
        v->resize(n, 0.0);
    if (positionsOnly)
        return;
    angref.resize(n, 0.0);
    ndiv.resize(n, 0);
}

void ParticleModel::reserveGrains(std::size_t highest)
{
    if (highest < nelg.size())
        return;
    const std::size_t n =
        grownSize(nelg.size(), highest, static_cast<std::size_t>(capacity.elements));
    nelg.resize(n, 0);
    if (!positionsOnly)
        ielong.resize(n, 0);
}

void ParticleModel::clear(std::size_t entries)
{
    ng1 = ng2 = ng3 = ngrain = 0;
    nel1 = nel2 = nel3 = nelem = 0;
    nwall = 0;
    zeroFirst(nelg, entries);
    for (auto* v : {&ielong, &ndiv})
        zeroFirst(*v, entries);
    for (auto* v : {&rad, &xe, &ye, &ang, &angref})
        zeroFirst(*v, entries);
    for (auto* v : {&wallx, &wally})
        zeroFirst(*v, entries);
    xmin = xmax = ymin = ymax = 0;
    istep = 0;
    avrad = 0;
}

void ParticleModel::setContainer(double x1, double x2, double y1, double y2)
{
    nwall = 4;
    wallx[1] = {0, x1, x1};
    wally[1] = {0, y1, y2};
    wallx[2] = {0, x2, x2};
    wally[2] = {0, y1, y2};
    wallx[3] = {0, x1, x2};
    wally[3] = {0, y1, y1};
    wallx[4] = {0, x1, x2};
    wally[4] = {0, y2, y2};
}

SegmentGeometry segmentFromEnds(double x1, double y1, double x2, double y2)
{
    SegmentGeometry s;
    s.rad = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2)) / 2;
    s.xe = (x1 + x2) / 2;
    s.ye = (y1 + y2) / 2;
    s.ang = (x1 != x2) ? std::atan((y1 - y2) / (x1 - x2)) : 1.570796325;
    return s;
}

} // namespace granoscope
