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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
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

class FakeHost : public granoscope::Host {
  public:
    std::optional<std::string> nextPath;
    int beeps = 0;
    std::vector<std::string> messages;

    std::optional<std::string> chooseOpenFile(const granoscope::FileDialogRequest&) override
    {
        auto p = nextPath;
        nextPath.reset();
        return p;
    }
    std::string askText(const std::string&) override { return {}; }
    void beep() override { ++beeps; }
    void processEvents() override {}
    void showProgress() override {}
    void updateProgress(long long, double) override {}
    void closeProgress() override {}
    bool printImage(const QImage&) override { return false; }
    void copyImage(const QImage&) override {}
    void exitProgram() override {}
    void messageLogged(long long, const std::string& text) override { messages.push_back(text); }

    std::string lastMessage() const { return messages.empty() ? std::string() : messages.back(); }
};

// ---- the run every test starts from -------------------------------------------------------
// Two discs in grain 1, one disc in grain 2, a segment in grain 3; each step
// moves the discs down a little and turns them, so every step draws differently.

const std::string OutputHeader = "0.0 0 0\n"
                                 "1\n"
                                 "1 2 3 4 5 6\n"
                                 "0.0 10.0 0.0 8.0\n"
                                 "2 0 1\n";

std::string fixed1(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

std::string stepRecord(int n)
{
    const double dy = 0.1 * (n - 1);
    const std::string a = fixed1(0.1 * (n - 1));
    std::string s = std::to_string(n) + "\n";
    s += "1 0 2\n";
    s += "1 0.5 2.0 " + fixed1(2.0 - dy) + " " + a + "\n";
    s += "2 0.5 3.0 " + fixed1(2.0 - dy) + " " + a + "\n";
    s += "2 0 1\n";
    s += "3 1.0 6.0 " + fixed1(5.0 - 2 * dy) + " " + fixed1(0.5 + dy) + "\n";
    s += "3 0 1\n";
    s += "4 0.0 0.0 10.0 1.2E+0\n";
    return s;
}

std::string outputFile(int steps)
{
    std::string s = OutputHeader;
    for (int n = 1; n <= steps; ++n)
        s += stepRecord(n);
    return s;
}

// Contact step lines and records for steps 1..steps: two contacts a step.
std::string contactStepFile(int steps)
{
    std::string s;
    for (int n = 1; n <= steps; ++n)
        s += std::to_string(n) + " 1 1\n";
    return s;
}

std::string contactRecord(int n)
{
    std::string s = "1 2 2.5 " + fixed1(2.0 - 0.1 * (n - 1)) + " 0.0 -4.0 0\n";
    s += "2 3 4.2 3.5 0.9 -" + fixed1(1.0 + n) + " 0\n";
    return s;
}

std::string contactRecordFile(int steps)
{
    std::string s;
    for (int n = 1; n <= steps; ++n)
        s += contactRecord(n);
    return s;
}

const std::string InputFile = granoscope::testing::inputExample();

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string readingErrorAfter(const std::string& file, int step)
{
    return "Reading error in " + file + " after step " + std::to_string(step) +
           ". The file ends early or holds an item that is not a number.";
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

class RobustnessTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        viewer_.load();
    }

    std::string path(const std::string& name) const { return (fs::path(folder_) / name).string(); }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::string p = path(name);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
        return p;
    }

    void append(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path(name), std::ios::binary | std::ios::app);
        out << bytes;
    }

    void openOutput(const std::string& p)
    {
        host_.nextPath = p;
        viewer_.openOutputFile();
    }

    void openInput(const std::string& p)
    {
        host_.nextPath = p;
        viewer_.openInputFile();
    }

    // The viewer is usable: a good output file opens and draws its first step.
    void expectGoodOpenWorks()
    {
        const int beeps = host_.beeps;
        openOutput(write("out-ok.dat", outputFile(2)));
        EXPECT_EQ(host_.lastMessage(), msg::InitialDrawComplete);
        EXPECT_EQ(viewer_.controls().Label3, "1");
        EXPECT_EQ(host_.beeps, beeps);
        EXPECT_TRUE(viewer_.controls().Command12);
    }

    QTemporaryDir dir_;
    std::string folder_;
    FakeHost host_;
    Viewer viewer_{host_, fs::temp_directory_path().string()};
};

