// SPDX-License-Identifier: MIT
#include "run.h"

#include "cli/render_command.h"
#include "cli/render_setup.h"
#include "cli/render_support.h"
#include "contacts/contact_reader.h"
#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
#include "viewer/viewer_text.h"
#include "model/model_readers.h"
#include "model/number_stream.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace granoscope::python {

namespace {

namespace fs = std::filesystem;

// Falls back to the path as given when it can't be made absolute. The normal form is worked out on
// the text alone: from /data, "../runs/./out" becomes "/runs/out", with no symbolic link followed.
// Run reopens its files for each read, so a fixed absolute path keeps them the same when the
// current directory changes.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const auto abs = fs::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

// A file to read: present, a file, readable; otherwise the errno of the OSError.
void checkReadable(const std::string& path)
{
    std::error_code ec;
    // A directory is tested first because fopen with "rb" can succeed on one on some platforms,
    // and the failure would then show only at the first read.
    if (fs::is_directory(path, ec))
        throw OpenFailed(path, EISDIR);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw OpenFailed(path, errno);
    std::fclose(f);
}

// Never returns null: a stream that can't be opened ends in OpenFailed. EIO stands in when errno
// was left at 0, so the exception doesn't carry a code that means success.
std::unique_ptr<NumberStream> openAt(const std::string& path, std::int64_t offset)
{
    auto s = NumberStream::openFileAt(path, offset);
    if (!s)
        throw OpenFailed(path, errno != 0 ? errno : EIO);
    return s;
}

std::string cwd()
{
    std::error_code ec;
    const auto here = fs::current_path(ec);
    return ec ? std::string(".") : here.string();
}

// The stream's errors in the lines and items of the whole file.
[[noreturn]] void rethrowCounted(const ReadError& e, const NumberStream& s)
{
    // A stream opened in the middle of a file counts from that place, so its error is shifted by
    // openedAt(). One opened at 0 already counts from the start, and an error that names another
    // file must not be shifted by this stream's offset.
    if (s.openedAt() > 0 && s.name() == e.file())
        throw countedFromFileStart(e, s.openedAt());
    throw e;
}

// A host for the module's viewers: a script's, with the first failure kept
// and the statistics rows kept.
class ModuleHost : public ScriptedHost {};

std::string contactChoiceWord(ContactChoice c)
{
    switch (c) {
    case ContactChoice::No:
        return "no";
    case ContactChoice::Lines:
        return "lines";
    case ContactChoice::Select:
        return "select";
    }
    // Reached only by a value outside the three enumerators.
    return "no";
}

} // namespace

