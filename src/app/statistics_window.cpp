// SPDX-License-Identifier: MIT
#include "app/statistics_window.h"

#include "app/save_buttons.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QRegularExpression>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

namespace granoscope {

namespace {

// Chart and axis titles are rich text: "<f>" would be read as a tag and vanish.
QString asRichText(const QString& plain)
{
    return plain.toHtmlEscaped();
}

// The view takes over the chart, and parent takes over the view, so callers need not delete
// either.
QChartView* addChartView(QWidget* parent, const char* name, const QString& title)
{
    auto* chart = new QChart;
    chart->setTitle(asRichText(title));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 220);
    return view;
}

// The chart owns the axis once it is added. A series can be attached to it only after that.
QValueAxis* addValueAxis(QChart* chart, const QString& title, Qt::Alignment side)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(asRichText(title));
    axis->setLabelFormat("%.4g");
    chart->addAxis(axis, side);
    return axis;
}

// A range with a little room, also for a single value.
std::pair<double, double> padded(double lo, double hi)
{
    // Equal ends get a tenth of their size on both sides: 4 and 4 give 3.6 to 4.4. For 0, where a
    // tenth would be nothing, the range is -1 to 1. Unequal ends get a twentieth of their
    // distance: 2 and 12 give 1.5 to 12.5.
    if (!(hi > lo)) {
        const double d = lo == 0 ? 1 : std::fabs(lo) * 0.1;
        return {lo - d, hi + d};
    }
    const double d = (hi - lo) * 0.05;
    return {lo - d, hi + d};
}

QString fileError(const QFileDevice& f)
{
    return f.errorString();
}

// A tick interval of 1, 2 or 5 times a power of ten, and at least 1, that
// puts at most about six whole-number ticks over `span` steps.
double stepTickInterval(double span)
{
    double interval = 1;
    while (span / interval > 6) {
        // The factors lead from 1 to 2, 5 and 10, then start over at the next power of ten. A span
        // of 100 passes 1, 2, 5 and 10 and stops at 20, which leaves five intervals.
        for (const double m : {2.0, 2.5, 2.0}) {
            interval *= m;
            if (span / interval <= 6)
                break;
        }
    }
    return interval;
}

} // namespace

