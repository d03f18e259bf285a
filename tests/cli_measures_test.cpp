// SPDX-License-Identifier: MIT
// granoscope-render --measures, --chains, --grains and the parameters of the
// measures: the worked example's numbers from its files, rows that follow
// --stats under --jobs and --steps, wrong parameters and unwritable files.

#include "cli/scripted_host.h"
#include "render_command_support.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::CommandResult;
using testing::readText;
using testing::run;
const auto run_ = [](const std::vector<std::string>& args) { return testing::run(args); };
using testing::splitLines;
using testing::TempDir;

constexpr double Pi = std::numbers::pi;
const std::string WorkedExample = GRANOSCOPE_SOURCE_DIR "/tests/data/measures/out-we.dat";
const std::string ExampleRun = GRANOSCOPE_SOURCE_DIR "/examples/out-ex.dat";

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out(1);
    bool quoted = false;
    for (const char ch : line) {
        if (ch == '"')
            quoted = !quoted;
        else if (ch == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

// The rows of a CSV text keyed by the header's names.
std::vector<std::map<std::string, std::string>> table(const std::string& text)
{
    const std::vector<std::string> lines = splitLines(text);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty())
        return rows;
    const std::vector<std::string> names = fields(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = fields(lines[i]);
        EXPECT_EQ(names.size(), cells.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < names.size() && k < cells.size(); ++k)
            row[names[k]] = cells[k];
        rows.push_back(row);
    }
    return rows;
}

// A real field: to 1e-12 relative, zero to 1e-15 absolute; never the
// locale's comma.
void expectNumber(double expected, const std::string& cell, const std::string& name)
{
    ASSERT_FALSE(cell.empty()) << name << " is empty";
    EXPECT_EQ(std::string::npos, cell.find(',')) << name;
    const double v = std::stod(cell);
    EXPECT_NEAR(expected, v, expected == 0 ? 1e-15 : 1e-12 * std::abs(expected))
        << name << " = " << cell;
}

// The worked example of docs/analysis.md, from its files: a column of four
// unit discs, a side disc, a box of 4 x 8 (its numbers derived in
// tests/measures_test.cpp and in docs/analysis.md).
TEST(CliMeasures, WorkedExampleFromItsFiles)
{
    TempDir dir;
    const CommandResult r =
        run({"--measures", "-", "--contacts", "lines", "--out", dir.path(), WorkedExample});
    ASSERT_EQ(0, r.status) << r.err;
    const auto rows = table(r.out);
    ASSERT_EQ(1u, rows.size());
    const auto& row = rows[0];
    EXPECT_EQ("1", row.at("step"));
    EXPECT_EQ("2.0", row.at("z"));
    EXPECT_EQ("2.0", row.at("z_mech"));
    EXPECT_EQ("1", row.at("rattlers"));
    expectNumber(1, row.at("a"), "a");
    expectNumber(90, row.at("theta_phi"), "theta_phi");
    expectNumber(-0.2 / 32, row.at("sxx"), "sxx");
    expectNumber(-8.0 / 32, row.at("syy"), "syy");
    expectNumber(0, row.at("sxy"), "sxy");
    expectNumber(0.128125, row.at("p"), "p");
    expectNumber(0.121875, row.at("q"), "q");
    expectNumber(0.121875 / 0.128125, row.at("q/p"), "q/p");
    expectNumber(90, row.at("theta_sigma"), "theta_sigma");
    expectNumber(5.0 / 6, row.at("strong_share"), "strong_share");
    expectNumber(0.125 / 0.128125, row.at("strong_p_share"), "strong_p_share");
    expectNumber(2, row.at("a_strong"), "a_strong");
    expectNumber(2, row.at("a_weak"), "a_weak");
    EXPECT_EQ("", row.at("beta"));
    EXPECT_EQ("1", row.at("chains"));
    expectNumber(0.8, row.at("chain_share"), "chain_share");
    expectNumber(4, row.at("chain_mean"), "chain_mean");
    EXPECT_EQ("4", row.at("chain_max"));

    const CommandResult c =
        run({"--chains", "-", "--contacts", "lines", "--out", dir.path(), WorkedExample});
    ASSERT_EQ(0, c.status) << c.err;
    const auto chains = table(c.out);
    ASSERT_EQ(1u, chains.size());
    EXPECT_EQ("1", chains[0].at("chain"));
    EXPECT_EQ("4", chains[0].at("size"));
    expectNumber(2 / Pi, chains[0].at("mean_s"), "mean_s");
    expectNumber(90, chains[0].at("theta_chain"), "theta_chain");
    EXPECT_EQ("1 2 3 4", chains[0].at("grains"));
    EXPECT_NE(std::string::npos, c.out.find(",\"1 2 3 4\"\n"));

    const std::string grainsFile = dir.file("grains.csv");
    ASSERT_EQ(
        0, run({"--grains", grainsFile, "--contacts", "lines", "--out", dir.path(), WorkedExample})
               .status);
    const auto grains = table(readText(grainsFile));
    ASSERT_EQ(5u, grains.size());
    const char* contacts[] = {"2", "3", "2", "2", "1"};
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(std::to_string(g + 1), grains[g].at("grain"));
        EXPECT_EQ(contacts[g], grains[g].at("contacts")) << g + 1;
        EXPECT_EQ(g < 4 ? "1" : "0", grains[g].at("chain")) << g + 1;
        expectNumber(g < 4 ? -2 / Pi : -0.1 / Pi, grains[g].at("s"), "s");
        expectNumber(g < 4 ? 90 : 0, grains[g].at("theta_d"), "theta_d");
    }
    expectNumber(-0.1 / Pi, grains[1].at("sxx"), "sxx of (0,2)");
    expectNumber(2, grains[4].at("x"), "x of the side disc");
}