Picture pictureOf(const QImage& image)
{
    // Three bytes per pixel without alpha, whatever format the image came in, so the row length
    // below holds for each image.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Picture p;
    p.width = rgb.width();
    p.height = rgb.height();
    // QImage pads its scan lines to 4 bytes while Picture has no padding: at width 5 a row is 15
    // bytes here but 16 in the image. Hence the copy goes row by row; one copy of the whole block
    // would skew the picture.
    const std::size_t row = static_cast<std::size_t>(p.width) * 3;
    p.rgb.resize(row * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        std::copy_n(rgb.constScanLine(y), row, p.rgb.data() + row * static_cast<std::size_t>(y));
    return p;
}

// ---- reading -------------------------------------------------------------------------

Run::Run(const std::string& output, const std::optional<std::string>& input, ContactChoice contacts,
         const std::optional<std::string>& capacity)
    : output_(absolutePath(output)), contacts_(contacts)
{
    // The capacity goes into the model and the contact state before the header is read into the
    // model below. The index gets the same value later, so indexing and reading work with one
    // limit.
    if (capacity) {
        std::string reason;
        capacity_ = parseCapacity(*capacity, reason);
        if (!capacity_)
            throw BadArgument("capacity: " + reason);
        model_.capacity = *capacity_;
        contactState_.capacity = *capacity_;
    }
    checkReadable(output_);
    if (input) {
        input_ = absolutePath(*input);
        checkReadable(*input_);
    }
    const fs::path path(output_);
    const std::string part = path.filename().string();
    if (contacts_ != ContactChoice::No) {
        // The contact files as the viewer finds them.
        const auto names = viewer_text::contactFileNamesFor(part);
        if (!names)
            throw BadArgument("the output file's name " + part +
                              " is too short to name its contact files (out-CASE.dat)");
        // The contact files are looked for in the output file's own directory. Both paths stay
        // unset when contacts are not asked for.
        contactSteps_ = (path.parent_path() / names->cont2file).string();
        contactRecords_ = (path.parent_path() / names->contfile).string();
        checkReadable(contactRecords_);
        checkReadable(contactSteps_);
    }
    auto header = NumberStream::openFile(output_);
    if (!header)
        throw OpenFailed(output_, errno != 0 ? errno : EIO);
    readOutputHeader(*header, model_);
    StepIndex::Options indexOptions;
    if (capacity_)
        indexOptions.capacity = *capacity_;
    index_ = std::make_shared<StepIndex>(StepIndexFiles{output_, contactSteps_, contactRecords_},
                                         indexOptions);
}

// The session goes first because its viewer shares the index; only then is the index stopped.
Run::~Run()
{
    session_.reset();
    if (index_)
        index_->stop();
}

std::size_t Run::size() const
{
    // The last look at the files, at most one poll old: a fresh one would
    // cost up to a poll's wait at every len() and negative index.
    index_->waitUntilCaughtUp(false);
    return index_->size();
}

std::vector<std::int32_t> Run::steps() const
{
    // The count is taken once, so steps indexed while the loop runs are left out and the vector
    // keeps its length.
    const std::size_t n = size();
    std::vector<std::int32_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = index_->entry(i)->step;
    return out;
}

bool Run::damaged() const
{
    index_->waitUntilCaughtUp(false);
    return index_->damaged();
}

// Reads one step into model_ and contactState_, overwriting the step read before, so callers hold
// readMutex_ until they have finished with both. The result is the step's avfn, or nothing when
// contacts are off or the contact files hold none for the step.
std::optional<double> Run::load(std::size_t ordinal)
{
    const bool withContacts = contacts_ != ContactChoice::No;
    index_->waitForOrdinal(ordinal, withContacts);
    const auto e = index_->entry(ordinal);
    if (!e)
        throw BadArgument("step index out of range");

    // The index gives the byte offset of the record, so steps can be read in any order without
    // parsing those before them.
    auto out = openAt(output_, e->output);
    try {
        readStepRecord(*out, model_, StepReadMode::Positions);
    } catch (const ReadError& err) {
        rethrowCounted(err, *out);
    }
    // The kinds' element counts, as the first step's full read sets them.
    model_.nel1 = model_.nel2 = model_.nel3 = 0;
    // Grains are numbered from 1 and sorted by kind: the first ng1, the next ng2, then the rest.
    // With ng1 = 2, ng2 = 1 and nelg = 1, 1, 3, 4 the sums are nel1 = 2, nel2 = 3 and nel3 = 4, so
    // nelem is 9.
    for (int g = 1; g <= model_.ngrain; ++g)
        (g <= model_.ng1 ? model_.nel1
                         : (g <= model_.ng1 + model_.ng2 ? model_.nel2 : model_.nel3)) +=
            model_.nelg[g];
    model_.nelem = model_.nel1 + model_.nel2 + model_.nel3;
    if (!withContacts)
        return std::nullopt;
    // A negative offset means the index has no contact line for this step. This must be caught
    // before the offset is used to open the file.
    if (e->contactSteps < 0)
        throw ReadError(contactSteps_, 0, 0, 0,
                        "the contact line of step " + std::to_string(e->step),
                        "the end of the indexed contacts");
    auto steps = openAt(contactSteps_, e->contactSteps);
    auto records = openAt(contactRecords_, e->contactRecords);
    ContactStepResult result = ContactStepResult::NoContacts;
    try {
        result = readContactStep(*steps, *records, model_.istep, contactState_, model_, false);
    } catch (const ReadError& err) {
        // Two streams are read together, each opened at its own offset, so the error is recounted
        // with the offset of the file it names.
        rethrowCounted(err, err.file() == steps->name() ? *steps : *records);
    }
    // The contact line found belongs to a step other than model_.istep; its contacts must not be
    // paired with these positions.
    if (result == ContactStepResult::Mismatch)
        rethrowCounted(steps->errorAtLastItem("the step number " + std::to_string(model_.istep),
                                              "another step"),
                       *steps);
    if (result == ContactStepResult::Read)
        return contactState_.avfn;
    return std::nullopt;
}

std::shared_ptr<StepData> Run::read(std::size_t ordinal)
{
    // Held to the end, since everything below copies out of the shared model_ and contactState_.
    const std::lock_guard lock(readMutex_);
    const std::optional<double> meanFn = load(ordinal);
    auto d = std::make_shared<StepData>();
    d->ordinal = ordinal;
    d->number = model_.istep;
    const int nelem = model_.nelem;
    // The model's arrays count from 1 and slot 0 is skipped; StepData's count from 0. With nelem =
    // 3, elements 1 to 3 land in x[0] to x[2].
    d->x.assign(model_.xe.begin() + 1, model_.xe.begin() + 1 + nelem);
    d->y.assign(model_.ye.begin() + 1, model_.ye.begin() + 1 + nelem);
    d->r.assign(model_.rad.begin() + 1, model_.rad.begin() + 1 + nelem);
    d->angle.assign(model_.ang.begin() + 1, model_.ang.begin() + 1 + nelem);
    d->grain.resize(nelem);
    d->kind.resize(nelem);
    const auto n = static_cast<std::size_t>(model_.ngrain);
    d->grainNumber.resize(n);
    d->grainElements.resize(n);
    d->grainFirst.resize(n);
    d->grainKind.resize(n);
    // k runs over the elements of all grains in order, counting from 0, while the stored grain
    // numbers and first elements count from 1. With nelg = 2, 3 grainFirst becomes 1, 3 and grain
    // becomes 1, 1, 2, 2, 2.
    int k = 0;
    for (int g = 1; g <= model_.ngrain; ++g) {
        const std::int8_t kind = g <= model_.ng1 ? 1 : (g <= model_.ng1 + model_.ng2 ? 2 : 3);
        const auto gi = static_cast<std::size_t>(g - 1);
        d->grainNumber[gi] = g;
        d->grainElements[gi] = model_.nelg[g];
        d->grainFirst[gi] = k + 1;
        d->grainKind[gi] = kind;
        for (int j = 0; j < model_.nelg[g]; ++j, ++k) {
            d->grain[static_cast<std::size_t>(k)] = g;
            d->kind[static_cast<std::size_t>(k)] = kind;
        }
    }
    if (contacts_ == ContactChoice::No)
        return d;
    d->contactsRead = true;
    d->meanFn = meanFn;
    const ContactState& c = contactState_;
    d->ncon1 = c.ncon1;
    // A negative count is taken as 0; cast straight to size_t it would become a huge size.
    const auto count = static_cast<std::size_t>(std::max(c.ncont, 0));
    // One past the last contact in arrays that count from 1: for 4 contacts the ranges below run
    // from slot 1 up to, but not including, slot 5.
    const auto end = static_cast<std::ptrdiff_t>(count) + 1;
    d->e1.resize(count);
    d->e2.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        d->e1[i] = c.iec[i + 1][0];
        d->e2[i] = c.iec[i + 1][1];
    }
    d->cx.assign(c.xc.begin() + 1, c.xc.begin() + end);
    d->cy.assign(c.yc.begin() + 1, c.yc.begin() + end);
    d->cangle.assign(c.angc.begin() + 1, c.angc.begin() + end);
    d->fn.assign(c.fn.begin() + 1, c.fn.begin() + end);
    return d;
}

