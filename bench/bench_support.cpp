// SPDX-License-Identifier: MIT
#include "bench_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace granoscope::bench {

namespace {

// A square grid of sites, numbered row by row from the origin. The in-memory model and the
// generated files both take their positions from it, so their layouts agree.
struct Lattice {
    int side;
    double spacing = 1.0;
};

// Rounds the root up so that side * side covers the grains; the last row may stay partly empty.
// For 50,000 grains the root is 223.6 and side becomes 224.
Lattice latticeFor(int grains)
{
    return {static_cast<int>(std::ceil(std::sqrt(grains)))};
}

// Grains count from 1 and discs from 0. A grain's discs lie in a row centred on its site: with
// perGrain 4 the offsets run from -0.3375 to 0.3375 in steps of 0.225 and the radius is 0.192, so
// neighbours overlap. The small wobble depends on g and t but not on j, so a grain moves without
// changing shape.
void discOf(int g, int j, int perGrain, const Lattice& L, double t, double& x, double& y, double& r,
            double& a)
{
    const int gx = (g - 1) % L.side, gy = (g - 1) / L.side;
    const double cx = (gx + 0.5) * L.spacing, cy = (gy + 0.5) * L.spacing;
    r = perGrain == 1 ? 0.48 : 0.48 / perGrain * 1.6;
    const double off = perGrain == 1 ? 0 : (j - (perGrain - 1) / 2.0) * (0.9 / perGrain);
    x = cx + off + 0.01 * std::sin(t + g);
    y = cy + 0.01 * std::cos(t + g);
    a = 0.1 * t + 0.001 * g;
}

// One contact of a single-disc lattice: between element e1 and its right or upper
// neighbour (none for the last tenth, which touch a wall), at the middle of the
// pair. The file holds compressive forces as negative numbers: most are weak,
// every tenth belongs to a strong chain (pen widths 2 to 4 at ratio 1) and every
// fiftieth pulls (a blue line).
struct ContactRecord {
    int e1, e2;
    double xc, yc, angc, force;
};

ContactRecord contactOf(int i, int contacts, int nelem, const Lattice& L, double t)
{
    const int n1 = contacts * 9 / 10;
    ContactRecord c{};
    // The stride scatters successive contacts over the lattice: with 50,000 elements contact 1
    // starts at element 7920 and contact 2 at 15839. The product is formed in long long because it
    // leaves the int range from about 271,000 contacts on.
    c.e1 = 1 + static_cast<int>((static_cast<long long>(i) * 7919) % nelem);
    const int gx = (c.e1 - 1) % L.side, gy = (c.e1 - 1) / L.side;
    const bool right = (i % 2 == 1 && gx + 1 < L.side) || c.e1 + L.side > nelem;
    // Element numbers double as sites: adding 1 moves one column, adding side one row. With side
    // 224, contact 1 pairs 7920 with 7921 and contact 2 pairs 15839 with 16063.
    c.e2 = i > n1 ? 0 : (right ? c.e1 + 1 : c.e1 + L.side);
    // The last element has no successor: of 50,000, element 50000 takes the right-hand branch,
    // gets 50001 and so becomes a wall contact.
    if (c.e2 > nelem)
        c.e2 = 0;
    c.angc = (right ? 0.0 : 1.5707963) + 0.02 * std::sin(t + i);
    c.xc = (gx + 0.5) * L.spacing + 0.5 * L.spacing * std::cos(c.angc);
    c.yc = (gy + 0.5) * L.spacing + 0.5 * L.spacing * std::sin(c.angc);
    // The fractional part spreads u evenly over 0 to 1 without a random generator, so repeated
    // runs get the same forces. Contact 1 has u = 0.618 and fn = 1.436.
    const double u = std::fmod(i * 0.6180339887, 1.0);
    double fn = 0.2 + 2.0 * u;
    if (i % 10 == 0)
        fn = 2.5 + 3.5 * u;
    // Contacts 25, 75 and so on are not multiples of 10, so the sign flip falls on weak forces and
    // leaves the strong ones compressive.
    if (i % 50 == 25)
        fn = -fn;
    c.force = -fn * (1.0 + 0.05 * std::sin(t));
    return c;
}

// One printf-formatted number appended to a text.
template <typename... Args> void append(std::string& out, const char* format, Args... args)
{
    // A formatted piece must fit in 127 characters, because snprintf returns the untruncated
    // length and that many are copied. The longest one here, the file head, takes about 100.
    char buf[128];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    out.append(buf, static_cast<std::size_t>(n));
}

void writeText(std::FILE* f, const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size())
        throw std::runtime_error("cannot write a benchmark file");
}

std::FILE* openForWriting(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path);
    return f;
}

// Steps cycle through this many distinct records, so a long run costs little to write.
constexpr int Variants = 4;

} // namespace

// Numbers grains and elements from 1, as the files do. Positions are those of t = 0, while the
// written steps start at t = 0.05, so the model matches no file step exactly.
void fillLattice(ParticleModel& m, int grains, int perGrain)
{
    const Lattice L = latticeFor(grains);
    m.ng1 = grains;
    m.ng2 = m.ng3 = 0;
    m.ngrain = grains;
    int e = 0;
    for (int g = 1; g <= grains; ++g) {
        m.nelg[g] = static_cast<std::int16_t>(perGrain);
        m.ielong[g] = 0;
        for (int j = 0; j < perGrain; ++j) {
            ++e;
            discOf(g, j, perGrain, L, 0, m.xe[e], m.ye[e], m.rad[e], m.ang[e]);
            m.ndiv[e] = 20;
        }
    }
    m.nel1 = m.nelem = e;
    m.nel2 = m.nel3 = 0;
    m.setContainer(0, L.side * L.spacing, 0, L.side * L.spacing);
    m.xmin = m.ymin = 0;
    m.xmax = m.ymax = L.side * L.spacing;
    // Repeats the radius formula of discOf; change both together or the average no longer fits the
    // discs.
    m.avrad = perGrain == 1 ? 0.48 : 0.48 / perGrain * 1.6;
}

