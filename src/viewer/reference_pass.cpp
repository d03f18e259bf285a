// SPDX-License-Identifier: MIT
#include "viewer/reference_pass.h"

#include "model/model_readers.h"
#include "render/scene_renderer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace granoscope {

namespace {

// Frames read ahead of the turning at most: enough for every reader to have
// one in hand, few enough that their angles stay a small part of the memory.
std::int64_t readWindow(int nelem)
{
    constexpr std::int64_t Budget = 64 << 20; // bytes of angles waiting to be turned
    // Eight bytes per angle, plus the unused entry 0. A million elements make 8,000,008 bytes a
    // frame, so 67,108,864 / 8,000,008 gives a window of 8; small models stop at 32.
    const std::int64_t frame = 8 * (static_cast<std::int64_t>(nelem) + 1);
    return std::clamp<std::int64_t>(Budget / frame, 2, 32);
}

} // namespace

ReferencePass::ReferencePass(std::shared_ptr<StepIndex> index, std::int64_t passes,
                             std::int64_t fromFrame, const std::vector<std::int64_t>& wanted)
    : index_(std::move(index)), passes_(passes), from_(fromFrame)
{
    for (const std::int64_t frame : wanted)
        if (frame >= from_) {
            // A frame named twice still gets one slot. Frames before from_ get none, since
            // anglesAfter answers those before it looks here.
            kept_.emplace(frame, std::vector<double>{});
            lastWanted_ = std::max(lastWanted_, frame);
        }
}

std::int64_t ReferencePass::framesRead() const
{
    const std::lock_guard lock(mutex_);
    return framesRead_;
}

std::optional<std::vector<double>> ReferencePass::readFrame(ParticleModel& model,
                                                            std::int64_t frame) const
{
    // Frame 1 is ordinal 0 and each frame advances passes_ steps: with 5 passes, frame 3 is
    // ordinal 10.
    const auto ordinal = static_cast<std::size_t>((frame - 1) * passes_);
    index_->waitForOrdinal(ordinal);
    const auto e = index_->entry(ordinal);
    if (!e)
        return std::nullopt;
    try {
        const auto in = NumberStream::openFileAt(index_->files().output, e->output);
        if (!in)
            return std::nullopt;
        readStepRecord(*in, model, StepReadMode::Positions);
    } catch (const std::exception&) {
        return std::nullopt; // the job that draws this frame reports it
    }
    // A step with other element counts leaves angles of an earlier read in
    // place, which only the order of one viewer's reads decides.
    std::int64_t elements = 0;
    for (int g = 1; g <= model.ngrain; ++g)
        elements += model.nelg[static_cast<std::size_t>(g)];
    if (elements != base_->nelem)
        return std::nullopt;
    // Entry 0 is copied too, so that an index is still the element number. base_ can be read
    // without the mutex because it is set once, before the first claim, and is const.
    const auto end = model.ang.begin() + base_->nelem + 1;
    return std::vector<double>(model.ang.begin(), end);
}

void ReferencePass::turnReadFrames()
{
    const int nelem = std::min(base_->nelem, static_cast<int>(base_->elementEntries()) - 1);
    // Reads finish in any order but turning must not. If frames 4 and 5 are waiting when 3
    // arrives, this one call turns all three.
    for (auto it = read_.find(nextTurn_); it != read_.end(); it = read_.find(nextTurn_)) {
        const std::vector<double>& ang = it->second;
        for (int i = 1; i <= nelem; ++i)
            angles_[static_cast<std::size_t>(i)] = turnedReference(
                angles_[static_cast<std::size_t>(i)], ang[static_cast<std::size_t>(i)]);
        read_.erase(it);
        // The copy must be stored before nextTurn_ moves past the frame, as that is what tells
        // waiting callers it is ready.
        if (const auto kept = kept_.find(nextTurn_); kept != kept_.end())
            kept->second.assign(angles_.begin(), angles_.begin() + nelem + 1);
        ++nextTurn_;
    }
}

bool ReferencePass::anglesAfter(const ParticleModel& rewound, std::int64_t toFrame,
                                std::vector<double>& angref, const std::function<bool()>& stop)
{
    if (toFrame < from_)
        return true; // no frame to turn them by
    std::unique_lock lock(mutex_);
    // This iterator outlives the unlocking below because kept_ gains and loses no entries after
    // construction; only the vectors in it are filled.
    const auto wanted = kept_.find(toFrame);
    if (wanted == kept_.end())
        return false;
    if (!started_) {
        // The first caller sets the starting state for all; later ones are only checked for the
        // same element count.
        started_ = true;
        base_ = std::make_unique<const ParticleModel>(rewound);
        angles_ = rewound.angref;
        nextClaim_ = nextTurn_ = from_;
    } else if (rewound.nelem != base_->nelem) {
        return false;
    }
    const std::int64_t window = readWindow(base_->nelem);
    std::unique_ptr<ParticleModel> mine; // the model this caller reads into
    for (;;) {
        // Tested ahead of failure and stop, so a target already turned is still delivered after a
        // later frame has failed.
        if (nextTurn_ > toFrame) {
            const std::vector<double>& kept = wanted->second;
            const std::size_t n = std::min(kept.size(), angref.size());
            if (n > 1)
                std::copy(kept.begin() + 1, kept.begin() + static_cast<std::ptrdiff_t>(n),
                          angref.begin() + 1);
            return true;
        }
        // Turning cannot get past a failed frame, so targets from there on are out of reach, while
        // earlier ones carry on.
        if (failedAt_ >= 0 && failedAt_ <= toFrame)
            return false;
        if (stop && stop())
            return false;
        // The window counts frames claimed but not yet turned: with a window of 2 and frame 5 next
        // to turn, frame 7 must wait.
        const bool canClaim = nextClaim_ <= toFrame && nextClaim_ - nextTurn_ < window &&
                              (failedAt_ < 0 || nextClaim_ < failedAt_);
        if (!canClaim) {
            // The wait is timed because stop may turn true without anyone notifying changed_.
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        // Claiming under the mutex gives each frame to one reader; the slow file read then runs
        // unlocked, beside the others.
        const std::int64_t frame = nextClaim_++;
        lock.unlock();
        if (!mine)
            mine = std::make_unique<ParticleModel>(*base_);
        std::optional<std::vector<double>> angles = readFrame(*mine, frame);
        lock.lock();
        ++framesRead_;
        // Readers finish out of order, so the lowest failed frame has to win over one recorded
        // earlier.
        if (angles)
            read_.emplace(frame, std::move(*angles));
        else if (failedAt_ < 0 || frame < failedAt_)
            failedAt_ = frame;
        turnReadFrames();
        changed_.notify_all();
    }
}

} // namespace granoscope
