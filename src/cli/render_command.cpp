// SPDX-License-Identifier: MIT
#include "cli/render_command.h"

#include "cli/input_guard.h"
#include "cli/log_writer.h"
#include "cli/render_jobs.h"
#include "cli/render_setup.h"
#include "cli/render_support.h"
#include "cli/scripted_host.h"
#include "cli/csv_output.h"
#include "cli/statistics_output.h"
#include "export/frame_writer.h"
#include "export/movie_writer.h"
#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
#include "import/import_stop.h"
#include "import/importer.h"
#include "viewer/viewer.h"

#include <algorithm>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <optional>
#include <stdlib.h>
#include <vector>

namespace granoscope {

namespace {

using namespace cli;

// The picture a movie frame shows: the window's, or one drawn at --size.
QImage moviePicture(const Viewer& viewer, const FramePlan& frames, const QImage& shown)
{
    if (frames.movieShowsWindowPicture())
        return shown;
    return renderPicture(viewer, frames.size, frames.antialias);
}

// One picture, named as the first frame of a series, or the movie's only
// frame; the reason when it fails.
std::string writeSingleFrame(const Viewer& viewer, const RenderPlan& plan, MovieWriter& movie)
{
    if (movie.isOpen()) {
        if (const std::string error =
                movie.addFrame(moviePicture(viewer, plan.frames, viewer.pictureImage()));
            !error.empty())
            return failureText({Failure::Kind::Write, *plan.options.video, error});
        return {};
    }
    const std::string folder = plan.frames.folder.value_or(viewer.workingDirectory());
    const std::string path =
        (std::filesystem::path(folder) / frameFileName(1001, plan.frames.format)).string();
    if (const std::string error = viewer.writePicture(path); !error.empty())
        return failureText({Failure::Kind::Write, path, error});
    return {};
}

// The frames of --steps or --frames.
int writeFrameRange(Viewer& viewer, const RenderOptions& o, std::ostream& err)
{
    int status = exitcode::Success;
    if (const auto span = frameSpan(viewer, o, err, status))
        viewer.exportFrames(span->first, span->last);
    return status;
}

// --count: the run's steps, the frames of a whole export, its elements and
// the most contacts of one of its steps, from the step index.
int printCounts(const Viewer& viewer, std::ostream& out)
{
    const StepIndex* index = viewer.stepIndex();
    if (!index)
        return exitcode::FileError; // the opening failed, and said why
    index->waitUntilCaughtUp();
    const std::size_t steps = index->size();
    std::int32_t contacts = 0;
    for (std::size_t k = 0; k < index->contactSize(); ++k)
        contacts = std::max(contacts, index->entry(k)->contactCount);
    out << steps << " steps\n"
        << exportFrameCount(static_cast<std::int64_t>(steps), viewer.playback().passes())
        << " frames\n"
        << viewer.model().nelem << " elements\n"
        << contacts << " contacts\n";
    return exitcode::Success;
}

// Runs the viewer's commands in the documented order until the frames are
// written or something stops the run. Returns the status of a frame range
// that cannot be written (its reason already on `err`), otherwise Success.
int runViewer(Viewer& viewer, ScriptedHost& host, const RunState& state, const RenderPlan& plan,
              MovieWriter& movie, std::string& singleFrameError, std::ostream& out,
              std::ostream& err, const std::function<int(const FrameSpan&)>& parallel)
{
    if (!setUpViewer(viewer, host, state, plan))
        return exitcode::Success;
    switch (plan.task) {
    case RenderTask::Count:
        return printCounts(viewer, out);
    case RenderTask::Jobs: {
        // A whole export's jobs start before the step index reaches the end.
        const RenderOptions& o = plan.options;
        const bool whole = !o.steps && !o.frames && !o.part;
        int status = exitcode::Success;
        if (const auto span = whole ? estimatedSpan(viewer) : frameSpan(viewer, o, err, status))
            return parallel(*span);
        return whole ? exitcode::FileError : status;
    }
    case RenderTask::FrameRange:
        return writeFrameRange(viewer, plan.options, err);
    case RenderTask::WholeExport:
        viewer.successiveBmps();
        return exitcode::Success;
    case RenderTask::SingleFrame:
        singleFrameError = writeSingleFrame(viewer, plan, movie);
        return exitcode::Success;
    }
    return exitcode::Success;
}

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
        const std::string tempFolder = temporaryFolder();
        std::string pattern =
            (std::filesystem::path(tempFolder) / "granoscope-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return fail(exitcode::FileError, "cannot create a temporary folder for the import in " +
                                                 tempFolder + ": " + std::strerror(errno));
        imported.path = pattern;
        ImportOptions io;
        io.format = *options.importFormat;
        io.files = options.importFiles;
        io.outDir = imported.path;
        io.capacity = Capacity::most();
        try {
            options.capacity = options.capacity.atLeast(fittingCapacity(importRun(io)));
        } catch (const ImportStopped& e) {
            return fail(128 + e.signal(),
                        "stopped by " + signalName(e.signal()) + "; 0 whole frames written");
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

    // Checked and resolved once: what the command does, for the viewer and the export.
    const RenderPlan plan = planRender(options);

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
    CsvOutput measuresOut("the measures file", options.measuresFile, out, err);
    CsvOutput chainsOut("the chains file", options.chainsFile, out, err);
    CsvOutput grainsOut("the grains file", options.grainsFile, out, err);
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
                movie.open(*options.video, plan.frames.size, plan.frames.size, options.fps);
            !error.empty())
            return fail(exitcode::FileError, error);
        viewer.setMovieSink(
            [&movie, &viewer, &plan](const QImage& frame) {
                return movie.addFrame(moviePicture(viewer, plan.frames, frame));
            },
            *options.video);
    }
    const RunState state(viewer, host, log.get(), stopSignal);
    std::string singleFrameError;
    std::optional<JobsOutcome> jobs;
    const auto parallel = [&](const FrameSpan& span) {
        jobs = runJobs(viewer, host, state, plan, span, log.get(), stopSignal, programDir);
        return exitcode::Success;
    };
    const int rangeStatus =
        runViewer(viewer, host, state, plan, movie, singleFrameError, out, err, parallel);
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
    // A failure stays in log->failed(), reported below.
    if (log)
        (void)log->flush();
    // The statistics of the steps read; a run that failed before reading any
    // leaves an earlier file as it was instead of replacing it with a header.
    const StatisticsSeries& rows = jobs ? jobs->statistics : host.statistics();
    const bool failed =
        firstFailure || rangeStatus != exitcode::Success || !singleFrameError.empty();
    const bool statisticsWritten = failed && rows.rows().empty() ? true : statistics.write(rows);
    // The measures alike; all three are written, whichever fails.
    const MeasuresSeries& measures = jobs ? jobs->measures : host.measures();
    // The grains rows from their temporary files, job after job.
    const auto writeGrainRows = [&](const CsvOutput::Put& put, std::string& why) {
        if (!put(grainsCsvHeader() + "\n"))
            return false;
        const auto replay = [&](const RowSpill& rows, std::size_t first) {
            if (rows.replay(first, put))
                return true;
            why = rows.error();
            return false;
        };
        if (!jobs)
            return replay(host.grainRows(), 0);
        for (const auto& [rows, first] : jobs->grainRows)
            if (!replay(rows, first))
                return false;
        return true;
    };
    const bool keepEarlier = failed && measures.steps().empty();
    bool measuresWritten = true;
    if (!keepEarlier) {
        const bool m = measuresOut.write([&](std::ostream& s) { measures.writeMeasures(s); });
        const bool c = chainsOut.write([&](std::ostream& s) { measures.writeChains(s); });
        const bool g = grainsOut.writePieces(
            [&](const CsvOutput::Put& put, std::string& why) { return writeGrainRows(put, why); });
        measuresWritten = m && c && g;
    }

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
    if (!statisticsWritten || !measuresWritten)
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
