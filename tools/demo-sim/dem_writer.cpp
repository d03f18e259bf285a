// SPDX-License-Identifier: MIT
#include "dem_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace granoscope::demosim {

namespace {

// Turns a World into fixed-width text for the input file, the output file and the two contact
// files. LineBuilder formats numbers into a string in memory, and writeOrThrow moves that text to
// a stream and empties the string, so one builder serves many lines. writeInputFile opens and
// closes its own file, while OutputWriter keeps three streams open, each with its own builder. Its
// calls run writeHeader, then writeStep for each saved step, then close. A failed stream ends in a
// std::runtime_error.
constexpr std::size_t FlushThreshold = 1 << 20;

// Property record: the material, for whoever reads the files later; the viewer skips it.
void appendProperties(LineBuilder& line, const Material& m)
{
    line.scientific(m.density, 12, 4)
        .scientific(m.normalStiffness, 12, 4)
        .scientific(m.tangentialStiffnessRatio, 12, 4)
        .scientific(m.friction, 12, 4)
        .scientific(m.restitution, 12, 4)
        .scientific(m.gravity, 12, 4)
        .endLine();
}

void appendHeaderNumbers(LineBuilder& line, const RunInfo& info)
{
    line.scientific(info.timeStep, 12, 4)
        .integer(info.every, 8)
        .integer(info.savedSteps, 8)
        .endLine();
}

void appendGrainCounts(LineBuilder& line, const World& world)
{
    // Indexed directly by kind, so kind must lie in 1 to 3; slot 0 is never written out.
    int counts[4] = {0, 0, 0, 0};
    for (const Grain& g : world.grains())
        ++counts[g.kind];
    line.integer(counts[1], 8).integer(counts[2], 8).integer(counts[3], 8).endLine();
}

// The normal is stored as its atan2 angle in radians, so a normal of (0, -1) is written as
// -1.5708.
void appendContact(LineBuilder& line, const ContactRecord& c)
{
    // The viewer negates the force it reads, so compression is written as a negative number.
    line.integer(c.element1, 6)
        .integer(c.element2, 6)
        .fixed(c.point.x, 10, 3)
        .fixed(c.point.y, 10, 3)
        .fixed(std::atan2(c.normal.y, c.normal.x), 9, 4)
        .scientific(-c.normalForce, 11, 3)
        .scientific(c.tangentialForce, 10, 2)
        .endLine();
}

void openOrThrow(std::ofstream& file, const std::filesystem::path& path)
{
    // Binary mode keeps each line end a single '\n' on every platform.
    file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path.string() + " for writing");
}

void writeOrThrow(std::ofstream& file, std::string& text, const std::filesystem::path& path)
{
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Cleared before the check, so the text is gone even when the write fails and the exception is
    // thrown.
    text.clear();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

// Lines are gathered in memory and written in large pieces, which is what keeps the
// large run's 50 MB of text quick to write.
void flushIfLarge(std::ofstream& file, std::string& text, const std::filesystem::path& path)
{
    // Tested after a whole grain or contact, so the text can pass 1,048,576 bytes by the last
    // piece added. Smaller text stays pending, which is why callers finish with an unconditional
    // writeOrThrow.
    if (text.size() >= FlushThreshold)
        writeOrThrow(file, text, path);
}

} // namespace

// Right-aligns the number. "42" in width 6 gets four blanks; a six-character number in width 6
// still gets one, making the line a character longer but keeping neighbouring fields apart.
void LineBuilder::pad(const char* begin, const char* end, int width)
{
    const auto len = static_cast<int>(end - begin);
    text_.append(static_cast<std::size_t>(std::max(1, width - len)), ' ');
    text_.append(begin, end);
}

LineBuilder& LineBuilder::integer(long long value, int width)
{
    char buf[32];
    // to_chars writes no terminating zero and ignores the locale; r.ptr marks the end of the
    // digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    pad(buf, r.ptr, width);
    return *this;
}

