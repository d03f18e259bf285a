// SPDX-License-Identifier: MIT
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

#include "../viewer_test_support.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace granoscope::testing {

// The small example run shared with the viewer tests: its packing, and an
// output file whose every step draws a different picture.
inline std::string smallInput()
{
    return inputExample();
}
inline std::string smallOutput(int steps)
{
    return stepOutput(steps);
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

    template <class T> T* get(const char* name) const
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

    void openInput() { open("m11", writeFile("input.dat", smallInput())); }
    void openOutput(int steps = 2) { open("m12", writeFile("output.dat", smallOutput(steps))); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    int exitCalls = 0;
};

} // namespace granoscope::testing
