// SPDX-License-Identifier: MIT
// Entry point of the widget tests: they need a QApplication, on the offscreen
// platform so that no display is needed.

#include <QApplication>

#include "model/number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    granoscope::keepCNumbersAndMessages(); // as every program does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
