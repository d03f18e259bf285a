// SPDX-License-Identifier: MIT
// granoscope-render: its argument parser, and runs on small files whose frames
// and logs are compared with the same viewer driven directly through the
// window's handlers.

#include "cli/render_command.h"
#include "cli/render_options.h"
#include "contacts/contact_reader.h"
#include "model/model_readers.h"
#include "viewer/messages.h"
#include "viewer_test_support.h"
#include "render_command_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <streambuf>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace granoscope {
namespace {

using testing::CommandResult;
using testing::FakeHost;
using testing::readText;
using testing::run;
using testing::samePicture;
using testing::splitLines;
using testing::TempDir;

namespace fs = std::filesystem;

// ---- helpers ---------------------------------------------------------------------------

// What the log file must hold for these messages: "[n]text", oldest first.
std::vector<std::string> numbered(const FakeHost& host)
{
    // The number comes from the host's own record, not from the position in the list, so a
    // comparison with a log file checks the numbering as well as the texts.
    std::vector<std::string> lines;
    for (const auto& [n, text] : host.messages)
        lines.push_back("[" + std::to_string(n) + "]" + text);
    return lines;
}

// QImage gives a null image when the file is missing or cannot be decoded. The check is an EXPECT
// because ASSERT macros return without a value and so cannot stand in a function that returns one.
// The null image still goes back to the caller.
QImage loadFrame(const std::string& path)
{
    QImage image(QString::fromStdString(path));
    EXPECT_FALSE(image.isNull()) << "cannot read " << path;
    return image;
}

// The names of the frame files in a folder, sorted.
std::vector<std::string> frameFiles(const std::string& dir)
{
    // directory_iterator throws when the folder does not exist, so a caller has to be sure that it
    // does.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // This tests the prefix alone: rfind with position 0 can match only at the start. A folder
        // named temp1002.bmp is therefore listed too, and a test that puts one there has to filter
        // it out.
        if (name.rfind("temp", 0) == 0)
            names.push_back(name);
    }
    // The iterator gives names in no set order. Sorting them as text is also sorting by number as
    // long as the numbers have four digits.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> expectedFrameNames(int count, const char* extension = ".bmp")
{
    // Numbering starts at 1001, so a count of 2 gives temp1001 and temp1002. A count of 0 gives an
    // empty list, which stands for a run that writes nothing.
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back("temp" + std::to_string(1000 + i) + extension);
    return names;
}

// A viewer driven directly, as the window drives it.
struct Reference {
    // The host must stay declared before the viewer: members are initialised in the order of
    // declaration, and the viewer's initialiser uses the host.
    FakeHost host;
    Viewer viewer{host, fs::temp_directory_path().string()};

    // load() runs before a test can reach any handler, so two References begin in the same state
    // and their pictures and messages can be compared.
    Reference() { viewer.load(); }
    void openInput(const std::string& path)
    {
        // The path is handed to the host before the handler runs, because the handler takes no
        // argument and gets its file from the host.
        host.chooseFile(path);
        viewer.openInputFile();
    }
    void openOutput(const std::string& path)
    {
        host.chooseFile(path);
        viewer.openOutputFile();
    }
};

// A run folder with the step run and its contact files under the names that
// "output.dat" selects, plus the input file of the same packing.
struct RunFolder {
    // The paths below point into this folder, and the constructor fills them from what dir.write
    // returns.
    TempDir dir;
    std::string output, input, frames;

