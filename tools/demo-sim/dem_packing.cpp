// SPDX-License-Identifier: MIT
#include "dem_packing.h"

#include <numbers>
#include <stdexcept>
#include <string>

namespace granoscope::demosim {

namespace {

constexpr double Pi = std::numbers::pi;

struct ClumpShape {
    std::vector<double> radii;
    std::vector<Vec2> offsets; // relative to the centre of mass
};

struct SegmentChain {
    int kind = 2;
    std::vector<Vec2> points;
};

// Area-weighted, as the World weighs masses, so that the World's re-centring is a no-op
// and the placement below sees the same disc positions as the simulation.
void centre(ClumpShape& s)
{
    double total = 0.0;
    Vec2 c;
    for (std::size_t k = 0; k < s.radii.size(); ++k) {
        const double w = s.radii[k] * s.radii[k];
        total += w;
        c = c + w * s.offsets[k];
    }
    c = (1.0 / total) * c;
    for (Vec2& o : s.offsets)
        o = o - c;
}

// A chain of discs, each overlapping the previous one; maxTurn is the largest bend per link.
ClumpShape chain(Rng& rng, int count, double rMin, double rMax, double maxTurn)
{
    ClumpShape s;
    double heading = 0.0;
    Vec2 at;
    for (int k = 0; k < count; ++k) {
        const double r = rng.uniform(rMin, rMax);
        if (k > 0) {
            heading += rng.uniform(-maxTurn, maxTurn);
            const double reach = rng.uniform(0.55, 0.8) * (s.radii.back() + r);
            at = at + reach * Vec2{std::cos(heading), std::sin(heading)};
        }
        s.radii.push_back(r);
        s.offsets.push_back(at);
    }
    return s;
}

ClumpShape randomClump(Rng& rng)
{
    ClumpShape s;
    const double u = rng.uniform();
    if (u < 0.22) {
        s.radii = {rng.uniform(3.5, 6.0)};
        s.offsets = {{0.0, 0.0}};
    } else if (u < 0.48) {
        s = chain(rng, 2, 3.0, 5.0, 0.0);
    } else if (u < 0.64) {
        // Three discs around a common centre: a compact triangle.
        const double r = rng.uniform(3.0, 4.5);
        const double spread = rng.uniform(0.6, 0.75) * r;
        for (int k = 0; k < 3; ++k) {
            s.radii.push_back(r * rng.uniform(0.9, 1.1));
            const double a = 2.0 * Pi * k / 3.0;
            s.offsets.push_back({spread * std::cos(a), spread * std::sin(a)});
        }
    } else if (u < 0.76) {
        s = chain(rng, 3, 3.0, 4.5, Pi / 3.0);
    } else if (u < 0.90) {
        s = chain(rng, 4, 3.0, 4.5, Pi / 2.0);
    } else {
        // Straight rods of 9 or 10 equal discs: lying within a few degrees of flat, their
        // box is more than 5 times as wide as high, so the viewer's elongation flag has
        // something to find (four overlapping discs in a row never get beyond 4).
        const int count = 9 + rng.index(2);
        const double r = rng.uniform(2.6, 3.2);
        for (int k = 0; k < count; ++k) {
            s.radii.push_back(r);
            s.offsets.push_back({1.6 * r * k, 0.0});
        }
    }
    centre(s);
    return s;
}

double distanceToSegment(Vec2 p, Vec2 a, Vec2 b)
{
    const Vec2 ab = b - a;
    const double u = std::clamp(dot(p - a, ab) / dot(ab, ab), 0.0, 1.0);
    return length(p - (a + u * ab));
}

struct PlacedDisc {
    Vec2 pos;
    double radius = 0.0;
};

bool fits(const std::vector<PlacedDisc>& candidate, const std::vector<PlacedDisc>& placed,
          const Box& box, const std::vector<SegmentChain>& chains, double clearance)
{
    for (const PlacedDisc& d : candidate) {
        const double r = d.radius + clearance;
        if (d.pos.x - r < box.x1 || d.pos.x + r > box.x2 || d.pos.y - r < box.y1 ||
            d.pos.y + r > box.y2)
            return false;
        for (const SegmentChain& c : chains)
            for (std::size_t k = 0; k + 1 < c.points.size(); ++k)
                if (distanceToSegment(d.pos, c.points[k], c.points[k + 1]) < r)
                    return false;
        for (const PlacedDisc& p : placed) {
            const double reach = r + p.radius;
            const Vec2 v = p.pos - d.pos;
            if (dot(v, v) < reach * reach)
                return false;
        }
    }
    return true;
}

void addChains(World& world, const std::vector<SegmentChain>& chains)
{
    for (const SegmentChain& c : chains)
        world.addSegmentChain(c.kind, c.points);
}

} // namespace

World buildSettlingWorld(int clumps, Rng& rng)
{
    std::vector<ClumpShape> shapes;
    double area = 0.0;
    for (int g = 0; g < clumps; ++g) {
        shapes.push_back(randomClump(rng));
        for (double r : shapes.back().radii)
            area += Pi * r * r;
    }

    // Settled, the grains should fill roughly the lower half of a box this wide; the
    // box is tall enough for them to start at a loose packing fraction of about 0.38
    // above the obstacles.
    const double w = std::max(150.0, std::round(std::sqrt(area / 0.56)));
    const double dropFloor = std::round(0.40 * w);
    const double h = std::round(dropFloor + area / (0.38 * w) + 10.0);
    const Box box{0.0, w, 0.0, h};

    const std::vector<SegmentChain> chains = {
        // A bent slope from the left wall down to the floor; grains slide off it.
        {2, {{0.0, 0.32 * w}, {0.16 * w, 0.17 * w}, {0.30 * w, 0.06 * w}, {0.40 * w, 0.0}}},
        // A roof on the floor to the right: a void forms under it.
        {2, {{0.60 * w, 0.0}, {0.72 * w, 0.10 * w}, {0.84 * w, 0.0}}},
        // A shelf tilted up towards the right wall, buried as the bed grows.
        {3, {{0.76 * w, 0.28 * w}, {w, 0.34 * w}}},
    };

    struct Placement {
        Vec2 pos;
        double angle = 0.0;
    };
    std::vector<Placement> placements;
    std::vector<PlacedDisc> placed;
    constexpr int MaxAttempts = 20000;
    constexpr double Clearance = 0.3; // no contact at all in the first saved step
    for (const ClumpShape& s : shapes) {
        bool done = false;
        std::vector<PlacedDisc> candidate(s.radii.size());
        for (int attempt = 0; attempt < MaxAttempts && !done; ++attempt) {
            const Vec2 pos{rng.uniform(box.x1, box.x2), rng.uniform(dropFloor, box.y2)};
            const double angle = rng.uniform(-Pi, Pi);
            for (std::size_t k = 0; k < s.radii.size(); ++k)
                candidate[k] = {pos + rotated(s.offsets[k], angle), s.radii[k]};
            if (fits(candidate, placed, box, chains, Clearance)) {
                placed.insert(placed.end(), candidate.begin(), candidate.end());
                placements.push_back({pos, angle});
                done = true;
            }
        }
        if (!done)
            throw std::runtime_error("could not place grain " +
                                     std::to_string(placements.size() + 1) + " loosely in the box");
    }

    // The placement's turn goes into the shape itself, so that every grain starts at
    // angle 0 and the angles in the files are the rotations since the start, which is
    // what the viewer's relative-rotation statistic and angle bars show.
    World world(box, Material{});
    for (std::size_t g = 0; g < shapes.size(); ++g) {
        std::vector<Vec2> offsets;
        for (const Vec2& o : shapes[g].offsets)
            offsets.push_back(rotated(o, placements[g].angle));
        world.addClump(shapes[g].radii, offsets, placements[g].pos, 0.0);
    }
    addChains(world, chains);
    // A little random motion so that the cloud does not fall as one rigid block.
    for (Grain& g : world.grains()) {
        if (g.kind != 1)
            continue;
        g.vel = {rng.uniform(-30.0, 30.0), rng.uniform(-30.0, 30.0)};
        g.omega = rng.uniform(-2.0, 2.0);
    }
    return world;
}

World buildLargeWorld(Rng& rng, bool int16Contacts)
{
    // Every disc of a touching row sits on the disc below it and touches its row
    // neighbours, so the stack stands still under gravity and its contact count stays
    // put during the short run; diagonal neighbours are too far apart to touch.
    constexpr double R = 2.0;
    // Overlap of neighbours in a row, held by the side walls; also the clumps' own overlap.
    constexpr double Squeeze = 0.001; // mm
    constexpr double Pitch = 2.0 * R - Squeeze;
    constexpr int Columns = 300;
    constexpr double LooseGap = 0.5;   // mm between rows that must not touch
    constexpr int SegmentElements = 4; // the chains added on top below
    const double width = 2.0 * R + (Columns - 1) * Pitch - Squeeze;
    const double x0 = R - 0.5 * Squeeze;

    struct Row {
        bool loose = false;
        double y = 0.0;
        std::vector<std::pair<int, int>> clumps; // first column, disc count
    };
    // Loose rows leave a column free between clumps and keep off the side walls.
    auto makeRow = [&rng](bool loose, int elementRoom) {
        static constexpr int Lengths[] = {1, 2, 2, 3, 3, 4, 4, 4, 7, 2};
        Row row;
        row.loose = loose;
        int column = loose ? 1 : 0;
        const int end = loose ? Columns - 1 : Columns;
        while (column < end) {
            const int count = std::min(Lengths[rng.index(10)], end - column);
            if (count > elementRoom)
                break;
            row.clumps.push_back({column, count});
            elementRoom -= count;
            column += count + (loose ? 1 : 0);
        }
        return row;
    };

    std::vector<Row> rows;
    int elements = 0;
    int elementContacts = 0;
    int wallContacts = 0;
    bool loose = false;
    while (elements < MaxElements - SegmentElements) {
        const int room = MaxElements - SegmentElements - elements;
        Row row = makeRow(loose, room);
        if (!loose) {
            const int clumps = static_cast<int>(row.clumps.size());
            const int rowElements = row.clumps.back().first + row.clumps.back().second;
            const int addElement = (rows.empty() ? 0 : rowElements) + clumps - 1;
            const int addWall = 2 + (rows.empty() ? rowElements : 0);
            const bool fits =
                int16Contacts
                    ? elements + rowElements <= MaxInt16 && elementContacts + addElement <= MaxInt16
                    : elementContacts + addElement + wallContacts + addWall <= MaxContactsPerStep;
            // A full row that fits the budget stays; otherwise the stack ends here.
            if (fits && rowElements == Columns) {
                elementContacts += addElement;
                wallContacts += addWall;
            } else {
                loose = true;
                row = makeRow(true, room);
            }
        }
        if (row.clumps.empty())
            break;
        for (const auto& clump : row.clumps)
            elements += clump.second;
        rows.push_back(std::move(row));
    }

    // Each touching row is pressed onto the one below by the weight of the rows above
    // it, which puts the stack in equilibrium: only the loose rows above it move.
    const Material material;
    const double rowLoad =
        material.density * Pi * R * R * material.gravity / material.normalStiffness;
    const auto stackRows = static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.loose; }));
    double y = R - stackRows * rowLoad;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k].y = y;
        const bool nextTouches = k + 1 < rows.size() && !rows[k + 1].loose;
        const int rowsAbove = stackRows - static_cast<int>(k) - 1;
        y += nextTouches ? 2.0 * R - rowsAbove * rowLoad : 2.0 * R + LooseGap;
    }

    const double top = rows.back().y + R;
    const Box box{0.0, width, 0.0, top + 20.0};
    World world(box, material);
    for (const Row& row : rows) {
        for (const auto& [column, count] : row.clumps) {
            std::vector<double> radii(static_cast<std::size_t>(count), R);
            std::vector<Vec2> offsets;
            for (int k = 0; k < count; ++k)
                offsets.push_back({Pitch * k, 0.0});
            // Lifting a clump by less than one row's load varies the contact forces
            // without opening any contact.
            const double lift = row.loose ? 0.0 : rng.uniform(0.0, 0.4 * rowLoad);
            const Vec2 first{x0 + Pitch * column, row.y + lift};
            world.addClump(radii, offsets, first + Vec2{0.5 * Pitch * (count - 1), 0.0}, 0.0);
        }
    }
    // Fixed obstacles above the packing, out of reach of every grain during the short run.
    const std::vector<SegmentChain> chains = {
        {2, {{0.10 * width, top + 6.0}, {0.25 * width, top + 14.0}, {0.40 * width, top + 6.0}}},
        {2, {{0.55 * width, top + 10.0}, {0.70 * width, top + 10.0}}},
        {3, {{0.80 * width, top + 5.0}, {0.95 * width, top + 15.0}}},
    };
    addChains(world, chains);
    return world;
}

