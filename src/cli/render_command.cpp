// SPDX-License-Identifier: MIT
#include "cli/render_command.h"

#include "cli/log_writer.h"
#include "cli/scripted_host.h"
#include "contacts/contact_reader.h"
#include "export/frame_writer.h"
#include "export/movie_writer.h"
#include "export/picture_writer.h"
#include "import/importer.h"
#include "model/model_readers.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <optional>
#include <stdlib.h>
#include <vector>

namespace granoscope {

namespace {

constexpr std::string_view ProgramName = "granoscope-render";

// The file dialog hands the viewer absolute paths; so does ours.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

std::string folderOf(const std::string& path)
{
    return std::filesystem::path(absolutePath(path)).parent_path().string();
}

// What ended a run before its end: the first failure, a failed log write, or a signal.
class RunState {
  public:
    // `cut` (with --jobs): once it holds a job number below `job`, the frames
    // of this job are no longer wanted and it stops at its next frame.
    RunState(Viewer& viewer, ScriptedHost& host, LogWriter* log,
             const volatile std::sig_atomic_t* signal, const std::atomic<int>* cut = nullptr,
             int job = 1)
        : viewer_(viewer), host_(host), log_(log), signal_(signal), cut_(cut), job_(job)
    {
        // The window's way of ending an export early: its progress dialog unloaded.
        host_.setOnProcessEvents([this] {
            // After each frame the log is written out to its last line: a run
            // killed outright still leaves the log of every frame on disk, and
            // a log that cannot be written stops the run at once.
            if (log_)
                log_->flush();
            if (stopped() || (cut_ && cut_->load() < job_))
                viewer_.progressUnloaded();
        });
    }

    // True once the run has to end early; the run then stops at its next step.
    bool stopped() const
    {
        const bool stop = host_.firstFailure() || (log_ && log_->failed()) || signalNumber() != 0;
        if (stop)
            stopSeen_ = true;
        return stop;
    }
    // The signal that cut the run short: none when it came after the last frame.
    int signalNumber() const { return signal_ ? static_cast<int>(*signal_) : 0; }
    int interruptingSignal() const { return stopSeen_ ? signalNumber() : 0; }

  private:
    Viewer& viewer_;
    ScriptedHost& host_;
    LogWriter* log_;
    const volatile std::sig_atomic_t* signal_;
    const std::atomic<int>* cut_;
    int job_;
    mutable bool stopSeen_ = false;
};

std::string failureText(const Failure& f)
{
    switch (f.kind) {
    case Failure::Kind::Open:
        return "cannot open " + f.file + ": " + f.reason;
    case Failure::Kind::Read:
        return "cannot read " + f.file + ": " + f.reason;
    case Failure::Kind::Write:
        return "cannot write " + f.file + ": " + f.reason;
    }
    return f.file + ": " + f.reason;
}

std::string signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal " + std::to_string(signal);
    }
}

// A file's identity on its file system: two names for one file compare equal.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// The contact files that the output file's name selects, beside it.
std::vector<std::string> contactFilesOf(const std::string& output)
{
    const std::filesystem::path path(absolutePath(output));
    const std::string part = path.filename().string();
    // The case suffix as the viewer finds it: the name less "out-" and ".dat", in characters.
    const QString name = QString::fromStdString(part);
    if (name.size() < 8)
        return {};
    const ContactFileNames names =
        contactFileNames(part, name.mid(4, name.size() - 8).toStdString());
    return {(path.parent_path() / names.contfile).string(),
            (path.parent_path() / names.cont2file).string()};
}

// "tempNNNN.bmp" (or .png, .svg, .pdf) as the frame series names its files.
bool isFrameName(const std::string& name, FrameFormat format)
{
    const std::string ext = pictureExtension(format);
    return name.size() > 4 + ext.size() && name.rfind("temp", 0) == 0 &&
           name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
           name.find_first_not_of("0123456789", 4) == name.size() - ext.size();
}

// The picture a movie frame shows: the window's, or one drawn at --size.
QImage moviePicture(const Viewer& viewer, const RenderOptions& o, const QImage& shown)
{
    if (o.size == Viewer::PictureSize && !o.antialias)
        return shown;
    return renderPicture(viewer, o.size, o.antialias);
}

