// SPDX-License-Identifier: MIT
#pragma once
// The main window's brain, without the window: all window-level state, the
// start-up, the message log, the control groups and one method per menu item,
// button, scroll bar and timer tick. The platform is reached only via Host.

#include "anim/playback_state.h"
#include "contacts/contact_reader.h"
#include "contacts/contact_state.h"
#include "contacts/force_key.h"
#include "export/frame_writer.h"
#include "model/number_stream.h"
#include "model/particle_model.h"
#include "model/step_index.h"
#include "render/scene_renderer.h"
#include "viewer/controls.h"
#include "viewer/host.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QImage;

namespace granoscope {

class BackgroundWriter;
class ImageSurface;

// The colour of chain c (1, 2, ...) in the chains overlay.
Rgb chainColour(int chain);

class Viewer {
  public:
    static constexpr int PictureSize = WindowPictureSize;
    static constexpr int MaxExceptions = 20;
    // The message box keeps about this many characters; older lines drop off
    // its bottom (every message still reaches Host::messageLogged).
    static constexpr std::size_t MaxLogChars = 65536;
    static constexpr int MovieFps = 25; // frames a second of "Save movie..."
    // The largest threshold ratio "ratio" takes; it takes none of 0 or below.
    static constexpr int MaxRatio = 10000;

    Viewer(Host& host, std::string programDir);
    ~Viewer();

    // The start-up sequence of the window's load handler.
    void load();

    // File menu.
    void openInputFile();  // m11
    void openOutputFile(); // m12
    void print();          // m13
    // After the divider: the picture as it stands as PNG, BMP, SVG or PDF at a chosen size.
    void savePicture();
    // After the divider: the message box's text, written to a chosen text file.
    void saveLog();
    void exitProgram(); // m15
    // After the divider: the capacity of the files opened next (a prompt).
    void chooseCapacity();
    // The capacity of the files opened next; the open run keeps its own.
    void setCapacity(const Capacity& c) { capacity_ = c; }
    const Capacity& capacity() const { return capacity_; }
    // Edit and Animation menus.
    void copyImage();      // m21
    void successiveBmps(); // m31
    // After the divider: the frames of "Successive bmps" as one movie, at MovieFps.
    void saveMovie();
    // View menu.
    void viewNormal();       // m411
    void viewCombined();     // m412
    void viewException();    // m413
    void periodicOn();       // m421
    void periodicOff();      // m422
    void elementNumbersOn(); // m431
    void numbersOff();       // m432
    void grainNumbersOn();   // m433
    void barOn();            // m441
    void barOff();           // m442
    // After the divider: the force key on or off, and the picture redrawn.
    void toggleForceKey();
    void setForceKey(bool on);
    // View > "Force chains": each chain of the step drawn over the picture.
    void toggleForceChains();
    void setForceChains(bool on);
    // The measures of the step in memory with the parameters as they stand;
    // none (null) while no contacts are read.
    const StepMeasures* currentMeasures() const;
    // View > "Colour grains by": none (the fill as without it), contacts,
    // |s_g|, chain, rotation or displacement since the first step.
    void colourByNone() { setGrainColouring(0); }
    void colourByContacts() { setGrainColouring(1); }
    void colourByStress() { setGrainColouring(2); }
    void colourByChain() { setGrainColouring(3); }
    void colourByRotation() { setGrainColouring(4); }
    void colourByDisplacement() { setGrainColouring(5); }
    void setGrainColouring(int choice);
    // Animation > "Measure parameters...": prompts for k, k_s, alpha and m,
    // each offered with its value; a cancel keeps them all, a value out of
    // range is said in the log and keeps them all.
    void askMeasureParameters();
    // The measures of the contacts in memory with the parameters as they
    // stand, computed once per step read and parameters.
    const StepMeasures* stepMeasures() const;
    // View buttons.
    void zoomIn();       // Command3
    void zoomOut();      // Command4
    void originalSize(); // Command5
    void panUp();        // Command6
    void panDown();      // Command7
    void panLeft();      // Command8
    void panRight();     // Command9
    // Animation.
    void stepByStep();            // Command11
    void start();                 // Command12
    void reset();                 // Command13
    void stop();                  // Command14
    void speedChanged(int value); // HScroll1
    void nskipUp();               // Command17
    void nskipDown();             // Command18
    void tick();                  // Timer1
    void colourButton();          // Command22
    // Contacts.
    // Animation menu, after the divider: moves through the run by its step index.
    void goToStep();  // "Go to step..."
    void stepBack();  // "Step back"
    void firstStep(); // "First step"
    void lastStep();  // "Last step"
    // Frames firstFrame..lastFrame (1-based) of "Successive bmps", named as the
    // whole export names them; the run is rewound first, as that export does.
    void exportFrames(std::int64_t firstFrame, std::optional<std::int64_t> lastFrame);
    // The same range for one of several jobs that write an export's frames
    // side by side, when other jobs write its frames before firstFrame (2 or
    // more); the export began at frame exportFirst. enterFrameRange rewinds,
    // brings the reference angles to where drawing the export's earlier
    // frames would have turned them (they enter the relative rotation of the
    // log) and shows frame firstFrame - 1 without writing it;
    // exportEnteredRange then goes on from there as the whole export would,
    // with the same messages and statistics from frame firstFrame on. False
    // when the run could not be brought there (a failure is reported).
    // `angles`, when given, brings the reference angles of the rewound model
    // to where frames fromFrame..toFrame leave them (a ReferencePass shared by
    // the jobs); when it cannot, the frames are replayed here.
    using AngleSource = std::function<bool(const ParticleModel& rewound, std::int64_t fromFrame,
                                           std::int64_t toFrame, std::vector<double>& angref)>;
    [[nodiscard]] bool enterFrameRange(std::int64_t exportFirst, std::int64_t firstFrame,
                                       const AngleSource& angles = {});
    // While set, an export asks `lastFrame` for its range's last frame (none:
    // to the end of the run) at each frame instead of taking the one it was
    // given; it may block until that is settled (granoscope-render's jobs
    // settle theirs while the step index reaches the next job's range).
    void setRangeEnd(std::function<std::optional<std::int64_t>()> lastFrame)
    {
        rangeEnd_ = std::move(lastFrame);
    }
    void exportEnteredRange(std::int64_t firstFrame, std::optional<std::int64_t> lastFrame);
    // The open run's step index; nullptr while no output file is open.
    const StepIndex* stepIndex() const { return index_.get(); }
    // The threads the reading and drawing of one frame may use (0: as many
    // as the process may use): granoscope-render's jobs share the processors.
    void setThreadBudget(int threads)
    {
        threadBudget_ = threads;
        contacts_.readThreads = threads;
    }
    int threadBudget() const { return threadBudget_; }
    // Another viewer's index of the same files, taken instead of indexing
    // them once more when they are opened (granoscope-render's jobs share
    // the first job's).
    std::shared_ptr<StepIndex> sharedStepIndex() const { return index_; }
    void shareStepIndex(std::shared_ptr<StepIndex> index) { offeredIndex_ = std::move(index); }
    void ratioButton();  // Command23
    void option1Click(); // "no"
    void option2Click(); // "draw lines"
    void option3Click(); // "grain select"
    // Progress dialog unloaded (its button, its close box or the export's end).
    void progressUnloaded() { gblnCancelFlag_ = true; }
    // The user edited the message box.
    void setLogText(const std::string& text) { controls_.Text1 = text; }

