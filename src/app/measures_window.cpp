// SPDX-License-Identifier: MIT
#include "app/measures_window.h"

#include "app/save_buttons.h"
#include "app/statistics_window.h"
#include "contacts/contact_statistics.h"

#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace granoscope {

namespace {

// A missing value prints as "-", so every place in numbersText() is filled even when a measure
// could not be formed.
QString text(const std::optional<double>& v)
{
    return v ? QString::fromStdString(shortNumber(*v)) : QString("-");
}

QString text(double v)
{
    return QString::fromStdString(shortNumber(v));
}

QChartView* chartView(QWidget* parent, const char* name, const QString& title)
{
    // The chart is made without a parent because QChartView takes ownership of it, and the view
    // itself belongs to `parent`.
    auto* chart = new QChart;
    // Qt Charts renders titles as rich text. Unescaped, the "<f>" in "P(f/<f>)" would be taken for
    // a tag and vanish from the title.
    chart->setTitle(title.toHtmlEscaped());
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 220);
    return view;
}

QValueAxis* valueAxis(QChart* chart, const QString& title, Qt::Alignment side)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title.toHtmlEscaped());
    axis->setLabelFormat("%.4g");
    // The chart owns the axis from here on. A series still has to be attached to it, and only
    // after that series is in the same chart.
    chart->addAxis(axis, side);
    return axis;
}

} // namespace

RoseWidget::RoseWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("measuresRose");
    setMinimumSize(220, 220);
}

void RoseWidget::setRose(const RoseCounts& all, const RoseCounts& strong,
                         std::optional<double> axis)
{
    all_ = all;
    strong_ = strong;
    axis_ = axis;
    // Only schedules a repaint. paintEvent() draws later from the stored copies, so the caller's
    // counts need not outlive this call.
    update();
}

void RoseWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QPointF centre = QRectF(rect()).center();
    // The margin of 18 leaves room for the axis line, which reaches 10 beyond the circle. At the
    // minimum size of 220 the radius is 110 - 18 = 92 and the line ends at 102.
    const double radius = std::min(width(), height()) / 2.0 - 18;
    // The fullest bin of all contacts sets the scale for both sets, so the red and blue lengths
    // compare directly. The floor of 1 keeps an empty rose from dividing by zero.
    const int most = std::max(1, *std::max_element(all_.begin(), all_.end()));
    p.setPen(QColor(200, 200, 200));
    p.drawEllipse(centre, radius, radius);
    p.drawEllipse(centre, radius / 2, radius / 2);
    const double step = 180.0 / RoseBins;
    // A bin over [t, t + 5) degrees and its mirror over [t + 180, t + 185).
    const auto drawBins = [&](const RoseCounts& counts, const QColor& fill) {
        p.setPen(fill.darker(130));
        p.setBrush(fill);
        for (int b = 0; b < RoseBins; ++b) {
            if (counts[static_cast<std::size_t>(b)] == 0)
                continue;
            // The length is proportional to the count: with a radius of 92 and a fullest bin of
            // 20, a bin of 5 reaches 92 * 5 / 20 = 23.
            const double r = radius * counts[static_cast<std::size_t>(b)] / most;
            for (const double turn : {0.0, 180.0}) {
                const double a0 = b * step + turn;
                // The path starts at the centre, so arcTo() first adds the straight edge out to
                // the arc, and closing the subpath adds the edge back.
                QPainterPath path(centre);
                // Qt's angles run anticlockwise from 3 o'clock, as the model's do.
                path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), a0, step);
                path.closeSubpath();
                p.drawPath(path);
            }
        }
    };
    drawBins(all_, QColor(160, 190, 230));
    // The strong contacts come second and partly transparent, since painted first they would be
    // covered by the blue bins.
    drawBins(strong_, QColor(220, 60, 40, 170));
    if (axis_) {
        // The axis comes in degrees. The sine is negated because y grows downwards on the widget:
        // 90 degrees gives d = (0, -(radius + 10)), straight up. Drawing from -d to +d shows an
        // axis without a sense of direction.
        const double t = *axis_ * std::numbers::pi / 180;
        const QPointF d(std::cos(t) * (radius + 10), -std::sin(t) * (radius + 10));
        p.setPen(QPen(Qt::black, 2, Qt::DashLine));
        p.drawLine(centre - d, centre + d);
    }
    p.setPen(Qt::black);
    p.drawText(QRectF(rect()).adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
               "contact normals (blue: all, red: strong)");
}

