// SPDX-License-Identifier: MIT
// "Animation > Statistics...": where it sits, the window it opens, what its
// plots hold as steps are read, that a hidden window takes nothing, and its
// three save buttons' files.

#include "app/statistics_window.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QFontMetrics>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QCoreApplication>
#include <QSvgRenderer>
#include <QTextDocumentFragment>

#include <sstream>

namespace granoscope::testing {
namespace {

// Drives the main window's own buttons and menu items, then reads back the chart series, axes and
// saved files of the statistics window. The fixture writes contact files whose forces grow in
// proportion to the step number, so the expected means can be worked out by hand. Rows gather in
// the main window as steps are read, whether or not the statistics window is showing; refresh(),
// or opening the window again, turns them into plotted points. Opening a run reads its first step,
// so n clicks on "Command11" leave n + 1 rows. The suffix rule for file names is tested without
// any window.
class StatisticsTest : public WindowTest {
  protected:
    // A run of `steps` steps whose contacts rise in force step by step, opened
    // with "draw lines".
    void openRunWithContacts(int steps)
    {
        // Each step gets one line in cont2.dat with its two counts (2 and 1) and three lines in
        // cont.dat, so the counts must add up to the contact lines written per step. The forces
        // are written negative, yet the statistics report them as positive: step s holds s, 2s and
        // 4s, with a sum of 7s, a mean of 7s/3 and a largest force of 4s.
        std::string cont2, cont;
        for (int s = 1; s <= steps; ++s) {
            cont2 += std::to_string(s) + " 2 1\n";
            cont += "1 2 2.5 2.0 0.0 -" + std::to_string(s) + " 0\n";
            cont += "2 3 4.2 3.5 0.9 -" + std::to_string(2 * s) + " 0\n";
            cont += "3 -4 6.0 3.0 1.5 -" + std::to_string(4 * s) + " 0\n";
        }
        // Both contact files are in the folder before the output file is opened, because opening
        // it already reads step 1.
        writeFile("cont2.dat", cont2);
        writeFile("cont.dat", cont);
        openOutput(steps);
        get<QRadioButton>("Option2")->click();
    }

    // The window outlives being closed: a pointer returned here is used again after close() and a
    // second opening.
    StatisticsWindow* openStatistics()
    {
        get<QAction>("statistics")->trigger();
        return window->statisticsWindow();
    }

