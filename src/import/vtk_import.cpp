// SPDX-License-Identifier: MIT
#include "import/vtk_import.h"

#include "import/contact_geometry.h"
#include "import/id_table.h"
#include "import/import_error.h"
#include "import/run_writer.h"
#include "import/saved_steps.h"
#include "import/vtk_reader.h"
#include "model/particle_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

namespace granoscope {

namespace {

namespace fs = std::filesystem;

// The array names each code writes (docs/import.md lists where they come from).
struct Preset {
    const char* name;
    const char* radius;
    const char* ids;        // particle ids, nullptr: the place in the file
    const char* contactIds; // "A,B", nullptr: the two points of each line
    const char* force;      // nullptr: the code's contact files cannot be imported
};
// A null contactIds makes readContacts take each contact from a line between two points. A null
// force makes classify refuse a contact series unless --contact-force names an array.
constexpr Preset Presets[] = {
    {"yade", "radii", "id", nullptr, "forceN"},
    {"liggghts", "radius", "id", "id1,id2", "force"},
    {"mercury", "Radius", nullptr, nullptr, nullptr},
};

// The result holds at least one item and keeps empty ones: "id1,id2" gives two names, "id1," gives
// "id1" and an empty string. settingsFor relies on this to notice a missing name.
std::vector<std::string> splitComma(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

std::string joinNames(const std::vector<std::string>& names)
{
    if (names.empty())
        return "none";
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

// The last run of digits in a file name (without its folder), and the name
// with every digit run replaced by '#': files of one series share that pattern.
std::pair<std::optional<double>, std::string> nameNumber(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    std::string pattern;
    std::optional<double> last;
    // For "run2/dump_0100_v3.vtk" the number is 3 and the pattern is "run2/dump_#_v#.vtk". Digits
    // in the folder are kept, so equally named files in two folders form two series.
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] >= '0' && name[i] <= '9') {
            std::size_t j = i;
            while (j < name.size() && name[j] >= '0' && name[j] <= '9')
                ++j;
            last = std::stod(name.substr(i, j - i));
            pattern += '#';
            i = j;
        } else {
            pattern += name[i++];
        }
    }
    return {last, (fs::path(path).parent_path() / pattern).string()};
}

struct Series {
    std::string name; // the .pvd file, or the pattern of the listed files
    std::vector<SeriesFile> files;
};

struct Settings {
    std::vector<std::string> radius; // candidates, the first present is used
    std::optional<std::string> ids;
    std::optional<std::pair<std::string, std::string>> contactIds;
    std::optional<std::string> force;
    int u = 0, v = 1, w = 2; // the coordinates taken as x and y, and the one left out
    // Turns off the flatness check in readParticles, since a projection was asked for.
    bool planeGiven = false;
    const char* preset = nullptr;
};

// An array named by an option comes before the preset's name, and that comes before the default.
// The guessed preset counts only when --preset is absent.
Settings settingsFor(const ImportOptions& o, const std::optional<std::string>& guessed)
{
    Settings s;
    const Preset* p = nullptr;
    if (const auto name = o.preset ? o.preset : guessed) {
        for (const Preset& q : Presets)
            if (*name == q.name)
                p = &q;
        if (!p)
            throw ImportError("--preset", 0,
                              "expected yade, liggghts or mercury, got \"" + *name + "\"");
        s.preset = p->name;
    }
    if (o.particleRadius)
        s.radius = {*o.particleRadius};
    else if (p)
        s.radius = {p->radius};
    else
        s.radius = {"radius", "Radius", "radii"};
    // With neither an option nor a name from the preset, ids stays empty and readParticles numbers
    // the particles by their place in the file.
    if (o.particleIds)
        s.ids = *o.particleIds;
    else if (p && p->ids)
        s.ids = p->ids;
    std::optional<std::string> cids = o.contactIds;
    if (!cids && p && p->contactIds)
        cids = p->contactIds;
    if (cids) {
        // Only two non-empty names pass: "id1", "id1," and "a,b,c" are all refused.
        const auto two = splitComma(*cids);
        if (two.size() != 2 || two[0].empty() || two[1].empty())
            throw ImportError("--contact-ids", 0,
                              "expected two array names A,B, got \"" + *cids + "\"");
        s.contactIds = std::make_pair(two[0], two[1]);
    }
    // A preset without a force name must leave this empty and not fall back to "force": classify
    // reads the empty value as contact files that cannot be imported.
    if (o.contactForce)
        s.force = *o.contactForce;
    else if (p)
        s.force = p->force ? std::optional<std::string>(p->force) : std::nullopt;
    else
        s.force = "force";
    // u, v and w index the x, y, z triples of coordinates and force vectors. With xz, u is 0 and v
    // is 2, so z becomes the run's y and coordinate 1 is left out.
    if (o.plane) {
        s.planeGiven = true;
        if (*o.plane == "xy")
            s.u = 0, s.v = 1, s.w = 2;
        else if (*o.plane == "xz")
            s.u = 0, s.v = 2, s.w = 1;
        else if (*o.plane == "yz")
            s.u = 1, s.v = 2, s.w = 0;
        else
            throw ImportError("--plane", 0, "expected xy, xz or yz, got \"" + *o.plane + "\"");
    }
    return s;
}

// The note of a run with contacts between discs farther apart than twice
// the sum of their radii: most likely pairs across a periodic side.
std::string farApartNote(std::int64_t n)
{
    return std::to_string(n) +
           " contacts join discs farther apart than twice the sum of their radii: if the run is "
           "periodic, give --periodic LX[,LY] so that contacts reach across its sides";
}

bool tooFarApart(const ImportedElement& a, const ImportedElement& b, double wrapX, double wrapY)
{
    // Wrapping takes the nearest periodic image: with wrapX = 10, discs at x = 0.5 and 9.5 give dx
    // = 9, then 9 - 10 * 1 = -1. A length of 0 leaves that direction as it is.
    double dx = b.x - a.x, dy = b.y - a.y;
    if (wrapX > 0)
        dx -= wrapX * std::nearbyint(dx / wrapX);
    if (wrapY > 0)
        dy -= wrapY * std::nearbyint(dy / wrapY);
    return std::hypot(dx, dy) > 2 * (a.rad + b.rad);
}

std::string fmt(double v)
{
    // Whole numbers print without decimals: 1200 gives "1200", while 0.25 gives "0.250000". The
    // bound of 1e15 keeps the cast within long long and sends infinities to the other branch.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    return std::to_string(v);
}

// Converts one set of VTK files into one run. run() groups the files into series, settles the
// array names, tells particle files from contact files and then converts step by step. The first
// step fixes the elements and the container; later steps refill elements_ and contacts_, and a
// copy of them goes to the writer thread. An object is meant for one call of run(), because the
// series, totals and report build up in its members.
class VtkImport {
  public:
    VtkImport(const ImportOptions& o, const ImportProgress& p) : opt_(o), progress_(p) {}
    ImportReport run();

