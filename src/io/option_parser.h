// SPDX-License-Identifier: MIT
#pragma once
// The command-line parser of every Granoscope program. Each program gives a
// table of its options; the parser gives every program the same syntax:
//
//   --name VALUE and --name=VALUE    an option with a value
//   --name                           a flag (a value after '=' is an error)
//   --                               ends the options: the rest are operands
//   -, or anything not starting with '-'  an operand (a file, a format)
//
// The three syntax errors (unknown option, missing value, unwanted value) are
// worded by each program, so that every program keeps its own messages.
// Plain C++: the demo simulator links it without Qt.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope {

// What an option's or an operand's handler returns: empty when the argument is
// taken, otherwise the one-line reason of the usage error.
using ArgumentHandler = std::function<std::string(const std::string& value)>;

struct CommandOption {
    std::string_view name; // "--out", "-h", "-platform"
    bool takesValue = false;
    ArgumentHandler take;     // for a flag, called with an empty value
    bool endsParsing = false; // --help, --version: what follows is not read
};

struct OptionSyntax {
    std::function<std::string(const std::string& name)> unknown;
    std::function<std::string(const std::string& name)> needsValue;
    std::function<std::string(const std::string& name)> takesNoValue;
    // Whether the argument after an option may be its value when it starts
    // with "--" ("--log --quiet" more likely forgot the file than names one
    // "--quiet").
    bool valueMayStartWithDashes = true;
    // Whether an empty value ("--log=") counts as a missing one.
    bool emptyValueIsMissing = false;
    // Whether a lone "-" is an operand (standard input, say) or an option.
    bool dashIsOperand = true;
};

// Reads `args` (the arguments after the program name) from left to right,
// calling the handlers in order. Returns the first usage error, or empty.
[[nodiscard]] std::string parseOptions(const std::vector<std::string>& args,
                                       const std::vector<CommandOption>& options,
                                       const ArgumentHandler& operand, const OptionSyntax& syntax);

// A flag's handler that sets `target`.
ArgumentHandler setFlag(bool& target);

// What --version prints: "PROGRAM VERSION" and a line break.
std::string versionLine(std::string_view program);

} // namespace granoscope
