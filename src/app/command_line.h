// SPDX-License-Identifier: MIT
#pragma once
// The window's command line: files to open as the menus would, at start-up.
//
//   granoscope [--input FILE] [--output FILE] [--contacts no|lines|select]
//              [--capacity ELEMENTS[,CONTACTS]] [--reset-settings]

#include "model/capacity.h"

#include <optional>
#include <string>
#include <vector>

namespace granoscope {

struct CommandLine {
    std::optional<std::string> input, output;
    int contactOption = 0; // 0: leave as it is; 1 "no", 2 "draw lines", 3 "grain select"
    Capacity capacity;     // --capacity: of every file opened
    bool help = false, version = false;
    bool resetSettings = false;  // forget what the window remembers before it starts
    std::string error;           // one-line reason when the arguments are not usable
    std::vector<std::string> qt; // Qt's own options ("-platform offscreen"), passed on
};

// args: the arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

} // namespace granoscope
