// SPDX-License-Identifier: MIT
// The main window's picture as the window's size and the mouse make it: the
// picture grows with the window, and the mouse zooms, pans, tells what lies
// under it and highlights a grain.

#include "app/main_window.h"
#include "app/picture_box.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace granoscope {

namespace {

QString number(double v)
{
    return QString::number(v, 'g', 6); // the same digits in every locale
}

} // namespace

void MainWindow::wirePicture()
{
    picture_->onWheel = [this](QPointF at, bool in) {
        viewer_.zoomAt(at.x(), at.y(), in);
        updateFromViewer();
    };
    picture_->onDrag = [this](double dfx, double dfy) {
        viewer_.panPicture(dfx, dfy);
        updateFromViewer();
    };
    picture_->onRectangle = [this](QPointF from, QPointF to) {
        viewer_.zoomToRectangle(from.x(), from.y(), to.x(), to.y());
        updateFromViewer();
    };
    picture_->onDoubleClick = [this] {
        if (viewer_.controls().Command5 && viewer_.controls().Form1Enabled)
            run(&Viewer::originalSize);
    };
    picture_->onClick = [this](QPointF at) {
        const auto place = viewer_.elementAt(at.x(), at.y());
        highlightedGrain_ = place ? place->grain : 0;
        showHighlight();
    };
    picture_->toolTipAt = [this](QPointF at) { return toolTipAt(at.x(), at.y()); };
}

QString MainWindow::toolTipAt(double fx, double fy) const
{
    const auto p = viewer_.elementAt(fx, fy);
    if (!p)
        return {};
    QString text = QString("grain %1, element %2 (kind %3)\nx = %4, y = %5")
                       .arg(p->grain)
                       .arg(p->element)
                       .arg(p->kind)
                       .arg(number(p->x), number(p->y));
    if (p->contactsKnown) {
        text += QString("\ncontacts: %1").arg(p->contacts);
        if (p->contacts > 0)
            text += QString(", largest normal force %1").arg(number(p->largestFn));
    } else {
        text += "\ncontacts: not read (\"draw lines\" or \"grain select\" reads them)";
    }
    return text;
}

void MainWindow::showHighlight()
{
    // Most redraws have no grain highlighted: then nothing is to be done.
    if (highlightedGrain_ == 0 && !highlightShown_)
        return;
    highlightShown_ = highlightedGrain_ != 0;
    PictureBox::Overlay overlay;
    const auto p = highlightedGrain_ ? viewer_.grainPlace(highlightedGrain_) : std::nullopt;
    if (p) {
        const ViewWindow w = viewer_.viewWindow();
        const double size = viewer_.pictureSize();
        const auto px = [&](double x, double y) {
            return QPointF((x - w.left) / w.width * size, (y - w.top) / w.height * size);
        };
        const double perUnit = size / std::abs(w.width);
        for (const auto& e : p->elements) {
            if (e.disc) {
                const double r = e.radius * perUnit;
                overlay.circles.emplace_back(px(e.x, e.y) - QPointF(r, r), QSizeF(2 * r, 2 * r));
            } else {
                const double c = std::cos(e.angle) * e.radius, s = std::sin(e.angle) * e.radius;
                overlay.lines.emplace_back(px(e.x - c, e.y - s), px(e.x + c, e.y + s));
            }
        }
        // The contact lines as the force lines lie: through the contact point, 2 avrad long.
        const double half = viewer_.model().avrad;
        for (const auto& c : p->contactLines) {
            const double dx = std::cos(c.angle) * half, dy = std::sin(c.angle) * half;
            overlay.lines.emplace_back(px(c.x - dx, c.y - dy), px(c.x + dx, c.y + dy));
        }
    }
    picture_->setOverlay(std::move(overlay));
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (centralWidget())
        layoutForSize(centralWidget()->size());
}

// At the start-up size every control stands where the layout puts it. A
// larger window gives the picture the largest square that fits beside the
// controls; the controls on its right move right with its edge, the
// "Filename" frame moves down with its bottom and widens with it, and the
// message box takes the room that opens below the controls.
void MainWindow::layoutForSize(QSize client)
{
    if (startPlaces_.empty())
        return;
    const int start = Viewer::PictureSize;
    const QSize startClient(774, 604);
    const int size = std::max(start, std::min(client.width() - (startClient.width() - start),
                                              client.height() - (startClient.height() - start)));
    const int grow = size - start;
    const int rightColumn = start + 19; // the controls' column starts at 8280 twips
    for (const Place& p : startPlaces_) {
        QRect r = p.rect;
        const QString name = p.widget->objectName();
        if (p.widget == picture_) {
            r.setSize(QSize(size, size));
        } else if (name == "Frame3") {
            // Below the picture and as wide as it grew, so that a long path reads on one line.
            r.translate(0, grow);
            r.setWidth(r.width() + grow);
        } else if (r.x() >= rightColumn) {
            r.translate(grow, 0);
            if (name == "Text1")
                r.setHeight(r.height() + grow);
            else if (name == "Label5" || name == "Label6")
                r.translate(0, grow);
        }
        if (p.widget->geometry() != r)
            p.widget->setGeometry(r);
    }
    label2_->resize(label2Start_.width() + grow, label2Start_.height());
    if (viewer_.pictureSize() != size) {
        viewer_.setPictureSize(size);
        updateFromViewer();
    }
}

} // namespace granoscope
