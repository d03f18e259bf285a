// SPDX-License-Identifier: MIT
#include "io/option_parser.h"

namespace granoscope {

namespace {

const CommandOption* findOption(const std::vector<CommandOption>& options, std::string_view name)
{
    for (const CommandOption& option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

// An empty argument is an operand. Anything else that starts with '-' is an option, so a negative
// number such as "-5" is looked up in the table too.
bool isOption(const std::string& arg, const OptionSyntax& syntax)
{
    if (arg.empty() || arg[0] != '-')
        return false;
    return arg.size() > 1 || !syntax.dashIsOperand;
}

} // namespace

std::string parseOptions(const std::vector<std::string>& args,
                         const std::vector<CommandOption>& options, const ArgumentHandler& operand,
                         const OptionSyntax& syntax)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !isOption(arg, syntax)) {
            if (std::string error = operand(arg); !error.empty())
                return error;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto eq = arg.find('=');
        // Split at the first '=' only: "--out=a=b" gives the name "--out" and the value "a=b".
        // Without '=', `eq` is npos and the name is the whole argument.
        const std::string name = arg.substr(0, eq);
        const CommandOption* option = findOption(options, name);
        if (!option)
            return syntax.unknown(name);
        std::string value;
        bool haveValue = false;
        if (eq != std::string::npos) {
            if (!option->takesValue)
                return syntax.takesNoValue(name);
            value = arg.substr(eq + 1);
            haveValue = true;
        } else if (option->takesValue && i + 1 < args.size() &&
                   (syntax.valueMayStartWithDashes || args[i + 1].rfind("--", 0) != 0)) {
            // Moves `i` on, so that the loop does not read the value again as an argument of its
            // own.
            value = args[++i];
            haveValue = true;
        }
        // `haveValue` tells "--log=" from a "--log" with nothing after it: the first is an empty
        // value, refused only if the syntax says so.
        if (option->takesValue && (!haveValue || (syntax.emptyValueIsMissing && value.empty())))
            return syntax.needsValue(name);
        if (std::string error = option->take(value); !error.empty())
            return error;
        // Leaves before the later arguments are looked at, so a mistake after this option goes
        // unreported, while one before it has already been returned.
        if (option->endsParsing)
            return {};
    }
    return {};
}

ArgumentHandler setFlag(bool& target)
{
    // Holds a reference, so `target` must outlive the handler and the option table that keeps it.
    return [&target](const std::string&) {
        target = true;
        return std::string();
    };
}

std::string versionLine(std::string_view program)
{
    return std::string(program) + " " GRANOSCOPE_VERSION "\n";
}

} // namespace granoscope