// The reason to refuse a command whose log or frames would replace one of
// the files it reads (compared as files, whatever their names); empty if none.
std::string findOverwrittenInput(const RenderOptions& o)
{
    std::vector<std::pair<std::string, std::string>> inputs; // (role, path)
    if (o.input)
        inputs.emplace_back("the input file", *o.input);
    for (const std::string& file : o.importFiles)
        inputs.emplace_back("the imported file", file);
    if (o.output) {
        inputs.emplace_back("the output file", *o.output);
        for (const std::string& contact : contactFilesOf(*o.output))
            inputs.emplace_back("the contact file", contact);
    }
    std::vector<std::pair<std::string, FileId>> ids;
    for (const auto& [role, path] : inputs)
        if (const auto id = fileId(path))
            ids.emplace_back(role + " " + path, *id);

    const bool logToFile = o.logFile && *o.logFile != "-";
    if (logToFile) {
        if (const auto id = fileId(*o.logFile)) {
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return "the log " + *o.logFile + " is " + what + "; it would be overwritten";
            ids.emplace_back("the log " + *o.logFile, *id);
        }
    }

    if (o.video) {
        if (const auto id = fileId(*o.video)) {
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return "the movie " + *o.video + " is " + what + "; it would be overwritten";
        }
    }

    std::string frameFolder = ".";
    if (o.outDir)
        frameFolder = absolutePath(*o.outDir);
    else if (o.importFormat && !o.importFiles.empty())
        frameFolder = folderOf(o.importFiles.front());
    else if (o.output)
        frameFolder = folderOf(*o.output);
    else if (o.input)
        frameFolder = folderOf(*o.input);
    if (logToFile && folderOf(*o.logFile) == frameFolder &&
        isFrameName(std::filesystem::path(*o.logFile).filename().string(), o.format))
        return "the log " + *o.logFile + " has the name of a frame; a frame would replace it";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(frameFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isFrameName(name, o.format))
            continue;
        if (const auto id = fileId(it->path().string()))
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return "the frame " + it->path().string() + " is " + what +
                           "; it would be replaced";
    }
    return {};
}

// The View menu items, in the order documented in the usage text.
void applyDisplayOptions(Viewer& viewer, ScriptedHost& host, const RenderOptions& o)
{
    if (o.view)
        *o.view == ViewChoice::Normal ? viewer.viewNormal() : viewer.viewCombined();
    if (!o.exceptions.empty()) {
        // The answers, then a cancel (the empty queue) closes the list.
        host.setAnswers(o.exceptions);
        viewer.viewException();
        host.setAnswers({});
    }
    if (o.periodicX) {
        host.setAnswers({*o.periodicX, o.periodicY});
        viewer.periodicOn();
        host.setAnswers({});
    }
    if (o.numbers) {
        switch (*o.numbers) {
        case NumbersChoice::Off:
            viewer.numbersOff();
            break;
        case NumbersChoice::Element:
            viewer.elementNumbersOn();
            break;
        case NumbersChoice::Grain:
            viewer.grainNumbersOn();
            break;
        }
    }
    if (o.bars)
        viewer.barOn();
}

void applyContactChoice(Viewer& viewer, ContactChoice choice)
{
    switch (choice) {
    case ContactChoice::No:
        viewer.option1Click();
        break;
    case ContactChoice::Lines:
        viewer.option2Click();
        break;
    case ContactChoice::Select:
        viewer.option3Click();
        break;
    }
}

// One picture, named as the first frame of a series, or the movie's only
// frame; the reason when it fails.
std::string writeSingleFrame(const Viewer& viewer, const RenderOptions& o, MovieWriter& movie)
{
    if (movie.isOpen()) {
        if (const std::string error =
                movie.addFrame(moviePicture(viewer, o, viewer.pictureImage()));
            !error.empty())
            return failureText({Failure::Kind::Write, *o.video, error});
        return {};
    }
    const std::string folder = o.outDir ? absolutePath(*o.outDir) : viewer.workingDirectory();
    const std::string path =
        (std::filesystem::path(folder) / frameFileName(1001, o.format)).string();
    if (const std::string error = viewer.writePicture(path); !error.empty())
        return failureText({Failure::Kind::Write, path, error});
    return {};
}

