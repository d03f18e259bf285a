// granoscope-render: the viewer's pictures and frame series without a display.

#include "cli/render_command.h"

#include <QGuiApplication>

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Our arguments are read before Qt sees any, so that an option Qt knows
    // (such as -platform) can never be taken from the command line by surprise.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const granoscope::ParseResult parsed = granoscope::parseRenderArgs(args);
    if (parsed.action != granoscope::ParseResult::Action::Run)
        return granoscope::answerWithoutRun(parsed, std::cout, std::cerr);

    // Drawing needs a QGuiApplication for its fonts, but never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    return granoscope::runRender(parsed.options, std::cout, std::cerr,
                                 ::isatty(STDERR_FILENO) != 0);
}
