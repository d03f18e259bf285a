// SPDX-License-Identifier: MIT
// The Viewer's files: opening the input and output files, the first step,
// rewinding, and the contact option that selects the contact files.
#include "viewer/viewer.h"

#include "viewer/read_ahead.h"
#include "viewer/viewer_text.h"

#include "contacts/contact_reader.h"
#include "contacts/contact_statistics.h"
#include "contacts/force_lines.h"
#include "export/background_writer.h"
#include "export/picture_writer.h"
#include "model/model_readers.h"
#include "render/image_surface.h"
#include "render/view_math.h"
#include "viewer/messages.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace granoscope {

using namespace viewer_text;

namespace {

// Raised when a file that a command needs cannot be opened.
class OpenError : public std::runtime_error {
  public:
    OpenError(std::string path, std::string reason)
        : std::runtime_error("cannot open " + path + ": " + reason), path_(std::move(path)),
          reason_(std::move(reason))
    {}
    Failure failure() const { return {Failure::Kind::Open, path_, reason_}; }

  private:
    std::string path_, reason_;
};

// LoadFirstStep gave up after its second attempt; it carries why the last one failed.
class GiveUp : public std::runtime_error {
  public:
    explicit GiveUp(Failure why) : std::runtime_error(why.reason), why_(std::move(why)) {}
    const Failure& failure() const { return why_; }

