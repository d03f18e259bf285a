// SPDX-License-Identifier: MIT
// The importer's writer thread: the steps are converted on one thread and
// written on another, one step in hand at a time.
#include "import/run_writer.h"

namespace granoscope {

StepWriterThread::StepWriterThread(RunWriter& out, const RunLayout& layout)
    : out_(out), layout_(layout), thread_([this] { work(); })
{}

StepWriterThread::~StepWriterThread()
{
    stop();
}

void StepWriterThread::submit(std::int32_t istep, const std::vector<ImportedElement>& elements,
                              const std::vector<ElementText>* texts, int ncon1,
                              const std::vector<ImportedContact>* contacts, std::string source)
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_ || error_; });
        if (error_)
            std::rethrow_exception(error_);
    }
    // Until full_ is set the writer leaves waiting_ alone, so it is filled
    // without the lock, while the writer goes on writing. The copies reuse the
    // vectors' room: after the first steps nothing is allocated.
    Step& s = waiting_;
    s.istep = istep;
    s.elements.assign(elements.begin(), elements.end());
    s.hasTexts = texts != nullptr;
    if (texts)
        s.texts.assign(texts->begin(), texts->end());
    s.hasContacts = contacts != nullptr;
    if (contacts)
        s.contacts.assign(contacts->begin(), contacts->end());
    s.ncon1 = ncon1;
    s.source = std::move(source);
    {
        const std::lock_guard lock(mutex_);
        full_ = true;
    }
    changed_.notify_all();
}

void StepWriterThread::finish()
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return (!full_ && !busy_) || error_; });
    }
    if (const std::exception_ptr e = stop())
        std::rethrow_exception(e);
}

std::exception_ptr StepWriterThread::stop()
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    return error_;
}

void StepWriterThread::work()
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            changed_.notify_all();
            changed_.wait(lock, [this] { return full_ || closing_; });
            if (!full_)
                return; // closing, and every step written
            std::swap(writing_, waiting_);
            full_ = false;
            busy_ = true;
            changed_.notify_all();
        }
        try {
            const Step& s = writing_;
            out_.writeStep(s.istep, layout_, s.elements, s.hasTexts ? &s.texts : nullptr);
            if (s.hasContacts)
                out_.writeContacts(s.istep, s.ncon1, s.contacts);
            else
                out_.writeContacts(s.istep, 0, {});
            out_.noteSourceStep(s.istep, s.source);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            busy_ = false;
            changed_.notify_all();
            return;
        }
    }
}

} // namespace granoscope
