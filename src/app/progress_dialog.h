// SPDX-License-Identifier: MIT
#pragma once
// Form2: the small window that the bitmap export shows while it writes its
// frames. Closing it in any way (its "cancel" button, its close box, or the
// export's own end) cancels the export.

#include <QWidget>

class QLabel;

namespace granoscope {

class ProgressDialog : public QWidget {
    Q_OBJECT

  public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // How far the export has come: frames written and the share of the output file read.
    void setProgress(long long framesWritten, double shareRead);

  signals:
    void unloaded();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* progress_;
};

} // namespace granoscope
