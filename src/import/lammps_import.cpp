// SPDX-License-Identifier: MIT
#include "import/lammps_import.h"

#include "import/id_table.h"
#include "import/lammps_dump.h"
#include "import/line_reader.h"
#include "import/run_writer.h"
#include "import/saved_steps.h"
#include "model/particle_model.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <unordered_map>

namespace granoscope {

namespace {

using namespace lammps;

// Converts a LAMMPS atom dump, with an optional dump of pair contacts, into a Granoscope run. The
// first imported step fixes the elements, their grains and the id table; later steps must hold the
// same atoms and overwrite the element values in place. For each atom step the matching contact
// step is found by timestep, and its pairs are computed from the element positions just read, so
// atoms must be read before contacts. Each step then goes to a writer thread. A single pass is
// tried when no times are requested, and a changed particle count makes the import start over with
// a scan of the steps.
struct FirstAtom {
    std::int64_t id, mol;
    ImportedElement el;
};

// One object carries out one conversion: its readers, counters and tables move forward with the
// files and are not rewound, so a second attempt needs a new object.
class LammpsImport {
  public:
    // `optimistic`: convert every step in one pass, throwing CountChanged at the
    // first step whose particle count differs; otherwise find the steps first.
    LammpsImport(const ImportOptions& o, const ImportProgress& p, bool optimistic)
        : opt_(o), progress_(p), optimistic_(optimistic)
    {}
    ImportReport run();

    // Empty on purpose: it tells importLammps to change strategy and is not an error for the user.
    struct CountChanged {};

  private:
    void classifyFiles();
    void scanAtoms();
    void readAtomStep(LineReader& in, const DumpHeader& h, bool first);
    void buildLayout(LineReader& in, const DumpHeader& h, std::vector<FirstAtom>& atoms);
    void readContacts(const DumpHeader& atomHeader);
    void readEntries(const DumpHeader& lh, const DumpHeader& atomHeader);
    void report(std::int64_t extra = 0);
    // The steps of the stretch, read here and written by `writer` (made at
    // the first step); returns how many there were.
    std::int32_t readAndWriteSteps(const Stretch& s, RunWriter& out,
                                   std::optional<StepWriterThread>& writer);

    // Held by reference, so the options and the progress callback must outlive this object.
    const ImportOptions& opt_;
    const ImportProgress& progress_;
    bool optimistic_;
    std::vector<ElementText> texts_;
    std::string atomsFile_;
    std::optional<std::string> localFile_;
    std::vector<SavedStep> steps_;
    // scanBytes_ stays 0 when no scan is made, so progress then counts the conversion alone.
    std::int64_t scanBytes_ = 0, total_ = 0;

    std::unique_ptr<LineReader> atoms_, local_;
    // While true, localHeader_ describes a step whose entry rows have not been read yet, and
    // local_ stands at the first of them.
    bool localHave_ = false;
    DumpHeader localHeader_;
    LocalColumns localCols_;
    bool localColsSet_ = false;

