// SPDX-License-Identifier: MIT
#include "import/column_import.h"

#include "import/contact_geometry.h"
#include "import/import_error.h"
#include "import/line_reader.h"
#include "import/run_writer.h"
#include "import/saved_steps.h"
#include "model/number_stream.h"
#include "model/particle_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_map>

namespace granoscope {

namespace {

namespace fs = std::filesystem;

// The roles of each table, in the order of a row's values.
enum ParticleRole { PStep, PId, PX, PY, PR, PD, PAngle, PRoles };
// Indexed by ParticleRole, so names and enum values must stay in the same order. The names are
// also the words accepted before the equals sign in a mapping, and PRoles sizes both this table
// and each row of values.
constexpr const char* ParticleRoleNames[PRoles] = {"step", "id", "x", "y", "r", "d", "angle"};
enum ContactRole { CStep, CA, CB, CFn, CFx, CFy, CFt, CX, CY, CNx, CNy, CRoles };
// Indexed by ContactRole under the same rule: a new role goes into the enum before CRoles and into
// this list at the same place.
constexpr const char* ContactRoleNames[CRoles] = {"step", "a", "b", "fn", "fx", "fy",
                                                  "ft",   "x", "y", "nx", "ny"};

std::string trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// The fields of a row: split at commas (each field trimmed) or at blanks.
void splitRow(std::string_view line, bool comma, std::vector<std::string_view>& fields)
{
    if (!comma) {
        // Header and rows are both split here with the same comma flag, so their field counts can
        // be compared.
        splitFields(line, fields);
        return;
    }
    fields.clear();
    std::size_t start = 0;
    // Empty fields are kept: "1,,2" gives three fields and "1,2," gives a last empty one. Dropping
    // them would shift later values into the wrong columns. The fields are views into the line and
    // live only as long as its bytes.
    for (;;) {
        const auto c = line.find(',', start);
        std::string_view f = line.substr(start, c == std::string_view::npos ? c : c - start);
        while (!f.empty() && (f.front() == ' ' || f.front() == '\t'))
            f.remove_prefix(1);
        while (!f.empty() && (f.back() == ' ' || f.back() == '\t'))
            f.remove_suffix(1);
        fields.push_back(f);
        if (c == std::string_view::npos)
            return;
        start = c + 1;
    }
}

// Holds before the header as well as between rows, so a first line that begins with # is passed
// over and cannot serve as the header.
bool skippable(std::string_view line)
{
    const auto b = line.find_first_not_of(" \t");
    return b == std::string_view::npos || line[b] == '#';
}

// Takes the last run of digits in the file name and ignores the folders: "run2/set3_0150.csv"
// gives 150. A sign or a point ends a run, so only whole, non-negative numbers come out; nothing
// is returned when the name has no digit.
std::optional<double> nameNumber(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    std::optional<double> last;
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] >= '0' && name[i] <= '9') {
            std::size_t j = i;
            while (j < name.size() && name[j] >= '0' && name[j] <= '9')
                ++j;
            last = std::stod(name.substr(i, j - i));
            i = j;
        } else {
            ++i;
        }
    }
    return last;
}

std::string fmt(double v)
{
    // Whole values print without decimals, 12.0 as "12", while 0.5 becomes "0.500000". The size
    // limit keeps the cast to long long in range, and infinity fails it too.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    return std::to_string(v);
}

struct Mapping {
    std::vector<std::string> column; // per role; empty when not mapped
    bool has(int role) const { return !column[static_cast<std::size_t>(role)].empty(); }
};

// The mapped columns' places in a header; nullopt and the first missing
// column in `missing` when the header lacks one.
std::optional<std::vector<int>>
placeColumns(const Mapping& m, const std::vector<std::string>& header, std::string& missing)
{
    // A role that is not mapped stays at -1, which readRow takes as "leave this value at 0".
    std::vector<int> at(m.column.size(), -1);
    for (std::size_t r = 0; r < m.column.size(); ++r) {
        const std::string& want = m.column[r];
        if (want.empty())
            continue;
        // The search stops at the first match, so of two header columns with the same name the
        // left one is used.
        for (std::size_t i = 0; i < header.size() && at[r] < 0; ++i)
            if (header[i] == want)
                at[r] = static_cast<int>(i);
        if (at[r] < 0) {
            missing = want;
            return std::nullopt;
        }
    }
    return at;
}

