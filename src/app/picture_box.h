// SPDX-License-Identifier: MIT
#pragma once
// Picture1: shows the picture's persistent image, pixel for pixel, and takes
// the keyboard focus when clicked, so that the arrow keys step the run again
// after a click in the message box.

#include <QImage>
#include <QWidget>

namespace granoscope {

class PictureBox : public QWidget {
  public:
    explicit PictureBox(QWidget* parent);
    void setImage(QImage image);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QImage image_;
};

} // namespace granoscope
