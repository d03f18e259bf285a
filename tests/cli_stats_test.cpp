// SPDX-License-Identifier: MIT
// granoscope-render --stats: the CSV of the contact statistics, compared step by
// step with the statistics lines of the log, and what an unwritable path does.

#include "cli/render_command.h"
#include "contacts/contact_reader.h"
#include "contacts/contact_statistics.h"
#include "viewer_test_support.h"
#include "render_command_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::CommandResult;
using testing::FakeHost;
using testing::readText;
using testing::run;
using testing::splitLines;
using testing::TempDir;

namespace fs = std::filesystem;

std::vector<std::string> splitCommas(const std::string& line)
{
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    return cells;
}

bool isAveragesLine(const std::string& text)
{
    return text.rfind(std::string(msg::AveragesPrefix), 0) == 0;
}

// The "[n]text" log file's statistics lines, without their numbers, oldest first.
std::vector<std::string> averagesInLog(const std::string& logText)
{
    std::vector<std::string> found;
    for (const std::string& line : splitLines(logText)) {
        const std::string text = line.substr(line.find(']') + 1);
        if (isAveragesLine(text))
            found.push_back(text);
    }
    return found;
}

// The statistics line the window logs for each step, paired with the step on
// screen: the run opened, "draw lines", "Reset", then "step by step" to its end.
struct LoggedStep {
    int step;
    std::string line;
};
std::vector<LoggedStep> windowSteps(const std::string& outputPath)
{
    FakeHost host;
    Viewer viewer(host, fs::temp_directory_path().string());
    viewer.load();
    host.chooseFile(outputPath);
    viewer.openOutputFile();
    viewer.option2Click();
    std::vector<LoggedStep> steps;
    std::size_t seen = host.messages.size();
    const auto collect = [&] {
        for (; seen < host.messages.size(); ++seen)
            if (isAveragesLine(host.messages[seen].second))
                steps.push_back({viewer.model().istep, host.messages[seen].second});
    };
    viewer.reset();
    collect();
    for (int guard = 0; guard < 100000; ++guard) {
        const int before = viewer.model().istep;
        viewer.stepByStep();
        if (viewer.model().istep == before)
            break;
        collect();
    }
    return steps;
}

// Per step of a contact file pair: ncon1, n2, the number of forces above the
// mean (ratio 1) and the largest force, counted straight from the files.
struct FileStep {
    int step, ncon1, n2, strong;
    double fnmax;
};
std::vector<FileStep> stepsInContactFiles(const std::string& cont2, const std::string& cont)
{
    std::ifstream steps(cont2), records(cont);
    std::vector<FileStep> out;
    FileStep s{};
    while (steps >> s.step >> s.ncon1 >> s.n2) {
        std::vector<double> fn;
        for (int i = 0; i < s.ncon1 + s.n2; ++i) {
            double e1, e2, x, y, a, f, seventh;
            records >> e1 >> e2 >> x >> y >> a >> f >> seventh;
            fn.push_back(-f);
        }
        if (fn.empty())
            continue;
        double sum = 0;
        for (double f : fn)
            sum += f;
        const double mean = sum / static_cast<double>(fn.size());
        s.strong = static_cast<int>(
            std::count_if(fn.begin(), fn.end(), [&](double f) { return f > mean; }));
        s.fnmax = *std::max_element(fn.begin(), fn.end());
        out.push_back(s);
    }
    return out;
}

// The bundled example run: every CSV row is the step that the window shows with
// that very statistics line, its counts are those of the contact files, and the
// command's own log carries the same lines in the same order.
TEST(RenderStats, CsvOfTheExampleRunMatchesTheLogStepByStep)
{
    const std::string ex = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/";
    TempDir dir;
    const std::string csv = dir.file("stats.csv"), log = dir.file("log.txt");
    const CommandResult r = run({"--contacts", "lines", "--quiet", "--out", dir.path(), "--stats",
                                 csv, "--log", log, ex + "out-ex.dat"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<std::string> lines = splitLines(readText(csv));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], statisticsCsvHeader());
    const std::vector<LoggedStep> window = windowSteps(ex + "out-ex.dat");
    const std::vector<FileStep> files = stepsInContactFiles(ex + "cn2-ex.dat", ex + "cnt-ex.dat");
    ASSERT_EQ(window.size(), 100u);
    ASSERT_EQ(files.size(), 100u);
    ASSERT_EQ(lines.size(), window.size() + 1);

    const std::vector<std::string> logged = averagesInLog(readText(log));
    ASSERT_GE(logged.size(), window.size());
    const std::size_t runStart = logged.size() - window.size(); // the frame pass comes last
    for (std::size_t i = 0; i < window.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const auto cells = splitCommas(lines[i + 1]);
        ASSERT_EQ(cells.size(), 7u);
        EXPECT_EQ(cells[0], std::to_string(window[i].step));
        EXPECT_EQ(std::string(msg::AveragesPrefix) + cells[3] + " and " + cells[4], window[i].line);
        EXPECT_EQ(logged[runStart + i], window[i].line);
        EXPECT_EQ(cells[0], std::to_string(files[i].step));
        EXPECT_EQ(cells[1], std::to_string(files[i].ncon1));
        EXPECT_EQ(cells[2], std::to_string(files[i].n2));
        EXPECT_EQ(cells[5], std::to_string(files[i].strong));
        EXPECT_EQ(cells[6], generalNumber(files[i].fnmax));
    }
}