// One table file: its header, then its rows.
struct Table {
    std::string path;
    std::unique_ptr<LineReader> in;
    std::vector<std::string> header;
    std::int64_t headerLine = 0;
    // Decided once by the header and kept for the whole file: a header with a comma makes blanks
    // inside a row part of its fields.
    bool comma = false;

    // Leaves the reader just behind the header row, so the next line fetched is the first
    // candidate for a data row.
    void open()
    {
        in = LineReader::openFile(path);
        std::string_view line;
        do {
            if (!in->next(line))
                throw ImportError(path, 0, "the file is empty: no header row");
        } while (skippable(line));
        headerLine = in->lineNumber();
        comma = line.find(',') != std::string_view::npos;
        std::vector<std::string_view> f;
        splitRow(line, comma, f);
        header.clear();
        // The names are copied into strings because the views in f end with the line, while the
        // header is needed for each later row.
        for (const auto v : f)
            header.push_back(trim(v));
    }
};

// One step's rows of a table: each row the values of the mapped roles.
struct StepRows {
    // Orders the steps and pairs particle steps with contact steps. It is the step column's value,
    // else the number in the file name, else the file's place in the list counted from 1.
    double key = 0;
    // Begins with "step " or "file ", both five characters long; run() cuts these off with
    // substr(5), so "step 150" becomes "150". Another prefix must keep that length or change the
    // cut.
    std::string label;
    std::string file;
    std::int64_t line = 0; // line of the step's first row
    std::vector<std::vector<double>> rows;
};

// The steps of a list of tables, one after another: a step is a file, or,
// with a step column, the consecutive rows of one step value.
class TableSteps {
  public:
    TableSteps(std::vector<std::string> files, const Mapping& m, int stepRole)
        : files_(std::move(files)), map_(m), stepRole_(stepRole)
    {}

    // Gives one step per call and opens files only when they are needed. The end of a step shows
    // only in the first row of the next one, so that row is kept in row_ with havePending_ set and
    // starts the following call. After the last file it returns false with no rows.
    bool next(StepRows& s)
    {
        s.rows.clear();
        for (;;) {
            if (!table_) {
                if (fileIndex_ >= files_.size())
                    return false;
                table_ = std::make_unique<Table>();
                table_->path = files_[fileIndex_++];
                table_->open();
                std::string missing;
                const auto at = placeColumns(map_, table_->header, missing);
                if (!at)
                    throw ImportError(table_->path, table_->headerLine,
                                      "no column " + quotedField(missing) + " in the header row");
                // Found anew for each file, so files of one list may have their columns in
                // different orders.
                at_ = *at;
                havePending_ = false;
                if (!map_.has(stepRole_)) {
                    // One step per file: all its rows.
                    const auto n = nameNumber(table_->path);
                    // fileIndex_ has already moved on, so the first file gets 1 when its name has
                    // no number.
                    s.key = n.value_or(static_cast<double>(fileIndex_));
                    s.label = n ? "step " + fmt(*n)
                                : "file " + fs::path(table_->path).filename().string();
                    s.file = table_->path;
                    s.line = table_->headerLine + 1;
                    // A file with a header and no data rows still gives a step, with no rows: for
                    // contacts that is a step without contacts.
                    while (readRow())
                        s.rows.push_back(row_);
                    table_.reset();
                    return true;
                }
                // With a step column a file without data rows names no step, so it is passed over
                // and the next file is opened.
                if (!readRow()) {
                    table_.reset();
                    continue;
                }
                havePending_ = true;
            }
            // With a step column: the rows up to the next step value.
            const double key = row_[static_cast<std::size_t>(stepRole_)];
            // The last key is kept across files, so a step cannot be split between two of them: a
            // file ending in step 5 followed by one starting with step 5 is refused. Rows with
            // steps 1, 2, 1 fail at the third. The negated form also refuses a NaN.
            if (haveLast_ && !(key > lastKey_))
                throw ImportError(table_->path, table_->in->lineNumber(),
                                  "step " + fmt(key) + " follows step " + fmt(lastKey_) +
                                      ": the rows of a step come together, steps growing");
            s.key = key;
            s.label = "step " + fmt(key);
            s.file = table_->path;
            s.line = table_->in->lineNumber();
            s.rows.push_back(row_);
            // The kept row is now used up; with the flag still set, readRow would report the same
            // row again and it would be stored twice.
            havePending_ = false;
            while (readRow()) {
                if (row_[static_cast<std::size_t>(stepRole_)] != key) {
                    havePending_ = true;
                    break;
                }
                s.rows.push_back(row_);
            }
            haveLast_ = true;
            lastKey_ = key;
            // No row in hand means the file has ended, so the next call opens another. Otherwise
            // the table must stay open, as its reader stands behind the kept row.
            if (!havePending_)
                table_.reset();
            return true;
        }
    }

