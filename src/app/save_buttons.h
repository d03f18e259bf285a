// SPDX-License-Identifier: MIT
#pragma once
// The row of save buttons of the statistics and measures windows: each asks
// for a file name under its own caption and filter, gives the name the
// filter's suffix when it has none, and hands it to the window's save.

#include <QBoxLayout>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace granoscope {

struct SaveButton {
    const char* name;          // the button's object name
    const char* caption;       // "Save CSV..."
    const char* dialogCaption; // the file dialog's title
    const char* filter;        // "CSV files (*.csv)"
    std::function<std::string(const QString&)> save;
};

// Adds one button a save to `row`, owned by `owner`.
void addSaveButtons(QWidget* owner, QBoxLayout* row, const std::vector<SaveButton>& buttons);

} // namespace granoscope