// The frames an export writes: the whole export's frames k = first..last,
// where frame k shows the step (k - 1) * (nskip + 1) of the run (counted from
// 0); no last when the export runs to the end of the run. `runFrames` is the
// number of steps the stride shows.
struct FrameSpan {
    std::int64_t first = 1;
    std::optional<std::int64_t> last;
    std::int64_t runFrames = 0;
};

// The span of --steps or --frames, or of the whole run; nothing when it holds
// no frame, with `status` the command's exit status (a reason on `err`).
std::optional<FrameSpan> frameSpan(const Viewer& viewer, const RenderOptions& o, std::ostream& err,
                                   int& status)
{
    status = exitcode::Success;
    const StepIndex* index = viewer.stepIndex();
    if (!index) {
        status = exitcode::FileError;
        return std::nullopt;
    }
    index->waitUntilCaughtUp();
    const std::int64_t steps = static_cast<std::int64_t>(index->size());
    const std::int64_t passes = viewer.playback().passes();
    const std::int64_t frameCount = steps == 0 ? 0 : (steps - 1) / passes + 1;
    const auto stepOf = [&](std::int64_t k) {
        return index->entry(static_cast<std::size_t>((k - 1) * passes))->step;
    };
    FrameSpan span;
    span.runFrames = frameCount;
    if (!o.steps && !o.frames)
        return span;
    if (o.frames) {
        span.first = o.frames->first.value_or(1);
        span.last = o.frames->last;
        if (span.first > frameCount) {
            err << ProgramName << ": --frames starts at frame " << span.first
                << ", but the run has " << frameCount << " frames\n";
            status = exitcode::FileError;
            return std::nullopt;
        }
        return span;
    }
    const std::int64_t lastStep = steps == 0 ? 0 : index->entry(steps - 1)->step;
    if (steps == 0 || (o.steps->first && *o.steps->first > lastStep)) {
        err << ProgramName << ": --steps starts at step " << o.steps->first.value_or(0)
            << ", but the run ends at step " << lastStep << "\n";
        status = exitcode::FileError;
        return std::nullopt;
    }
    while (o.steps->first && span.first <= frameCount && stepOf(span.first) < *o.steps->first)
        ++span.first;
    if (o.steps->last) {
        std::int64_t k = span.first - 1;
        while (k + 1 <= frameCount && stepOf(k + 1) <= *o.steps->last)
            ++k;
        if (k < span.first)
            return std::nullopt; // no frame of the run shows those steps
        span.last = k;
    }
    if (span.first > frameCount)
        return std::nullopt;
    return span;
}

// The frames of --steps or --frames.
int writeFrameRange(Viewer& viewer, const RenderOptions& o, std::ostream& err)
{
    int status = exitcode::Success;
    if (const auto span = frameSpan(viewer, o, err, status))
        viewer.exportFrames(span->first, span->last);
    return status;
}

// --jobs applies to exports of frame files, not to a movie or a single picture.
bool usesJobs(const RenderOptions& o)
{
    return o.jobs > 1 && o.output && !o.first && !o.video;
}

} // namespace

bool setUpViewer(Viewer& viewer, ScriptedHost& host, const RenderOptions& o,
                 const std::function<bool()>& stopped)
{
    viewer.setFrameFormat(o.format);
    viewer.setFramePicture(o.size, o.antialias);
    // Only a frame range and parallel jobs look steps up; an index of a long
    // run would hold memory that grows with it.
    viewer.setStepIndexEnabled(o.steps.has_value() || o.frames.has_value() || usesJobs(o));
    if (o.outDir)
        viewer.setFrameDirectory(absolutePath(*o.outDir));
    viewer.load();
    if (o.legend)
        viewer.setForceKey(true);

    if (o.input) {
        host.queueFile(absolutePath(*o.input));
        viewer.openInputFile();
        if (stopped())
            return false;
    }
    if (o.output) {
        host.queueFile(absolutePath(*o.output));
        viewer.openOutputFile();
        if (stopped())
            return false;
    }

    applyDisplayOptions(viewer, host, o);
    for (int i = 0; i < o.nskip; ++i)
        viewer.nskipUp();
    if (o.ratio) {
        host.setAnswers({*o.ratio});
        viewer.ratioButton();
        host.setAnswers({});
    }
    if (o.contacts) {
        applyContactChoice(viewer, *o.contacts);
        if (stopped())
            return false;
    }
    if (o.noColor) {
        viewer.colourButton();
        if (stopped())
            return false;
    }
    return !stopped();
}