StepMeasures Run::measure(std::size_t ordinal, const MeasureParameters& p)
{
    // The parameters and the contact choice are checked before the lock and the file reads, so a
    // bad call fails without touching the loaded step.
    if (const std::string error = checkMeasureParameters(p); !error.empty())
        throw BadArgument(error);
    if (contacts_ == ContactChoice::No)
        throw BadArgument("the measures need the contacts: open the run with contacts \"lines\"");
    const std::lock_guard lock(readMutex_);
    load(ordinal);
    return measureStep(model_, contactState_, p);
}

// Turns the index's plain "damaged" flag into the reader's own error by reading the bad record
// again. Returns quietly when the index found no damage.
void Run::throwDamage()
{
    const std::size_t n = size();
    if (!index_->damaged())
        return;
    const std::lock_guard lock(readMutex_);
    std::unique_ptr<NumberStream> out;
    if (n == 0) {
        out = NumberStream::openFile(output_);
        if (!out)
            throw OpenFailed(output_, errno != 0 ? errno : EIO);
    } else {
        out = openAt(output_, index_->entry(n - 1)->output);
    }
    try {
        // With no good step the damage lies in the first record, so reading starts at the header,
        // into a scratch model that leaves model_ alone. Otherwise the stream stands at the last
        // good record: the first read passes over it and the second meets the bad one.
        if (n == 0) {
            ParticleModel scratch;
            readOutputHeader(*out, scratch);
            readStepRecord(*out, scratch, StepReadMode::Positions);
        } else {
            readStepRecord(*out, model_, StepReadMode::Positions);
            readStepRecord(*out, model_, StepReadMode::Positions);
        }
    } catch (const ReadError& err) {
        rethrowCounted(err, *out);
    }
    // Reached when the record reads without error this time although the index refused it; the
    // caller still gets a ReadError.
    throw ReadError(output_, 0, 0, 0, "a whole step record", "a record the index refused");
}