    // The reader of the current file, for messages.
    const std::string& currentFile() const { return table_ ? table_->path : files_.back(); }

  private:
    // The next data row into row_; false at the end of the file. A pending
    // row (read ahead at a step change) comes first.
    bool readRow()
    {
        if (havePending_) {
            havePending_ = false;
            return true;
        }
        LineReader& in = *table_->in;
        std::string_view line;
        do {
            if (!in.next(line))
                return false;
        } while (skippable(line));
        splitRow(line, table_->comma, fields_);
        // This check also keeps the column positions in at_ valid for fields_, since they were
        // found in a header of the same length.
        if (fields_.size() != table_->header.size())
            in.fail("expected " + std::to_string(table_->header.size()) +
                    " values as the header row names, found " + std::to_string(fields_.size()));
        row_.assign(at_.size(), 0.0);
        // Only mapped columns are parsed as numbers; the others may hold text.
        for (std::size_t r = 0; r < at_.size(); ++r)
            if (at_[r] >= 0)
                row_[r] = parseReal(in, fields_[static_cast<std::size_t>(at_[r])],
                                    map_.column[r].c_str());
        return true;
    }

    std::vector<std::string> files_;
    // A reference, so the mapping must outlive this object; here it is a member of ColumnImport.
    const Mapping& map_;
    int stepRole_;
    // The next file to open, which is also the number of files opened so far.
    std::size_t fileIndex_ = 0;
    std::unique_ptr<Table> table_;
    // For each role its column in the current file, or -1.
    std::vector<int> at_;
    std::vector<double> row_;
    std::vector<std::string_view> fields_;
    bool havePending_ = false;
    bool haveLast_ = false;
    double lastKey_ = 0;
};

Mapping toMapping(const std::map<std::string, std::string>& m, bool contacts)
{
    Mapping out;
    const std::size_t n = contacts ? std::size_t{CRoles} : std::size_t{PRoles};
    // Sized for all roles of the table, so that has() can be asked about each of them; a role the
    // user did not give keeps an empty name.
    out.column.assign(n, std::string());
    for (std::size_t r = 0; r < n; ++r) {
        const auto it = m.find(contacts ? ContactRoleNames[r] : ParticleRoleNames[r]);
        if (it != m.end())
            out.column[r] = it->second;
    }
    return out;
}

// run() sorts the files into two lists with classify(), then convert() walks particle and contact
// steps side by side. particleStep() fills elements_, contactStep() fills contacts_ from them, and
// both go to the writer thread. A run has one particle count throughout, so a change of count ends
// a pass, and run() picks a stretch of steps and starts again.
class ColumnImport {
  public:
    ColumnImport(const ImportOptions& o, const ImportProgress& p) : opt_(o), progress_(p) {}
    ImportReport run();

    // Thrown by particleStep() when a later step has another number of particles, with that number
    // left in changedCount_. convert() lets it through to run() on the optimistic pass and
    // otherwise turns it into an ImportError.
    struct CountChanged {};