// A three-step run written by hand: step 1 is the worked contact example, step 2
// one contact, step 3 no first-group contact and a tensile one.
TEST(RenderStats, CsvOfAHandMadeThreeStepRunHoldsTheWorkedNumbers)
{
    TempDir dir;
    const std::string output = dir.write(
        "output.dat", testing::twoStepOutput() + testing::stepRecord(3, 1.8, 0.2, 6.0, 4.6, 0.7));
    dir.write("cont2.dat", testing::twoStepCont2() + "3 0 2\n");
    dir.write("cont.dat", testing::twoStepCont() + "1 2 2.5 1.8 0.0 -5.0 0\n"
                                                   "3 -4 6.0 3.0 1.5 1.0 0\n");
    const std::string expected = "step,ncon1,n2,mean_fn,mean_rotation,above_ratio_mean,max_fn\n"
                                 "1,2,1,2.5,0.25,1,4\n"
                                 "2,1,0,3,0,0,3\n"
                                 "3,0,2,2,0,1,5\n";
    const std::string csv = dir.file("stats.csv"), log = dir.file("log.txt");

    const CommandResult toFile = run({"--contacts", "select", "--quiet", "--out", dir.path(),
                                      "--stats", csv, "--log", log, output});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(readText(csv), expected);
    const std::vector<std::string> logged = averagesInLog(readText(log));
    ASSERT_GE(logged.size(), 3u);
    const std::vector<std::string> lastThree(logged.end() - 3, logged.end());
    EXPECT_EQ(lastThree, (std::vector<std::string>{averagesLine(2.5, 0.25), averagesLine(3, 0),
                                                   averagesLine(2, 0)}));

    // "-" writes the same table to standard output; so does --first for its one step.
    const CommandResult toOut =
        run({"--contacts", "lines", "--quiet", "--out", dir.path(), "--stats", "-", output});
    ASSERT_EQ(toOut.status, 0) << toOut.err;
    EXPECT_EQ(toOut.out, expected);
    const CommandResult first = run(
        {"--contacts", "lines", "--first", "--quiet", "--out", dir.path(), "--stats", "-", output});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "step,ncon1,n2,mean_fn,mean_rotation,above_ratio_mean,max_fn\n"
                         "1,2,1,2.5,0.25,1,4\n");
}

// A statistics file that cannot be written fails the command with one clear line,
// and the frames and the log are those of the same run without --stats.
TEST(RenderStats, UnwritablePathExitsWithOneAndLeavesTheFramesAlone)
{
    TempDir dir;
    const std::string output = dir.write("output.dat", testing::stepOutput(3));
    dir.write("cont.dat", testing::stepCont(3));
    dir.write("cont2.dat", testing::stepCont2(3));
    const std::string plain = dir.path() + "/plain", withStats = dir.path() + "/with";
    fs::create_directory(plain);
    fs::create_directory(withStats);
    const std::vector<std::string> common = {"--contacts", "lines", "--quiet", "--format", "png"};

    auto args = [&](const std::string& frames, std::vector<std::string> extra) {
        std::vector<std::string> a = common;
        a.insert(a.end(), {"--out", frames, "--log", frames + "/log.txt"});
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back(output);
        return a;
    };
    const CommandResult reference = run(args(plain, {}));
    ASSERT_EQ(reference.status, 0) << reference.err;

    struct Case {
        std::string path, reason;
    };
    const std::vector<Case> cases = {
        {dir.path() + "/no-such-folder/stats.csv", "No such file or directory"},
        {dir.path(), "Is a directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const auto& entry : fs::directory_iterator(withStats))
            fs::remove(entry.path());
        const CommandResult r = run(args(withStats, {"--stats", c.path}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "granoscope-render: the statistics file " + c.path +
                             " cannot be written (" + c.reason + ")\n");
        for (const char* name : {"temp1001.png", "temp1002.png", "log.txt"})
            EXPECT_EQ(readText(withStats + "/" + name), readText(plain + "/" + name)) << name;
        EXPECT_FALSE(fs::exists(withStats + "/temp1003.png"));
    }

    // A frame range starts its rows at its first frame.
    const CommandResult range = run({"--contacts", "lines", "--quiet", "--out", plain, "--frames",
                                     "2:3", "--stats", "-", output});
    ASSERT_EQ(range.status, 0) << range.err;
    const auto rows = splitLines(range.out);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1].substr(0, 2), "2,");
    EXPECT_EQ(rows[2].substr(0, 2), "3,");

    const CommandResult both = run({"--log", "-", "--stats", "-", output});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "granoscope-render: --log - and --stats - cannot both write to standard "
                        "output (see --help)\n");
}

} // namespace
} // namespace granoscope
