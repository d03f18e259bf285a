// SPDX-License-Identifier: MIT
// The syntax every program shares: --opt=value, "--" before operands,
// --version, --help, and each program's own wording of the syntax errors
// and exit status.

#include "cli/render_options.h"
#include "dem_sim.h"
#include "import/import_command.h"
#include "io/option_parser.h"
#include "process_launch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace granoscope {
namespace {

TEST(OptionParser, ValuesFlagsOperandsAndTheEndOfOptions)
{
    std::string out;
    bool quiet = false;
    std::vector<std::string> operands;
    // An empty string means no error, both from these handlers and from parseOptions itself. The
    // handlers write through references, so the variables they fill must outlive this list.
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
    // Only the wording is set here; the switches for dashes and empty values keep their defaults
    // until the strict copy below changes them.
    const OptionSyntax syntax = {
        .unknown = [](const std::string& n) { return "unknown " + n; },
        .needsValue = [](const std::string& n) { return "needs " + n; },
        .takesNoValue = [](const std::string& n) { return "no value " + n; },
    };
    // The value is split off at the first '=' only, so --out receives "x=y". The "--" is dropped
    // and turns the two arguments after it into operands, although one of them names a known
    // option.
    EXPECT_EQ(parseOptions({"a", "--out=x=y", "-", "--quiet", "--", "--out", "-q"}, options,
                           operand, syntax),
              "");
    EXPECT_EQ(out, "x=y");
    EXPECT_TRUE(quiet);
    EXPECT_EQ(operands, (std::vector<std::string>{"a", "-", "--out", "-q"}));

    // These three fail before any handler runs, so out keeps its earlier value. The message names
    // the option without its "=1" part.
    EXPECT_EQ(parseOptions({"--out"}, options, operand, syntax), "needs --out");
    EXPECT_EQ(parseOptions({"--quiet=1"}, options, operand, syntax), "no value --quiet");
    EXPECT_EQ(parseOptions({"--bogus=1"}, options, operand, syntax), "unknown --bogus");
    // By default the next argument is the value, whatever it looks like.
    EXPECT_EQ(parseOptions({"--out", "--quiet"}, options, operand, syntax), "");
    EXPECT_EQ(out, "--quiet");

    // Each switch has its own check below: a value that looks like an option, an empty value after
    // '=', and a lone "-", which now counts as an unknown option instead of an operand.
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
    // The parsers report the request differently, two through an action and the demo program
    // through a flag, but none may treat it as an error.
    EXPECT_EQ(parseRenderArgs({"--version"}).action, ParseResult::Action::Version);
    EXPECT_EQ(parseImportArgs({"--version"}).action, ImportArgs::Action::Version);
    EXPECT_TRUE(demosim::parseDemoSimArgs({"--version"}).version);

    // Without the "--", the leading dash would make "-odd.dat" an option; after it, the name is an
    // ordinary operand.
    const ParseResult render = parseRenderArgs({"--nskip=3", "--", "-odd.dat"});
    // The assertion stops the test when parsing failed, as the options below would then say
    // nothing.
    ASSERT_EQ(render.action, ParseResult::Action::Run) << render.error;
    EXPECT_EQ(render.options.nskip, 3);
    EXPECT_EQ(render.options.output, "-odd.dat");

    // The word "lammps" is an operand too, but it must not appear among the files, which hold only
    // what follows the "--".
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

    // The command runs inside the test process with string streams in place of the standard ones,
    // so the exact line can be compared.
    std::ostringstream out, err;
    EXPECT_EQ(importCommand({"--version"}, out, err), importexit::Success);
    EXPECT_EQ(out.str(), "granoscope-import " GRANOSCOPE_VERSION "\n");
}

TEST(OptionParser, EachProgramKeepsItsOwnWording)
{
    // One argument list goes through all three parsers, which must find the same mistake and
    // differ only in how they word it.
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
    // The demo program takes no operands, so a plain word is refused in the same terms as an
    // unknown option.
    EXPECT_EQ(demosim::parseDemoSimArgs({"file"}).error, "unknown argument: file");
    // This message is about the value and not the syntax: --seed was recognised and given a value,
    // which was then refused.
    EXPECT_EQ(demosim::parseDemoSimArgs({"--seed", "x"}).error, "bad value for --seed: x");
}

// The syntax cases one by one: what each argument list leaves in the
// options, the operands and the error.
TEST(OptionParser, EachSyntaxCase)
{
    // The "(unset)" start tells an option that was never given from one given an empty value:
    // "--out=" must leave an empty string here.
    struct Parsed {
        std::string out = "(unset)";
        bool quiet = false, help = false;
        std::vector<std::string> operands;
    };
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string out;
        bool quiet, help;
        std::vector<std::string> operands;
    };
    // Each row lists the arguments, the error, then out, quiet, help and the operands. In the row
    // "--out", "--", "x", the "--" is taken as the value and so does not end the options; x is an
    // operand only because it has no dash.
    const Case cases[] = {
        // An empty value after '=' is a value unless the program says otherwise.
        {{"--out="}, "", "", false, false, {}},
        {{"--out", ""}, "", "", false, false, {}},
        // Options come before, between and after operands.
        {{"a", "--quiet", "b", "--out", "c"}, "", "c", true, false, {"a", "b"}},
        // After "--" everything is an operand, "--" itself too.
        {{"--", "--", "--quiet", "-"}, "", "(unset)", false, false, {"--", "--quiet", "-"}},
        {{"--out", "--", "x"}, "", "--", false, false, {"x"}},
        // --help (an option that ends parsing) leaves the rest unread, errors too.
        {{"--quiet", "--help", "--bogus", "x"}, "", "(unset)", true, true, {}},
        {{"--bogus", "--help"}, "unknown --bogus", "(unset)", false, false, {}},
        // No abbreviations, no single-dash spellings of the long options.
        {{"--ou", "x"}, "unknown --ou", "(unset)", false, false, {}},
        {{"-quiet"}, "unknown -quiet", "(unset)", false, false, {}},
        {{"--quiet="}, "no value --quiet", "(unset)", false, false, {}},
        {{"--help=1"}, "no value --help", "(unset)", false, false, {}},
        {{"a", "--out"}, "needs --out", "(unset)", false, false, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // A fresh result for each case keeps one row's flags from leaking into the next. It is
        // declared before the options because their handlers hold references to it, and the
        // options are rebuilt each time for the same reason.
        Parsed p;
        // The fourth value, given only for --help, marks an option that ends parsing.
        const std::vector<CommandOption> options = {
            {"--out", true,
             [&p](const std::string& v) {
                 p.out = v;
                 return std::string();
             }},
            {"--quiet", false, setFlag(p.quiet)},
            {"--help", false, setFlag(p.help), true},
        };
        const OptionSyntax syntax = {
            .unknown = [](const std::string& n) { return "unknown " + n; },
            .needsValue = [](const std::string& n) { return "needs " + n; },
            .takesNoValue = [](const std::string& n) { return "no value " + n; },
        };
        const auto operand = [&p](const std::string& a) {
            p.operands.push_back(a);
            return std::string();
        };
        // Parsing stops at the first error but keeps what was handled before it: "a", "--out"
        // fails for want of a value and still leaves the operand a. The fields are therefore
        // compared for failing rows too.
        EXPECT_EQ(parseOptions(c.args, options, operand, syntax), c.error);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.quiet, c.quiet);
        EXPECT_EQ(p.help, c.help);
        EXPECT_EQ(p.operands, c.operands);
    }
}

