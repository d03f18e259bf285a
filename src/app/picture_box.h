// SPDX-License-Identifier: MIT
#pragma once
// Picture1: shows the picture's persistent image, pixel for pixel, and takes
// the keyboard focus when clicked, so that the arrow keys step the run again
// after a click in the message box. The mouse on it is handed on as places
// in fractions of the picture: the wheel, a drag, a shift-drag's rectangle,
// a double-click, a click, and the place a tooltip is asked for. Over the
// image it draws an overlay (a highlighted grain) that no export takes.

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace granoscope {

class PictureBox : public QWidget {
  public:
    struct Overlay {
        std::vector<QLineF> lines;   // pixels of the picture
        std::vector<QRectF> circles; // their bounding boxes, in pixels
    };

    explicit PictureBox(QWidget* parent);
    void setImage(QImage image);
    void setOverlay(Overlay overlay);

    std::function<void(QPointF at, bool in)> onWheel;
    std::function<void(double dfx, double dfy)> onDrag;
    std::function<void(QPointF from, QPointF to)> onRectangle;
    std::function<void()> onDoubleClick;
    std::function<void(QPointF at)> onClick;
    std::function<QString(QPointF at)> toolTipAt;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QPointF fraction(QPointF pixel) const;

    QImage image_;
    Overlay overlay_;
    std::optional<QPointF> pressed_; // where the left button went down
    QPointF last_;                   // where the drag was handed on last
    bool rectangle_ = false;         // the press came with Shift: a rectangle zoom
    bool moved_ = false;
    int wheelAngle_ = 0; // eighths of a degree not yet turned into a zoom step
};

} // namespace granoscope