StatisticsWindow::StatisticsWindow(const StatisticsSeries& series, QWidget* parent)
    : QWidget(parent, Qt::Window), series_(series)
{
    setObjectName("statisticsWindow");
    setWindowTitle("Granoscope statistics");
    // Closing only hides the window, so it can be shown again with its charts and its connections
    // intact.
    setAttribute(Qt::WA_DeleteOnClose, false);

    charts_ = new QWidget(this);
    charts_->setObjectName("statisticsCharts");
    auto* chartsLayout = new QVBoxLayout(charts_);
    chartsLayout->setContentsMargins(0, 0, 0, 0);

    meansView_ =
        addChartView(charts_, "statisticsMeans", "Mean normal force and mean relative rotation");
    QChart* means = meansView_->chart();
    fnSeries_ = new QLineSeries(means);
    fnSeries_->setName("mean normal force");
    rotSeries_ = new QLineSeries(means);
    rotSeries_->setName("mean relative rotation");
    means->addSeries(fnSeries_);
    means->addSeries(rotSeries_);
    stepAxis_ = addValueAxis(means, "step", Qt::AlignBottom);
    stepAxis_->setLabelFormat("%d");
    // Dynamic ticks are placed by an anchor and an interval, both of which refreshMeans() sets to
    // whole steps. This is what makes the "%d" labels exact.
    stepAxis_->setTickType(QValueAxis::TicksDynamic);
    // The series' names in the legend say what the short axis titles stand
    // for; the long names did not fit beside a plot of the window's size.
    fnAxis_ = addValueAxis(means, MeanForceAxisTitle, Qt::AlignLeft);
    rotAxis_ = addValueAxis(means, MeanRotationAxisTitle, Qt::AlignRight);
    // Both series share the step axis but have a value axis each, as forces and rotations differ
    // in scale. Attaching must follow addSeries() and addAxis().
    fnSeries_->attachAxis(stepAxis_);
    fnSeries_->attachAxis(fnAxis_);
    rotSeries_->attachAxis(stepAxis_);
    rotSeries_->attachAxis(rotAxis_);

    distributionView_ = addChartView(charts_, "statisticsDistribution", "Distribution of f/<f>");
    QChart* distribution = distributionView_->chart();
    densitySeries_ = new QLineSeries(distribution);
    densitySeries_->setName("probability density");
    densitySeries_->setPointsVisible(true);
    distribution->addSeries(densitySeries_);
    ratioAxis_ = addValueAxis(distribution, "f/<f>", Qt::AlignBottom);
    // A logarithmic axis can only show values above 0; refreshDistribution() chooses its range
    // with that in mind.
    densityAxis_ = new QLogValueAxis;
    densityAxis_->setTitleText("probability density");
    densityAxis_->setLabelFormat("%.2g");
    densityAxis_->setBase(10);
    distribution->addAxis(densityAxis_, Qt::AlignLeft);
    densitySeries_->attachAxis(ratioAxis_);
    densitySeries_->attachAxis(densityAxis_);
    distribution->legend()->hide();

    chartsLayout->addWidget(meansView_, 1);
    chartsLayout->addWidget(distributionView_, 1);

    auto* buttons = new QHBoxLayout;
    // Turns a save method into the plain function that a SaveButton holds. Capturing this is sound
    // because the buttons are children of this window and go with it.
    const auto saveBy = [this](std::string (StatisticsWindow::*save)(const QString&)) {
        return [this, save](const QString& path) { return (this->*save)(path); };
    };
    addSaveButtons(this, buttons,
                   {{"saveCsv", "Save CSV...", "Save the statistics", "CSV files (*.csv)",
                     saveBy(&StatisticsWindow::saveCsv)},
                    {"savePng", "Save PNG...", "Save the plots", "PNG images (*.png)",
                     saveBy(&StatisticsWindow::savePng)},
                    {"saveSvg", "Save SVG...", "Save the plots", "SVG drawings (*.svg)",
                     saveBy(&StatisticsWindow::saveSvg)}});
    status_ = new QLabel(this);
    status_->setObjectName("statisticsStatus");
    buttons->addWidget(status_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(charts_, 1);
    layout->addLayout(buttons);

    timer_ = new QTimer(this);
    // Single shot: the timer fires once for each scheduleRefresh() that starts it, so an idle
    // window does no redrawing.
    timer_->setSingleShot(true);
    timer_->setInterval(RefreshIntervalMs);
    connect(timer_, &QTimer::timeout, this, &StatisticsWindow::refresh);

    resize(720, 640);
}

StatisticsWindow::~StatisticsWindow() = default;

// Drops the forces of the old run, so the distribution is drawn empty until contactsRead() brings
// a new step. The rows of series_ are not touched here.
void StatisticsWindow::runRestarted()
{
    forces_.clear();
    forcesMean_ = 0;
    forcesStep_ = 0;
    scheduleRefresh();
}

void StatisticsWindow::contactsRead(std::int32_t istep, const ContactState& contacts)
{
    // Hidden, the window takes nothing; showing it again takes the step in memory.
    if (!isVisible())
        return;
    const auto forces = stepForces(contacts);
    // The forces are copied, because the redraw happens later, from the timer, when the contacts
    // may have moved on to another step. Forces, mean and step number are set together so that
    // they describe the same step.
    forces_.assign(forces.begin(), forces.end());
    forcesMean_ = contacts.avfn;
    forcesStep_ = istep;
    scheduleRefresh();
}

void StatisticsWindow::scheduleRefresh()
{
    dirty_ = true;
    // A timer already running is not started again. A stream of fast readings thus gets one redraw
    // per interval, where restarting would put the redraw off for as long as readings kept coming.
    if (isVisible() && !timer_->isActive())
        timer_->start();
}

// While the window is hidden no timer is started, so whatever changed in the meantime is drawn
// here.
void StatisticsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Redraws at once, whether called by the timer, on showing or before a picture is saved. Stopping
// the timer first saves a second redraw of the same data.
void StatisticsWindow::refresh()
{
    timer_->stop();
    dirty_ = false;
    ++refreshes_;
    refreshMeans();
    refreshDistribution();
}

// Builds the two curves in three stages: the latest row of each step, the pairs of steps read in
// turn, then runs of joined steps. Steps 10, 11, 12 and, after a jump, 50 and 51 give two parts,
// with no line drawn from 12 to 50.
void StatisticsWindow::refreshMeans()
{
    // One point per step, the latest reading of it: a jump back reads a step again.
    std::map<std::int32_t, const StepStatistics*> byStep;
    // Rows come in reading order, so a later reading of a step replaces the earlier one, while the
    // map sorts the steps for the axis.
    for (const StepStatistics& r : series_.rows())
        byStep[r.istep] = &r;
    // Two steps are joined by a line only where the second was read right
    // after the first; after a jump the steps in between were never read.
    std::set<std::pair<std::int32_t, std::int32_t>> readInTurn;
    const auto& rows = series_.rows();
    // The row before is looked up in reading order, not step order. A jump back has a smaller step
    // after a larger one and makes no pair.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].istep > rows[i - 1].istep && series_.readAfterPrevious(i))
            readInTurn.insert({rows[i - 1].istep, rows[i].istep});
    std::vector<QList<QPointF>> fnParts, rotParts;
    double fnLo = 0, fnHi = 1, rotLo = 0, rotHi = 1;
    bool first = true;
    std::int32_t previous = 0;
    for (const auto& [step, r] : byStep) {
        // A new part begins at the first step and wherever the step before it on the axis is not
        // its partner in reading. Force and rotation parts are opened together, so both lists have
        // the same length.
        if (first || !readInTurn.count({previous, step})) {
            fnParts.emplace_back();
            rotParts.emplace_back();
        }
        previous = step;
        fnParts.back().append(QPointF(step, r->avfn));
        rotParts.back().append(QPointF(step, r->avrot));
        // The first point replaces the 0 to 1 range that is kept for an empty chart; otherwise 0
        // and 1 would always be inside the axis.
        if (first) {
            fnLo = fnHi = r->avfn;
            rotLo = rotHi = r->avrot;
            first = false;
        }
        fnLo = std::min(fnLo, r->avfn);
        fnHi = std::max(fnHi, r->avfn);
        rotLo = std::min(rotLo, r->avrot);
        rotHi = std::max(rotHi, r->avrot);
    }
    // The first part goes into the lasting series that owns the legend entry. Without any rows it
    // is emptied, which clears the curve after a restart.
    fnSeries_->replace(fnParts.empty() ? QList<QPointF>() : fnParts[0]);
    rotSeries_->replace(rotParts.empty() ? QList<QPointF>() : rotParts[0]);
    // The parts after the first are series of their own, in the first one's
    // colours, without entries of their own in the legend.
    QChart* chart = meansView_->chart();
    // removeSeries() hands the series back to the caller, so it has to be deleted here. The extra
    // parts are rebuilt on each refresh.
    for (QLineSeries* s : partSeries_) {
        chart->removeSeries(s);
        delete s;
    }
    partSeries_.clear();
    for (std::size_t i = 0; i < fnParts.size(); ++i) {
        for (auto [whole, parts, axis] : {std::tuple{fnSeries_, &fnParts, fnAxis_},
                                          std::tuple{rotSeries_, &rotParts, rotAxis_}}) {
            QLineSeries* s = whole;
            // Part 0 uses the lasting series, filled above; only later parts get a new one.
            if (i > 0) {
                s = new QLineSeries(chart);
                s->setName(whole->name());
                chart->addSeries(s);
                s->attachAxis(stepAxis_);
                s->attachAxis(axis);
                // Must follow addSeries(), where the chart's theme gives the new series a colour
                // of its own.
                s->setPen(whole->pen());
                s->replace((*parts)[i]);
                // Legend markers exist only once the series is in the chart.
                for (QLegendMarker* m : chart->legend()->markers(s))
                    m->setVisible(false);
                partSeries_.push_back(s);
            }
            // A step alone between two jumps is a point; a line needs two.
            s->setPointsVisible((*parts)[i].size() == 1);
        }
    }
    const double stepLo = byStep.empty() ? 0 : byStep.begin()->first;
    // At least one step wide, so a single step or an empty series does not give an axis of no
    // length.
    const double stepHi = std::max<double>(byStep.empty() ? 1 : byStep.rbegin()->first, stepLo + 1);
    stepAxis_->setRange(stepLo, stepHi);
    // Ticks count from the first step: steps 40 to 140 span 100, get an interval of 20 and are
    // marked at 40, 60 and so on to 140.
    stepAxis_->setTickAnchor(stepLo);
    stepAxis_->setTickInterval(stepTickInterval(stepHi - stepLo));
    // Means of forces and rotations that are never below 0 get no axis below 0.
    const auto atOrAbove0 = [](std::pair<double, double> r, double lo) {
        // Values from 0.01 to 1.01 are padded to -0.04 to 1.06 and shown from 0 to 1.06. If the
        // lowest value itself is negative, the padded range is kept.
        return lo >= 0 ? std::pair{std::max(0.0, r.first), r.second} : r;
    };
    const auto [f0, f1] = atOrAbove0(padded(fnLo, fnHi), fnLo);
    fnAxis_->setRange(f0, f1);
    const auto [r0, r1] = atOrAbove0(padded(rotLo, rotHi), rotLo);
    rotAxis_->setRange(r0, r1);
}

void StatisticsWindow::refreshDistribution()
{
    const auto bins = forceDistribution(forces_, forcesMean_);
    QList<QPointF> points;
    // With no bins the density limits stay at 1, which gives an axis from 0.5 to 2 and so one that
    // a logarithmic scale accepts.
    double xLo = 0, xHi = 1, yLo = 1, yHi = 1;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        points.append(QPointF(bins[i].centre, bins[i].density));
        if (i == 0) {
            xLo = xHi = bins[i].centre;
            yLo = yHi = bins[i].density;
        }
        xLo = std::min(xLo, bins[i].centre);
        xHi = std::max(xHi, bins[i].centre);
        yLo = std::min(yLo, bins[i].density);
        yHi = std::max(yHi, bins[i].density);
    }
    densitySeries_->replace(points);
    const auto [x0, x1] = padded(xLo, xHi);
    // The ratio axis reaches down to 0 even when the lowest bin lies well above it.
    ratioAxis_->setRange(std::min(0.0, x0), x1);
    // Room is made by a factor, which is an even margin on a logarithmic axis: 0.01 to 1 becomes
    // 0.005 to 2. Subtracting a margin, as padded() does, could reach 0 or below.
    densityAxis_->setRange(yLo / 2, yHi * 2);
    distributionView_->chart()->setTitle(
        asRichText(bins.empty() ? QString("Distribution of f/<f>")
                                : QString("Distribution of f/<f>, step %1").arg(forcesStep_)));
}

