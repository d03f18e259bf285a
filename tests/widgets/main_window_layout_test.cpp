// SPDX-License-Identifier: MIT
// The main window's controls: names, containers, places, captions, stacking,
// menus, and what they show right after start-up.

#include "window_fixture.h"

#include "viewer/messages.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>

namespace granoscope::testing {
namespace {

// Places in pixels at 15 twips a pixel, worked out by hand from the twips of
// the layout (e.g. Command3: 8400, 240, 612 x 492 twips -> 560, 16, 41 x 33).
struct Place {
    const char* name;
    // Object name expected of the direct parent widget. It also fixes which corner `rect` is
    // measured from.
    const char* container;
    // Relative to the container, not to the window: Label4 is at 8, 16 in Frame5, which is at 8,
    // 168 in Frame2, at 664, 0 in the client, so it lies at 680, 184 of the client.
    QRect rect;
    const char* caption; // nullptr: the control has none
};

// Several buttons lie over a frame without being its children: Command3 covers 560..600 across and
// 16..48 down, inside Frame1's 552..656 by 0..168, yet its parent is "client". Such siblings
// overlap, so their stacking order matters too and has a test of its own below.
const Place Places[] = {
    {"Picture1", "client", {8, 0, 533, 533}, nullptr},
    {"Frame1", "client", {552, 0, 105, 169}, "Image"},
    {"Command3", "client", {560, 16, 41, 33}, "Zoom In"},
    {"Command4", "client", {608, 16, 41, 33}, "Zoom Out"},
    {"Command5", "client", {560, 64, 89, 25}, "Original size"},
    {"Command9", "Frame1", {64, 120, 33, 17}, "right"},
    {"Command7", "client", {584, 144, 41, 17}, "down"},
    {"Frame2", "client", {664, 0, 105, 233}, "Animation"},
    {"Command11", "client", {672, 16, 89, 25}, "step by step"},
    {"Command12", "client", {672, 80, 41, 25}, "start"},
    {"Command14", "Frame2", {56, 80, 41, 25}, "stop"},
    {"Label8", "Frame2", {32, 112, 41, 17}, "speed"},
    {"Label1", "Frame2", {16, 128, 73, 17}, "low <--> high"},
    {"HScroll1", "Frame2", {8, 144, 89, 17}, nullptr},
    {"Frame5", "Frame2", {8, 168, 89, 57}, "nskip"},
    {"Label4", "Frame5", {8, 16, 41, 17}, "0"},
    {"Command17", "Frame2", {16, 200, 33, 17}, "up"},
    {"Command18", "Frame5", {48, 32, 33, 17}, "down"},
    {"Command22", "client", {680, 240, 81, 25}, msg::ColorOffAtStart.data()},
    {"Frame6", "client", {552, 176, 105, 145}, "Contact forces"},
    {"Label7", "Frame6", {8, 16, 41, 17}, "1"},
    {"Command23", "Frame6", {56, 16, 41, 25}, "ratio"},
    {"Option1", "Frame6", {8, 48, 73, 18}, "no"},
    {"Option2", "Frame6", {8, 64, 81, 18}, "draw lines"},
    {"Option3", "Frame6", {8, 80, 89, 18}, "grain select"},
    {"Frame4", "client", {552, 376, 129, 41}, "step number"},
    {"Label3", "Frame4", {16, 16, 97, 17}, ""},
    {"Text1", "client", {552, 424, 217, 89}, nullptr},
    {"Label5", "client", {552, 520, 137, 17}, "Programmed by"},
    {"Frame3", "client", {8, 536, 537, 65}, "Filename"},
    {"Label2", "Frame3", {8, 16, 521, 41}, ""},
};

// Push buttons and radio buttons both come under QAbstractButton. A widget of another kind yields
// a text that matches no row of the table, so a row that wrongly gives it a caption fails with a
// readable message.
QString captionOf(const QWidget* w)
{
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    return "<no caption>";
}

TEST_F(WindowTest, EveryControlSitsInItsContainerAtItsPlace)
{
    const QWidget* client = window->centralWidget();
    for (const Place& p : Places) {
        SCOPED_TRACE(p.name);
        const QWidget* w = get<QWidget>(p.name);
        // Only the immediate parent counts; a control moved into a nested frame fails here even if
        // it still shows at the same spot.
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), p.container);
        EXPECT_EQ(w->geometry(), p.rect);
        if (p.caption) {
            EXPECT_EQ(captionOf(w).toStdString(), p.caption);
        }
        // The client area below the menu bar holds every control whole.
        const QRect inClient(w->mapTo(client, QPoint(0, 0)), w->size());
        // Checked in client coordinates, since a child may fit its frame while the frame itself
        // runs past the edge. The rows reach furthest at Frame2 and Text1 on the right (769) and
        // at Frame3 at the bottom (536 + 65 = 601).
        EXPECT_TRUE(client->rect().contains(inClient)) << inClient.x() << "," << inClient.y();
    }
}