  private:
    Failure why_;
};

// What went wrong, for the host: the file and the reason that the exception knows.
Failure failureOf(const std::exception& e, const std::string& file)
{
    if (const auto* open = dynamic_cast<const OpenError*>(&e))
        return open->failure();
    if (const auto* giveUp = dynamic_cast<const GiveUp*>(&e))
        return giveUp->failure();
    if (const auto* read = dynamic_cast<const ReadError*>(&e))
        return {Failure::Kind::Read, read->file(), read->reason(),   read->line(),
                read->column(),      read->item(), read->expected(), read->found()};
    return {Failure::Kind::Read, file, e.what()};
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

} // namespace

// ---- files -----------------------------------------------------------------------------

std::string Viewer::resolve(const std::string& name) const
{
    return (std::filesystem::path(workDir_) / name).string();
}

std::unique_ptr<NumberStream> Viewer::openStream(const std::string& path) const
{
    std::string why;
    auto s = NumberStream::openFile(path, &why);
    if (!s)
        throw OpenError(path, why);
    return s;
}

void Viewer::reportFailure(const std::exception& e, const std::string& file)
{
    host_.failed(failureOf(e, file));
}

bool Viewer::chooseFile(std::string_view filter)
{
    FileDialogRequest request;
    request.filter = std::string(filter);
    request.filterIndex = 2;
    request.initialDir = workDir_;
    std::optional<std::string> chosen;
    {
        const ModalScope modal(modalDepth_);
        chosen = host_.chooseOpenFile(request);
    }
    // A cancelled dialog changes nothing: the caller reads no file.
    if (!chosen)
        return false;
    dialogFileName_ = *chosen;
    workDir_ = folderOf(*chosen);
    return true;
}

std::string Viewer::ask(const std::string& prompt, const std::string& initial)
{
    const ModalScope modal(modalDepth_);
    return initial.empty() ? host_.askText(prompt) : host_.askTextFilled(prompt, initial);
}

void Viewer::saveBackup()
{
    if (!modelBackup_) {
        modelBackup_ = std::make_unique<ParticleModel>(model_);
        contactsBackup_ = std::make_unique<ContactState>(contacts_);
    } else {
        *modelBackup_ = model_;
        *contactsBackup_ = contacts_;
    }
}

void Viewer::restoreBackup()
{
    // None when the failed command had not read into the model yet.
    if (!modelBackup_)
        return;
    model_ = *modelBackup_;
    contacts_ = *contactsBackup_;
}

namespace {

bool large(const ParticleModel& m, const ContactState& c)
{
    return m.elementEntries() > std::size_t{Capacity::DefaultElements} + 1 ||
           c.iec.size() > std::size_t{Capacity::DefaultContacts} + 1;
}

} // namespace

bool Viewer::largeRun() const
{
    return large(model_, contacts_);
}

void Viewer::dropLargeBackup()
{
    if (modelBackup_ && large(*modelBackup_, *contactsBackup_)) {
        modelBackup_.reset();
        contactsBackup_.reset();
    }
}

void Viewer::backUpForStride()
{
    backupDue_ = largeRun() && playback_.passes() == 1 && readAheadPending();
    if (backupDue_) {
        modelBackup_.reset();
        contactsBackup_.reset();
    } else {
        saveBackup();
    }
}

void Viewer::openInputFile()
{
    const BackupScope backup{*this};
    dropReadAhead();
    logMessage(std::string(msg::SelectInput));
    if (!chooseFile(msg::InputFilter)) {
        logMessage(std::string(msg::NothingOpened));
        return;
    }
    controls_.Label3.clear();
    ierr_ = 2;
    file1_.reset();
    saveBackup();
    takeCapacity();
    try {
        controls_.Label2 = dialogFileName_;
        file1_ = openStream(dialogFileName_);
        ierr_ = 0;
        for (;;) {
            try {
                const LogSink log = [this](const std::string& t) { logMessage(t); };
                if (readInputFile(*file1_, model_, log) == InputKind::RandomGeneration) {
                    host_.failed({Failure::Kind::Read, dialogFileName_,
                                  "it asks for a random generation, which is not drawn"});
                    return;
                }
                file1_.reset();
                inputShown_ = true;
                fitView();
                drawAll();
                logMessage(std::string(msg::DrawingComplete));
                ierr_ = 0;
                // The step group goes off with the run's picture: playback
                // that went on would draw the run again under the input's name.
                playback_.ianim = 0;
                lockViewControls(0);
                lockStepControls(1);
                outputLoaded_ = false;
                index_.reset();
                return;
            } catch (const std::exception&) {
                // One more attempt from the file's start; a second failure is reported.
                if (ierr_ != 0)
                    throw;
                ierr_ = 1;
                file1_.reset();
                file1_ = openStream(dialogFileName_);
            }
        }
    } catch (const std::exception& e) {
        // What the user saw stays: the model goes back to what the picture shows.
        restoreBackup();
        logMessage(std::string(msg::ReadingError));
        reportFailure(e, dialogFileName_);
        host_.beep();
        ierr_ = 0;
    }
}

void Viewer::openOutputFile()
{
    const BackupScope backup{*this};
    dropReadAhead();
    logMessage(std::string(msg::SelectOutput));
    if (!chooseFile(msg::OutputFilter)) {
        logMessage(std::string(msg::NothingOpened));
        return;
    }
    ierr_ = 0;
    option1Click();
    // The run that stands, kept whole until the new one has drawn its first
    // step: a file that fails leaves it open, named and playable as it was.
    struct OpenRun {
        std::unique_ptr<NumberStream> file2;
        std::shared_ptr<StepIndex> index;
        std::string outputFileName, filepart, filenoc, label2;
        bool outputLoaded, stepOneContactsRead, inputShown;
        std::int32_t lastStepRead;
    } kept{std::move(file2_), std::move(index_), outputFileName_,      filepart_,   filenoc_,
           controls_.Label2,  outputLoaded_,     stepOneContactsRead_, inputShown_, lastStepRead_};
    index_.reset();
    file2_.reset();
    stepOneContactsRead_ = false;
    saveBackup();
    takeCapacity();
    // Step 1's mean force of another run is no reference for this one.
    contacts_.avfn0 = 0;
    try {
        // Every rewind reopens this file, whether it opens now or not.
        outputFileName_ = dialogFileName_;
        controls_.Label2 = dialogFileName_;
        file2_ = openStream(dialogFileName_);
        // The name after the last separator; both '/' and '\' count.
        filepart_ = baseName(dialogFileName_);
        const auto suffix = caseSuffix(filepart_);
        if (!suffix)
            throw std::runtime_error("output file name too short for a case suffix: " + filepart_);
        filenoc_ = *suffix;
        loadFirstStep();
        lockViewControls(0);
        lockStepControls(0);
        outputLoaded_ = true;
        startStepIndex();
    } catch (const std::exception& e) {
        restoreBackup();
        file2_ = std::move(kept.file2);
        index_ = std::move(kept.index);
        outputFileName_ = std::move(kept.outputFileName);
        filepart_ = std::move(kept.filepart);
        filenoc_ = std::move(kept.filenoc);
        controls_.Label2 = std::move(kept.label2);
        outputLoaded_ = kept.outputLoaded;
        stepOneContactsRead_ = kept.stepOneContactsRead;
        inputShown_ = kept.inputShown;
        lastStepRead_ = kept.lastStepRead;
        logMessage(std::string(msg::ReadingError));
        reportFailure(e, dialogFileName_);
        host_.beep();
        ierr_ = 0;
    }
}

void Viewer::loadFirstStep()
{
    inputShown_ = false;
    ierr_ = 0;
    host_.runRestarted();
    firstTryFailure_.reset();
    struct Forget {
        std::optional<Failure>& f;
        ~Forget() { f.reset(); }
    } forget{firstTryFailure_};
    for (;;) {
        try {
            readOutputHeader(*file2_, model_);
            lastStepRead_ = 0;
            readStep();
            keepFirstStep();
            if (irefit == 1)
                fitView();
            clearAndDraw();
            logMessage(std::string(msg::InitialDrawComplete));
            controls_.Label3 = std::to_string(model_.istep);
            return;
        } catch (const std::exception& e) {
            if (ierr_ != 0)
                throw GiveUp(firstTryFailure_ ? *firstTryFailure_ : failureOf(e, dialogFileName_));
            ierr_ = 1;
            firstTryFailure_ = failureOf(e, dialogFileName_);
            // Only the output file starts again; the contact files read on.
            file2_.reset();
            std::string why;
            file2_ = NumberStream::openFile(outputFileName_, &why);
            if (!file2_)
                throw GiveUp({Failure::Kind::Open, outputFileName_, why});
        }
    }
}

void Viewer::readStep()
{
    readStepRecord(*file2_, model_, StepReadMode::Full);
    if (controls_.contactOption != 1)
        (void)contactPart(true); // a disagreement is logged and handled inside
    lastStepRead_ = model_.istep;
}

bool Viewer::contactPart(bool fullRead)
{
    if (!file4_ || !file7_)
        throw std::runtime_error("the contact files are not open");
    return contactsTaken(
        readContactStep(*file7_, *file4_, model_.istep, contacts_, model_, fullRead), fullRead);
}

bool Viewer::contactsTaken(ContactStepResult r, bool fullRead)
{
    if (fullRead && model_.istep == 1 && r != ContactStepResult::Mismatch)
        stepOneContactsRead_ = true;
    if (r == ContactStepResult::Mismatch) {
        logMessage(std::string(msg::ContactMismatch));
        host_.failed(
            firstTryFailure_
                ? *firstTryFailure_
                : Failure{Failure::Kind::Read, file7_->name(),
                          "its step numbers do not follow those of the output file (step " +
                              std::to_string(model_.istep) + ")"});
        option1Click();
        return false;
    }
    if (r == ContactStepResult::Read) {
        logMessage(averagesLine(contacts_.avfn, contacts_.avrot));
        host_.contactsRead(stepStatistics(model_.istep, contacts_), contacts_);
    }
    ++contactsReads_;
    if (host_.wantsMeasures()) {
        if (holdMeasures_)
            measuresHeld_ = true; // told after the step is drawn
        else
            host_.measuresRead(model_.istep, *stepMeasures());
    }
    if (controls_.contactOption == 3)
        markStrongContacts(contacts_, model_.nelem);
    return true;
}

bool Viewer::rewind()
{
    const BackupScope backup{*this};
    dropReadAhead();
    // Every file is opened before any is closed: a file that cannot be opened
    // leaves the run at the step the picture shows.
    std::string why;
    auto output = NumberStream::openFile(outputFileName_, &why);
    if (!output) {
        logMessage(msg::outputCannotBeOpened(outputFileName_));
        host_.failed({Failure::Kind::Open, outputFileName_, why});
        host_.beep();
        return false;
    }
    const bool withContacts = controls_.contactOption != 1;
    std::unique_ptr<NumberStream> contactRecords, contactSteps;
    if (withContacts) {
        for (auto [name, stream] : {std::pair{&contacts_.contfile, &contactRecords},
                                    std::pair{&contacts_.cont2file, &contactSteps}}) {
            *stream = NumberStream::openFile(resolve(*name), &why);
            if (!*stream) {
                logMessage(msg::contactCannotBeOpened(resolve(*name)));
                host_.failed({Failure::Kind::Open, resolve(*name), why});
                host_.beep();
                option1Click();
                return false;
            }
        }
    }
    // The streams of the step on screen stay at hand until the first step is read.
    std::swap(file2_, output);
    if (withContacts) {
        std::swap(file4_, contactRecords);
        std::swap(file7_, contactSteps);
    }
    saveBackup();
    try {
        irefit = 0;
        loadFirstStep();
        irefit = 1;
        return true;
    } catch (const std::exception& e) {
        irefit = 1;
        // Back to the step the picture shows, files and all.
        restoreBackup();
        file2_ = std::move(output);
        if (withContacts) {
            file4_ = std::move(contactRecords);
            file7_ = std::move(contactSteps);
        }
        logMessage(std::string(msg::RewindReadingError));
        reportFailure(e, outputFileName_);
        host_.beep();
        ierr_ = 0;
        return false;
    }
}

void Viewer::setContactFiles()
{
    const ContactFileNames names = contactFileNames(filepart_, filenoc_);
    // Check the contact files before anything is rewound, so a missing one
    // leaves the run where it stands, without contacts.
    for (const std::string& name : {names.contfile, names.cont2file}) {
        std::string why;
        if (!FileSource::open(resolve(name), &why)) {
            logMessage(msg::contactCannotBeOpened(resolve(name)));
            host_.failed({Failure::Kind::Open, resolve(name), why});
            host_.beep();
            option1Click();
            return;
        }
    }
    contacts_.contfile = names.contfile;
    contacts_.cont2file = names.cont2file;
    stepOneContactsRead_ = false;
    (void)rewind(); // a failed rewind logs its own message
}

void Viewer::setOption(int option)
{
    controls_.contactOption = option;
}

void Viewer::option1Click()
{
    dropReadAhead(); // the next read leaves the contact files alone
    setOption(1);
    clearAndDraw();
}

void Viewer::option2Click()
{
    if (!outputLoaded_)
        return;
    setOption(2);
    setContactFiles();
}

void Viewer::option3Click()
{
    if (!outputLoaded_)
        return;
    setOption(3);
    setContactFiles();
}

void Viewer::ratioButton()
{
    const auto answer = parseDecimal(ask(std::string(msg::RatioPrompt)));
    // An empty or non-numeric answer keeps the ratio there was.
    if (!answer || !std::isfinite(static_cast<float>(*answer)))
        return;
    // A ratio of 0 or below turns the force lines' colours around and
    // leaves the key contradicting them; one beyond MaxRatio draws every
    // line wider than any picture. Both keep the ratio there was.
    const float ratio = toSingle(*answer);
    if (!(ratio > 0) || ratio > MaxRatio) {
        logMessage(msg::ratioRefused(generalNumber(contacts_.ratio, 7), MaxRatio));
        return;
    }
    contacts_.ratio = ratio;
    controls_.Label7 = generalNumber(contacts_.ratio, 7);
    if (controls_.contactOption != 1)
        markStrongContacts(contacts_, model_.nelem);
    clearAndDraw();
}

} // namespace granoscope
