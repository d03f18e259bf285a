// SPDX-License-Identifier: MIT
// Failures reach the host as events of their own (kind, file, reason), one for
// each failure the window logs, so that front ends never read message texts.

#include "contacts/contact_reader.h"
#include "model/model_readers.h"
#include "viewer/messages.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::ViewerHarness;
namespace fs = std::filesystem;

// Runs viewer commands against real files in a temporary folder and checks what reaches the host
// when one fails. Each row of a table names a command sequence and the single failure event it
// must raise. The loop gives each row its own harness, runs act, then compares kind, file and
// reason, and the last logged message where the row gives one. Two further tests check that
// successful commands raise no event and that a reading error under a stride names the right step.
struct FailureCase {
    std::string name;
    // Sets the files up and runs the commands; the viewer is started.
    std::function<void(ViewerHarness&)> act;
    Failure::Kind kind;
    std::string file; // relative to the harness folder
    std::string reason;
    std::string message; // the log's last failure message, as the window shows it
};

// The contact files are written under the names that belong to output.dat, because the viewer
// finds them from the output file's name. Opening reads no contacts, so a broken contact file
// shows up only once option2Click asks for them.
void openRun(ViewerHarness& h, const std::string& output, const std::string& cont,
             const std::string& cont2)
{
    h.dir.write("cont.dat", cont);
    h.dir.write("cont2.dat", cont2);
    h.openOutput(h.dir.write("output.dat", output));
}

TEST(ViewerFailures, EachLoggedFailureIsAlsoAnEventWithFileAndReason)
{
    const std::vector<FailureCase> cases = {
        {"output file missing", [](ViewerHarness& h) { h.openOutput(h.dir.file("out-none.dat")); },
         Failure::Kind::Open, "out-none.dat", "No such file or directory",
         std::string(msg::ReadingError)},
        {"output file is a folder",
         [](ViewerHarness& h) {
             fs::create_directory(h.dir.file("out-dir.dat"));
             h.openOutput(h.dir.file("out-dir.dat"));
         },
         Failure::Kind::Open, "out-dir.dat", "it is a folder", std::string(msg::ReadingError)},
        {"output file is a FIFO",
         [](ViewerHarness& h) {
             // ASSERT_EQ needs a function returning void and leaves only this lambda, so if mkfifo
             // fails, control goes back to the loop, where the check on the failure count stops
             // the test. Opening a FIFO for reading normally waits for a writer and none exists
             // here, so the viewer has to refuse the file by its type or this row would hang.
             ASSERT_EQ(::mkfifo(h.dir.file("out-fifo.dat").c_str(), 0600), 0);
             h.openOutput(h.dir.file("out-fifo.dat"));
         },
         Failure::Kind::Open, "out-fifo.dat", "not a regular file", std::string(msg::ReadingError)},
        {"input file missing", [](ViewerHarness& h) { h.openInput(h.dir.file("in-none.dat")); },
         Failure::Kind::Open, "in-none.dat", "No such file or directory",
         std::string(msg::ReadingError)},
        {"output file ends after its header",
         [](ViewerHarness& h) { h.openOutput(h.dir.write("output.dat", testing::outputHeader())); },
         Failure::Kind::Read, "output.dat", "found end of file", std::string(msg::ReadingError)},
        {"random-generation input",
         [](ViewerHarness& h) {
             h.openInput(h.dir.write("input.dat", testing::inputRandomGeneration()));
         },
         Failure::Kind::Read, "input.dat", "random generation", std::string(msg::RandomGeneration)},
        {"step cut short while playing",
         [](ViewerHarness& h) {
             // Three steps numbered from 1, the last one cut. Opening shows step 1, the first tick
             // reads step 2 and the second tick runs into the cut, so the message names step 2.
             h.openOutput(h.dir.write("output.dat", testing::stepOutput({3, 1, true})));
             h.viewer.start();
             h.viewer.tick();
             h.viewer.tick();
         },
         Failure::Kind::Read, "output.dat", "found end of file",
         msg::readingErrorAfterStep("output.dat", 2)},
        {"contact file missing",
         [](ViewerHarness& h) {
             h.openOutput(h.dir.write("output.dat", testing::stepOutput(2)));
             h.viewer.option2Click();
         },
         Failure::Kind::Open, "cont.dat", "No such file or directory", ""},
        {"contact steps out of line",
         [](ViewerHarness& h) {
             // The second line of cont2.dat carries step number 3 where the run has reached step
             // 2. Step 1 still matches, so the option click succeeds and the error comes with the
             // first tick.
             openRun(h, testing::stepOutput(3), testing::stepCont(3), "1 1 0\n3 1 0\n3 1 0\n");
             h.viewer.option2Click();
             h.viewer.start();
             h.viewer.tick();
         },
         Failure::Kind::Read, "cont2.dat", "step numbers do not follow",
         std::string(msg::ContactMismatch)},
        // An error in step 1's contacts: LoadFirstStep tries again, reading the
        // contact files on from where the error stopped them, so the second
        // try finds them out of step; the failure reported is the first one.
        {"first step's record naming an element beyond the capacity",
         [](ViewerHarness& h) {
             openRun(h, testing::stepOutput(3), "1 60000 2.5 2.0 0.0 -1 0\n" + testing::stepCont(3),
                     testing::stepCont2(3));
             h.viewer.option2Click();
         },
         Failure::Kind::Read, "cont.dat",
         "line 1, column 3, item 2: expected an element number within -50000..50000, found "
         "60000 (beyond the capacity)",
         std::string(msg::InitialDrawComplete)},
        {"first step's contact line beyond the capacity",
         [](ViewerHarness& h) {
             // Each count alone is below 40000; their sum, 20000 + 30000 = 50000, is what breaks
             // the limit. The position given is that of the second count, item 3 at column 9,
             // where the sum goes over.
             openRun(h, testing::stepOutput(3), testing::stepCont(3), "1 20000 30000\n2 1 0\n");
             h.viewer.option2Click();
         },
         Failure::Kind::Read, "cont2.dat",
         "line 1, column 9, item 3: expected at most 40000 contacts in a step, found 50000 "
         "(beyond the capacity)",
         std::string(msg::InitialDrawComplete)},
        {"rewind of a file removed meanwhile",
         [](ViewerHarness& h) {
             openRun(h, testing::stepOutput(3), testing::stepCont(3), testing::stepCont2(3));
             fs::remove(h.dir.file("output.dat"));
             h.viewer.reset();
         },
         Failure::Kind::Open, "output.dat", "No such file or directory", ""},
        {"frame written into a folder of that name",
         [](ViewerHarness& h) {
             h.openOutput(h.dir.write("output.dat", testing::stepOutput(3)));
             // A folder already has the name of the first frame, so writing that frame fails
             // whatever the user's rights, which file permissions would not ensure for root.
             fs::create_directory(h.dir.file("temp1001.bmp"));
             h.viewer.successiveBmps();
         },
         Failure::Kind::Write, "temp1001.bmp", "Is a directory", ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerHarness h;
        c.act(h);
        // This must be fatal, since front() on an empty vector is undefined. Exactly one event
        // also shows that a retry inside the viewer does not report the same trouble twice.
        ASSERT_EQ(h.host.failures.size(), 1u);
        const Failure& f = h.host.failures.front();
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.file, h.dir.file(c.file));
        // A substring is enough, because the reason may carry more around it, such as the position
        // in the file.
        EXPECT_NE(f.reason.find(c.reason), std::string::npos) << f.reason;
        // The table is built before any harness exists, so a row cannot hold a text with the
        // temporary folder's path; such rows leave message empty. The comparison takes the last
        // message of any kind, which is why the two rows with a bad first step expect
        // InitialDrawComplete.
        if (!c.message.empty()) {
            EXPECT_EQ(h.host.messages.back().second, c.message);
        }
    }
}