TEST_F(WindowTest, ButtonsOverAFrameAreDrawnInFrontOfIt)
{
    const QWidget* client = window->centralWidget();
    for (const char* name : {"Command3", "Command6", "Command8", "Command11", "Command12"}) {
        const QWidget* w = get<QWidget>(name);
        // childAt gives the topmost visible child at a point, so a frame raised above the button
        // would be returned instead. The centre is in the parent's coordinates, which are the
        // client's only for direct children of the client; for Command3 it is 580, 32.
        EXPECT_EQ(client->childAt(w->geometry().center()), w) << name;
    }
    // Command17 belongs to Frame2 and lies over its sibling Frame5, so the question goes to Frame2
    // and not to the client: the centre 32, 208 falls inside Frame5's 8..96 by 168..224.
    const QWidget* command17 = get<QWidget>("Command17");
    EXPECT_EQ(get<QWidget>("Frame2")->childAt(command17->geometry().center()), command17);
}

TEST_F(WindowTest, WindowIsForm1WithItsCaptionAndStartsAtItsSize)
{
    EXPECT_EQ(window->objectName(), "Form1");
    EXPECT_EQ(window->windowTitle(), "Granoscope (Lumo Version 5.0e)");
    // It starts at its own size, its smallest; it may grow.
    EXPECT_EQ(window->minimumSize(), window->size());
    // Equal minimum and maximum sizes would pin the window, so they must differ.
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->centralWidget()->width(), 774);
    // 9015 twips / 15 = 601 pixels, the lower edge of Frame3. A taller client passes.
    EXPECT_GE(window->centralWidget()->height(), 601); // "Filename" ends at 9015 twips
    // The table above gives Picture1 as 533 x 533, so a change of PictureSize has to be made there
    // as well.
    EXPECT_EQ(get<QWidget>("Picture1")->size(), QSize(Viewer::PictureSize, Viewer::PictureSize));
}

TEST_F(WindowTest, FontsFollowTheLayout)
{
    const struct {
        const char* name;
        double points;
        bool serif;
    } fonts[] = {
        {"Command3", 9, false}, {"Command17", 10.5, false}, {"Command18", 7.5, false},
        {"Label7", 9, true},    {"Label5", 10.5, true},     {"Label6", 12, true},
        {"Text1", 9, false},
    };
    for (const auto& f : fonts) {
        const QFont font = get<QWidget>(f.name)->font();
        // The sizes are fractional, so they are read with pointSizeF; pointSize would return an
        // integer and lose the half of 10.5 or 7.5.
        EXPECT_DOUBLE_EQ(font.pointSizeF(), f.points) << f.name;
        // families() lists the families asked for, not the one the system found, so the check
        // doesn't depend on the fonts installed. It works both ways: a control marked false must
        // not start with "Century". The list must not be empty, as first() needs an entry.
        EXPECT_EQ(font.families().first().startsWith("Century"), f.serif) << f.name;
    }
}

// The rows of a picture that hold any dark (text) pixel: first and last.
std::pair<int, int> inkRows(const QImage& image)
{
    // Both stay -1 when no pixel is dark, which callers use to tell a blank picture from ink in
    // row 0.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                // `first` is set once, while `last` moves on with each inked row. Ink in rows 3 to
                // 5 and 9 to 12 gives {3, 12}; the gap between goes unnoticed.
                if (first < 0)
                    first = y;
                last = y;
                // One dark pixel settles the row; this leaves only the loop over x.
                break;
            }
    return {first, last};
}

