// SPDX-License-Identifier: MIT
#pragma once
// Menu mnemonics that leave the captions' text as it is. The letter is
// underlined where the item is drawn and chosen from the keyboard (Alt and
// the letter for a menu of the menu bar, the letter alone in an open menu),
// while the item's text, which tests, scripts and assistive tools read as
// its name, holds no '&'.

#include <QChar>
#include <QObject>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class QProxyStyle;

namespace granoscope {

class MenuMnemonics : public QObject {
  public:
    explicit MenuMnemonics(QMainWindow* window);

    // Gives `action` the mnemonic `letter`, which its text holds (case as
    // written). A menu of the menu bar is given by its menuAction().
    void add(QAction* action, QChar letter);
    // Draws and serves the mnemonics of `menu`'s items; add() does it for the
    // menus its actions open.
    void watch(QMenu* menu);

    // The letter given to `action` (a null QChar: none).
    static QChar letterOf(const QAction* action);
    // `text` as Qt draws it with `letter` underlined: '&' before the letter's
    // first place, any other '&' doubled.
    static QString marked(const QString& text, QChar letter);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QMainWindow* window_;
    QProxyStyle* style_;
};

} // namespace granoscope