    // Thrown by readParticles when a later step has another number of particles. Being a type of
    // its own, it lets run() tell this case, which it can recover from, from an ImportError, which
    // ends the import.
    struct CountChanged {};

  private:
    void buildSeries();
    std::optional<std::string> guessPreset();
    void classify();
    std::vector<std::string> particleArrays() const;
    void readParticles(const SeriesFile& f, bool first);
    void readContacts(const SeriesFile& particles, const SeriesFile& f);
    std::int32_t convert(std::size_t first, std::size_t last, bool optimistic, RunWriter& out,
                         std::optional<StepWriterThread>& writer);
    std::size_t chooseSteps(std::size_t& first, std::size_t& last);
    void noteDistance(const ImportedElement& a, const ImportedElement& b, const ImportedContact&)
    {
        farApart_ += tooFarApart(a, b, wrapX_, wrapY_) ? 1 : 0;
    }

    // Both are references, so the options and the progress callback must outlive the object.
    const ImportOptions& opt_;
    const ImportProgress& progress_;
    Settings set_;
    std::vector<Series> series_;
    // These two point into series_, and contactAt_ points into the files of one of its entries, so
    // series_ must not change once classify() has run.
    const Series* particles_ = nullptr;
    const Series* contactSeries_ = nullptr;
    std::map<double, const SeriesFile*> contactAt_;
    std::string radiusName_;
    // Bytes of all the files in the series, and of those converted so far; both serve the progress
    // callback.
    std::int64_t total_ = 0, done_ = 0;