    RunLayout layout_;
    // Maps an atom id to its zero-based element index; molOf_, elements_, seen_ and texts_ are all
    // indexed by that number.
    IdTable ids_;
    std::vector<std::int64_t> molOf_;
    std::vector<ImportedElement> elements_;
    // The stamp of the step in which each element was last read. Comparing it with stamp_ finds
    // repeated atoms without clearing the vector for each step.
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    std::vector<ImportedContact> contacts_;
    // The largest particle diameter of the first imported step; it is not known until buildLayout
    // has run.
    double zLimit_ = 0;
    // The widest z range met so far, which also keeps the note about varying z from being
    // repeated.
    double zSpread_ = 0;
    ImportReport report_;
    std::vector<std::string_view> fields_;
    std::int64_t firstTimestep_ = 0;
};

// Reads one header from each file to learn its kind, so the files may be given in either order.
// The conversion opens them again from the start.
void LammpsImport::classifyFiles()
{
    // More than two files means that index 2 exists; the message names that first surplus file.
    if (opt_.files.empty() || opt_.files.size() > 2)
        throw ImportError(opt_.files.empty() ? std::string("lammps") : opt_.files[2], 0,
                          "expected a dump custom file of the atoms and, optionally, a dump "
                          "local file of the contacts");
    std::optional<std::string> atoms;
    for (const std::string& f : opt_.files) {
        auto in = LineReader::openFile(f);
        DumpHeader h;
        if (!readDumpHeader(*in, h))
            throw ImportError(f, 0, "the file is empty: no dump step in it");
        std::optional<std::string>& slot = h.kind == DumpKind::Atoms ? atoms : localFile_;
        if (slot)
            throw ImportError(f, h.columnsLine,
                              std::string("a second dump ") +
                                  (h.kind == DumpKind::Atoms ? "of atoms" : "local") + " besides " +
                                  *slot);
        slot = f;
    }
    // At least one file was read and none was of atoms, so localFile_ must be set here.
    if (!atoms)
        throw ImportError(*localFile_, 0,
                          "this is a dump local file; the dump custom file of the atoms is "
                          "needed too");
    atomsFile_ = *atoms;
}

// Adds the finished scan to the current positions of both readers, giving one figure that runs on
// from the scan into the conversion.
void LammpsImport::report(std::int64_t extra)
{
    if (!progress_)
        return;
    std::int64_t done = scanBytes_ + extra;
    if (atoms_)
        done += atoms_->bytesConsumed();
    if (local_)
        done += local_->bytesConsumed();
    progress_(done, total_);
}

// Lists the steps without parsing their atom rows, so that a stretch can be chosen before anything
// is written. It also checks that each step has all its rows.
void LammpsImport::scanAtoms()
{
    auto in = LineReader::openFile(atomsFile_);
    // The atom dump is read twice, here and in the conversion, and the contact dump is counted
    // once: sizes of 100 and 30 give a total of 230. An atom size below zero counts as nothing.
    total_ = 2 * std::max<std::int64_t>(in->totalBytes(), 0);
    if (localFile_)
        total_ += std::max<std::int64_t>(LineReader::openFile(*localFile_)->totalBytes(), 0);
    DumpHeader h;
    while (readDumpHeader(*in, h)) {
        if (h.kind != DumpKind::Atoms)
            throw ImportError(atomsFile_, h.columnsLine,
                              "a dump local step inside the dump of the atoms");
        const std::int64_t got = in->skipLines(h.count);
        if (got < h.count)
            in->fail("the dump ends inside timestep " + std::to_string(h.timestep) +
                     ": NUMBER OF ATOMS is " + std::to_string(h.count) + ", but only " +
                     std::to_string(got) + " atom lines follow");
        // Equal timesteps are refused as well. readContacts depends on this order, since it moves
        // through the contact dump in one direction.
        if (!steps_.empty() && h.timestep <= static_cast<std::int64_t>(steps_.back().time))
            throw ImportError(atomsFile_, h.line,
                              "timestep " + std::to_string(h.timestep) + " follows timestep " +
                                  steps_.back().label + ": timesteps must grow");
        steps_.push_back(
            {static_cast<double>(h.timestep), std::to_string(h.timestep), h.count, h.line});
        if (progress_ && steps_.size() % 16 == 0)
            progress_(in->bytesConsumed(), total_);
    }
    scanBytes_ = in->bytesConsumed();
}

// Turns the atoms of the first imported step into the fixed tables of the run. It sorts the
// caller's vector by id, numbers the grains, and then places the atoms so that each grain's
// elements are contiguous.
void LammpsImport::buildLayout(LineReader& in, const DumpHeader& h, std::vector<FirstAtom>& atoms)
{
    // The four wall segments use up element capacity too: with room for 1000 elements, walls leave
    // 996 for atoms.
    if (atoms.size() + (opt_.wallSegments ? 4u : 0u) >
        static_cast<std::size_t>(opt_.capacity.elements))
        throw ImportError(in.name(), h.line,
                          std::to_string(atoms.size()) + " atoms in timestep " +
                              std::to_string(h.timestep) + ": a Granoscope run holds at most " +
                              std::to_string(opt_.capacity.elements) + " elements");
    std::sort(atoms.begin(), atoms.end(),
              [](const FirstAtom& a, const FirstAtom& b) { return a.id < b.id; });
    // After the sort, repeated ids are neighbours, so comparing each atom with the one before it
    // is enough.
    for (std::size_t i = 1; i < atoms.size(); ++i)
        if (atoms[i].id == atoms[i - 1].id)
            throw ImportError(in.name(), h.line,
                              "atom id " + std::to_string(atoms[i].id) +
                                  " appears twice in timestep " + std::to_string(h.timestep));
    // Grains in the order of their lowest atom id; a molecule's atoms (mol > 0)
    // form one grain, every other atom a grain of its own.
    std::unordered_map<std::int64_t, int> grainOfMol;
    std::vector<int> grainOf(atoms.size());
    int ngrain = 0;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (atoms[i].mol > 0) {
            // try_emplace assigns the next grain number if the molecule is new and otherwise
            // returns its existing one. Atoms 1 to 4 with mol 7, 0, 7, 3 get grains 0, 1, 0, 2.
            const auto [it, fresh] = grainOfMol.try_emplace(atoms[i].mol, ngrain);
            if (fresh)
                ++ngrain;
            grainOf[i] = it->second;
        } else {
            grainOf[i] = ngrain++;
        }
    }
    // The container holds the whole box, a tilted one's parallelogram included;
    // the walls are the box's sides.
    layout_.x1 = h.lo[0] + std::min(0.0, h.xy);
    layout_.x2 = h.hi[0] + std::max(0.0, h.xy);
    layout_.y1 = h.lo[1];
    layout_.y2 = h.hi[1];
    // These are the left, right, bottom and top sides. The upper ends are shifted by xy, so a
    // tilted box gets slanted left and right walls.
    if (opt_.wallSegments)
        layout_.segments = {{h.lo[0], h.lo[1], h.lo[0] + h.xy, h.hi[1]},
                            {h.hi[0], h.lo[1], h.hi[0] + h.xy, h.hi[1]},
                            {h.lo[0], h.lo[1], h.hi[0], h.lo[1]},
                            {h.lo[0] + h.xy, h.hi[1], h.hi[0] + h.xy, h.hi[1]}};
    layout_.discGrains.assign(static_cast<std::size_t>(ngrain), 0);
    for (const int g : grainOf)
        if (++layout_.discGrains[static_cast<std::size_t>(g)] > 32767)
            throw ImportError(in.name(), h.line,
                              "a molecule of timestep " + std::to_string(h.timestep) +
                                  " has more than 32767 atoms");
    // Element order: grain by grain, atom ids rising inside each (a stable bucket sort).
    std::vector<int> next(static_cast<std::size_t>(ngrain));
    // Each grain starts where the one before it ends. For the grain sizes 2, 1, 1 of the example
    // above, the starts are 0, 2, 3.
    for (int g = 1; g < ngrain; ++g)
        next[static_cast<std::size_t>(g)] = next[static_cast<std::size_t>(g) - 1] +
                                            layout_.discGrains[static_cast<std::size_t>(g) - 1];
    std::vector<std::int64_t> ids(atoms.size());
    std::vector<int> elementOf(atoms.size());
    elements_.resize(atoms.size());
    molOf_.resize(atoms.size());
    double maxRad = 0;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        // The increment reserves the grain's next place. In the same example atoms 1 to 4 become
        // elements 0, 2, 1, 3, so the two atoms of molecule 7 are adjacent.
        const int e = next[static_cast<std::size_t>(grainOf[i])]++;
        const auto ue = static_cast<std::size_t>(e);
        ids[i] = atoms[i].id;
        elementOf[i] = e;
        elements_[ue] = atoms[i].el;
        molOf_[ue] = atoms[i].mol;
        maxRad = std::max(maxRad, atoms[i].el.rad);
    }
    ids_.build(ids, elementOf);
    // Zero cannot be mistaken for a current stamp: stamp_ is raised before the rows of a step are
    // read, so it is already 1 in the first step.
    seen_.assign(elements_.size(), 0);
    texts_.resize(elements_.size());
    zLimit_ = 2 * maxRad;
}