    // Shared procedures.
    void logMessage(const std::string& text);
    void lockStepControls(int flag);
    void lockViewControls(int flag);

    // Where exported frames go (default: the folder of the file chosen last) and their format.
    void setFrameDirectory(std::optional<std::string> dir) { frameDir_ = std::move(dir); }
    // Whether an opened run gets a step index (on by default). The index grows
    // with the run, so a batch job that only plays forward goes without it;
    // without one, the navigation commands find no run to move in.
    void setStepIndexEnabled(bool enabled) { stepIndexEnabled_ = enabled; }
    void setFrameFormat(FrameFormat f) { frameFormat_ = f; }
    // Line widths, numbers and marks of written pictures and frames as S
    // times the window's (none: the picture's size / PictureSize, as drawn).
    static constexpr double MaxLineScale = 64;
    void setLineScale(std::optional<double> s) { lineScale_ = s; }
    std::optional<double> lineScale() const { return lineScale_; }
    // Animation > "Export frames..." (after the divider): the frames of
    // "Successive bmps", written as PREFIX1001.EXT, ... into `folder`, in
    // the format, size and line scale chosen; "Successive bmps" keeps its own.
    struct FrameExport {
        std::string folder, prefix = "frame";
        FrameFormat format = FrameFormat::Png;
        int size = PictureSize;
        std::optional<double> lineScale;
    };
    void exportFramesAs(const FrameExport& e);
    // The frames' size in pixels and smooth edges; at PictureSize without
    // smoothing (the default) a bitmap frame is the picture itself.
    void setFramePicture(int size, bool antialias)
    {
        frameSize_ = size;
        frameAntialias_ = antialias;
    }
    // Frames of "Successive bmps" handed to a movie instead of written as
    // files (empty sink: files again). The sink returns an empty string on
    // success, otherwise the reason; `name` is the movie's file name.
    using FrameSink = std::function<std::string(const QImage&)>;
    void setMovieSink(FrameSink sink, std::string name = {})
    {
        movieSink_ = std::move(sink);
        movieName_ = std::move(name);
    }
    // Reading the next step while a tick draws (on by default). Off, every tick
    // reads its steps itself; what the viewer shows and logs is the same.
    void setReadAhead(bool on);