    RunLayout layout_;
    // Turns a particle id into its index in elements_. Built from the first step and used for
    // later steps and for contacts.
    IdTable ids_;
    bool hasIds_ = false;
    std::vector<std::int64_t> idOf_; // id of each element
    std::vector<ImportedElement> elements_;
    // For each element, the stamp of the step that last filled it. A value equal to stamp_ means
    // that the element was already filled in the step being read.
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    // Particle count of the step that caused CountChanged, kept for the message in convert().
    std::size_t changedCount_ = 0;
    std::vector<ImportedContact> contacts_;
    // Periodic lengths along the run's x and y; 0 means that the direction does not wrap.
    double wrapX_ = 0, wrapY_ = 0;
    std::int64_t farApart_ = 0; // contacts between discs too far apart to touch
    // Largest spread along the left-out coordinate that still counts as flat, set from the first
    // step.
    double wLimit_ = 0;
    std::string firstLabel_;
    ImportReport report_;
};

// Fills series_ with the .pvd series in the order given, followed by the listed files grouped by
// name pattern. The files of a group are sorted by number, so the order on the command line does
// not matter within it.
void VtkImport::buildSeries()
{
    if (opt_.files.empty())
        throw ImportError("vtk", 0, "no files to import");
    std::vector<std::pair<std::string, std::vector<SeriesFile>>> lists; // pattern -> files
    for (const std::string& f : opt_.files) {
        // Dropping .gz first lets a packed file join the series of its unpacked neighbours, and
        // lets "x.pvd.gz" be treated as a .pvd file. The path with its .gz is still the one that
        // is opened.
        const std::string plain =
            f.size() > 3 && f.compare(f.size() - 3, 3, ".gz") == 0 ? f.substr(0, f.size() - 3) : f;
        if (plain.size() > 4 && plain.compare(plain.size() - 4, 4, ".pvd") == 0) {
            series_.push_back({f, readPvdSeries(f)});
            continue;
        }
        const auto named = nameNumber(plain);
        const auto& number = named.first;
        const auto& pattern = named.second;
        SeriesFile sf;
        sf.path = f;
        // A name without digits gets key 0. Its pattern is then its own path, so two such files
        // meet in one series only when the same name is listed twice or beside its .gz copy, and
        // the check for equal numbers refuses that.
        sf.key = number.value_or(0);
        sf.label = number ? "step " + fmt(*number) : "file " + fs::path(f).filename().string();
        // A copy: clang 14 lets no lambda capture a structured binding.
        auto it = std::find_if(lists.begin(), lists.end(),
                               [&, key = pattern](const auto& l) { return l.first == key; });
        if (it == lists.end()) {
            lists.push_back({pattern, {}});
            // push_back may move the vector's storage, so the iterator has to be taken anew.
            it = lists.end() - 1;
        }
        it->second.push_back(std::move(sf));
    }
    for (auto& [pattern, files] : lists) {
        std::stable_sort(files.begin(), files.end(),
                         [](const SeriesFile& a, const SeriesFile& b) { return a.key < b.key; });
        // Equal keys are neighbours after the sort. "dump_7.vtk" and "dump_07.vtk" share a pattern
        // and both read as 7, so their order would be undecided and they are refused.
        for (std::size_t i = 1; i < files.size(); ++i)
            if (files[i].key == files[i - 1].key)
                throw ImportError(files[i].path, 0,
                                  "the same number in its name as " + files[i - 1].path +
                                      ": the files of a series are ordered by the last number "
                                      "in their names");
        // The members are initialised in order, so the path is copied before the list is moved
        // away.
        series_.push_back({files.front().path, std::move(files)});
    }
    if (series_.size() > 2)
        throw ImportError(series_[2].name, 0,
                          "a third series of files besides " + series_[0].name + " and " +
                              series_[1].name +
                              ": expected the particle files and, optionally, the contact files");
}

void VtkImport::classify()
{
    // Decides the role of each series from its first file alone, by the names of the point arrays
    // it lists. No array is asked for by name, as only the names matter here.
    std::vector<int> holds(series_.size(), 0);
    std::vector<VtkData> firsts;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        firsts.push_back(readVtkFile(series_[i].files.front().path, {}, false));
        for (const std::string& r : set_.radius)
            if (firsts.back().hasPointArray(r)) {
                holds[i] = 1;
                // One radius name serves the whole import: readParticles asks for this same array
                // in each step.
                if (radiusName_.empty() || i == 0)
                    radiusName_ = r;
                break;
            }
    }
    const int withRadius = std::count(holds.begin(), holds.end(), 1);
    if (withRadius == 0) {
        const VtkData& d = firsts.front();
        throw ImportError(series_.front().files.front().path, 0,
                          "no point array " + joinNames(set_.radius) +
                              " of the particle radii (its point arrays: " +
                              joinNames(d.pointArrayNames) + "); name it with --particles-radius");
    }
    if (withRadius == 2)
        throw ImportError(series_[1].files.front().path, 0,
                          "both series hold particles (a point array " + radiusName_ +
                              "): expected the particle files and, optionally, the contact files");
    // Exactly one series holds the radii here, so the other one, if present, is taken as the
    // contacts. With holds = {0, 1}, pi is 1 and the contacts are series 0.
    const std::size_t pi = holds[0] == 1 ? 0 : 1;
    particles_ = &series_[pi];
    if (series_.size() == 2) {
        contactSeries_ = &series_[1 - pi];
        if (!set_.force)
            throw ImportError(contactSeries_->files.front().path, 0,
                              "MercuryDPM's interaction files name no particles: import its "
                              ".fstat file with granoscope-import mercury, or name the arrays "
                              "with --contact-ids A,B and --contact-force NAME");
        // Keyed by step, so convert() can find the contact file of a particle file whatever place
        // it has in its own series.
        for (const SeriesFile& f : contactSeries_->files)
            contactAt_[f.key] = &f;
    }
}