TEST_F(WindowTest, LabelsShowTheirLettersWhole)
{
    // The same text in a label tall enough for it is the reference: the label
    // in its place must show as many rows of ink, descenders included.
    for (const char* name : {"Label5", "Label6"}) {
        SCOPED_TRACE(name);
        auto* label = get<QLabel>(name);
        // It has no parent and is never shown; grab() renders it all the same.
        QLabel roomy(label->text());
        roomy.setFont(label->font());
        roomy.setWordWrap(true);
        // Only the height grows. The width stays that of the real label so that the text wraps at
        // the same words.
        roomy.setFixedSize(label->width(), label->height() + 40);
        roomy.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        const auto [top, bottom] = inkRows(label->grab().toImage());
        const auto [roomyTop, roomyBottom] = inkRows(roomy.grab().toImage());
        // Without this, two blank pictures would agree, as -1 - -1 is 0 on both sides.
        ASSERT_GE(top, 0);
        // Spans are compared, not rows: centred in 40 more pixels of height, the reference text
        // sits lower than the label's.
        EXPECT_EQ(bottom - top, roomyBottom - roomyTop);
        EXPECT_LT(bottom, label->height() - 1); // the lowest ink is not cut at the edge
    }
}

// The mean grey of the bar's pixels inside `rect` (in the bar's coordinates).
double meanGrey(const QImage& image, const QRect& rect)
{
    // `rect` has to lie inside the image, as pixel() is valid only for positions within it.
    double sum = 0;
    int n = 0;
    // QRect's right() and bottom() are the last column and row inside it, hence <= in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++n;
        }
    // An empty rect runs no loop and gives 0 instead of a division by zero.
    return n > 0 ? sum / n : 0;
}

TEST_F(WindowTest, SpeedThumbStandsOutAtTheFastEnd)
{
    // Before and after a run is opened, the thumb sits at the right (fast)
    // end and is clearly darker than the empty trough beside it, so the
    // trough on the slow side cannot be taken for the thumb.
    auto* bar = get<QScrollBar>("HScroll1");
    // Start-up has to come first, since opening the run changes the same window for the rest of
    // the test.
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "run open" : "start-up");
        if (opened)
            openOutput();
        ASSERT_EQ(bar->isEnabled(), opened);
        // The option is filled by hand because QScrollBar's own initStyleOption is protected. The
        // style works out the thumb's place from these values, so one left out could shift the
        // rectangles measured below.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        option.subControls = QStyle::SC_All;
        const auto rect = [&](QStyle::SubControl part) {
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
        };
        const QRect thumb = rect(QStyle::SC_ScrollBarSlider);
        // The sub-page part is the trough between the thumb and the bar's low end.
        const QRect trough = rect(QStyle::SC_ScrollBarSubPage);
        ASSERT_GT(thumb.center().x(), bar->width() / 2);
        // Trimming 2 pixels from each side below takes 4 off the width, so 5 is the least that
        // leaves a column to measure.
        ASSERT_GT(trough.width(), 4);
        const QImage image = bar->grab().toImage();
        const QRect inside = thumb.adjusted(2, 2, -2, -2);
        // The trim keeps borders out of the means. The gap asked for is 40 of 255 grey levels: a
        // thumb at 150 needs a trough above 190.
        EXPECT_LT(meanGrey(image, inside) + 40, meanGrey(image, trough.adjusted(2, 2, -2, -2)));
    }
}