// The first step is collected whole and handed to buildLayout, as no element numbers exist yet. In
// later steps each row is looked up by id and stored directly, so the order of the rows may change
// from step to step.
void LammpsImport::readAtomStep(LineReader& in, const DumpHeader& h, bool first)
{
    // Looked up again for each step, so the columns may be reordered or switch between plain and
    // scaled coordinates.
    const AtomColumns c = atomColumns(in, h);
    std::vector<FirstAtom> firstAtoms;
    // Room for the atoms the rest of the file can hold (a line has at least
    // two bytes), not for what a damaged count claims: the count is then
    // found wrong where the lines end, with its file and line.
    if (first) {
        // For example, 100 bytes left allow room for at most 51 atoms, whatever the count says.
        const std::int64_t left = std::max<std::int64_t>(in.totalBytes() - in.bytesConsumed(), 0);
        firstAtoms.reserve(static_cast<std::size_t>(std::min(h.count, left / 2 + 1)));
    }
    ++stamp_;
    double zlo = 0, zhi = 0;
    std::string_view line;
    for (std::int64_t k = 0; k < h.count; ++k) {
        if (!in.next(line))
            in.fail("the dump ends inside timestep " + std::to_string(h.timestep) +
                    ": NUMBER OF ATOMS is " + std::to_string(h.count) + ", but only " +
                    std::to_string(k) + " atom lines follow");
        splitFields(line, fields_);
        if (fields_.size() != c.count)
            in.fail("expected " + std::to_string(c.count) + " values as ITEM: ATOMS names, found " +
                    std::to_string(fields_.size()));
        const std::int64_t id = parseWhole(in, fields_[static_cast<std::size_t>(c.id)], "id");
        // Without a mol column each atom gets 0, which buildLayout treats as a grain of its own.
        const std::int64_t mol =
            c.mol >= 0 ? parseWhole(in, fields_[static_cast<std::size_t>(c.mol)], "mol") : 0;
        ImportedElement el;
        el.x = coordinate(parseReal(in, fields_[static_cast<std::size_t>(c.x)], "x"), c.xk, h, 0);
        // y has to be converted before the tilt correction, which uses it as a height. With xy =
        // 2, a box 10 high and y 5 above its bottom, x moves by 1.
        el.y = coordinate(parseReal(in, fields_[static_cast<std::size_t>(c.y)], "y"), c.yk, h, 1);
        // A scaled position in a tilted box moves along x with its height.
        if (c.xk == Coord::Scaled && h.xy != 0)
            el.x += h.xy * (el.y - h.lo[1]) / (h.hi[1] - h.lo[1]);
        el.rad = parseReal(in, fields_[static_cast<std::size_t>(c.size)], "radius");
        if (c.diameter)
            el.rad *= 0.5;
        if (c.z >= 0) {
            const double z =
                coordinate(parseReal(in, fields_[static_cast<std::size_t>(c.z)], "z"), c.zk, h, 2);
            // The range starts at the first atom's z. Starting from 0 would make a flat layer at z
            // = 5 look 5 thick.
            if (k == 0)
                zlo = zhi = z;
            zlo = std::min(zlo, z);
            zhi = std::max(zhi, z);
            // In the first step the limit is not known yet, so that step is checked after
            // buildLayout.
            if (!first && zhi - zlo > zLimit_)
                in.fail("a 3D run: z spans " + std::to_string(zhi - zlo) + " in timestep " +
                        std::to_string(h.timestep) + ", more than the largest particle diameter");
        }
        if (first) {
            firstAtoms.push_back({id, mol, el});
            continue;
        }
        // Elements are fixed by the first step, so an atom that appears later has no place to go.
        const int e = ids_.find(id);
        if (e < 0)
            in.fail("atom id " + std::to_string(id) + " is not in timestep " +
                    std::to_string(firstTimestep_) + ", the first imported step");
        const auto ue = static_cast<std::size_t>(e);
        // Known ids without repeats, together with a count equal to the first step's, mean that no
        // atom is missing either.
        if (seen_[ue] == stamp_)
            in.fail("atom id " + std::to_string(id) + " appears twice in timestep " +
                    std::to_string(h.timestep));
        seen_[ue] = stamp_;
        // Grains were formed from the molecules of the first step, so an atom that changed
        // molecule would sit in the wrong grain.
        if (c.mol >= 0 && mol != molOf_[ue])
            in.fail("atom id " + std::to_string(id) + " moves from molecule " +
                    std::to_string(molOf_[ue]) + " to molecule " + std::to_string(mol));
        // The row carries no angle, so the element keeps the one it had before it is overwritten.
        el.ang = elements_[ue].ang;
        elements_[ue] = el;
        ElementText& t = texts_[ue];
        // The field's own text is kept just for values used as the file states them. A scaled
        // coordinate or a diameter has been converted, so its text no longer matches the value,
        // and the length is set to 0.
        t.nx = c.xk == Coord::Scaled
                   ? 0
                   : ElementText::keep(t.x, fields_[static_cast<std::size_t>(c.x)].data(),
                                       fields_[static_cast<std::size_t>(c.x)].size());
        t.ny = c.yk == Coord::Scaled
                   ? 0
                   : ElementText::keep(t.y, fields_[static_cast<std::size_t>(c.y)].data(),
                                       fields_[static_cast<std::size_t>(c.y)].size());
        t.nr = c.diameter ? 0
                          : ElementText::keep(t.r, fields_[static_cast<std::size_t>(c.size)].data(),
                                              fields_[static_cast<std::size_t>(c.size)].size());
    }
    // buildLayout comes first because it sets the limit that the z check below compares with.
    if (first) {
        buildLayout(in, h, firstAtoms);
        if (zhi - zlo > zLimit_)
            throw ImportError(in.name(), h.columnsLine,
                              "a 3D run: z spans " + std::to_string(zhi - zlo) + " in timestep " +
                                  std::to_string(h.timestep) +
                                  ", more than the largest particle diameter");
    }
    // A flat run has a range of 0 and never enters here. The first positive range adds the note;
    // wider ones just raise the stored value.
    if (zhi - zlo > zSpread_) {
        if (zSpread_ == 0)
            report_.notes.push_back(in.name() + ":" + std::to_string(h.columnsLine) +
                                    ": z varies in timestep " + std::to_string(h.timestep) +
                                    ": the run is not strictly 2D; z is ignored");
        zSpread_ = zhi - zlo;
    }
}