TEST(ViewerFailures, CommandsThatSucceedReportNone)
{
    ViewerHarness h;
    h.openInput(h.dir.write("input.dat", testing::inputExample()));
    openRun(h, testing::stepOutput(3), testing::stepCont(3), testing::stepCont2(3));
    h.viewer.option2Click();
    h.viewer.successiveBmps();
    EXPECT_TRUE(h.host.failures.empty());
    // Three steps give two frames: steps 1 and 2 are written, and the last step is only drawn.
    EXPECT_EQ(h.viewer.framesWritten(), 2);
}

// Under a stride, a reading error names the last step read whole, not the one
// on screen.
TEST(ViewerFailures, ReadingErrorUnderAStrideNamesTheLastStepRead)
{
    // One tick reads nskip + 1 steps and shows the last of them. With nskip 4 the first tick goes
    // from step 1 to step 6; the second reads 7 and fails on 8, so the error names 7 while 6 is on
    // screen.
    struct Case {
        int steps, nskip;
        int ticks;
        std::string step;
    };
    const Case cases[] = {
        {3, 0, 2, "2"},  // steps 1, 2 shown; step 3 cut
        {8, 4, 2, "7"},  // steps 1 and 6 shown; 7 read within the stride, 8 cut
        {10, 9, 1, "9"}, // only step 1 shown; 2..9 read within the stride
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("nskip " + std::to_string(c.nskip));
        ViewerHarness h;
        h.openOutput(h.dir.write("output.dat", testing::stepOutput({c.steps, 1, true})));
        // The stride can only be set by clicks here, each raising it by one from the 0 of a new
        // viewer.
        for (int i = 0; i < c.nskip; ++i)
            h.viewer.nskipUp();
        h.viewer.start();
        for (int i = 0; i < c.ticks; ++i)
            h.viewer.tick();
        EXPECT_EQ(h.host.messages.back().second,
                  msg::readingErrorAfterStep("output.dat", std::stoll(c.step)));
    }
}

} // namespace
} // namespace granoscope
