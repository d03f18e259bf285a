// SPDX-License-Identifier: MIT
// The window's command line.

#include "app/command_line.h"
#include "app/qt_host.h"
#include "viewer/messages.h"

#include <QString>

#include <gtest/gtest.h>

namespace granoscope {
namespace {

// Hands argument lists straight to parseCommandLine and checks the struct that comes back. Good
// input fills the fields and leaves error empty; bad input is reported through error, compared
// word for word. contactOption is 0 when the option is absent, 1 for no, 2 for lines and 3 for
// select. The last test stands apart: it turns a filter string split by bars into the form Qt's
// file dialogs take.
TEST(CommandLine, AcceptsFilesAndContactOptionsInEitherSpelling)
{
    const CommandLine cl =
        parseCommandLine({"--input", "in.dat", "--output=runs/out-12.dat", "--contacts", "select"});
    EXPECT_EQ(cl.error, "");
    EXPECT_EQ(cl.input, "in.dat");
    EXPECT_EQ(cl.output, "runs/out-12.dat");
    EXPECT_EQ(cl.contactOption, 3);

    EXPECT_EQ(parseCommandLine({"--output", "o.dat", "--contacts=lines"}).contactOption, 2);
    EXPECT_EQ(parseCommandLine({"--contacts", "no"}).contactOption, 1);
    EXPECT_EQ(parseCommandLine({}).contactOption, 0);
    EXPECT_TRUE(parseCommandLine({"--help"}).help);
    EXPECT_TRUE(parseCommandLine({"--version"}).version);
    // Repeating --output is allowed and the later one wins; naming the file once by option and
    // once bare is refused further down.
    EXPECT_EQ(parseCommandLine({"--output", "a.dat", "--output", "b.dat"}).output, "b.dat");
    // Qt's own options are not interpreted here; name and value are kept in their order in qt.
    EXPECT_EQ(parseCommandLine({"-platform", "offscreen"}).qt,
              (std::vector<std::string>{"-platform", "offscreen"}));
}

// The desktop entry runs "granoscope %f": a bare file name opens that run
// as --output would; "--" lets a name start with a dash.
TEST(CommandLine, TakesABareFileNameAsTheOutputFile)
{
    const CommandLine cl = parseCommandLine({"--input", "in.dat", "/runs/out-12.dat"});
    EXPECT_EQ(cl.error, "");
    EXPECT_EQ(cl.input, "in.dat");
    EXPECT_EQ(cl.output, "/runs/out-12.dat");

    const CommandLine lines = parseCommandLine({"out-3.dat", "--contacts", "lines"});
    EXPECT_EQ(lines.error, "");
    EXPECT_EQ(lines.output, "out-3.dat");
    EXPECT_EQ(lines.contactOption, 2);

    const CommandLine dashed = parseCommandLine({"--", "-odd-name.dat"});
    EXPECT_EQ(dashed.error, "");
    EXPECT_EQ(dashed.output, "-odd-name.dat");

    EXPECT_EQ(parseCommandLine({}).output, std::nullopt);
}

TEST(CommandLine, RejectsBadUsageWithAReason)
{
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--input"}, "option --input needs a value"},
        {{"--input="}, "option --input needs a file name"},
        {{"--contacts", "maybe", "--output", "o.dat"},
         "--contacts takes no, lines or select, not \"maybe\""},
        {{"--contacts", "lines"}, "--contacts lines and --contacts select need --output"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"out-1.dat", "out-2.dat"}, "the output file is given twice"},
        {{"--input", "-"}, "standard input (\"-\") cannot be opened: give the file's name"},
        {{"--output", "-"}, "standard input (\"-\") cannot be opened: give the file's name"},
        {{"--output", "out-1.dat", "out-2.dat"}, "the output file is given twice"},
        {{"out-1.dat", "--output=out-2.dat"}, "the output file is given twice"},
        {{""}, "the output file needs a file name"},
        {{"-platform"}, "option -platform needs a value"},
    };
    // The count is printed because the first argument may not tell rows apart: --input heads one
    // row of one argument and another of two.
    for (const auto& c : cases)
        EXPECT_EQ(parseCommandLine(c.args).error, c.reason)
            << (c.args.empty() ? "" : c.args.front()) << " (" << c.args.size() << " arguments)";
}

TEST(FileDialogFilter, BecomesQtsFormWithAllFilesReallyAll)
{
    QString selected;
    // The index counts from 1, so 2 picks the second entry. *.* has to become * because as a plain
    // wildcard it matches just names with a dot.
    const QString filter = QtHost::qtFilter(std::string(msg::InputFilter), &selected, 2);
    EXPECT_EQ(filter.toStdString(),
              "all files (*.*) (*);;in? files (in*.dat) (*in*.dat);;dat files (*.dat) (*.dat)");
    EXPECT_EQ(selected.toStdString(), "in? files (in*.dat) (*in*.dat)");

    QString none = "unchanged";
    // Index 5 is past the one entry, and the caller's string stays as it was.
    QtHost::qtFilter("a|*.a;*.b", &none, 5);
    EXPECT_EQ(none, "unchanged");
    // A null pointer means the selected entry is not wanted; the semicolon becomes the blank Qt
    // puts between patterns.
    EXPECT_EQ(QtHost::qtFilter("a|*.a;*.b", nullptr, 1), "a (*.a *.b)");
}

} // namespace
} // namespace granoscope