namespace {

// Runs the viewer's commands in the documented order until the frames are
// written or something stops the run. Returns the status of a frame range
// that cannot be written (its reason already on `err`), otherwise Success.
int runViewer(Viewer& viewer, ScriptedHost& host, const RunState& state, const RenderOptions& o,
              MovieWriter& movie, std::string& singleFrameError, std::ostream& err,
              const std::function<int(const FrameSpan&)>& parallel)
{
    if (!setUpViewer(viewer, host, o, [&state] { return state.stopped(); }))
        return exitcode::Success;
    if (usesJobs(o)) {
        int status = exitcode::Success;
        if (const auto span = frameSpan(viewer, o, err, status))
            return parallel(*span);
        return status;
    }
    if (o.output && (o.steps || o.frames))
        return writeFrameRange(viewer, o, err);
    if (o.output && !o.first)
        viewer.successiveBmps();
    else
        singleFrameError = writeSingleFrame(viewer, o, movie);
    return exitcode::Success;
}

// ---- --jobs --------------------------------------------------------------------------

// The host of a job after the first: it logs nothing itself; its messages
// and statistics rows from the first frame of its range on are kept, to
// follow the jobs before it in the command's log and statistics. The
// messages wait in a temporary file, so that memory does not grow with the
// length of the run.
class JobHost : public ScriptedHost {
  public:
    explicit JobHost(std::atomic<long long>& frames) : frames_(frames) {}
    ~JobHost() override
    {
        if (spill_)
            std::fclose(spill_);
    }
    JobHost(const JobHost&) = delete;
    JobHost& operator=(const JobHost&) = delete;

    void messageLogged(long long, const std::string& text) override
    {
        if (!recording_)
            return;
        if (!spill_)
            spill_ = std::tmpfile();
        const std::uint64_t size = text.size();
        if (!spill_ || std::fwrite(&size, sizeof size, 1, spill_) != 1 ||
            std::fwrite(text.data(), 1, text.size(), spill_) != text.size())
            spillFailed_ = true;
    }
    void updateProgress(long long framesWritten, double) override
    {
        frames_ += framesWritten - counted_;
        counted_ = framesWritten;
    }
    // From here on the messages and statistics are this job's own.
    void startRecording()
    {
        recording_ = true;
        rowsBefore_ = statistics().rows().size();
    }
    // Hands the kept messages, oldest first, to `take`; false when they could
    // not be kept (the temporary file could not be written or read back).
    bool replayMessages(const std::function<void(const std::string&)>& take)
    {
        if (spillFailed_)
            return false;
        if (!spill_)
            return true;
        std::rewind(spill_);
        std::string text;
        for (std::uint64_t size = 0; std::fread(&size, sizeof size, 1, spill_) == 1;) {
            text.resize(size);
            if (std::fread(text.data(), 1, size, spill_) != size)
                return false;
            take(text);
        }
        return !std::ferror(spill_);
    }
    std::size_t rowsBefore() const { return rowsBefore_; }

