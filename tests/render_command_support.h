// SPDX-License-Identifier: MIT
#pragma once
// Running the batch renderer's command in the test process, and reading what
// it wrote: shared by the renderer's tests.

#include "cli/render_command.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace granoscope::testing {

struct CommandResult {
    int status = -1;
    std::string out, err;
};

inline CommandResult run(const std::vector<std::string>& args, bool errIsTerminal = false)
{
    std::ostringstream out, err;
    CommandResult r;
    r.status = renderCommand(args, out, err, errIsTerminal);
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace granoscope::testing
