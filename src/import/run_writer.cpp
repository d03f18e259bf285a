#include "import/run_writer.h"

#include "import/import_error.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace granoscope {

namespace {

constexpr std::size_t FlushSize = 1 << 20;

// Shortest text that reads back as the same double: no precision is lost on
// the way from the source file to Granoscope's files.
inline void appendReal(std::string& s, double v)
{
    if (v == 0)
        v = 0; // no "-0"
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

inline void appendInt(std::string& s, long long v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

inline void appendReals(std::string& s, std::initializer_list<double> values)
{
    bool first = true;
    for (const double v : values) {
        if (!first)
            s.push_back(' ');
        first = false;
        appendReal(s, v);
    }
    s.push_back('\n');
}

} // namespace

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
    if (ec || !std::filesystem::is_directory(dir_))
        throw ImportError(dir_.string(), 0,
                          "cannot create the output folder" +
                              (ec ? ": " + ec.message() : std::string()));
    try {
        open(input_, InputName);
        open(output_, OutputName);
        open(records_, ContactRecordName);
        open(steps_, ContactStepName);
        open(list_, StepListName);
    } catch (...) {
        closeAll();
        throw;
    }
}

RunWriter::~RunWriter()
{
    closeAll();
}

void RunWriter::open(Out& o, const char* name)
{
    o.finalPath = dir_ / name;
    o.tempPath = dir_ / ("." + std::string(name) + ".part" + std::to_string(::getpid()));
    o.file = std::fopen(o.tempPath.c_str(), "wb");
    if (!o.file)
        throw ImportError(o.tempPath.string(), 0,
                          std::string("cannot write in the output folder: ") +
                              std::strerror(errno));
    o.buf.reserve(FlushSize + 4096);
}

void RunWriter::flush(Out& o, bool force)
{
    if (o.buf.empty() || (!force && o.buf.size() < FlushSize))
        return;
    if (std::fwrite(o.buf.data(), 1, o.buf.size(), o.file) != o.buf.size())
        throw ImportError(o.tempPath.string(), 0,
                          std::string("cannot write: ") + std::strerror(errno));
    written_ += static_cast<std::int64_t>(o.buf.size());
    o.buf.clear();
}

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

void RunWriter::writeInput(const RunLayout& layout, const std::vector<ImportedElement>& elements)
{
    std::string& s = input_.buf;
    // mode1 = 1 (a drawable packing), mode2 = 0, mode3 = 0; then three unused
    // numbers and no property records.
    s += "1 0 0\n0 0 0\n0\n";
    appendReals(s, {layout.x1, layout.x2, layout.y1, layout.y2, 0.0});
    appendInt(s, static_cast<long long>(layout.discGrains.size()));
    s += " 0 ";
    appendInt(s, static_cast<long long>(layout.segments.size()));
    s += '\n';
    std::size_t e = 0;
    long long g = 0;
    for (const int n : layout.discGrains) {
        appendInt(s, ++g);
        s += " 1 ";
        appendInt(s, n);
        s += "\n0 0 0\n";
        for (int k = 0; k < n; ++k, ++e) {
            const ImportedElement& el = elements[e];
            appendInt(s, static_cast<long long>(e) + 1);
            s += ' ';
            appendReal(s, el.rad);
            s += '\n';
            appendReals(s, {el.x, el.y, el.ang});
        }
        flush(input_, false);
    }
    for (const auto& seg : layout.segments) {
        appendInt(s, ++g);
        s += " 3 1\n0 0 0\n";
        appendInt(s, static_cast<long long>(++e));
        s += ' ';
        appendReals(s, {seg[0], seg[1]});
        appendReals(s, {seg[2], seg[3]});
    }
    flush(input_, true);
}

void RunWriter::writeOutputHeader(const RunLayout& layout)
{
    std::string& s = output_.buf;
    s += "0 0 0\n0\n";
    appendReals(s, {layout.x1, layout.x2, layout.y1, layout.y2});
    appendInt(s, static_cast<long long>(layout.discGrains.size()));
    s += " 0 ";
    appendInt(s, static_cast<long long>(layout.segments.size()));
    s += '\n';
}

void RunWriter::writeStep(std::int32_t istep, const RunLayout& layout,
                          const std::vector<ImportedElement>& elements)
{
    std::string& s = output_.buf;
    appendInt(s, istep);
    s += '\n';
    std::size_t e = 0;
    long long g = 0;
    for (const int n : layout.discGrains) {
        appendInt(s, ++g);
        s += " 1 ";
        appendInt(s, n);
        s += '\n';
        for (int k = 0; k < n; ++k, ++e) {
            const ImportedElement& el = elements[e];
            appendInt(s, static_cast<long long>(e) + 1);
            s += ' ';
            appendReals(s, {el.rad, el.x, el.y, el.ang});
        }
        flush(output_, false);
    }
    for (const auto& seg : layout.segments) {
        appendInt(s, ++g);
        s += " 3 1\n";
        appendInt(s, static_cast<long long>(++e));
        s += ' ';
        appendReals(s, {seg[0], seg[1], seg[2], seg[3]});
    }
    flush(output_, false);
}

void RunWriter::writeContacts(std::int32_t istep, int ncon1,
                              const std::vector<ImportedContact>& contacts)
{
    std::string& st = steps_.buf;
    appendInt(st, istep);
    st += ' ';
    appendInt(st, ncon1);
    st += ' ';
    appendInt(st, static_cast<long long>(contacts.size()) - ncon1);
    st += '\n';
    flush(steps_, false);

    std::string& s = records_.buf;
    for (const ImportedContact& c : contacts) {
        appendInt(s, c.e1);
        s += ' ';
        appendInt(s, c.e2);
        s += ' ';
        // The viewer reads the normal force with its sign inverted.
        appendReals(s, {c.xc, c.yc, c.angc, -c.fn, c.ft});
        flush(records_, false);
    }
}

void RunWriter::noteSourceStep(std::int32_t istep, const std::string& source)
{
    appendInt(list_.buf, istep);
    list_.buf += ' ';
    list_.buf += source;
    list_.buf += '\n';
    flush(list_, false);
}

void RunWriter::commit()
{
    Out* const order[] = {&list_, &records_, &steps_, &input_, &output_};
    for (Out* o : order) {
        flush(*o, true);
        const int rc = std::fclose(o->file);
        o->file = nullptr;
        if (rc != 0)
            throw ImportError(o->tempPath.string(), 0,
                              std::string("cannot write: ") + std::strerror(errno));
    }
    // output.dat comes last: until it has its name the folder holds no run.
    std::vector<Out*> renamed;
    for (Out* o : order) {
        std::error_code ec;
        std::filesystem::rename(o->tempPath, o->finalPath, ec);
        if (ec) {
            for (Out* r : renamed)
                std::filesystem::remove(r->finalPath, ec);
            throw ImportError(o->finalPath.string(), 0,
                              "cannot rename into place: " + ec.message());
        }
        renamed.push_back(o);
    }
    committed_ = true;
}

} // namespace granoscope