// contactOf treats element numbers as lattice sites, so the contact points meet the discs only in
// a model with one disc per grain.
void fillContacts(ContactState& c, const ParticleModel& m, int contacts)
{
    const Lattice L = latticeFor(m.ngrain);
    c.ncont = contacts;
    c.ncon1 = contacts * 9 / 10;
    double sum = 0;
    for (int i = 1; i <= contacts; ++i) {
        const ContactRecord r = contactOf(i, contacts, m.nelem, L, 0);
        c.iec[i] = {r.e1, r.e2};
        c.xc[i] = r.xc;
        c.yc[i] = r.yc;
        c.angc[i] = r.angc;
        // Undoes the file's sign: compression becomes positive, and pulling contacts lower the
        // mean.
        c.fn[i] = -r.force;
        sum += c.fn[i];
    }
    c.avfn = c.avfn0 = sum / contacts;
    c.ratio = 1.0f;
}

GeneratedRun writeLatticeRun(const std::string& dir, int grains, int perGrain, int steps,
                             int contacts)
{
    std::filesystem::create_directories(dir);
    GeneratedRun run{dir, dir + "/out-bench.dat", dir + "/cnt-bench.dat", dir + "/cn2-bench.dat"};
    run.steps = steps;
    run.elements = grains * perGrain;
    run.contactsPerStep = contacts;
    const Lattice L = latticeFor(grains);
    const int nelem = grains * perGrain;

    std::vector<std::string> bodies(Variants), contactBodies(contacts > 0 ? Variants : 0);
    // Formatting dominates the cost, so each variant is turned into text once and the step loop
    // below only copies it.
    for (int v = 0; v < Variants; ++v) {
        const double t = 0.05 * (v + 1);
        std::string& body = bodies[v];
        int e = 0;
        for (int g = 1; g <= grains; ++g) {
            append(body, " %d 0 %d\n", g, perGrain);
            for (int j = 0; j < perGrain; ++j) {
                ++e;
                double x, y, r, a;
                discOf(g, j, perGrain, L, t, x, y, r, a);
                append(body, " %d %12.5E %12.5E %12.5E %12.5E\n", e, r, x, y, a);
            }
        }
        if (contacts > 0) {
            for (int i = 1; i <= contacts; ++i) {
                const ContactRecord c = contactOf(i, contacts, nelem, L, t);
                append(contactBodies[v], " %d %d %12.5E %12.5E %12.5E %12.5E %12.5E\n", c.e1, c.e2,
                       c.xc, c.yc, c.angc, c.force, 0.0);
            }
        }
    }

    std::FILE* out = openForWriting(run.output);
    std::string head;
    append(head, "  0.0 0 0\n 1\n 1 2 3 4 5 6\n %14.6E %14.6E %14.6E %14.6E\n %d 0 0\n", 0.0,
           L.side * L.spacing, 0.0, L.side * L.spacing, grains);
    writeText(out, head);
    std::FILE* cn = contacts > 0 ? openForWriting(run.contacts) : nullptr;
    std::FILE* c2 = contacts > 0 ? openForWriting(run.contactSteps) : nullptr;
    // Step numbers keep rising while the bodies repeat: steps 1, 5 and 9 all use variant 0.
    for (int s = 1; s <= steps; ++s) {
        const int v = (s - 1) % Variants;
        std::string stepLine;
        append(stepLine, " %d\n", s);
        writeText(out, stepLine);
        writeText(out, bodies[v]);
        if (cn) {
            // Must split as contactOf does, which puts the wall contacts last: 40,000 contacts
            // give 36,000 and 4,000.
            const int n1 = contacts * 9 / 10;
            std::string line;
            append(line, " %d %d %d\n", s, n1, contacts - n1);
            writeText(c2, line);
            writeText(cn, contactBodies[v]);
        }
    }
    std::fclose(out);
    if (cn) {
        std::fclose(cn);
        std::fclose(c2);
    }
    return run;
}

const GeneratedRun& largeRun(int steps)
{
    struct Cached {
        std::unique_ptr<TempDir> dir;
        GeneratedRun run;
    };
    // Keyed by the exact step count. Map nodes do not move, so references handed out earlier stay
    // valid when another run is added, and destroying the map at exit removes the folders.
    static std::map<int, Cached> runs;
    auto it = runs.find(steps);
    if (it == runs.end()) {
        Cached c;
        c.dir = std::make_unique<TempDir>();
        c.run = writeLatticeRun(c.dir->path(), LargeElements, 1, steps, LargeContacts);
        it = runs.emplace(steps, std::move(c)).first;
    }
    return it->second.run;
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string;
    // afterwards it holds the real path.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "granoscope-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

MemoryFigures memoryFigures()
{
    MemoryFigures f;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long; atoll skips the blanks after it and stops before the
        // unit. A field that is not found stays 0.
        if (line.rfind("VmRSS:", 0) == 0)
            f.rssKb = std::atoll(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            f.hwmKb = std::atoll(line.c_str() + 6);
    }
    return f;
}

// A failed write goes unreported; the peak then still covers the time before the call.
void resetPeakMemory()
{
    // Writing 5 to clear_refs sets the peak resident size back to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace granoscope::bench