TEST_F(WindowTest, MenusCarryTheirCaptionsInOrder)
{
    const struct {
        const char* menu;
        const char* title;
        std::vector<std::string> items; // object names and captions alternate
    } menus[] = {
        {"m1",
         "File",
         {"m11",
          "Open Input.dat",
          "m12",
          "Open Output.dat",
          "m13",
          "Print",
          "",
          "",
          "mImportRun",
          "Import run...",
          "mSavePicture",
          "Save picture as...",
          "mSaveLog",
          "Save log...",
          "mCapacity",
          "Capacity...",
          "mRecentRuns",
          "Recent runs",
          "m15",
          "Exit"}},
        {"m2", "Edit", {"m21", "copy "}},
        {"m3",
         "Animation",
         {"m31",
          "Successive bmps",
          "m3Divider",
          "",
          "mGoToStep",
          "Go to step...",
          "mStepBack",
          "Step back",
          "mFirstStep",
          "First step",
          "mLastStep",
          "Last step",
          "m3StatisticsDivider",
          "",
          "statistics",
          "Statistics...",
          "m3MovieDivider",
          "",
          "mSaveMovie",
          "Save movie...",
          "m3MeasuresDivider",
          "",
          "measures",
          "Measures...",
          "mMeasureParameters",
          "Measure parameters...",
          "m3ExportDivider",
          "",
          "mExportFrames",
          "Export frames..."}},
        {"m41",
         "Combined circle view",
         {"m411", "normal", "m412", "combined", "m414", "----------", "m413", "exception"}},
        {"m42", "periodic grains", {"m421", "ON", "m422", "OFF"}},
        {"m43",
         "Grain number",
         {"m431", "ON(element number)", "m433", "ON(grain number)", "m432", "OFF"}},
        {"m44", "angle indication bar", {"m441", "ON", "m442", "OFF"}},
        {"mHelp",
         "Help",
         {"mDocumentation", "Granoscope documentation", "mAbout", "About Granoscope"}},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu);
        const QMenu* menu = get<QMenu>(m.menu);
        EXPECT_EQ(menu->title().toStdString(), m.title);
        std::vector<std::string> shown;
        // Separators are actions too, so they take a pair in the list like the other items.
        // Comparing the whole list catches a missing, extra or misplaced item.
        for (const QAction* a : menu->actions())
            shown.insert(shown.end(), {a->objectName().toStdString(), a->text().toStdString()});
        EXPECT_EQ(shown, m.items);
    }
    // A submenu's entry carries the submenu's title as its text, so m4 is checked by captions
    // alone.
    std::vector<std::string> view;
    for (const QAction* a : get<QMenu>("m4")->actions())
        view.push_back(a->text().toStdString());
    EXPECT_EQ(view,
              (std::vector<std::string>{"Combined circle view", "periodic grains", "Grain number",
                                        "angle indication bar", "", "Force key", "", "Force chains",
                                        "Colour grains by"}));
}

TEST_F(WindowTest, StartUpShowsTheFirstMessageWithEverythingButOpeningDisabled)
{
    // Compared letter for letter, spelling and line breaks included.
    EXPECT_EQ(get<QPlainTextEdit>("Text1")->toPlainText().toStdString(),
              "[1]Select any Input.dat or Output.dat from File tub -> Open. \n---Mssages---\n");

    for (const char* name :
         {"Command3", "Command4", "Command5", "Command6", "Command7", "Command8", "Command9",
          "Command11", "Command12", "Command13", "Command14", "Command17", "Command18", "Command22",
          "Command23", "HScroll1", "Option1", "Option2", "Option3"})
        EXPECT_FALSE(get<QWidget>(name)->isEnabled()) << name;
    for (const char* name : {"m2", "m3", "m4"})
        EXPECT_FALSE(get<QMenu>(name)->menuAction()->isEnabled()) << name;
    EXPECT_FALSE(get<QAction>("m13")->isEnabled());
    // The row of dashes is an ordinary action with a text, so it has to be disabled to keep it
    // from being chosen.
    EXPECT_FALSE(get<QAction>("m414")->isEnabled());
    for (const char* name : {"m11", "m12", "m15"})
        EXPECT_TRUE(get<QAction>(name)->isEnabled()) << name;
    EXPECT_TRUE(get<QMenu>("m1")->menuAction()->isEnabled());

    EXPECT_TRUE(get<QRadioButton>("Option1")->isChecked());
    for (const char* name : {"m412", "m422", "m432", "m442"})
        EXPECT_TRUE(get<QAction>(name)->isChecked()) << name;
    for (const char* name : {"m411", "m421", "m431", "m433", "m441"})
        EXPECT_FALSE(get<QAction>(name)->isChecked()) << name;

    // The speed bar starts at its right end, and the timer at 1 ms. Nothing
    // plays yet, so the platform's timer is not armed: its ticks would do nothing.
    const auto* bar = get<QScrollBar>("HScroll1");
    EXPECT_EQ(bar->value(), bar->maximum());
    const auto* timer = get<QTimer>("Timer1");
    EXPECT_FALSE(timer->isActive());
    // A stopped timer keeps its interval, so it can be read before anything plays.
    EXPECT_EQ(timer->interval(), 1);
}

} // namespace
} // namespace granoscope::testing
