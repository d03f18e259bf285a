// SPDX-License-Identifier: MIT
// granoscope: the viewer window.

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "model/number_text.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

bool hasEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

std::string absolutePath(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace granoscope;

    const CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!cl.error.empty()) {
        std::cerr << "granoscope: " << cl.error << " (see granoscope --help)\n";
        return 2;
    }
    if (cl.help) {
        std::cout << usageText();
        return 0;
    }
    if (cl.version) {
        std::cout << "granoscope " GRANOSCOPE_VERSION "\n";
        return 0;
    }

    const bool platformGiven = std::find(cl.qt.begin(), cl.qt.end(), "-platform") != cl.qt.end();
    if (!hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY") && !hasEnv("QT_QPA_PLATFORM") &&
        !platformGiven) {
        std::cerr << "granoscope: no display available; use xvfb-run or granoscope-render\n";
        return 1;
    }

    // Paths on the command line are relative to where the program was started.
    const std::optional<std::string> input =
        cl.input ? std::optional(absolutePath(*cl.input)) : std::nullopt;
    const std::optional<std::string> output =
        cl.output ? std::optional(absolutePath(*cl.output)) : std::nullopt;

    // Ties the window to granoscope.desktop (its menu entry and icon) on
    // desktops that match them by name, Wayland's app id included.
    QGuiApplication::setDesktopFileName(QStringLiteral("granoscope"));
    QApplication app(argc, argv);
    granoscope::keepCNumbersAndMessages(); // Qt has just set the locale from the environment
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("granoscope")));
    MainWindow window(QCoreApplication::applicationDirPath().toStdString());
    // What the window remembers lives in the user's configuration folder.
    auto settings = std::make_unique<Settings>(Settings::defaultPath());
    if (cl.resetSettings)
        settings->forget();
    window.useSettings(std::move(settings));
    window.show();

    // Once the window is up, do what the menus would do with the given files.
    window.viewer().setCapacity(cl.capacity);
    QTimer::singleShot(0, &window, [&window, input, output, contacts = cl.contactOption] {
        Viewer& viewer = window.viewer();
        if (input) {
            window.host().presetOpenFile(*input);
            viewer.openInputFile();
            window.updateFromViewer();
        }
        if (output) {
            window.host().presetOpenFile(*output);
            viewer.openOutputFile();
            window.updateFromViewer();
        }
        if (contacts == 1)
            viewer.option1Click();
        else if (contacts == 2)
            viewer.option2Click();
        else if (contacts == 3)
            viewer.option3Click();
        window.updateFromViewer();
    });
    return app.exec();
}