// The first step fixes the number, order and ids of the elements as well as the container, so a
// call with first set must come before the others. Later steps only bring new positions and radii,
// placed by id. A changed count throws before elements_ is touched; other errors may leave it
// partly updated.
void VtkImport::readParticles(const SeriesFile& f, bool first)
{
    std::vector<std::string> wanted = {radiusName_};
    if (set_.ids)
        wanted.push_back(*set_.ids);
    const VtkData d = readVtkFile(f.path, wanted, false);
    const VtkArray* rad = d.pointArray(radiusName_);
    if (!rad)
        throw ImportError(f.path, 0,
                          "no point array \"" + radiusName_ +
                              "\" of the particle radii (its "
                              "point arrays: " +
                              joinNames(d.pointArrayNames) + ")");
    // The values are indexed by point number below without a further check, so there must be one
    // single value for each point.
    if (rad->components != 1 || rad->tuples() != d.points)
        throw ImportError(f.path, 0,
                          "the point array \"" + radiusName_ + "\" holds " +
                              std::to_string(rad->tuples()) + " values of " +
                              std::to_string(rad->components) + " components for " +
                              std::to_string(d.points) + " points");
    const VtkArray* idArray = nullptr;
    if (set_.ids) {
        idArray = d.pointArray(*set_.ids);
        if (!idArray)
            throw ImportError(f.path, 0,
                              "no point array \"" + *set_.ids +
                                  "\" of the particle ids (its point "
                                  "arrays: " +
                                  joinNames(d.pointArrayNames) + ")");
        if (idArray->components != 1 || idArray->tuples() != d.points)
            throw ImportError(f.path, 0,
                              "the point array \"" + *set_.ids + "\" has " +
                                  std::to_string(idArray->tuples()) + " values for " +
                                  std::to_string(d.points) + " points");
    }
    const std::size_t n = static_cast<std::size_t>(d.points);
    // Ids come as doubles. Up to 9e15, just below 2^53, a double holds whole numbers exactly, so
    // the cast loses nothing; a NaN fails the first test because it is unequal to itself. Without
    // an id array the ids are 1, 2, 3 and so on by place.
    const auto idAt = [&](std::size_t i) -> std::int64_t {
        if (!idArray)
            return static_cast<std::int64_t>(i) + 1;
        const double v = idArray->values[i];
        if (v != std::floor(v) || std::fabs(v) > 9e15)
            throw ImportError(f.path, 0,
                              "particle " + std::to_string(i + 1) + ": the id " + fmt(v) +
                                  " in \"" + *set_.ids + "\" is no whole number");
        return static_cast<std::int64_t>(v);
    };
    const auto elementAt = [&](std::size_t i) {
        ImportedElement el;
        el.x = d.coords[3 * i + static_cast<std::size_t>(set_.u)];
        el.y = d.coords[3 * i + static_cast<std::size_t>(set_.v)];
        el.rad = rad->values[i];
        return el;
    };
    // The extent along the left-out coordinate, needed for the flatness check at the end. The
    // first particle sets both ends, so the starting zeros do not widen it.
    double wlo = 0, whi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = d.coords[3 * i + static_cast<std::size_t>(set_.w)];
        wlo = i == 0 ? w : std::min(wlo, w);
        whi = i == 0 ? w : std::max(whi, w);
    }
    if (first) {
        if (n == 0)
            throw ImportError(f.path, 0,
                              "no particles in the first imported step (" + f.label + ")");
        // The four wall segments are elements too: with room for 1000 elements and walls asked
        // for, at most 996 discs fit.
        if (n + (opt_.wallSegments ? 4u : 0u) > static_cast<std::size_t>(opt_.capacity.elements))
            throw ImportError(f.path, 0,
                              std::to_string(n) + " particles at " + f.label +
                                  ": a Granoscope run holds at most " +
                                  std::to_string(opt_.capacity.elements) + " elements");
        // Elements in the order of the particle ids.
        std::vector<std::pair<std::int64_t, std::size_t>> order(n);
        // Ids 7, 3, 5 sort to 3, 5, 7 and become elements 1, 2 and 3, while the second part of
        // each pair remembers the place in the file. Sorting also brings equal ids side by side
        // for the check that follows.
        for (std::size_t i = 0; i < n; ++i)
            order[i] = {idAt(i), i};
        std::sort(order.begin(), order.end());
        for (std::size_t k = 1; k < n; ++k)
            if (order[k].first == order[k - 1].first)
                throw ImportError(f.path, 0,
                                  "the particle id " + std::to_string(order[k].first) +
                                      " appears twice at " + f.label);
        elements_.resize(n);
        idOf_.resize(n);
        double maxRad = 0;
        for (std::size_t k = 0; k < n; ++k) {
            elements_[k] = elementAt(order[k].second);
            idOf_[k] = order[k].first;
            maxRad = std::max(maxRad, elements_[k].rad);
        }
        ids_.build(idOf_);
        // Zero marks an element as not yet seen; stamp_ is raised before its first use, so it does
        // not match these marks.
        seen_.assign(n, 0);
        hasIds_ = idArray != nullptr;
        wLimit_ = 0.01 * maxRad;
        // The container: the box around the discs of the first step.
        double x1 = std::numeric_limits<double>::max(), y1 = x1, x2 = -x1, y2 = -x1;
        // The start values are the largest and the lowest double, so the first disc replaces all
        // four; n > 0 was checked above. A disc at x = 2 with radius 0.5 makes the box reach at
        // least from 1.5 to 2.5.
        for (const ImportedElement& e : elements_) {
            x1 = std::min(x1, e.x - e.rad);
            x2 = std::max(x2, e.x + e.rad);
            y1 = std::min(y1, e.y - e.rad);
            y2 = std::max(y2, e.y + e.rad);
        }
        layout_.x1 = x1;
        layout_.x2 = x2;
        layout_.y1 = y1;
        layout_.y2 = y2;
        layout_.discGrains.assign(n, 1);
        // Left, right, bottom and top side of the box, each as a grain of one segment.
        if (opt_.wallSegments)
            layout_.segments = {
                {x1, y1, x1, y2}, {x2, y1, x2, y2}, {x1, y1, x2, y1}, {x1, y2, x2, y2}};
        firstLabel_ = f.label;
    } else {
        if (n != elements_.size()) {
            // Stored while elements_ still has the old size, so that convert() can report both
            // counts.
            changedCount_ = n;
            throw CountChanged{};
        }
        // A new stamp makes the marks of earlier steps stale without clearing the vector.
        ++stamp_;
        // The file may list the particles in another order at each step. As n equals the number of
        // elements, each id must be known and none may come twice, the loop fills each element
        // exactly once and leaves no position from the step before.
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t id = idAt(i);
            const int e = ids_.find(id);
            if (e < 0)
                throw ImportError(f.path, 0,
                                  "the particle id " + std::to_string(id) + " is not in " +
                                      firstLabel_ + ", the first imported step");
            const auto ue = static_cast<std::size_t>(e);
            if (seen_[ue] == stamp_)
                throw ImportError(f.path, 0,
                                  "the particle id " + std::to_string(id) + " appears twice at " +
                                      f.label);
            seen_[ue] = stamp_;
            elements_[ue] = elementAt(i);
        }
    }
    // Only the spread counts, not the offset: a flat run at z = 5 passes. With a largest radius of
    // 0.5 in the first step, the limit is 0.005. The test runs on later steps too, so a run that
    // leaves its plane midway is stopped there.
    if (!set_.planeGiven && whi - wlo > wLimit_) {
        throw ImportError(f.path, 0,
                          "a 3D run: " + std::string(1, "xyz"[set_.w]) + " spans " +
                              std::to_string(whi - wlo) + " at " + f.label +
                              ", more than a hundredth of the largest radius; give --plane xy, "
                              "xz or yz to import the run's projection on that plane");
    }
}

