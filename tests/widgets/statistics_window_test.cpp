// SPDX-License-Identifier: MIT
// "Animation > Statistics...": where it sits, the window it opens, what its
// plots hold as steps are read, that a hidden window takes nothing, and its
// three save buttons' files.

#include "app/statistics_window.h"
#include "window_fixture.h"

#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QCoreApplication>
#include <QSvgRenderer>
#include <QTextDocumentFragment>

#include <sstream>

namespace granoscope::testing {
namespace {

class StatisticsTest : public WindowTest {
  protected:
    // A run of `steps` steps whose contacts rise in force step by step, opened
    // with "draw lines".
    void openRunWithContacts(int steps)
    {
        std::string cont2, cont;
        for (int s = 1; s <= steps; ++s) {
            cont2 += std::to_string(s) + " 2 1\n";
            cont += "1 2 2.5 2.0 0.0 -" + std::to_string(s) + " 0\n";
            cont += "2 3 4.2 3.5 0.9 -" + std::to_string(2 * s) + " 0\n";
            cont += "3 -4 6.0 3.0 1.5 -" + std::to_string(4 * s) + " 0\n";
        }
        writeFile("cont2.dat", cont2);
        writeFile("cont.dat", cont);
        openOutput(steps);
        get<QRadioButton>("Option2")->click();
    }

    StatisticsWindow* openStatistics()
    {
        get<QAction>("statistics")->trigger();
        return window->statisticsWindow();
    }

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
    // After it, behind a divider of its own, comes "Save movie...".
    const QAction* statistics = items[items.size() - 3];
    EXPECT_EQ(statistics->objectName(), "statistics");
    EXPECT_EQ(statistics->text(), "Statistics...");
    EXPECT_TRUE(items[items.size() - 4]->isSeparator());
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
}

TEST_F(StatisticsTest, OpensAResizableNonModalWindowThatFollowsTheSteps)
{
    openRunWithContacts(4);
    StatisticsWindow* w = openStatistics();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
    EXPECT_NE(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(window->isEnabled());

    get<QPushButton>("Command11")->click();
    get<QPushButton>("Command11")->click();
    w->refresh();

    // Steps 1 to 3, mean forces (1+2+4)s/3.
    QLineSeries* fn = series(w, "statisticsMeans", 0);
    QLineSeries* rot = series(w, "statisticsMeans", 1);
    ASSERT_EQ(fn->count(), 3);
    ASSERT_EQ(rot->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fn->at(i), QPointF(i + 1, 7.0 * (i + 1) / 3));
        EXPECT_EQ(rot->at(i), QPointF(i + 1, 0.0)); // the small run turns no grain
    }
    // The distribution of step 3: ratios 3/7, 6/7, 12/7 in 5 bins from 0 to 12/7.
    QLineSeries* density = series(w, "statisticsDistribution", 0);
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
    EXPECT_EQ(fn->count(), 1);
}

TEST_F(StatisticsTest, AClosedWindowTakesNothingAndShowsEverythingWhenOpenedAgain)
{
    openRunWithContacts(4);
    StatisticsWindow* w = openStatistics();
    w->close();
    const long long refreshes = w->refreshCount();
    for (int i = 0; i < 3; ++i)
        get<QPushButton>("Command11")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->refreshCount(), refreshes);
    EXPECT_EQ(window->statistics().rows().size(), 4u);

    openStatistics();
    EXPECT_EQ(series(w, "statisticsMeans", 0)->count(), 4);
    EXPECT_EQ(series(w, "statisticsDistribution", 0)->count(), 3); // step 4's forces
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
    EXPECT_EQ(expected.str(), "step,ncon1,n2,mean_fn,mean_rotation,above_ratio_mean,max_fn\n"
                              "1,2,1,2.33333333333333,0,1,4\n"
                              "2,2,1,4.66666666666667,0,1,8\n");

    EXPECT_EQ(w->savePng(png), "");
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), w->findChild<QWidget*>("statisticsCharts")->size());
    // Not a blank picture: the plots draw lines in more than one colour.
    QList<QRgb> colours;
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
    EXPECT_TRUE(svgText.contains("mean normal force"));

    const QString nowhere = dir.filePath("no-such-folder/s.csv");
    const std::string error = w->saveCsv(nowhere);
    EXPECT_NE(error, "");
    EXPECT_TRUE(
        w->findChild<QLabel*>("statisticsStatus")->text().startsWith(nowhere + " was not saved: "));
    EXPECT_FALSE(QFile::exists(nowhere));
}

} // namespace
} // namespace granoscope::testing
