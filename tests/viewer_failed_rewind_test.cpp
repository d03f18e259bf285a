// SPDX-License-Identifier: MIT
// The rewind behind "Reset", the colour button, the contact options and
// "Successive bmps": which file it reopens, and what a failed one leaves.

#include "viewer_test_support.h"

#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

struct Rewind {
    const char* what;
    void (Viewer::*command)();
    bool keepsColours; // the colour button draws in the other colours
};

const Rewind rewinds[] = {
    {"Reset", &Viewer::reset, true},
    {"colour button", &Viewer::colourButton, false},
    {"Successive bmps", &Viewer::successiveBmps, true},
};

// A ten-step run with its contact files, shown at step 3.
struct RunAtStep3 : ViewerHarness {
    std::string output, records, steps;
    explicit RunAtStep3(bool drawLines)
    {
        records = dir.write("cnt-10.dat", stepCont(10));
        steps = dir.write("cn2-10.dat", stepCont2(10));
        output = dir.write("out-10.dat", stepOutput(10));
        openOutput(output);
        if (drawLines)
            viewer.option2Click();
        viewer.stepByStep();
        viewer.stepByStep();
    }
};

TEST(ViewerRewind, ReopensTheOutputFileAfterAFailedInputChoice)
{
    const Rewind withOption[] = {
        rewinds[0], rewinds[1], rewinds[2], {"draw lines", &Viewer::option2Click, true}};
    for (const Rewind& r : withOption) {
        SCOPED_TRACE(r.what);
        RunAtStep3 h(false);
        ASSERT_EQ(h.viewer.controls().Label3, "3");
        h.openInput(h.dir.write("in-passwd.dat", "root:x:0:0:root:/root:/bin/bash\n"));
        ASSERT_EQ(h.host.messages.back().second, msg::ReadingError);
        const int beeps = h.host.beeps;
        const std::size_t from = h.messageCount();

        (h.viewer.*r.command)();

        const Texts logged = h.messagesSince(from);
        // "draw lines" logs the first step's averages line before it.
        EXPECT_NE(std::find(logged.begin(), logged.end(), msg::InitialDrawComplete), logged.end());
        EXPECT_EQ(std::find(logged.begin(), logged.end(), msg::RewindReadingError), logged.end());
        EXPECT_EQ(h.host.beeps, beeps);
        EXPECT_EQ(h.viewer.outputFileName(), h.output);
        if (r.command == &Viewer::successiveBmps) {
            EXPECT_EQ(h.viewer.framesWritten(), 9); // steps 1 to 9; step 10 is drawn only
        } else {
            EXPECT_EQ(h.viewer.controls().Label3, "1");
            h.viewer.stepByStep();
            EXPECT_EQ(h.viewer.controls().Label3, "2");
        }
    }
}

TEST(ViewerRewind, MissingContactFileFallsBackToNoContactsAtTheStepShown)
{
    const QImage step3 = stepPictures(stepOutput(10), 3)[2];
    for (const Rewind& r : rewinds) {
        for (const char* gone : {"cnt-10.dat", "cn2-10.dat"}) {
            SCOPED_TRACE(std::string(r.what) + ", " + gone + " gone");
            RunAtStep3 h(true);
            ASSERT_EQ(h.viewer.controls().contactOption, 2);
            std::filesystem::remove(h.dir.file(gone));
            const int beeps = h.host.beeps;
            const std::size_t from = h.messageCount();

            (h.viewer.*r.command)();

            EXPECT_EQ(h.messagesSince(from), Texts{msg::contactCannotBeOpened(h.dir.file(gone))});
            EXPECT_EQ(h.host.beeps, beeps + 1);
            EXPECT_EQ(h.viewer.controls().contactOption, 1);
            EXPECT_EQ(h.viewer.controls().Label3, "3");
            EXPECT_EQ(h.viewer.framesWritten(), 0);
            if (r.keepsColours) {
                EXPECT_TRUE(samePicture(h.viewer.pictureImage(), step3));
            }
            // The output file reads on from the step shown, without contacts.
            const std::size_t next = h.messageCount();
            h.viewer.stepByStep();
            EXPECT_EQ(h.viewer.controls().Label3, "4");
            EXPECT_EQ(h.viewer.model().istep, 4);
            EXPECT_EQ(h.messageCount(), next);
        }
    }
}

TEST(ViewerRewind, OutputFileThatCannotBeReadAgainKeepsTheStepShown)
{
    struct Case {
        const char* what;
        bool replaced; // by a file with a header and no step; otherwise removed
    };
    for (const Case& c : {Case{"output file gone", false}, Case{"output file cut", true}}) {
        for (const Rewind& r : rewinds) {
            SCOPED_TRACE(std::string(c.what) + ", " + r.what);
            RunAtStep3 h(true);
            const QImage shown = h.viewer.pictureImage();
            // The run being shown keeps its own open file, as a removed file stays readable.
            std::filesystem::remove(h.output);
            if (c.replaced)
                h.dir.write("out-10.dat", outputHeader());
            const int beeps = h.host.beeps;
            const std::size_t from = h.messageCount();

            (h.viewer.*r.command)();

            const Texts expected{c.replaced ? std::string(msg::RewindReadingError)
                                            : msg::outputCannotBeOpened(h.output)};
            EXPECT_EQ(h.messagesSince(from), expected);
            EXPECT_EQ(h.host.beeps, beeps + 1);
            EXPECT_EQ(h.viewer.controls().Label3, "3");
            EXPECT_EQ(h.viewer.model().istep, 3);
            EXPECT_EQ(h.viewer.controls().contactOption, 2);
            if (r.keepsColours) {
                EXPECT_TRUE(samePicture(h.viewer.pictureImage(), shown));
            }
            // Output and contact files read on from the step shown.
            const std::size_t next = h.messageCount();
            h.viewer.stepByStep();
            EXPECT_EQ(h.viewer.controls().Label3, "4");
            EXPECT_EQ(h.messageCount(), next + 1); // the averages line of step 4
        }
    }
}

} // namespace
} // namespace granoscope::testing
