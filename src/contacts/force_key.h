// SPDX-License-Identifier: MIT
#pragma once
// The force key: a small box in the picture's top-left corner that says which
// step is shown and, while force lines are drawn, which line width stands for
// which normal force and which colour for compressive and tensile forces. The
// widths and colours come from the force-line rule itself, so the key cannot
// disagree with the lines it explains. Its texts are made by the caller.

#include "contacts/contact_state.h"
#include "contacts/force_lines.h"
#include "render/surface.h"

#include <optional>
#include <string>
#include <vector>

namespace granoscope {

// A force the key lists and the line the rule draws for it.
struct ForceKeyEntry {
    enum class Kind {
        AtLeast, // lines of this width stand for this force and up to the next entry
        Above,   // before step 1's mean is known: forces above the threshold
        AtMost,  // before step 1's mean is known: forces up to the threshold
    };
    double force;
    Kind kind;
    ForceLineStyle style;
};

// The forces of the key for the contacts as they stand. With step 1's mean
// force known, the forces at which lines are 1, 2, 4 and 8 pixels wide, i.e.
// 1, 2, 4 and 8 times avfn0 / ratio; before, the threshold ratio * avfn
// between 1-pixel and 2-pixel lines.
std::vector<ForceKeyEntry> forceKeyEntries(const ContactState& c);

// One line of the key: a text, after a sample line when one is given.
struct ForceKeyLine {
    std::string text;
    std::optional<ForceLineStyle> sample;
};

// Layout of the key in the pixels of the window's 533-pixel picture; on a
// larger surface every length is scaled by its size / 533, as pen widths are.
struct ForceKeyLayout {
    static constexpr double Margin = 6;      // from the picture's corner to the box
    static constexpr double Padding = 4;     // inside the box
    static constexpr double Width = 132;     // of the box
    static constexpr double LineHeight = 16; // one line of text
    static constexpr double Sample = 28;     // length of a sample line
    static constexpr double TextAfter = 40;  // from the padding to a text after a sample
    static constexpr int FontPoints = 9;
};

// Draws the key over what the surface holds: a white box with a black frame,
// the lines of text in black. The fore colour and pen width are left as they
// were; the font size is the scene's own 9 points.
void drawForceKey(Surface& s, const std::vector<ForceKeyLine>& lines);

} // namespace granoscope
