// SPDX-License-Identifier: MIT
#include "viewer/viewer.h"

#include "viewer/read_ahead.h"

#include "contacts/contact_reader.h"
#include "contacts/contact_statistics.h"
#include "contacts/force_lines.h"
#include "export/background_writer.h"
#include "export/leftover_parts.h"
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
        return {Failure::Kind::Read, read->file(), read->reason()};
    return {Failure::Kind::Read, file, e.what()};
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string withDigits(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Viewer::Viewer(Host& host, std::string programDir)
    : host_(host), programDir_(std::move(programDir)),
      picture_(std::make_unique<ImageSurface>(PictureSize, PictureSize))
{}

QImage Viewer::pictureImage() const
{
    return picture_->snapshot();
}

ViewWindow Viewer::viewWindow() const
{
    return picture_->window();
}

void Viewer::load()
{
    workDir_ = programDir_;
    icolor_ = 1;
    sh0_ = static_cast<float>(picture_->pixelHeight());
    sw0_ = picture_->pixelWidth();
    zrate_ = 0.5;
    margin_ = 0.05;
    playback_.ianim = 0;
    controls_.HScroll1Max = 1;
    controls_.HScroll1Min = 1000;
    controls_.HScroll1Value = 1;
    controls_.Timer1Interval = 1;
    irefit = 1;
    ierr_ = 0;
    lockViewControls(1);
    lockStepControls(1);
    playback_.nskip = 0;
    controls_.Label4 = "0";
    logMessage(std::string(msg::StartUp));
    contacts_.ratio = 1.0f;
    controls_.Label7 = "1";
    std::fill(contacts_.isel.begin(), contacts_.isel.begin() + 10001, 0);
    model_.nel1 = 0;
}

// ---- message log and control groups ---------------------------------------------------

void Viewer::logMessage(const std::string& text)
{
    ++nmsg_;
    std::string entry = msg::logEntry(nmsg_, text);
    std::string& box = controls_.Text1;
    box.insert(0, entry);
    if (box.size() > MaxLogChars) {
        // The kept part, its last CR LF included, must fit in MaxLogChars.
        const auto cut = box.rfind("\r\n", MaxLogChars - 2);
        box.resize(cut == std::string::npos ? MaxLogChars : cut + 2);
    }
    host_.messageLogged(nmsg_, text);
}

void Viewer::lockStepControls(int flag)
{
    const bool on = flag != 1;
    Controls& c = controls_;
    c.Command11 = c.Command12 = c.Command13 = c.Command14 = on;
    c.HScroll1 = c.Command17 = c.Command18 = c.Command22 = on;
    if (on)
        c.m2 = true;
    c.m3 = c.m4 = on;
    c.Command23 = c.Option1 = c.Option2 = c.Option3 = on;
}

void Viewer::lockViewControls(int flag)
{
    const bool on = flag != 1;
    Controls& c = controls_;
    c.Command3 = c.Command4 = c.Command5 = c.Command6 = c.Command7 = c.Command8 = c.Command9 = on;
    c.m13 = c.m2 = c.m3 = c.m4 = on;
    c.Command23 = c.Option1 = c.Option2 = c.Option3 = false;
}

// ---- drawing ---------------------------------------------------------------------------

SceneOptions Viewer::sceneOptions() const
{
    SceneOptions o;
    o.normal = controls_.m411;
    o.combined = controls_.m412;
    o.elementNumbers = controls_.m431;
    o.grainNumbers = controls_.m433;
    o.bar = controls_.m441;
    o.iperi = iperi_;
    o.widpbx = widpbx_;
    o.igexc = igexc_;
    o.icolor = icolor_;
    o.grainSelect = controls_.contactOption == 3;
    o.isel = &contacts_.isel;
    o.sw0 = sw0_;
    o.sh0 = sh0_;
    return o;
}

void Viewer::drawAll()
{
    ++drawCount_;
    pointsBeforeDraw_ = points_;
    drawSceneAndForceLines(*picture_, model_, sceneOptions(),
                           controls_.contactOption == 2 ? &contacts_ : nullptr, model_.avrad,
                           points_);
    if (forceKey_)
        drawForceKey(*picture_, forceKeyLines());
}

void Viewer::drawPicture(Surface& s) const
{
    s.setBackColor(QBColor(15));
    s.setForeColor(picture_->foreColor());
    s.setDrawWidth(1);
    s.setWindow(picture_->window());
    if (drawCount_ == 0)
        return;
    ParticleModel model = model_;
    DrawPoints points = pointsBeforeDraw_;
    SceneOptions o = sceneOptions();
    o.sw0 = s.pixelWidth();
    o.sh0 = s.pixelHeight();
    drawSceneAndForceLines(s, model, o, controls_.contactOption == 2 ? &contacts_ : nullptr,
                           model_.avrad, points);
    if (forceKey_)
        drawForceKey(s, forceKeyLines());
}

void Viewer::clearAndDraw()
{
    picture_->cls();
    drawAll();
}

void Viewer::fitView()
{
    const FitResult f = granoscope::fitView(model_.xmin, model_.xmax, model_.ymin, model_.ymax,
                                            sw0_, sh0_, margin_);
    xlng_ = f.xlng;
    ylng_ = f.ylng;
    pscale_ = f.pscale;
    offs_ = f.offs;
    picture_->setBackColor(QBColor(15));
    picture_->setForeColor(QBColor(0));
    picture_->setDrawWidth(1);
    picture_->setWindow(f.window);
}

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
    model_ = *modelBackup_;
    contacts_ = *contactsBackup_;
}

