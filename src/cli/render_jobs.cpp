// SPDX-License-Identifier: MIT
#include "cli/render_jobs.h"

#include "export/frame_writer.h"
#include "export/leftover_parts.h"
#include "io/folder_removal.h"
#include "io/processors.h"
#include "viewer/reference_pass.h"
#include "viewer/messages.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace granoscope::cli {

namespace {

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
        if (spillFailed_)
            return;
        if (!spill_)
            spill_ = openSpill();
        const std::uint64_t size = text.size();
        if (!spill_ || std::fwrite(&size, sizeof size, 1, spill_) != 1 ||
            std::fwrite(text.data(), 1, text.size(), spill_) != text.size()) {
            spillFailed_ = true;
            spillError_ = std::strerror(errno);
        }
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
        measuresBefore_ = measures().steps().size();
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
    std::size_t measuresBefore() const { return measuresBefore_; }
    // Why the messages could not be kept: the folder and the reason.
    Failure spillFailure() const
    {
        return {Failure::Kind::Write, "a temporary file in " + temporaryFolder(),
                spillError_.empty() ? std::string("it could not be read back") : spillError_};
    }

  private:
    std::atomic<long long>& frames_;
    long long counted_ = 0;
    bool recording_ = false;
    // A file in the temporary folder, without a name from the start.
    static std::FILE* openSpill()
    {
        std::string pattern = temporaryFolder() + "/granoscope-job-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return nullptr;
        ::unlink(pattern.c_str());
        std::FILE* file = ::fdopen(fd, "w+b");
        if (!file)
            ::close(fd);
        return file;
    }

    std::FILE* spill_ = nullptr;
    bool spillFailed_ = false;
    std::string spillError_;
    std::size_t rowsBefore_ = 0;
    std::size_t measuresBefore_ = 0;
};