    explicit RunFolder(int steps)
    {
        // The step count is shared by the run and both contact files, so the three agree until a
        // test rewrites one of them. The paths of the contact files are not kept: the command
        // finds those files from the output file's name, and tests reach them through dir.file.
        output = dir.write("output.dat", testing::stepOutput(steps));
        dir.write("cont.dat", testing::stepCont(steps));
        dir.write("cont2.dat", testing::stepCont2(steps));
        input = dir.write("input.dat", testing::inputExample());
        frames = dir.path() + "/frames";
        // The folder exists from the start so that frameFiles can list it even after a run that
        // failed before its first frame.
        fs::create_directory(frames);
    }
};

// ---- arguments -------------------------------------------------------------------------

TEST(RenderArgs, GoodCommandLinesGiveTheirOptions)
{
    TempDir outDir;
    // The text built here is "1,2,...,20", with no comma after the last number because an empty
    // item is an error. Twenty numbers are the longest list the parser accepts; the usage error
    // test goes one further.
    const std::string twentyOne = [] {
        std::string s;
        for (int i = 1; i <= 20; ++i)
            s += std::to_string(i) + (i < 20 ? "," : "");
        return s;
    }();
    // The check receives the parsed options and runs only after the parse has succeeded, so it
    // never looks at the options of a refused command line.
    struct Case {
        std::vector<std::string> args;
        std::function<void(const RenderOptions&)> check;
    };
    const std::vector<Case> cases = {
        {{"out-1.dat"},
         [](const RenderOptions& o) {
             // One bare name sets the output file and leaves the rest at its defaults. Options
             // without a default value, such as the input file and the contact choice, stay unset
             // and test as false.
             EXPECT_EQ(o.output, "out-1.dat");
             EXPECT_FALSE(o.input);
             EXPECT_FALSE(o.contacts);
             EXPECT_EQ(o.nskip, 0);
             EXPECT_EQ(o.format, FrameFormat::Bmp);
             EXPECT_FALSE(o.first || o.bars || o.noColor || o.quiet);
             EXPECT_EQ(o.jobs, 1);
         }},
        {{"--jobs", "3", "o.dat"}, [](const RenderOptions& o) { EXPECT_EQ(o.jobs, 3); }},
        {{"--jobs=auto", "o.dat"},
         [](const RenderOptions& o) {
             // hardware_concurrency may return 0 when the number of processors is not known. The
             // clamp turns that into one job, and it holds large machines to MaxJobs.
             EXPECT_EQ(o.jobs, std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                          MaxJobs));
         }},
        {{"--input", "in.dat"},
         [](const RenderOptions& o) {
             // An input file is enough for a run, and the output stays unset rather than taking
             // over the input's name.
             EXPECT_EQ(o.input, "in.dat");
             EXPECT_FALSE(o.output);
         }},
        {{"--contacts=select", "--ratio", "1.5", "o.dat"},
         [](const RenderOptions& o) {
             // An option may carry its value after an equals sign or as the next argument; this
             // case uses one form of each.
             EXPECT_EQ(o.contacts, ContactChoice::Select);
             // The ratio is kept as the text that was typed. It is still checked as a number
             // during parsing, as the refusals of "abc" and "1e39" in the next test show.
             EXPECT_EQ(o.ratio, "1.5");
         }},
        {{"--contacts", "no", "--input", "in.dat"},
         [](const RenderOptions& o) { EXPECT_EQ(o.contacts, ContactChoice::No); }},
        {{"--nskip", "3", "o.dat"}, [](const RenderOptions& o) { EXPECT_EQ(o.nskip, 3); }},
        {{"--nskip", "32767", "o.dat"}, [](const RenderOptions& o) { EXPECT_EQ(o.nskip, 32767); }},
        {{"--exception", "12,7", "o.dat"},
         [](const RenderOptions& o) {
             // The grain numbers keep the order of the command line: 12 stays ahead of 7.
             EXPECT_EQ(o.exceptions, (std::vector<std::string>{"12", "7"}));
         }},
        // A grain number of 0 or less is stored and closes the list: fine as the last one.
        {{"--exception", "3,0", "o.dat"},
         [](const RenderOptions& o) {
             EXPECT_EQ(o.exceptions, (std::vector<std::string>{"3", "0"}));
         }},
        {{"--exception", twentyOne, "o.dat"},
         [](const RenderOptions& o) { EXPECT_EQ(o.exceptions.size(), 20u); }},
        // A repeated --exception adds to the list.
        {{"--exception", "4", "--exception=5,6", "o.dat"},
         [](const RenderOptions& o) {
             // Both spellings of the option feed one list, in the order given, so 4 comes before 5
             // and 6.
             EXPECT_EQ(o.exceptions, (std::vector<std::string>{"4", "5", "6"}));
         }},
        {{"--periodic", "-1,1e30", "o.dat"},
         [](const RenderOptions& o) { EXPECT_EQ(o.periodicY, "1e30"); }},
        // A folder that does not exist yet is created by the run, not refused here.
        {{"--out", "not/there/yet", "o.dat"},
         [](const RenderOptions& o) { EXPECT_EQ(o.outDir, "not/there/yet"); }},
        {{"--periodic", "2.5", "o.dat"},
         [](const RenderOptions& o) {
             // A single width sets the first value, and the second becomes "0" rather than staying
             // empty. The run can then give two answers where the window asks two questions.
             EXPECT_EQ(o.periodicX, "2.5");
             EXPECT_EQ(o.periodicY, "0");
         }},
        {{"--periodic=2.5,0.1", "o.dat"},
         [](const RenderOptions& o) {
             EXPECT_EQ(o.periodicX, "2.5");
             EXPECT_EQ(o.periodicY, "0.1");
         }},
        {{"--view", "normal", "--numbers", "element", "--bars", "--no-color", "--first", "--format",
          "png", "--log", "-", "--quiet", "o.dat"},
         [](const RenderOptions& o) {
             // Flags and options with values are mixed here to show that a flag does not swallow
             // the argument after it. The single "-" is a valid value for --log, although it is
             // refused as the name of a file to read.
             EXPECT_EQ(o.view, ViewChoice::Normal);
             EXPECT_EQ(o.numbers, NumbersChoice::Element);
             EXPECT_TRUE(o.bars && o.noColor && o.first && o.quiet);
             EXPECT_EQ(o.format, FrameFormat::Png);
             EXPECT_EQ(o.logFile, "-");
         }},
        {{"--view", "combined", "--numbers", "grain", "o.dat"},
         [](const RenderOptions& o) {
             EXPECT_EQ(o.view, ViewChoice::Combined);
             EXPECT_EQ(o.numbers, NumbersChoice::Grain);
         }},
        {{"--out", outDir.path(), "o.dat"},
         [&](const RenderOptions& o) { EXPECT_EQ(o.outDir, outDir.path()); }},
        // After "--" a name that looks like an option is the output file.
        {{"--", "--odd.dat"}, [](const RenderOptions& o) { EXPECT_EQ(o.output, "--odd.dat"); }},
    };
    for (const Case& c : cases) {
        const ParseResult r = parseRenderArgs(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The options mean something only when the action is Run, so the test stops here otherwise
        // and prints the parser's own reason.
        ASSERT_EQ(r.action, ParseResult::Action::Run) << r.error;
        c.check(r.options);
    }
}

TEST(RenderArgs, UsageErrorsExitWithTwoAndOneLineOfReason)
{
    // The three arguments become one --exception with 21 numbers and a file name. The table below
    // also reaches 21 with two options of 10 and 11 numbers, since the limit is on the joined
    // list.
    std::vector<std::string> tooMany(1, "--exception");
    tooMany.push_back("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21");
    tooMany.push_back("o.dat");
    // The reason is a fragment of the line on standard error, so a case can leave out the end of a
    // message that another case already gives in full.
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Some cases come close to each other on purpose. A 30-digit --nskip must get the message
    // about the limit, not the one about whole numbers, although it fits no integer type. A grain
    // number of 0 closes the exception list, so a 5 after it is refused, even when the 5 comes
    // from a second --exception.
    const std::vector<Case> cases = {
        {{"--bogus", "o.dat"}, "unknown option --bogus"},
        {{"--steps", "9:3", "o.dat"}, "--steps: FIRST is greater than LAST in \"9:3\""},
        {{"--steps", "x", "o.dat"}, "--steps: expected FIRST:LAST, got \"x\""},
        {{"--steps", "1:x", "o.dat"}, "--steps: expected FIRST:LAST with whole numbers"},
        {{"--steps", "1:2:3", "o.dat"}, "--steps: expected FIRST:LAST"},
        {{"--frames", "0:4", "o.dat"}, "--frames: numbers start at 1"},
        {{"--frames", "2.5:", "o.dat"}, "--frames: expected FIRST:LAST with whole numbers"},
        {{"--frames", "1:2", "--steps", "1:2", "o.dat"}, "cannot be given together"},
        {{"--frames", "1:2", "--first", "o.dat"}, "--frames and --first cannot be given together"},
        {{"--steps", "1:2", "--input", "i.dat"}, "--steps needs an output file"},
        {{"-x", "o.dat"}, "unknown option -x"},
        {{"o.dat", "--log"}, "option --log needs a value"},
        {{"--log", "--quiet", "o.dat"}, "option --log needs a value"},
        {{"--input=", "o.dat"}, "option --input needs a value"},
        {{"--bars=yes", "o.dat"}, "option --bars takes no value"},
        {{"--nskip", "-1", "o.dat"}, "--nskip: expected a whole number of 0 or more, got \"-1\""},
        {{"--jobs", "0", "o.dat"},
         "--jobs: expected a whole number from 1 to 64 or auto, got \"0\""},
        {{"--jobs", "65", "o.dat"}, "--jobs: expected a whole number from 1 to 64"},
        {{"--jobs", "two", "o.dat"}, "--jobs: expected a whole number from 1 to 64"},
        {{"--nskip", "1.5", "o.dat"}, "--nskip: expected a whole number"},
        {{"--nskip", "two", "o.dat"}, "--nskip: expected a whole number"},
        {{"--ratio", "abc", "o.dat"}, "--ratio: expected a number, got \"abc\""},
        {{"--ratio", "1e39", "o.dat"}, "--ratio: out of range (single precision), got \"1e39\""},
        {{"--periodic", "-1,1e308", "o.dat"},
         "--periodic: out of range (single precision), got \"1e308\""},
        {{"--nskip", "99999999", "o.dat"}, "--nskip: at most 32767, got \"99999999\""},
        {{"--nskip", "32768", "o.dat"}, "--nskip: at most 32767"},
        {{"--nskip", "123456789012345678901234567890", "o.dat"}, "--nskip: at most 32767"},
        {{"--contacts", "all", "o.dat"}, "--contacts: expected no|lines|select, got \"all\""},
        {{"--view", "flat", "o.dat"}, "--view: expected normal|combined"},
        {{"--numbers", "on", "o.dat"}, "--numbers: expected off|element|grain"},
        {{"--format", "jpg", "o.dat"}, "--format: expected bmp|png"},
        {{"--exception", "1,x", "o.dat"}, "--exception: expected a grain number, got \"x\""},
        {{"--exception", "1,,2", "o.dat"}, "--exception: expected a grain number, got \"\""},
        {{"--exception", "60000", "o.dat"}, "--exception: grain number out of range"},
        {{"--exception", "0,5", "o.dat"}, "\"5\" would never be read"},
        {{"--exception", "0", "--exception", "5", "o.dat"}, "\"5\" would never be read"},
        {{"--exception", "1,2,3,4,5,6,7,8,9,10", "--exception", "11,12,13,14,15,16,17,18,19,20,21",
          "o.dat"},
         "--exception: at most 20 grain numbers, got 21"},
        {tooMany, "--exception: at most 20 grain numbers, got 21"},
        {{"--periodic", "1,2,3", "o.dat"}, "--periodic: expected WX or WX,WY"},
        {{"--periodic", "wide", "o.dat"}, "--periodic: expected a number, got \"wide\""},
        {{}, "nothing to render"},
        {{"--quiet", "--first"}, "nothing to render"},
        {{"a.dat", "b.dat"}, "more than one output file: a.dat and b.dat"},
        {{"--input", "in.dat", "--contacts", "lines"}, "--contacts needs an output file"},
        {{"-"}, "standard input (\"-\") cannot be read as a run's file: give the file's name"},
        {{"--input", "-"}, "standard input (\"-\") cannot be read as a run's file"},
        {{"--import", "lammps", "-"}, "standard input (\"-\") cannot be read as a run's file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // These cases go through the whole command instead of the parser alone, because the exit
        // status and the two streams are part of what is checked.
        const CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        // A refused command line leaves standard output empty, so a caller that pipes it gets no
        // stray text.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("granoscope-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Exactly one newline means that the reason is a single line and that no usage text
        // follows it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(RenderArgs, HelpAndVersionGoToStandardOutput)
{
    // The unknown option stands after --help and the run still succeeds, so --help takes effect
    // before the rest of the line is judged.
    const CommandResult help = run({"--ratio", "2", "--help", "--bogus"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, renderUsage());
    // The first comparison would also hold for an empty or garbled usage text, because both sides
    // come from renderUsage(). This one pins its first line.
    EXPECT_EQ(help.out.rfind("Usage: granoscope-render [OPTIONS] [OUTPUT_FILE]\n", 0), 0u);
    EXPECT_EQ(help.err, "");

    const CommandResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The std::string comes first so that the plus signs join text; two string literals cannot be
    // added.
    EXPECT_EQ(version.out, std::string("granoscope-render ") + GRANOSCOPE_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// ---- the frame series ------------------------------------------------------------------

// A whole run: frames as "Successive bmps" writes them, each one pixel for pixel
// the picture that the window's animation shows at that frame, and a log equal
// to that of the same commands given in the window.
TEST(RenderRun, FrameSeriesEqualsTheWindowsPicturesAndLog)
{
    // A drawn step becomes a frame when the file holds another step after it. With 6 steps and
    // nskip 1, steps 1, 3 and 5 are drawn, and 5 is written because 6 follows. With 5 steps and
    // nskip 0, step 5 is drawn last, nothing follows, and 4 frames are left.
    struct Case {
        int steps, nskip, frames;
        bool finished; // the file ends inside a stride
        FrameFormat format;
        bool outFolder; // --out given; otherwise the frames go beside the output file
    };
    const Case cases[] = {
        {5, 0, 4, false, FrameFormat::Bmp, true}, // step 5 is drawn, not written
        {6, 1, 3, true, FrameFormat::Bmp, true},  // steps 1, 3, 5; step 6 read inside a stride
        {4, 0, 3, false, FrameFormat::Png, false},
        {1, 0, 0, false, FrameFormat::Bmp, true}, // a single step writes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("steps " + std::to_string(c.steps) + ", nskip " + std::to_string(c.nskip));
        RunFolder folder(c.steps);
        const std::string log = folder.dir.file("render.log");
        const bool png = c.format == FrameFormat::Png;
        std::vector<std::string> args{"--contacts", "lines", "--nskip",  std::to_string(c.nskip),
                                      "--log",      log,     "--format", png ? "png" : "bmp"};
        if (c.outFolder) {
            args.push_back("--out");
            args.push_back(folder.frames);
        }
        args.push_back(folder.output);
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Without --out the frames belong beside the output file, which is the top of the run's
        // folder.
        const std::string frameDir = c.outFolder ? folder.frames : folder.dir.path();
        const auto names = expectedFrameNames(c.frames, png ? ".png" : ".bmp");
        // The list must match before the pictures are compared, since the loop below loads a file
        // for each expected name.
        ASSERT_EQ(frameFiles(frameDir), names);
        if (!c.outFolder) {
            // The prepared folder has to stay empty here, which shows that the frames went to one
            // place only.
            EXPECT_TRUE(frameFiles(folder.frames).empty());
        }

        // Pictures: the window's animation, frame by frame.
        Reference window;
        window.openOutput(folder.output);
        // The window has no field for nskip, so the value is reached by pressing the button once
        // for each unit.
        for (int i = 0; i < c.nskip; ++i)
            window.viewer.nskipUp();
        // This click is the window's counterpart of "--contacts lines". It comes after the output
        // file is opened and before the animation starts, as the command does it.
        window.viewer.option2Click();
        window.viewer.start();
        QImage previous;
        for (std::size_t f = 0; f < names.size(); ++f) {
            SCOPED_TRACE(names[f]);
            const QImage frame = loadFrame(frameDir + "/" + names[f]);
            // The first comparison happens before any tick, because start() already shows the
            // first frame. Frame f is therefore compared with the picture after f ticks.
            EXPECT_TRUE(samePicture(frame, window.viewer.pictureImage()));
            if (f > 0) { // the run moves, so comparing with the right frame matters
                EXPECT_FALSE(samePicture(frame, previous));
            }
            previous = frame;
            // The tick comes last in the loop. Moved above the comparison, it would set each file
            // against the picture that follows it.
            window.viewer.tick();
        }

        // Log: the same commands, with "Successive bmps" writing elsewhere.
        TempDir elsewhere;
        // The log needs a viewer of its own. The one above was run as an animation, while the
        // command's log must equal that of a "Successive bmps" export.
        Reference same;
        same.openOutput(folder.output);
        for (int i = 0; i < c.nskip; ++i)
            same.viewer.nskipUp();
        same.viewer.option2Click();
        // The folder is set before the export starts. Otherwise the export could write its own
        // frames over the ones that the command has just produced.
        same.viewer.setFrameDirectory(elsewhere.path());
        same.viewer.successiveBmps();
        const auto lines = splitLines(readText(log));
        EXPECT_EQ(lines, numbered(same.host));
        // The calls below read the first line and use the line count as the last number, so an
        // empty log has to end the test here.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "[1]" + std::string(msg::StartUp));
        // Messages are numbered from 1, so the number equal to the line count belongs to the last
        // line. In a log of 7 lines the search is for "[7]" followed by the closing message.
        const bool finishedLogged =
            std::find(lines.begin(), lines.end(),
                      "[" + std::to_string(lines.size()) + "]" +
                          std::string(msg::AnimationFinished)) != lines.end();
        EXPECT_EQ(finishedLogged, c.finished);
        // The waiting message belongs to the window's export and must not reach a log, so each
        // line is searched for it at any position.
        for (const std::string& line : lines)
            EXPECT_EQ(line.find(msg::ExportWaiting), std::string::npos);
    }
}

// One frame with the display options: the same picture and log as the window's
// handlers give when used in the order the usage text documents, whatever the
// order on the command line.
TEST(RenderRun, DisplayOptionsActAsTheWindowsControlsInTheDocumentedOrder)
{
    // The contact files carry the names that go with "output.dat", so the cases with --contacts
    // find them without naming them.
    TempDir dir;
    dir.write("cont.dat", testing::twoStepCont());
    dir.write("cont2.dat", testing::twoStepCont2());
    const std::string output = dir.write("output.dat", testing::twoStepOutput());
    const std::string input = dir.write("input.dat", testing::inputExample());

    // inWindow gives the handlers in the documented order, while args may list the options in
    // another one. withInput tells the reference to open the input file too, because its messages
    // are part of the log.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool withInput;
        std::function<void(Reference&)> inWindow;
        std::vector<std::string> expectedMessages; // checked independently of the reference
        // A picture the options must change; none: the run with no options at all.
        std::function<void(Reference&)> baseline = nullptr;
    };
    const std::vector<Case> cases = {
        {"normal view with bars",
         {"--bars", "--view", "normal"},
         false,
         [](Reference& w) {
             // The view is set before the bars although the command line names --bars first: the
             // documented order decides, not the typed one.
             w.viewer.viewNormal();
             w.viewer.barOn();
         },
         {}},
        {"exception list",
         {"--exception", "1,2"},
         false,
         [](Reference& w) {
             // Answers are queued before the handler is called, in the order in which it will ask
             // for them.
             w.host.answer("1");
             w.host.answer("2");
             w.viewer.viewException();
         },
         {"ngexc=1,  1", "ngexc=2,  2"}},
        {"periodic",
         {"--periodic", "3,0.1"},
         false,
         [](Reference& w) {
             // The second width shows up in the log as 0.100000001490116. That is the
             // single-precision number nearest to 0.1, written with 15 significant digits, so the
             // text depends on the value passing through a float.
             w.host.answer("3");
             w.host.answer("0.1");
             w.viewer.periodicOn();
         },
         {"widpbx=3", "widpby=0.100000001490116"}},
        {"element numbers",
         {"--numbers", "element"},
         false,
         [](Reference& w) { w.viewer.elementNumbersOn(); },
         {}},
        {"grain select with a ratio",
         {"--contacts", "select", "--ratio", "0.5"},
         false,
         [](Reference& w) {
             // The ratio is set before the contacts are selected, because the documented order
             // puts it there.
             w.host.answer("0.5");
             w.viewer.ratioButton();
             w.viewer.option3Click();
         },
         {"average fn and average relative rotation are:2.5 and 0.25"},
         // With ratio 1 only the elements of the one contact above 2.5 are drawn;
         // with 0.5 every element is in a strong contact.
         [](Reference& w) { w.viewer.option3Click(); }},
        {"everything that logs, reversed on the command line",
         {"--no-color", "--contacts", "lines", "--periodic", "3", "--exception", "1", "--view",
          "normal"},
         false,
         [](Reference& w) {
             // The sequence here is view, exception, periodic, contacts, colour, which is the
             // command line of this case read backwards.
             w.viewer.viewNormal();
             w.host.answer("1");
             w.viewer.viewException();
             w.host.answer("3");
             // The command line gives one width, but the window asks for two. The 0 is what the
             // command fills in for the second, and it appears in the log as widpby=0.
             w.host.answer("0");
             w.viewer.periodicOn();
             w.viewer.option2Click();
             w.viewer.colourButton();
         },
         {"ngexc=1,  1", "widpbx=3", "widpby=0"}},
        {"input file first",
         {"--numbers", "grain", "--input", input},
         true,
         [](Reference& w) { w.viewer.grainNumbersOn(); },
         {std::string(msg::DrawingComplete), std::string(msg::InitialDrawComplete)}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir frames;
        std::vector<std::string> args = c.args;
        // "--out" has to stay last in this list, since the folder pushed next is its value.
        for (const char* a : {"--first", "--log", "-", "--out"})
            args.push_back(a);
        args.push_back(frames.path());
        args.push_back(output);
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // --first limits the run to one frame although the file holds two steps.
        ASSERT_EQ(frameFiles(frames.path()), expectedFrameNames(1));

        Reference window;
        // The input file is opened before the output file. The log lists the messages in the order
        // of the two, so the reverse would not match.
        if (c.withInput)
            window.openInput(input);
        window.openOutput(output);
        c.inWindow(window);
        const QImage frame = loadFrame(frames.file("temp1001.bmp"));
        EXPECT_TRUE(samePicture(frame, window.viewer.pictureImage()));
        Reference without;
        without.openOutput(output);
        // A baseline leaves a single difference to be seen. For the ratio case it selects contacts
        // as well but keeps the ratio as it was, so a changed picture is due to the ratio and not
        // to the selection.
        if (c.baseline)
            c.baseline(without);
        // Without this check a case would also pass if the command and the handlers both ignored
        // the option.
        EXPECT_FALSE(samePicture(frame, without.viewer.pictureImage()))
            << "the options changed nothing";
        // "--log -" sends the log to standard output, so what the run printed is compared with the
        // messages of the window.
        EXPECT_EQ(splitLines(r.out), numbered(window.host));
        for (const std::string& text : c.expectedMessages) {
            // The texts are looked up in the window's messages, which were just compared with the
            // log. This catches a message that both sides lost together.
            const auto texts = window.host.messageTexts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
        }
    }
}

TEST(RenderRun, InputAloneWritesThePackingBesideTheInputFile)
{
    TempDir dir;
    // The input file sits one level down, so frames written beside it cannot be confused with
    // frames written to the top of the folder.
    const std::string input = dir.write("in/input.dat", testing::inputExample());
    const CommandResult r = run({"--input", input, "--bars", "--view", "normal"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(frameFiles(dir.path() + "/in"), expectedFrameNames(1));

    Reference window;
    window.openInput(input);
    // The view comes before the bars here too, against the order of the options above.
    window.viewer.viewNormal();
    window.viewer.barOn();
    const QImage frame = loadFrame(dir.file("in/temp1001.bmp"));
    EXPECT_TRUE(samePicture(frame, window.viewer.pictureImage()));
    // Something of the packing was drawn: not just the empty picture.
    Reference empty;
    EXPECT_FALSE(samePicture(frame, empty.viewer.pictureImage()));
}

// ---- failures --------------------------------------------------------------------------

// The line on standard error comes from the viewer's failure event: the file
// and the reason, whatever the window's message says.
TEST(RenderRun, UnreadableFilesExitWithOneAndSayWhichFileAndWhy)
{
    // prepare may damage the run's files before it returns the arguments. The messages hold the
    // path of a temporary folder that differs from run to run, so they are checked in fragments.
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(RunFolder&)> prepare; // returns the arguments
        int status;
        std::vector<std::string> fragments; // of the one line on standard error
        int framesLeft;
        std::string logTail = ""; // the last line of the log, when one is asked for
    };
    const std::vector<Case> cases = {
        {"missing output file",
         [](RunFolder& f) {
             return std::vector<std::string>{"--out", f.frames, f.dir.file("out-none.dat")};
         },
         1,
         {"granoscope-render: cannot open ", "/out-none.dat: No such file or directory"},
         0},
        {"output file ending after its header",
         [](RunFolder& f) {
             // Writing under the same name replaces the good run, so the command finds a full
             // header with no step behind it.
             f.dir.write("output.dat", testing::outputHeader());
             return std::vector<std::string>{"--out", f.frames, f.output};
         },
         1,
         {"granoscope-render: cannot read ", "/output.dat: line 6, column 1, item ",
          "found end of file"},
         0},
        {"third step cut short",
         [](RunFolder& f) {
             // The error lies in step 3, so the frames of steps 1 and 2 stay in the folder and the
             // log names step 2 as the last good one.
             f.dir.write("output.dat", testing::stepOutput({3, 1, true}));
             return std::vector<std::string>{"--out", f.frames, "--log", f.dir.file("render.log"),
                                             f.output};
         },
         1,
         {"granoscope-render: cannot read ", "/output.dat: line ", "found end of file"},
         2,
         "Reading error in output.dat after step 2. The file ends early or holds an item that is "
         "not a number."},
        {"gzip-compressed output file",
         [](RunFolder& f) {
             // The length is given because the text holds a zero byte. Built from the literal
             // alone, the string would end in front of it.
             f.dir.write("output.dat", std::string("\x1f\x8b\x08\x08\xf2\x9c$k\x00\x03", 10));
             return std::vector<std::string>{"--out", f.frames, f.output};
         },
         1,
         {"granoscope-render: cannot read ", "/output.dat: line 1, column 1, item 1: expected "
                                             "number for header, found gzip-compressed data "
                                             "(unpack the file first)"},
         0},
        {"missing contact files",
         [](RunFolder& f) {
             // Only one of the two contact files is removed, and the message has to name that one.
             // The run fails before its first frame, since the contacts are part of the picture.
             fs::remove(f.dir.file("cont.dat"));
             return std::vector<std::string>{"--contacts", "lines", "--out", f.frames, f.output};
         },
         1,
         {"granoscope-render: cannot open ", "/cont.dat: No such file or directory"},
         0},
        {"contact steps out of line",
         [](RunFolder& f) {
             // The second record starts with 3 where the run is at step 2. The first record still
             // fits, so one frame is written before the run stops.
             f.dir.write("cont2.dat", "1 1 0\n3 1 0\n3 1 0\n");
             return std::vector<std::string>{"--contacts", "lines",      "--out", f.frames,
                                             "--log",      "render.log", f.output};
         },
         1,
         {"granoscope-render: cannot read ", "/cont2.dat: its step numbers do not follow"},
         1,
         std::string(msg::ContactMismatch)},
        {"random-generation input",
         [](RunFolder& f) {
             f.dir.write("input.dat", testing::inputRandomGeneration());
             return std::vector<std::string>{"--input", f.input, "--out", f.frames};
         },
         1,
         {"granoscope-render: cannot read ", "/input.dat: it asks for a random generation"},
         0},
        {"missing input file",
         [](RunFolder& f) {
             // The output file given here is good, yet no frame is written: a failure on the input
             // file ends the run first.
             return std::vector<std::string>{"--input", f.dir.file("none.dat"), "--out", f.frames,
                                             f.output};
         },
         1,
         {"granoscope-render: cannot open ", "/none.dat: No such file or directory"},
         0},
        {"output file is a folder",
         [](RunFolder& f) {
             fs::create_directory(f.dir.file("out-d.dat"));
             return std::vector<std::string>{"--out", f.frames, f.dir.file("out-d.dat")};
         },
         1,
         {"granoscope-render: cannot open ", "/out-d.dat: it is a folder"},
         0},
        {"output file is a FIFO",
         [](RunFolder& f) {
             ::mkfifo(f.dir.file("out-f.dat").c_str(), 0600);
             // Nothing writes to this FIFO, and a plain open for reading would wait for a writer.
             // The command must look at the kind of file first, or the test would hang here.
             return std::vector<std::string>{"--out", f.frames, f.dir.file("out-f.dat")};
         },
         1,
         {"granoscope-render: cannot open ", "/out-f.dat: it is not a regular file"},
         0},
        {"a folder where the second frame goes",
         [](RunFolder& f) {
             // The folder makes the second frame fail after the first has been written, so one
             // frame remains.
             fs::create_directory(f.frames + "/temp1002.bmp");
             return std::vector<std::string>{"--out", f.frames, f.output};
         },
         1,
         {"granoscope-render: cannot write ", "/temp1002.bmp: Is a directory"},
         1},
        {"a folder where the single frame goes",
         [](RunFolder& f) {
             // --first is tested by itself because a single frame must report a failed write just
             // as a series does.
             fs::create_directory(f.frames + "/temp1001.bmp");
             return std::vector<std::string>{"--first", "--out", f.frames, f.output};
         },
         1,
         {"granoscope-render: cannot write ", "/temp1001.bmp: Is a directory"},
         0},
        {"--steps starting beyond the last step",
         [](RunFolder& f) {
             // The range is well formed, so the parser accepts it. Only reading the run shows that
             // it ends at step 3, which makes this a failure with status 1 and not a usage error
             // with status 2.
             return std::vector<std::string>{"--steps", "4:", "--out", f.frames, f.output};
         },
         1,
         {"--steps starts at step 4, but the run ends at step 3"},
         0},
        {"--frames starting beyond the last frame",
         [](RunFolder& f) {
             // Three steps: the whole export writes the frames of steps 1 and 2.
             return std::vector<std::string>{"--frames", "3:9", "--out", f.frames, f.output};
         },
         1,
         {"--frames starts at frame 3, but the run has 2 frames"},
         0},
        // A file that cannot be created is a file error, as a frame's is.
        {"log file in a missing folder",
         [](RunFolder& f) {
             // The folder of a log file is not created for it, unlike the folder given to --out.
             return std::vector<std::string>{"--log", f.dir.file("none/render.log"), f.output};
         },
         1,
         {"granoscope-render: cannot write the log ",
          "/none/render.log: No such file or directory"},
         0},
        {"frame folder below a file",
         [](RunFolder& f) {
             // The parent of the wanted folder is a regular file, so creating the folder cannot
             // succeed.
             return std::vector<std::string>{"--out", f.input + "/frames", f.output};
         },
         1,
         {"granoscope-render: cannot create the folder ", "/input.dat/frames: Not a directory"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh run of three steps, which writes two frames when nothing goes
        // wrong. A file damaged by one case cannot reach the next.
        RunFolder folder(3);
        const auto here = fs::current_path();
        fs::current_path(folder.dir.path()); // "render.log" lands in the run's folder
        const CommandResult r = run(c.prepare(folder));
        // The current folder belongs to the whole process, so it is put back before the first
        // check that could leave the test.
        fs::current_path(here);
        EXPECT_EQ(r.status, c.status);
        for (const std::string& fragment : c.fragments)
            EXPECT_NE(r.err.find(fragment), std::string::npos) << fragment << " in " << r.err;
        // One newline shows that the failure is reported once, with no progress text or second
        // message around it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        auto frames = frameFiles(folder.frames);
        // A folder standing in for a frame is not a written frame.
        std::erase_if(frames, [&](const std::string& n) {
            return fs::is_directory(folder.frames + "/" + n);
        });
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(c.framesLeft));
        if (!c.logTail.empty()) {
            const auto lines = splitLines(readText(folder.dir.file("render.log")));
            ASSERT_FALSE(lines.empty());
            // The closing bracket ties the text to the place right after the message number, so
            // the number itself does not have to be known.
            EXPECT_NE(lines.back().find("]" + c.logTail), std::string::npos) << lines.back();
        }
    }
}

// ---- files written ---------------------------------------------------------------------

// The log or a frame that would replace a file the command reads is refused
// before anything is opened for writing; names do not matter, files do.
TEST(RenderRun, RefusesToOverwriteItsOwnInputs)
{
    // prepare sets up the clash and returns the arguments; the reason is the part of the message
    // that says which file is in danger.
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(RunFolder&)> prepare;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"log is the output file",
         [](RunFolder& f) {
             return std::vector<std::string>{"--log", f.output, f.output};
         },
         "is the output file"},
        {"log is a link to the input file",
         [](RunFolder& f) {
             // The log's path differs from the input's, and only following the link shows that
             // they are one file.
             fs::create_symlink(f.input, f.dir.file("link.log"));
             return std::vector<std::string>{"--log", f.dir.file("link.log"), "--input", f.input};
         },
         "is the input file"},
        {"log is another name of a contact file",
         [](RunFolder& f) {
             // A hard link has no target to follow, so comparing resolved paths would miss it. The
             // identity of the file on disk has to be compared.
             fs::create_hard_link(f.dir.file("cont2.dat"), f.dir.file("run.log"));
             return std::vector<std::string>{"--log", f.dir.file("run.log"), f.output};
         },
         "is the contact file"},
        {"statistics file is the contact step file of a run named by its case",
         [](RunFolder& f) {
             // A run named out-r2.dat reads cnt-r2.dat and cn2-r2.dat. They are protected although
             // no --contacts is given.
             const std::string output = f.dir.write("out-r2.dat", testing::stepOutput(3));
             f.dir.write("cnt-r2.dat", testing::stepCont(3));
             f.dir.write("cn2-r2.dat", testing::stepCont2(3));
             return std::vector<std::string>{"--stats", f.dir.file("cn2-r2.dat"), output};
         },
         "cn2-r2.dat is the contact file"},
        {"log is the output file reached through another folder name",
         [](RunFolder& f) {
             // The path leads through the frames folder and back up, so as text it differs from
             // the output file's path.
             return std::vector<std::string>{"--log", f.frames + "/../output.dat", f.output};
         },
         "is the output file"},
        {"a frame name is another name of the output file",
         [](RunFolder& f) {
             // Three steps write temp1001 and temp1002, yet a clash at temp1003 is refused too.
             // The check therefore covers more names than this run would use.
             fs::create_hard_link(f.output, f.frames + "/temp1003.bmp");
             return std::vector<std::string>{"--out", f.frames, f.output};
         },
         "/temp1003.bmp is the output file"},
        {"the input file is named as a frame beside it",
         [](RunFolder& f) {
             // Without --out the frames go beside the input file, and with --format png the first
             // of them would have the name of the input itself.
             const std::string input = f.dir.write("temp1001.png", testing::inputExample());
             return std::vector<std::string>{"--format", "png", "--input", input};
         },
         "/temp1001.png is the input file"},
        // Every written file is checked, against the inputs and each other.
        {"statistics file is the output file",
         [](RunFolder& f) {
             return std::vector<std::string>{"--stats", f.output, f.output};
         },
         "is the output file"},
        {"statistics file is a contact file through another folder name",
         [](RunFolder& f) {
             return std::vector<std::string>{"--stats", f.frames + "/../cont.dat", f.output};
         },
         "is the contact file"},
        {"log and statistics file are one new file",
         [](RunFolder& f) {
             // Neither path exists yet, so there is no file on disk to compare. The two names have
             // to be resolved to one place in the folder instead.
             return std::vector<std::string>{"--log", f.dir.file("run.txt"), "--stats",
                                             f.frames + "/../run.txt", f.output};
         },
         "are one file"},
        {"statistics file and movie are one file",
         [](RunFolder& f) {
             return std::vector<std::string>{"--stats", f.dir.file("m.mp4"), "--video",
                                             f.dir.file("m.mp4"), f.output};
         },
         "are one file"},
        {"log and movie are one file through a link",
         [](RunFolder& f) {
             // The old movie is there so that the link has something to point at.
             f.dir.write("m.webm", "an old movie");
             fs::create_symlink(f.dir.file("m.webm"), f.dir.file("link.webm"));
             return std::vector<std::string>{"--log", f.dir.file("link.webm"), "--video",
                                             f.dir.file("m.webm"), f.output};
         },
         "are one file"},
        {"statistics file named as a frame",
         [](RunFolder& f) {
             // No such frame exists yet. The clash is found from the name and the frame folder
             // alone.
             return std::vector<std::string>{"--stats", f.frames + "/temp1001.bmp", "--out",
                                             f.frames, f.output};
         },
         "has the name of a frame"},
        {"statistics file is another name of an old frame",
         [](RunFolder& f) {
             // Here the statistics file has an ordinary name of its own and is caught because it
             // is the same file on disk as an existing frame.
             f.dir.write("frames/temp1002.bmp", "an old frame");
             fs::create_hard_link(f.frames + "/temp1002.bmp", f.dir.file("stats.csv"));
             return std::vector<std::string>{"--stats", f.dir.file("stats.csv"), "--out", f.frames,
                                             f.output};
         },
         "/temp1002.bmp is the statistics file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder(3);
        // The clash must be in place before the contents are recorded, or the files that prepare
        // makes would count as changes.
        const auto args = c.prepare(folder);
        // Contents are kept by path, so the comparison also notices a file that was added or
        // removed, not just one that was rewritten.
        std::map<std::string, std::string> before;
        for (const auto& e : fs::recursive_directory_iterator(folder.dir.path()))
            if (e.is_regular_file())
                before[e.path().string()] = readText(e.path().string());
        const CommandResult r = run(args);
        // A clash counts as a usage error with status 2, unlike a file that cannot be read or
        // written, which gives 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("granoscope-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        std::map<std::string, std::string> after;
        for (const auto& e : fs::recursive_directory_iterator(folder.dir.path()))
            if (e.is_regular_file())
                after[e.path().string()] = readText(e.path().string());
        EXPECT_TRUE(before == after) << "a file changed";
    }
    // Logs and frames beside the inputs under names of their own are fine.
    RunFolder folder(3);
    // This run must succeed, so that a check refusing too much would be noticed. With no --out its
    // frames also land beside the output file.
    const CommandResult r = run({"--log", folder.dir.file("render.log"), folder.output});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(RenderRun, FrameFolderIsCreatedWithItsParents)
{
    RunFolder folder(3);
    // None of the three folders exists, so creating just the last one would not be enough.
    const std::string out = folder.dir.file("a/b/c");
    const CommandResult r = run({"--out", out, folder.output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frameFiles(out), expectedFrameNames(2));
}

// Frames go in under their name whole: a link of that name is replaced, not
// followed, and nothing else is left in the folder.
TEST(RenderRun, FramesReplaceLinksOfTheirNameAndLeaveNothingElse)
{
    RunFolder folder(3);
    const std::string victim = folder.dir.write("victim.txt", "keep me");
    // The link stands where the first frame goes. A write that followed it would put picture data
    // into victim.txt.
    fs::create_symlink(victim, folder.frames + "/temp1001.bmp");
    const CommandResult r = run({"--out", folder.frames, folder.output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(folder.frames + "/temp1001.bmp"));
    // The folder is listed without frameFiles, which keeps names starting with "temp" and would
    // hide a leftover file of any other name.
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(folder.frames))
        all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, expectedFrameNames(2));
}

// Paths are bytes: a folder whose name is no UTF-8 holds frames of every format.
TEST(RenderRun, FramesGoIntoFoldersWhoseNamesAreNotUtf8)
{
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        RunFolder folder(3);
        // The bytes ff and fe occur in no UTF-8 text. The "-" and the "t" also end the hex escapes
        // before them; a hex digit in their place would be read as part of the escape.
        const std::string odd = folder.dir.path() + "/fr\xff\xfe-\xe9t\xe9";
        const CommandResult r = run({"--format", format, "--out", odd, folder.output});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto names = frameFiles(odd);
        // The format is turned into a std::string so that the text is compared and not two
        // pointers.
        ASSERT_EQ(names, expectedFrameNames(2, format == std::string("png") ? ".png" : ".bmp"));
        for (const std::string& name : names) {
            // loadFrame cannot be used for this folder: it goes through QString, and bytes that
            // are not UTF-8 do not survive that. The file is read as bytes and decoded from memory
            // instead.
            const std::string bytes = readText(odd + "/" + name);
            QImage image;
            EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                           static_cast<int>(bytes.size())));
        }
    }
}

// A stream that takes `room` bytes, then fails as a full disk does.
class FullAfter : public std::streambuf {
  public:
    explicit FullAfter(std::size_t room) : room_(room) {}
    std::string taken;

  protected:
    // Takes as much as fits and reports that amount. With 100 bytes of room, a write of 60 leaves
    // 40; a second write of 60 stores 40 and returns 40. A count below n is what makes the ostream
    // go bad.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const auto fits = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
        taken.append(s, static_cast<std::size_t>(fits));
        room_ -= static_cast<std::size_t>(fits);
        if (fits < n)
            errno = ENOSPC;
        return fits;
    }
    // The class sets up no buffer area, so single characters arrive here one at a time and use up
    // the same room as longer writes.
    int_type overflow(int_type c) override
    {
        // An end-of-file argument carries no character to store. Any value other than end of file
        // reports success.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (room_ == 0) {
            errno = ENOSPC;
            return traits_type::eof();
        }
        taken.push_back(traits_type::to_char_type(c));
        --room_;
        return c;
    }

  private:
    // Bytes that can still be taken. Both write functions lower it, and it never goes below zero
    // because each checks it first.
    std::size_t room_;
};

// A log write that fails ends the run as a failed frame does: exit 1, the
// reason on standard error, and no further frames.
TEST(RenderRun, ALogWriteThatFailsStopsTheRun)
{
    // stopsEarly separates a log that fails in the middle of the run from one that fails at its
    // very start; it is read only when fails is set.
    struct Case {
        std::size_t room;
        int steps;
        bool fails, stopsEarly;
    };
    const Case cases[] = {
        {1u << 20, 30, false, false}, // room for the whole log
        {100, 30, true, false},       // full before the first frame's lines are out
        {3000, 100, true, true},      // full in the middle of the run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        RunFolder folder(c.steps);
        FullAfter buffer(c.room);
        std::ostream out(&buffer);
        std::ostringstream err;
        // The command is called directly because the test has to supply its own output stream, one
        // that can fail.
        const int status = renderCommand({"--contacts", "lines", "--format", "png", "--log", "-",
                                          "--out", folder.frames, folder.output},
                                         out, err);
        const auto frames = frameFiles(folder.frames).size();
        if (!c.fails) {
            EXPECT_EQ(status, 0) << err.str();
            // A series leaves out the picture of the last step, so 30 steps give 29 frames.
            EXPECT_EQ(frames, static_cast<std::size_t>(c.steps - 1));
            continue;
        }
        EXPECT_EQ(status, 1);
        // The whole text is compared, so the failure must be reported once and without any further
        // message.
        EXPECT_EQ(err.str(),
                  "granoscope-render: cannot write the log to standard output: No space left on "
                  "device\n");
        // The log is written out after every frame, so the run stops there.
        if (c.stopsEarly) {
            // With 100 steps a full run would write 99 frames. The count must lie strictly between
            // 1 and 99, which shows that the run got under way and then stopped.
            EXPECT_GT(frames, 1u);
            EXPECT_LT(frames, static_cast<std::size_t>(c.steps - 1));
        } else {
            // With 100 bytes of room the log is full at once. One frame may already be written by
            // then, but not a second.
            EXPECT_LE(frames, 1u);
        }
    }
}

// ---- progress --------------------------------------------------------------------------

TEST(RenderRun, ProgressLineOnlyOnATerminalForLongerRunsUnlessQuiet)
{
    // The line appears only when three things meet: a terminal, no --quiet and enough frames. Each
    // of the last three cases takes away one of them.
    struct Case {
        int steps;
        bool terminal, quiet, shown;
    };
    const Case cases[] = {
        {8, true, false, true},
        {8, true, true, false},
        {8, false, false, false},
        {3, true, false, false}, // two frames: over before a line would help
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("steps " + std::to_string(c.steps) + (c.terminal ? " terminal" : "") +
                     (c.quiet ? " quiet" : ""));
        RunFolder folder(c.steps);
        std::vector<std::string> args{"--out", folder.frames, folder.output};
        if (c.quiet)
            args.insert(args.begin(), "--quiet");
        const CommandResult r = run(args, c.terminal);
        ASSERT_EQ(r.status, 0);
        // The frames are counted in every case, since hiding the progress line must not change
        // what the run writes.
        ASSERT_EQ(frameFiles(folder.frames).size(), static_cast<std::size_t>(c.steps - 1));
        if (c.shown) {
            // Each update starts with a carriage return and so overwrites the one before it. With
            // 7 frames there is an update at 5 and a last one at 7.
            EXPECT_NE(r.err.find("\rgranoscope-render: 5 frames written, "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("\rgranoscope-render: 7 frames written, "), std::string::npos)
                << r.err;
            // The closing newline moves the cursor off the progress line, so whatever is printed
            // next starts on a line of its own.
            EXPECT_EQ(r.err.back(), '\n');
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

} // namespace
} // namespace granoscope

namespace granoscope {
namespace {

// Ranges of frames name their files as the whole export does and hold its bytes.
TEST(RenderRun, StepAndFrameRangesWriteTheWholeExportsFiles)
{
    // This full export supplies the names and bytes that the ranges are measured against, so it
    // uses the same options as they do.
    RunFolder whole(9);
    ASSERT_EQ(
        run({"--quiet", "--contacts", "lines", "--nskip", "1", "--out", whole.frames, whole.output})
            .status,
        0);
    const auto all = frameFiles(whole.frames);
    ASSERT_EQ(all.size(), 4u); // steps 1, 3, 5, 7 (step 9 is on screen at the end)
    // Frames 1 to 4 show steps 1, 3, 5 and 7. "--steps 3:6" therefore keeps steps 3 and 5, which
    // are temp1002 and temp1003, and "--steps 4:" begins with step 5. Step 2 is passed over by the
    // stride, so "2:2" names no frame.
    struct Case {
        std::vector<std::string> range;
        std::vector<std::string> names;
    } cases[] = {
        {{"--steps", "3:6"}, {"temp1002.bmp", "temp1003.bmp"}},
        {{"--steps", "4:"}, {"temp1003.bmp", "temp1004.bmp"}},
        {{"--steps", ":1"}, {"temp1001.bmp"}},
        {{"--steps", "2:2"}, {}},
        {{"--frames", "2:3"}, {"temp1002.bmp", "temp1003.bmp"}},
        {{"--frames", "4:"}, {"temp1004.bmp"}},
        {{"--frames", ":1"}, {"temp1001.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range[0] + " " + c.range[1]);
        // Each range writes to a folder of its own, so a frame left by another range cannot make
        // up for a missing one.
        RunFolder part(9);
        std::vector<std::string> args{"--quiet", "--contacts", "lines",    "--nskip",
                                      "1",       "--out",      part.frames};
        args.insert(args.end(), c.range.begin(), c.range.end());
        args.push_back(part.output);
        const CommandResult r = run(args);
        // A range inside the run that holds no drawn step still succeeds. Only a range that starts
        // beyond the end is an error.
        EXPECT_EQ(r.status, 0) << r.err;
        // The names keep the numbers of the full export: a range that starts at the second frame
        // begins with temp1002, not temp1001.
        EXPECT_EQ(frameFiles(part.frames), c.names);
        // Bytes are compared instead of pictures, which is stricter: the file header has to agree
        // too.
        for (const std::string& name : c.names)
            EXPECT_EQ(readText(part.frames + "/" + name), readText(whole.frames + "/" + name))
                << name;
    }
}

} // namespace
} // namespace granoscope
