// SPDX-License-Identifier: MIT
#include "app/picture_box.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

namespace granoscope {

namespace {

// A press that moves less than this is a click, not a drag.
constexpr double ClickSlack = 3;
// One notch of an ordinary wheel: 15 degrees in eighths.
constexpr int WheelNotch = 120;

} // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
    // Qt then skips erasing the background, which holds only as long as paintEvent() fills the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(false);
}

void PictureBox::setImage(QImage image)
{
    image_ = std::move(image);
    update();
}

void PictureBox::setOverlay(Overlay overlay)
{
    overlay_ = std::move(overlay);
    update();
}

QPointF PictureBox::fraction(QPointF pixel) const
{
    // The image is drawn unscaled from the top left corner, so its own size is the measure, not
    // the widget's: pixel 100 of a 400 wide image is 0.25. Places beyond the image give more than
    // 1.
    const double w = image_.isNull() ? width() : image_.width();
    const double h = image_.isNull() ? height() : image_.height();
    return {pixel.x() / w, pixel.y() / h};
}

bool PictureBox::event(QEvent* event)
{
    // Without a callback the event takes the ordinary path of QWidget.
    if (event->type() == QEvent::ToolTip && toolTipAt) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(fraction(help->pos()));
        // An empty answer hides the tip, so the text of the previous place does not linger.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawImage(0, 0, image_);
    if (!overlay_.lines.empty() || !overlay_.circles.empty()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 200, 255), 2));
        p.setBrush(Qt::NoBrush);
        // The overlay is painted on the widget only and image_ stays untouched.
        for (const QRectF& c : overlay_.circles)
            p.drawEllipse(c);
        for (const QLineF& l : overlay_.lines)
            p.drawLine(l);
    }
    if (pressed_ && rectangle_ && moved_) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        // Normalised because the drag may run up or to the left, which gives negative sizes.
        p.drawRect(QRectF(*pressed_, last_).normalized());
    }
}

void PictureBox::wheelEvent(QWheelEvent* event)
{
    // Three turns of 50 make 150: one step is handed on and 30 stay for later. A single turn of
    // 240 gives two steps.
    wheelAngle_ += event->angleDelta().y();
    // One zoom step a notch; a fine wheel's small turns add up to notches.
    while (std::abs(wheelAngle_) >= WheelNotch) {
        const bool in = wheelAngle_ > 0;
        wheelAngle_ += in ? -WheelNotch : WheelNotch;
        if (onWheel)
            onWheel(fraction(event->position()), in);
    }
    event->accept();
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event); // the focus
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = event->position();
    last_ = event->position();
    rectangle_ = event->modifiers() & Qt::ShiftModifier;
    moved_ = false;
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    const QPointF at = event->position();
    // The slack counts only until it is first reached. After that moved_ stays set, so a drag that
    // returns to its start does not end as a click.
    if (!moved_ && QLineF(*pressed_, at).length() < ClickSlack)
        return;
    moved_ = true;
    if (rectangle_) {
        last_ = at;
        update();
        return;
    }
    const QPointF from = fraction(last_), to = fraction(at);
    // Each call hands on just the way since the previous one. As last_ began at the press, the
    // first call includes the slack and the parts add up to the whole drag.
    last_ = at;
    if (onDrag)
        onDrag(to.x() - from.x(), to.y() - from.y());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    const QPointF start = *pressed_;
    // The press is cleared before any callback runs, and the repaint below then no longer draws
    // the dashed rectangle.
    pressed_.reset();
    if (!moved_) {
        if (onClick)
            onClick(fraction(start));
    } else if (rectangle_) {
        update();
        if (onRectangle)
            onRectangle(fraction(start), fraction(event->position()));
    }
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // QWidget's own handler would treat this as another press. Not calling it leaves pressed_
    // empty, so the second release gives no further click.
    if (event->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick();
}

} // namespace granoscope
