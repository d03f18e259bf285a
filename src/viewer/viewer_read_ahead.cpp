// SPDX-License-Identifier: MIT
// Reading the next step while the current one is drawn.
//
// At the end of a playback tick a worker thread reads the next step record
// (positions) and, with contacts on, a second one the next contact step, into a
// model and a contact state of their own; the tick meanwhile draws. The next
// tick waits for the worker and copies what it read into the viewer's model,
// exactly the fields a playback read writes, then goes on as after its own
// read: the averages line, the statistics, the mismatch fallback, all at the
// moment they always come. Nothing the worker met is ever reported from it:
// when it found the end of the output file or a reading error, the streams go
// back to where it started and the tick reads the step itself, so the end (a
// run still being written may have grown), the error and its text come at the
// same step and the same moment as without read-ahead. The export reads ahead
// the same way for its next frame (see Viewer::exportLoop). Every other use of
// the files (Reset, a contact option, opening a file, a jump, "step by step",
// the start of an export) first sends the streams back too. The relative
// rotation of a step read ahead is taken when the step is taken over: the
// drawing in between may have turned reference angles.

#include "viewer/read_ahead.h"

#include "contacts/contact_reader.h"
#include "export/background_writer.h"
#include "model/model_readers.h"
#include "render/image_surface.h"

#include <algorithm>
#include <iostream>

namespace granoscope {

Viewer::~Viewer()
{
    if (readAhead_)
        readAhead_->finish();
}

void Viewer::setReadAhead(bool on)
{
    if (!on)
        dropReadAhead();
    readAheadOn_ = on;
}

void Viewer::startReadAhead()
{
    if (playback_.ianim == 0 || exporting_)
        return;
    beginReadAhead();
}

bool Viewer::readAheadPending() const
{
    return readAhead_ && readAhead_->pending;
}

bool Viewer::beginReadAhead()
{
    const bool withContacts = controls_.contactOption != 1;
    if (!readAheadOn_ || !file2_ || !file2_->canReturn() ||
        (withContacts && (!file4_ || !file7_ || !file4_->canReturn() || !file7_->canReturn())))
        return false;
    if (!readAhead_)
        readAhead_ = std::make_unique<ReadAhead>();
    ReadAhead& ra = *readAhead_;
    if (ra.pending)
        return true;
    // What a playback read takes from the model besides the file: its grains.
    // (The contact averages' reference angles are looked at when the step is
    // taken over.)
    ra.model.capacity = model_.capacity;
    ra.contacts.capacity = contacts_.capacity;
    ra.contacts.readThreads = threadBudget_;
    ra.model.ngrain = model_.ngrain;
    ra.model.ng1 = model_.ng1;
    ra.withContacts = withContacts;
    ra.output = file2_.get();
    ra.records = file4_.get();
    ra.steps = file7_.get();
    ra.outputMark = ra.output->mark();
    if (withContacts) {
        ra.recordsMark = ra.records->mark();
        ra.stepsMark = ra.steps->mark();
    }
    ra.outcome = ReadAhead::Outcome::NotTaken;
    ra.pending = true;
    ra.worker = std::thread([&ra] {
        try {
            if (ra.output->atEnd())
                return;
            readStepNumber(*ra.output, ra.model);
            if (!ra.withContacts) {
                readStepBody(*ra.output, ra.model, StepReadMode::Positions);
                ra.outcome = ReadAhead::Outcome::Read;
                return;
            }
            // The contact step and the rest of the positions are two files:
            // read side by side. The contacts need only the step number.
            bool contactsRead = false;
            std::thread contacts([&ra, &contactsRead] {
                try {
                    ra.contactResult = readContactStepWithoutTurns(*ra.steps, *ra.records,
                                                                   ra.model.istep, ra.contacts);
                    contactsRead = true;
                } catch (...) {
                    // As below: the tick reads the step itself.
                }
            });
            try {
                readStepBody(*ra.output, ra.model, StepReadMode::Positions);
            } catch (...) {
                contacts.join();
                throw;
            }
            contacts.join();
            if (contactsRead)
                ra.outcome = ReadAhead::Outcome::Read;
        } catch (...) {
            // Left for the tick to meet again by reading the step itself.
        }
    });
    return true;
}

void Viewer::dropReadAhead()
{
    if (!readAhead_ || !readAhead_->pending)
        return;
    ReadAhead& ra = *readAhead_;
    ra.finish();
    if (ra.output == file2_.get() && !ra.giveBack())
        std::cerr << "granoscope: a read-ahead could not be undone\n";
}

bool Viewer::takeReadAhead(ContactStepResult& contacts)
{
    if (!readAhead_ || !readAhead_->pending)
        return false;
    ReadAhead& ra = *readAhead_;
    ra.finish();
    const bool withContacts = controls_.contactOption != 1;
    const bool sameFiles =
        ra.output == file2_.get() && ra.withContacts == withContacts &&
        (!withContacts || (ra.records == file4_.get() && ra.steps == file7_.get()));
    if (!sameFiles || ra.outcome != ReadAhead::Outcome::Read) {
        if (ra.output == file2_.get() && !ra.giveBack())
            std::cerr << "granoscope: a read-ahead could not be undone\n";
        return false;
    }
    // Exactly what a playback read writes.
    const ParticleModel& m = ra.model;
    model_.istep = m.istep;
    if (m.ngrain > 0)
        model_.reserveGrains(static_cast<std::size_t>(m.ngrain));
    int elements = 0;
    for (int g = 1; g <= m.ngrain; ++g) {
        model_.nelg[g] = m.nelg[g];
        elements += std::max<int>(0, m.nelg[g]);
    }
    model_.reserveElements(static_cast<std::size_t>(elements));
    const auto copyElements = [elements](const std::vector<double>& from, std::vector<double>& to) {
        std::copy(from.begin() + 1, from.begin() + 1 + elements, to.begin() + 1);
    };
    copyElements(m.rad, model_.rad);
    copyElements(m.xe, model_.xe);
    copyElements(m.ye, model_.ye);
    copyElements(m.ang, model_.ang);
    if (withContacts) {
        const ContactState& c = ra.contacts;
        contacts_.ncon1 = c.ncon1;
        contacts_.ncont = c.ncont;
        if (ra.contactResult != ContactStepResult::Mismatch) {
            contacts_.avfn = c.avfn;
            contacts_.avrot = c.avrot;
        }
        if (ra.contactResult == ContactStepResult::Read) {
            const auto n = static_cast<std::ptrdiff_t>(c.ncont) + 1;
            contacts_.reserveContacts(static_cast<std::size_t>(c.ncont));
            contacts_.reserveMarks(c.isel.size() - 1);
            std::copy(c.iec.begin() + 1, c.iec.begin() + n, contacts_.iec.begin() + 1);
            std::copy(c.xc.begin() + 1, c.xc.begin() + n, contacts_.xc.begin() + 1);
            std::copy(c.yc.begin() + 1, c.yc.begin() + n, contacts_.yc.begin() + 1);
            std::copy(c.angc.begin() + 1, c.angc.begin() + n, contacts_.angc.begin() + 1);
            std::copy(c.fn.begin() + 1, c.fn.begin() + n, contacts_.fn.begin() + 1);
            // The worker took the reference angles before the step on screen
            // was drawn, and drawing turns some of them by a whole turn.
            contacts_.avrot = meanRelativeRotation(contacts_, model_);
        }
        contacts = ra.contactResult;
    }
    return true;
}

} // namespace granoscope
