// SPDX-License-Identifier: MIT
#include "contacts/force_key.h"

#include <cmath>

namespace granoscope {

std::vector<ForceKeyEntry> forceKeyEntries(const ContactState& c)
{
    std::vector<ForceKeyEntry> entries;
    const auto entry = [&](double force, ForceKeyEntry::Kind kind) {
        entries.push_back({force, kind, forceLineStyle(force, c.avfn, c.avfn0, c.ratio)});
    };
    // The same test as in forceLineStyle(), so the key changes its form exactly when the lines
    // change their rule.
    if (c.avfn0 == 0) {
        const double threshold = static_cast<double>(c.ratio) * c.avfn;
        if (!std::isfinite(threshold))
            return entries;
        // The rule draws 2 pixels only for a force strictly above the threshold, so the next
        // larger double gets the wide sample and the threshold itself the 1-pixel one.
        entry(std::nextafter(threshold, HUGE_VAL), ForceKeyEntry::Kind::Above);
        entry(threshold, ForceKeyEntry::Kind::AtMost);
        return entries;
    }
    // The force per pixel of width: a line is floor(ratio * fn / avfn0) wide.
    const double unit = c.avfn0 / static_cast<double>(c.ratio);
    // A ratio of 0 makes the unit infinite or NaN, and no force could then be named for a width.
    if (!std::isfinite(unit) || unit == 0)
        return entries;
    // With avfn0 = 3 and ratio = 0.5 the unit is 6, which lists the forces 6, 12, 24 and 48.
    for (const int width : {1, 2, 4, 8})
        entry(width * unit, ForceKeyEntry::Kind::AtLeast);
    return entries;
}

namespace {

// Maps the key's pixels (of the 533-pixel picture) onto the surface's window.
struct KeyPlace {
    // Key pixels times scale are surface pixels; divided by the surface's size they are a fraction
    // of the window, which is then laid out from its left or top edge.
    ViewWindow w;
    double scale, pw, ph;
    float x(double px) const { return static_cast<float>(w.left + px * scale / pw * w.width); }
    float y(double py) const { return static_cast<float>(w.top + py * scale / ph * w.height); }
};

} // namespace

void drawForceKey(Surface& s, const std::vector<ForceKeyLine>& lines)
{
    if (lines.empty())
        return;
    using L = ForceKeyLayout;
    // One scale, taken from the width, serves both directions, so the box keeps its proportions on
    // a surface that is not square.
    const KeyPlace at{s.window(), s.pixelWidth() / static_cast<double>(WindowPictureSize),
                      static_cast<double>(s.pixelWidth()), static_cast<double>(s.pixelHeight())};
    const Rgb fore = s.foreColor();
    const int width = s.drawWidth();
    const double left = L::Margin, top = L::Margin;
    const double right = left + L::Width;
    // Two lines of text make the box 2 * 4 + 2 * 16 = 40 pixels high.
    const double bottom = top + 2 * L::Padding + L::LineHeight * static_cast<double>(lines.size());

    // The fill comes first, as it would otherwise cover the inner part of the frame.
    s.fillBox(at.x(left), at.y(top), at.x(right), at.y(bottom), QBColor(15));
    s.setDrawWidth(1);
    s.setForeColor(QBColor(0));
    s.line(at.x(left), at.y(top), at.x(right), at.y(top));
    s.line(at.x(right), at.y(top), at.x(right), at.y(bottom));
    s.line(at.x(right), at.y(bottom), at.x(left), at.y(bottom));
    s.line(at.x(left), at.y(bottom), at.x(left), at.y(top));

    s.setFontSize(L::FontPoints);
    double y = top + L::Padding;
    for (const ForceKeyLine& line : lines) {
        double textX = left + L::Padding;
        if (line.sample) {
            const double middle = y + L::LineHeight / 2;
            s.setDrawWidth(line.sample->width);
            // Inset by half the widest sample, so that its round end stays in the box.
            s.line(at.x(textX + 4), at.y(middle), at.x(textX + 4 + L::Sample), at.y(middle),
                   line.sample->colour);
            s.setDrawWidth(1);
            // The sample runs from 14 to 42 and its text starts at 50; a line without a sample
            // starts its text at 10.
            textX += L::TextAfter;
        }
        s.printText(at.x(textX), at.y(y + 1), line.text);
        y += L::LineHeight;
    }
    s.setForeColor(fore);
    s.setDrawWidth(width);
}

} // namespace granoscope