// The pairs of one step; their nearest images are taken in the box of the
// atoms' step (a box that changes, as under fix deform, changes them).
void LammpsImport::readEntries(const DumpHeader& lh, const DumpHeader& ah)
{
    LineReader& in = *local_;
    const LocalColumns& c = localCols_;
    contacts_.clear();
    std::string_view line;
    for (std::int64_t k = 0; k < lh.count; ++k) {
        if (!in.next(line))
            in.fail("the dump ends inside timestep " + std::to_string(lh.timestep) + ": " +
                    std::to_string(k) + " of " + std::to_string(lh.count) + " entry lines");
        splitFields(line, fields_);
        if (fields_.size() != c.count)
            in.fail("expected " + std::to_string(c.count) +
                    " values as ITEM: ENTRIES names, found " + std::to_string(fields_.size()));
        const std::int64_t id1 =
            parseWhole(in, fields_[static_cast<std::size_t>(c.id1)], "the first atom id");
        const std::int64_t id2 =
            parseWhole(in, fields_[static_cast<std::size_t>(c.id2)], "the second atom id");
        const double fx = parseReal(in, fields_[static_cast<std::size_t>(c.fx)], "fx");
        const double fy = parseReal(in, fields_[static_cast<std::size_t>(c.fy)], "fy");
        const int a = ids_.find(id1), b = ids_.find(id2);
        // Both atoms must be elements of the run, since the contact is computed from their
        // positions and radii.
        if (a < 0 || b < 0)
            in.fail("atom id " + std::to_string(a < 0 ? id1 : id2) + " is not in " + atomsFile_);
        const ImportedElement& p1 = elements_[static_cast<std::size_t>(a)];
        const ImportedElement& p2 = elements_[static_cast<std::size_t>(b)];
        double dx = p1.x - p2.x, dy = p1.y - p2.y;
        // A pair across a periodic side: the nearest image is the partner.
        nearestImage(ah, dx, dy);
        const double d = std::sqrt(dx * dx + dy * dy);
        // Two centres at the same point give no direction; the normal is then (1, 0), which avoids
        // a division by zero.
        const double nx = d > 0 ? dx / d : 1.0, ny = d > 0 ? dy / d : 0.0; // from 2 to 1
        ImportedContact ct;
        // Contacts number the elements from 1, while the table counts from 0.
        ct.e1 = a + 1;
        ct.e2 = b + 1;
        // Splits the force along the normal and along the normal turned by 90 degrees
        // counterclockwise. With normal (1, 0) and force (3, 4), fn is 3 and ft is 4; fn is
        // positive when the force points from 2 to 1.
        ct.fn = fx * nx + fy * ny;
        ct.ft = -fx * ny + fy * nx;
        const double overlap = p1.rad + p2.rad - d;
        // The contact point lies in the middle of the overlap. With radii 2 and 1 and d = 2.8, the
        // overlap is 0.2 and the point is 1.9 from centre 1 and 0.9 from centre 2. It is measured
        // from particle 1, so for a pair across a periodic side it stays beside that particle.
        const double reach = p1.rad - 0.5 * overlap;
        ct.xc = p1.x - nx * reach;
        ct.yc = p1.y - ny * reach;
        // The signs are reversed because the angle is that of the direction from particle 1 to
        // particle 2.
        ct.angc = std::atan2(-ny, -nx);
        contacts_.push_back(ct);
    }
}

