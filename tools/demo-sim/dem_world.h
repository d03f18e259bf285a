// SPDX-License-Identifier: MIT
#pragma once
// The mechanics of the demo simulation: rigid grains in a rectangular box, soft
// contacts (linear spring-dashpot normal force, tangential spring capped by Coulomb
// friction) and symplectic Euler time stepping.
//
// Units: lengths in millimetres, masses in kilograms, times in seconds, so forces
// come out in millinewtons and stiffnesses in N/m.

#include <cmath>
#include <vector>

namespace granoscope::demosim {

// What the data files can hold: elements (and grains) in all, contact records per step,
// and the largest element number or element-element contact count that fits the
// contact files' 16-bit fields.
inline constexpr int MaxElements = 50000;
inline constexpr int MaxContactsPerStep = 40000;
inline constexpr int MaxInt16 = 32767;
// The most discs of a dense packing: the most elements a viewer's capacity may be raised to.
inline constexpr int MaxDenseDiscs = 10'000'000;

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

inline Vec2 operator+(Vec2 a, Vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(double s, Vec2 a)
{
    return {s * a.x, s * a.y};
}
inline double dot(Vec2 a, Vec2 b)
{
    return a.x * b.x + a.y * b.y;
}
inline double cross(Vec2 a, Vec2 b)
{
    return a.x * b.y - a.y * b.x;
}
inline double length(Vec2 a)
{
    return std::sqrt(dot(a, a));
}
inline Vec2 rotated(Vec2 a, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * a.x - s * a.y, s * a.x + c * a.y};
}

struct Box {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

struct Material {
    double density = 2.65e-6; // kg per mm^2 of grain area (2650 kg/m^3, 1 mm thick)
    double normalStiffness = 3000.0;
    double tangentialStiffnessRatio = 0.5;
    double friction = 0.5;
    double restitution = 0.1;
    double gravity = 9810.0; // mm/s^2
};

// Kind 1: a clump of discs that moves. Kinds 2 and 3: a chain of fixed segments.
struct Grain {
    int kind = 1;
    int firstElement = 0; // index into discs (kind 1) or segments (kinds 2, 3)
    int elementCount = 0;
    Vec2 pos;
    Vec2 vel;
    double angle = 0.0;
    double omega = 0.0;
    double mass = 0.0;
    double inertia = 0.0;
    Vec2 force;
    double torque = 0.0;
};

struct Disc {
    int grain = 0;
    double radius = 0.0;
    Vec2 local; // centre relative to the grain's centre of mass, at grain angle 0
    Vec2 pos;
};

struct Segment {
    int grain = 0;
    Vec2 a;
    Vec2 b;
};

// One contact as the contact files describe it; element numbers are the files'
// running numbers (1-based, discs first), 0 standing for a wall.
struct ContactRecord {
    int element1 = 0;
    int element2 = 0;
    Vec2 point;
    Vec2 normal;              // unit vector from element 1 towards element 2 (or the wall)
    double normalForce = 0.0; // compressive force, >= 0
    double tangentialForce = 0.0;
};

class World {
  public:
    World(Box box, Material material);

    // Offsets are relative to an arbitrary origin; the grain is re-centred on its
    // centre of mass, which is then put at pos.
    void addClump(const std::vector<double>& radii, const std::vector<Vec2>& offsets, Vec2 pos,
                  double angle);
    // All kind-2 grains must be added before any kind-3 grain, and all clumps before
    // both, so that storage order equals the files' numbering.
    void addSegmentChain(int kind, const std::vector<Vec2>& points);

    // Fixes the time step from the lightest disc; call after the last grain is added.
    void finish(double timeStepSafety);

    // Finds the contacts of the current positions and sums their forces.
    void computeForces();
    void integrate();

    const Box& box() const { return box_; }
    const Material& material() const { return material_; }
    double timeStep() const { return dt_; }
    const std::vector<Grain>& grains() const { return grains_; }
    std::vector<Grain>& grains() { return grains_; }
    const std::vector<Disc>& discs() const { return discs_; }
    const std::vector<Segment>& segments() const { return segments_; }
    int segmentElementNumber(int segment) const
    {
        return static_cast<int>(discs_.size()) + segment + 1;
    }

    // Contacts of the last computeForces: those between two elements, then those with walls.
    const std::vector<ContactRecord>& elementContacts() const { return elementContacts_; }
    const std::vector<ContactRecord>& wallContacts() const { return wallContacts_; }

    void updateDiscPositions();

  private:
    // Tangential spring history, kept per disc and looked up by the partner's key,
    // so that a contact remembers its stick displacement from one time step to the next.
    struct Spring {
        int partner = 0;
        double displacement = 0.0;
    };

    struct ContactGeometry {
        int disc = 0;
        int otherGrain = -1; // -1: a fixed boundary (wall or segment)
        int partnerKey = 0;
        Vec2 normal; // unit vector from the disc towards the partner
        double overlap = 0.0;
        Vec2 point;
    };

    void buildGrid();
    void applyContact(const ContactGeometry& c, ContactRecord& record);
    double findSpring(int disc, int partnerKey) const;

    Box box_;
    Material material_;
    double dampingRatio_ = 0.0;
    double dt_ = 0.0;
    double cellSize_ = 1.0;
    int cellsX_ = 1;
    int cellsY_ = 1;
    std::vector<Grain> grains_;
    std::vector<Disc> discs_;
    std::vector<Segment> segments_;
    std::vector<int> cellStart_;
    std::vector<int> cellDiscs_;
    std::vector<int> discCell_;
    std::vector<Spring> springs_, newSprings_;
    std::vector<int> springStart_, newSpringStart_;
    std::vector<ContactRecord> elementContacts_;
    std::vector<ContactRecord> wallContacts_;
};

} // namespace granoscope::demosim
