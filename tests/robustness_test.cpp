// SPDX-License-Identifier: MIT
// The files a user really meets, through the headless viewer: a run that is
// still being written, files cut short or holding foreign bytes, contact files
// that do not match their output file, Windows line ends, and paths that are
// no readable file at all. Whatever the file, the viewer reports it with its
// own message, keeps the picture it showed and stays usable. A soak run checks
// that playing the same run over and over does not make the process grow.

#include "model/model_readers.h"
#include "model/number_stream.h"
#include "model/particle_model.h"
#include "viewer/host.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"
#include "viewer_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using granoscope::Viewer;
namespace fs = std::filesystem;
namespace msg = granoscope::msg;

// The run every test starts from is the sinking run of the shared test data:
// two discs in grain 1, one disc in grain 2, a segment in grain 3; each step
// moves the discs down a little and turns them, so every step draws differently.
using granoscope::testing::FakeHost;
using granoscope::testing::outputHeader;
using granoscope::testing::sinkingCont;
using granoscope::testing::sinkingCont2;
using granoscope::testing::sinkingContRecords;
using granoscope::testing::sinkingRun;
using granoscope::testing::sinkingStepRecord;
using granoscope::testing::TempDir;
using granoscope::testing::ViewerHarness;
using granoscope::testing::withCrLf;

const std::string InputFile = granoscope::testing::inputExample();

std::string readingErrorAfter(const std::string& file, int step)
{
    return msg::readingErrorAfterStep(file, step);
}

#if defined(__SANITIZE_ADDRESS__)
#define ROBUSTNESS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUSTNESS_UNDER_ASAN 1
#endif
#endif

#ifdef ROBUSTNESS_UNDER_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The memory the process holds, in kB: its resident size. Under
// AddressSanitizer freed blocks wait in a quarantine of up to 256 MB, so the
// resident size grows without any leak; there the live heap counts instead.
long long memoryInUseKilobytes()
{
#ifdef ROBUSTNESS_UNDER_ASAN
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long long kb = 0;
            fields >> kb;
            return kb;
        }
    }
    return -1;
#endif
}

// A started viewer with the harness's folder, host and openers under the
// names the tests below use.
class RobustnessTest : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& bytes) const
    {
        return run_.dir.write(name, bytes);
    }
    void append(const std::string& name, const std::string& bytes) const
    {
        run_.dir.append(name, bytes);
    }
    void openOutput(const std::string& p) { run_.openOutput(p); }
    void openInput(const std::string& p) { run_.openInput(p); }

    // The viewer is usable: a good output file opens and draws its first step.
    void expectGoodOpenWorks()
    {
        const int beeps = host_.beeps;
        openOutput(write("out-ok.dat", sinkingRun(2)));
        EXPECT_EQ(host_.lastMessage(), msg::InitialDrawComplete);
        EXPECT_EQ(viewer_.controls().Label3, "1");
        EXPECT_EQ(host_.beeps, beeps);
        EXPECT_TRUE(viewer_.controls().Command12);
    }

    ViewerHarness run_;
    FakeHost& host_ = run_.host;
    Viewer& viewer_ = run_.viewer;
};

// ---- a run that is still being written ------------------------------------------------------

TEST_F(RobustnessTest, StepsAppendedDuringPlaybackAreShownByTheNextTick)
{
    openOutput(write("output.dat", sinkingRun(2)));
    ASSERT_EQ(viewer_.controls().Label3, "1");
    viewer_.start();

    viewer_.tick();
    EXPECT_EQ(viewer_.controls().Label3, "2");
    const QImage step2 = viewer_.pictureImage();

    // The simulation writes step 3 between two ticks.
    append("output.dat", sinkingStepRecord(3));
    viewer_.tick();
    EXPECT_EQ(viewer_.controls().Label3, "3");
    EXPECT_EQ(viewer_.playback().ianim, 1);
    EXPECT_NE(viewer_.pictureImage(), step2);
    const QImage step3 = viewer_.pictureImage();

    // A tick that comes before the next step is written finds the end.
    viewer_.tick();
    EXPECT_EQ(host_.lastMessage(), msg::AnimationFinished);
    EXPECT_EQ(viewer_.playback().ianim, 0);
    EXPECT_EQ(viewer_.controls().Label3, "3");
    EXPECT_EQ(viewer_.pictureImage(), step3);

    // Once step 4 is there, "start" plays on from where the file was.
    append("output.dat", sinkingStepRecord(4));
    viewer_.start();
    viewer_.tick();
    EXPECT_EQ(viewer_.controls().Label3, "4");
    viewer_.stepByStep(); // nothing more yet: silently nothing
    EXPECT_EQ(viewer_.controls().Label3, "4");
    append("output.dat", sinkingStepRecord(5));
    viewer_.stepByStep();
    EXPECT_EQ(viewer_.controls().Label3, "5");
}