// Moves the contact dump forward to the atom step's timestep and reads its pairs. With contact
// steps 0, 100, 200 and atom steps 0, 200, step 100 is skipped. An atom step without a matching
// contact step is an error, even if it had no contacts; a count of 0 has to be stated.
void LammpsImport::readContacts(const DumpHeader& ah)
{
    // Local steps before this one belong to left-out atom steps or to none.
    while (localHave_ && localHeader_.timestep < ah.timestep) {
        // The rows must be passed over before the next header can be read.
        const std::int64_t got = local_->skipLines(localHeader_.count);
        if (got < localHeader_.count)
            local_->fail("the dump ends inside timestep " + std::to_string(localHeader_.timestep) +
                         ": NUMBER OF ENTRIES is " + std::to_string(localHeader_.count) +
                         ", but only " + std::to_string(got) + " entry lines follow");
        localHave_ = readDumpHeader(*local_, localHeader_);
    }
    if (!localHave_ || localHeader_.timestep != ah.timestep)
        throw ImportError(
            atomsFile_, ah.line,
            "timestep " + std::to_string(ah.timestep) + " has no entries in " + *localFile_ +
                (localHave_ ? " (its step at line " + std::to_string(localHeader_.line) +
                                  " is timestep " + std::to_string(localHeader_.timestep) + ")"
                            : std::string(" (the file ends before it)")));
    if (localHeader_.kind != DumpKind::Local)
        throw ImportError(*localFile_, localHeader_.columnsLine,
                          "a dump custom step of atoms inside the dump local");
    // The column options are resolved once, on the first matching step. Later steps are compared
    // by number of columns, not by name.
    if (!localColsSet_) {
        localCols_ = localColumns(localHeader_, opt_, *localFile_);
        localColsSet_ = true;
    } else if (localHeader_.columns.size() != localCols_.count) {
        throw ImportError(*localFile_, localHeader_.columnsLine,
                          "the ENTRIES columns differ from those of the first step");
    }
    // Checked before the rows are read, so an oversized step is refused without filling contacts_.
    if (localHeader_.count > opt_.capacity.contacts)
        throw ImportError(*localFile_, localHeader_.line,
                          "timestep " + std::to_string(localHeader_.timestep) + " lists " +
                              std::to_string(localHeader_.count) +
                              " contacts; a Granoscope step holds at most " +
                              std::to_string(opt_.capacity.contacts));
    readEntries(localHeader_, ah);
    // Reads one header ahead, so that the next call again starts at unread rows or knows that the
    // file has ended.
    localHave_ = readDumpHeader(*local_, localHeader_);
}