World buildDenseWorld(int discs, Rng& rng, bool clumps)
{
    constexpr double R = 1.0;
    constexpr double Spread = 0.05; // radii R(1 - Spread) .. R(1 + Spread)
    // Neighbours touch when their radii add up to more than the pitch: about
    // two thirds of the six neighbours of a disc do, two contacts a disc.
    constexpr double Pitch = 2.0 * R * (1.0 - 0.009);
    const double rowPitch = Pitch * std::sqrt(3.0) / 2.0;
    // About as wide as high.
    const int columns =
        std::max(1, static_cast<int>(std::ceil(std::sqrt(discs * rowPitch / Pitch))));
    const int rows = (discs + columns - 1) / columns;
    const double width = (columns - 1) * Pitch + 0.5 * Pitch + 2.0 * R;
    const double height = (rows - 1) * rowPitch + 2.0 * R;
    World world(Box{0.0, width, 0.0, height}, Material{});
    int placed = 0;
    for (int row = 0; row < rows && placed < discs; ++row) {
        const double shift = (row % 2) * 0.5 * Pitch;
        for (int column = 0; column < columns && placed < discs;) {
            const int size =
                clumps ? std::min({1 + rng.index(4), columns - column, discs - placed}) : 1;
            // The clump's discs on their lattice places: its centre of mass
            // (discs weighed by their area) is where the clump goes.
            std::vector<double> radii;
            std::vector<Vec2> offsets;
            double mass = 0;
            Vec2 centre;
            for (int k = 0; k < size; ++k) {
                const double radius = R * (1.0 + rng.uniform(-Spread, Spread));
                radii.push_back(radius);
                offsets.push_back({Pitch * k, 0.0});
                mass += radius * radius;
                centre = centre + radius * radius * offsets.back();
            }
            const Vec2 first{R + shift + column * Pitch, R + row * rowPitch};
            world.addClump(radii, offsets, first + (1.0 / mass) * centre, 0.0);
            column += size;
            placed += size;
        }
    }
    return world;
}

} // namespace granoscope::demosim
