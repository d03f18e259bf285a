// SPDX-License-Identifier: MIT
// granoscope-render --jobs: the frames of an export drawn in ranges side by
// side leave exactly what one job leaves: the same frame files byte for
// byte, the same log, the same statistics, and after a failure the same
// files, messages and exit status.

#include "cli/render_jobs.h"
#include "render_command_support.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::CommandResult;
using testing::readText;
using testing::run;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string Examples = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/";

// Every file of a folder (frames, log, statistics) by name, with its bytes.
std::map<std::string, std::string> folderFiles(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = readText(entry.path().string());
    return files;
}

// What a command leaves: its status, its message, and the files of its folder.
struct Left {
    CommandResult result;
    std::map<std::string, std::string> files;
};

// Runs the command with its frames, log and statistics in `dir` (created),
// and with `measures` the measures, chains and grains files too.
Left runInto(const std::string& dir, std::vector<std::string> args, int jobs, bool measures = false)
{
    fs::create_directories(dir);
    args.insert(args.begin(), {"--quiet", "--out", dir, "--log", dir + "/log.txt", "--stats",
                               dir + "/stats.csv", "--jobs", std::to_string(jobs)});
    if (measures)
        args.insert(args.begin(), {"--measures", dir + "/measures.csv", "--chains",
                                   dir + "/chains.csv", "--grains", dir + "/grains.csv"});
    Left left;
    left.result = run(args);
    left.files = folderFiles(dir);
    return left;
}

void expectSameAsOneJob(const Left& one, const Left& many)
{
    EXPECT_EQ(many.result.status, one.result.status);
    EXPECT_EQ(many.result.err, one.result.err);
    std::vector<std::string> oneNames, manyNames;
    for (const auto& [name, bytes] : one.files)
        oneNames.push_back(name);
    for (const auto& [name, bytes] : many.files)
        manyNames.push_back(name);
    ASSERT_EQ(manyNames, oneNames);
    for (const auto& [name, bytes] : one.files)
        EXPECT_TRUE(many.files.at(name) == bytes) << name << " differs";
}