// ---- viewers -------------------------------------------------------------------------

RenderOptions Run::options(const std::vector<std::string>& args) const
{
    std::vector<std::string> line = args;
    bool contactsGiven = false;
    // Only the exact word counts. When the caller gives it, that choice stands over the run's own.
    for (const std::string& a : args)
        contactsGiven = contactsGiven || a == "--contacts";
    if (!contactsGiven) {
        line.push_back("--contacts");
        line.push_back(contactChoiceWord(contacts_));
    }
    if (capacity_) {
        line.push_back("--capacity");
        line.push_back(capacityText(*capacity_));
    }
    if (input_) {
        line.push_back("--input");
        line.push_back(*input_);
    }
    // Ends the options, so the output path is taken as a file whatever its first character.
    line.push_back("--");
    line.push_back(output_);
    const ParseResult parsed = parseRenderArgs(line);
    // A line can parse without error and still ask for something other than a run; that case has
    // no error text and gets the general message.
    if (parsed.action != ParseResult::Action::Run)
        throw BadArgument(parsed.error.empty() ? "not an option for a picture" : parsed.error);
    return parsed.options;
}

// A viewer kept between pictures. The order of the members matters: viewer is built on host, and
// state on both, and they are destroyed in reverse.
struct Run::Session {
    std::vector<std::string> args;
    RenderOptions options;
    ModuleHost host;
    Viewer viewer{host, cwd()};
    cli::RunState state{viewer, host, nullptr, nullptr};
};

Run::Session& Run::session(const std::vector<std::string>& args)
{
    // Callers hold sessionMutex_. The arguments must match word for word and in order; any other
    // list builds a new session in place of this one.
    if (session_ && session_->args == args)
        return *session_;
    // Parsed before the old session is dropped, so arguments that don't parse leave it in use.
    RenderOptions o = options(args);
    session_.reset();
    auto s = std::make_unique<Session>();
    s->args = args;
    // A frame range asks the viewer for a step index; it takes the run's.
    o.frames = NumberRange{};
    s->options = o;
    s->viewer.shareStepIndex(index_);
    // On failure the new session is still local and goes with the exception. session_ stays empty
    // and the next call starts afresh.
    if (!cli::setUpViewer(s->viewer, s->host, s->state, cli::planRender(s->options)))
        throw ViewerFailed(*s->host.firstFailure());
    session_ = std::move(s);
    return *session_;
}

Picture Run::render(std::size_t ordinal, const std::vector<std::string>& args)
{
    const std::lock_guard lock(sessionMutex_);
    Session& s = session(args);
    index_->waitForOrdinal(ordinal);
    const auto e = index_->entry(ordinal);
    if (!e)
        throw BadArgument("step index out of range");
    // The viewer asks its host which step to go to, so the step number is laid ready as the
    // answer, and cleared afterwards so that no later question picks it up.
    s.host.setAnswers({std::to_string(e->step)});
    s.viewer.goToStep();
    s.host.setAnswers({});
    if (const auto& f = s.host.firstFailure()) {
        // Copied because f refers into the host, which dies with the session. The session is
        // dropped because its host keeps the first failure and would report it again for each
        // later picture.
        const Failure failure = *f;
        session_.reset();
        throw ViewerFailed(failure);
    }
    const RenderOptions& o = s.options;
    // The viewer's own image serves only at its own size without smoothing; any other choice is
    // drawn anew.
    if (o.size == Viewer::PictureSize && !o.antialias)
        return pictureOf(s.viewer.pictureImage());
    return pictureOf(renderPicture(s.viewer, o.size, o.antialias));
}

void Run::savePicture(std::size_t ordinal, const std::vector<std::string>& args,
                      const std::string& path, std::optional<PictureFormat> format)
{
    // An explicit format wins over the file name, and an unknown one is refused before anything is
    // drawn.
    if (!format)
        format = pictureFormatForPath(path);
    if (!format)
        throw BadArgument("the picture's format is not known from its name " + path +
                          " (.bmp, .png, .svg or .pdf); give format=");
    // Called to bring the session's viewer to the step; the picture it returns is not used.
    render(ordinal, args);
    const std::lock_guard lock(sessionMutex_);
    const RenderOptions& o = session_->options;
    if (const std::string error =
            writePicture(session_->viewer, path, *format, o.size, o.antialias);
        !error.empty())
        throw ViewerFailed({Failure::Kind::Write, path, error});
}

