// SPDX-License-Identifier: MIT
// File > "Save picture as...": the save dialog, the size prompt with its
// refusals, and the picture written in the format its name asks for.

#include "viewer_test_support.h"

#include "export/picture_writer.h"
#include "render_command_support.h"
#include "viewer/messages.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

const std::string SizePrompt = msg::pictureSizePrompt(MinPictureSize, MaxPictureSize);

struct SaveHarness : ViewerHarness {
    SaveHarness() { openOutput(dir.write("run/output.dat", stepOutput(3))); }
    std::string save(const std::string& name, std::vector<std::string> answers)
    {
        const std::string path = dir.file("run/" + name);
        host.saveAs(path);
        for (std::string& a : answers)
            host.answer(std::move(a));
        viewer.savePicture();
        return path;
    }
};

TEST(ViewerSavePicture, WritesTheFormatTheNameAsksForAtTheChosenSize)
{
    struct Case {
        const char* name;
        const char* size;
        std::string (*check)(const std::string& path, const QImage& window);
    };
    const Case cases[] = {
        // At the window's size a bitmap is the window's picture itself.
        {"same.bmp", "533",
         [](const std::string& path, const QImage& window) {
             return samePicture(QImage(QString::fromStdString(path)), window)
                        ? std::string()
                        : std::string("not the window's picture");
         }},
        {"large.png", " 2048 ",
         [](const std::string& path, const QImage&) {
             const QImage image(QString::fromStdString(path), "PNG");
             return image.size() == QSize(2048, 2048) ? std::string()
                                                      : std::string("not a 2048-pixel PNG");
         }},
        {"figure.svg", "533",
         [](const std::string& path, const QImage&) {
             const std::string text = readText(path);
             return text.find("<svg") != std::string::npos &&
                            text.find("<path") != std::string::npos
                        ? std::string()
                        : std::string("no SVG paths");
         }},
        {"figure.PDF", "1000",
         [](const std::string& path, const QImage&) {
             return readText(path).rfind("%PDF", 0) == 0 ? std::string() : std::string("no PDF");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h;
        const QImage window = h.viewer.pictureImage();
        const std::size_t from = h.messageCount();
        const std::string path = h.save(c.name, {c.size});

        ASSERT_EQ(h.host.saveRequests.size(), 1u);
        EXPECT_EQ(h.host.saveRequests[0].filter, msg::PictureFilter);
        EXPECT_EQ(h.host.saveRequests[0].initialDir, h.dir.file("run"));
        EXPECT_EQ(h.host.prompts, (Texts{SizePrompt}));
        EXPECT_EQ(h.host.initialTexts, (Texts{"533"}));
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(c.check(path, window), "");
        EXPECT_EQ(h.messagesSince(from), (Texts{msg::pictureWritten(path, std::stoi(c.size))}));
        EXPECT_TRUE(samePicture(h.viewer.pictureImage(), window)); // the window is untouched
    }
}

// Wrong sizes are said in the log and asked again, with the wrong answer in
// the field to correct; a cancel of the prompt writes nothing.
TEST(ViewerSavePicture, AsksAgainAfterAWrongSizeUntilASizeOrACancel)
{
    SaveHarness h;
    const std::size_t from = h.messageCount();
    const std::string path = h.save("again.png", {"abc", "63", "8193", "100.5", "1e3", "64"});
    Texts expected;
    for (const char* wrong : {"abc", "63", "8193", "100.5", "1e3"})
        expected.push_back(msg::pictureSizeRefused(wrong, MinPictureSize, MaxPictureSize));
    expected.push_back(msg::pictureWritten(path, 64));
    EXPECT_EQ(h.messagesSince(from), expected);
    EXPECT_EQ(h.host.initialTexts, (Texts{"533", "abc", "63", "8193", "100.5", "1e3"}));
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(64, 64));

    SaveHarness cancelled;
    const std::size_t before = cancelled.messageCount();
    const std::string never = cancelled.save("never.png", {"0"}); // then the prompt is cancelled
    EXPECT_FALSE(fs::exists(never));
    EXPECT_EQ(cancelled.messagesSince(before),
              (Texts{msg::pictureSizeRefused("0", MinPictureSize, MaxPictureSize)}));
}

// A name of no picture type and a folder that cannot be written are refused
// with the reason, leave no file and beep; a cancelled dialog does nothing.
TEST(ViewerSavePicture, RefusalsLeaveNoFileAndSayWhy)
{
    struct Case {
        const char* name; // in the run's folder; nullptr: the dialog is cancelled
        std::vector<std::string> answers;
        const char* reason; // in the message; nullptr: nothing logged
        bool asked;         // the size prompt came
    };
    const Case cases[] = {
        {"picture.gif", {"533"}, "a picture is .png", false},
        {"none/picture.png", {"533"}, "No such file or directory", true},
        {nullptr, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "cancel");
        SaveHarness h;
        const std::size_t from = h.messageCount();
        std::string path;
        if (c.name) {
            path = h.save(c.name, c.answers);
        } else {
            h.host.saveAnswers.emplace_back(std::nullopt);
            h.viewer.savePicture();
        }
        EXPECT_EQ(h.host.prompts.size(), c.asked ? 1u : 0u);
        if (c.name) {
            EXPECT_FALSE(fs::exists(path));
        }
        const Texts logged = h.messagesSince(from);
        if (!c.reason) {
            EXPECT_TRUE(logged.empty());
            EXPECT_EQ(h.host.beeps, 0);
            continue;
        }
        ASSERT_EQ(h.host.failures.size(), 1u);
        EXPECT_EQ(h.host.failures[0].kind, Failure::Kind::Write);
        EXPECT_NE(h.host.failures[0].reason.find(c.reason), std::string::npos)
            << h.host.failures[0].reason;
        EXPECT_EQ(logged, (Texts{msg::pictureNotWritten(path, h.host.failures[0].reason)}));
        EXPECT_EQ(h.host.beeps, 1);
    }
}

} // namespace
} // namespace granoscope::testing