// With 3 decimals the threshold is 0.0005, so -0.0004 comes out as 0.000 rather than -0.000, while
// -0.0006 still gives -0.001.
LineBuilder& LineBuilder::fixed(double value, int width, int decimals)
{
    // A value that rounds to zero is written without a minus sign, as Fortran does.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0.0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    pad(buf, r.ptr, width);
    return *this;
}

LineBuilder& LineBuilder::scientific(double value, int width, int decimals)
{
    // Negative zero compares equal to zero, so it is caught here. appendContact produces one
    // whenever it negates a normal force of 0.
    if (value == 0.0)
        value = 0.0; // drops the sign of a negative zero
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, decimals);
    // to_chars writes a lower-case exponent. A density of 2.65e-6 in width 12 becomes 2.6500E-06
    // after two blanks.
    std::replace(buf, r.ptr, 'e', 'E');
    pad(buf, r.ptr, width);
    return *this;
}

LineBuilder& LineBuilder::endLine()
{
    text_.push_back('\n');
    return *this;
}

void writeInputFile(const std::filesystem::path& path, const World& world, const RunInfo& info)
{
    std::ofstream file;
    openOrThrow(file, path);
    LineBuilder line;
    // mode1 = 1 (a drawable packing), mode2 = 0 (no grain extras), mode3 = 0.
    line.integer(1, 5).integer(0, 5).integer(0, 5).endLine();
    appendHeaderNumbers(line, info);
    line.integer(1, 5).endLine();
    appendProperties(line, world.material());
    const Box& b = world.box();
    line.fixed(b.x1, 10, 3)
        .fixed(b.x2, 10, 3)
        .fixed(b.y1, 10, 3)
        .fixed(b.y2, 10, 3)
        .fixed(0.0, 10, 3);
    line.endLine();
    appendGrainCounts(line, world);

    // Runs on across grains and is 1-based. It agrees with World::segmentElementNumber only while
    // clumps are stored before chains: after 3 discs, the first segment is element 4.
    int element = 0;
    for (std::size_t g = 0; g < world.grains().size(); ++g) {
        const Grain& gr = world.grains()[g];
        line.integer(static_cast<long long>(g) + 1, 6)
            .integer(gr.kind, 4)
            .integer(gr.elementCount, 6);
        line.endLine();
        line.fixed(gr.pos.x, 10, 3).fixed(gr.pos.y, 10, 3).fixed(gr.angle, 10, 5).endLine();
        for (int k = 0; k < gr.elementCount; ++k) {
            ++element;
            if (gr.kind == 1) {
                const Disc& d = world.discs()[static_cast<std::size_t>(gr.firstElement + k)];
                line.integer(element, 6).fixed(d.radius, 8, 3).endLine();
                line.fixed(d.pos.x, 10, 3).fixed(d.pos.y, 10, 3).fixed(gr.angle, 10, 5).endLine();
            } else {
                const Segment& s = world.segments()[static_cast<std::size_t>(gr.firstElement + k)];
                line.integer(element, 6).fixed(s.a.x, 10, 3).fixed(s.a.y, 10, 3).endLine();
                line.fixed(s.b.x, 10, 3).fixed(s.b.y, 10, 3).endLine();
            }
        }
        flushIfLarge(file, line.text(), path);
    }
    writeOrThrow(file, line.text(), path);
    // Closing flushes what the stream still buffers, so a write error may show up only now.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

OutputWriter::OutputWriter(const std::filesystem::path& outputPath,
                           const std::filesystem::path& contactPath,
                           const std::filesystem::path& contactStepPath)
    : outputPath_(outputPath), contactPath_(contactPath), contactStepPath_(contactStepPath)
{
    openOrThrow(output_, outputPath_);
    openOrThrow(contacts_, contactPath_);
    openOrThrow(contactSteps_, contactStepPath_);
}

void OutputWriter::writeHeader(const World& world, const RunInfo& info)
{
    appendHeaderNumbers(outLine_, info);
    outLine_.integer(1, 5).endLine();
    appendProperties(outLine_, world.material());
    const Box& b = world.box();
    // Four values here, whereas the input file's box line carries a fifth, 0.0.
    outLine_.fixed(b.x1, 10, 3).fixed(b.x2, 10, 3).fixed(b.y1, 10, 3).fixed(b.y2, 10, 3).endLine();
    appendGrainCounts(outLine_, world);
    writeOrThrow(output_, outLine_.text(), outputPath_);
}

StepContactCounts OutputWriter::writeStep(int step, const World& world)
{
    outLine_.integer(step, 8).endLine();
    // Restarts at every step and follows the same grain order as writeInputFile, so a number names
    // the same element in each file.
    int element = 0;
    for (std::size_t g = 0; g < world.grains().size(); ++g) {
        const Grain& gr = world.grains()[g];
        outLine_.integer(static_cast<long long>(g) + 1, 6)
            .integer(gr.kind, 4)
            .integer(gr.elementCount, 6);
        outLine_.endLine();
        for (int k = 0; k < gr.elementCount; ++k) {
            ++element;
            // Number and geometry share one line here; the input file spreads them over two.
            outLine_.integer(element, 6);
            if (gr.kind == 1) {
                const Disc& d = world.discs()[static_cast<std::size_t>(gr.firstElement + k)];
                outLine_.fixed(d.radius, 8, 3).fixed(d.pos.x, 10, 3).fixed(d.pos.y, 10, 3);
                outLine_.fixed(gr.angle, 10, 5).endLine();
            } else {
                const Segment& s = world.segments()[static_cast<std::size_t>(gr.firstElement + k)];
                outLine_.fixed(s.a.x, 10, 3).fixed(s.a.y, 10, 3).fixed(s.b.x, 10, 3);
                outLine_.fixed(s.b.y, 10, 3).endLine();
            }
        }
        flushIfLarge(output_, outLine_.text(), outputPath_);
    }
    writeOrThrow(output_, outLine_.text(), outputPath_);

    // The viewer holds at most contactLimit_ contacts of a step; element-element
    // contacts come first, so any cut falls on wall contacts first.
    StepContactCounts counts;
    // These lists date from the last computeForces, so they match the positions just written only
    // if nothing has moved since.
    const auto& ee = world.elementContacts();
    const auto& wall = world.wallContacts();
    counts.elementElement = std::min(static_cast<int>(ee.size()), contactLimit_);
    // With a limit of 40000, 39000 element contacts leave room for 1000 wall contacts, and 45000
    // are cut to 40000 and leave none.
    counts.wall = std::min(static_cast<int>(wall.size()), contactLimit_ - counts.elementElement);
    for (int i = 0; i < counts.elementElement; ++i) {
        const ContactRecord& c = ee[static_cast<std::size_t>(i)];
        counts.maxElement = std::max({counts.maxElement, c.element1, c.element2});
        appendContact(contactLine_, c);
        flushIfLarge(contacts_, contactLine_.text(), contactPath_);
    }
    for (int i = 0; i < counts.wall; ++i) {
        const ContactRecord& c = wall[static_cast<std::size_t>(i)];
        // Only element1 counts, since the wall side is numbered 0.
        counts.maxElement = std::max(counts.maxElement, c.element1);
        appendContact(contactLine_, c);
        flushIfLarge(contacts_, contactLine_.text(), contactPath_);
    }
    writeOrThrow(contacts_, contactLine_.text(), contactPath_);

    // Contact lines carry no step number, so these counts, taken after the cut, tell which of them
    // belong to the step.
    stepLine_.integer(step, 8).integer(counts.elementElement, 8).integer(counts.wall, 8).endLine();
    writeOrThrow(contactSteps_, stepLine_.text(), contactStepPath_);
    return counts;
}

void OutputWriter::close()
{
    output_.close();
    contacts_.close();
    contactSteps_.close();
    // Checked after all three closes, so a failure in one does not keep the others from being
    // closed.
    if (!output_ || !contacts_ || !contactSteps_)
        throw std::runtime_error("cannot finish writing " + outputPath_.string());
}

} // namespace granoscope::demosim