    // Writes the picture as it stands; empty string on success, otherwise the reason.
    [[nodiscard]] std::string writePicture(const std::string& path) const;
    // Draws the picture as it stands onto another surface, of any size: the
    // same scene, view and force lines, from the same line ends, with the
    // surface's pixels standing for the window's 533. The run's state is left
    // as it is (a redraw's angle unwrapping goes to a copy of the model).
    void drawPicture(Surface& s) const;

    // The picture at the window's size (viewer_mouse.cpp): drawn anew at
    // `pixels` square as a picture of that size is drawn; frames, the
    // clipboard and the printer take it as shown. PictureSize at start-up.
    void setPictureSize(int pixels);
    int pictureSize() const;
    // The mouse on the picture; places are fractions of its width and height
    // from its top left. Each moves the view with the buttons' zoom and pan
    // arithmetic and does nothing while the view buttons are off.
    void zoomAt(double fx, double fy, bool in); // the wheel; logs as the zoom buttons
    void panPicture(double dfx, double dfy);    // a drag, by fractions of the picture
    void zoomToRectangle(double fx0, double fy0, double fx1, double fy1); // shift-drag
    // The element under a place of the picture, its grain and the contacts
    // of the step shown on that grain.
    struct ContactLine {
        double x, y, angle;
    };
    struct PlaceInfo {
        int element = 0, grain = 0, kind = 1;
        int firstElement = 0, lastElement = 0;
        double x = 0, y = 0, radius = 0;
        bool contactsKnown = false; // contacts are read ("draw lines" or "grain select")
        int contacts = 0;
        double largestFn = 0;
        std::vector<ContactLine> contactLines;
        struct Element {
            double x, y, radius, angle;
            bool disc; // otherwise a segment of half length `radius`
        };
        std::vector<Element> elements; // the grain's
    };
    std::optional<PlaceInfo> elementAt(double fx, double fy) const;
    // The same for a grain (its first element, or `element` when it is the grain's).
    std::optional<PlaceInfo> grainPlace(int grain, int element = 0) const;

    // State, for the window, the batch renderer and tests.
    const Controls& controls() const { return controls_; }
    const ParticleModel& model() const { return model_; }
    const ContactState& contacts() const { return contacts_; }
    const PlaybackState& playback() const { return playback_; }
    const ImageSurface& picture() const { return *picture_; }
    QImage pictureImage() const;
    ViewWindow viewWindow() const;
    const std::vector<int>& exceptionList() const { return igexc_; }
    int iperi() const { return iperi_; }
    float widpbx() const { return widpbx_; }
    double widpby() const { return widpby_; }
    // The parameters of the measures: the four of the chains and rattlers as
    // set, the threshold ratio and the periodic lengths as the view has them.
    MeasureParameters measureParameters() const;
    // Sets k, k_s, alpha and m (ratio and periodic lengths are ignored); the
    // caller checks them first.
    void setMeasureParameters(const MeasureParameters& p);
    // Logs once, the first time measures are wanted, which parameters they use.
    void logMeasureParametersOnce();
    int icolor() const { return icolor_; }
    int ierr() const { return ierr_; }
    long long nmsg() const { return nmsg_; }
    bool gblnCancelFlag() const { return gblnCancelFlag_; }
    // A handler is waiting in a dialog or prompt, so timer ticks do nothing.
    bool inModalWait() const { return modalDepth_ > 0; }
    const std::string& filepart() const { return filepart_; }
    const std::string& filenoc() const { return filenoc_; }
    const std::string& dialogFileName() const { return dialogFileName_; }
    const std::string& outputFileName() const { return outputFileName_; }
    const std::string& workingDirectory() const { return workDir_; }
    bool outputOpen() const { return static_cast<bool>(file2_); }
    long long drawCount() const { return drawCount_; }
    long long framesWritten() const { return framesWritten_; }
    double sw0() const { return sw0_; }
    double sh0() const { return sh0_; }

  private:
    enum class Advance { Done, EndOfFile, Mismatch };