StatisticsPass Run::statistics(const std::vector<std::string>& args)
{
    const RenderOptions o = options(args);
    ModuleHost host;
    host.keepStatistics(true);
    Viewer viewer(host, cwd());
    const cli::RunState state(viewer, host, nullptr, nullptr);
    if (!cli::setUpViewer(viewer, host, state, cli::planRender(o)))
        throw ViewerFailed(*host.firstFailure());
    // The frames are drawn as the export draws them (drawing turns the
    // reference angles of the relative rotation), and dropped.
    StatisticsPass pass;
    std::size_t counted = 0;
    // Notes for each step which statistics row it added, or -1 for none. If the row count reads 1,
    // 1, 2 after three steps, rowOfStep becomes 0, -1, 1.
    const auto take = [&] {
        const std::size_t now = host.statistics().rows().size();
        pass.rowOfStep.push_back(now > counted ? static_cast<std::int64_t>(now - 1) : -1);
        counted = now;
    };
    viewer.setMovieSink(
        [&take](const QImage&) {
            take();
            return std::string();
        },
        "statistics");
    viewer.successiveBmps();
    if (host.firstFailure())
        throw ViewerFailed(*host.firstFailure());
    take(); // the step on screen when the file ended
    pass.rows = host.statistics().rows();
    return pass;
}

const StatisticsPass& Run::ownStatistics()
{
    const std::lock_guard lock(sessionMutex_);
    // The pass over the whole file runs once and is kept. If it throws, nothing is stored and the
    // next call tries again.
    if (!own_)
        own_ = statistics({});
    return *own_;
}

// ---- frames --------------------------------------------------------------------------

FrameStream::FrameStream(Run& run, const std::vector<std::string>& args)
    : options_(run.options(args)), viewer_(host_, cwd()),
      state_(std::make_unique<cli::RunState>(viewer_, host_, nullptr, nullptr))
{
    if (!cli::setUpViewer(viewer_, host_, *state_, cli::planRender(options_)))
        throw ViewerFailed(*host_.firstFailure());
    viewer_.setMovieSink(
        [this](const QImage& shown) {
            Frame f;
            f.step = viewer_.model().istep;
            // Drawn before the lock is taken, so a caller in next() or close() isn't held up by
            // the drawing.
            f.picture = pictureOf(options_.size == Viewer::PictureSize && !options_.antialias
                                      ? shown
                                      : renderPicture(viewer_, options_.size, options_.antialias));
            std::unique_lock lock(mutex_);
            // There is room for one frame: the worker waits here until next() has taken the last
            // one, so at most one finished picture is held. Cancelling also ends the wait, and the
            // frame is then dropped.
            changed_.wait(lock, [this] { return !waiting_ || cancel_; });
            if (!cancel_)
                waiting_ = std::move(f);
            changed_.notify_all();
            return std::string();
        },
        "frames");
    // The window's way to end an export: its progress dialog closed.
    host_.setOnProcessEvents([this] {
        const std::lock_guard lock(mutex_);
        if (cancel_)
            viewer_.progressUnloaded();
    });
    // Started last, once the sink and the event hook it will call are in place.
    worker_ = std::thread([this] {
        viewer_.successiveBmps();
        // done_ is set under the lock so that a next() about to wait can't miss the change and
        // sleep forever.
        const std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    });
}

FrameStream::~FrameStream()
{
    close();
}

// Can be called more than once: after the first join the thread is no longer joinable.
void FrameStream::close()
{
    {
        // The lock ends with this block, before the join: the worker needs the mutex to leave its
        // wait and to set done_, and joining while holding it would deadlock.
        const std::lock_guard lock(mutex_);
        cancel_ = true;
        waiting_.reset();
        changed_.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
}

std::optional<FrameStream::Frame> FrameStream::next()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ || done_ || cancel_; });
    // A frame in the slot is handed out before done_ is looked at, so the last one isn't lost when
    // the worker has already ended.
    if (waiting_) {
        std::optional<Frame> f = std::move(waiting_);
        // Moving from an optional leaves it engaged, so it must be emptied by hand; otherwise the
        // worker would go on waiting for room.
        waiting_.reset();
        changed_.notify_all();
        return f;
    }
    // A failure is reported only after the frames before it were delivered, and not when the
    // caller itself cancelled. Further calls give the same answer again.
    if (done_ && !cancel_)
        if (const auto& failure = host_.firstFailure())
            throw ViewerFailed(*failure);
    return std::nullopt;
}

// ---- the command ---------------------------------------------------------------------

CommandResult renderCommandLine(const std::vector<std::string>& args)
{
    // Both streams are caught in memory, so the command prints nothing through them; only the
    // status and the error text are returned.
    std::ostringstream out, err;
    CommandResult r;
    r.status = renderCommand(args, out, err);
    r.errors = err.str();
    return r;
}

} // namespace granoscope::python