  private:
    void classify();
    void particleStep(const StepRows& s, bool first);
    void contactStep(const StepRows& s, const StepRows& particles);
    std::int32_t convert(std::size_t first, std::size_t last, bool optimistic, RunWriter& out,
                         std::optional<StepWriterThread>& writer);

    // Held by reference: the options must live until run() returns.
    const ImportOptions& opt_;
    [[maybe_unused]] const ImportProgress& progress_;
    Mapping pmap_, cmap_;
    bool haveContacts_ = false;
    std::vector<std::string> particleFiles_, contactFiles_;

    RunLayout layout_;
    // From a particle's id to its index in elements_, set by the first imported step and kept for
    // the whole pass, so each particle stays the same element.
    std::unordered_map<std::int64_t, int> ids_;
    std::vector<ImportedElement> elements_;
    // For each element the stamp_ of the step that last named it. A new step raises stamp_, so
    // nothing needs clearing between steps.
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    std::size_t changedCount_ = 0;
    std::vector<ImportedContact> contacts_;
    // The periodic lengths; 0 means no wrapping in that direction.
    double wrapX_ = 0, wrapY_ = 0;
    std::int64_t farApart_ = 0; // contacts between discs too far apart to touch
    std::string firstLabel_;
    ImportReport report_;
};

void ColumnImport::classify()
{
    std::string why;
    // Needs opt_.particleColumns to be set; the contact mapping may be missing.
    const auto pm = parseColumnMapping(*opt_.particleColumns, false, why);
    if (!pm)
        throw ImportError("--particles", 0, why);
    pmap_ = toMapping(*pm, false);
    if (opt_.contactColumns) {
        const auto cm = parseColumnMapping(*opt_.contactColumns, true, why);
        if (!cm)
            throw ImportError("--contacts", 0, why);
        cmap_ = toMapping(*cm, true);
        haveContacts_ = true;
    }
    if (opt_.files.empty())
        throw ImportError("columns", 0, "no files to import");
    for (const std::string& f : opt_.files) {
        Table t;
        t.path = f;
        t.open();
        std::string missingP, missingC;
        // Particles are tried first, so a file whose header satisfies both mappings counts as a
        // particle file. A contact file is recognised only if it lacks at least one column of the
        // particle mapping.
        if (placeColumns(pmap_, t.header, missingP)) {
            particleFiles_.push_back(f);
        } else if (haveContacts_ && placeColumns(cmap_, t.header, missingC)) {
            contactFiles_.push_back(f);
        } else {
            std::string names;
            for (const std::string& h : t.header)
                names += (names.empty() ? "" : ", ") + h;
            throw ImportError(f, t.headerLine,
                              "no column " + quotedField(missingP) + " of the --particles mapping" +
                                  (haveContacts_ ? " (nor " + quotedField(missingC) +
                                                       " of the --contacts mapping)"
                                                 : std::string()) +
                                  " in the header row (" + names + ")");
        }
    }
    // The file list is not empty and each file went into one of the two lists, so contactFiles_
    // has a first entry here.
    if (particleFiles_.empty())
        throw ImportError(contactFiles_.front(), 0,
                          "only contact files: the particle files are needed too");
    // Files of one step each are taken in the order of the numbers in their names.
    const auto byNumber = [](std::vector<std::string>& files) {
        // Sorted as numbers, so step9 comes before step10. Names without a number count as 0, and
        // the stable sort leaves equal ones in the order given.
        std::stable_sort(files.begin(), files.end(),
                         [](const std::string& a, const std::string& b) {
                             return nameNumber(a).value_or(0) < nameNumber(b).value_or(0);
                         });
    };
    byNumber(particleFiles_);
    byNumber(contactFiles_);
}