MeasuresWindow::MeasuresWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("measuresWindow");
    setWindowTitle("Granoscope measures");
    // Closing only hides the window, so the series gathered so far is still there when it is shown
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    numbers_ = new QLabel(this);
    numbers_->setObjectName("measuresNumbers");
    numbers_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    numbers_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The plots share one container so that savePng() and saveSvg() can render it as a whole,
    // without the numbers, the buttons and the status line.
    charts_ = new QWidget(this);
    charts_->setObjectName("measuresCharts");
    auto* grid = new QVBoxLayout(charts_);
    grid->setContentsMargins(0, 0, 0, 0);

    seriesView_ = chartView(charts_, "measuresSeries", "Measures against the step");
    QChart* chart = seriesView_->chart();
    stepAxis_ = valueAxis(chart, "step", Qt::AlignBottom);
    stepAxis_->setLabelFormat("%d");
    zAxis_ = valueAxis(chart, "z", Qt::AlignLeft);
    shareAxis_ = valueAxis(chart, "a, q/p, shares", Qt::AlignRight);
    // The order here must match the `values` array in refreshSeries(), which pairs names and
    // values by index alone. The first two lines belong to the left axis, the others to the right
    // one.
    for (const char* name : {"z", "z_mech", "a", "q/p", "strong_share", "chain_share"}) {
        auto* s = new QLineSeries(chart);
        s->setName(name);
        // A series can be attached only to axes of a chart it is already in, so addSeries() comes
        // before attachAxis().
        chart->addSeries(s);
        s->attachAxis(stepAxis_);
        // lines_ does not yet hold this series, so its size is the index of the current one: 0 and
        // 1 go to zAxis_.
        s->attachAxis(lines_.size() < 2 ? zAxis_ : shareAxis_);
        lines_.push_back(s);
    }

    distributionView_ = chartView(charts_, "measuresDistribution", "P(f/<f>) and its tail");
    QChart* distribution = distributionView_->chart();
    densitySeries_ = new QLineSeries(distribution);
    densitySeries_->setName("probability density");
    densitySeries_->setPointsVisible(true);
    tailSeries_ = new QLineSeries(distribution);
    tailSeries_->setName("tail fit");
    distribution->addSeries(densitySeries_);
    distribution->addSeries(tailSeries_);
    ratioAxis_ = valueAxis(distribution, "f/<f>", Qt::AlignBottom);
    // A logarithmic axis has no place for zero or negative values, which is why
    // refreshDistribution() leaves such tail points out.
    densityAxis_ = new QLogValueAxis;
    densityAxis_->setTitleText("probability density");
    densityAxis_->setLabelFormat("%.2g");
    distribution->addAxis(densityAxis_, Qt::AlignLeft);
    for (QLineSeries* s : {densitySeries_, tailSeries_}) {
        s->attachAxis(ratioAxis_);
        s->attachAxis(densityAxis_);
    }

    rose_ = new RoseWidget(charts_);
    auto* lower = new QHBoxLayout;
    lower->addWidget(rose_, 1);
    lower->addWidget(distributionView_, 1);
    grid->addWidget(seriesView_, 1);
    grid->addLayout(lower, 1);

    auto* buttons = new QHBoxLayout;
    // Binds a save method to this window, giving the plain callback from path to error text that
    // the buttons take.
    const auto saveBy = [this](std::string (MeasuresWindow::*save)(const QString&)) {
        return [this, save](const QString& path) { return (this->*save)(path); };
    };
    addSaveButtons(this, buttons,
                   {{"measuresSaveCsv", "Save CSV...", "Save the measures", "CSV files (*.csv)",
                     saveBy(&MeasuresWindow::saveCsv)},
                    {"measuresSavePng", "Save PNG...", "Save the plots", "PNG images (*.png)",
                     saveBy(&MeasuresWindow::savePng)},
                    {"measuresSaveSvg", "Save SVG...", "Save the plots", "SVG drawings (*.svg)",
                     saveBy(&MeasuresWindow::saveSvg)}});
    status_ = new QLabel(this);
    status_->setObjectName("measuresStatus");
    buttons->addWidget(status_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(numbers_);
    layout->addWidget(charts_, 1);
    layout->addLayout(buttons);

    // The timer limits the redrawing: all steps read within one interval of 250 ms share a single
    // refresh, at most about four a second from this source.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(RefreshIntervalMs);
    connect(timer_, &QTimer::timeout, this, &MeasuresWindow::refresh);
    resize(820, 760);
}