ImportReport LammpsImport::run()
{
    classifyFiles();
    Stretch s;
    if (optimistic_) {
        // Most runs keep their particles: one pass over the files is enough.
        total_ = std::max<std::int64_t>(LineReader::openFile(atomsFile_)->totalBytes(), 0);
        if (localFile_)
            total_ += std::max<std::int64_t>(LineReader::openFile(*localFile_)->totalBytes(), 0);
        // No last step is known without a scan, so the loop in readAndWriteSteps runs until the
        // file ends.
        s.last = std::numeric_limits<std::size_t>::max();
    } else {
        scanAtoms();
        s = chooseStretch(steps_, opt_.times, atomsFile_, "timestep");
        if (s.note)
            report_.notes.push_back(atomsFile_ + ": " + *s.note);
    }
    if (!localFile_)
        report_.notes.push_back("no dump local file: the run has no contacts");
    report_.notes.push_back("LAMMPS pair/local lists particle pairs only: wall contacts are "
                            "not imported");

    RunWriter out(opt_.outDir);
    atoms_ = LineReader::openFile(atomsFile_);
    if (localFile_) {
        local_ = LineReader::openFile(*localFile_);
        // Supplies the pending header that the first readContacts call expects.
        localHave_ = readDumpHeader(*local_, localHeader_);
    }
    // Steps are written on a second thread while the next one is read. A
    // failure of writing is reported before a later reading error, as it
    // would be if one step were written after the other.
    const std::int32_t istep = convertWithWriterThread(
        [&](std::optional<StepWriterThread>& writer) { return readAndWriteSteps(s, out, writer); });
    if (istep == 0)
        throw ImportError(atomsFile_, 0, "the file holds no saved step");
    // Reached when the whole conversion has returned with at least one step; an exception on the
    // way leaves the output uncommitted.
    out.commit();
    report_.steps = istep;
    // Each wall segment counts as one grain and one element, so 10 grains with four walls are
    // reported as 14.
    report_.grains = static_cast<int>(layout_.discGrains.size() + layout_.segments.size());
    report_.elements = static_cast<int>(elements_.size() + layout_.segments.size());
    report_.bytesRead =
        scanBytes_ + atoms_->bytesConsumed() + (local_ ? local_->bytesConsumed() : 0);
    return report_;
}