// elements_ must already hold the same step, because positions and radii enter each contact;
// convert() therefore calls this after readParticles.
void VtkImport::readContacts(const SeriesFile& pf, const SeriesFile& f)
{
    contacts_.clear();
    std::vector<std::string> wanted;
    if (set_.force)
        wanted.push_back(*set_.force);
    if (set_.contactIds) {
        wanted.push_back(set_.contactIds->first);
        wanted.push_back(set_.contactIds->second);
    }
    // The last argument asks for the lines, which are needed only when no id arrays name the two
    // particles.
    const VtkData d = readVtkFile(f.path, wanted, !set_.contactIds);
    // Each call throws, so the code after it can use the array pointers without testing them
    // again.
    const auto missing = [&](const std::string& what, const std::string& name) {
        throw ImportError(f.path, 0,
                          "no array \"" + name + "\" of the " + what +
                              " (its point arrays: " + joinNames(d.pointArrayNames) +
                              "; its cell arrays: " + joinNames(d.cellArrayNames) + ")");
    };
    // The contacts are the points or the cells that carry the two id
    // arrays, or else the lines between two particles' points.
    bool onPoints = false;
    std::int64_t count = 0;
    const VtkArray *a = nullptr, *b = nullptr;
    if (set_.contactIds) {
        const auto& [an, bn] = *set_.contactIds;
        // Both arrays must be found in the same place, points first and then cells. One on the
        // points and the other on the cells does not count as a pair.
        if ((a = d.pointArray(an)) && (b = d.pointArray(bn))) {
            onPoints = true;
            count = d.points;
        } else if ((a = d.cellArray(an)) && (b = d.cellArray(bn))) {
            count = d.cells;
        } else {
            // Names the first array when it is nowhere in the file, else the second.
            missing("particle ids", d.hasPointArray(an) || d.hasCellArray(an) ? bn : an);
        }
        if (a->components != 1 || b->components != 1 || a->tuples() != count ||
            b->tuples() != count)
            throw ImportError(f.path, 0,
                              "the id arrays \"" + an + "\" and \"" + bn +
                                  "\" need one value for each " + (onPoints ? "point" : "cell"));
    } else {
        count = static_cast<std::int64_t>(d.lines.size());
    }
    // The forces are looked up where the ids were found, so that one index fits both. Lines are
    // cells, so their forces are cell arrays. classify() has made sure that set_.force holds a
    // name whenever there are contact files.
    const VtkArray* force = onPoints ? d.pointArray(*set_.force) : d.cellArray(*set_.force);
    if (!force)
        missing(onPoints ? "contact forces (a point array)" : "contact forces (a cell array)",
                *set_.force);
    const std::int64_t forceTuples = onPoints ? d.points : d.cells;
    if (force->tuples() != forceTuples || (force->components != 1 && force->components < 2))
        throw ImportError(f.path, 0,
                          "the force array \"" + *set_.force + "\" holds " +
                              std::to_string(force->tuples()) + " values for " +
                              std::to_string(forceTuples) + (onPoints ? " points" : " cells"));
    // Checked before room is reserved, so an oversized step fails with a message and not by using
    // up memory.
    if (count > opt_.capacity.contacts)
        throw ImportError(f.path, 0,
                          std::to_string(count) + " contacts at " + f.label +
                              ": a Granoscope step holds at most " +
                              std::to_string(opt_.capacity.contacts));
    // Returns the index in elements_, counted from 0. The contact number k also counts from 0 and
    // is shown from 1 in the messages.
    const auto element = [&](double id, std::int64_t k) {
        if (id != std::floor(id) || std::fabs(id) > 9e15)
            throw ImportError(f.path, 0,
                              "contact " + std::to_string(k + 1) + ": the particle id " + fmt(id) +
                                  " is no whole number");
        const int e = ids_.find(static_cast<std::int64_t>(id));
        if (e < 0)
            throw ImportError(f.path, 0,
                              "contact " + std::to_string(k + 1) + " names the particle id " +
                                  fmt(id) + ", which is not in " + pf.path);
        return e;
    };
    contacts_.reserve(static_cast<std::size_t>(count));
    const auto comps = static_cast<std::size_t>(force->components);
    for (std::int64_t k = 0; k < count; ++k) {
        int e1 = 0, e2 = 0;
        std::size_t at = static_cast<std::size_t>(k); // index of its force tuple
        if (set_.contactIds) {
            e1 = element(a->values[at], k);
            e2 = element(b->values[at], k);
        } else {
            // A line's points: point p is the particle of id p when the
            // particles carry ids, else the particle in place p + 1.
            const auto& line = d.lines[static_cast<std::size_t>(k)];
            // Without an id array, readParticles gave the particle in place p the id p + 1, so a
            // line from point 0 to point 4 joins ids 1 and 5. With one, the same line joins ids 0
            // and 4.
            e1 = element(static_cast<double>(line[0] + (hasIds_ ? 0 : 1)), k);
            e2 = element(static_cast<double>(line[1] + (hasIds_ ? 0 : 1)), k);
            // The force array has one value for each cell, and a line's place among the lines need
            // not be its cell's number, so the index is taken from lineCells.
            at = static_cast<std::size_t>(d.lineCells[static_cast<std::size_t>(k)]);
        }
        ContactSource s;
        // Element numbers start at 1, since 0 as the second element stands for a wall in
        // ImportedContact; e1 and e2 are indices from 0.
        s.e1 = e1 + 1;
        s.e2 = e2 + 1;
        // The components of a tuple lie side by side: with 3 components, contact 2 starts at value
        // 6.
        const double* fv = force->values.data() + at * comps;
        if (comps == 1) {
            s.fn = fv[0];
        } else {
            s.vector = true;
            // The force vector is projected on the same plane as the positions. A vector of two
            // components has no z, so with the plane xz or yz its second part is taken as 0. u is
            // at most 1, so reading fv[u] stays inside the tuple.
            s.fx = fv[set_.u];
            s.fy = comps > static_cast<std::size_t>(set_.v) ? fv[set_.v] : 0.0;
        }
        // Only contacts stored as points bring a position of their own; for the others s.point is
        // not set here.
        if (onPoints)
            s.point = std::array<double, 2>{d.coords[3 * at + static_cast<std::size_t>(set_.u)],
                                            d.coords[3 * at + static_cast<std::size_t>(set_.v)]};
        contacts_.push_back(makeContact(s, elements_[static_cast<std::size_t>(e1)],
                                        elements_[static_cast<std::size_t>(e2)], wrapX_, wrapY_));
        noteDistance(elements_[static_cast<std::size_t>(e1)],
                     elements_[static_cast<std::size_t>(e2)], contacts_.back());
    }
}