// The first step fixes the ids, the element order, the box and the walls. Later steps only move
// the elements and must have the same ids, in any row order.
void ColumnImport::particleStep(const StepRows& s, bool first)
{
    const std::size_t n = s.rows.size();
    const auto idAt = [&](std::size_t i) -> std::int64_t {
        // Without an id column the row number counted from 1 is the id, and contacts name
        // particles by it.
        if (!pmap_.has(PId))
            return static_cast<std::int64_t>(i) + 1;
        const double v = s.rows[i][PId];
        // Doubles hold whole numbers exactly up to 2^53, about 9.007e15, so ids within this limit
        // convert without loss.
        if (v != std::floor(v) || std::fabs(v) > 9e15)
            throw ImportError(s.file, 0, s.label + ": the id " + fmt(v) + " is no whole number");
        return static_cast<std::int64_t>(v);
    };
    const auto elementAt = [&](std::size_t i) {
        const auto& r = s.rows[i];
        ImportedElement e;
        e.x = r[PX];
        e.y = r[PY];
        // If both are mapped the radius wins; a diameter of 3 gives a radius of 1.5.
        e.rad = pmap_.has(PR) ? r[PR] : 0.5 * r[PD];
        e.ang = pmap_.has(PAngle) ? r[PAngle] : 0.0;
        return e;
    };
    if (first) {
        if (n == 0)
            throw ImportError(s.file, s.line, "no particles at " + s.label);
        // The four walls take element places too: with room for 100 elements and walls asked for,
        // 96 particles fit. Later steps need no such check because their count must be equal.
        if (n + (opt_.wallSegments ? 4u : 0u) > static_cast<std::size_t>(opt_.capacity.elements))
            throw ImportError(s.file, s.line,
                              std::to_string(n) + " particles at " + s.label +
                                  ": a Granoscope run holds at most " +
                                  std::to_string(opt_.capacity.elements) + " elements");
        std::vector<std::pair<std::int64_t, std::size_t>> order(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = {idAt(i), i};
        // Elements are numbered by rising id, not by row: ids 7, 3, 5 become elements 2, 0, 1.
        // Sorting also puts equal ids side by side, where the loop below finds them.
        std::sort(order.begin(), order.end());
        ids_.clear();
        elements_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0 && order[k].first == order[k - 1].first)
                throw ImportError(s.file, s.line,
                                  "the particle id " + std::to_string(order[k].first) +
                                      " appears twice at " + s.label);
            elements_[k] = elementAt(order[k].second);
            ids_[order[k].first] = static_cast<int>(k);
        }
        // stamp_ is raised before it is compared, so 0 never equals the stamp of a step.
        seen_.assign(n, 0);
        double x1 = std::numeric_limits<double>::max(), y1 = x1, x2 = -x1, y2 = -x1;
        // The box encloses whole discs, not just centres: a disc at x = 2 with radius 0.5 reaches
        // from 1.5 to 2.5. It comes from the first step alone and is not widened later.
        for (const ImportedElement& e : elements_) {
            x1 = std::min(x1, e.x - e.rad);
            x2 = std::max(x2, e.x + e.rad);
            y1 = std::min(y1, e.y - e.rad);
            y2 = std::max(y2, e.y + e.rad);
        }
        layout_ = RunLayout{};
        layout_.x1 = x1;
        layout_.x2 = x2;
        layout_.y1 = y1;
        layout_.y2 = y2;
        layout_.discGrains.assign(n, 1);
        // The four sides of the box: lowest x, highest x, lowest y, highest y.
        if (opt_.wallSegments)
            layout_.segments = {
                {x1, y1, x1, y2}, {x2, y1, x2, y2}, {x1, y1, x2, y1}, {x1, y2, x2, y2}};
        firstLabel_ = s.label;
        return;
    }
    // Thrown before elements_ is touched, so convert() can still report the old count from its
    // size.
    if (n != elements_.size()) {
        changedCount_ = n;
        throw CountChanged{};
    }
    ++stamp_;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t id = idAt(i);
        const auto it = ids_.find(id);
        if (it == ids_.end())
            throw ImportError(s.file, 0,
                              "the particle id " + std::to_string(id) + " of " + s.label +
                                  " is not in " + firstLabel_ + ", the first imported step");
        const auto e = static_cast<std::size_t>(it->second);
        // The row count equals the element count, unknown ids are refused and none may come twice,
        // so after the loop each element has been updated exactly once. No separate search for
        // missing particles is needed.
        if (seen_[e] == stamp_)
            throw ImportError(s.file, 0,
                              "the particle id " + std::to_string(id) + " appears twice at " +
                                  s.label);
        seen_[e] = stamp_;
        const double ang = elements_[e].ang;
        elements_[e] = elementAt(i);
        if (!pmap_.has(PAngle))
            elements_[e].ang = ang;
    }
}

