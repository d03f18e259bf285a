// SPDX-License-Identifier: MIT
#include "import/mercury_import.h"

#include "import/line_reader.h"
#include "import/run_writer.h"
#include "import/saved_steps.h"
#include "model/particle_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace granoscope {

namespace {

// Turns a two-dimensional particle file, with an optional contact file, into a run on disk. A
// first pass over the particles reads the headers and skips the lines between them, which checks
// counts and times and gives the list from which chooseStretch picks a range. A second pass parses
// the particles of that range and hands them to RunWriter. The contact file is read alongside the
// second pass, one parsed line ahead, so that the line that ends one time opens the next. The
// first imported time fixes the box, the walls and the number of elements for the whole run.
constexpr std::size_t DataHeaderFields = 6;   // N t xmin ymin xmax ymax
constexpr std::size_t DataParticleFields = 8; // x y vx vy r angle omega info
constexpr std::size_t FstatFields = 16;       // t i j cx cy cz delta deltat fn ft nx ny nz tx ty tz

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Matches times that were printed with different numbers of digits in the two files: 1.234567 and
// 1.234568 differ by 1e-6, within the limit of about 1.23e-6. The absolute limit of 1e-12 serves
// times at or next to zero, where a relative one shrinks to nothing.
bool sameTime(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max({std::fabs(a), std::fabs(b), 1e-300}) ||
           std::fabs(a - b) <= 1e-12;
}

struct DataHeader {
    std::int64_t count = 0;
    double time = 0;
    // The time as the file spells it, for messages and the step list, so that no digits change by
    // printing the number again.
    std::string label;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // Zero until a header has been read. readDataHeader relies on this, so a caller must pass the
    // same object for all headers of one pass.
    std::int64_t line = 0;
};

// False at the clean end of the file.
bool readDataHeader(LineReader& in, std::vector<std::string_view>& f, DataHeader& h)
{
    std::string_view line;
    // Blank lines between times are passed over.
    do {
        if (!in.next(line))
            return false;
        splitFields(line, f);
    } while (f.empty());
    // After a time's particles, eight values are one particle line too many:
    // the count of the header before is wrong (a 3D header starts a file).
    if (f.size() == DataParticleFields && h.line > 0)
        in.fail("a particle line where the header after time " + h.label +
                " belongs: its particle count " + std::to_string(h.count) + " (line " +
                std::to_string(h.line) + ") does not match its particle lines");
    if (f.size() == 8)
        in.fail("a 3D .data header (N t xmin ymin zmin xmax ymax zmax): only 2D runs can be "
                "imported");
    if (f.size() != DataHeaderFields)
        in.fail("expected a time header \"N t xmin ymin xmax ymax\", found " +
                std::to_string(f.size()) + " values");
    // Kept because the reader is far past the header when the scan finds fault with its time.
    h.line = in.lineNumber();
    h.count = parseWhole(in, f[0], "N");
    if (h.count < 0)
        in.fail("negative particle count " + quotedField(f[0]));
    h.time = parseReal(in, f[1], "t");
    h.label = std::string(f[1]);
    h.xmin = parseReal(in, f[2], "xmin");
    h.ymin = parseReal(in, f[3], "ymin");
    h.xmax = parseReal(in, f[4], "xmax");
    h.ymax = parseReal(in, f[5], "ymax");
    return true;
}

struct FstatLine {
    double t = 0;
    std::int64_t i = 0, j = 0;
    double cx = 0, cy = 0, fn = 0, ft = 0, nx = 0, ny = 0;
    std::int64_t line = 0;
};

// One import, run once: the members carry the state from the scan to the second pass and from one
// time to the next.
class MercuryImport {
  public:
    MercuryImport(const ImportOptions& o, const ImportProgress& p) : opt_(o), progress_(p) {}
    ImportReport run();

  private:
    void classifyFiles();
    void scanData();
    void readParticles(const DataHeader& h, bool first);
    bool nextFstat(); // the next contact line into fs_; false at the end
    void readContacts(const DataHeader& h);
    int wallElement(double x, double y) const;
    void report();

    // References, not copies: the caller's options and progress function must outlive this object.
    // importMercury runs it as a temporary, within the one call.
    const ImportOptions& opt_;
    const ImportProgress& progress_;
    std::string dataFile_;
    std::optional<std::string> fstatFile_;
    std::vector<SavedStep> steps_;
    // Bytes read by the finished scan, and the expected sum of both passes and the contact file;
    // together they let progress run on without a jump back at the second pass.
    std::int64_t scanBytes_ = 0, total_ = 0;

