// SPDX-License-Identifier: MIT
#pragma once
// Writes an imported run as Granoscope's own four files (input.dat,
// output.dat, cont.dat, cont2.dat) plus import-steps.txt, the list of source
// steps. Everything goes to hidden temporary names first and is renamed only by
// commit(), so a failed import never leaves a run that looks complete.

#include "model/run_files.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace granoscope {

struct ImportedElement {
    double rad = 0, x = 0, y = 0, ang = 0;
};

struct ImportedContact {
    int e1 = 0, e2 = 0; // element numbers; e2 = 0: no second element (a wall)
    double xc = 0, yc = 0;
    double angc = 0; // direction from the first element towards the second
    double fn = 0;   // normal force, compressive positive
    double ft = 0;   // tangential force, kept in the record's last item
};

// The source's own text of an element's x, y and radius, copied unchanged
// when it is a plain decimal number: exact, and much faster than formatting
// the parsed value again. A length of 0 means "format the number".
struct ElementText {
    static constexpr std::size_t Max = 24;
    ElementText() {} // the texts stay uninitialised: only their lengths count
    char x[Max], y[Max], r[Max];
    std::uint8_t nx = 0, ny = 0, nr = 0;

    // Copies `field` into `to` when it is a plain number that the viewer's
    // reader takes as it is; returns its length, or 0.
    static std::uint8_t keep(char* to, const char* field, std::size_t n);
};

// What stays the same through the imported steps.
struct RunLayout {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0; // container: left, right, bottom, top
    std::vector<int> discGrains;           // elements of each disc grain, in grain order
    // Kind-3 grains of one segment each, after the disc grains: (x1, y1, x2, y2).
    std::vector<std::array<double, 4>> segments;

    int discElements() const;
};

class RunWriter {
  public:
    static constexpr const char* InputName = "input.dat";
    static constexpr const char* OutputName = PlainOutputName;
    static constexpr const char* ContactRecordName = PlainContactRecordName;
    static constexpr const char* ContactStepName = PlainContactStepName;
    static constexpr const char* StepListName = "import-steps.txt";
    static constexpr const char* FileNames[] = {InputName, OutputName, ContactRecordName,
                                                ContactStepName, StepListName};

    // Creates the folder when missing and opens the temporary files; throws
    // ImportError naming the folder or file that cannot be written.
    explicit RunWriter(std::filesystem::path dir);
    ~RunWriter(); // removes the temporary files unless committed
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // The packing of the first imported step; `elements` holds the discs in element order.
    void writeInput(const RunLayout& layout, const std::vector<ImportedElement>& elements);
    void writeOutputHeader(const RunLayout& layout);
    // `texts`, when given, holds the source text of each element's numbers.
    void writeStep(std::int32_t istep, const RunLayout& layout,
                   const std::vector<ImportedElement>& elements,
                   const std::vector<ElementText>* texts = nullptr);
    // The first `ncon1` records are the ones whose rotations are averaged.
    void writeContacts(std::int32_t istep, int ncon1, const std::vector<ImportedContact>& contacts);
    void noteSourceStep(std::int32_t istep, const std::string& source);

    // Flushes, closes and renames every file to its final name.
    void commit();

    const std::filesystem::path& dir() const { return dir_; }
    std::int64_t bytesWritten() const { return written_; }

  private:
    struct Out {
        std::filesystem::path finalPath, tempPath;
        std::FILE* file = nullptr;
        std::vector<char> buf;
        std::size_t used = 0;
        std::size_t flushAt = 0;
    };
    // Room for n more characters at the end of o's buffer; done() takes the end back.
    char* room(Out& o, std::size_t n);
    static void done(Out& o, char* end) { o.used = static_cast<std::size_t>(end - o.buf.data()); }
    void open(Out& o, const char* name, std::size_t bufferSize);
    void flush(Out& o, bool force);
    void closeAll();

    std::filesystem::path dir_;
    Out input_, output_, records_, steps_, list_;
    bool committed_ = false;
    std::int64_t written_ = 0;
};

// Formats and writes a run's steps on a second thread while the next step is
// read: formatting is almost half of a conversion's work. One step waits to be
// written at a time; submitting another waits until the writer has taken it,
// so memory stays that of two steps. The steps reach the files in the order
// submitted, exactly as the same calls on the writer would write them.
class StepWriterThread {
  public:
    // `layout` must stay as it is until finish().
    StepWriterThread(RunWriter& out, const RunLayout& layout);
    ~StepWriterThread(); // writes what was submitted, then joins
    StepWriterThread(const StepWriterThread&) = delete;
    StepWriterThread& operator=(const StepWriterThread&) = delete;

    // A copy of one step for writeStep, writeContacts (when `contacts` is
    // given) and noteSourceStep. Throws what writing an earlier step threw.
    void submit(std::int32_t istep, const std::vector<ImportedElement>& elements,
                const std::vector<ElementText>* texts, int ncon1,
                const std::vector<ImportedContact>* contacts, std::string source);
    // Waits until every submitted step is written, then throws what writing threw.
    void finish();
    // Lets the writer write what was submitted and stop, throwing nothing; the
    // failure of writing, if any, for a caller that must report it before its
    // own later error.
    std::exception_ptr stop();

  private:
    struct Step {
        std::int32_t istep = 0;
        std::vector<ImportedElement> elements;
        std::vector<ElementText> texts;
        bool hasTexts = false;
        std::vector<ImportedContact> contacts;
        bool hasContacts = false;
        int ncon1 = 0;
        std::string source;
    };
    void work();

    RunWriter& out_;
    const RunLayout& layout_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // waiting_ is filled by the reader while !full_ and taken by the writer
    // once full_; writing_ is the writer's alone.
    Step waiting_, writing_;
    bool full_ = false; // waiting_ holds a step not yet taken
    bool busy_ = false; // the writer is writing writing_
    bool closing_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// One pass of a conversion that may write its steps on a StepWriterThread:
// `convert(writer)` reads and submits the steps (starting `writer` when it
// wants one) and returns the last step number; then every submitted step is
// written. When the conversion throws, the writer is stopped, and a failure
// of writing an earlier step is thrown in place of the conversion's own, as
// it came first.
template <class Convert> std::int32_t convertWithWriterThread(Convert&& convert)
{
    std::optional<StepWriterThread> writer;
    try {
        const std::int32_t istep = convert(writer);
        if (writer)
            writer->finish();
        return istep;
    } catch (...) {
        if (writer)
            if (const std::exception_ptr e = writer->stop())
                std::rethrow_exception(e);
        throw;
    }
}

} // namespace granoscope
