// SPDX-License-Identifier: MIT
#include "app/menu_mnemonics.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace granoscope {

namespace {

// The letter lives on the action itself as a dynamic property, so it goes away with the action and
// no separate table has to be kept in step.
constexpr const char* LetterProperty = "granoscopeMnemonic";

// Draws a menu's or the menu bar's items with their mnemonic underlined: the
// item's text goes to the platform style with the '&' put in for the drawing only.
class MnemonicStyle final : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The cast gives null for an option of another kind. Those, and all other elements, pass
        // through unchanged.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if ((element != CE_MenuItem && element != CE_MenuBarItem) || item == nullptr ||
            widget == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // A menu item's text carries its shortcut after a tab.
        const qsizetype tab = item->text.indexOf('\t');
        const QString caption = tab < 0 ? item->text : item->text.left(tab);
        // The option does not say which action it draws, so the action is found by its caption. Of
        // two actions with the same caption and letters, the first one's letter is drawn.
        for (const QAction* a : widget->actions()) {
            const QChar letter = MenuMnemonics::letterOf(a);
            if (letter.isNull() || a->text() != caption)
                continue;
            // The option is const and shared with the caller, so a copy carries the marked text.
            // "Save\tCtrl+S" with the letter S is drawn from "&Save\tCtrl+S".
            QStyleOptionMenuItem drawn = *item;
            drawn.text = MenuMnemonics::marked(caption, letter) +
                         (tab < 0 ? QString() : item->text.mid(tab));
            QProxyStyle::drawControl(element, &drawn, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

QAction* actionFor(const QWidget* menu, QChar typed)
{
    for (QAction* a : menu->actions()) {
        const QChar letter = MenuMnemonics::letterOf(a);
        // Case does not matter here, unlike in marked(). Hidden and disabled actions are passed
        // over, so a later action with the same letter can still answer.
        if (!letter.isNull() && letter.toLower() == typed.toLower() && a->isVisible() &&
            a->isEnabled())
            return a;
    }
    return nullptr;
}

} // namespace

MenuMnemonics::MenuMnemonics(QMainWindow* window)
    : QObject(window), window_(window), style_(new MnemonicStyle)
{
    // QWidget::setStyle() does not take ownership, so the style is given to this object to delete.
    style_->setParent(this);
    window->menuBar()->setStyle(style_);
}

QChar MenuMnemonics::letterOf(const QAction* action)
{
    const QVariant v = action->property(LetterProperty);
    return v.isValid() ? v.toChar() : QChar();
}

QString MenuMnemonics::marked(const QString& text, QChar letter)
{
    QString out;
    // Only the first exact match is marked, and a letter the text lacks leaves no mark. "Pan &
    // Zoom" with Z becomes "Pan && &Zoom".
    bool placed = false;
    for (const QChar c : text) {
        if (c == '&')
            out += '&';
        else if (!placed && c == letter) {
            out += '&';
            placed = true;
        }
        out += c;
    }
    return out;
}

void MenuMnemonics::watch(QMenu* menu)
{
    // The style doubles as the sign that a menu is already watched, so add() may call this for
    // each of a menu's actions.
    if (menu->style() == style_)
        return;
    menu->setStyle(style_);
    menu->installEventFilter(this);
}

void MenuMnemonics::add(QAction* action, QChar letter)
{
    action->setProperty(LetterProperty, letter);
    if (auto* opened = action->menu<QMenu*>())
        watch(opened);
    // Only the menus and menu bar that hold the action now are seen, so an action must be placed
    // before it is added here.
    const QList<QObject*> owners = action->associatedObjects();
    for (QObject* owner : owners) {
        if (auto* menu = qobject_cast<QMenu*>(owner))
            watch(menu);
        if (owner != window_->menuBar())
            continue;
        // A menu of the menu bar opens with Alt and its letter.
        auto* key =
            new QShortcut(QKeySequence(Qt::ALT | Qt::Key(letter.toUpper().unicode())), window_);
        connect(key, &QShortcut::activated, this, [this, action] {
            // Checked at each press, since the action's state can change after the shortcut is
            // made.
            if (action->isEnabled() && action->isVisible())
                window_->menuBar()->setActiveAction(action);
        });
    }
}

bool MenuMnemonics::eventFilter(QObject* watched, QEvent* event)
{
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu == nullptr || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift is allowed because letters match in either case, and the keypad flag because digits
    // may come from there. Ctrl, Alt and keys without a single letter or digit, such as the
    // arrows, stay with the menu.
    if ((key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::NoModifier ||
        key->text().size() != 1 || !key->text().front().isLetterOrNumber())
        return false;
    QAction* chosen = actionFor(menu, key->text().front());
    if (chosen == nullptr)
        return false;
    // As the menu's own keys do: a submenu opens, an item is chosen with Return.
    menu->setActiveAction(chosen);
    if (chosen->menu<QMenu*>() == nullptr) {
        // This event passes through the same filter again. It carries no text, so the check above
        // lets it reach the menu, which then triggers the active item.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
    }
    // The key has been used, so the menu must not handle it a second time.
    return true;
}

} // namespace granoscope
