// SPDX-License-Identifier: MIT
#pragma once
// The read-ahead's second buffer and worker (see viewer_read_ahead.cpp).

#include "viewer/viewer.h"

#include <thread>

namespace granoscope {

struct Viewer::ReadAhead {
    enum class Outcome { Read, NotTaken };

    ParticleModel model = [] {
        ParticleModel m;
        m.positionsOnly = true; // it reads positions only
        return m;
    }();
    ContactState contacts;
    std::thread worker;
    bool pending = false;
    bool withContacts = false;
    NumberStream *output = nullptr, *records = nullptr, *steps = nullptr;
    NumberStream::Mark outputMark{}, recordsMark{}, stepsMark{};
    Outcome outcome = Outcome::NotTaken;
    ContactStepResult contactResult = ContactStepResult::NoContacts;

    void finish()
    {
        if (worker.joinable())
            worker.join();
        pending = false;
    }
    // The streams back where the worker found them; false when one cannot seek.
    [[nodiscard]] bool giveBack()
    {
        bool ok = output->returnTo(outputMark);
        if (withContacts) {
            ok = records->returnTo(recordsMark) && ok;
            ok = steps->returnTo(stepsMark) && ok;
        }
        return ok;
    }
};

} // namespace granoscope