MeasuresWindow::~MeasuresWindow() = default;

void MeasuresWindow::runRestarted()
{
    // Everything from the earlier run goes, or its steps would mix with those of the new one.
    // lastStep_ may keep its value because it is read only while last_ is set.
    series_.restart();
    points_.clear();
    last_.reset();
    forces_.clear();
    scheduleRefresh();
}

void MeasuresWindow::measuresRead(std::int32_t istep, const StepMeasures& m,
                                  const ContactState& contacts)
{
    series_.add(istep, m, {true, false, false});
    // Keyed by step, so reading a step again replaces its point, and the map keeps the steps
    // ascending for the plot even when they are read out of order.
    points_[istep] = {m.z, m.zMech, m.a, m.qOverP, m.strongShare, m.chainShare};
    // The cast copies just the StepNumbers part of `m`, so the window does not hold on to the
    // larger per-step data.
    last_ = static_cast<const StepNumbers&>(m);
    lastStep_ = istep;
    // The forces are copied because the redraw may come well after this call, when `contacts` can
    // have moved on to another step.
    const auto forces = stepForces(contacts);
    forces_.assign(forces.begin(), forces.end());
    forcesMean_ = contacts.avfn;
    scheduleRefresh();
}

void MeasuresWindow::scheduleRefresh()
{
    // A hidden window needs no timer, as showEvent() refreshes anyway. A running timer is left
    // alone: restarting it at each step would put the redraw off for as long as steps came faster
    // than the interval.
    if (isVisible() && !timer_->isActive())
        timer_->start();
}

void MeasuresWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up with what was read or cleared before the window was shown, without waiting for
    // the timer.
    refresh();
}

QString MeasuresWindow::numbersText() const
{
    // This check also guards lastStep_, which means nothing until a step has been read.
    if (!last_)
        return "No step read with contacts since the window opened.";
    const StepNumbers& m = *last_;
    // Each arg() fills the lowest-numbered places still open, so the calls must follow the
    // numbering: after the first four, text(m.z) and text(m.zMech) take %5 and %6. Adding a value
    // in the middle means renumbering the places after it.
    return QString("step %1   particles %2   contacts %3 (%4 between particles)\n"
                   "z %5   z_mech %6   rattlers %7\n"
                   "a %8   theta_phi %9   a_strong %10   a_weak %11\n"
                   "p %12   q %13   q/p %14   theta_sigma %15\n"
                   "strong_share %16   strong_p_share %17   beta %18\n"
                   "chains %19   chain_share %20   chain_mean %21   chain_max %22")
        .arg(lastStep_)
        .arg(m.n)
        .arg(m.contacts)
        .arg(m.cpp)
        .arg(text(m.z), text(m.zMech))
        .arg(m.rattlers)
        .arg(text(m.a), text(m.thetaPhi), text(m.aStrong), text(m.aWeak), text(m.p), text(m.q),
             text(m.qOverP), text(m.thetaSigma))
        .arg(text(m.strongShare), text(m.strongPShare), text(m.beta))
        .arg(m.chains)
        .arg(text(m.chainShare), text(m.chainMean))
        .arg(m.chainMax);
}

void MeasuresWindow::refresh()
{
    // A direct call makes a pending timed refresh needless, so it is dropped. The next step read
    // starts the timer anew.
    timer_->stop();
    ++refreshes_;
    numbers_->setText(numbersText());
    refreshSeries();
    refreshDistribution();
    if (last_)
        rose_->setRose(last_->roseAll, last_->roseStrong, last_->thetaPhi);
    else
        rose_->setRose({}, {}, std::nullopt);
}