// The parameters reach the measures: with k = 1 the side disc is no rattler;
// with m = 5 the column of four is no chain.
TEST(CliMeasures, ParametersReachTheMeasures)
{
    TempDir dir;
    const CommandResult r = run({"--measures", "-", "--contacts", "lines", "--out", dir.path(),
                                 "--rattler-contacts", "1", "--chain-min", "5", "--chain-angle",
                                 "30", "--chain-stress", "0.5", WorkedExample});
    ASSERT_EQ(0, r.status) << r.err;
    const auto rows = table(r.out);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("0", rows[0].at("rattlers"));
    EXPECT_EQ("0", rows[0].at("chains"));
    EXPECT_EQ("", rows[0].at("chain_mean"));
    EXPECT_EQ("0", rows[0].at("chain_max"));
    // The log says which parameters the measures use.
    const CommandResult l = run({"--measures", dir.file("m.csv"), "--log", "-", "--contacts",
                                 "lines", "--out", dir.path(), "--chain-angle=30", WorkedExample});
    ASSERT_EQ(0, l.status) << l.err;
    EXPECT_NE(std::string::npos, l.out.find("]measures use k=2 k_s=1 alpha=30 m=3\n"));
    // Without measures asked for, no such line.
    const CommandResult n =
        run({"--log", "-", "--contacts", "lines", "--out", dir.path(), WorkedExample});
    EXPECT_EQ(std::string::npos, n.out.find("measures use"));
}

