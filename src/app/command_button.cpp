// SPDX-License-Identifier: MIT
#include "app/command_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace granoscope {

void CommandButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style draws the bevel and the focus frame; the caption is ours, so
    // that it can wrap.
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    const QRect area = rect().adjusted(2, 1, -2, -1);
    p.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), caption,
                   QPalette::ButtonText);
}

} // namespace granoscope