// Passes over the steps before the stretch, then reads, pairs and submits each step up to its last
// one or the end of the file.
std::int32_t LammpsImport::readAndWriteSteps(const Stretch& s, RunWriter& out,
                                             std::optional<StepWriterThread>& writer)
{
    DumpHeader h;
    std::int32_t istep = 0;
    std::int64_t firstCount = 0, lastTimestep = 0;
    for (std::size_t i = 0; i <= s.last; ++i) {
        if (!readDumpHeader(*atoms_, h))
            break;
        if (i < s.first) {
            // Steps left out still have to be passed over row by row to reach the next header.
            atoms_->skipLines(h.count);
            continue;
        }
        const bool first = i == s.first;
        // In this mode scanAtoms has not run, so its checks on kind and order are made here. The
        // count is compared before the timestep, so a step that fails both leads to a restart with
        // a scan, which checks the order itself.
        if (optimistic_) {
            if (h.kind != DumpKind::Atoms)
                throw ImportError(atomsFile_, h.columnsLine,
                                  "a dump local step inside the dump of the atoms");
            if (first)
                firstCount = h.count;
            else if (h.count != firstCount)
                throw CountChanged{};
            else if (h.timestep <= lastTimestep)
                throw ImportError(atomsFile_, h.line,
                                  "timestep " + std::to_string(h.timestep) + " follows timestep " +
                                      std::to_string(lastTimestep) + ": timesteps must grow");
            lastTimestep = h.timestep;
        }
        if (first)
            firstTimestep_ = h.timestep;
        readAtomStep(*atoms_, h, first);
        ++istep;
        // The layout exists once the first step has been read. The input and the output header are
        // written before the writer thread is created, so they come ahead of any step.
        if (first) {
            out.writeInput(layout_, elements_);
            out.writeOutputHeader(layout_);
            writer.emplace(out, layout_);
        }
        if (localFile_) {
            readContacts(h);
            report_.contacts += static_cast<std::int64_t>(contacts_.size());
            report_.mostContacts =
                std::max(report_.mostContacts, static_cast<std::int32_t>(contacts_.size()));
        }
        // The first step passes no texts because readAtomStep keeps none for it. A null contact
        // list means that there is no contact dump, as distinct from a step with no contacts.
        writer->submit(istep, elements_, first ? nullptr : &texts_,
                       static_cast<int>(contacts_.size()), localFile_ ? &contacts_ : nullptr,
                       "timestep " + std::to_string(h.timestep));
        report();
    }
    return istep;
}

} // namespace

// Requested times go straight to the scan, since choosing among steps needs their full list.
// Otherwise one pass is tried first; errors other than a changed count reach the caller.
ImportReport importLammps(const ImportOptions& options, const ImportProgress& progress)
{
    if (!options.times) {
        try {
            return LammpsImport(options, progress, true).run();
        } catch (const LammpsImport::CountChanged&) {
            // The particle count changes: find the longest stretch, then convert it.
        }
    }
    // A new object starts with empty tables and fresh readers, so nothing from an abandoned first
    // pass, its notes included, carries over.
    return LammpsImport(options, progress, false).run();
}

} // namespace granoscope