TEST(CliMeasures, ParametersOutOfRangeAreWrongUsage)
{
    struct Row {
        std::vector<std::string> option;
        const char* message;
    };
    const Row rows[] = {
        {{"--chain-angle", "0"}, "--chain-angle: alpha must be above 0 and at most 90 (found 0)"},
        {{"--chain-angle", "90.5"},
         "--chain-angle: alpha must be above 0 and at most 90 (found 90.5)"},
        {{"--chain-angle", "wide"}, "--chain-angle: expected a number, got \"wide\""},
        {{"--chain-stress", "-1"},
         "--chain-stress: k_s must be at least 0 and at most 1000000 (found -1)"},
        {{"--chain-min", "1"}, "--chain-min: m must be at least 2 and at most 50000 (found 1)"},
        {{"--chain-min", "2.5"}, "--chain-min: expected a whole number, got \"2.5\""},
        {{"--rattler-contacts", "-1"},
         "--rattler-contacts: k must be at least 0 and at most 1000 (found -1)"},
        {{"--rattler-contacts", "1e30"},
         "--rattler-contacts: expected a whole number, got \"1e30\""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.option;
        args.insert(args.end(), {"--measures", "-", "--contacts", "lines", WorkedExample});
        const CommandResult r = run(args);
        EXPECT_EQ(2, r.status) << row.message;
        EXPECT_NE(std::string::npos, r.err.find(row.message)) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    const CommandResult both = run({"--measures", "-", "--grains", "-", WorkedExample});
    EXPECT_EQ(2, both.status);
    EXPECT_NE(std::string::npos,
              both.err.find("--measures - and --grains - cannot both write to standard output"));
}

TEST(CliMeasures, UnwritableFileEndsWithStatusOne)
{
    TempDir dir;
    const std::string missing = dir.file("no/such/folder/m.csv");
    const CommandResult r =
        run({"--chains", missing, "--contacts", "lines", "--out", dir.path(), WorkedExample});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.err.find("the chains file " + missing + " cannot be written (No such file"))
        << r.err;
}

// The measures files are checked against every file read and written, as
// the statistics file is: none replaces a contact file or another output.
TEST(CliMeasures, NoMeasuresFileReplacesAFileReadOrWritten)
{
    TempDir dir;
    const std::string run = dir.write("out-we.dat", readText(WorkedExample));
    const std::string cnt =
        dir.write("cnt-we.dat", readText(GRANOSCOPE_SOURCE_DIR "/tests/data/measures/cnt-we.dat"));
    dir.write("cn2-we.dat", readText(GRANOSCOPE_SOURCE_DIR "/tests/data/measures/cn2-we.dat"));
    const std::string before = readText(cnt);
    const CommandResult r = run_({"--grains", cnt, "--contacts", "lines", run});
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("the grains file " + cnt + " is the contact file"))
        << r.err;
    EXPECT_EQ(before, readText(cnt));
    const std::string same = dir.file("same.csv");
    const CommandResult two =
        run_({"--measures", same, "--stats", same, "--contacts", "lines", run});
    EXPECT_NE(0, two.status);
    EXPECT_NE(std::string::npos, two.err.find("are one file")) << two.err;
}