// An empty error means success. The text is returned unchanged, so each save method can show its
// outcome and return it in one statement.
std::string StatisticsWindow::report(const QString& path, std::string error)
{
    status_->setText(
        error.empty() ? QString("Saved %1").arg(path)
                      : QString("%1 was not saved: %2").arg(path, QString::fromStdString(error)));
    return error;
}

std::string StatisticsWindow::saveCsv(const QString& path)
{
    std::ostringstream text;
    series_.writeCsv(text);
    const std::string csv = text.str();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed
    // write makes commit() fail as well, so the single check there covers write() too, and an
    // existing file keeps its content.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return report(path, fileError(f).toStdString());
    f.write(csv.data(), static_cast<qint64>(csv.size()));
    if (!f.commit())
        return report(path, fileError(f).toStdString());
    return report(path, {});
}

std::string StatisticsWindow::savePng(const QString& path)
{
    // A redraw may still be waiting for the timer; without this the picture could lag behind the
    // latest reading.
    refresh();
    // Only charts_ is grabbed, at its present size on screen; the buttons and the status line lie
    // outside it.
    const QImage image = charts_->grab().toImage();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return report(path, fileError(f).toStdString());
    // Returning without commit() discards the temporary file, so the target is left as it was.
    if (!image.save(&f, "PNG"))
        return report(path, "the image could not be encoded");
    if (!f.commit())
        return report(path, fileError(f).toStdString());
    return report(path, {});
}