// The programs as a shell runs them: --version prints one line and exits 0,
// --help ends the options (a bad one after it is not read), and an unknown
// option is a usage error: exit status 2, nothing on standard output, the
// program's name first on standard error.
TEST(OptionParserPrograms, VersionHelpAndUnknownOptionStatus)
{
    struct Program {
        const char* name;
        const char* path;
    };
    // The programs' paths come from macros defined outside the source; the names are what each
    // program must call itself in its output.
    const Program programs[] = {
        {"granoscope-render", GRANOSCOPE_RENDER_PROGRAM},
        {"granoscope-import", GRANOSCOPE_IMPORT_PROGRAM},
        {"granoscope-demo-sim", GRANOSCOPE_DEMO_SIM_PROGRAM},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        // Every call starts a new process with its own launch settings, so no state carries over
        // from one run to the next.
        const auto runWith = [&p](std::vector<std::string> args) {
            testing::ProcessLaunch l;
            l.program = p.path;
            l.args = std::move(args);
            return testing::runProcess(l);
        };
        const testing::ProcessEnd version = runWith({"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " GRANOSCOPE_VERSION "\n");
        EXPECT_EQ(version.err, "");

        // The unknown option after --help would give status 2 if it were read, so status 0 and an
        // empty error stream show that parsing ended there.
        const testing::ProcessEnd help = runWith({"--help", "--bogus"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        const testing::ProcessEnd unknown = runWith({"--bogus"});
        EXPECT_EQ(unknown.exitCode, 2);
        EXPECT_EQ(unknown.out, "");
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the text begins with the program's name and a colon.
        EXPECT_EQ(unknown.err.rfind(std::string(p.name) + ": ", 0), 0u) << unknown.err;
        EXPECT_NE(unknown.err.find("--bogus"), std::string::npos) << unknown.err;
    }
}

} // namespace
} // namespace granoscope
