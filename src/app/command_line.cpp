// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include "io/option_parser.h"

#include <array>
#include <string_view>

namespace granoscope {

namespace {

// Qt's own options that take a value, and those that take none.
constexpr std::array<std::string_view, 13> QtValueOptions = {"-platform",
                                                             "-platformpluginpath",
                                                             "-platformtheme",
                                                             "-plugin",
                                                             "-qwindowgeometry",
                                                             "-qwindowicon",
                                                             "-qwindowtitle",
                                                             "-display",
                                                             "-geometry",
                                                             "-style",
                                                             "-stylesheet",
                                                             "-session",
                                                             "-title"};
// The split from the list above decides how many arguments an option uses up. If "-platform" stood
// here, the "offscreen" of "-platform offscreen" would be left over as a bare argument and be
// taken for the output file.
constexpr std::array<std::string_view, 5> QtFlagOptions = {"-reverse", "-widgetcount", "-nograb",
                                                           "-dograb", "-sync"};

} // namespace

// Builds a table of options whose handlers store into `cl` and return an empty string or the
// reason for a refusal, lets parseOptions() run the arguments through it, then checks what a
// single handler cannot see. For example, {"--input", "in.dat", "run.dat"} sets input to "in.dat"
// and output to "run.dat". A failure is reported only in `error`; the fields already set keep
// their values, so look at `error` before using the rest.
CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    // True once an output file came as a bare name. Together with `cl.output` it lets the two ways
    // of naming that file refuse each other, whichever comes first.
    bool bareOutput = false;
    // The handlers hold references to `cl` and `bareOutput`, so this table must not outlive the
    // call.
    std::vector<CommandOption> options = {
        {"--help", false, setFlag(cl.help)},
        {"-h", false, setFlag(cl.help)},
        {"--version", false, setFlag(cl.version)},
        {"--reset-settings", false, setFlag(cl.resetSettings)},
    };
    // One handler serves both options. `name` is captured by value because the loop variable is
    // gone by the time the handler runs; the view itself points at a literal and stays valid.
    for (const std::string_view name : {"--input", "--output"})
        options.push_back({name, true, [&cl, &bareOutput, name](const std::string& v) {
                               // An empty name is refused here, since a set `cl.input` or
                               // `cl.output` is what counts below as a file given.
                               if (v.empty())
                                   return "option " + std::string(name) + " needs a file name";
                               // Only a bare name followed by --output is an error here. A second
                               // --output after a first one replaces it, and so does a repeated
                               // --input.
                               if (name == "--output" && bareOutput)
                                   return std::string("the output file is given twice");
                               (name == "--input" ? cl.input : cl.output) = v;
                               return std::string();
                           }});
    // The numbers are those of CommandLine::contactOption. "no" gives 1, which differs from 0, the
    // value when the option is absent and the setting is left as it is.
    options.push_back({"--contacts", true, [&cl](const std::string& v) {
                           if (v == "no")
                               cl.contactOption = 1;
                           else if (v == "lines")
                               cl.contactOption = 2;
                           else if (v == "select")
                               cl.contactOption = 3;
                           else
                               return "--contacts takes no, lines or select, not \"" + v + "\"";
                           return std::string();
                       }});
    options.push_back({"--capacity", true, [&cl](const std::string& v) {
                           std::string reason;
                           // An empty result means the text was refused, with the cause in
                           // `reason`; `cl.capacity` then keeps its default.
                           const auto c = parseCapacity(v, reason);
                           if (!c)
                               return "--capacity: " + reason;
                           cl.capacity = *c;
                           return std::string();
                       }});
    // Qt's own options are passed on to Qt as they were given.
    for (const std::string_view name : QtValueOptions)
        options.push_back({name, true, [&cl, name](const std::string& v) {
                               // Name and value become two separate entries, so "-platform
                               // offscreen" adds "-platform" and then "offscreen". They must stay
                               // next to each other in this order for Qt to read them as a pair.
                               cl.qt.emplace_back(name);
                               cl.qt.push_back(v);
                               return std::string();
                           }});
    for (const std::string_view name : QtFlagOptions)
        options.push_back({name, false, [&cl, name](const std::string&) {
                               cl.qt.emplace_back(name);
                               return std::string();
                           }});
    // A bare file name is the output file, as a file manager or the desktop
    // entry passes it ("granoscope %f").
    const auto operand = [&cl, &bareOutput](const std::string& arg) {
        // Catches both a second bare name and a bare name after --output, since either one has
        // already set `cl.output`.
        if (cl.output)
            return std::string("the output file is given twice");
        if (arg.empty())
            return std::string("the output file needs a file name");
        cl.output = arg;
        // Set only after the name is accepted, so that a later --output is refused rather than
        // silently replacing this file.
        bareOutput = true;
        return std::string();
    };
    // The wording of the parser's own complaints; the handlers above word theirs themselves.
    const OptionSyntax syntax = {
        .unknown = [](const std::string& name) { return "unknown option " + name; },
        .needsValue = [](const std::string& name) { return "option " + name + " needs a value"; },
        .takesNoValue =
            [](const std::string& name) { return "option " + name + " takes no value"; },
        .dashIsOperand = false,
    };
    cl.error = parseOptions(args, options, operand, syntax);
    // These checks wait until all arguments are read, because options may come in any order. Each
    // one runs only while `error` is empty, so the first reason found is the one reported.
    if (cl.error.empty() && ((cl.input && *cl.input == "-") || (cl.output && *cl.output == "-")))
        cl.error = "standard input (\"-\") cannot be opened: give the file's name";
    // Options 2 and 3 work on a run's contacts and so need an output file. "no" (1) passes without
    // one, as does leaving the option out.
    if (cl.error.empty() && cl.contactOption > 1 && !cl.output)
        cl.error = "--contacts lines and --contacts select need --output";
    return cl;
}

std::string usageText()
{
    // The limits and defaults of --capacity are written out as plain text here, so a change to
    // them must be repeated by hand. "-h" and Qt's own options are accepted without being listed.
    return "Usage: granoscope [--input FILE] [--output FILE] [--contacts no|lines|select]\n"
           "                  [--capacity ELEMENTS[,CONTACTS]]\n"
           "  or:  granoscope [--input FILE] [--contacts no|lines|select] OUTPUT_FILE\n"
           "  or:  granoscope --help | --version\n"
           "\n"
           "Opens the viewer window. With files given, it opens them at start-up as\n"
           "the File menu would: first the input file, then the output file, then it\n"
           "selects the contact option (\"lines\": draw lines, \"select\": grain select).\n"
           "\n"
           "Options:\n"
           "  --input FILE      the input file with the initial packing (e.g. input.dat)\n"
           "  --output FILE     the output file with the steps of a run (e.g. out-12.dat)\n"
           "  OUTPUT_FILE       the same as --output OUTPUT_FILE (how the desktop entry\n"
           "                    and file managers open a run)\n"
           "  --contacts MODE   no, lines or select; lines and select need --output and\n"
           "                    the run's contact files beside the output file\n"
           "  --capacity ELEMENTS[,CONTACTS]\n"
           "                    the most elements of a run and contacts of a step (default\n"
           "                    50000,40000; up to 10000000,40000000; CONTACTS defaults\n"
           "                    to 4 x ELEMENTS); File > Capacity... changes it later\n"
           "  --reset-settings  forget the remembered folders and recent runs first\n"
           "  --help            show this text and exit\n"
           "  --version         show the program's version and exit\n"
           "\n"
           "Without a display, use xvfb-run or granoscope-render.\n";
}

} // namespace granoscope
