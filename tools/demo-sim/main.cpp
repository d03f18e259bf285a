// SPDX-License-Identifier: MIT
#include "dem_sim.h"

#include "io/option_parser.h"

#include <exception>
#include <iostream>

// Runs the demo simulation from the command line and maps the outcome to an exit status: 0 for
// success, help or version, 2 for bad arguments, 1 for other failures.
int main(int argc, char** argv)
{
    using namespace granoscope::demosim;
    const ParsedArgs parsed = parseDemoSimArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::cout << usageText();
        return 0;
    }
    if (parsed.version) {
        std::cout << granoscope::versionLine("granoscope-demo-sim");
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "granoscope-demo-sim: " << parsed.error << "\n" << usageText();
        return 2;
    }
    try {
        // std::invalid_argument derives from std::exception, so its handler must stay first for
        // status 2 to be returned.
        std::cout << summaryLine(runDemoSim(parsed.options)) << std::endl;
    } catch (const std::invalid_argument& e) {
        std::cerr << "granoscope-demo-sim: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "granoscope-demo-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