// The hidden folder a later job writes its frames into, removed with what
// is left in it. Its name holds our process id, so that the next export into
// the folder removes it should we be killed outright before we could.
struct StagingFolder {
    std::string path, error;
    void create(const std::string& parent)
    {
        std::string pattern = (std::filesystem::path(parent) / JobFolderPrefix).string() +
                              std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path = pattern;
        else
            error = std::strerror(errno);
    }
    StagingFolder() = default;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    StagingFolder(StagingFolder&& other) noexcept
        : path(std::exchange(other.path, {})), error(std::move(other.error))
    {}
    ~StagingFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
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
// first waits for the reference angles at its range (reading steps of the
// shared pass meanwhile) when the contact averages need them; `replayShare`
// is what reading a frame's step for the pass costs against drawing a frame.
// While j jobs draw, the other jobs - j read for the pass, so job j + 1
// starts that much later than job j and is given that much less to draw:
// every job ends at about the same time. Without the shared pass (`shared`
// false) each later job reads all the steps before its range itself.
std::vector<JobRange> splitFrames(std::int64_t first, std::int64_t end, int jobs,
                                  double replayShare, bool shared)
{
    const std::int64_t count = end - first + 1;
    std::vector<double> weight(static_cast<std::size_t>(jobs));
    double sum = 0, w = 1;
    for (int j = 0; j < jobs; ++j) {
        weight[static_cast<std::size_t>(j)] = w;
        sum += w;
        const int readers = shared ? std::max(1, jobs - j - 1) : 1;
        w *= 1 - replayShare / readers;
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

} // namespace

std::optional<FrameSpan> estimatedSpan(const Viewer& viewer)
{
    const StepIndex* index = viewer.stepIndex();
    if (!index)
        return std::nullopt;
    constexpr std::size_t Sample = 16;
    index->waitForOrdinal(Sample);
    const auto first = index->entry(0), sampled = index->entry(Sample);
    std::error_code ec;
    const auto size = std::filesystem::file_size(index->files().output, ec);
    std::int64_t steps = 0;
    if (!first || !sampled || ec || sampled->output <= first->output) {
        index->waitUntilCaughtUp(); // a short run: its count is at hand
        steps = static_cast<std::int64_t>(index->size());
    } else {
        const double perStep = static_cast<double>(sampled->output - first->output) / Sample;
        steps = static_cast<std::int64_t>(Sample) +
                static_cast<std::int64_t>(
                    (static_cast<double>(size) - static_cast<double>(sampled->output)) / perStep);
    }
    FrameSpan span;
    span.runFrames = exportFrameCount(steps, viewer.playback().passes());
    return span;
}

JobPlan planJobs(int asked, int processors, std::int64_t frames)
{
    JobPlan plan;
    plan.jobs = static_cast<int>(std::clamp<std::int64_t>(frames / 2, 1, std::max(1, asked)));
    plan.threadsPerJob = std::max(1, std::max(1, processors) / plan.jobs);
    return plan;
}

JobsOutcome runJobs(Viewer& viewer, ScriptedHost& host, const RunState& state,
                    const RenderPlan& plan, const FrameSpan& span, LogWriter* log,
                    const volatile std::sig_atomic_t* signal, const std::string& programDir)
{
    const RenderOptions& o = plan.options;
    const std::int64_t end = span.last.value_or(std::max(span.first, span.runFrames));
    const int contactOption = viewer.controls().contactOption;
    const JobPlan shares = planJobs(o.jobs, usableProcessors(), end - span.first + 1);
    std::vector<JobRange> ranges = splitFrames(span.first, end, shares.jobs,
                                               contactOption != 1 ? 0.25 : 0.0, contactOption == 2);
    viewer.setThreadBudget(shares.threadsPerJob);
    ranges.back().last = span.last;
    const std::size_t jobs = ranges.size();

    std::atomic<int> cut{std::numeric_limits<int>::max()};
    std::atomic<long long> otherFrames{0};
    host.setProgressTotal(&otherFrames, end - span.first + 1);
    std::vector<std::unique_ptr<JobHost>> hosts;
    for (std::size_t j = 1; j < jobs; ++j)
        hosts.push_back(std::make_unique<JobHost>(otherFrames));
    // Whether the whole export writes frame `frame`: the step after the one it
    // shows exists (the step on screen when the output file ends is not written).
    const std::shared_ptr<StepIndex> index = viewer.sharedStepIndex();
    const std::int64_t passes = viewer.playback().passes();
    const auto written = [&index, passes](std::int64_t frame) {
        const auto after = static_cast<std::size_t>((frame - 1) * passes + 1);
        index->waitForOrdinal(after);
        return index->entry(after).has_value();
    };
    // A job's last frame, settled once the index tells whether the next job's
    // range holds a frame of the export: when it does not, this job goes on to
    // the end of the run, as the one export would, and the later ones write nothing.
    const auto lastOf = [&](std::size_t j) -> std::optional<std::int64_t> {
        if (j + 1 == jobs || !written(ranges[j + 1].first))
            return span.last;
        return ranges[j + 1].first - 1;
    };
    const auto finish = [&cut, &lastOf](JobRange& r, std::size_t j, const Viewer& v,
                                        const RunState& st, bool failed) {
        r.frames = v.framesWritten();
        r.signalled = st.interruptingSignal() != 0;
        const std::optional<std::int64_t> last = lastOf(j);
        const std::int64_t size = last ? *last - r.first + 1 : 0;
        // A range to the end of the run is whole when it reached the end.
        r.complete = !failed && !r.signalled && (!last || r.frames >= size);
        if (!r.complete) {
            int expected = cut.load();
            const int number = static_cast<int>(j) + 1;
            while (number < expected && !cut.compare_exchange_weak(expected, number)) {
            }
        }
    };

    // A job after the first writes its frames into a hidden folder of its own
    // beside them, and they take their places only once the jobs before it
    // have finished: a job that is not taken then leaves the frames of an
    // earlier export in the folder as one job would have left them.
    const std::string folder = plan.frames.folder.value_or(viewer.workingDirectory());
    std::vector<StagingFolder> staging(jobs);
    for (std::size_t j = 1; j < jobs; ++j)
        staging[j].create(folder);

    // The reference angles at each later job's range, from one pass over the
    // steps before it (force lines: every element turns).
    std::unique_ptr<ReferencePass> pass;
    const std::int64_t passFrom = std::max<std::int64_t>(2, span.first);
    if (contactOption == 2 && index && jobs > 1) {
        std::vector<std::int64_t> wanted;
        for (std::size_t j = 1; j < jobs; ++j)
            wanted.push_back(ranges[j].first - 2);
        pass = std::make_unique<ReferencePass>(index, viewer.playback().passes(), passFrom, wanted);
    }
    std::vector<std::thread> threads;
    for (std::size_t j = 1; j < jobs; ++j) {
        threads.emplace_back([&, j] {
            JobHost& h = *hosts[j - 1];
            JobRange& r = ranges[j];
            h.keepStatistics(o.statsFile.has_value());
            Viewer v(h, programDir);
            v.setThreadBudget(shares.threadsPerJob);
            v.shareStepIndex(index); // indexed once, by the first job
            const RunState st(v, h, nullptr, signal, &cut, static_cast<int>(j) + 1);
            bool ok = false;
            try {
                if (!written(r.first)) {
                    r.complete = true; // beyond the end of the run: nothing to write
                    return;
                }
                if (!staging[j].error.empty()) {
                    h.failed({Failure::Kind::Write, staging[j].path, staging[j].error});
                    finish(r, j, v, st, true);
                    return;
                }
                ok = setUpViewer(v, h, st, plan);
                v.setFrameDirectory(staging[j].path);
                const auto stop = [&] {
                    return (signal && *signal != 0) || cut.load() <= static_cast<int>(j);
                };
                const Viewer::AngleSource angles = [&](const ParticleModel& rewound,
                                                       std::int64_t from, std::int64_t to,
                                                       std::vector<double>& angref) {
                    return pass && from == passFrom && pass->anglesAfter(rewound, to, angref, stop);
                };
                ok = ok && v.enterFrameRange(span.first, r.first, angles);
                if (ok) {
                    h.startRecording();
                    v.setRangeEnd([&lastOf, j] { return lastOf(j); });
                    v.exportEnteredRange(r.first, r.last);
                }
            } catch (const std::exception& e) {
                // Nothing of the viewer throws past it; should anything, the
                // job ends as a failure instead of ending the program.
                h.failed({Failure::Kind::Read, *o.output, e.what()});
                ok = false;
            }
            finish(r, j, v, st, !ok || h.firstFailure().has_value());
        });
    }
    viewer.setRangeEnd([&lastOf] { return lastOf(0); });
    viewer.exportFrames(ranges[0].first, ranges[0].last);
    viewer.setRangeEnd({});
    finish(ranges[0], 0, viewer, state, host.firstFailure().has_value() || (log && log->failed()));
    for (std::thread& t : threads)
        t.join();

    JobsOutcome out;
    out.frames = ranges[0].frames;
    out.failure = host.firstFailure();
    out.signalled = ranges[0].signalled;
    for (const StepStatistics& row : host.statistics().rows())
        out.statistics.add(row);
    for (const MeasuresSeries::Step& step : host.measures().steps())
        out.measures.append(step);
    out.grainRows.emplace_back(host.takeGrainRows(), 0);
    bool taken = ranges[0].complete;
    long long number = viewer.nmsg();
    for (std::size_t j = 1; j < jobs; ++j) {
        JobHost& h = *hosts[j - 1];
        JobRange& r = ranges[j];
        if (!taken)
            continue; // its staging folder goes with what it wrote
        // The job's frames take their places in order; one that cannot ends
        // the export there, as it would have ended one job's.
        for (long long k = 0; k < r.frames; ++k) {
            const std::string name = frameFileName(1000 + r.first + k, plan.frames.format);
            const std::string to = (std::filesystem::path(folder) / name).string();
            if (::rename((std::filesystem::path(staging[j].path) / name).c_str(), to.c_str()) !=
                0) {
                if (!out.failure)
                    out.failure = Failure{Failure::Kind::Write, to, std::strerror(errno)};
                r.frames = k;
                r.complete = false;
                break;
            }
        }
        if (log && !h.replayMessages([&](const std::string& text) {
                (void)log->writeLine(msg::logLine(++number, text)); // see log->failed()
            }) &&
            !out.failure)
            out.failure = h.spillFailure();
        const auto& rows = h.statistics().rows();
        for (std::size_t i = h.rowsBefore(); i < rows.size(); ++i)
            out.statistics.add(rows[i]);
        const auto& steps = h.measures().steps();
        for (std::size_t i = h.measuresBefore(); i < steps.size(); ++i)
            out.measures.append(steps[i]);
        out.grainRows.emplace_back(h.takeGrainRows(), h.measuresBefore());
        out.frames += r.frames;
        if (!out.failure)
            out.failure = h.firstFailure();
        out.signalled = out.signalled || r.signalled;
        taken = r.complete;
    }
    // The frames of the jobs not taken go with their folders, before the
    // program ends (a folder listed right after the exit holds what one job
    // leaves), on several threads: after a signal the exit should not wait
    // long, and one unlink of a frame the disk has not yet written can take
    // a second.
    std::vector<std::string> folders;
    for (StagingFolder& f : staging)
        if (!f.path.empty())
            folders.push_back(std::exchange(f.path, {}));
    removeFolders(folders);
    host.endProgressTotal(out.frames);
    return out;
}

} // namespace granoscope::cli