// ---- a run that is still being written ------------------------------------------------------

TEST_F(RobustnessTest, StepsAppendedDuringPlaybackAreShownByTheNextTick)
{
    openOutput(write("output.dat", outputFile(2)));
    ASSERT_EQ(viewer_.controls().Label3, "1");
    viewer_.start();

    viewer_.tick();
    EXPECT_EQ(viewer_.controls().Label3, "2");
    const QImage step2 = viewer_.pictureImage();

    // The simulation writes step 3 between two ticks.
    append("output.dat", stepRecord(3));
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
    append("output.dat", stepRecord(4));
    viewer_.start();
    viewer_.tick();
    EXPECT_EQ(viewer_.controls().Label3, "4");
    viewer_.stepByStep(); // nothing more yet: silently nothing
    EXPECT_EQ(viewer_.controls().Label3, "4");
    append("output.dat", stepRecord(5));
    viewer_.stepByStep();
    EXPECT_EQ(viewer_.controls().Label3, "5");
}

// ---- bad files at "Open Output.dat" and "Open Input.dat" ----------------------------------------

enum class Opener { Output, Input };

struct BadOpenCase {
    const char* name;
    Opener opener;
    // Makes the bad file (or folder) in the test folder and gives its path.
    std::string (*make)(const std::string& folder);
};