std::string StatisticsWindow::saveSvg(const QString& path)
{
    refresh();
    // The drawing is made in memory first, so the file is opened only when the whole document is
    // ready.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(charts_->size());
    // The same as the size, so one unit of the drawing is one pixel of the widget.
    svg.setViewBox(QRect(QPoint(0, 0), charts_->size()));
    svg.setTitle(windowTitle());
    QPainter painter(&svg);
    charts_->render(&painter);
    // The generator completes its document when painting ends, so the buffer may be read only
    // after this.
    painter.end();

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return report(path, fileError(f).toStdString());
    f.write(buffer.data());
    if (!f.commit())
        return report(path, fileError(f).toStdString());
    return report(path, {});
}

QString StatisticsWindow::pathWithSuffix(const QString& path, const QString& filter)
{
    // A name that already has a suffix is kept, even one that does not match the filter:
    // "plots.old" stays, while "plots" with "PNG images (*.png)" becomes "plots.png".
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    // "PNG images (*.png)": the pattern's extension.
    const qsizetype star = filter.indexOf("*.");
    if (star < 0)
        return path;
    // The pattern ends at a blank or a bracket, so of several patterns the first counts. Without
    // either, the rest of the filter is taken.
    const qsizetype end = filter.indexOf(QRegularExpression("[ )]"), star);
    return path + "." + filter.mid(star + 2, end < 0 ? -1 : end - star - 2);
}

} // namespace granoscope
