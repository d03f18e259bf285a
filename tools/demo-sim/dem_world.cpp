// SPDX-License-Identifier: MIT
#include "dem_world.h"

#include <algorithm>
#include <numbers>
#include <stdexcept>

namespace granoscope::demosim {

namespace {

// Partner keys of the spring history: a disc is its index, walls and segments are
// negative so that they never collide with a disc.
constexpr int wallKey(int wall)
{
    return -wall;
} // walls 1..4
// Walls take -1 to -4 and discs 0 upward, so segments start at -5: segment 0 gives -5, segment 3
// gives -8.
constexpr int segmentKey(int segment)
{
    return -(5 + segment);
}

// Damping ratio that gives the wanted coefficient of restitution for a linear spring-dashpot.
double dampingRatio(double restitution)
{
    // The restitution must be above 0 for the logarithm to be finite. A value of 1 gives no
    // damping; 0.5 gives 0.693 / sqrt(9.870 + 0.480), about 0.215.
    const double logE = std::log(restitution);
    return -logE / std::sqrt(std::numbers::pi * std::numbers::pi + logE * logE);
}

} // namespace

World::World(Box box, Material material)
    : box_(box), material_(material), dampingRatio_(dampingRatio(material.restitution))
{}

// Offsets are given in the clump's own frame, and pos is where its centre of mass goes, not the
// origin of the offsets. Both vectors need the same length and at least one disc, since the total
// mass is a divisor. World positions of the discs are not set until finish().
void World::addClump(const std::vector<double>& radii, const std::vector<Vec2>& offsets, Vec2 pos,
                     double angle)
{
    if (!segments_.empty())
        throw std::logic_error("clumps must be added before segment grains");
    // Overlapping parts are counted twice; that only makes a clump slightly heavier,
    // which a demonstration run does not care about, and keeps the inertia exact per disc.
    double mass = 0.0;
    Vec2 centre;
    for (std::size_t k = 0; k < radii.size(); ++k) {
        const double m = material_.density * std::numbers::pi * radii[k] * radii[k];
        mass += m;
        centre = centre + m * offsets[k];
    }
    // Turns the mass-weighted sum into the centre of mass, about which the grain rotates.
    centre = (1.0 / mass) * centre;

    Grain g;
    g.kind = 1;
    g.firstElement = static_cast<int>(discs_.size());
    g.elementCount = static_cast<int>(radii.size());
    g.pos = pos;
    g.angle = angle;
    g.mass = mass;
    const int grainIndex = static_cast<int>(grains_.size());
    for (std::size_t k = 0; k < radii.size(); ++k) {
        const double m = material_.density * std::numbers::pi * radii[k] * radii[k];
        Disc d;
        d.grain = grainIndex;
        d.radius = radii[k];
        d.local = offsets[k] - centre;
        // Each disc adds its own m r^2 / 2 plus m times its squared distance from the centre. Two
        // equal discs of radius r that just touch sit at distance r, giving 2 * (0.5 + 1) m r^2 =
        // 3 m r^2.
        g.inertia += 0.5 * m * radii[k] * radii[k] + m * dot(d.local, d.local);
        discs_.push_back(d);
    }
    grains_.push_back(g);
}

// Joins n points into n - 1 segments, so it needs at least two, and neighbours must differ because
// computeForces divides by the squared segment length. For these grains firstElement indexes
// segments_, not discs_.
void World::addSegmentChain(int kind, const std::vector<Vec2>& points)
{
    // Equal kinds may follow each other; a lower kind after a higher one is refused, which keeps
    // the grain list sorted by kind.
    if (!grains_.empty() && grains_.back().kind > kind)
        throw std::logic_error("segment grains must be added in kind order");
    Grain g;
    g.kind = kind;
    g.firstElement = static_cast<int>(segments_.size());
    g.elementCount = static_cast<int>(points.size()) - 1;
    const int grainIndex = static_cast<int>(grains_.size());
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
        segments_.push_back({grainIndex, points[k], points[k + 1]});
    g.pos = points.front();
    grains_.push_back(g);
}

// Must run once all grains are added and before the first computeForces(), which depends on the
// time step, the grid size and the spring offsets set here.
void World::finish(double timeStepSafety)
{
    double minMass = 0.0;
    double maxRadius = 0.0;
    for (const Disc& d : discs_) {
        const double m = material_.density * std::numbers::pi * d.radius * d.radius;
        // Zero marks that no disc has been seen yet, as a real disc has a positive mass.
        minMass = (minMass == 0.0) ? m : std::min(minMass, m);
        maxRadius = std::max(maxRadius, d.radius);
    }
    if (discs_.empty())
        throw std::logic_error("a world needs at least one disc");
    // The lightest disc sets the fastest contact oscillation; a small fraction of
    // its period keeps the explicit scheme stable, rotation included.
    dt_ = timeStepSafety * std::sqrt(minMass / material_.normalStiffness);

    // Touching discs have centres at most one largest diameter apart, so with cells of that size a
    // partner lies in the same cell or one of the eight around it.
    cellSize_ = 2.0 * maxRadius;
    cellsX_ = std::max(1, static_cast<int>(std::ceil((box_.x2 - box_.x1) / cellSize_)));
    cellsY_ = std::max(1, static_cast<int>(std::ceil((box_.y2 - box_.y1) / cellSize_)));
    // All offsets zero means an empty history for every disc, so the first findSpring() calls
    // return 0.
    springStart_.assign(discs_.size() + 1, 0);
    updateDiscPositions();
}

// Places each disc from its grain's position and angle and the fixed local offset. Starting from
// the offset each time, not from the last position, keeps rounding errors from slowly deforming a
// clump.
void World::updateDiscPositions()
{
    for (const Grain& g : grains_) {
        if (g.kind != 1)
            continue;
        const double c = std::cos(g.angle);
        const double s = std::sin(g.angle);
        for (int k = g.firstElement; k < g.firstElement + g.elementCount; ++k) {
            Disc& d = discs_[static_cast<std::size_t>(k)];
            d.pos = g.pos + Vec2{c * d.local.x - s * d.local.y, s * d.local.x + c * d.local.y};
        }
    }
}

// Sorts disc indices by cell with a counting sort, so that cell c owns the entries cellStart_[c]
// up to, but not including, cellStart_[c + 1] of cellDiscs_.
void World::buildGrid()
{
    const std::size_t n = discs_.size();
    discCell_.resize(n);
    cellStart_.assign(static_cast<std::size_t>(cellsX_) * static_cast<std::size_t>(cellsY_) + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Discs pushed slightly outside the box still land in the border cells.
        const int cx =
            std::clamp(static_cast<int>((discs_[i].pos.x - box_.x1) / cellSize_), 0, cellsX_ - 1);
        const int cy =
            std::clamp(static_cast<int>((discs_[i].pos.y - box_.y1) / cellSize_), 0, cellsY_ - 1);
        discCell_[i] = cy * cellsX_ + cx;
        // Counts go one slot too high so that the running sum turns them into starts: cells with
        // 2, 0 and 3 discs give 0, 2, 0, 3 and then 0, 2, 2, 5.
        ++cellStart_[static_cast<std::size_t>(discCell_[i]) + 1];
    }
    for (std::size_t c = 1; c < cellStart_.size(); ++c)
        cellStart_[c] += cellStart_[c - 1];
    cellDiscs_.resize(n);
    // The write positions advance in a copy, because cellStart_ has to keep the starts for the
    // search.
    std::vector<int> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        cellDiscs_[static_cast<std::size_t>(fill[static_cast<std::size_t>(discCell_[i])]++)] =
            static_cast<int>(i);
}

// Looks up the tangential stretch left by the previous computeForces(). A contact that did not
// exist then starts at 0. A pair of discs is stored under its lower index only, matching the order
// in which computeForces() visits pairs.
double World::findSpring(int disc, int partnerKey) const
{
    const auto d = static_cast<std::size_t>(disc);
    for (int k = springStart_[d]; k < springStart_[d + 1]; ++k)
        if (springs_[static_cast<std::size_t>(k)].partner == partnerKey)
            return springs_[static_cast<std::size_t>(k)].displacement;
    return 0.0;
}

// Computes the force of one contact, adds it to the grains and saves the spring for the next step.
// Without a partner grain the other side counts as immovable.
void World::applyContact(const ContactGeometry& c, ContactRecord& record)
{
    const Disc& disc = discs_[static_cast<std::size_t>(c.disc)];
    Grain& gi = grains_[static_cast<std::size_t>(disc.grain)];
    Grain* gj = c.otherGrain >= 0 ? &grains_[static_cast<std::size_t>(c.otherGrain)] : nullptr;

    const Vec2 ri = c.point - gi.pos;
    // Velocity of the grain's material at the contact point: its translation plus the turning
    // about its centre.
    Vec2 vRel = gi.vel + Vec2{-gi.omega * ri.y, gi.omega * ri.x};
    Vec2 rj;
    double effectiveMass = gi.mass;
    if (gj) {
        rj = c.point - gj->pos;
        vRel = vRel - (gj->vel + Vec2{-gj->omega * rj.y, gj->omega * rj.x});
        // Two equal masses m act like m / 2 on the contact spring; against a fixed partner the
        // grain's full mass stays in use.
        effectiveMass = gi.mass * gj->mass / (gi.mass + gj->mass);
    }

    const Vec2 n = c.normal;
    const Vec2 t{-n.y, n.x};
    const double kn = material_.normalStiffness;
    const double kt = kn * material_.tangentialStiffnessRatio;
    const double cn = 2.0 * dampingRatio_ * std::sqrt(effectiveMass * kn);
    const double ct = 2.0 * dampingRatio_ * std::sqrt(effectiveMass * kt);

    // The normal points from the disc to its partner, so a positive value means they are closing.
    const double approach = dot(vRel, n);
    // Damping may exceed the spring force while the bodies part: 3 from the spring and -5 from
    // damping would pull them together, so the sum is cut to 0.
    const double fn = std::max(0.0, kn * c.overlap + cn * approach);

    const double slip = dot(vRel, t);
    double displacement = findSpring(c.disc, c.partnerKey) + slip * dt_;
    double ft = -kt * displacement - ct * slip;
    const double limit = material_.friction * fn;
    if (std::abs(ft) > limit) {
        ft = std::copysign(limit, ft);
        // Sliding: the spring keeps only the stretch that the friction limit allows.
        displacement = -ft / kt;
    }
    // Lands in the range of the disc that computeForces() is working on, so contacts must be
    // applied disc by disc in index order.
    newSprings_.push_back({c.partnerKey, displacement});

    const Vec2 f = -fn * n + ft * t;
    // The partner gets the exact opposite force, each side with its own lever arm for the torque.
    gi.force = gi.force + f;
    gi.torque += cross(ri, f);
    if (gj) {
        gj->force = gj->force - f;
        gj->torque -= cross(rj, f);
    }

    record.point = c.point;
    record.normal = n;
    record.normalForce = fn;
    record.tangentialForce = ft;
}

// Rebuilds all contacts, forces and spring histories from the current positions. Old springs stay
// readable in springs_ while the new ones gather in newSprings_, and the two change places at the
// end.
void World::computeForces()
{
    for (Grain& g : grains_) {
        g.force = {};
        g.torque = 0.0;
    }
    buildGrid();
    elementContacts_.clear();
    wallContacts_.clear();
    newSprings_.clear();
    newSpringStart_.assign(discs_.size() + 1, 0);

    const int nDiscs = static_cast<int>(discs_.size());
    for (int i = 0; i < nDiscs; ++i) {
        newSpringStart_[static_cast<std::size_t>(i)] = static_cast<int>(newSprings_.size());
        const Disc& di = discs_[static_cast<std::size_t>(i)];
        const int cell = discCell_[static_cast<std::size_t>(i)];
        const int cx = cell % cellsX_;
        const int cy = cell / cellsX_;

        for (int y = std::max(0, cy - 1); y <= std::min(cellsY_ - 1, cy + 1); ++y) {
            for (int x = std::max(0, cx - 1); x <= std::min(cellsX_ - 1, cx + 1); ++x) {
                const auto c = static_cast<std::size_t>(y * cellsX_ + x);
                for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
                    const int j = cellDiscs_[static_cast<std::size_t>(k)];
                    const Disc& dj = discs_[static_cast<std::size_t>(j)];
                    // Taking only j > i visits each pair once, so no force is added twice; discs
                    // of one rigid clump may overlap without pushing each other.
                    if (j <= i || dj.grain == di.grain)
                        continue;
                    const Vec2 d = dj.pos - di.pos;
                    const double reach = di.radius + dj.radius;
                    const double dist2 = dot(d, d);
                    // Coinciding centres give no direction for the normal and would divide by
                    // zero.
                    if (dist2 >= reach * reach || dist2 == 0.0)
                        continue;
                    const double dist = std::sqrt(dist2);
                    ContactGeometry g;
                    g.disc = i;
                    g.otherGrain = dj.grain;
                    g.partnerKey = j;
                    g.normal = (1.0 / dist) * d;
                    g.overlap = reach - dist;
                    // The contact point lies in the middle of the overlap: radii 1 and 0.5 at
                    // distance 1.4 overlap by 0.1, which puts it 0.95 from the first centre and
                    // 0.45 from the second.
                    g.point = di.pos + (di.radius - 0.5 * g.overlap) * g.normal;
                    ContactRecord r;
                    // Element numbers start at 1, which leaves 0 free to mark a wall in the wall
                    // records.
                    r.element1 = i + 1;
                    r.element2 = j + 1;
                    applyContact(g, r);
                    elementContacts_.push_back(r);
                }
            }
        }

        for (std::size_t s = 0; s < segments_.size(); ++s) {
            const Segment& seg = segments_[s];
            const Vec2 ab = seg.b - seg.a;
            // Position of the nearest point along the segment; clamping to 0..1 makes the end
            // points act as corners.
            const double u = std::clamp(dot(di.pos - seg.a, ab) / dot(ab, ab), 0.0, 1.0);
            const Vec2 q = seg.a + u * ab;
            const Vec2 d = q - di.pos;
            const double dist2 = dot(d, d);
            if (dist2 >= di.radius * di.radius || dist2 == 0.0)
                continue;
            const double dist = std::sqrt(dist2);
            ContactGeometry g;
            g.disc = i;
            g.partnerKey = segmentKey(static_cast<int>(s));
            g.normal = (1.0 / dist) * d;
            g.overlap = di.radius - dist;
            g.point = di.pos + (di.radius - 0.5 * g.overlap) * g.normal;
            ContactRecord r;
            r.element1 = i + 1;
            r.element2 = segmentElementNumber(static_cast<int>(s));
            applyContact(g, r);
            elementContacts_.push_back(r);
        }

        // Walls 1..4: left, right, bottom, top, as the files number them.
        const double gaps[4] = {di.pos.x - box_.x1, box_.x2 - di.pos.x, di.pos.y - box_.y1,
                                box_.y2 - di.pos.y};
        const Vec2 normals[4] = {{-1.0, 0.0}, {1.0, 0.0}, {0.0, -1.0}, {0.0, 1.0}};
        for (int w = 0; w < 4; ++w) {
            if (gaps[w] >= di.radius)
                continue;
            ContactGeometry g;
            g.disc = i;
            g.partnerKey = wallKey(w + 1);
            g.normal = normals[w];
            // A centre beyond the wall has a negative gap and is still pushed back: radius 1 and
            // gap -0.2 give an overlap of 1.2.
            g.overlap = di.radius - gaps[w];
            g.point = di.pos + (di.radius - 0.5 * g.overlap) * g.normal;
            ContactRecord r;
            r.element1 = i + 1;
            r.element2 = 0;
            applyContact(g, r);
            wallContacts_.push_back(r);
        }
    }
    // Closes the range of the last disc, which findSpring() reads as springStart_[d + 1].
    newSpringStart_[static_cast<std::size_t>(nDiscs)] = static_cast<int>(newSprings_.size());
    // Only after the last contact may the lists change places, since findSpring() reads the old
    // ones throughout the loop. A contact absent from this pass has no entry and so loses its
    // stretch.
    springs_.swap(newSprings_);
    springStart_.swap(newSpringStart_);
}

// Advances one time step with the forces of the last computeForces(), which must belong to the
// present positions. Afterwards those forces are out of date until it runs again.
void World::integrate()
{
    const double g = material_.gravity;
    for (Grain& gr : grains_) {
        // Segment grains stay fixed, whatever their kind.
        if (gr.kind != 1)
            continue;
        gr.vel.x += dt_ * gr.force.x / gr.mass;
        gr.vel.y += dt_ * (gr.force.y / gr.mass - g);
        gr.omega += dt_ * gr.torque / gr.inertia;
        // Uses the velocity just updated, not the old one; this semi-implicit order conserves
        // energy far better than the fully explicit one.
        gr.pos = gr.pos + dt_ * gr.vel;
        gr.angle += dt_ * gr.omega;
    }
    updateDiscPositions();
}

} // namespace granoscope::demosim
