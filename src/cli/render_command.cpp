#include "cli/render_command.h"

#include "cli/scripted_host.h"
#include "contacts/contact_reader.h"
#include "export/frame_writer.h"
#include "export/movie_writer.h"
#include "import/importer.h"
#include "model/model_readers.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdlib.h>

namespace granoscope {

namespace {

constexpr std::string_view ProgramName = "granoscope-render";

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The file dialog hands the viewer absolute paths; so does ours.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

// Watches the log between the steps of a run and reports the first failure.
class FailureWatch {
  public:
    FailureWatch(const ScriptedHost& host, std::ostream& err) : host_(host), err_(err) {}

    bool failedSinceLastCheck()
    {
        const auto& messages = host_.messages();
        for (; seen_ < messages.size(); ++seen_) {
            if (isFailureMessage(messages[seen_].text)) {
                err_ << ProgramName << ": " << messages[seen_].text << '\n';
                seen_ = messages.size();
                return true;
            }
        }
        return false;
    }

  private:
    const ScriptedHost& host_;
    std::ostream& err_;
    std::size_t seen_ = 0;
};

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

// One picture, named as the first frame of a series.
int writeSingleFrame(const Viewer& viewer, const RenderOptions& o, MovieWriter& movie,
                     std::ostream& err)
{
    if (movie.isOpen()) {
        if (const std::string error = movie.addFrame(viewer.pictureImage()); !error.empty()) {
            err << ProgramName << ": the movie " << *o.video << " could not be written (" << error
                << ")\n";
            return exitcode::FileError;
        }
        return exitcode::Success;
    }
    const std::string folder = o.outDir ? absolutePath(*o.outDir) : viewer.workingDirectory();
    const std::string path =
        (std::filesystem::path(folder) / frameFileName(1001, o.format)).string();
    if (const std::string error = viewer.writePicture(path); !error.empty()) {
        err << ProgramName << ": the frame " << path << " could not be written (" << error << ")\n";
        return exitcode::FileError;
    }
    return exitcode::Success;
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

int runViewer(Viewer& viewer, ScriptedHost& host, const RenderOptions& o, MovieWriter& movie,
              std::ostream& err)
{
    FailureWatch watch(host, err);
    viewer.setFrameFormat(o.format);
    if (o.outDir)
        viewer.setFrameDirectory(absolutePath(*o.outDir));
    viewer.load();

    if (o.input) {
        host.queueFile(absolutePath(*o.input));
        viewer.openInputFile();
        if (watch.failedSinceLastCheck())
            return exitcode::FileError;
    }
    if (o.output) {
        host.queueFile(absolutePath(*o.output));
        viewer.openOutputFile();
        if (watch.failedSinceLastCheck())
            return exitcode::FileError;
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
        if (watch.failedSinceLastCheck())
            return exitcode::FileError;
    }
    if (o.noColor) {
        viewer.colourButton();
        if (watch.failedSinceLastCheck())
            return exitcode::FileError;
    }

    if (o.output && (o.steps || o.frames)) {
        if (const int status = writeFrameRange(viewer, o, err); status != exitcode::Success)
            return status;
        return watch.failedSinceLastCheck() ? exitcode::FileError : exitcode::Success;
    }
    if (o.output && !o.first) {
        viewer.successiveBmps();
        return watch.failedSinceLastCheck() ? exitcode::FileError : exitcode::Success;
    }
    return writeSingleFrame(viewer, o, movie, err);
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

bool isFailureMessage(std::string_view text)
{
    return text == msg::ReadingError || text == msg::RewindReadingError ||
           text == msg::ContactMismatch || text == msg::RandomGeneration ||
           startsWith(text, "Reading error in ") ||
           (startsWith(text, "Contact file ") &&
            endsWith(text, " cannot be opened. Contact forces are not shown.")) ||
           ((startsWith(text, "The bitmap file ") || startsWith(text, "The movie file ")) &&
            endsWith(text, "). The export is stopped."));
}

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

int runRender(const RenderOptions& given, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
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

    std::ofstream logFile;
    std::ostream* log = nullptr;
    if (options.logFile) {
        if (*options.logFile == "-") {
            log = &out;
        } else {
            logFile.open(*options.logFile);
            if (!logFile) {
                err << ProgramName << ": the log file " << *options.logFile
                    << " cannot be written\n";
                return exitcode::UsageError;
            }
            log = &logFile;
        }
    }

    StatisticsOutput statistics(options.statsFile, out, err);
    ScriptedHost host;
    host.setLogStream(log);
    if (errIsTerminal && !options.quiet)
        host.setProgressStream(&err);

    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    Viewer viewer(host, ec ? std::string(".") : here.string());
    MovieWriter movie;
    if (options.video) {
        const QImage picture = viewer.pictureImage();
        if (const std::string error =
                movie.open(*options.video, picture.width(), picture.height(), options.fps);
            !error.empty()) {
            err << ProgramName << ": " << error << '\n';
            return exitcode::FileError;
        }
        viewer.setMovieSink([&movie](const QImage& frame) { return movie.addFrame(frame); },
                            *options.video);
    }
    int status = runViewer(viewer, host, options, movie, err);
    if (status == exitcode::Success && movie.isOpen()) {
        if (const std::string error = movie.finish(); !error.empty()) {
            err << ProgramName << ": the movie " << *options.video << " could not be written ("
                << error << ")\n";
            status = exitcode::FileError;
        }
    }
    if (log)
        log->flush();
    if (!statistics.write(host.statistics()) && status == exitcode::Success)
        status = exitcode::FileError;
    return status;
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
                  bool errIsTerminal)
{
    const ParseResult parsed = parseRenderArgs(args);
    if (parsed.action != ParseResult::Action::Run)
        return answerWithoutRun(parsed, out, err);
    return runRender(parsed.options, out, err, errIsTerminal);
}

} // namespace granoscope