// ---- bad files at "Open Output.dat" and "Open Input.dat" ----------------------------------------

enum class Opener { Output, Input };

struct BadOpenCase {
    const char* name;
    Opener opener;
    // Makes the bad file (or folder) in the test folder and gives its path.
    std::string (*make)(const TempDir& dir);
};

void PrintTo(const BadOpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class RobustnessBadOpen : public RobustnessTest,
                          public ::testing::WithParamInterface<BadOpenCase> {};

const BadOpenCase BadOpenCases[] = {
    {"EmptyOutput", Opener::Output, [](const TempDir& d) { return d.write("out-empty.dat", ""); }},
    {"EmptyInput", Opener::Input, [](const TempDir& d) { return d.write("input.dat", ""); }},
    {"DirectoryAsOutput", Opener::Output,
     [](const TempDir& d) {
         const std::string p = d.file("out-dir.dat");
         fs::create_directory(p);
         return p;
     }},
    {"DirectoryAsInput", Opener::Input,
     [](const TempDir& d) {
         const std::string p = d.file("input-dir.dat");
         fs::create_directory(p);
         return p;
     }},
    {"UnreadableOutput", Opener::Output,
     [](const TempDir& d) {
         const std::string p = d.write("out-lock.dat", sinkingRun(2));
         ::chmod(p.c_str(), 0);
         return p;
     }},
    {"UnreadableInput", Opener::Input,
     [](const TempDir& d) {
         const std::string p = d.write("input.dat", InputFile);
         ::chmod(p.c_str(), 0);
         return p;
     }},
    // "1.2E+" lacks its exponent digits: no number, so the first step cannot be read.
    {"OutputCutInsideANumber", Opener::Output,
     [](const TempDir& d) {
         const std::string text = sinkingRun(1);
         return d.write("out-cut.dat", text.substr(0, text.size() - 2));
     }},
    {"OutputEndingAfterItsHeader", Opener::Output,
     [](const TempDir& d) { return d.write("out-head.dat", outputHeader()); }},
    {"InputCutInTheLastElement", Opener::Input,
     [](const TempDir& d) {
         return d.write("input.dat", InputFile.substr(0, InputFile.size() - 5));
     }},
    // A Windows-1252 e acute inside a line, as a hand-edited comment leaves it.
    {"OutputWithWindows1252Byte", Opener::Output,
     [](const TempDir& d) {
         std::string text = sinkingRun(2);
         text.insert(text.find("0.0 10.0 0.0 8.0") + 3, "\xe9");
         return d.write("out-1252.dat", text);
     }},
    {"InputWithWindows1252Byte", Opener::Input,
     [](const TempDir& d) {
         std::string text = InputFile;
         text.insert(text.find("6.0 5.0 0.5") + 4, "\xe9");
         return d.write("input.dat", text);
     }},
};

TEST_P(RobustnessBadOpen, ReportsTheReadingErrorKeepsThePictureAndStaysUsable)
{
    const BadOpenCase& c = GetParam();
    const bool unreadable = std::string(c.name).rfind("Unreadable", 0) == 0;
    if (unreadable && ::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";

    openOutput(write("out-ok.dat", sinkingRun(2)));
    ASSERT_EQ(host_.lastMessage(), msg::InitialDrawComplete);
    const QImage before = viewer_.pictureImage();
    const auto controlsBefore = viewer_.controls();
    const int beeps = host_.beeps;

    const std::string bad = c.make(run_.dir);
    if (c.opener == Opener::Output)
        openOutput(bad);
    else
        openInput(bad);

    EXPECT_EQ(host_.lastMessage(), msg::ReadingError);
    EXPECT_EQ(host_.beeps, beeps + 1);
    EXPECT_EQ(viewer_.ierr(), 0);
    EXPECT_EQ(viewer_.pictureImage(), before);
    // The controls keep the state of the good run.
    EXPECT_EQ(viewer_.controls().Command12, controlsBefore.Command12);
    EXPECT_EQ(viewer_.controls().Command3, controlsBefore.Command3);
    EXPECT_EQ(viewer_.model().nelem, 4);

    expectGoodOpenWorks();
    EXPECT_EQ(viewer_.pictureImage(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, RobustnessBadOpen, ::testing::ValuesIn(BadOpenCases),
                         [](const ::testing::TestParamInfo<BadOpenCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- bad steps met during playback ------------------------------------------------------------

struct BadStepCase {
    const char* name;
    std::string output, cont2, cont; // cont2/cont empty: played without contacts
    std::string failingFile;
};

std::string cutInsideLastNumber(std::string text)
{
    // "... 10.0 1.2E+0\n" becomes "... 10.0 1.2E+": no number any more.
    text.resize(text.size() - 2);
    return text;
}

std::string withByteInStep2(std::string text)
{
    const std::string step2 = sinkingStepRecord(2);
    const auto at = text.find(step2);
    text.insert(at + step2.find("3.0 1.9") + 3, "\xe9");
    return text;
}

const BadStepCase BadStepCases[] = {
    {"OutputCutInsideANumber", cutInsideLastNumber(sinkingRun(2)), "", "", "output.dat"},
    {"OutputEndingInsideARecord", sinkingRun(2).substr(0, sinkingRun(2).size() - 12), "", "",
     "output.dat"},
    {"OutputWithWindows1252Byte", withByteInStep2(sinkingRun(2)), "", "", "output.dat"},
    {"RecordFileShorterThanOutput", sinkingRun(2), sinkingCont2(2), sinkingCont(1), "cont.dat"},
    {"StepFileShorterThanOutput", sinkingRun(2), sinkingCont2(1), sinkingCont(2), "cont2.dat"},
    {"MoreThan40000ContactsFirstCount", sinkingRun(2), sinkingCont2(1) + "2 40001 0\n",
     sinkingCont(2), "cont2.dat"},
    {"MoreThan40000ContactsInAll", sinkingRun(2), sinkingCont2(1) + "2 30000 10001\n",
     sinkingCont(2), "cont2.dat"},
    {"ContactRecordWithWindows1252Byte", sinkingRun(2), sinkingCont2(2),
     sinkingContRecords(1) + "1 2 2.5 1.9\xe9 0.0 -4.0 0\n2 3 4.2 3.5 0.9 -3.0 0\n", "cont.dat"},
};

void PrintTo(const BadStepCase& c, std::ostream* os)
{
    *os << c.name;
}

class RobustnessBadStep : public RobustnessTest,
                          public ::testing::WithParamInterface<BadStepCase> {};

TEST_P(RobustnessBadStep, StopsPlaybackWithTheStepMessageAndKeepsThePicture)
{
    const BadStepCase& c = GetParam();
    const bool contacts = !c.cont2.empty();
    if (contacts) {
        write("cont2.dat", c.cont2);
        write("cont.dat", c.cont);
    }
    openOutput(write("output.dat", c.output));
    ASSERT_EQ(host_.lastMessage(), msg::InitialDrawComplete);
    if (contacts) {
        viewer_.option2Click();
        ASSERT_EQ(viewer_.controls().contactOption, 2);
        ASSERT_EQ(host_.lastMessage(), msg::InitialDrawComplete);
        ASSERT_EQ(viewer_.contacts().ncont, 2);
    }
    const QImage before = viewer_.pictureImage();
    const int beeps = host_.beeps;

    viewer_.start();
    viewer_.tick();

    EXPECT_EQ(host_.lastMessage(), readingErrorAfter(c.failingFile, 1));
    EXPECT_EQ(host_.beeps, beeps + 1);
    EXPECT_EQ(viewer_.playback().ianim, 0);
    EXPECT_EQ(viewer_.controls().Label3, "1");
    EXPECT_EQ(viewer_.pictureImage(), before);
    // What the picture shows is what the model holds: step 1, its contacts.
    EXPECT_EQ(viewer_.model().istep, 1);
    EXPECT_DOUBLE_EQ(viewer_.model().ye[1], 2.0);
    EXPECT_EQ(viewer_.contacts().ncont, contacts ? 2 : 0);

    // "Reset" brings the run back to its first step.
    viewer_.reset();
    EXPECT_EQ(host_.lastMessage(), msg::InitialDrawComplete);
    EXPECT_EQ(viewer_.pictureImage(), before);

    // "step by step" meets the same error with the same message.
    viewer_.stepByStep();
    EXPECT_EQ(host_.lastMessage(), readingErrorAfter(c.failingFile, 1));
    EXPECT_EQ(viewer_.pictureImage(), before);

    expectGoodOpenWorks();
}

INSTANTIATE_TEST_SUITE_P(Files, RobustnessBadStep, ::testing::ValuesIn(BadStepCases),
                         [](const ::testing::TestParamInfo<BadStepCase>& info) {
                             return std::string(info.param.name);
                         });

// A first step with more contacts than a step can hold: "draw lines" reads
// the first step twice, gives up with the rewind's message and writes nothing
// beyond the contact arrays.
TEST_F(RobustnessTest, TooManyContactsInTheFirstStepEndTheRewind)
{
    // The second attempt reads on in the step file and finds its end.
    write("cont2.dat", "1 40000 1\n");
    write("cont.dat", sinkingCont(2));
    openOutput(write("output.dat", sinkingRun(2)));
    const QImage before = viewer_.pictureImage();

    viewer_.option2Click();

    EXPECT_EQ(host_.lastMessage(), msg::RewindReadingError);
    EXPECT_LE(viewer_.contacts().ncont, granoscope::ContactState::MaxContact);
    EXPECT_EQ(viewer_.pictureImage(), before);
    expectGoodOpenWorks();
}

// ---- grain counts whose sums leave the 32-bit range
// ------------------------------------------------ Each count fits 32 bits, but ng1 + ng2 or the
// total does not. The readers used to let the total wrap: -2147483648, 0, -1 became 2147483647
// grains and the grain loop wrote past the grain arrays; 2147483647, 2, -2147483648 gave one grain
// but an overflowing ng1 + ng2 in the kind bookkeeping.

struct GrainCountCase {
    const char* name;
    const char* counts;
};

const GrainCountCase GrainCountCases[] = {
    {"TotalBelowTheRange", "-2147483648 0 -1"},
    {"FirstTwoKindsAboveTheRange", "2147483647 2 -2147483648"},
    {"FirstTwoKindsBelowTheRange", "-2147483648 -1 2147483647"},
};

void PrintTo(const GrainCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class RobustnessGrainCounts : public ::testing::TestWithParam<GrainCountCase> {};

TEST_P(RobustnessGrainCounts, AreAReadingErrorInBothReaders)
{
    using namespace granoscope;
    const std::string counts = GetParam().counts;
    // One disc grain follows, so a reader that accepts the counts reads the file to its end.
    auto input = NumberStream::fromText("1 0 0\n0 0 0\n0\n0 10 0 8 0\n" + counts +
                                        "\n1 0 1\n0 0 0\n1 0.5 2 2 0\n");
    ParticleModel fromInput;
    EXPECT_THROW(readInputFile(*input, fromInput, [](const std::string&) {}), ReadError);

    auto output =
        NumberStream::fromText("0 0 0\n0\n0 10 0 8\n" + counts + "\n1\n1 0 1\n1 0.5 2 2 0\n");
    ParticleModel fromOutput;
    EXPECT_THROW(readOutputHeader(*output, fromOutput), ReadError);
    EXPECT_LE(fromOutput.ngrain, ParticleModel::MaxElement);
}

INSTANTIATE_TEST_SUITE_P(Files, RobustnessGrainCounts, ::testing::ValuesIn(GrainCountCases),
                         [](const ::testing::TestParamInfo<GrainCountCase>& info) {
                             return std::string(info.param.name);
                         });

// The wrapped total through "Open Output.dat", with more grain records than
// the grain arrays hold, as a long run's file has them.
TEST_F(RobustnessTest, WrappedGrainTotalIsAReadingErrorNotAWritePastTheGrains)
{
    openOutput(write("out-ok.dat", sinkingRun(2)));
    const QImage before = viewer_.pictureImage();

    std::string text = "0 0 0\n0\n0 10 0 8\n-2147483648 0 -1\n1\n";
    for (int g = 0; g <= granoscope::ParticleModel::MaxElement; ++g)
        text += "0 0 0\n";
    openOutput(write("out-wrap.dat", text));

    EXPECT_EQ(host_.lastMessage(), msg::ReadingError);
    EXPECT_EQ(viewer_.pictureImage(), before);
    EXPECT_EQ(viewer_.model().ngrain, 3);
    expectGoodOpenWorks();
}

// ---- exponents with many figures -----------------------------------------------------------
// The scanner's quick path summed every figure of an exponent into an int
// before it checked their number, so "4.0E2147483648" overflowed it. Long
// exponents belong to the full parser, which reads them right.

struct LongExponentCase {
    const char* text;
    std::optional<double> value; // nothing: the item is no usable number
};

const LongExponentCase LongExponentCases[] = {
    {"4.0E2147483648", std::nullopt},
    {"8.0D0888888888888888888888888888888888888888", std::nullopt},
    {"7E99999", std::nullopt},
    {"1.5E00000000000000000000000001", 15.0},
    {"2.5d-00000000000000000000000001", 0.25},
    {"-3E0002", -300.0},
};

TEST(RobustnessNumbers, LongExponentsAreReadByTheFullParser)
{
    for (const LongExponentCase& c : LongExponentCases) {
        SCOPED_TRACE(c.text);
        // The item after the first one, when the bytes are already buffered.
        auto in = granoscope::NumberStream::fromText("1 " + std::string(c.text) + " 3\n");
        ASSERT_EQ(in->nextReal("first"), 1.0);
        if (c.value) {
            EXPECT_EQ(in->nextReal("value"), *c.value);
            EXPECT_EQ(in->nextInt16("next"), 3);
        } else {
            EXPECT_THROW(in->nextReal("value"), granoscope::ReadError);
        }
    }
}

// ---- Windows line ends -----------------------------------------------------------------------

TEST_F(RobustnessTest, CrLfFilesGiveTheSameResultsAsLfFiles)
{
    struct Run : ViewerHarness {
        std::vector<QImage> pictures;
        std::vector<std::string> labels;
    };
    Run lf, cr;
    for (Run* r : {&lf, &cr}) {
        const bool windows = r == &cr;
        auto put = [&](const std::string& name, const std::string& text) {
            return r->dir.write(name, windows ? withCrLf(text) : text);
        };
        put("cont2.dat", sinkingCont2(4));
        put("cont.dat", sinkingCont(4));
        r->openInput(put("input.dat", InputFile));
        r->pictures.push_back(r->viewer.pictureImage());
        r->openOutput(put("output.dat", sinkingRun(4)));
        r->viewer.option3Click();
        r->pictures.push_back(r->viewer.pictureImage());
        r->viewer.option2Click();
        r->viewer.start();
        while (r->viewer.playback().ianim != 0 && r->labels.size() < 10) {
            r->viewer.tick();
            r->pictures.push_back(r->viewer.pictureImage());
            r->labels.push_back(r->viewer.controls().Label3);
        }
    }
    EXPECT_EQ(cr.host.messages, lf.host.messages);
    EXPECT_EQ(lf.labels, (std::vector<std::string>{"2", "3", "4", "4"}));
    EXPECT_EQ(cr.labels, lf.labels);
    ASSERT_EQ(cr.pictures.size(), lf.pictures.size());
    for (std::size_t k = 0; k < lf.pictures.size(); ++k)
        EXPECT_EQ(cr.pictures[k], lf.pictures[k]) << "picture " << k;
    EXPECT_EQ(lf.host.lastMessage(), msg::AnimationFinished);
    EXPECT_EQ(cr.host.beeps, 0);
}

// ---- soak --------------------------------------------------------------------------------------

TEST_F(RobustnessTest, PlayingARunAThousandTimesKeepsMemoryFlat)
{
    write("cont2.dat", sinkingCont2(10));
    write("cont.dat", sinkingCont(10));
    openOutput(write("output.dat", sinkingRun(10)));
    viewer_.option2Click();
    ASSERT_EQ(viewer_.controls().contactOption, 2);

    long long after100 = 0;
    for (int loop = 1; loop <= 1000; ++loop) {
        viewer_.start();
        int ticks = 0;
        while (viewer_.playback().ianim != 0 && ticks < 20) {
            viewer_.tick();
            ++ticks;
        }
        ASSERT_EQ(ticks, 10) << "loop " << loop; // nine steps, then the end
        ASSERT_EQ(viewer_.controls().Label3, "10");
        viewer_.reset();
        ASSERT_EQ(viewer_.controls().Label3, "1");
        host_.messages.clear();
        if (loop == 100)
            after100 = memoryInUseKilobytes();
    }
    const long long after1000 = memoryInUseKilobytes();
    ASSERT_GT(after100, 0);
    EXPECT_LT(after1000 - after100, 4 * 1024)
        << "memory in use " << after100 << " kB -> " << after1000 << " kB";
    EXPECT_EQ(host_.beeps, 0);
}

} // namespace
