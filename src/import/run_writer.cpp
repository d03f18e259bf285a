// SPDX-License-Identifier: MIT
#include "import/run_writer.h"

#include "import/import_error.h"
#include "io/file_writing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace granoscope {

namespace {

// Writes a run as five text files, each under a temporary name until commit() renames them all.
// Text is put together in a buffer per file: room() gives the place to write, the small helpers
// return the new end, done() takes that end, and flush() passes the buffer on. writeInput() and
// writeOutputHeader() come once, then writeStep(), writeContacts() and noteSourceStep() for each
// step, and commit() last. If the writer is destroyed without a commit, the temporary files are
// removed.
constexpr std::size_t FlushSize = 1 << 20;
constexpr std::size_t SmallBuffer = 1 << 16; // the files with a line per step
constexpr std::size_t StartBuffer = 1 << 14;

// Powers of ten up to 1e22 are exact as doubles, so scaling by one adds a single rounding.
constexpr double Pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shortest text that reads back as the same double. Used for the normal
// force, so that the logged mean force is the source's to the last bit.
inline char* writeExact(char* p, double v)
{
    // writeContacts passes the force negated, so a force of 0 arrives as minus zero. The
    // comparison holds for both zeros.
    if (v == 0)
        v = 0; // no "-0"
    return std::to_chars(p, p + 32, v).ptr;
}

// Nine significant digits, trailing zeros dropped: plenty for positions,
// radii, angles and contact points, and several times faster than the
// shortest form, which is most of a conversion's time.
inline char* writeReal(char* p, double v)
{
    const double a = std::fabs(v);
    if (a == 0) {
        *p++ = '0';
        return p;
    }
    // Written as a negation so that NaN takes this way too. The bounds keep the table indices
    // below small and the plain notation short.
    if (!(a >= 1e-5 && a < 1e15))
        return std::to_chars(p, p + 32, v, std::chars_format::general, 9).ptr;
    int e = 0; // 10^e <= a < 10^(e+1)
    if (a >= 1) {
        while (a >= Pow10[e + 1])
            ++e;
    } else {
        // For 0.05 the first try gives 0.5, the next 5, so e ends at -2.
        e = -1;
        while (a * Pow10[-e] < 1)
            --e;
    }
    // For 123.456 e is 2 and k is 6, so m is 123456000; dropping zeros leaves 123456 with k at 3,
    // written as "123.456".
    int k = 8 - e; // digits after the decimal point
    const double scaled = k >= 0 ? a * Pow10[k] : a / Pow10[-k];
    auto m = static_cast<std::uint64_t>(scaled + 0.5);
    if (m >= 1000000000) { // rounding carried into a tenth digit
        // 9.9999999996 scales and rounds to 1000000000. One digit fewer gives 100000000 with k at
        // 7, and the text becomes "10".
        m = (m + 5) / 10;
        --k;
    }
    // Stops at k = 0, because zeros before the decimal point belong to the value: 120 must not
    // become 12.
    while (k > 0 && m % 10 == 0) {
        m /= 10;
        --k;
    }
    if (v < 0)
        *p++ = '-';
    char d[20];
    int n = 0;
    // Digits come out last first; the loops below take them from the end of d.
    do {
        d[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    if (k <= 0) {
        while (n > 0)
            *p++ = d[--n];
        // The places that the division by a power of ten took off: 1.5e12 has k = -4 and m =
        // 150000000, so four zeros follow.
        for (int i = 0; i < -k; ++i)
            *p++ = '0';
    } else if (n > k) {
        while (n > k)
            *p++ = d[--n];
        *p++ = '.';
        while (n > 0)
            *p++ = d[--n];
    } else {
        *p++ = '0';
        *p++ = '.';
        // Zeros between the point and the first digit: 0.05 ends with m = 5 and k = 2, one digit
        // for two places, so one zero is added.
        for (int i = 0; i < k - n; ++i)
            *p++ = '0';
        while (n > 0)
            *p++ = d[--n];
    }
    return p;
}

inline char* writeInt(char* p, long long v)
{
    return std::to_chars(p, p + 24, v).ptr;
}

inline char* writeText(char* p, const char* text)
{
    const std::size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

// Numbers separated by blanks, the line ended.
inline char* writeReals(char* p, std::initializer_list<double> values)
{
    bool first = true;
    for (const double v : values) {
        if (!first)
            *p++ = ' ';
        first = false;
        p = writeReal(p, v);
    }
    *p++ = '\n';
    return p;
}

// A grain's head line, "number kind elements", ended.
inline char* writeGrainHead(char* p, long long grain, int kind, long long elements)
{
    p = writeInt(p, grain);
    *p++ = ' ';
    p = writeInt(p, kind);
    *p++ = ' ';
    p = writeInt(p, elements);
    *p++ = '\n';
    return p;
}

// The grain counts of a header line: discs, no kind 2, segments; ended.
inline char* writeGrainCounts(char* p, const RunLayout& layout)
{
    p = writeInt(p, static_cast<long long>(layout.discGrains.size()));
    p = writeText(p, " 0 ");
    p = writeInt(p, static_cast<long long>(layout.segments.size()));
    *p++ = '\n';
    return p;
}

// Longest text of one record line: ten numbers of at most 32 characters.
constexpr std::size_t LineRoom = 400;

} // namespace

// Copies a number's source text for reuse and returns its length, or 0 when the number has to be
// formatted anew. It checks the characters alone, not that they form a number, so the caller must
// have parsed the field.
std::uint8_t ElementText::keep(char* to, const char* field, std::size_t n)
{
    if (n == 0 || n >= Max || field[0] == '+')
        return 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = field[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return 0;
    }
    std::memcpy(to, field, n);
    return static_cast<std::uint8_t>(n);
}

// Grains may have several discs: counts of 1, 3 and 1 give 5. Segments are not included; their
// element numbers follow on from this sum.
int RunLayout::discElements() const
{
    int n = 0;
    for (const int k : discGrains)
        n += k;
    return n;
}

RunWriter::RunWriter(std::filesystem::path dir) : dir_(std::move(dir))
{
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    // An existing folder is no error. The second test catches a path that is there but is
    // something else.
    if (ec || !std::filesystem::is_directory(dir_))
        throw ImportError(dir_.string(), 0,
                          "cannot create the output folder" +
                              (ec ? ": " + ec.message() : std::string()));
    // A constructor that throws gets no destructor call, so files opened before the failure are
    // cleaned up here.
    try {
        open(input_, InputName, SmallBuffer);
        open(output_, OutputName, FlushSize);
        open(records_, ContactRecordName, FlushSize);
        open(steps_, ContactStepName, SmallBuffer);
        open(list_, StepListName, SmallBuffer);
    } catch (...) {
        closeAll();
        throw;
    }
}

RunWriter::~RunWriter()
{
    closeAll();
}

void RunWriter::open(Out& o, const char* name, std::size_t bufferSize)
{
    o.finalPath = dir_ / name;
    TemporaryFile temp;
    if (const std::string reason = createTemporaryBeside(o.finalPath.string(), temp);
        !reason.empty())
        throw ImportError(o.finalPath.string(), 0, "cannot write in the output folder: " + reason);
    // Recorded before fdopen, so that closeAll() removes the file even if fdopen fails.
    o.tempPath = temp.path;
    o.file = ::fdopen(temp.fd, "wb");
    if (!o.file) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(temp.fd);
        throw ImportError(o.finalPath.string(), 0,
                          std::string("cannot write in the output folder: ") +
                              std::strerror(error));
    }
    // The buffer starts small and grows to its size as the file does: a
    // small run costs little to set up.
    o.buf.resize(std::min(bufferSize, StartBuffer) + 2 * LineRoom);
    o.flushAt = bufferSize;
}

// Returns a place with room for n characters behind the text already taken over. Growing may move
// the buffer, so the end of earlier text must have gone through done() first; a pointer from
// before is dead.
char* RunWriter::room(Out& o, std::size_t n)
{
    if (o.used + n > o.buf.size()) {
        // With a flush size of 1 MiB the buffer grows from 17184 bytes to 68736, 274944 and
        // 1049376. Only at full size is it emptied to make room.
        if (o.buf.size() < o.flushAt + 2 * LineRoom)
            o.buf.resize(std::min(4 * o.buf.size(), o.flushAt + 2 * LineRoom));
        else
            flush(o, true);
        // Still too small when a single piece is longer than the spare room, as a long source
        // label can be.
        if (o.used + n > o.buf.size())
            o.buf.resize(o.used + n);
    }
    return o.buf.data() + o.used;
}

// Without force it waits for flushAt. The buffer's full size is two lines more, so the line that
// crosses the mark still fits.
void RunWriter::flush(Out& o, bool force)
{
    if (o.used == 0 || (!force && o.used < o.flushAt))
        return;
    if (std::fwrite(o.buf.data(), 1, o.used, o.file) != o.used)
        throw ImportError(o.finalPath.string(), 0,
                          std::string("cannot write: ") + std::strerror(errno));
    written_ += static_cast<std::int64_t>(o.used);
    o.used = 0;
}

// Does nothing to files that commit() has closed and renamed. Errors are ignored, since this also
// runs in the destructor and while another error is on its way.
void RunWriter::closeAll()
{
    for (Out* o : {&input_, &output_, &records_, &steps_, &list_}) {
        if (o->file)
            std::fclose(o->file);
        o->file = nullptr;
        if (!committed_ && !o->tempPath.empty()) {
            std::error_code ec;
            std::filesystem::remove(o->tempPath, ec);
        }
    }
}

// elements must hold all discs, grain after grain, in the order of discGrains.
void RunWriter::writeInput(const RunLayout& layout, const std::vector<ImportedElement>& elements)
{
    Out& o = input_;
    char* p = room(o, LineRoom);
    // mode1 = 1 (a drawable packing), mode2 = 0, mode3 = 0; then three unused
    // numbers and no property records.
    p = writeText(p, "1 0 0\n0 0 0\n0\n");
    p = writeReals(p, {layout.x1, layout.x2, layout.y1, layout.y2, 0.0});
    p = writeGrainCounts(p, layout);
    done(o, p);
    std::size_t e = 0;
    long long g = 0;
    for (const int n : layout.discGrains) {
        p = room(o, LineRoom);
        p = writeGrainHead(p, ++g, 1, n);
        p = writeText(p, "0 0 0\n");
        done(o, p);
        for (int k = 0; k < n; ++k, ++e) {
            const ImportedElement& el = elements[e];
            p = room(o, LineRoom);
            p = writeInt(p, static_cast<long long>(e) + 1);
            *p++ = ' ';
            p = writeReals(p, {el.rad});
            p = writeReals(p, {el.x, el.y, el.ang});
            done(o, p);
        }
    }
    // Grain and element numbers run on from the discs: after 100 single discs the first segment is
    // grain and element 101. Contacts with walls rely on these numbers.
    for (const auto& seg : layout.segments) {
        p = room(o, LineRoom);
        p = writeGrainHead(p, ++g, 3, 1);
        p = writeText(p, "0 0 0\n");
        p = writeInt(p, static_cast<long long>(++e));
        *p++ = ' ';
        p = writeReals(p, {seg[0], seg[1]});
        p = writeReals(p, {seg[2], seg[3]});
        done(o, p);
    }
    // This file is complete now, so nothing has to wait for commit().
    flush(o, true);
}

void RunWriter::writeOutputHeader(const RunLayout& layout)
{
    Out& o = output_;
    char* p = room(o, LineRoom);
    p = writeText(p, "0 0 0\n0\n");
    p = writeReals(p, {layout.x1, layout.x2, layout.y1, layout.y2});
    p = writeGrainCounts(p, layout);
    done(o, p);
}

void RunWriter::writeStep(std::int32_t istep, const RunLayout& layout,
                          const std::vector<ImportedElement>& elements,
                          const std::vector<ElementText>* texts)
{
    Out& o = output_;
    char* p = room(o, LineRoom);
    p = writeInt(p, istep);
    *p++ = '\n';
    done(o, p);
    std::size_t e = 0;
    long long g = 0;
    for (const int n : layout.discGrains) {
        p = room(o, LineRoom);
        p = writeGrainHead(p, ++g, 1, n);
        for (int k = 0; k < n; ++k, ++e) {
            // Hands over the grain's head, or the disc before, as room() may move the buffer.
            done(o, p);
            p = room(o, LineRoom);
            const ImportedElement& el = elements[e];
            p = writeInt(p, static_cast<long long>(e) + 1);
            *p++ = ' ';
            // texts runs parallel to elements. Each of the three values falls back to formatting
            // by itself when its length is 0, and the angle is formatted in any case.
            const ElementText* t = texts ? &(*texts)[e] : nullptr;
            if (t && t->nr) {
                std::memcpy(p, t->r, t->nr);
                p += t->nr;
            } else {
                p = writeReal(p, el.rad);
            }
            *p++ = ' ';
            if (t && t->nx) {
                std::memcpy(p, t->x, t->nx);
                p += t->nx;
            } else {
                p = writeReal(p, el.x);
            }
            *p++ = ' ';
            if (t && t->ny) {
                std::memcpy(p, t->y, t->ny);
                p += t->ny;
            } else {
                p = writeReal(p, el.y);
            }
            *p++ = ' ';
            p = writeReal(p, el.ang);
            *p++ = '\n';
        }
        done(o, p);
        flush(o, false);
    }
    for (const auto& seg : layout.segments) {
        p = room(o, LineRoom);
        p = writeGrainHead(p, ++g, 3, 1);
        p = writeInt(p, static_cast<long long>(++e));
        *p++ = ' ';
        p = writeReals(p, {seg[0], seg[1], seg[2], seg[3]});
        done(o, p);
    }
    flush(o, false);
}

// The first ncon1 contacts must be those between particles; the rest are counted as wall contacts.
// With 7 contacts and ncon1 of 5 the step line ends in "5 2", and the records follow in the same
// order.
void RunWriter::writeContacts(std::int32_t istep, int ncon1,
                              const std::vector<ImportedContact>& contacts)
{
    char* p = room(steps_, LineRoom);
    p = writeInt(p, istep);
    *p++ = ' ';
    p = writeInt(p, ncon1);
    *p++ = ' ';
    p = writeInt(p, static_cast<long long>(contacts.size()) - ncon1);
    *p++ = '\n';
    done(steps_, p);
    flush(steps_, false);

    Out& o = records_;
    for (const ImportedContact& c : contacts) {
        p = room(o, LineRoom);
        p = writeInt(p, c.e1);
        *p++ = ' ';
        p = writeInt(p, c.e2);
        *p++ = ' ';
        p = writeReal(p, c.xc);
        *p++ = ' ';
        p = writeReal(p, c.yc);
        *p++ = ' ';
        p = writeReal(p, c.angc);
        *p++ = ' ';
        // The viewer reads the normal force with its sign inverted.
        p = writeExact(p, -c.fn);
        *p++ = ' ';
        p = writeReal(p, c.ft);
        *p++ = '\n';
        done(o, p);
        flush(o, false);
    }
}

void RunWriter::noteSourceStep(std::int32_t istep, const std::string& source)
{
    // The label comes from the source and can be longer than a line's usual room, so its length is
    // added.
    char* p = room(list_, LineRoom + source.size());
    p = writeInt(p, istep);
    *p++ = ' ';
    std::memcpy(p, source.data(), source.size());
    p += source.size();
    *p++ = '\n';
    done(list_, p);
    flush(list_, false);
}

// Closes all files before it renames the first one. Nothing can be written afterwards, as the file
// handles are gone.
void RunWriter::commit()
{
    Out* const order[] = {&list_, &records_, &steps_, &input_, &output_};
    for (Out* o : order) {
        flush(*o, true);
        // stdio may hold back text until here, so a full disk can show up only in this result.
        const int rc = std::fclose(o->file);
        // Cleared before the test, since the stream is gone even when fclose fails and closeAll()
        // must not close it again.
        o->file = nullptr;
        if (rc != 0)
            throw ImportError(o->finalPath.string(), 0,
                              std::string("cannot write: ") + std::strerror(errno));
    }
    // output.dat comes last: until it has its name the folder holds no run.
    std::vector<Out*> renamed;
    for (Out* o : order) {
        if (const std::string reason = moveIntoPlace(o->tempPath, o->finalPath.string());
            !reason.empty()) {
            std::error_code ec;
            // Takes back the files that already have their final names, so that no partial set
            // stays. The others still have their temporary names and go in closeAll(), because
            // committed_ is not set.
            for (Out* r : renamed)
                std::filesystem::remove(r->finalPath, ec);
            throw ImportError(o->finalPath.string(), 0, "cannot rename into place: " + reason);
        }
        renamed.push_back(o);
    }
    committed_ = true;
}

} // namespace granoscope