  private:
    std::atomic<long long>& frames_;
    long long counted_ = 0;
    bool recording_ = false;
    std::FILE* spill_ = nullptr;
    bool spillFailed_ = false;
    std::size_t rowsBefore_ = 0;
};

// One range of frames and how its job ended.
struct JobRange {
    std::int64_t first = 1;
    std::optional<std::int64_t> last; // none: to the end of the run
    long long frames = 0;
    bool complete = false; // every frame of the range written, nothing failed or stopped
    bool signalled = false;
};

// first..end split into `jobs` contiguous ranges. A job after the first
// first replays the frames before its range (reading their steps, without
// drawing) when the contact averages need it; `replayShare` is what a
// replayed frame costs against a drawn one, and the ranges shrink from job to
// job so that every job has about the same work.
std::vector<JobRange> splitFrames(std::int64_t first, std::int64_t end, int jobs,
                                  double replayShare)
{
    const std::int64_t count = end - first + 1;
    jobs = static_cast<int>(std::clamp<std::int64_t>(count / 2, 1, jobs));
    std::vector<double> weight(static_cast<std::size_t>(jobs));
    double sum = 0, w = 1;
    for (double& x : weight) {
        x = w;
        sum += w;
        w *= 1 - replayShare;
    }
    std::vector<JobRange> ranges;
    std::int64_t at = first;
    double share = 0;
    for (int j = 0; j < jobs; ++j) {
        share += weight[static_cast<std::size_t>(j)] / sum;
        const std::int64_t remainingJobs = jobs - j - 1;
        std::int64_t to = j + 1 == jobs ? end : first - 1 + std::llround(share * count);
        to = std::clamp(to, at, end - remainingJobs);
        ranges.push_back({at, to});
        at = to + 1;
    }
    return ranges;
}

// What the jobs together leave: the frames written, the first failure, the
// statistics rows, whether a signal cut the run short.
struct JobsOutcome {
    long long frames = 0;
    std::optional<Failure> failure;
    StatisticsSeries statistics;
    bool signalled = false;
};

// The export of `span` in parallel jobs. The first job is the command's own
// viewer (already set up, writing the log as it goes); every other job sets up
// a viewer of its own the same way on a thread of its own, enters its range
// and writes its frames. Afterwards the jobs are taken in order, as the one
// export would have written them: their messages follow in the log, their
// rows in the statistics, until the first job that did not finish its range
// (a failure, a signal, a mismatch); the frames of the jobs after it are
// removed, as that export would never have written them.
JobsOutcome runJobs(Viewer& viewer, ScriptedHost& host, const RunState& state,
                    const RenderOptions& o, const FrameSpan& span, LogWriter* log,
                    const volatile std::sig_atomic_t* signal, const std::string& programDir)
{
    const std::int64_t end = span.last.value_or(std::max(span.first, span.runFrames));
    const bool replays = viewer.controls().contactOption != 1;
    std::vector<JobRange> ranges = splitFrames(span.first, end, o.jobs, replays ? 0.25 : 0.0);
    ranges.back().last = span.last;
    const std::size_t jobs = ranges.size();

    std::atomic<int> cut{std::numeric_limits<int>::max()};
    std::atomic<long long> otherFrames{0};
    host.setProgressTotal(&otherFrames, end - span.first + 1);
    std::vector<std::unique_ptr<JobHost>> hosts;
    for (std::size_t j = 1; j < jobs; ++j)
        hosts.push_back(std::make_unique<JobHost>(otherFrames));
    const auto finish = [&cut](JobRange& r, std::size_t j, const Viewer& v, const RunState& st,
                               bool failed, bool lastJob) {
        r.frames = v.framesWritten();
        r.signalled = st.interruptingSignal() != 0;
        const std::int64_t size = r.last ? *r.last - r.first + 1 : 0;
        r.complete = !failed && !r.signalled && (lastJob || r.frames == size);
        if (!r.complete) {
            int expected = cut.load();
            const int number = static_cast<int>(j) + 1;
            while (number < expected && !cut.compare_exchange_weak(expected, number)) {
            }
        }
    };

    const std::shared_ptr<StepIndex> index = viewer.sharedStepIndex();
    std::vector<std::thread> threads;
    for (std::size_t j = 1; j < jobs; ++j) {
        threads.emplace_back([&, j] {
            JobHost& h = *hosts[j - 1];
            JobRange& r = ranges[j];
            h.keepStatistics(o.statsFile.has_value());
            Viewer v(h, programDir);
            v.shareStepIndex(index); // indexed once, by the first job
            const RunState st(v, h, nullptr, signal, &cut, static_cast<int>(j) + 1);
            bool ok = false;
            try {
                ok = setUpViewer(v, h, o, [&st] { return st.stopped(); }) &&
                     v.enterFrameRange(span.first, r.first);
                if (ok) {
                    h.startRecording();
                    v.exportEnteredRange(r.first, r.last);
                }
            } catch (const std::exception& e) {
                // Nothing of the viewer throws past it; should anything, the
                // job ends as a failure instead of ending the program.
                h.failed({Failure::Kind::Read, *o.output, e.what()});
                ok = false;
            }
            finish(r, j, v, st, !ok || h.firstFailure().has_value(), j + 1 == jobs);
        });
    }
    viewer.exportFrames(ranges[0].first, ranges[0].last);
    finish(ranges[0], 0, viewer, state, host.firstFailure().has_value() || (log && log->failed()),
           jobs == 1);
    for (std::thread& t : threads)
        t.join();

    JobsOutcome out;
    out.frames = ranges[0].frames;
    out.failure = host.firstFailure();
    out.signalled = ranges[0].signalled;
    for (const StepStatistics& row : host.statistics().rows())
        out.statistics.add(row);
    bool taken = ranges[0].complete;
    long long number = viewer.nmsg();
    const std::string folder = o.outDir ? absolutePath(*o.outDir) : viewer.workingDirectory();
    for (std::size_t j = 1; j < jobs; ++j) {
        JobHost& h = *hosts[j - 1];
        const JobRange& r = ranges[j];
        if (!taken) {
            for (long long k = 0; k < r.frames; ++k) {
                std::error_code ec;
                std::filesystem::remove(std::filesystem::path(folder) /
                                            frameFileName(1000 + r.first + k, o.format),
                                        ec);
            }
            continue;
        }
        if (log && !h.replayMessages([&](const std::string& text) {
                log->writeLine(msg::logLine(++number, text));
            }) &&
            !out.failure)
            out.failure = Failure{Failure::Kind::Write, "a temporary file",
                                  "the messages of a job could not be kept"};
        const auto& rows = h.statistics().rows();
        for (std::size_t i = h.rowsBefore(); i < rows.size(); ++i)
            out.statistics.add(rows[i]);
        out.frames += r.frames;
        if (!out.failure)
            out.failure = h.firstFailure();
        out.signalled = out.signalled || r.signalled;
        taken = r.complete;
    }
    host.endProgressTotal(out.frames);
    return out;
}

// The --stats file. It is opened before the run, so that a path that cannot be
// written is reported at once, and filled after it; either failure makes the
// command fail without touching the frames.
class StatisticsOutput {
  public:
    StatisticsOutput(const std::optional<std::string>& path, std::ostream& out, std::ostream& err)
        : path_(path.value_or("")), err_(err)
    {
        if (!path)
            return;
        if (*path == "-") {
            stream_ = &out;
            return;
        }
        file_.open(*path, std::ios::binary | std::ios::trunc);
        if (file_) {
            stream_ = &file_;
        } else {
            report(std::strerror(errno));
        }
    }