// Steps are numbered from 1 in the order converted, whatever numbers the source uses, so the value
// returned is also how many there are. Their source labels go along with each submitted step.
std::int32_t VtkImport::convert(std::size_t first, std::size_t last, bool optimistic,
                                RunWriter& out, std::optional<StepWriterThread>& writer)
{
    std::int32_t istep = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const SeriesFile& f = particles_->files[i];
        const bool isFirst = i == first;
        try {
            readParticles(f, isFirst);
        } catch (const CountChanged&) {
            // While optimistic, the exception goes on to run(), which picks a stretch and starts
            // again. Otherwise the steps are already fixed and a changed count is an error.
            if (optimistic)
                throw;
            throw ImportError(f.path, 0,
                              "the particle count changes inside --times " +
                                  opt_.times.value_or("") + ": " +
                                  std::to_string(elements_.size()) + " at " + firstLabel_ + ", " +
                                  std::to_string(changedCount_) + " at " + f.label);
        }
        ++istep;
        if (isFirst) {
            // The input file and the output header need the elements and layout of the first step.
            // They are written before the thread starts, because from then on the thread uses out
            // and reads layout_, and neither may be touched here until it has finished.
            out.writeInput(layout_, elements_);
            out.writeOutputHeader(layout_);
            writer.emplace(out, layout_);
        }
        if (contactSeries_) {
            // The keys must be equal as numbers, not as text: "particles_0100.vtk" and
            // "contacts_100.vtk" both have key 100 and belong together.
            const auto it = contactAt_.find(f.key);
            if (it == contactAt_.end())
                throw ImportError(f.path, 0,
                                  f.label + " has no contact file in " + contactSeries_->name +
                                      " (its files are matched to the particle files by " +
                                      (f.line > 0 ? "timestep" : "the number in their names") +
                                      ")");
            readContacts(f, *it->second);
            report_.contacts += static_cast<std::int64_t>(contacts_.size());
            report_.mostContacts =
                std::max(report_.mostContacts, static_cast<std::int32_t>(contacts_.size()));
            std::error_code ec;
            done_ += static_cast<std::int64_t>(fs::file_size(it->second->path, ec));
        }
        // submit copies the elements and contacts, so both vectors can be refilled for the next
        // step while this one is being written. Passing the full number of contacts means that the
        // rotations of all of them are averaged; without contact files the pointer is null and the
        // number is 0.
        writer->submit(istep, elements_, nullptr, static_cast<int>(contacts_.size()),
                       contactSeries_ ? &contacts_ : nullptr, f.label);
        std::error_code ec;
        done_ += static_cast<std::int64_t>(fs::file_size(f.path, ec));
        // total_ counts all the files of the series, so the progress can end below it when steps
        // are left out.
        if (progress_)
            progress_(done_, total_);
    }
    return istep;
}

