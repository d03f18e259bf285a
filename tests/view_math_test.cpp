// SPDX-License-Identifier: MIT
// Fitting the extent into the square picture, and the zoom and pan steps.

#include "render/view_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace granoscope {
namespace {

constexpr double Margin = 0.05;
constexpr double Zrate = 0.5;

// Model point -> pixel, as the picture maps its user window.
double pixelX(const ViewWindow& w, double x, double sw0)
{
    return (x - w.left) / w.width * sw0;
}
double pixelY(const ViewWindow& w, double y, double sh0)
{
    return (y - w.top) / w.height * sh0;
}

TEST(FitView, WideModelFillsTheWidth)
{
    const FitResult r = fitView(0, 20, 0, 10, 533, 533, Margin);
    EXPECT_DOUBLE_EQ(r.xlng, 20);
    EXPECT_DOUBLE_EQ(r.ylng, 10);
    EXPECT_DOUBLE_EQ(r.pscale, 533.0 / 22.0);
    EXPECT_DOUBLE_EQ(r.offs, 1.0);
    EXPECT_FLOAT_EQ(r.window.left, -1.0f);
    EXPECT_FLOAT_EQ(r.window.top, 11.0f);
    EXPECT_FLOAT_EQ(r.window.width, 22.0f);
    EXPECT_FLOAT_EQ(r.window.height, -22.0f);

    // xmin - offs .. xmax + offs spans the picture's width exactly.
    EXPECT_NEAR(pixelX(r.window, -1, 533), 0, 1e-4);
    EXPECT_NEAR(pixelX(r.window, 21, 533), 533, 1e-4);
    // The model's top edge lies offs below the top, y growing upwards.
    EXPECT_NEAR(pixelY(r.window, 10, 533), r.offs * r.pscale, 1e-4);
    EXPECT_LT(pixelY(r.window, 10, 533), pixelY(r.window, 0, 533));
    // Its bottom edge ends in the middle: the lower half stays empty.
    EXPECT_NEAR(pixelY(r.window, 0, 533), 533 / 2.0, 1e-4);
}

TEST(FitView, TallModelFillsTheHeight)
{
    const FitResult r = fitView(-2, 3, 0, 10, 533, 533, Margin);
    EXPECT_DOUBLE_EQ(r.pscale, 533.0 / 11.0);
    EXPECT_DOUBLE_EQ(r.offs, 0.5);
    EXPECT_FLOAT_EQ(r.window.left, -2.5f);
    EXPECT_FLOAT_EQ(r.window.top, 10.5f);
    EXPECT_FLOAT_EQ(r.window.width, 11.0f);
    EXPECT_FLOAT_EQ(r.window.height, -11.0f);
    // Not centred: the spare room lies on the right.
    EXPECT_NEAR(pixelX(r.window, -2, 533), 0.5 * r.pscale, 1e-4);
}

TEST(FitView, EqualExtentsTakeTheHeightBranch)
{
    // A picture wider than high tells the branches apart.
    const FitResult r = fitView(0, 10, 0, 10, 600, 400, Margin);
    EXPECT_DOUBLE_EQ(r.pscale, 400.0 / 11.0);
    EXPECT_DOUBLE_EQ(r.offs, 0.5);
    EXPECT_FLOAT_EQ(r.window.height, -11.0f);
    EXPECT_FLOAT_EQ(r.window.width, 16.5f);

    const FitResult wide = fitView(0, 10.5, 0, 10, 600, 400, Margin);
    EXPECT_DOUBLE_EQ(wide.pscale, 600.0 / (10.5 * 1.1));
    EXPECT_DOUBLE_EQ(wide.offs, 0.525);
}

TEST(FitView, WindowIsRoundedToSinglePrecision)
{
    const double xmin = 0.1, xmax = 0.4, ymin = 0.1, ymax = 0.2;
    const FitResult r = fitView(xmin, xmax, ymin, ymax, 533, 533, Margin);
    const double xlng = xmax - xmin;
    const double pscale = 533 / (xlng * 1.1);
    const double offs = 0.05 * xlng;
    // Each value is the double result rounded to the nearest float.
    EXPECT_EQ(r.window.top, static_cast<float>(ymax + offs));
    EXPECT_EQ(r.window.left, static_cast<float>(xmin - offs));
    EXPECT_EQ(r.window.height, static_cast<float>(-(533 / pscale)));
    EXPECT_EQ(r.window.width, static_cast<float>(533 / pscale));
    EXPECT_NE(static_cast<double>(r.window.left), xmin - offs);
}

TEST(FitView, ZeroExtentHasNoScale)
{
    EXPECT_THROW(fitView(0, 0, 0, 0, 533, 533, Margin), FitError);
    EXPECT_THROW(fitView(3, 3, -1, -1, 533, 533, Margin), FitError);
    // One direction of no size is fine: the other one sets the scale.
    EXPECT_NO_THROW(fitView(2, 2, 0, 5, 533, 533, Margin));
    EXPECT_NO_THROW(fitView(0, 5, 2, 2, 533, 533, Margin));
}

void expectSameWindow(const ViewWindow& a, const ViewWindow& b)
{
    const double scale =
        std::max({std::fabs(a.left), std::fabs(a.top), std::fabs(a.width), std::fabs(a.height)});
    const double tol = 4e-7 * scale;
    EXPECT_NEAR(a.left, b.left, tol);
    EXPECT_NEAR(a.top, b.top, tol);
    EXPECT_NEAR(a.width, b.width, tol);
    EXPECT_NEAR(a.height, b.height, tol);
}

TEST(ViewNavigation, StepsUndoEachOther)
{
    using Step = std::function<ViewWindow(ViewWindow, double)>;
    struct Pair {
        const char* name;
        Step first, second;
    } pairs[] = {
        {"zoom in, zoom out", zoomIn, zoomOut}, {"zoom out, zoom in", zoomOut, zoomIn},
        {"up, down", panUp, panDown},           {"down, up", panDown, panUp},
        {"left, right", panLeft, panRight},     {"right, left", panRight, panLeft},
    };
    const ViewWindow windows[] = {
        fitView(0, 20, 0, 10, 533, 533, Margin).window,
        fitView(0.1, 0.4, 0.1, 0.2, 533, 533, Margin).window,
        fitView(-1234.5, 987.25, 3e4, 3.1e4, 533, 533, Margin).window,
    };
    for (const auto& p : pairs) {
        for (const ViewWindow& w : windows) {
            SCOPED_TRACE(p.name);
            const ViewWindow there = p.first(w, Zrate);
            EXPECT_FALSE(there == w);
            expectSameWindow(p.second(there, Zrate), w);
        }
    }
}

TEST(ViewNavigation, ZoomKeepsTheCentre)
{
    const ViewWindow w = fitView(0, 20, 0, 10, 533, 533, Margin).window; // -1, 11, 22, -22
    const ViewWindow in = zoomIn(w, Zrate);
    EXPECT_FLOAT_EQ(in.width, 22.0f / 1.5f);
    EXPECT_FLOAT_EQ(in.height, -22.0f / 1.5f);
    EXPECT_FLOAT_EQ(in.left + in.width / 2, 10.0f);
    EXPECT_NEAR(in.top + in.height / 2, 0.0, 1e-5);
    const ViewWindow out = zoomOut(w, Zrate);
    EXPECT_FLOAT_EQ(out.width, 33.0f);
    EXPECT_FLOAT_EQ(out.height, -33.0f);
    EXPECT_FLOAT_EQ(out.left, -6.5f);
    EXPECT_FLOAT_EQ(out.top, 16.5f);
}

// The new top is computed from the new height as the window stores it, in single
// precision. The two-step example's fitted window has top 6.55f and height
// -12.1f (-12.100000381469727); the new height is the single nearest to
// -12.1f / 1.5, -8.066666603088379, and 6.55f + 0.25 x that is 4.53333354,
// stored as 4.53333378f. From the unrounded -8.066666920979818 the top would
// be 4.53333346, stored as 4.53333330f, one single-precision step lower.
TEST(ViewNavigation, ZoomInTopUsesTheStoredNewHeight)
{
    const ViewWindow w = fitView(0, 10, -5, 6, 533, 533, Margin).window;
    ASSERT_EQ(w.top, 6.55f);
    ASSERT_EQ(w.height, -12.1f);
    const ViewWindow in = zoomIn(w, Zrate);
    EXPECT_EQ(in.height, -8.066666603088379f);
    EXPECT_EQ(in.top, 4.533333778381348f);
    EXPECT_NE(in.top, 4.5333333015441895f);
    EXPECT_EQ(in.left, 1.4666666984558105f);
}

TEST(ViewNavigation, PanMovesAnEighthOfTheWindow)
{
    const ViewWindow w{-1, 11, 24, -16};
    const ViewWindow up = panUp(w, Zrate);
    EXPECT_FLOAT_EQ(up.top, 13.0f); // the window rises, the drawing moves down
    EXPECT_EQ(up.left, w.left);
    EXPECT_EQ(up.width, w.width);
    EXPECT_EQ(up.height, w.height);
    EXPECT_FLOAT_EQ(panDown(w, Zrate).top, 9.0f);
    EXPECT_FLOAT_EQ(panLeft(w, Zrate).left, -4.0f);
    EXPECT_FLOAT_EQ(panRight(w, Zrate).left, 2.0f);
    EXPECT_EQ(panRight(w, Zrate).top, w.top);
}

} // namespace
} // namespace granoscope
