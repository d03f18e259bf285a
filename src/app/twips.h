// SPDX-License-Identifier: MIT
#pragma once
// The window's layout is given in twips; the screen has 15 twips a pixel.
// The fonts of the layout, with free substitutes where they are missing.

#include <QFont>
#include <QRect>
#include <QtMath>

namespace granoscope {

inline constexpr double TwipsPerPixel = 15.0;

inline int twips(int t)
{
    return qRound(t / TwipsPerPixel);
}

// Left, top, width and height in twips.
inline QRect twipRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

// "Century", the window's font; C059 and DejaVu Serif stand in for it.
inline QFont centuryFont(double points)
{
    QFont f;
    f.setFamilies({"Century", "Century Schoolbook", "C059", "DejaVu Serif"});
    f.setStyleHint(QFont::Serif);
    f.setPointSizeF(points);
    return f;
}

// "ＭＳ Ｐゴシック", the controls' font; Noto Sans CJK JP stands in for it.
inline QFont gothicFont(double points)
{
    QFont f;
    f.setFamilies({QString::fromUtf8("ＭＳ Ｐゴシック"), "MS PGothic", "Noto Sans CJK JP"});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    return f;
}

} // namespace granoscope