    // Marks a dialog or prompt as open for as long as it lives.
    class ModalScope {
      public:
        explicit ModalScope(int& depth) : depth_(depth) { ++depth_; }
        ~ModalScope() { --depth_; }
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

      private:
        int& depth_;
    };

    bool viewMovable() const;
    void fitView();
    // A zoom or pan step of the view buttons: new window, redraw, log.
    void moveView(ViewWindow (*step)(ViewWindow, double), std::string_view text);
    void drawAll();
    void clearAndDraw();
    void loadFirstStep();
    void readStep();
    [[nodiscard]] bool contactPart(bool fullRead); // false when the step files disagreed
    // What contactPart does after the reading: messages, the mismatch fallback, marks.
    [[nodiscard]] bool contactsTaken(ContactStepResult r, bool fullRead);
    void setContactFiles();
    [[nodiscard]] bool rewind();
    // The steps of one tick (or one exported frame); a tick may take its first
    // step from the read-ahead.
    Advance advanceStride(bool fromReadAhead = false);
    // Read-ahead (viewer_read_ahead.cpp): while a frame is drawn, a worker reads
    // the next step record and its contacts into a second model; the next
    // tick takes them over if nothing changed the files in between, and every
    // other use of the files first sends the streams back to where it started.
    struct ReadAhead;
    void startReadAhead();
    // Starts the read-ahead whatever the playback (the export's own pipeline);
    // false when none runs: it is off or the files cannot seek.
    bool beginReadAhead();
    bool readAheadPending() const;
    void dropReadAhead();
    [[nodiscard]] bool takeReadAhead(ContactStepResult& contacts);
    // The open dialog, the save dialog and the text prompt; no tick runs while one is open.
    [[nodiscard]] bool chooseFile(std::string_view filter);
    [[nodiscard]] std::optional<std::string> chooseSaveFile(std::string_view title,
                                                            std::string_view filter);
    FileDialogRequest saveRequest(std::string_view title, std::string_view filter) const;
    std::string ask(const std::string& prompt, const std::string& initial = {});
    std::string resolve(const std::string& name) const;
    std::unique_ptr<NumberStream> openStream(const std::string& path) const;
    void saveBackup();
    void restoreBackup();
    // A large run's copies are given back once the command that may undo a
    // read is over (memory follows the run, not twice the run); a small
    // run's stay for the next command.
    void dropLargeBackup();
    struct BackupScope {
        Viewer& viewer;
        ~BackupScope() { viewer.dropLargeBackup(); }
    };
    // More elements or contacts than the default capacity holds.
    bool largeRun() const;
    // The undo copy before a tick's or an export frame's stride. A large
    // run's step taken from the read-ahead needs none (the take cannot fail
    // half-way), so its copy is only made if the stride reads the file itself.
    void backUpForStride();
    void stepReadFailed(const std::exception& e);
    void stepReadFailedAt(const std::exception& e);
    void reportFailure(const std::exception& e, const std::string& file);
    void setOption(int option);
    SceneOptions sceneOptions() const;
    // The force key's lines for the picture as it stands (viewer_pictures.cpp).
    std::vector<ForceKeyLine> forceKeyLines() const;
    // The chains overlay onto `s`, when it is on and contacts are read.
    void drawForceChains(Surface& s) const;
    // The grain fill of "Colour grains by" for the step in memory (empty:
    // none) and its colour bar.
    struct GrainColours {
        std::vector<Rgb> fill;
        double lo = 0, hi = 0;
        bool diverging = false;
        std::string title;
    };
    GrainColours grainColours() const;
    void drawColourBar(Surface& s, const GrainColours& c) const;
    // The grains' angles and centres at the run's first step.
    void keepFirstStep();
    // Navigation (viewer_navigation.cpp).
    void startStepIndex();
    [[nodiscard]] bool canNavigate();
    [[nodiscard]] std::optional<std::size_t> shownOrdinal() const;
    [[nodiscard]] bool showStep(std::size_t ordinal);
    void readStepOneMean();
    void moved(std::string_view what);
    // The frames counter + 1 ... lastCounter; with writeFirst false the first
    // is left unwritten and the export starts by reading the step after it.
    void exportLoop(std::int64_t counter, std::optional<std::int64_t> lastCounter,
                    bool writeFirst = true);
    [[nodiscard]] bool replayReferenceAngles(std::int64_t fromFrame, std::int64_t toFrame);

