// SPDX-License-Identifier: MIT
#pragma once
// What the main window shows: enabled states, captions, check marks, the
// selected contact option, label texts and the message box.

#include "viewer/messages.h"

#include <string>

namespace granoscope {

struct Controls {
    // View group.
    bool Command3 = false, Command4 = false, Command5 = false, Command6 = false, Command7 = false,
         Command8 = false, Command9 = false;
    bool m13 = false;                        // File > Print
    bool m2 = false, m3 = false, m4 = false; // Edit, Animation, View menus
    // Step group.
    bool Command11 = false, Command12 = false, Command13 = false, Command14 = false;
    bool HScroll1 = false, Command17 = false, Command18 = false, Command22 = false;
    // Contact controls.
    bool Command23 = false, Option1 = false, Option2 = false, Option3 = false;

    int contactOption = 1; // 1 "no", 2 "draw lines", 3 "grain select"

    // View menu check marks.
    bool m411 = false, m412 = true;
    bool m421 = false, m422 = true;
    bool m431 = false, m433 = false, m432 = true;
    bool m441 = false, m442 = true;
    bool mForceKey = false;    // after the divider: the force key in the picture's corner
    bool mForceChains = false; // after the divider: the force chains over the picture
    int grainColouring = 0;    // View > "Colour grains by": 0 none, 1 contacts, 2 |s_g|,
                               // 3 chain, 4 rotation, 5 displacement since the first step

    std::string Command22Caption{msg::ColorOffAtStart};
    std::string Label2, Label3, Label4 = "0", Label7 = "1";
    std::string Text1{msg::LogHeading};

    int HScroll1Max = 1, HScroll1Min = 1000, HScroll1Value = 1;
    int Timer1Interval = 1;

    bool Form1Enabled = true;
    bool Form2Shown = false;

    bool operator==(const Controls&) const = default;
};

} // namespace granoscope
