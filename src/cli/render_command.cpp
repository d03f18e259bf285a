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

#include <cerrno>
#include <csignal>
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
    RunState(Viewer& viewer, ScriptedHost& host, LogWriter* log,
             const volatile std::sig_atomic_t* signal)
        : viewer_(viewer), host_(host), log_(log), signal_(signal)
    {
        // The window's way of ending an export early: its progress dialog unloaded.
        host_.setOnProcessEvents([this] {
            // After each frame the log is written out to its last line: a run
            // killed outright still leaves the log of every frame on disk, and
            // a log that cannot be written stops the run at once.
            if (log_)
                log_->flush();
            if (stopped())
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

// The frames of --steps or --frames: the whole export's frames k = a..b, where
// frame k shows the step (k - 1) * (nskip + 1) of the run (counted from 0).
int writeFrameRange(Viewer& viewer, const RenderOptions& o, std::ostream& err)
{
    const StepIndex* index = viewer.stepIndex();
    if (!index)
        return exitcode::FileError;
    index->waitUntilCaughtUp();
    const std::int64_t steps = static_cast<std::int64_t>(index->size());
    const std::int64_t passes = viewer.playback().passes();
    const std::int64_t frameCount = steps == 0 ? 0 : (steps - 1) / passes + 1;
    const auto stepOf = [&](std::int64_t k) {
        return index->entry(static_cast<std::size_t>((k - 1) * passes))->step;
    };
    std::int64_t first = 1;
    std::optional<std::int64_t> last;
    if (o.frames) {
        first = o.frames->first.value_or(1);
        last = o.frames->last;
        if (first > frameCount) {
            err << ProgramName << ": --frames starts at frame " << first << ", but the run has "
                << frameCount << " frames\n";
            return exitcode::FileError;
        }
    } else {
        const std::int64_t lastStep = steps == 0 ? 0 : index->entry(steps - 1)->step;
        if (steps == 0 || (o.steps->first && *o.steps->first > lastStep)) {
            err << ProgramName << ": --steps starts at step " << o.steps->first.value_or(0)
                << ", but the run ends at step " << lastStep << "\n";
            return exitcode::FileError;
        }
        while (o.steps->first && first <= frameCount && stepOf(first) < *o.steps->first)
            ++first;
        if (o.steps->last) {
            std::int64_t k = first - 1;
            while (k + 1 <= frameCount && stepOf(k + 1) <= *o.steps->last)
                ++k;
            if (k < first)
                return exitcode::Success; // no frame of the run shows those steps
            last = k;
        }
        if (first > frameCount)
            return exitcode::Success;
    }
    viewer.exportFrames(first, last);
    return exitcode::Success;
}

// Runs the viewer's commands in the documented order until the frames are
// written or something stops the run. Returns the status of a frame range
// that cannot be written (its reason already on `err`), otherwise Success.
int runViewer(Viewer& viewer, ScriptedHost& host, const RunState& state, const RenderOptions& o,
              MovieWriter& movie, std::string& singleFrameError, std::ostream& err)
{
    viewer.setFrameFormat(o.format);
    viewer.setFramePicture(o.size, o.antialias);
    // Only a frame range looks steps up; an index of a long run would hold
    // memory that grows with it.
    viewer.setStepIndexEnabled(o.steps.has_value() || o.frames.has_value());
    if (o.outDir)
        viewer.setFrameDirectory(absolutePath(*o.outDir));
    viewer.load();
    if (o.legend)
        viewer.setForceKey(true);

    if (o.input) {
        host.queueFile(absolutePath(*o.input));
        viewer.openInputFile();
        if (state.stopped())
            return exitcode::Success;
    }
    if (o.output) {
        host.queueFile(absolutePath(*o.output));
        viewer.openOutputFile();
        if (state.stopped())
            return exitcode::Success;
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
        if (state.stopped())
            return exitcode::Success;
    }
    if (o.noColor) {
        viewer.colourButton();
        if (state.stopped())
            return exitcode::Success;
    }

    if (state.stopped())
        return exitcode::Success;
    if (o.output && (o.steps || o.frames))
        return writeFrameRange(viewer, o, err);
    if (o.output && !o.first)
        viewer.successiveBmps();
    else
        singleFrameError = writeSingleFrame(viewer, o, movie);
    return exitcode::Success;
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
    Viewer viewer(host, ec ? std::string(".") : here.string());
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
    const int rangeStatus = runViewer(viewer, host, state, options, movie, singleFrameError, err);
    // A movie is finished when its frames were all written, an interrupted one
    // included (it plays up to the frame the signal came after); after a failure
    // its temporary file is removed with it.
    std::string movieError;
    if (movie.isOpen() && !host.firstFailure() && singleFrameError.empty() &&
        rangeStatus == exitcode::Success) {
        if (const std::string error = movie.finish(); !error.empty())
            movieError = failureText({Failure::Kind::Write, *options.video, error});
    }
    // Whatever ended the run, the lines logged so far reach the file.
    if (log)
        log->flush();
    const bool statisticsWritten = statistics.write(host.statistics());

    // The first cause is the one reported.
    if (const auto& failure = host.firstFailure())
        return fail(exitcode::FileError, failureText(*failure));
    if (log && log->failed())
        return fail(
            exitcode::FileError,
            "cannot write the log " +
                (*options.logFile == "-" ? std::string("to standard output") : *options.logFile) +
                ": " + log->error());
    if (const int signal = state.interruptingSignal(); signal != 0)
        return fail(128 + signal, "stopped by " + signalName(signal) + "; " +
                                      std::to_string(viewer.framesWritten()) +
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
