// SPDX-License-Identifier: MIT
// granoscope-import: another DEM code's run as Granoscope's own files.

#include "import/import_command.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return granoscope::importCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