// Must follow particleStep() of the same step, as it reads positions and radii from elements_ and
// ids from ids_.
void ColumnImport::contactStep(const StepRows& s, const StepRows& particles)
{
    contacts_.clear();
    if (s.rows.size() > static_cast<std::size_t>(opt_.capacity.contacts))
        throw ImportError(s.file, s.line,
                          std::to_string(s.rows.size()) + " contacts at " + s.label +
                              ": a Granoscope step holds at most " +
                              std::to_string(opt_.capacity.contacts));
    const auto element = [&](double id, std::size_t k) {
        const auto it =
            id == std::floor(id) ? ids_.find(static_cast<std::int64_t>(id)) : ids_.end();
        if (it == ids_.end())
            throw ImportError(s.file, 0,
                              "contact " + std::to_string(k + 1) + " of " + s.label +
                                  " names the particle id " + fmt(id) + ", which is not in " +
                                  particles.file);
        return it->second;
    };
    for (std::size_t k = 0; k < s.rows.size(); ++k) {
        const auto& r = s.rows[k];
        const int a = element(r[CA], k), b = element(r[CB], k);
        ContactSource c;
        // Element numbers in a ContactSource start at 1, the indices in ids_ at 0.
        c.e1 = a + 1;
        c.e2 = b + 1;
        // A mapped fn takes precedence over fx and fy. Without it both components are mapped, as
        // parseColumnMapping() insists on that.
        if (cmap_.has(CFn)) {
            c.fn = r[CFn];
            c.ft = cmap_.has(CFt) ? r[CFt] : 0.0;
        } else {
            c.vector = true;
            c.fx = r[CFx];
            c.fy = r[CFy];
        }
        // Point and normal are set only when both of their components are mapped; half a pair is
        // ignored.
        if (cmap_.has(CX) && cmap_.has(CY))
            c.point = std::array<double, 2>{r[CX], r[CY]};
        if (cmap_.has(CNx) && cmap_.has(CNy))
            c.normal = std::array<double, 2>{r[CNx], r[CNy]};
        const ImportedElement& pa = elements_[static_cast<std::size_t>(a)];
        const ImportedElement& pb = elements_[static_cast<std::size_t>(b)];
        ImportedContact ct = makeContact(c, pa, pb, wrapX_, wrapY_);
        double dx = pb.x - pa.x, dy = pb.y - pa.y;
        // Takes the distance to the nearest periodic image: with a length of 10, dx = 9.6 becomes
        // 9.6 - 10 = -0.4.
        if (wrapX_ > 0)
            dx -= wrapX_ * std::nearbyint(dx / wrapX_);
        if (wrapY_ > 0)
            dy -= wrapY_ * std::nearbyint(dy / wrapY_);
        // Two discs of radius 1 touch at a distance of 2 and are counted here beyond 4. The
        // contact is kept; the count only leads to a note at the end of run().
        if (std::hypot(dx, dy) > 2 * (pa.rad + pb.rad))
            ++farApart_;
        // A tangential force given by the file replaces the one in the contact built from the
        // force vector.
        if (c.vector && cmap_.has(CFt))
            ct.ft = r[CFt];
        contacts_.push_back(ct);
    }
}

