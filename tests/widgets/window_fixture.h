#pragma once
// A main window on the offscreen platform with a scratch folder for its data
// files. The open dialog and the text prompt are answered through the host's
// preset answers, and ending the program only counts.

#include "app/main_window.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace granoscope::testing {

// The packing of two kind-1 grains (three discs) and one boundary segment.
inline constexpr const char* SmallInput = "1 0 0\n"
                                          "0.0 0 0\n"
                                          "1\n"
                                          "1 2 3 4 5 6\n"
                                          "0.0 10.0 0.0 8.0 0\n"
                                          "2 0 1\n"
                                          "1 0 2\n"
                                          "0 0 0\n"
                                          "1 0.5\n"
                                          "2.0 2.0 0.0\n"
                                          "2 0.5\n"
                                          "3.0 2.0 0.0\n"
                                          "2 0 1\n"
                                          "0 0 0\n"
                                          "3 1.0\n"
                                          "6.0 5.0 0.5\n"
                                          "3 0 1\n"
                                          "0 0 0\n"
                                          "4 0.0 0.0\n"
                                          "10.0 0.0\n";

// An output file of the same packing with steps 1 to `steps`; the big disc sinks a little each step.
inline std::string smallOutput(int steps)
{
    std::string s = "0.0 0 0\n1\n1 2 3 4 5 6\n0.0 10.0 0.0 8.0\n2 0 1\n";
    for (int step = 1; step <= steps; ++step) {
        s += std::to_string(step) + "\n";
        s += "1 0 2\n1 0.5 2.0 2.0 0.0\n2 0.5 3.0 2.0 0.0\n";
        s += "2 0 1\n3 1.0 6.0 " + std::to_string(5.0 - 0.1 * step) + " 0.5\n";
        s += "3 0 1\n4 0.0 0.0 10.0 0.0\n";
    }
    return s;
}

// The message box's text as the viewer keeps it, with CR LF line ends.
inline std::string boxText(const QPlainTextEdit* box)
{
    return box->toPlainText().replace("\n", "\r\n").toStdString();
}

inline std::string firstLine(const QPlainTextEdit* box)
{
    return box->toPlainText().section('\n', 0, 0).toStdString();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>(dir.path().toStdString());
        window->host().setExitHandler([this] { ++exitCalls; });
        window->show();
    }

    std::string writeFile(const char* name, const std::string& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content.data(), qint64(content.size())) < 0)
            throw std::runtime_error("cannot write " + path.toStdString());
        return path.toStdString();
    }

    template <class T>
    T* get(const char* name) const
    {
        T* w = window->findChild<T*>(name);
        if (!w)
            throw std::runtime_error(std::string("no child named ") + name);
        return w;
    }

    // Chooses a menu item with the next open dialog answered by `path`.
    void open(const char* item, const std::string& path)
    {
        window->host().presetOpenFile(path);
        get<QAction>(item)->trigger();
    }

    void openInput() { open("m11", writeFile("input.dat", SmallInput)); }
    void openOutput(int steps = 2) { open("m12", writeFile("output.dat", smallOutput(steps))); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    int exitCalls = 0;
};

} // namespace granoscope::testing
