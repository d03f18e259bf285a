// SPDX-License-Identifier: MIT
#pragma once
// Animation > "Export frames..." (after the divider): the folder, the file
// names' prefix, the format, the size and the line scale of the frames that
// "Successive bmps" writes, chosen in one dialog; files that would be
// overwritten are named in a warning first.

#include "viewer/viewer.h"

#include <QDialog>

#include <optional>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace granoscope {

class MainWindow;

class ExportFramesDialog : public QDialog {
  public:
    ExportFramesDialog(const Viewer::FrameExport& start, QWidget* parent);
    Viewer::FrameExport choice() const;

  private:
    QLineEdit *folder_ = nullptr, *prefix_ = nullptr;
    QComboBox* format_ = nullptr;
    QSpinBox* size_ = nullptr;
    QDoubleSpinBox* lineScale_ = nullptr;
};

// The files of an export that exist already, at most `most` of them.
QStringList framesThatExist(const Viewer::FrameExport& e, int most = 5);

// The whole menu command: the dialog (or the host's preset answer), the
// warning, the export.
void exportFramesCommand(MainWindow& window);

} // namespace granoscope