void MeasuresWindow::refreshSeries()
{
    std::vector<QList<QPointF>> points(lines_.size());
    // Both ranges start at 0 to 1 and only widen, so small changes in a share are not blown up to
    // full height and an empty plot still has valid axes.
    double zLo = 0, zHi = 1, sLo = 0, sHi = 1;
    for (const auto& [step, p] : points_) {
        const std::optional<double> values[] = {p.z,      p.zMech,       p.a,
                                                p.qOverP, p.strongShare, p.chainShare};
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // A missing value adds no point, so the line runs straight between its neighbours
            // instead of dropping to zero.
            if (!values[i])
                continue;
            points[i].append(QPointF(step, *values[i]));
            double& lo = i < 2 ? zLo : sLo;
            double& hi = i < 2 ? zHi : sHi;
            lo = std::min(lo, *values[i]);
            hi = std::max(hi, *values[i]);
        }
    }
    for (std::size_t i = 0; i < lines_.size(); ++i)
        lines_[i]->replace(points[i]);
    const double first = points_.empty() ? 0 : points_.begin()->first;
    // A single step would give a range of no width. With only step 500 read, the axis runs from
    // 500 to 501.
    const double last = points_.empty() ? 1 : std::max<double>(points_.rbegin()->first, first + 1);
    stepAxis_->setRange(first, last);
    // The 5 % of headroom keeps the highest point off the frame: a largest z of 4.2 gives a top of
    // 4.41.
    zAxis_->setRange(zLo, zHi * 1.05);
    shareAxis_->setRange(sLo, sHi * 1.05);
}

void MeasuresWindow::refreshDistribution()
{
    const auto bins = forceDistribution(forces_, forcesMean_);
    QList<QPointF> points, tail;
    // With no bins these stand, and the axes become 0 to 1.05 and 0.5 to 2.
    double xHi = 1, yLo = 1, yHi = 1;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        points.append(QPointF(bins[i].centre, bins[i].density));
        // The first bin replaces the starting 1, so densities that all lie below or above it do
        // not stretch the axis towards it.
        if (i == 0)
            yLo = yHi = bins[i].density;
        xHi = std::max(xHi, bins[i].centre);
        yLo = std::min(yLo, bins[i].density);
        yHi = std::max(yHi, bins[i].density);
    }
    // The tail is sampled at 21 places from the mean force, x = 1, to the last bin. With xHi = 5
    // they lie 0.2 apart.
    if (last_ && last_->beta)
        for (int k = 0; k <= 20; ++k) {
            const double x = 1 + (xHi - 1) * k / 20.0;
            const double y = tailDensity(*last_, x);
            if (y > 0)
                tail.append(QPointF(x, y));
        }
    densitySeries_->replace(points);
    tailSeries_->replace(tail);
    ratioAxis_->setRange(0, xHi * 1.05);
    // Halving and doubling give equal margins on a logarithmic scale: densities from 0.01 to 0.8
    // are shown from 0.005 to 1.6.
    densityAxis_->setRange(yLo / 2, yHi * 2);
    distributionView_->chart()->setTitle(
        (last_ && last_->beta
             ? QString("P(f/<f>), step %1, tail beta = %2").arg(lastStep_).arg(text(last_->beta))
             : QString("P(f/<f>), no tail fit (fewer than 10 contacts above <f>)"))
            .toHtmlEscaped());
}

std::string MeasuresWindow::report(const QString& path, std::string error)
{
    // Hands the error back unchanged, so each save method can show its outcome and return it in
    // one statement.
    status_->setText(error.empty() ? "Saved " + path
                                   : "Not saved: " + QString::fromStdString(error));
    return error;
}

std::string MeasuresWindow::saveCsv(const QString& path)
{
    std::ostringstream out;
    series_.writeMeasures(out);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Any earlier
    // return leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return report(path, file.errorString().toStdString());
    const std::string text = out.str();
    // A short write counts as a failure, and the order of the conditions keeps commit() from
    // running after one.
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        return report(path, file.errorString().toStdString());
    return report(path, {});
}

std::string MeasuresWindow::savePng(const QString& path)
{
    // Steps may have been read since the last timed redraw, so the plots are brought up to date
    // before they are taken.
    refresh();
    const QImage image = charts_->grab().toImage();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return report(path, file.errorString().toStdString());
    return report(path, {});
}

std::string MeasuresWindow::saveSvg(const QString& path)
{
    refresh();
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(charts_->size());
    // The view box equals the size, so one widget pixel is one unit of the drawing.
    svg.setViewBox(QRect(QPoint(0, 0), charts_->size()));
    svg.setTitle("Granoscope measures");
    QPainter painter;
    if (!painter.begin(&svg))
        return report(path, "the file cannot be written");
    charts_->render(&painter);
    // The generator completes the file when painting ends, so this comes before success is
    // reported.
    painter.end();
    return report(path, {});
}

} // namespace granoscope