// Without --times: every step, unless the particle count changes (then the
// longest stretch with one count); with it, the steps inside the range.
std::size_t VtkImport::chooseSteps(std::size_t& first, std::size_t& last)
{
    const auto& files = particles_->files;
    if (!opt_.times) {
        first = 0;
        last = files.size() - 1;
        return files.size();
    }
    // A malformed range leaves r empty, so the loop tests no file and the import ends with the
    // error below.
    const auto r = parseTimeRange(*opt_.times);
    std::optional<std::size_t> a, b;
    // With keys 0, 100, 200, 300 and the range 100:250, a becomes 1 and b becomes 2. Both ends of
    // the range are included.
    for (std::size_t i = 0; r && i < files.size(); ++i)
        if (files[i].key >= r->first && files[i].key <= r->second) {
            if (!a)
                a = i;
            b = i;
        }
    if (!a)
        throw ImportError(particles_->name, 0, "no step lies within --times " + *opt_.times);
    first = *a;
    last = *b;
    return last - first + 1;
}

// Without --preset or array names: the code whose arrays the first files
// have, if any (YADE: radii and id; LIGGGHTS: radius and id, and contacts
// with id1 and id2; MercuryDPM: Radius).
std::optional<std::string> VtkImport::guessPreset()
{
    // Any array name given by hand switches the guess off, so names from a preset are not mixed in
    // unasked.
    if (opt_.preset || opt_.particleRadius || opt_.particleIds || opt_.contactIds ||
        opt_.contactForce)
        return std::nullopt;
    std::vector<VtkData> firsts;
    for (const Series& s : series_)
        firsts.push_back(readVtkFile(s.files.front().path, {}, false));
    // The test is put to one file at a time, so two arrays asked for together must be in the same
    // file.
    const auto any = [&](const auto& test) {
        return std::any_of(firsts.begin(), firsts.end(), test);
    };
    std::optional<std::string> guess;
    // The first match wins. Two series with radius and id but without the cell arrays id1 and id2
    // do not pass as liggghts, because that preset would then look for contact ids that are not
    // there.
    if (any([](const VtkData& d) { return d.hasPointArray("radii") && d.hasPointArray("id"); }))
        guess = "yade";
    else if (any([](const VtkData& d) {
                 return d.hasPointArray("radius") && d.hasPointArray("id");
             }) &&
             (firsts.size() == 1 ||
              any([](const VtkData& d) { return d.hasCellArray("id1") && d.hasCellArray("id2"); })))
        guess = "liggghts";
    else if (any([](const VtkData& d) { return d.hasPointArray("Radius"); }))
        guess = "mercury";
    if (guess)
        report_.notes.push_back(std::string("the files have the arrays ") +
                                (*guess == "yade"       ? "YADE"
                                 : *guess == "liggghts" ? "LIGGGHTS"
                                                        : "MercuryDPM") +
                                " writes: read as with --preset " + *guess);
    return guess;
}

