// SPDX-License-Identifier: MIT
// The Viewer: start-up, the message log, the control groups, drawing, the
// view window and the display options.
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

// Only the drawing surface is made here; load() sets the starting values and needs that surface
// for its sizes.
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
    // With both groups locked, m2 goes off through this call alone, because lockStepControls
    // leaves it untouched when locking.
    lockViewControls(1);
    lockStepControls(1);
    playback_.nskip = 0;
    controls_.Label4 = "0";
    logMessage(std::string(msg::StartUp));
    contacts_.ratio = 1.0f;
    controls_.Label7 = "1";
    // Clears entries 0 to 10000, so isel must hold at least 10001.
    std::fill(contacts_.isel.begin(), contacts_.isel.begin() + 10001, 0);
    model_.nel1 = 0;
}

// ---- message log and control groups ---------------------------------------------------

void Viewer::logMessage(const std::string& text)
{
    ++nmsg_;
    std::string entry = msg::logEntry(nmsg_, text);
    std::string& box = controls_.Text1;
    // The newest entry goes on top, so trimming the end drops the oldest ones.
    box.insert(0, entry);
    if (box.size() > MaxLogChars) {
        // The kept part, its last CR LF included, must fit in MaxLogChars.
        const auto cut = box.rfind("\r\n", MaxLogChars - 2);
        // Without a line break inside the limit, a single overlong entry is cut in mid-text. The
        // host still gets the whole text below.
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
    // m2 is only ever switched on here; switching it off belongs to lockViewControls.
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
    // These go off whichever way the flag points. To unlock both groups, call lockStepControls
    // afterwards, or these four stay disabled.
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
    // A pointer into the viewer's own contacts, so the options must not outlive the viewer.
    o.isel = &contacts_.isel;
    o.sw0 = sw0_;
    o.sh0 = sh0_;
    o.drawThreads = threadBudget_;
    return o;
}

void Viewer::drawAll()
{
    ++drawCount_;
    // Kept from before the draw so that drawPicture can start from the same points as the window
    // did, not from what the draw leaves in points_.
    pointsBeforeDraw_ = points_;
    const GrainColours colours = grainColours();
    SceneOptions options = sceneOptions();
    // The options hold only the address, so colours has to live until the drawing is done. Without
    // fill colours grainFill keeps its default.
    if (!colours.fill.empty())
        options.grainFill = &colours.fill;
    drawSceneAndForceLines(*picture_, model_, options,
                           controls_.contactOption == 2 ? &contacts_ : nullptr, model_.avrad,
                           points_);
    // The order matters: what is drawn later lies on top, so the colour bar covers the chains and
    // the key covers both.
    drawForceChains(*picture_);
    drawColourBar(*picture_, colours);
    if (forceKey_)
        drawForceKey(*picture_, forceKeyLines());
}

void Viewer::drawPicture(Surface& s) const
{
    s.setBackColor(QBColor(15));
    s.setForeColor(picture_->foreColor());
    s.setDrawWidth(1);
    s.setWindow(picture_->window());
    // Before the first drawAll there is no scene to repeat, so the surface gets only its colours,
    // line width and window.
    if (drawCount_ == 0)
        return;
    // Drawing a frame turns the reference angles of its elements, so it works on copies. Taking a
    // picture then leaves the viewer's model and points as they were, however often it is done.
    ParticleModel model = model_;
    DrawPoints points = pointsBeforeDraw_;
    SceneOptions o = sceneOptions();
    // The pixel sizes come from the target surface; those from sceneOptions() belong to the
    // window.
    o.sw0 = s.pixelWidth();
    o.sh0 = s.pixelHeight();
    const GrainColours colours = grainColours();
    if (!colours.fill.empty())
        o.grainFill = &colours.fill;
    drawSceneAndForceLines(s, model, o, controls_.contactOption == 2 ? &contacts_ : nullptr,
                           model_.avrad, points);
    drawForceChains(s);
    drawColourBar(s, colours);
    if (forceKey_)
        drawForceKey(s, forceKeyLines());
}

void Viewer::clearAndDraw()
{
    // drawAll paints over what is there, so the old view has to be wiped first.
    picture_->cls();
    drawAll();
}

void Viewer::fitView()
{
    // The namespace is spelled out because the member of the same name hides the free function. A
    // FitError leaves here before anything is assigned, so the previous view survives whole.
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

// ---- view ------------------------------------------------------------------------------

void Viewer::moveView(ViewWindow (*step)(ViewWindow, double), std::string_view text)
{
    // The step function gets the current window and zrate_, which load() sets to 0.5; successive
    // moves therefore build on each other.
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
        // The model has no extent to fit, so the picture stays as it is and only the log says why.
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
        // Narrowing to single comes first, so 16777217 becomes 16777216. Halves then go to the
        // even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
        const double rounded = std::nearbyint(static_cast<double>(toSingle(*answer)));
        // Any whole grain number up to the grain capacity; below, the 16-bit floor.
        if (!(rounded >= -32768 && rounded <= model_.capacity.elements))
            break;
        // The negated range test above also turns away NaN, so this conversion only sees values
        // that fit an int.
        const int g = static_cast<int>(rounded);
        if (static_cast<int>(igexc_.size()) >= MaxExceptions) {
            logMessage(msg::exceptionListFull(MaxExceptions, g));
            break;
        }
        igexc_.push_back(g);
        logMessage(msg::exceptionAdded(igexc_.size(), g));
        // Zero or a negative number ends the questions, but only after it has been added to the
        // list and logged.
        if (g <= 0)
            break;
    }
    // Reached however the questions ended, so grains entered before a cancel still take effect.
    clearAndDraw();
}

void Viewer::periodicOn()
{
    controls_.m421 = true;
    controls_.m422 = false;
    iperi_ = 1;
    const auto x = parseDecimal(ask(std::string(msg::WidpbxPrompt)));
    // Finiteness is tested after narrowing: 1e39 is a valid double but becomes infinite as a
    // single. A refused answer keeps the previous width.
    if (!x || !std::isfinite(toSingle(*x))) {
        host_.beep();
        return;
    }
    widpbx_ = toSingle(*x);
    logMessage(msg::widpbxEntered(generalNumber(widpbx_, 7)));
    const auto y = parseDecimal(ask(std::string(msg::WidpbyPrompt)));
    if (!y || !std::isfinite(toSingle(*y))) {
        host_.beep();
        return;
    }
    widpby_ = static_cast<double>(toSingle(*y));
    logMessage(msg::widpbyEntered(generalNumber(widpby_, 15)));
    clearAndDraw();
    host_.beep();
}

MeasureParameters Viewer::measureParameters() const
{
    MeasureParameters p = measureParameters_;
    p.ratio = static_cast<double>(contacts_.ratio);
    // With periodic display off the widths count as zero, while the entered values stay stored for
    // when it is switched on again.
    p.wx = iperi_ != 0 ? static_cast<double>(widpbx_) : 0.0;
    p.wy = iperi_ != 0 ? widpby_ : 0.0;
    return p;
}

void Viewer::setMeasureParameters(const MeasureParameters& p)
{
    // Only these four are taken over; measureParameters() fills in ratio, wx and wy from the
    // viewer's current state at each call.
    measureParameters_.k = p.k;
    measureParameters_.ks = p.ks;
    measureParameters_.alpha = p.alpha;
    measureParameters_.m = p.m;
    // If the old values are already in the log, the new ones are logged at once; otherwise the
    // first logging is still to come and will show them.
    if (measureParametersLogged_) {
        measureParametersLogged_ = false;
        logMeasureParametersOnce();
    }
}

void Viewer::logMeasureParametersOnce()
{
    if (measureParametersLogged_)
        return;
    measureParametersLogged_ = true;
    logMessage(msg::measureParameters(describeMeasureParameters(measureParameters_)));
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
    // m431, m432 and m433 act as one choice, so each of the three methods sets its own flag and
    // clears the other two.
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
    // The caption names what the next press does, so it reads ColorOff while colours are on.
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

} // namespace granoscope
