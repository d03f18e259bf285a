// SPDX-License-Identifier: MIT
// The menus' mnemonics: an underlined letter in every caption that can take
// one, chosen from the keyboard, with the captions' text left as it is.

#include "window_fixture.h"

#include "app/menu_mnemonics.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <set>

namespace granoscope::testing {
namespace {

TEST(MenuMnemonicsText, TheLetterIsMarkedOnceAndOtherAmpersandsStayText)
{
    const struct {
        const char* text;
        char letter;
        const char* drawn;
    } cases[] = {
        {"File", 'F', "&File"},
        {"Save log...", 'l', "Save &log..."},
        {"OFF", 'F', "O&FF"},                               // the first place only
        {"copy ", 'c', "&copy "},                           // the trailing blank kept
        {"ON(element number)", 'e', "ON(&element number)"}, // case as written
        {"Salt & pepper", 'p', "Salt && &pepper"},          // a '&' of the text is shown
        {"none", 'x', "none"},                              // a letter it lacks: nothing marked
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuMnemonics::marked(c.text, QChar(c.letter)).toStdString(), c.drawn) << c.text;
}

// Every menu's items, the menu bar's menus among them.
std::vector<const QWidget*> allMenus(const MainWindow& w)
{
    std::vector<const QWidget*> menus{w.menuBar()};
    for (const QMenu* m : w.findChildren<QMenu*>())
        menus.push_back(m);
    return menus;
}

TEST_F(WindowTest, EveryCaptionTakesALetterOfItsOwnAndKeepsItsText)
{
    const std::set<std::string> without = {"m414",         // the divider "----------"
                                           "mRecentRun1"}; // a path, not a caption
    for (const QWidget* menu : allMenus(*window)) {
        SCOPED_TRACE(menu->objectName().toStdString());
        std::set<QChar> taken;
        for (const QAction* a : menu->actions()) {
            if (a->isSeparator() || a->text() == "(none)" ||
                without.count(a->objectName().toStdString()))
                continue;
            SCOPED_TRACE(a->text().toStdString());
            // The text is the caption as written: no '&' that Qt would take for a mnemonic.
            EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty());
            const QChar letter = MenuMnemonics::letterOf(a);
            ASSERT_FALSE(letter.isNull());
            EXPECT_TRUE(a->text().contains(letter));
            EXPECT_TRUE(taken.insert(letter.toLower()).second) << "a second " << letter.toLatin1();
        }
    }
}

TEST_F(WindowTest, AltAndTheLetterOpenAMenuAndTheLetterChoosesInIt)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get(), 2000))
        GTEST_SKIP() << "the window did not become active";
    // A disabled menu does not open.
    QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    openOutput(3);
    QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
    QWidget* view = QApplication::activePopupWidget();
    ASSERT_EQ(view, get<QMenu>("m4"));
    QTest::keyClick(view, Qt::Key_K); // "Force key"
    EXPECT_TRUE(window->viewer().controls().mForceKey);
    EXPECT_TRUE(get<QAction>("mForceKey")->isChecked());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // A letter of a submenu opens it; a letter in it chooses.
    QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), get<QMenu>("m4"));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_G); // "Grain number"
    ASSERT_EQ(QApplication::activePopupWidget(), get<QMenu>("m43"));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_G); // "ON(grain number)"
    EXPECT_TRUE(window->viewer().controls().m433);
    EXPECT_FALSE(window->viewer().controls().m432);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
} // namespace granoscope::testing
