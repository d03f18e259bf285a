// SPDX-License-Identifier: MIT
// Splitting an export by itself: --part K/N covers every frame of the whole
// export exactly once, --count tells the run's sizes, and --frames counts the
// frames the whole export writes.

#include "render_command_support.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace granoscope {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::readText;
using testing::run;

const std::string BundledRun = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/out-ex.dat";

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The bundled run has 100 steps; with --nskip 4 frame k shows step 5k - 4,
// and the export writes the frames of steps 1, 6, ..., 96 (20 frames): step
// 100 is not shown, and the frame of step 96 is followed by steps 97-100.
TEST(RenderParts, EveryFrameOnceForOneToSevenParts)
{
    testing::TempDir dir;
    const std::string whole = dir.path() + "/whole";
    const std::vector<std::string> common = {"--quiet", "--contacts", "lines", "--nskip", "4"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--out", whole, BundledRun});
    ASSERT_EQ(run(args).status, 0);
    const std::vector<std::string> all = namesIn(whole);
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.back(), "temp1020.bmp");

    for (int n = 1; n <= 7; ++n) {
        std::multiset<std::string> seen;
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(n));
            const std::string folder =
                dir.path() + "/part" + std::to_string(n) + "-" + std::to_string(k);
            args = common;
            args.insert(args.end(), {"--part", std::to_string(k) + "/" + std::to_string(n), "--out",
                                     folder, BundledRun});
            const CommandResult r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<std::string> names = namesIn(folder);
            // Near-equal: 20 frames in n parts of 20/n rounded down or up.
            EXPECT_GE(names.size(), static_cast<std::size_t>(20 / n));
            EXPECT_LE(names.size(), static_cast<std::size_t>((20 + n - 1) / n));
            for (const std::string& name : names) {
                seen.insert(name);
                EXPECT_EQ(readText(folder + "/" + name), readText(whole + "/" + name)) << name;
            }
        }
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.end()), all) << n << " parts";
    }
}

TEST(RenderParts, APartWithoutFramesWritesNothingAndSaysSo)
{
    testing::TempDir dir;
    const CommandResult r =
        run({"--quiet", "--nskip", "4", "--part", "2/40", "--out", dir.path(), BundledRun});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "granoscope-render: part 2/40 holds no frame: the run has 20 frames\n");
    EXPECT_TRUE(namesIn(dir.path()).empty());

    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--part", "3/3", BundledRun},
         "--part: expected K/N with 0 <= K < N <= 1000000, got \"3/3\""},
        {{"--part", "-1/3", BundledRun},
         "--part: expected K/N with 0 <= K < N <= 1000000, got \"-1/3\""},
        {{"--part", "1", BundledRun}, "--part: expected K/N with 0 <= K < N <= 1000000, got \"1\""},
        {{"--part", "0/2", "--frames", "1:3", BundledRun},
         "--part and --frames cannot be given together"},
        {{"--part", "0/2", "--input", "in.dat"}, "--part needs an output file"},
        {{"--count", "--input", "in.dat"}, "--count needs an output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const CommandResult bad = run(c.args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "granoscope-render: " + std::string(c.error) + " (see --help)\n");
    }
}

// The bundled run: 100 saved steps, 673 elements, at most 433 contacts in a
// step (examples/README.md); a whole export writes every step's frame but the last.
TEST(RenderParts, CountPrintsStepsFramesElementsAndContacts)
{
    struct Case {
        const char* nskip;
        const char* out;
    } cases[] = {
        {"0", "100 steps\n99 frames\n673 elements\n433 contacts\n"},
        {"1", "100 steps\n50 frames\n673 elements\n433 contacts\n"}, // steps 1, 3, ..., 99
        {"2", "100 steps\n33 frames\n673 elements\n433 contacts\n"}, // 1, 4, ..., 97; 100 is last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nskip);
        testing::TempDir dir;
        const CommandResult r =
            run({"--count", "--nskip", c.nskip, "--out", dir.path(), BundledRun});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
}

// --frames counts the frames the whole export writes: with --nskip 2 that is
// 33, so --frames 33: writes the last of them and --frames 34: is beyond the end.
TEST(RenderParts, FramesAgreeWithTheWholeExport)
{
    testing::TempDir dir;
    const CommandResult last =
        run({"--quiet", "--nskip", "2", "--frames", "33:", "--out", dir.path(), BundledRun});
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"temp1033.bmp"});

    testing::TempDir empty;
    const CommandResult beyond =
        run({"--quiet", "--nskip", "2", "--frames", "34:", "--out", empty.path(), BundledRun});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err,
              "granoscope-render: --frames starts at frame 34, but the run has 33 frames\n");
    EXPECT_TRUE(namesIn(empty.path()).empty());
}

} // namespace
} // namespace granoscope