// The bundled example turns grains past a quarter turn, so the relative
// rotations in the log and the statistics depend on every frame drawn before:
// a job that starts in the middle has to bring its reference angles there.
TEST(RenderJobs, FramesLogAndStatisticsAreThoseOfOneJob)
{
    const std::string input = Examples + "input.dat", output = Examples + "out-ex.dat";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<int> jobs;
        bool measures = false;
    };
    const std::vector<Case> cases = {
        {"force lines", {"--contacts", "lines"}, {2, 3}},
        {"grain select with numbers", {"--contacts", "select", "--numbers", "grain"}, {2, 5}},
        {"no contacts, normal view", {"--view", "normal", "--bars"}, {3}},
        {"stride", {"--contacts", "lines", "--nskip", "2"}, {2, 4}},
        {"frame range", {"--contacts", "lines", "--frames", "7:60"}, {2, 3}},
        {"step range to the end", {"--contacts", "select", "--steps", "10:"}, {3}},
        {"PNG frames, stride, open range",
         {"--contacts", "lines", "--nskip", "1", "--format", "png", "--frames", "3:"},
         {2}},
        {"more jobs than frame pairs", {"--contacts", "lines", "--frames", "95:"}, {8}},
        {"measures, chains and grains of a step range",
         {"--contacts", "lines", "--steps", "12:90", "--size", "96"},
         {6, 7},
         true},
        {"many jobs, stride", {"--contacts", "lines", "--nskip", "1", "--size", "96"}, {7, 16}},
        {"frame range beyond the end", {"--contacts", "lines", "--frames", "60:500"}, {3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args{"--input", input};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(output);
        const Left one = runInto(dir.file("one"), args, 1, c.measures);
        ASSERT_EQ(one.result.status, 0) << one.result.err;
        ASSERT_GT(one.files.size(), 3u);
        for (int jobs : c.jobs) {
            SCOPED_TRACE("--jobs " + std::to_string(jobs));
            expectSameAsOneJob(
                one, runInto(dir.file("jobs" + std::to_string(jobs)), args, jobs, c.measures));
        }
    }
}

// A run that fails inside the first job's range, or in the last one's: the
// frames the later jobs drew are taken away again, and the log, the message,
// the statistics and the exit status are those of one job.
TEST(RenderJobs, AFailureLeavesWhatOneJobLeaves)
{
    struct Case {
        const char* what;
        std::function<void(const TempDir& run, const std::string& framesDir)> spoil;
    };
    const std::vector<Case> cases = {
        {"a frame that cannot be written early",
         [](const TempDir&, const std::string& frames) {
             fs::create_directories(frames + "/temp1012.bmp");
         }},
        {"the output file cut in the middle of a late step",
         [](const TempDir& run, const std::string&) {
             const std::string text = readText(run.file("out-ex.dat"));
             const auto at = text.find("\n      80\n");
             ASSERT_NE(at, std::string::npos);
             run.write("out-ex.dat", text.substr(0, at + 200));
         }},
        {"a contact step that names another step",
         [](const TempDir& run, const std::string&) {
             std::string text = readText(run.file("cn2-ex.dat"));
             const auto at = text.find("\n      30 ");
             ASSERT_NE(at, std::string::npos);
             text.replace(at, 10, "\n      31 ");
             run.write("cn2-ex.dat", text);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<int, Left> left;
        for (int jobs : {1, 3}) {
            TempDir dir;
            for (const char* name : {"input.dat", "out-ex.dat", "cnt-ex.dat", "cn2-ex.dat"})
                fs::copy_file(Examples + name, dir.file(name));
            const std::string frames = dir.file("frames");
            fs::create_directories(frames);
            c.spoil(dir, frames);
            Left l = runInto(frames, {"--contacts", "lines", dir.file("out-ex.dat")}, jobs);
            // The paths differ from run to run; the rest must not.
            for (auto& [name, bytes] : l.files) {
                for (std::size_t at; (at = bytes.find(dir.path())) != std::string::npos;)
                    bytes.replace(at, dir.path().size(), "RUN");
            }
            for (std::size_t at; (at = l.result.err.find(dir.path())) != std::string::npos;)
                l.result.err.replace(at, dir.path().size(), "RUN");
            left[jobs] = std::move(l);
        }
        EXPECT_EQ(left[1].result.status, 1) << left[1].result.err;
        expectSameAsOneJob(left[1], left[3]);
    }
}

// The processors shared out: never more jobs than pairs of frames, and the
// threads of the jobs together within the processors (one each at least).
TEST(RenderJobs, PlanSharesTheProcessorsOut)
{
    struct Case {
        int asked, processors;
        std::int64_t frames;
        int jobs, threads;
    };
    const std::vector<Case> cases = {
        {8, 8, 399, 8, 1},   // --jobs auto on 8 processors
        {2, 2, 399, 2, 1},   // on 2
        {8, 8, 4, 2, 4},     // the million-disc run: 4 frames, 2 jobs of 4 threads
        {15, 15, 5, 2, 7},   // 2 jobs of 7 threads on 15 processors
        {3, 8, 399, 3, 2},   // --jobs 3 on 8 processors
        {16, 2, 399, 16, 1}, // more jobs asked than processors: one thread each
        {4, 15, 3, 1, 15},   // one frame pair: one job with every processor
        {2, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " jobs asked, " + std::to_string(c.processors) +
                     " processors, " + std::to_string(c.frames) + " frames");
        const cli::JobPlan plan = cli::planJobs(c.asked, c.processors, c.frames);
        EXPECT_EQ(plan.jobs, c.jobs);
        EXPECT_EQ(plan.threadsPerJob, c.threads);
    }
}

// A whole export's jobs start before the step index has reached the end of
// the run, on a frame count estimated from the first steps' records and the
// output file's size. Where the estimate is off, the ranges are settled
// against the index: jobs whose range lies beyond the end write nothing, and
// the job before them goes on to the end. Either way the frames, the log and
// the statistics are those of one job.
TEST(RenderJobs, RangesSettleWhereTheEstimatedFrameCountIsOff)
{
    struct Case {
        const char* what;
        int fromStep;  // the step records from this one on are padded (0: the whole file)
        int untilStep; // up to this one (0: to the end)
        std::vector<int> jobs;
    };
    const std::vector<Case> cases = {
        // Long later records: the estimate is far beyond the run's 99 frames.
        {"estimate too high", 30, 0, {3, 6}},
        // Long first records: the estimate falls short, the last job draws more.
        {"estimate too low", 0, 17, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const char* name : {"input.dat", "cnt-ex.dat", "cn2-ex.dat"})
            fs::copy_file(Examples + name, dir.file(name));
        // Blanks at the ends of the lines of some records: the same numbers.
        const std::string text = readText(Examples + "out-ex.dat");
        const auto stepAt = [&](int step) {
            const std::string line = "\n" + std::string(8 - std::to_string(step).size(), ' ') +
                                     std::to_string(step) + "\n";
            const auto at = text.find(line);
            EXPECT_NE(at, std::string::npos) << "step " << step;
            return at == std::string::npos ? text.size() : at;
        };
        const std::size_t from = c.fromStep ? stepAt(c.fromStep) : 0;
        const std::size_t until = c.untilStep ? stepAt(c.untilStep + 1) : text.size();
        std::string padded = text.substr(0, from);
        for (std::size_t i = from; i < until; ++i)
            padded += text[i] == '\n' ? std::string(400, ' ') + "\n" : std::string(1, text[i]);
        padded += text.substr(until);
        dir.write("out-ex.dat", padded);
        const std::vector<std::string> args{
            "--input", dir.file("input.dat"), "--contacts", "lines", "--size",
            "96",      dir.file("out-ex.dat")};
        const Left one = runInto(dir.file("one"), args, 1, true);
        ASSERT_EQ(one.result.status, 0) << one.result.err;
        ASSERT_EQ(one.files.size(), 99u + 5u); // frames, log, statistics, three measures files
        for (int jobs : c.jobs) {
            SCOPED_TRACE("--jobs " + std::to_string(jobs));
            expectSameAsOneJob(one,
                               runInto(dir.file("jobs" + std::to_string(jobs)), args, jobs, true));
        }
    }
}

// The progress line on a terminal counts every job's frames and is closed
// once, when the last job has ended.
TEST(RenderJobs, ProgressLineCountsEveryJobsFrames)
{
    TempDir dir;
    const std::string frames = dir.file("frames");
    const CommandResult r = run({"--contacts", "lines", "--out", frames, "--jobs", "3", "--input",
                                 Examples + "input.dat", Examples + "out-ex.dat"},
                                true);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t written = folderFiles(frames).size();
    ASSERT_EQ(written, 99u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string last = r.err.substr(r.err.rfind('\r') + 1);
    EXPECT_EQ(last.rfind("granoscope-render: 99 frames written, ", 0), 0u) << last;
    EXPECT_EQ(last.back(), '\n');
}

} // namespace
} // namespace granoscope