    std::unique_ptr<LineReader> data_, fstat_;
    // Whether fs_ holds a line not yet used. At the end of the file fs_ keeps its old values, so
    // test this first.
    bool fsHave_ = false;
    FstatLine fs_;

    RunLayout layout_;
    std::vector<ImportedElement> elements_;
    // Particle contacts and wall contacts are gathered apart, since the file mixes them and the
    // writer wants the particle contacts first.
    std::vector<ImportedContact> contacts_, walls_;
    // Scratch space shared by both files. The views point into a reader's buffer and are valid
    // until that reader's next line or the next split.
    std::vector<std::string_view> fields_;
    ImportReport report_;
};

// Sorts the files by their endings, so their order in the options does not matter.
void MercuryImport::classifyFiles()
{
    if (opt_.files.empty() || opt_.files.size() > 2)
        throw ImportError(opt_.files.empty() ? std::string("mercury") : opt_.files[2], 0,
                          "expected a .data file and, optionally, a .fstat file");
    for (const std::string& f : opt_.files) {
        // A null slot stands for the particle file, a set one for the contact file.
        std::optional<std::string>* slot = nullptr;
        std::optional<std::string> data;
        if (endsWith(f, ".fstat"))
            slot = &fstatFile_;
        else if (endsWith(f, ".data"))
            slot = nullptr;
        else
            throw ImportError(f, 0, "expected a file named *.data or *.fstat");
        if (slot) {
            if (*slot)
                throw ImportError(f, 0, "a second .fstat file besides " + **slot);
            *slot = f;
        } else {
            if (!dataFile_.empty())
                throw ImportError(f, 0, "a second .data file besides " + dataFile_);
            dataFile_ = f;
        }
    }
    // At least one file was given and each had one of the two endings, so without a particle file
    // the contact file is set and can be named here.
    if (dataFile_.empty())
        throw ImportError(*fstatFile_, 0, "the .data file of the particles is needed too");
}

void MercuryImport::report()
{
    if (!progress_)
        return;
    std::int64_t done = scanBytes_;
    if (data_)
        done += data_->bytesConsumed();
    if (fstat_)
        done += fstat_->bytesConsumed();
    progress_(done, total_);
}

// Goes through the particle file without parsing its particles. A count that is too small shows at
// the next header: with 3 announced and 4 present, the fourth particle line is read as a header
// and its eight values give it away.
void MercuryImport::scanData()
{
    auto in = LineReader::openFile(dataFile_);
    // The particle file counts twice because it is read twice. A negative size means unknown and
    // counts as nothing.
    total_ = 2 * std::max<std::int64_t>(in->totalBytes(), 0);
    if (fstatFile_)
        total_ += std::max<std::int64_t>(LineReader::openFile(*fstatFile_)->totalBytes(), 0);
    DataHeader h;
    while (readDataHeader(*in, fields_, h)) {
        const std::int64_t got = in->skipLines(h.count);
        if (got < h.count)
            in->fail("the file ends inside time " + h.label + ": the header says " +
                     std::to_string(h.count) + " particles, but only " + std::to_string(got) +
                     " particle lines follow");
        // Strictly growing times are what lets readContacts walk through the contact file once,
        // without going back.
        if (!steps_.empty() && !(h.time > steps_.back().time))
            throw ImportError(dataFile_, h.line,
                              "time " + h.label + " follows time " + steps_.back().label +
                                  ": times must grow");
        steps_.push_back({h.time, h.label, h.count, h.line});
        if (progress_ && steps_.size() % 16 == 0)
            progress_(in->bytesConsumed(), total_);
    }
    scanBytes_ = in->bytesConsumed();
}

// Fills elements_ from the lines that follow a header just read. A later time must not have more
// particles than the first, since elements_ gets its size from the first alone.
void MercuryImport::readParticles(const DataHeader& h, bool first)
{
    LineReader& in = *data_;
    if (first) {
        // The four walls take element numbers of their own, so they come off the room for
        // particles.
        if (h.count > opt_.capacity.elements - (opt_.wallSegments ? 4 : 0))
            throw ImportError(in.name(), h.line,
                              std::to_string(h.count) + " particles at time " + h.label +
                                  ": a Granoscope run holds at most " +
                                  std::to_string(opt_.capacity.elements) + " elements");
        layout_.x1 = h.xmin;
        layout_.x2 = h.xmax;
        layout_.y1 = h.ymin;
        layout_.y2 = h.ymax;
        // Each particle becomes a grain of one disc.
        layout_.discGrains.assign(static_cast<std::size_t>(h.count), 1);
        // The order left, right, bottom, top must stay that of the distances in wallElement, which
        // turns a position in this list into an element number.
        if (opt_.wallSegments)
            layout_.segments = {{h.xmin, h.ymin, h.xmin, h.ymax},
                                {h.xmax, h.ymin, h.xmax, h.ymax},
                                {h.xmin, h.ymin, h.xmax, h.ymin},
                                {h.xmin, h.ymax, h.xmax, h.ymax}};
        elements_.resize(static_cast<std::size_t>(h.count));
    }
    std::string_view line;
    for (std::int64_t k = 0; k < h.count; ++k) {
        if (!in.next(line))
            in.fail("the file ends inside time " + h.label);
        splitFields(line, fields_);
        if (fields_.size() == 14)
            in.fail("a 3D particle line (14 values): only 2D runs can be imported");
        if (fields_.size() != DataParticleFields)
            in.fail("expected a particle line \"x y vx vy r angle omega info\", found " +
                    std::to_string(fields_.size()) + " values");
        // The place in the file is the particle's number, which the contact lines refer to,
        // counted from 0.
        ImportedElement& el = elements_[static_cast<std::size_t>(k)];
        el.x = parseReal(in, fields_[0], "x");
        el.y = parseReal(in, fields_[1], "y");
        el.rad = parseReal(in, fields_[4], "r");
        el.ang = parseReal(in, fields_[5], "angle");
    }
}

bool MercuryImport::nextFstat()
{
    LineReader& in = *fstat_;
    std::string_view line;
    for (;;) {
        if (!in.next(line))
            return false;
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#')
            continue;
        splitFields(line, fields_);
        if (fields_.size() != FstatFields)
            in.fail("expected a contact line \"t i j cx cy cz delta deltat fn ft nx ny nz tx ty "
                    "tz\", found " +
                    std::to_string(fields_.size()) + " values");
        fs_.line = in.lineNumber();
        fs_.t = parseReal(in, fields_[0], "t");
        fs_.i = parseWhole(in, fields_[1], "i");
        fs_.j = parseWhole(in, fields_[2], "j");
        fs_.cx = parseReal(in, fields_[3], "cx");
        fs_.cy = parseReal(in, fields_[4], "cy");
        fs_.fn = parseReal(in, fields_[8], "fn");
        fs_.ft = parseReal(in, fields_[9], "ft");
        fs_.nx = parseReal(in, fields_[10], "nx");
        fs_.ny = parseReal(in, fields_[11], "ny");
        return true;
    }
}

// The wall segment nearest to the contact point: 1 left, 2 right, 3 bottom, 4 top.
int MercuryImport::wallElement(double x, double y) const
{
    // With a box from 0 to 10 by 0 to 5 and a contact at (4, 0.01) the distances are 4, 6, 0.01
    // and 4.99. The third is smallest, so w is 2, and after 100 discs the wall is element 103. On
    // a tie, as in a corner, the earlier wall wins.
    const double d[4] = {std::fabs(x - layout_.x1), std::fabs(x - layout_.x2),
                         std::fabs(y - layout_.y1), std::fabs(y - layout_.y2)};
    const int w = static_cast<int>(std::min_element(d, d + 4) - d);
    return layout_.discElements() + w + 1;
}

// Expects fs_ to hold the first unused line and leaves it holding the first line of a later time.
// If that line is already later than h.time, the step simply has no contacts. Needs layout_ and
// elements_ filled, for the walls and for the range of particle numbers.
void MercuryImport::readContacts(const DataHeader& h)
{
    contacts_.clear();
    walls_.clear();
    const auto savedTime = [&](double t) {
        return std::any_of(steps_.begin(), steps_.end(),
                           [&](const SavedStep& s) { return sameTime(s.time, t); });
    };
    // Contacts of left-out times come first.
    while (fsHave_ && !sameTime(fs_.t, h.time) && fs_.t < h.time) {
        // Passing over a time is right only if the particle file knows it; otherwise the two files
        // do not belong together.
        if (!savedTime(fs_.t))
            throw ImportError(*fstatFile_, fs_.line,
                              "time " + std::to_string(fs_.t) + " is no saved time of " +
                                  dataFile_);
        fsHave_ = nextFstat();
    }
    // The source numbers particles from 0, so n itself is already out of range. A negative j is no
    // error: it marks a contact with a wall.
    const std::int64_t n = static_cast<std::int64_t>(elements_.size());
    while (fsHave_ && sameTime(fs_.t, h.time)) {
        if (fs_.i < 0 || fs_.i >= n || fs_.j >= n)
            throw ImportError(*fstatFile_, fs_.line,
                              "particle " +
                                  std::to_string(fs_.i < 0 || fs_.i >= n ? fs_.i : fs_.j) +
                                  " is not in " + dataFile_ + " at time " + h.label + " (" +
                                  std::to_string(n) + " particles, numbered from 0)");
        // Each pair comes twice, (i, j) and (j, i); the first with i < j is kept.
        if (fs_.j < 0 || fs_.i < fs_.j) {
            ImportedContact c;
            // From numbers starting at 0 to element numbers starting at 1.
            c.e1 = static_cast<int>(fs_.i) + 1;
            c.xc = fs_.cx;
            c.yc = fs_.cy;
            c.angc = std::atan2(fs_.ny, fs_.nx);
            c.fn = fs_.fn;
            c.ft = fs_.ft;
            if (fs_.j >= 0) {
                c.e2 = static_cast<int>(fs_.j) + 1;
                contacts_.push_back(c);
            } else {
                // Without wall segments there is no element to name, and 0 takes its place.
                c.e2 = opt_.wallSegments ? wallElement(c.xc, c.yc) : 0;
                walls_.push_back(c);
            }
            // Checked with each contact, so an overfull time stops at the first line too many and
            // does not fill the memory first.
            if (contacts_.size() + walls_.size() >
                static_cast<std::size_t>(opt_.capacity.contacts)) {
                const std::string most = std::to_string(opt_.capacity.contacts);
                throw ImportError(*fstatFile_, fs_.line,
                                  "more than " + most + " contacts at time " + h.label +
                                      ": a Granoscope step holds at most " + most);
            }
        }
        fsHave_ = nextFstat();
    }
    // The loop stopped at a line of another time; an earlier one here means that the file steps
    // backwards.
    if (fsHave_ && fs_.t < h.time)
        throw ImportError(*fstatFile_, fs_.line, "the times are not in order");
}

ImportReport MercuryImport::run()
{
    classifyFiles();
    scanData();
    const Stretch s = chooseStretch(steps_, opt_.times, dataFile_, "time");
    if (s.note)
        report_.notes.push_back(dataFile_ + ": " + *s.note);
    if (!fstatFile_)
        report_.notes.push_back("no .fstat file: the run has no contacts");

    // Created after the scan, so a faulty particle file is reported before anything is written. If
    // a later step throws, its destructor removes the temporary files.
    RunWriter out(opt_.outDir);
    data_ = LineReader::openFile(dataFile_);
    if (fstatFile_) {
        fstat_ = LineReader::openFile(*fstatFile_);
        // Loads the first line ahead, which readContacts expects to find.
        fsHave_ = nextFstat();
    }
    DataHeader h;
    std::int32_t istep = 0;
    for (std::size_t i = 0; i <= s.last; ++i) {
        readDataHeader(*data_, fields_, h);
        if (i < s.first) {
            // The skipped particles must still be passed over, or the next header would be looked
            // for among them.
            data_->skipLines(h.count);
            continue;
        }
        const bool first = i == s.first;
        readParticles(h, first);
        ++istep;
        if (first) {
            // The layout exists only once the first time's particles have been read, so both
            // headers wait for it.
            out.writeInput(layout_, elements_);
            out.writeOutputHeader(layout_);
        }
        out.writeStep(istep, layout_, elements_);
        if (fstat_)
            readContacts(h);
        // Taken before the walls are appended, as it marks where they begin: 5 particle contacts
        // and 2 wall contacts give 5 here and a list of 7.
        const int ncon1 = static_cast<int>(contacts_.size());
        contacts_.insert(contacts_.end(), walls_.begin(), walls_.end());
        // Called without a contact file too, so each step has its line of counts, then with two
        // zeros.
        out.writeContacts(istep, ncon1, contacts_);
        report_.contacts += static_cast<std::int64_t>(contacts_.size());
        report_.mostContacts =
            std::max(report_.mostContacts, static_cast<std::int32_t>(contacts_.size()));
        out.noteSourceStep(istep, "time " + h.label);
        report();
    }
    out.commit();
    report_.steps = istep;
    report_.grains = static_cast<int>(layout_.discGrains.size() + layout_.segments.size());
    report_.elements = static_cast<int>(elements_.size() + layout_.segments.size());
    report_.bytesRead =
        scanBytes_ + data_->bytesConsumed() + (fstat_ ? fstat_->bytesConsumed() : 0);
    return report_;
}

} // namespace

ImportReport importMercury(const ImportOptions& options, const ImportProgress& progress)
{
    return MercuryImport(options, progress).run();
}

} // namespace granoscope