void Viewer::openInputFile()
{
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
    dropReadAhead();
    logMessage(std::string(msg::SelectOutput));
    if (!chooseFile(msg::OutputFilter)) {
        logMessage(std::string(msg::NothingOpened));
        return;
    }
    ierr_ = 0;
    option1Click();
    index_.reset();
    stepOneContactsRead_ = false;
    file2_.reset();
    saveBackup();
    try {
        // Every rewind reopens this file, whether it opens now or not.
        outputFileName_ = dialogFileName_;
        controls_.Label2 = dialogFileName_;
        file2_ = openStream(dialogFileName_);
        // The name after the last separator; both '/' and '\' count.
        filepart_ = baseName(dialogFileName_);
        // Counted in characters, not bytes, so a name in Japanese splits where it should.
        const QString part = QString::fromStdString(filepart_);
        if (part.size() < 8)
            throw std::runtime_error("output file name too short for a case suffix: " + filepart_);
        filenoc_ = part.mid(4, part.size() - 8).toStdString();
        loadFirstStep();
        lockViewControls(0);
        lockStepControls(0);
        outputLoaded_ = true;
        startStepIndex();
    } catch (const std::exception& e) {
        restoreBackup();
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
    for (;;) {
        try {
            readOutputHeader(*file2_, model_);
            lastStepRead_ = 0;
            readStep();
            if (irefit == 1)
                fitView();
            clearAndDraw();
            logMessage(std::string(msg::InitialDrawComplete));
            controls_.Label3 = std::to_string(model_.istep);
            return;
        } catch (const std::exception& e) {
            if (ierr_ != 0)
                throw GiveUp(failureOf(e, dialogFileName_));
            ierr_ = 1;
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
        contactPart(true);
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
        host_.failed({Failure::Kind::Read, file7_->name(),
                      "its step numbers do not follow those of the output file (step " +
                          std::to_string(model_.istep) + ")"});
        option1Click();
        return false;
    }
    if (r == ContactStepResult::Read) {
        logMessage(averagesLine(contacts_.avfn, contacts_.avrot));
        host_.contactsRead(stepStatistics(model_.istep, contacts_), contacts_);
    }
    if (controls_.contactOption == 3)
        markStrongContacts(contacts_, model_.nelem);
    return true;
}

bool Viewer::rewind()
{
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
    rewind();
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
    contacts_.ratio = toSingle(*answer);
    controls_.Label7 = withDigits("%.7G", contacts_.ratio);
    if (controls_.contactOption != 1)
        markStrongContacts(contacts_, model_.nelem);
    clearAndDraw();
}

// ---- stepping --------------------------------------------------------------------------

void Viewer::stepReadFailed(const std::exception& e)
{
    // A stream that a jump opened in the middle of its file counts lines and
    // items from there; the error is told in the whole file's.
    if (const auto* re = dynamic_cast<const ReadError*>(&e)) {
        for (const NumberStream* s : {file2_.get(), file4_.get(), file7_.get()}) {
            if (s && s->openedAt() > 0 && s->name() == re->file()) {
                stepReadFailedAt(countedFromFileStart(*re, s->openedAt()));
                return;
            }
        }
    }
    stepReadFailedAt(e);
}

void Viewer::stepReadFailedAt(const std::exception& e)
{
    restoreBackup();
    playback_.ianim = 0;
    std::string where(msg::TheOutputFile);
    if (const auto* re = dynamic_cast<const ReadError*>(&e))
        where = baseName(re->file());
    // The last step read whole, which under a stride lies past the one on screen.
    logMessage(msg::readingErrorAfterStep(where, lastStepRead_));
    reportFailure(e, dialogFileName_);
    host_.beep();
}

Viewer::Advance Viewer::advanceStride(bool fromReadAhead)
{
    const std::int64_t passes = playback_.passes();
    for (std::int64_t pass = 0; pass < passes; ++pass) {
        ContactStepResult contacts = ContactStepResult::NoContacts;
        if (pass == 0 && fromReadAhead && takeReadAhead(contacts)) {
            if (controls_.contactOption != 1 && !contactsTaken(contacts, false))
                return Advance::Mismatch;
            lastStepRead_ = model_.istep;
            continue;
        }
        if (file2_->atEnd())
            return Advance::EndOfFile;
        readStepRecord(*file2_, model_, StepReadMode::Positions);
        if (controls_.contactOption != 1 && !contactPart(false))
            return Advance::Mismatch;
        lastStepRead_ = model_.istep;
    }
    return Advance::Done;
}

void Viewer::stepByStep()
{
    dropReadAhead();
    if (!file2_ || file2_->atEnd())
        return;
    saveBackup();
    try {
        readStep();
        clearAndDraw();
        controls_.Label3 = std::to_string(model_.istep);
    } catch (const std::exception& e) {
        stepReadFailed(e);
    }
}

void Viewer::start()
{
    playback_.ianim = 1;
    logMessage(std::string(msg::DoingAnimation));
}

void Viewer::stop()
{
    playback_.ianim = 0;
    logMessage(std::string(msg::AnimationStopped));
}

void Viewer::reset()
{
    rewind();
}

void Viewer::speedChanged(int value)
{
    controls_.HScroll1Value = value;
    controls_.Timer1Interval = value;
}

void Viewer::nskipUp()
{
    playback_.raiseSkip();
    controls_.Label4 = std::to_string(playback_.nskip);
}

void Viewer::nskipDown()
{
    if (playback_.lowerSkip())
        controls_.Label4 = std::to_string(playback_.nskip);
}

void Viewer::tick()
{
    // A handler waiting in a dialog or prompt is still in progress; the tick
    // would run in the middle of it (the export's yields are not such a wait).
    if (modalDepth_ > 0)
        return;
    if (playback_.ianim == 0)
        return;
    if (!file2_) {
        playback_.ianim = 0;
        logMessage(std::string(msg::NoOutputOpen));
        return;
    }
    saveBackup();
    try {
        switch (advanceStride(true)) {
        case Advance::EndOfFile:
            playback_.ianim = 0;
            logMessage(std::string(msg::AnimationFinished));
            return;
        case Advance::Mismatch:
            return;
        case Advance::Done:
            break;
        }
        controls_.Label3 = std::to_string(model_.istep);
        startReadAhead(); // the next step is read while this one is drawn
        clearAndDraw();
    } catch (const std::exception& e) {
        stepReadFailed(e);
    }
}

// ---- view ------------------------------------------------------------------------------

void Viewer::moveView(ViewWindow (*step)(ViewWindow, double), std::string_view text)
{
    picture_->setWindow(step(picture_->window(), zrate_));
    clearAndDraw();
    logMessage(std::string(text));
}

void Viewer::zoomIn()
{
    moveView(granoscope::zoomIn, msg::ZoomIn);
}

void Viewer::zoomOut()
{
    moveView(granoscope::zoomOut, msg::ZoomOut);
}

void Viewer::originalSize()
{
    try {
        fitView();
    } catch (const FitError&) {
        logMessage(std::string(msg::NoExtent));
        return;
    }
    drawAll();
    logMessage(std::string(msg::OriginalSize));
}

void Viewer::panUp()
{
    moveView(granoscope::panUp, msg::Up);
}

void Viewer::panDown()
{
    moveView(granoscope::panDown, msg::Down);
}

void Viewer::panLeft()
{
    moveView(granoscope::panLeft, msg::Left);
}

void Viewer::panRight()
{
    moveView(granoscope::panRight, msg::Right);
}

// ---- display options -------------------------------------------------------------------

void Viewer::viewNormal()
{
    controls_.m411 = true;
    controls_.m412 = false;
    igexc_.clear();
    clearAndDraw();
}

void Viewer::viewCombined()
{
    controls_.m411 = false;
    controls_.m412 = true;
    igexc_.clear();
    clearAndDraw();
}

void Viewer::viewException()
{
    for (;;) {
        const auto answer = parseDecimal(ask(std::string(msg::ExceptionPrompt)));
        if (!answer)
            break;
        const double rounded = std::nearbyint(static_cast<double>(toSingle(*answer)));
        // Any whole grain number up to the grain capacity; below, the 16-bit floor.
        if (!(rounded >= -32768 && rounded <= ParticleModel::MaxElement))
            break;
        const int g = static_cast<int>(rounded);
        if (static_cast<int>(igexc_.size()) >= MaxExceptions) {
            logMessage(msg::exceptionListFull(MaxExceptions, g));
            break;
        }
        igexc_.push_back(g);
        logMessage(msg::exceptionAdded(igexc_.size(), g));
        if (g <= 0)
            break;
    }
    clearAndDraw();
}

void Viewer::periodicOn()
{
    controls_.m421 = true;
    controls_.m422 = false;
    iperi_ = 1;
    const auto x = parseDecimal(ask(std::string(msg::WidpbxPrompt)));
    if (!x || !std::isfinite(toSingle(*x))) {
        host_.beep();
        return;
    }
    widpbx_ = toSingle(*x);
    logMessage(msg::widpbxEntered(withDigits("%.7G", widpbx_)));
    const auto y = parseDecimal(ask(std::string(msg::WidpbyPrompt)));
    if (!y || !std::isfinite(toSingle(*y))) {
        host_.beep();
        return;
    }
    widpby_ = static_cast<double>(toSingle(*y));
    logMessage(msg::widpbyEntered(withDigits("%.15G", widpby_)));
    clearAndDraw();
    host_.beep();
}

void Viewer::periodicOff()
{
    controls_.m421 = false;
    controls_.m422 = true;
    iperi_ = 0;
    clearAndDraw();
}

void Viewer::elementNumbersOn()
{
    controls_.m431 = true;
    controls_.m433 = controls_.m432 = false;
    clearAndDraw();
}

void Viewer::grainNumbersOn()
{
    controls_.m433 = true;
    controls_.m431 = controls_.m432 = false;
    clearAndDraw();
}

void Viewer::numbersOff()
{
    controls_.m432 = true;
    controls_.m431 = controls_.m433 = false;
    clearAndDraw();
}

void Viewer::barOn()
{
    controls_.m441 = true;
    controls_.m442 = false;
    clearAndDraw();
}

void Viewer::barOff()
{
    controls_.m442 = true;
    controls_.m441 = false;
    clearAndDraw();
}

void Viewer::colourButton()
{
    if (icolor_ == 0) {
        icolor_ = 1;
        controls_.Command22Caption = msg::ColorOff;
    } else {
        icolor_ = 0;
        controls_.Command22Caption = msg::ColorOn;
    }
    // The window offers the button only with a run open; a script may press it earlier.
    // A failed rewind keeps the step on screen; it is drawn in the new colours.
    if (!outputLoaded_ || !rewind())
        clearAndDraw();
}

// ---- output ----------------------------------------------------------------------------

std::string Viewer::writePicture(const std::string& path) const
{
    return granoscope::writePicture(*this, path, frameFormat_, frameSize_, frameAntialias_);
}

void Viewer::successiveBmps()
{
    if (!rewind())
        return;
    exportLoop(1000, std::nullopt);
}

// The export as a pipeline: while a frame file is written on the writer's
// thread, the read-ahead reads the next step; the loop waits for the file's
// outcome before it takes that step, so a file that cannot be written stops
// the export with the step of that frame on screen, the log and the files as
// if each frame had been written before the next step was read.
void Viewer::exportLoop(std::int64_t counter, std::optional<std::int64_t> lastCounter,
                        bool writeFirst)
{
    controls_.Form1Enabled = false;
    gblnCancelFlag_ = false;
    controls_.Form2Shown = true;
    host_.showProgress();
    host_.controlsChanged();
    framesWritten_ = 0;
    dropReadAhead();
    exporting_ = true; // ticks in the export's yields read no step ahead
    if (!frameWriter_)
        frameWriter_ = std::make_unique<BackgroundWriter>();
    // A read-ahead is started only with more of the output file to read, so
    // one in hand means the file has not ended.
    const auto readNextAhead = [this] {
        if (file2_ && !readAheadPending() && !file2_->atEnd())
            beginReadAhead();
    };
    const std::string folder = frameDir_ ? *frameDir_ : workDir_;
    if (!movieSink_)
        removeLeftoverFrameParts(folder); // of an export killed outright
    try {
        while (file2_ && !gblnCancelFlag_ && (readAheadPending() || !file2_->atEnd())) {
            ++counter;
            controls_.Text1 = std::string(msg::ExportWaiting);
            const bool lastFrame = lastCounter && counter >= *lastCounter;
            if (!lastFrame)
                readNextAhead();
            std::string error, path;
            if (!std::exchange(writeFirst, true)) {
                // Written by another job: only the steps after it are this export's.
            } else if (movieSink_) {
                path = movieName_;
                error = movieSink_(picture_->snapshot());
            } else {
                path =
                    (std::filesystem::path(folder) / frameFileName(counter, frameFormat_)).string();
                TakenPicture taken =
                    takePicture(*this, path, frameFormat_, frameSize_, frameAntialias_);
                frameWriter_->submit([taken = std::move(taken)] { return storePicture(taken); });
            }
            if (frameWriter_->busy())
                error = frameWriter_->wait();
            if (!error.empty()) {
                dropReadAhead();
                logMessage(movieSink_ ? msg::movieNotWritten(path, error)
                                      : msg::bitmapNotWritten(path, error));
                host_.failed({Failure::Kind::Write, path, error});
                host_.beep();
                break;
            }
            if (!path.empty())
                ++framesWritten_;
            if (lastFrame)
                break;
            saveBackup();
            const Advance a = advanceStride(true);
            if (a == Advance::EndOfFile) {
                playback_.ianim = 0;
                logMessage(std::string(msg::AnimationFinished));
                break;
            }
            if (a == Advance::Mismatch)
                break;
            controls_.Label3 = std::to_string(model_.istep);
            // Taken before the read-ahead moves the stream on.
            const double read = static_cast<double>(file2_->bytesConsumed());
            readNextAhead(); // the step after is read while this one is drawn and written
            clearAndDraw();
            const double total = static_cast<double>(file2_->totalBytes());
            host_.updateProgress(framesWritten_, total > 0 ? read / total : 0.0);
            host_.controlsChanged();
            host_.processEvents();
        }
    } catch (const std::exception& e) {
        frameWriter_->wait();
        stepReadFailed(e);
    }
    // Cancelled or ended with the next step read ahead: the files go back to
    // the step on screen.
    dropReadAhead();
    exporting_ = false;
    controls_.Form2Shown = false;
    host_.closeProgress();
    gblnCancelFlag_ = true;
    controls_.Form1Enabled = true;
    host_.controlsChanged();
}

void Viewer::print()
{
    switch (host_.printImage(picture_->snapshot())) {
    case PrintResult::Printed:
        break;
    case PrintResult::NoPrinter:
        logMessage(std::string(msg::NoPrinter));
        break;
    case PrintResult::Failed:
        logMessage(std::string(msg::PrintFailed));
        break;
    }
}

void Viewer::copyImage()
{
    host_.copyImage(picture_->snapshot());
    logMessage(std::string(msg::Copied));
}

void Viewer::exitProgram()
{
    host_.exitProgram();
}

} // namespace granoscope