// The measures rows come for the very steps of the --stats rows, whatever
// the jobs and ranges; a step's row is the same in every run that reads it.
TEST(CliMeasures, RowsFollowTheStatisticsUnderJobsAndRanges)
{
    TempDir dir;
    const auto rowsOf = [&](std::vector<std::string> extra) {
        const std::string m = dir.file("m.csv"), s = dir.file("s.csv"), g = dir.file("g.csv");
        std::vector<std::string> args = {"--measures", m,    "--stats",    s,
                                         "--grains",   g,    "--contacts", "lines",
                                         "--size",     "64", "--out",      dir.file("frames")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(ExampleRun);
        const CommandResult r = run(args);
        EXPECT_EQ(0, r.status) << r.err;
        struct Out {
            std::vector<std::string> measures, statsSteps, measureSteps, grains;
        } out;
        const std::vector<std::string> ml = splitLines(readText(m));
        for (std::size_t i = 1; i < ml.size(); ++i) {
            out.measures.push_back(ml[i]);
            out.measureSteps.push_back(fields(ml[i])[0]);
        }
        const std::vector<std::string> sl = splitLines(readText(s));
        for (std::size_t i = 1; i < sl.size(); ++i)
            out.statsSteps.push_back(fields(sl[i])[0]);
        out.grains = splitLines(readText(g));
        return out;
    };
    const auto whole = rowsOf({});
    ASSERT_EQ(100u, whole.measures.size());
    EXPECT_EQ(whole.statsSteps, whole.measureSteps);
    const auto jobs = rowsOf({"--jobs", "3"});
    EXPECT_EQ(whole.measures, jobs.measures);
    EXPECT_EQ(whole.grains, jobs.grains);
    for (const std::vector<std::string>& range :
         {std::vector<std::string>{"--steps", "20:40"}, {"--frames", "30:", "--jobs", "2"}}) {
        const auto part = rowsOf(range);
        EXPECT_EQ(part.statsSteps, part.measureSteps) << range[0];
        ASSERT_FALSE(part.measures.empty());
        for (const std::string& row : part.measures) {
            const std::string step = fields(row)[0];
            const std::size_t at = std::stoul(step) - 1;
            ASSERT_LT(at, whole.measures.size());
            EXPECT_EQ(whole.measures[at], row) << "step " << step;
        }
        // The grains rows of the range are the whole run's rows of its steps.
        ASSERT_FALSE(part.grains.empty());
        EXPECT_EQ(whole.grains[0], part.grains[0]); // the header
        const std::string first = fields(part.measures.front())[0] + ",";
        const auto from = std::find_if(whole.grains.begin(), whole.grains.end(),
                                       [&](const std::string& l) { return l.starts_with(first); });
        ASSERT_NE(whole.grains.end(), from) << range[0];
        EXPECT_TRUE(std::equal(part.grains.begin() + 1, part.grains.end(), from)) << range[0];
    }
}

// --grains rows (one per particle and step) wait in a temporary file while
// the run goes, not in memory: the host keeps none of them itself, hands
// them back step by step, and forgets them when the run starts again (the
// rows after it overwrite the first ones' place, shorter ones included).
TEST(CliMeasures, GrainRowsWaitOutsideMemoryAndStartAgainWithTheRun)
{
    const auto stepOf = [](int particles, double spacing) {
        StepMeasures m;
        m.grains.resize(static_cast<std::size_t>(particles) + 1);
        for (int g = 1; g <= particles; ++g) {
            m.grains[static_cast<std::size_t>(g)].particle = true;
            m.grains[static_cast<std::size_t>(g)].x = g * spacing;
            m.grains[static_cast<std::size_t>(g)].contacts = g;
        }
        return m;
    };
    const StepMeasures many = stepOf(40, 1), few = stepOf(2, 10);
    ScriptedHost host;
    host.keepMeasures({true, false, true});
    const auto kept = [&host] {
        std::string bytes;
        EXPECT_TRUE(host.grainRows().replay(0, [&](std::string_view b) {
            bytes += b;
            return true;
        })) << host.grainRows().error();
        return bytes;
    };
    host.measuresRead(1, many);
    host.measuresRead(2, many);
    ASSERT_EQ(2u, host.measures().steps().size());
    for (const MeasuresSeries::Step& s : host.measures().steps()) {
        EXPECT_FALSE(s.measures.empty());
        EXPECT_TRUE(s.grains.empty());
    }
    // Grain 3 of step 1: x = 3, y = 0, 3 contacts.
    EXPECT_NE(std::string::npos, kept().find("\n1,3,3.0,0.0,3,"));
    EXPECT_EQ(grainsCsvRows(1, many) + grainsCsvRows(2, many), kept());
    host.runRestarted();
    host.measuresRead(1, few);
    EXPECT_EQ(grainsCsvRows(1, few), kept());
    EXPECT_EQ(1u, host.grainRows().steps());
}

// A temporary folder that cannot take the grains rows fails the grains file
// alone, with status 1 and the reason; the file is not made, the measures
// file is written.
TEST(CliMeasures, GrainRowsWithoutATemporaryFolderEndWithStatusOne)
{
    TempDir dir;
    const std::string g = dir.file("g.csv"), m = dir.file("m.csv"), tmp = dir.file("missing");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const CommandResult r = run({"--grains", g, "--measures", m, "--contacts", "lines", "--out",
                                 dir.path(), WorkedExample});
    before ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("the grains file " + g +
                         " cannot be written (its rows could not be kept in a temporary file in " +
                         tmp + ": No such file or directory)"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(g));
    EXPECT_EQ(2u, splitLines(readText(m)).size()) << readText(m);
}

} // namespace
} // namespace granoscope
