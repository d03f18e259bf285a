// SPDX-License-Identifier: MIT
#pragma once
// The reference angles for the jobs of granoscope-render --jobs that start in
// the middle of an export. Drawing a frame turns the reference angles of its
// elements (turnedReference), and the relative rotation of the log depends on
// them, so a job that starts at frame F needs the angles as drawing frames
// 2..F-1 would have left them. Instead of every such job reading all the
// steps before its range, one pass reads each earlier frame's step once: the
// jobs that wait for their angles read its steps side by side (each into a
// model of its own), and the angles are turned frame after frame in the
// export's order, so that they come out to the bit as one job turns them.
// Only the positions are read: it serves exports whose scene shows every
// element (under "grain select" the contacts decide which elements turn).

#include "model/particle_model.h"
#include "model/step_index.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace granoscope {

class ReferencePass {
  public:
    // The frames fromFrame on of an export advancing `passes` steps a frame,
    // read through `index`; the angles are kept after each frame of `wanted`
    // (the last frame each later job needs turned).
    ReferencePass(std::shared_ptr<StepIndex> index, std::int64_t passes, std::int64_t fromFrame,
                  const std::vector<std::int64_t>& wanted);
    ReferencePass(const ReferencePass&) = delete;
    ReferencePass& operator=(const ReferencePass&) = delete;

    // The reference angles 1..nelem of `rewound` (a viewer's model just
    // rewound, frame 1 drawn: every job's is the same) once frames
    // fromFrame..toFrame (one of `wanted`) are drawn, written into `angref`.
    // Blocks until they are known, reading frames of the pass meanwhile.
    // False, `angref` untouched, when the pass cannot give them: a step it
    // cannot read, a step with another number of elements, `stop` true; the
    // caller then replays the frames itself, with the messages that go with it.
    bool anglesAfter(const ParticleModel& rewound, std::int64_t toFrame,
                     std::vector<double>& angref, const std::function<bool()>& stop);

    // Frames whose steps the pass has read so far (for tests and benchmarks).
    std::int64_t framesRead() const;

  private:
    // Reads the step of `frame` into `model` and hands its angles over.
    std::optional<std::vector<double>> readFrame(ParticleModel& model, std::int64_t frame) const;
    // Turns the angles by every read frame next in order (mutex held).
    void turnReadFrames();

    std::shared_ptr<StepIndex> index_;
    std::int64_t passes_, from_;
    std::int64_t lastWanted_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::unique_ptr<const ParticleModel> base_; // the rewound model every reader starts from
    std::vector<double> angles_;                // turned by the frames before nextTurn_
    std::int64_t nextClaim_ = 0, nextTurn_ = 0;
    std::int64_t failedAt_ = -1;                       // the first frame that could not be read
    std::map<std::int64_t, std::vector<double>> read_; // read, waiting for their turn
    std::map<std::int64_t, std::vector<double>> kept_; // angles after each wanted frame
    std::int64_t framesRead_ = 0;
};

} // namespace granoscope