std::int32_t ColumnImport::convert(std::size_t first, std::size_t last, bool optimistic,
                                   RunWriter& out, std::optional<StepWriterThread>& writer)
{
    TableSteps ps(particleFiles_, pmap_, PStep);
    std::optional<TableSteps> cs;
    StepRows p, c;
    bool haveC = false;
    if (haveContacts_) {
        cs.emplace(contactFiles_, cmap_, CStep);
        haveC = cs->next(c);
    }
    std::int32_t istep = 0;
    // Steps before first are still read, since the tables can only be walked in order. Testing i
    // before calling next() means nothing after last is read.
    for (std::size_t i = 0; i <= last && ps.next(p); ++i) {
        if (i < first)
            continue;
        const bool isFirst = i == first;
        try {
            particleStep(p, isFirst);
        } catch (const CountChanged&) {
            if (optimistic)
                throw;
            throw ImportError(p.file, p.line,
                              "the particle count changes inside --times " +
                                  opt_.times.value_or("") + ": " +
                                  std::to_string(elements_.size()) + " at " + firstLabel_ + ", " +
                                  std::to_string(changedCount_) + " at " + p.label);
        }
        // Written steps are numbered 1, 2, 3 without gaps, whatever numbers the files use; the
        // file's own step survives in the label.
        ++istep;
        // Layout and elements exist only once particleStep() has taken the first step, so the
        // input, the header and the writer thread have to wait until here.
        if (isFirst) {
            out.writeInput(layout_, elements_);
            out.writeOutputHeader(layout_);
            writer.emplace(out, layout_);
        }
        // Otherwise a step without a contact step of its own would be written with the contacts of
        // the one before.
        contacts_.clear();
        if (haveContacts_) {
            // Contact steps of left-out particle steps come first.
            while (haveC && c.key < p.key)
                haveC = cs->next(c);
            // With particle steps 10, 20, 30 and contact steps 10, 30, the contacts of 30 wait
            // while 20 is written. Step 20 then has no contacts if there is a contact step column;
            // when each file is a step, the gap is an error.
            if (haveC && c.key == p.key) {
                contactStep(c, p);
                haveC = cs->next(c);
            } else if (!cmap_.has(CStep)) {
                throw ImportError(p.file, 0,
                                  p.label + " has no contact file (the contact files are matched "
                                            "to the particle files by the number in their names)");
            }
            report_.contacts += static_cast<std::int64_t>(contacts_.size());
            report_.mostContacts =
                std::max(report_.mostContacts, static_cast<std::int32_t>(contacts_.size()));
        }
        // A null pointer says that the run has no contact data at all, while an empty list says
        // that this step has no contacts.
        writer->submit(istep, elements_, nullptr, static_cast<int>(contacts_.size()),
                       haveContacts_ ? &contacts_ : nullptr, p.label);
    }
    return istep;
}

ImportReport ColumnImport::run()
{
    classify();
    if (opt_.periodic)
        if (const auto w = parsePeriodicLengths(*opt_.periodic)) {
            wrapX_ = w->first;
            wrapY_ = w->second;
        }
    if (!haveContacts_)
        report_.notes.push_back("no --contacts mapping: the run has no contacts");
    // Without a time range the whole input is first converted on the assumption that the particle
    // count stays the same, which saves a separate pass to count the rows.
    std::size_t first = 0, last = std::numeric_limits<std::size_t>::max();
    bool optimistic = true;
    if (opt_.times) {
        // The steps inside the range, found by a first pass.
        std::vector<SavedStep> steps;
        TableSteps ps(particleFiles_, pmap_, PStep);
        for (StepRows s; ps.next(s);)
            steps.push_back(
                {s.key, s.label.substr(5), static_cast<std::int64_t>(s.rows.size()), s.line});
        const Stretch st = chooseStretch(steps, opt_.times, particleFiles_.front(), "step");
        // Both are positions in the list of steps, counted from 0 and inclusive, as convert()
        // expects them.
        first = st.first;
        last = st.last;
        optimistic = false;
    }
    // Runs at most twice: the second pass is not optimistic, and convert() then reports a changed
    // count as an ImportError instead of CountChanged.
    for (;;) {
        // Each pass has its own RunWriter, and only a pass that gets to the end calls commit().
        RunWriter out(opt_.outDir);
        std::int32_t istep = 0;
        try {
            istep = convertWithWriterThread([&](std::optional<StepWriterThread>& writer) {
                return convert(first, last, optimistic, out, writer);
            });
        } catch (const CountChanged&) {
            std::vector<SavedStep> steps;
            TableSteps ps(particleFiles_, pmap_, PStep);
            for (StepRows s; ps.next(s);)
                steps.push_back(
                    {s.key, s.label.substr(5), static_cast<std::int64_t>(s.rows.size()), s.line});
            const Stretch st = chooseStretch(steps, std::nullopt, particleFiles_.front(), "step");
            if (st.note)
                report_.notes.push_back(particleFiles_.front() + ": " + *st.note);
            first = st.first;
            last = st.last;
            optimistic = false;
            // The broken-off pass has already added to these totals, so they start again from
            // zero. Ids, elements and layout need no reset, as the first step of the next pass
            // sets them anew.
            report_.contacts = 0;
            report_.mostContacts = 0;
            farApart_ = 0;
            continue;
        }
        if (istep == 0)
            throw ImportError(particleFiles_.front(), 0, "the files hold no step");
        out.commit();
        if (farApart_ > 0)
            report_.notes.push_back(
                std::to_string(farApart_) +
                " contacts join discs farther apart than twice the sum of their radii: if the "
                "run is periodic, give --periodic LX[,LY] so that contacts reach across its "
                "sides");
        report_.steps = istep;
        // Walls are kept apart from elements_ but count as grains and as elements: 100 discs with
        // four walls are reported as 104 of each.
        report_.grains = static_cast<int>(layout_.discGrains.size() + layout_.segments.size());
        report_.elements = static_cast<int>(elements_.size() + layout_.segments.size());
        return report_;
    }
}

} // namespace

