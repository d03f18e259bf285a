// SPDX-License-Identifier: MIT
// The syntax every program shares: --opt=value, "--" before operands,
// --version, and each program's own wording of the syntax errors.

#include "cli/render_options.h"
#include "dem_sim.h"
#include "import/import_command.h"
#include "io/option_parser.h"

#include <gtest/gtest.h>

#include <sstream>

namespace granoscope {
namespace {

TEST(OptionParser, ValuesFlagsOperandsAndTheEndOfOptions)
{
    std::string out;
    bool quiet = false;
    std::vector<std::string> operands;
    const std::vector<CommandOption> options = {
        {"--out", true,
         [&out](const std::string& v) {
             out = v;
             return std::string();
         }},
        {"--quiet", false, setFlag(quiet)},
    };
    const auto operand = [&operands](const std::string& a) {
        operands.push_back(a);
        return std::string();
    };
    const OptionSyntax syntax = {
        .unknown = [](const std::string& n) { return "unknown " + n; },
        .needsValue = [](const std::string& n) { return "needs " + n; },
        .takesNoValue = [](const std::string& n) { return "no value " + n; },
    };
    EXPECT_EQ(parseOptions({"a", "--out=x=y", "-", "--quiet", "--", "--out", "-q"}, options,
                           operand, syntax),
              "");
    EXPECT_EQ(out, "x=y");
    EXPECT_TRUE(quiet);
    EXPECT_EQ(operands, (std::vector<std::string>{"a", "-", "--out", "-q"}));

    EXPECT_EQ(parseOptions({"--out"}, options, operand, syntax), "needs --out");
    EXPECT_EQ(parseOptions({"--quiet=1"}, options, operand, syntax), "no value --quiet");
    EXPECT_EQ(parseOptions({"--bogus=1"}, options, operand, syntax), "unknown --bogus");
    // By default the next argument is the value, whatever it looks like.
    EXPECT_EQ(parseOptions({"--out", "--quiet"}, options, operand, syntax), "");
    EXPECT_EQ(out, "--quiet");

    OptionSyntax strict = syntax;
    strict.valueMayStartWithDashes = false;
    strict.emptyValueIsMissing = true;
    strict.dashIsOperand = false;
    EXPECT_EQ(parseOptions({"--out", "--quiet"}, options, operand, strict), "needs --out");
    EXPECT_EQ(parseOptions({"--out="}, options, operand, strict), "needs --out");
    EXPECT_EQ(parseOptions({"-"}, options, operand, strict), "unknown -");
}

TEST(OptionParser, EveryProgramHasVersionEqualsValuesAndDoubleDash)
{
    EXPECT_EQ(parseRenderArgs({"--version"}).action, ParseResult::Action::Version);
    EXPECT_EQ(parseImportArgs({"--version"}).action, ImportArgs::Action::Version);
    EXPECT_TRUE(demosim::parseDemoSimArgs({"--version"}).version);

    const ParseResult render = parseRenderArgs({"--nskip=3", "--", "-odd.dat"});
    ASSERT_EQ(render.action, ParseResult::Action::Run) << render.error;
    EXPECT_EQ(render.options.nskip, 3);
    EXPECT_EQ(render.options.output, "-odd.dat");

    const ImportArgs import =
        parseImportArgs({"lammps", "--out=dir", "--walls=segments", "--", "-a.dump"});
    ASSERT_EQ(import.action, ImportArgs::Action::Run) << import.error;
    EXPECT_EQ(import.options.outDir, "dir");
    EXPECT_TRUE(import.options.wallSegments);
    EXPECT_EQ(import.options.files, (std::vector<std::string>{"-a.dump"}));

    const demosim::ParsedArgs demo = demosim::parseDemoSimArgs({"--grains=12", "--out=d"});
    EXPECT_EQ(demo.error, "");
    EXPECT_EQ(demo.options.grains, 12);
    EXPECT_EQ(demo.options.outDir, "d");

    std::ostringstream out, err;
    EXPECT_EQ(importCommand({"--version"}, out, err), importexit::Success);
    EXPECT_EQ(out.str(), "granoscope-import " GRANOSCOPE_VERSION "\n");
}

TEST(OptionParser, EachProgramKeepsItsOwnWording)
{
    struct Case {
        std::vector<std::string> args;
        std::string render, import, demo;
    };
    const Case cases[] = {
        {{"--bogus"},
         "unknown option --bogus",
         "unknown option --bogus",
         "unknown argument: --bogus"},
        {{"--out"},
         "option --out needs a value",
         "--out: a value is needed",
         "--out needs a value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseRenderArgs(c.args).error, c.render);
        EXPECT_EQ(parseImportArgs(c.args).error, c.import);
        EXPECT_EQ(demosim::parseDemoSimArgs(c.args).error, c.demo);
    }
    EXPECT_EQ(demosim::parseDemoSimArgs({"file"}).error, "unknown argument: file");
    EXPECT_EQ(demosim::parseDemoSimArgs({"--seed", "x"}).error, "bad value for --seed: x");
}

} // namespace
} // namespace granoscope
