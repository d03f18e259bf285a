// SPDX-License-Identifier: MIT
#pragma once
// A push button whose caption wraps onto several lines when it is wider than
// the button, as the window's narrow two-line buttons ("Zoom In") need.

#include <QPushButton>

namespace granoscope {

class CommandButton : public QPushButton {
  public:
    CommandButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace granoscope