ImportReport importColumns(const ImportOptions& options, const ImportProgress& progress)
{
    // The temporary object lives until run() has returned, and so do the references it holds.
    return ColumnImport(options, progress).run();
}

std::optional<std::map<std::string, std::string>>
parseColumnMapping(const std::string& text, bool contacts, std::string& error)
{
    // Turns "x=cx, y=cy, r=rad" into a map from role to column name. On failure nothing is
    // returned and error holds the reason; on success error is left as it was.
    std::map<std::string, std::string> m;
    const auto* names = contacts ? ContactRoleNames : ParticleRoleNames;
    const std::size_t n = contacts ? std::size_t{CRoles} : std::size_t{PRoles};
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const std::string item = trim(std::string_view(text).substr(
            start, comma == std::string::npos ? comma : comma - start));
        // Split at the first equals sign, so a column name may contain another one, but never a
        // comma. An empty item, as after a trailing comma, is refused.
        const auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) {
            error = "expected role=column, got \"" + item + "\"";
            return std::nullopt;
        }
        const std::string role = trim(item.substr(0, eq)), column = trim(item.substr(eq + 1));
        if (std::find_if(names, names + n, [&](const char* r) { return role == r; }) == names + n) {
            std::string all;
            for (std::size_t i = 0; i < n; ++i)
                all += (i ? ", " : "") + std::string(names[i]);
            error = "unknown role \"" + role + "\" (the roles: " + all + ")";
            return std::nullopt;
        }
        // Only roles must be unique; two roles may name the same column.
        if (!m.emplace(role, column).second) {
            error = "the role \"" + role + "\" is given twice";
            return std::nullopt;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    const auto need = [&](const char* role) {
        if (m.count(role))
            return true;
        error = std::string("the role \"") + role + "\" is needed";
        return false;
    };
    if (contacts) {
        if (!need("a") || !need("b"))
            return std::nullopt;
        // Either fn alone or the full pair is enough; fx without fy is refused, so contactStep()
        // can read both without asking.
        if (!m.count("fn") && (!m.count("fx") || !m.count("fy"))) {
            error = "the role \"fn\" (or both \"fx\" and \"fy\") is needed";
            return std::nullopt;
        }
    } else {
        if (!need("x") || !need("y"))
            return std::nullopt;
        if (!m.count("r") && !m.count("d")) {
            error = "the role \"r\" (or \"d\" for the diameter) is needed";
            return std::nullopt;
        }
    }
    return m;
}

} // namespace granoscope