void PrintTo(const BadOpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class RobustnessBadOpen : public RobustnessTest,
                          public ::testing::WithParamInterface<BadOpenCase> {};

std::string writeTo(const std::string& folder, const std::string& name, const std::string& bytes)
{
    const std::string p = (fs::path(folder) / name).string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    return p;
}

const BadOpenCase BadOpenCases[] = {
    {"EmptyOutput", Opener::Output,
     [](const std::string& f) { return writeTo(f, "out-empty.dat", ""); }},
    {"EmptyInput", Opener::Input, [](const std::string& f) { return writeTo(f, "input.dat", ""); }},
    {"DirectoryAsOutput", Opener::Output,
     [](const std::string& f) {
         const std::string p = (fs::path(f) / "out-dir.dat").string();
         fs::create_directory(p);
         return p;
     }},
    {"DirectoryAsInput", Opener::Input,
     [](const std::string& f) {
         const std::string p = (fs::path(f) / "input-dir.dat").string();
         fs::create_directory(p);
         return p;
     }},
    {"UnreadableOutput", Opener::Output,
     [](const std::string& f) {
         const std::string p = writeTo(f, "out-lock.dat", outputFile(2));
         ::chmod(p.c_str(), 0);
         return p;
     }},
    {"UnreadableInput", Opener::Input,
     [](const std::string& f) {
         const std::string p = writeTo(f, "input.dat", InputFile);
         ::chmod(p.c_str(), 0);
         return p;
     }},
    // "1.2E+" lacks its exponent digits: no number, so the first step cannot be read.
    {"OutputCutInsideANumber", Opener::Output,
     [](const std::string& f) {
         const std::string text = outputFile(1);
         return writeTo(f, "out-cut.dat", text.substr(0, text.size() - 2));
     }},
    {"OutputEndingAfterItsHeader", Opener::Output,
     [](const std::string& f) { return writeTo(f, "out-head.dat", OutputHeader); }},
    {"InputCutInTheLastElement", Opener::Input,
     [](const std::string& f) {
         return writeTo(f, "input.dat", InputFile.substr(0, InputFile.size() - 5));
     }},
    // A Windows-1252 e acute inside a line, as a hand-edited comment leaves it.
    {"OutputWithWindows1252Byte", Opener::Output,
     [](const std::string& f) {
         std::string text = outputFile(2);
         text.insert(text.find("0.0 10.0 0.0 8.0") + 3, "\xe9");
         return writeTo(f, "out-1252.dat", text);
     }},
    {"InputWithWindows1252Byte", Opener::Input,
     [](const std::string& f) {
         std::string text = InputFile;
         text.insert(text.find("6.0 5.0 0.5") + 4, "\xe9");
         return writeTo(f, "input.dat", text);
     }},
};

TEST_P(RobustnessBadOpen, ReportsTheReadingErrorKeepsThePictureAndStaysUsable)
{
    const BadOpenCase& c = GetParam();
    const bool unreadable = std::string(c.name).rfind("Unreadable", 0) == 0;
    if (unreadable && ::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";

    openOutput(write("out-ok.dat", outputFile(2)));
    ASSERT_EQ(host_.lastMessage(), msg::InitialDrawComplete);
    const QImage before = viewer_.pictureImage();
    const auto controlsBefore = viewer_.controls();
    const int beeps = host_.beeps;

    const std::string bad = c.make(folder_);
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
    const std::string step2 = stepRecord(2);
    const auto at = text.find(step2);
    text.insert(at + step2.find("3.0 1.9") + 3, "\xe9");
    return text;
}

const BadStepCase BadStepCases[] = {
    {"OutputCutInsideANumber", cutInsideLastNumber(outputFile(2)), "", "", "output.dat"},
    {"OutputEndingInsideARecord", outputFile(2).substr(0, outputFile(2).size() - 12), "", "",
     "output.dat"},
    {"OutputWithWindows1252Byte", withByteInStep2(outputFile(2)), "", "", "output.dat"},
    {"RecordFileShorterThanOutput", outputFile(2), contactStepFile(2), contactRecordFile(1),
     "cont.dat"},
    {"StepFileShorterThanOutput", outputFile(2), contactStepFile(1), contactRecordFile(2),
     "cont2.dat"},
    {"MoreThan40000ContactsFirstCount", outputFile(2), contactStepFile(1) + "2 40001 0\n",
     contactRecordFile(2), "cont2.dat"},
    {"MoreThan40000ContactsInAll", outputFile(2), contactStepFile(1) + "2 30000 10001\n",
     contactRecordFile(2), "cont2.dat"},
    {"ContactRecordWithWindows1252Byte", outputFile(2), contactStepFile(2),
     contactRecord(1) + "1 2 2.5 1.9\xe9 0.0 -4.0 0\n2 3 4.2 3.5 0.9 -3.0 0\n", "cont.dat"},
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
    write("cont.dat", contactRecordFile(2));
    openOutput(write("output.dat", outputFile(2)));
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
    openOutput(write("out-ok.dat", outputFile(2)));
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
    struct Run {
        QTemporaryDir dir;
        FakeHost host;
        Viewer viewer{host, fs::temp_directory_path().string()};
        std::vector<QImage> pictures;
        std::vector<std::string> labels;
    };
    Run lf, cr;
    for (Run* r : {&lf, &cr}) {
        ASSERT_TRUE(r->dir.isValid());
        const bool windows = r == &cr;
        auto put = [&](const std::string& name, const std::string& text) {
            return writeTo(r->dir.path().toStdString(), name, windows ? crlf(text) : text);
        };
        put("cont2.dat", contactStepFile(4));
        put("cont.dat", contactRecordFile(4));
        r->viewer.load();
        r->host.nextPath = put("input.dat", InputFile);
        r->viewer.openInputFile();
        r->pictures.push_back(r->viewer.pictureImage());
        r->host.nextPath = put("output.dat", outputFile(4));
        r->viewer.openOutputFile();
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
    write("cont2.dat", contactStepFile(10));
    write("cont.dat", contactRecordFile(10));
    openOutput(write("output.dat", outputFile(10)));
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