ImportReport VtkImport::run()
{
    // The order matters: guessPreset reads the first file of each series, settingsFor needs its
    // guess, and classify needs the radius and force names that settingsFor chose.
    buildSeries();
    set_ = settingsFor(opt_, guessPreset());
    if (opt_.periodic)
        if (const auto w = parsePeriodicLengths(*opt_.periodic)) {
            wrapX_ = w->first;
            wrapY_ = w->second;
        }
    classify();
    for (const Series& s : series_)
        for (const SeriesFile& f : s.files) {
            std::error_code ec;
            const auto size = fs::file_size(f.path, ec);
            // A file whose size cannot be read counts as 0 here; opening it later is what reports
            // a real problem.
            total_ += ec ? 0 : static_cast<std::int64_t>(size);
        }
    if (!contactSeries_)
        report_.notes.push_back("no contact files: the run has no contacts");
    if (set_.planeGiven)
        report_.notes.push_back("the run is taken in the " + *opt_.plane + " plane; " +
                                std::string(1, "xyz"[set_.w]) + " is ignored");

    std::size_t first = 0, last = 0;
    chooseSteps(first, last);
    // Without --times the counts are taken to be equal, which saves a first pass over all the
    // files; only when that proves wrong does the loop go round again.
    bool optimistic = !opt_.times;
    for (;;) {
        // Created anew in each round. When the first attempt is given up, its writer is destroyed
        // on the way to the next round, which removes the temporary files before new ones are
        // opened.
        RunWriter out(opt_.outDir);
        std::int32_t istep = 0;
        try {
            // The helper stops the writer thread before it lets an exception out, so nothing still
            // uses out or layout_ when the handler below runs.
            istep = convertWithWriterThread([&](std::optional<StepWriterThread>& writer) {
                return convert(first, last, optimistic, out, writer);
            });
        } catch (const CountChanged&) {
            // The particle count changes: count every step's particles, then
            // convert the longest stretch with one count.
            std::vector<SavedStep> steps;
            for (const SeriesFile& f : particles_->files)
                steps.push_back({f.key, f.label, readVtkFile(f.path, {}, false).points, 0});
            // Particle counts of 100, 100, 120, 120, 120 give first = 2 and last = 4. The steps
            // before them are named in the note.
            const Stretch s = chooseStretch(steps, std::nullopt, particles_->name, "step");
            if (s.note)
                report_.notes.push_back(particles_->name + ": " + *s.note);
            first = s.first;
            last = s.last;
            // The chosen steps were just counted and agree, so a change found in the second round
            // is reported as an error and the loop cannot repeat without end.
            optimistic = false;
            // The totals of the abandoned round would otherwise be added to those of the next. The
            // ids, layout and marks need no reset here, as readParticles rebuilds them at the
            // first step.
            report_.contacts = 0;
            report_.mostContacts = 0;
            farApart_ = 0;
            done_ = 0;
            continue;
        }
        // The writer thread has finished by now, so all the steps are written before the files get
        // their final names.
        out.commit();
        if (farApart_ > 0)
            report_.notes.push_back(farApartNote(farApart_));
        report_.steps = istep;
        // Each disc and each wall segment is one grain and one element: 1000 discs with walls give
        // 1004 of both.
        report_.grains = static_cast<int>(layout_.discGrains.size() + layout_.segments.size());
        report_.elements = static_cast<int>(elements_.size() + layout_.segments.size());
        report_.bytesRead = done_;
        return report_;
    }
}

} // namespace

ImportReport importVtk(const ImportOptions& options, const ImportProgress& progress)
{
    // A new object for each call, so no state passes from one import to the next.
    return VtkImport(options, progress).run();
}

} // namespace granoscope