    Host& host_;
    std::string programDir_;
    Controls controls_;
    ParticleModel model_;
    ContactState contacts_;
    MeasureParameters measureParameters_;
    long long contactsReads_ = 0; // steps read with contacts, for the measures' cache
    struct MeasuresCache {
        long long reads = -1;
        MeasureParameters parameters;
        StepMeasures measures;
    };
    mutable MeasuresCache measuresCache_;
    // Whether the step in memory needs its measures: for the measures
    // window, the chains overlay or a colouring by them.
    bool measuresWanted() const;
    // Playback and the export measure the step just read on a thread of
    // their own while it is drawn (see viewer_measures.cpp): started after
    // the read, waited for by stepMeasures() and, at the latest, when the
    // scope of a MeasuringWhileDrawing ends. The host is told the step's
    // measures after the drawing (tellHeldMeasures).
    void startMeasures();
    void finishMeasures() const;
    void tellHeldMeasures();
    struct MeasuringWhileDrawing {
        explicit MeasuringWhileDrawing(Viewer& v) : viewer(v) { viewer.startMeasures(); }
        ~MeasuringWhileDrawing() { viewer.finishMeasures(); }
        MeasuringWhileDrawing(const MeasuringWhileDrawing&) = delete;
        MeasuringWhileDrawing& operator=(const MeasuringWhileDrawing&) = delete;
        Viewer& viewer;
    };
    mutable std::thread measuresWorker_;
    mutable bool measuresFailed_ = false;            // written by the worker, read after it ended
    bool holdMeasures_ = false;                      // contactsTaken keeps the host's measures back
    bool measuresHeld_ = false;                      // the host is still to get the step's measures
    std::vector<double> firstAng_, firstX_, firstY_; // by grain, at the first step
    bool measureParametersLogged_ = false;
    PlaybackState playback_;
    std::unique_ptr<ImageSurface> picture_;
    DrawPoints points_;
    DrawPoints pointsBeforeDraw_; // where the picture's last drawing started

    // Copies taken before a read so that a failed one can be undone.
    std::unique_ptr<ParticleModel> modelBackup_;
    std::unique_ptr<ContactState> contactsBackup_;
    bool backupDue_ = false; // made by advanceStride before it reads the file

    long long nmsg_ = 0;
    int ierr_ = 0;
    // While LoadFirstStep tries a second time: why the first try failed. That
    // is the failure reported, not the second try's (which reads the contact
    // files on from where the first stopped, and so mostly finds them out of step).
    std::optional<Failure> firstTryFailure_;
    int irefit = 1;
    double sw0_ = 0, sh0_ = 0;
    double margin_ = 0.05, zrate_ = 0.5;
    double xlng_ = 0, ylng_ = 0, pscale_ = 0, offs_ = 0;

    std::vector<int> igexc_;
    int iperi_ = 0;
    float widpbx_ = 0;
    double widpby_ = 0;
    int icolor_ = 1;

    bool gblnCancelFlag_ = false;
    bool forceKey_ = false;
    bool forceChains_ = false;
    bool inputShown_ = false; // the picture shows the input file's packing, no step
    int modalDepth_ = 0;      // dialogs and prompts open right now
    std::optional<std::string> frameDir_;
    FrameFormat frameFormat_ = FrameFormat::Bmp;
    int frameSize_ = 0; // 0: the picture's size as shown
    std::string framePrefix_ = "temp";
    std::optional<double> lineScale_;
    bool frameAntialias_ = false;
    FrameSink movieSink_;
    std::string movieName_;
    long long framesWritten_ = 0;
    std::unique_ptr<BackgroundWriter> frameWriter_; // the export's frame files, one at a time
    long long drawCount_ = 0;
    std::int32_t lastStepRead_ = 0; // the step whose records were read last, whole

    std::string dialogFileName_; // what the shared open dialog holds
    std::string outputFileName_; // chosen last through "Open Output.dat"; what a rewind reopens
    std::string workDir_;        // folder of the file chosen last
    std::string filepart_, filenoc_;
    bool outputLoaded_ = false; // an output file was opened since the last input file
    std::unique_ptr<NumberStream> file1_, file2_, file4_, file7_;
    std::shared_ptr<StepIndex> index_; // of the open run (output and contact files)
    std::shared_ptr<StepIndex> offeredIndex_;
    bool stepIndexEnabled_ = true;
    std::unique_ptr<ReadAhead> readAhead_;
    bool exporting_ = false;
    bool readAheadOn_ = true;
    int threadBudget_ = 0;
    std::function<std::optional<std::int64_t>()> rangeEnd_;
    bool stepOneContactsRead_ = false; // avfn0 is step 1's mean since contacts were chosen
    Capacity capacity_;                // of the files opened next
    void takeCapacity();               // the model and contacts read with it from now on
};

} // namespace granoscope
