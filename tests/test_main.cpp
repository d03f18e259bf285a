// SPDX-License-Identifier: MIT
// Test entry point: the drawing code prints numbers with Qt's fonts, which
// need a QGuiApplication; the offscreen platform needs no display.

#include <QGuiApplication>

#include "model/number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    granoscope::keepCNumbersAndMessages(); // as every program does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
