// SPDX-License-Identifier: MIT
#pragma once
// A run opened from Python: its steps read through the step index into plain
// arrays, and viewers set up as granoscope-render sets them up for its frames,
// statistics and pictures. Nothing here knows Python; module.cpp binds it.

#include "analysis/measures.h"
#include "cli/render_options.h"
#include "cli/scripted_host.h"
#include "contacts/contact_state.h"
#include "model/particle_model.h"
#include "model/step_index.h"
#include "viewer/viewer.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace granoscope::cli {
class RunState;
}

namespace granoscope::python {

// A file that cannot be opened: the caller raises the OSError that errno names.
class OpenFailed : public std::runtime_error {
  public:
    OpenFailed(std::string path, int error)
        : std::runtime_error(path), path_(std::move(path)), errno_(error)
    {}
    const std::string& path() const { return path_; }
    int error() const { return errno_; }

  private:
    std::string path_;
    int errno_;
};

// Wrong arguments (a bad option value, a step out of range): Python's ValueError.
class BadArgument : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure a viewer reported while it drew or exported: its kind, file and reason.
class ViewerFailed : public std::runtime_error {
  public:
    explicit ViewerFailed(Failure f)
        : std::runtime_error(f.file + ": " + f.reason), f_(std::move(f))
    {}
    const Failure& failure() const { return f_; }

  private:
    Failure f_;
};

// One step as read: its own arrays, never changed by later reads.
struct StepData {
    std::size_t ordinal = 0;
    std::int32_t number = 0;
    // Element i + 1 of the file is entry i.
    std::vector<double> x, y, r, angle;
    std::vector<std::int32_t> grain;
    std::vector<std::int8_t> kind; // 1 disc, 2 and 3 segments
    // Grain g + 1 is entry g.
    std::vector<std::int32_t> grainNumber, grainElements, grainFirst;
    std::vector<std::int8_t> grainKind;
    bool contactsRead = false; // the run reads contacts
    std::int32_t ncon1 = 0;
    std::vector<std::int32_t> e1, e2;
    std::vector<double> cx, cy, cangle, fn;
    std::optional<double> meanFn; // none when the step has no contact
};

// The pixels of one picture, rows top to bottom, three bytes (R, G, B) a pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
Picture pictureOf(const QImage& image);

// The statistics rows of an export from the first step, and for each step of
// the run the row read with it (-1: none, the step had no contact).
struct StatisticsPass {
    std::vector<StepStatistics> rows;
    std::vector<std::int64_t> rowOfStep;
};

class Run {
  public:
    // `contacts`: the contact choice of the run (its steps' contacts are read
    // unless it is No).
    // `capacity`: granoscope-render's --capacity text, "ELEMENTS[,CONTACTS]".
    Run(const std::string& output, const std::optional<std::string>& input, ContactChoice contacts,
        const std::optional<std::string>& capacity = std::nullopt);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    const std::string& output() const { return output_; }
    const std::optional<std::string>& input() const { return input_; }
    ContactChoice contacts() const { return contacts_; }
    const ParticleModel& header() const { return model_; }
    // The steps indexed so far (the whole file, unless it is still written);
    // a damaged record ends them.
    std::size_t size() const;
    std::vector<std::int32_t> steps() const;
    // True when a damaged record ends the steps before the file's end.
    bool damaged() const;
    // The step `ordinal` (0 = first). Throws ReadError (in whole-file lines)
    // or BadArgument for an ordinal beyond the end.
    std::shared_ptr<StepData> read(std::size_t ordinal);
    // The measures of the step `ordinal` (parameters checked first: BadArgument).
    StepMeasures measure(std::size_t ordinal, const MeasureParameters& p);

    // Reads the record after the last indexed one, which the index found
    // damaged, so that its ReadError is thrown.
    void throwDamage();

    // The command line's options with this run's files: `args` are display
    // options as granoscope-render takes them. Throws BadArgument.
    RenderOptions options(const std::vector<std::string>& args) const;
    // The step drawn as granoscope-render draws it with `args`, at the
    // frame size they give.
    Picture render(std::size_t ordinal, const std::vector<std::string>& args);
    // The step's picture written as the window's "Save picture as..." does.
    void savePicture(std::size_t ordinal, const std::vector<std::string>& args,
                     const std::string& path, std::optional<PictureFormat> format);
    // The export's statistics rows with `args`.
    StatisticsPass statistics(const std::vector<std::string>& args);
    // The statistics of the run's own contact choice with nothing else asked
    // (kept after the first call); mean relative rotations come from there.
    const StatisticsPass& ownStatistics();

  private:
    struct Session;
    Session& session(const std::vector<std::string>& args);
    // Reads the step into model_ and contactState_ (readMutex_ held); its
    // mean normal force when it has contacts.
    std::optional<double> load(std::size_t ordinal);

    std::string output_;
    std::optional<std::string> input_;
    ContactChoice contacts_;
    std::optional<Capacity> capacity_;
    std::string contactSteps_, contactRecords_;
    std::shared_ptr<StepIndex> index_;

    std::mutex readMutex_; // the model and contacts below
    ParticleModel model_;
    ContactState contactState_;

    std::mutex sessionMutex_;
    std::unique_ptr<Session> session_; // the viewer of the last render's options
    std::optional<StatisticsPass> own_;
};

// The frames of an export, one at a time: a worker runs the viewer's export
// and hands each frame over as the caller takes it, so that only one frame
// waits at a time.
class FrameStream {
  public:
    FrameStream(Run& run, const std::vector<std::string>& args);
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    struct Frame {
        std::int32_t step = 0;
        Picture picture;
    };
    // The next frame; none after the last. Throws ViewerFailed when the
    // export ended on a failure.
    std::optional<Frame> next();
    // Ends the export after the frame in progress.
    void close();

  private:
    RenderOptions options_;
    ScriptedHost host_;
    Viewer viewer_;
    std::unique_ptr<cli::RunState> state_; // what stops the viewer's set-up
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Frame> waiting_;
    bool done_ = false, cancel_ = false;
    std::thread worker_;
};

// granoscope-render with `args` after its program name: "" when it succeeded,
// otherwise its exit status and the text it wrote to standard error.
struct CommandResult {
    int status = 0;
    std::string errors;
};
CommandResult renderCommandLine(const std::vector<std::string>& args);

} // namespace granoscope::python
