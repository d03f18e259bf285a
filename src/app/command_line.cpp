// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <algorithm>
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
constexpr std::array<std::string_view, 5> QtFlagOptions = {"-reverse", "-widgetcount", "-nograb",
                                                           "-dograb", "-sync"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    bool bareOutput = false, optionsEnded = false;
    auto fail = [&cl](std::string reason) {
        if (cl.error.empty())
            cl.error = std::move(reason);
    };
    for (std::size_t i = 0; i < args.size() && cl.error.empty(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            // A bare file name is the output file, as a file manager or the
            // desktop entry passes it ("granoscope %f").
            if (cl.output)
                fail("the output file is given twice");
            else if (arg.empty())
                fail("the output file needs a file name");
            cl.output = arg;
            bareOutput = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < args.size())
                return args[++i];
            fail("option " + arg + " needs a value");
            return std::nullopt;
        };

        if (arg == "--help" || arg == "-h") {
            cl.help = true;
        } else if (arg == "--version") {
            cl.version = true;
        } else if (arg == "--input" || arg == "--output") {
            const auto v = takeValue();
            if (!v)
                break;
            if (v->empty())
                fail("option " + arg + " needs a file name");
            if (arg == "--output" && bareOutput)
                fail("the output file is given twice");
            (arg == "--input" ? cl.input : cl.output) = *v;
        } else if (arg == "--contacts") {
            const auto v = takeValue();
            if (!v)
                break;
            if (*v == "no")
                cl.contactOption = 1;
            else if (*v == "lines")
                cl.contactOption = 2;
            else if (*v == "select")
                cl.contactOption = 3;
            else
                fail("--contacts takes no, lines or select, not \"" + *v + "\"");
        } else if (arg == "--capacity") {
            const auto v = takeValue();
            if (!v)
                break;
            std::string reason;
            if (const auto c = parseCapacity(*v, reason))
                cl.capacity = *c;
            else
                fail("--capacity: " + reason);
        } else if (contains(QtValueOptions, arg)) {
            if (i + 1 >= args.size()) {
                fail("option " + arg + " needs a value");
                break;
            }
            cl.qt.push_back(arg);
            cl.qt.push_back(args[++i]);
        } else if (contains(QtFlagOptions, arg)) {
            cl.qt.push_back(arg);
        } else {
            fail("unknown option " + arg);
        }
    }
    if (cl.error.empty() && cl.contactOption > 1 && !cl.output)
        fail("--contacts lines and --contacts select need --output");
    return cl;
}

std::string usageText()
{
    return "Usage: granoscope [--input FILE] [--output FILE] [--contacts no|lines|select]\n"
           "                  [--capacity ELEMENTS[,CONTACTS]]\n"
           "  or:  granoscope [--input FILE] [--contacts no|lines|select] OUTPUT_FILE\n"
           "  or:  granoscope --help | --version\n"
           "\n"
           "Opens the viewer window. With files given, it opens them at start-up as\n"
           "the File menu would: first the input file, then the output file, then it\n"
           "selects the contact option (\"lines\": draw lines, \"select\": grain select).\n"
           "\n"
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
           "  --help            show this text and exit\n"
           "  --version         show the program's version and exit\n"
           "\n"
           "Without a display, use xvfb-run or granoscope-render.\n";
}

} // namespace granoscope
