// SPDX-License-Identifier: MIT
// The shared pass of granoscope-render --jobs over the frames before each
// job's range: the reference angles it gives a job are to the bit those of a
// viewer that replays the frames itself, each frame's step is read once
// however many jobs ask, and where it cannot read a step it leaves the frames
// to the job's own replay.

#include "viewer/reference_pass.h"
#include "render_command_support.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace granoscope::testing {
namespace {

const std::string Examples = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/";

// The bundled run (its grains turn past a quarter turn), force lines on.
struct ExampleRun : ViewerHarness {
    explicit ExampleRun(int nskip, const std::string& folder = Examples)
    {
        openInput(folder + "input.dat");
        openOutput(folder + "out-ex.dat");
        viewer.option2Click();
        for (int k = 0; k < nskip; ++k)
            viewer.nskipUp();
        viewer.stepIndex()->waitUntilCaughtUp();
    }
    std::vector<double> angles() const
    {
        const ParticleModel& m = viewer.model();
        return {m.angref.begin() + 1, m.angref.begin() + m.nelem + 1};
    }
};

TEST(ReferencePass, GivesEveryJobTheAnglesOfItsOwnReplay)
{
    struct Case {
        const char* what;
        int nskip;
        std::int64_t exportFirst;
        std::vector<std::int64_t> firstFrames; // of the jobs after the first
    };
    const std::vector<Case> cases = {
        {"whole export, three jobs", 0, 1, {30, 62}},
        {"whole export, seven jobs", 0, 1, {5, 19, 40, 41, 70, 96}},
        {"stride 2", 2, 1, {9, 20, 31}},
        {"range from frame 17", 0, 17, {18, 19, 50, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t from = std::max<std::int64_t>(2, c.exportFirst);
        // Each job on its own, replaying the frames before its range.
        std::vector<std::vector<double>> replayed;
        std::vector<double> atRewind;
        for (const std::int64_t first : c.firstFrames) {
            ExampleRun job(c.nskip);
            ASSERT_TRUE(job.viewer.enterFrameRange(c.exportFirst, first));
            replayed.push_back(job.angles());
        }
        {
            ExampleRun job(c.nskip);
            ASSERT_TRUE(job.viewer.enterFrameRange(c.exportFirst, 2));
            atRewind = job.angles();
        }
        // The run turns reference angles in these frames: the angles say
        // which frames were drawn.
        EXPECT_NE(replayed.back(), atRewind);

        // The jobs side by side, sharing one pass.
        ExampleRun first(c.nskip);
        std::vector<std::int64_t> wanted;
        for (const std::int64_t f : c.firstFrames)
            wanted.push_back(f - 2);
        ReferencePass pass(first.viewer.sharedStepIndex(), first.viewer.playback().passes(), from,
                           wanted);
        std::vector<std::unique_ptr<ExampleRun>> jobs;
        for (std::size_t j = 0; j < c.firstFrames.size(); ++j)
            jobs.push_back(std::make_unique<ExampleRun>(c.nskip));
        std::atomic<int> given{0}, asked{0};
        std::vector<std::thread> threads;
        std::vector<char> entered(c.firstFrames.size(), 0);
        for (std::size_t j = 0; j < jobs.size(); ++j)
            threads.emplace_back([&, j] {
                const Viewer::AngleSource angles = [&](const ParticleModel& rewound, std::int64_t f,
                                                       std::int64_t to,
                                                       std::vector<double>& angref) {
                    ++asked;
                    const bool ok = f == from && pass.anglesAfter(rewound, to, angref, {});
                    given += ok ? 1 : 0;
                    return ok;
                };
                entered[j] =
                    jobs[j]->viewer.enterFrameRange(c.exportFirst, c.firstFrames[j], angles);
            });
        for (std::thread& t : threads)
            t.join();
        const std::int64_t needed = c.firstFrames.back() - 2 - from + 1;
        EXPECT_EQ(pass.framesRead(), std::max<std::int64_t>(0, needed));
        // Every job took its angles from the pass (one before the pass's first frame
        // takes those of the rewound run).
        EXPECT_EQ(asked.load(), static_cast<int>(jobs.size()));
        EXPECT_EQ(given.load(), static_cast<int>(jobs.size()));
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            SCOPED_TRACE("job from frame " + std::to_string(c.firstFrames[j]));
            EXPECT_TRUE(entered[j]);
            // The step of the frame before the range is on screen (the run's steps count from 1).
            EXPECT_EQ(jobs[j]->viewer.controls().Label3,
                      std::to_string((c.firstFrames[j] - 2) * (c.nskip + 1) + 1));
            EXPECT_TRUE(jobs[j]->angles() == replayed[j]);
        }
    }
}

// A step the pass cannot read ends what it can give at the frame before;
// a job asked to stop leaves at once. Neither touches the job's angles.
TEST(ReferencePass, LeavesTheFramesItCannotReadToTheJob)
{
    TempDir run;
    for (const char* name : {"input.dat", "out-ex.dat", "cnt-ex.dat", "cn2-ex.dat"})
        std::filesystem::copy_file(Examples + name, run.file(name));
    // Step 40 with an item that is no number.
    std::string text = readText(run.file("out-ex.dat"));
    const auto at = text.find("\n      40\n");
    ASSERT_NE(at, std::string::npos);
    const auto item = text.find_first_not_of(" \n", text.find('\n', at + 10) + 1);
    text.replace(item, 1, "x");
    run.write("out-ex.dat", text);

    ExampleRun job(0, run.path() + "/");
    ReferencePass pass(job.viewer.sharedStepIndex(), 1, 2, {30, 39, 45});
    const ParticleModel& m = job.viewer.model();
    std::vector<double> angles(m.angref.size(), -7.0);
    EXPECT_TRUE(pass.anglesAfter(m, 30, angles, {}));
    EXPECT_NE(angles[1], -7.0);
    EXPECT_TRUE(pass.anglesAfter(m, 39, angles, {}));
    std::vector<double> untouched(m.angref.size(), -7.0);
    EXPECT_FALSE(pass.anglesAfter(m, 45, untouched, {}));
    EXPECT_TRUE(
        std::all_of(untouched.begin(), untouched.end(), [](double a) { return a == -7.0; }));
    EXPECT_FALSE(pass.anglesAfter(m, 44, untouched, {})); // not one of the frames asked for

    ExampleRun other(0);
    ReferencePass stopped(other.viewer.sharedStepIndex(), 1, 2, {90});
    EXPECT_FALSE(stopped.anglesAfter(other.viewer.model(), 90, untouched, [] { return true; }));
    EXPECT_EQ(stopped.framesRead(), 0);
    EXPECT_TRUE(
        std::all_of(untouched.begin(), untouched.end(), [](double a) { return a == -7.0; }));
}

} // namespace
} // namespace granoscope::testing