    // Writes the rows; false when the file could not be opened or written.
    bool write(const StatisticsSeries& series)
    {
        if (!stream_)
            return !failed_;
        series.writeCsv(*stream_);
        stream_->flush();
        if (file_.is_open())
            file_.close();
        if (!*stream_ || (stream_ == &file_ && file_.fail()))
            report("writing failed");
        return !failed_;
    }

  private:
    void report(const std::string& reason)
    {
        err_ << ProgramName << ": the statistics file " << path_ << " cannot be written (" << reason
             << ")\n";
        failed_ = true;
    }

    std::string path_;
    std::ostream& err_;
    std::ofstream file_;
    std::ostream* stream_ = nullptr;
    bool failed_ = false;
};

} // namespace

namespace {

// The temporary folder of an imported run, removed with its files.
struct ImportedRunDir {
    std::string path;
    ~ImportedRunDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

} // namespace

int runRender(const RenderOptions& given, std::ostream& out, std::ostream& err, bool errIsTerminal,
              const volatile std::sig_atomic_t* stopSignal)
{
    const auto fail = [&err](int status, const std::string& text) {
        err << ProgramName << ": " << text << '\n';
        return status;
    };

    // Nothing is opened for writing before the command is known to spare its inputs.
    if (const std::string clash = findOverwrittenInput(given); !clash.empty())
        return fail(exitcode::UsageError, clash);

    RenderOptions options = given;
    ImportedRunDir imported;
    if (options.importFormat) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "granoscope-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            err << ProgramName << ": cannot create a temporary folder for the import\n";
            return exitcode::FileError;
        }
        imported.path = pattern;
        ImportOptions io;
        io.format = *options.importFormat;
        io.files = options.importFiles;
        io.outDir = imported.path;
        try {
            importRun(io);
        } catch (const std::exception& e) {
            err << ProgramName << ": " << e.what() << "\n";
            return exitcode::FileError;
        }
        options.output = imported.path + "/output.dat";
        if (!options.outDir)
            options.outDir =
                std::filesystem::absolute(options.importFiles[0]).parent_path().string();
    }

    if (options.outDir) {
        std::error_code ec;
        std::filesystem::create_directories(*options.outDir, ec);
        if (ec || !std::filesystem::is_directory(*options.outDir))
            return fail(exitcode::FileError, "cannot create the folder " + *options.outDir + ": " +
                                                 (ec ? ec.message() : std::strerror(ENOTDIR)));
    }

    std::unique_ptr<LogWriter> log;
    if (options.logFile) {
        if (*options.logFile == "-") {
            log = LogWriter::toStream(out);
        } else {
            std::string why;
            log = LogWriter::createFile(*options.logFile, why);
            if (!log)
                return fail(exitcode::FileError,
                            "cannot write the log " + *options.logFile + ": " + why);
        }
    }

    StatisticsOutput statistics(options.statsFile, out, err);
    ScriptedHost host;
    host.keepStatistics(options.statsFile.has_value());
    host.setLog(log.get());
    if (errIsTerminal && !options.quiet)
        host.setProgressStream(&err);

    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    const std::string programDir = ec ? std::string(".") : here.string();
    Viewer viewer(host, programDir);
    MovieWriter movie;
    if (options.video) {
        if (const std::string error =
                movie.open(*options.video, options.size, options.size, options.fps);
            !error.empty())
            return fail(exitcode::FileError, error);
        viewer.setMovieSink(
            [&movie, &viewer, &options](const QImage& frame) {
                return movie.addFrame(moviePicture(viewer, options, frame));
            },
            *options.video);
    }
    const RunState state(viewer, host, log.get(), stopSignal);
    std::string singleFrameError;
    std::optional<JobsOutcome> jobs;
    const auto parallel = [&](const FrameSpan& span) {
        jobs = runJobs(viewer, host, state, options, span, log.get(), stopSignal, programDir);
        return exitcode::Success;
    };
    const int rangeStatus =
        runViewer(viewer, host, state, options, movie, singleFrameError, err, parallel);
    const std::optional<Failure> firstFailure = jobs ? jobs->failure : host.firstFailure();
    // A movie is finished when its frames were all written, an interrupted one
    // included (it plays up to the frame the signal came after); after a failure
    // its temporary file is removed with it.
    std::string movieError;
    if (movie.isOpen() && !firstFailure && singleFrameError.empty() &&
        rangeStatus == exitcode::Success) {
        if (const std::string error = movie.finish(); !error.empty())
            movieError = failureText({Failure::Kind::Write, *options.video, error});
    }
    // Whatever ended the run, the lines logged so far reach the file.
    if (log)
        log->flush();
    const bool statisticsWritten = statistics.write(jobs ? jobs->statistics : host.statistics());

    // The first cause is the one reported.
    if (firstFailure)
        return fail(exitcode::FileError, failureText(*firstFailure));
    if (log && log->failed())
        return fail(
            exitcode::FileError,
            "cannot write the log " +
                (*options.logFile == "-" ? std::string("to standard output") : *options.logFile) +
                ": " + log->error());
    const int signal = jobs && jobs->signalled ? state.signalNumber() : state.interruptingSignal();
    if (signal != 0)
        return fail(128 + signal, "stopped by " + signalName(signal) + "; " +
                                      std::to_string(jobs ? jobs->frames : viewer.framesWritten()) +
                                      " whole frames written");
    if (!singleFrameError.empty())
        return fail(exitcode::FileError, singleFrameError);
    if (!movieError.empty())
        return fail(exitcode::FileError, movieError);
    if (!statisticsWritten)
        return exitcode::FileError; // its reason is on standard error already
    return rangeStatus;
}

int answerWithoutRun(const ParseResult& parsed, std::ostream& out, std::ostream& err)
{
    switch (parsed.action) {
    case ParseResult::Action::Help:
        out << renderUsage();
        return exitcode::Success;
    case ParseResult::Action::Version:
        out << ProgramName << ' ' << GRANOSCOPE_VERSION << '\n';
        return exitcode::Success;
    case ParseResult::Action::UsageError:
        err << ProgramName << ": " << parsed.error << " (see --help)\n";
        return exitcode::UsageError;
    case ParseResult::Action::Run:
        break;
    }
    return exitcode::UsageError;
}

int renderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool errIsTerminal, const volatile std::sig_atomic_t* stopSignal)
{
    const ParseResult parsed = parseRenderArgs(args);
    if (parsed.action != ParseResult::Action::Run)
        return answerWithoutRun(parsed, out, err);
    return runRender(parsed.options, out, err, errIsTerminal, stopSignal);
}

} // namespace granoscope
