// SPDX-License-Identifier: MIT
#pragma once
// The measures of one step's force network: coordination, fabric, stress,
// the strong network, the force distribution's tail and the force chains,
// per step, per grain and per chain, as docs/analysis.md defines them.
// Plain functions of the particle model and the contact records; nothing
// here changes what the viewer reads, logs or draws.

#include "contacts/contact_state.h"
#include "model/particle_model.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace granoscope {

// The parameters of the measures. `ratio` is the window's threshold ratio;
// `wx`, `wy` the periodic lengths (0: not periodic in that direction).
struct MeasureParameters {
    int k = 2;          // rattlers: particles with fewer than k contacts
    double ks = 1.0;    // chains: |s_g| above ks x the mean over compressive grains
    double alpha = 45;  // chains: link angle in degrees
    int m = 3;          // chains: least number of particles
    double ratio = 1.0; // strong contacts: fn > ratio x <fn>
    double wx = 0, wy = 0;
};

// The ranges the parameters must lie in; a value outside is a usage error.
struct MeasureLimits {
    static constexpr int KMin = 0, KMax = 1000;
    static constexpr double KsMin = 0, KsMax = 1e6;
    static constexpr double AlphaMin = 0, AlphaMax = 90; // (0, 90]
    static constexpr int MMin = 2, MMax = 50000;
};

// A number in its shortest form that reads back to the same double, in
// every locale ("0.5", "45", "1e-05").
std::string shortNumber(double v);
// The same with a decimal point always: "2.0", "0.5", "1.0e-05".
std::string measureNumber(double v);

// Empty when every parameter lies in its range, else the first one that
// does not, as "alpha must be above 0 and at most 90 (found 95)".
std::string checkMeasureParameters(const MeasureParameters& p);

// "k=2 k_s=1 alpha=45 m=3": the parameters as the log and the force key name them.
std::string describeMeasureParameters(const MeasureParameters& p);

// A symmetric 2 x 2 tensor.
struct Tensor2 {
    double xx = 0, yy = 0, xy = 0;
};

// The values of one particle (a kind-1 grain with elements).
struct GrainMeasures {
    bool particle = false;        // false for a kind-1 grain without elements
    double x = 0, y = 0;          // centre by the area rule
    double area = 0;              // sum of pi r^2 over its discs
    int contacts = 0;             // contact records with another grain or a wall
    bool hasStress = false;       // area above 0
    Tensor2 sigma;                // grain stress (compression negative)
    double s = 0;                 // smaller eigenvalue of sigma
    std::optional<double> thetaD; // axis of s in degrees, [0, 180)
    bool compressive = false;
    bool highlyStressed = false;
    int chain = 0; // 0: in no chain
};

struct ChainMeasures {
    int size = 0;
    double meanS = 0;            // mean |s_g| of its particles
    std::optional<double> theta; // chain axis in degrees, [0, 180)
    std::vector<int> grains;     // ascending
    // The links of the chain as (g, h) with the branch line b = x_h - x_g at
    // its nearest image: what the chains overlay draws.
    struct Link {
        int g, h;
        double bx, by;
    };
    std::vector<Link> links;
};

// The contact normals of the particle-particle contacts in 36 bins of 5
// degrees over [0, 180): all of them and the strong ones.
inline constexpr int RoseBins = 36;
using RoseCounts = std::array<int, RoseBins>;

// The numbers of one step: what a row of the measures and the measures
// window show, without the per-grain and per-chain values.
struct StepNumbers {
    int n = 0;        // particles
    int contacts = 0; // particle-particle and boundary records
    int cpp = 0, cpb = 0;
    std::optional<double> z, zMech;
    int rattlers = 0;
    double a = 0;
    std::optional<double> thetaPhi;
    double sxx = 0, syy = 0, sxy = 0;
    double p = 0, q = 0;
    std::optional<double> qOverP, thetaSigma;
    std::optional<double> strongShare, strongPShare;
    double aStrong = 0, aWeak = 0;
    std::optional<double> beta;
    int tailCount = 0; // contacts with fn / <fn> >= 1 (those of the beta estimate)
    int chains = 0;
    std::optional<double> chainShare, chainMean;
    int chainMax = 0;
    RoseCounts roseAll{}, roseStrong{};
};

struct StepMeasures : StepNumbers {
    std::vector<GrainMeasures> grains;    // index = grain number, 1..ng1 (0 unused)
    std::vector<ChainMeasures> chainList; // chain c at index c - 1
};

// Every measure of the step held by `m` and `c` (c.ncont records, c.avfn as
// the log's mean). The parameters are taken as given (check them first).
StepMeasures measureStep(const ParticleModel& m, const ContactState& c, const MeasureParameters& p);

// The link rule of the chains: the branch line b between two highly
// stressed particles makes an acute angle below alpha degrees with the axis
// of d_g and with that of d_h (the signs of d do not matter); b = 0 links nothing.
bool chainLinked(double bx, double by, double dgx, double dgy, double dhx, double dhy,
                 double alpha);

// The probability density of x = fn / <fn> that the tail estimate stands for
// at x >= 1: (share of contacts at x >= 1) x beta x exp(-beta (x - 1)).
double tailDensity(const StepNumbers& s, double x);

// The container area the mean stress is divided by: the walls' rectangle,
// or the periodic cell (one length: that length times the walls' other side).
double containerArea(const ParticleModel& m, const MeasureParameters& p);

} // namespace granoscope