    // Finds a line by its place in the chart. Places are fixed only while the steps have no gap,
    // since a gap splits a quantity into several series; the gap test therefore goes by name. The
    // result is null if the series is not a line series.
    static QLineSeries* series(StatisticsWindow* w, const char* view, int index)
    {
        auto* chartView = w->findChild<QChartView*>(view);
        return qobject_cast<QLineSeries*>(chartView->chart()->series().at(index));
    }
};

TEST_F(StatisticsTest, ItemFollowsTheAnimationMenusItemsBehindADivider)
{
    const QList<QAction*> items = get<QMenu>("m3")->actions();
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(items.front()->objectName(), "m31");
    EXPECT_TRUE(items[1]->isSeparator());
    // After it, behind a divider of its own, comes "Save movie..." (and the
    // measures behind theirs).
    const auto at = std::find_if(items.begin(), items.end(),
                                 [](const QAction* a) { return a->objectName() == "statistics"; });
    ASSERT_NE(at, items.end());
    const auto i = static_cast<int>(at - items.begin());
    ASSERT_GE(i, 1);
    // Together with the check before it, this keeps i - 1, i + 1 and i + 2 inside the list for the
    // lookups that follow.
    ASSERT_LT(i + 2, items.size());
    EXPECT_EQ(items[i]->text(), "Statistics...");
    EXPECT_TRUE(items[i - 1]->isSeparator());
    EXPECT_TRUE(items[i + 1]->isSeparator());
    EXPECT_EQ(items[i + 2]->objectName(), "mSaveMovie");
}

TEST_F(StatisticsTest, OpensAResizableNonModalWindowThatFollowsTheSteps)
{
    openRunWithContacts(4);
    StatisticsWindow* w = openStatistics();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
    // Equal minimum and maximum sizes would mean a window that cannot be resized.
    EXPECT_NE(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(window->isEnabled());

    get<QPushButton>("Command11")->click();
    get<QPushButton>("Command11")->click();
    // Refreshing directly makes the plots current here, whatever the moment at which the window
    // would redraw by itself.
    w->refresh();

    // Steps 1 to 3, mean forces (1+2+4)s/3.
    QLineSeries* fn = series(w, "statisticsMeans", 0);
    QLineSeries* rot = series(w, "statisticsMeans", 1);
    ASSERT_EQ(fn->count(), 3);
    ASSERT_EQ(rot->count(), 3);
    for (int i = 0; i < 3; ++i) {
        // QPointF compares with a tolerance, so thirds such as 7/3 need not match to the last bit.
        EXPECT_EQ(fn->at(i), QPointF(i + 1, 7.0 * (i + 1) / 3));
        EXPECT_EQ(rot->at(i), QPointF(i + 1, 0.0)); // the small run turns no grain
    }
    // The distribution of step 3: ratios 3/7, 6/7, 12/7 in 5 bins from 0 to 12/7.
    QLineSeries* density = series(w, "statisticsDistribution", 0);
    // Step 3 has forces 3, 6 and 12 with mean 7. A bin is 12/35 wide, so the ratios 15/35, 30/35
    // and 60/35 fall into the second, third and last bin. Two of the five bins stay empty, and
    // three points remain.
    const auto bins = forceDistribution(std::vector<double>{3, 6, 12}, 7);
    ASSERT_EQ(density->count(), static_cast<int>(bins.size()));
    ASSERT_EQ(bins.size(), 3u);
    for (int i = 0; i < density->count(); ++i)
        EXPECT_EQ(density->at(i), QPointF(bins[i].centre, bins[i].density));
    // Titles are rich text: what the reader sees is the title as a text document shows it.
    const auto shown = [](const QString& richText) {
        return QTextDocumentFragment::fromHtml(richText).toPlainText();
    };
    QChart* distribution = w->findChild<QChartView*>("statisticsDistribution")->chart();
    EXPECT_EQ(shown(distribution->title()), "Distribution of f/<f>, step 3");
    EXPECT_EQ(shown(distribution->axes(Qt::Horizontal).at(0)->titleText()), "f/<f>");

    // "Reset" starts the run again: the rows start again too.
    get<QPushButton>("Command13")->click();
    w->refresh();
    // The series fetched before the reset is read again, so this relies on refresh() refilling the
    // first series instead of replacing it. The one point left is step 1, read anew.
    EXPECT_EQ(fn->count(), 1);
}

TEST_F(StatisticsTest, AClosedWindowTakesNothingAndShowsEverythingWhenOpenedAgain)
{
    openRunWithContacts(4);
    StatisticsWindow* w = openStatistics();
    w->close();
    // Counted after close(), so that a refresh made while closing is not mistaken for a later one.
    const long long refreshes = w->refreshCount();
    for (int i = 0; i < 3; ++i)
        get<QPushButton>("Command11")->click();
    // Lets queued work run first; without it a refresh still waiting in the event loop would go
    // unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->refreshCount(), refreshes);
    // Collecting does not depend on the window: step 1 from opening the run and three clicks make
    // four rows.
    EXPECT_EQ(window->statistics().rows().size(), 4u);

    openStatistics();
    // No refresh() here on purpose: opening the window must bring the plots up to date by itself.
    EXPECT_EQ(series(w, "statisticsMeans", 0)->count(), 4);
    EXPECT_EQ(series(w, "statisticsDistribution", 0)->count(), 3); // step 4's forces
}

// Each save button asks for a file under its own caption and filter, gives a
// name without one the filter's suffix, and saves there; a cancel saves nothing.
TEST_F(StatisticsTest, SaveButtonsAskForTheFileAndGiveItTheFiltersSuffix)
{
    openRunWithContacts(3);
    get<QPushButton>("Command11")->click();
    StatisticsWindow* w = openStatistics();
    // The names cover both cases: "rows" and "drawing" must gain a suffix, while "plots.png" must
    // not get a second one.
    const struct {
        const char* button;
        const char* typed;
        const char* saved;
        const char* caption;
    } cases[] = {
        {"saveCsv", "rows", "rows.csv", "Save the statistics"},
        {"savePng", "plots.png", "plots.png", "Save the plots"},
        {"saveSvg", "drawing", "drawing.svg", "Save the plots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QString caption;
        // Queued before the click, because click() does not return until the modal dialog closes;
        // the timer fires inside the dialog's own event loop. That also keeps the captured locals
        // alive while the lambda runs.
        QTimer::singleShot(0, w, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            caption = dialog->windowTitle();
            dialog->selectFile(dir.filePath(c.typed));
            // Called by name because accept() is protected in QFileDialog.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        w->findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(caption, c.caption);
        // A missing file has size 0 too, so this checks both that the file exists and that it has
        // content.
        EXPECT_TRUE(QFileInfo(dir.filePath(c.saved)).size() > 0) << c.saved;
    }
    std::ostringstream expected;
    window->statistics().writeCsv(expected);
    QFile csv(dir.filePath("rows.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().toStdString(), expected.str());

    // Hidden files are listed as well, so that a temporary file left behind by the cancelled save
    // would show.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Without this flag the unchanged listing would also pass if no dialog had appeared at all.
    bool asked = false;
    QTimer::singleShot(0, w, [&asked] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            dialog->reject();
        }
    });
    w->findChild<QPushButton*>("saveCsv")->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

TEST_F(StatisticsTest, SavesTheRowsAsCsvAndThePlotsAsPngAndSvg)
{
    openRunWithContacts(3);
    get<QPushButton>("Command11")->click();
    StatisticsWindow* w = openStatistics();
    w->resize(600, 500);

    const QString csv = dir.filePath("s.csv"), png = dir.filePath("s.png"),
                  svg = dir.filePath("s.svg");
    EXPECT_EQ(w->saveCsv(csv), "");
    std::ostringstream expected;
    window->statistics().writeCsv(expected);
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(csvFile.readAll().toStdString(), expected.str());
    // Spelled out in full, since comparing the file with writeCsv() alone would not notice a
    // mistake in writeCsv() itself. The means 7/3 and 14/3 appear with 15 significant digits, and
    // the largest forces are 4 times the step.
    EXPECT_EQ(expected.str(), "step,ncon1,n2,mean_fn,mean_rotation,above_ratio_mean,max_fn\n"
                              "1,2,1,2.33333333333333,0,1,4\n"
                              "2,2,1,4.66666666666667,0,1,8\n");

    EXPECT_EQ(w->savePng(png), "");
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), w->findChild<QWidget*>("statisticsCharts")->size());
    // Not a blank picture: the plots draw lines in more than one colour.
    QList<QRgb> colours;
    // Looking at every third pixel both ways reads about a ninth of the image, which is enough to
    // tell plots from a plain area.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (!colours.contains(image.pixel(x, y)))
                colours.append(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10);

    EXPECT_EQ(w->saveSvg(svg), "");
    QSvgRenderer renderer(svg);
    EXPECT_TRUE(renderer.isValid());
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    const QByteArray svgText = svgFile.readAll();
    EXPECT_TRUE(svgText.contains("<svg"));
    // Finding the words in the bytes shows that the title is stored as text and not only as drawn
    // shapes.
    EXPECT_TRUE(svgText.contains("mean normal force"));

    // The folder does not exist, so the save has to fail: the reason is returned, where success
    // gives an empty string, and the status label names the path.
    const QString nowhere = dir.filePath("no-such-folder/s.csv");
    const std::string error = w->saveCsv(nowhere);
    EXPECT_NE(error, "");
    EXPECT_TRUE(
        w->findChild<QLabel*>("statisticsStatus")->text().startsWith(nowhere + " was not saved: "));
    EXPECT_FALSE(QFile::exists(nowhere));
}

// The labels an axis shows, as its tick settings place them.
QStringList stepLabels(const QValueAxis* axis)
{
    QStringList labels;
    if (axis->tickType() == QValueAxis::TicksDynamic) {
        // Ticks run from the anchor in whole intervals: anchor 1, interval 5 and maximum 26 give
        // 1, 6, 11, 16, 21 and 26. The small margins keep a tick at either end from being lost to
        // rounding.
        for (double v = axis->tickAnchor(); v <= axis->max() + 1e-9; v += axis->tickInterval())
            if (v >= axis->min() - 1e-9)
                labels << QString::asprintf("%d", static_cast<int>(v));
    } else {
        // Evenly spread ticks include both ends, hence one interval fewer than ticks. Cutting to
        // whole numbers exposes a poor choice: 0 to 1 with five ticks would read 0, 0, 0, 0, 1.
        const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
        for (int i = 0; i < axis->tickCount(); ++i)
            labels << QString::asprintf("%d", static_cast<int>(axis->min() + i * step));
    }
    return labels;
}

QValueAxis* meansAxis(StatisticsWindow* w, Qt::Alignment side)
{
    QChart* chart = w->findChild<QChartView*>("statisticsMeans")->chart();
    // Picks the axis by the side it stands on, so the order in which the chart lists its axes does
    // not matter. An axis must exist on the side asked for, as the index is used unchecked.
    return qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal | Qt::Vertical).at([&] {
        const auto axes = chart->axes(Qt::Horizontal | Qt::Vertical);
        for (int i = 0; i < axes.size(); ++i)
            if (axes[i]->alignment() == side)
                return i;
        return -1;
    }()));
}

TEST_F(StatisticsTest, AxesReadWellEmptyAndFull)
{
    StatisticsWindow* w = openStatistics();
    w->refresh();
    // No rows yet: a step axis of whole steps, each said once.
    EXPECT_EQ(stepLabels(meansAxis(w, Qt::AlignBottom)), (QStringList{"0", "1"}));
    w->close();

    openRunWithContacts(30);
    // Step 1 and 25 clicks end at step 26, the last label expected below.
    for (int i = 0; i < 25; ++i)
        get<QPushButton>("Command11")->click();
    w = openStatistics();
    w->refresh();
    const QStringList labels = stepLabels(meansAxis(w, Qt::AlignBottom));
    EXPECT_EQ(labels, (QStringList{"1", "6", "11", "16", "21", "26"}));
    // The small run turns no grain: its rotation axis starts at 0, not below.
    EXPECT_EQ(meansAxis(w, Qt::AlignRight)->min(), 0.0);
    EXPECT_GE(meansAxis(w, Qt::AlignLeft)->min(), 0.0);

    // The titles beside the plot fit its height, in the window and in its pictures.
    QChart* chart = w->findChild<QChartView*>("statisticsMeans")->chart();
    for (const Qt::Alignment side : {Qt::AlignLeft, Qt::AlignRight}) {
        const QValueAxis* axis = meansAxis(w, side);
        const QString title = QTextDocumentFragment::fromHtml(axis->titleText()).toPlainText();
        // The titles at the sides are turned to run along the axis, so their text width is
        // measured against the height of the plot.
        EXPECT_LE(QFontMetrics(axis->titleFont()).horizontalAdvance(title),
                  chart->plotArea().height())
            << title.toStdString();
    }
}

TEST_F(StatisticsTest, StepsNeverReadLeaveAGap)
{
    openRunWithContacts(8);
    StatisticsWindow* w = openStatistics();
    get<QPushButton>("Command11")->click(); // step 2
    // The answer has to be in place before the menu item is triggered, because triggering it asks
    // for the step number.
    window->host().presetText("6");
    get<QAction>("mGoToStep")->trigger();   // steps 3 to 5 are never read
    get<QPushButton>("Command11")->click(); // step 7
    w->refresh();
    QChart* chart = w->findChild<QChartView*>("statisticsMeans")->chart();
    QList<QList<QPointF>> fnParts;
    for (QAbstractSeries* s : chart->series())
        if (s->name() == "mean normal force")
            fnParts << qobject_cast<QLineSeries*>(s)->points();
    // Steps 1, 2, 6 and 7 have means 7s/3, that is 7/3, 14/3, 14 and 49/3. They must come as two
    // separate lines, so that nothing is drawn across steps 3 to 5.
    EXPECT_EQ(fnParts, (QList<QList<QPointF>>{{QPointF(1, 7.0 / 3), QPointF(2, 14.0 / 3)},
                                              {QPointF(6, 14.0), QPointF(7, 49.0 / 3)}}));
    // The parts of one quantity are drawn alike.
    QList<QColor> colours;
    // A chart gives each added series a colour of its own from its theme, so the second part
    // matches the first only if its pen is set to do so.
    for (QAbstractSeries* s : chart->series())
        if (s->name() == "mean normal force")
            colours << qobject_cast<QLineSeries*>(s)->pen().color();
    ASSERT_EQ(colours.size(), 2);
    EXPECT_EQ(colours[0], colours[1]);
}

TEST(StatisticsSave, ANameWithoutExtensionTakesTheFilters)
{
    // An extension already there is kept, whatever its case, as "plots.PNG" shows. A dot in a
    // folder name does not count as one: "/tmp/a.b/plots" still gets ".svg".
    const struct {
        const char* typed;
        const char* filter;
        const char* saved;
    } cases[] = {
        {"/tmp/plots", "PNG images (*.png)", "/tmp/plots.png"},
        {"/tmp/rows", "CSV files (*.csv)", "/tmp/rows.csv"},
        {"/tmp/plots.svg", "SVG drawings (*.svg)", "/tmp/plots.svg"},
        {"/tmp/plots.PNG", "PNG images (*.png)", "/tmp/plots.PNG"},
        {"/tmp/a.b/plots", "SVG drawings (*.svg)", "/tmp/a.b/plots.svg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatisticsWindow::pathWithSuffix(c.typed, c.filter).toStdString(), c.saved)
            << c.typed;
}

} // namespace
} // namespace granoscope::testing
