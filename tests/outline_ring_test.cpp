// SPDX-License-Identifier: MIT
// A grain's far and near polylines drawn once, as the closed ring they make
// together, where they run over each other.

#include "render/outline_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace granoscope {
namespace {

// The far and near polylines of a disc of radius 2 about (10, 10) as the scene
// draws them: direction k * 2 pi / n for corner k, the first direction twice.
struct DiscPolylines {
    std::vector<QPointF> far, near;
    explicit DiscPolylines(int n)
    {
        for (int c = 0; c < n; ++c) {
            const double t = 2 * 3.14159265 * (c == 0 ? 1 : c) / n;
            const QPointF f(10 + 2 * std::cos(t), 10 + 2 * std::sin(t));
            const QPointF g(10 - 2 * std::cos(t), 10 - 2 * std::sin(t));
            if (far.empty() || far.back() != f)
                far.push_back(f);
            if (near.empty() || near.back() != g)
                near.push_back(g);
        }
    }
};

TEST(OutlineRing, DiscOutlineIsOneClosedRingOfEveryDirection)
{
    const DiscPolylines disc(20);
    std::vector<QPointF> ring;
    std::vector<int> scratch;
    ASSERT_TRUE(mergeOutlineRing(disc.far, disc.near, ring, scratch));
    ASSERT_EQ(ring.size(), 20u); // directions 1 to 19 and the 0 only the near one has
    const double side = 2 * 2 * std::sin(3.14159265 / 20);
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const QPointF d = ring[(k + 1) % ring.size()] - ring[k];
        EXPECT_NEAR(std::hypot(d.x(), d.y()), side, 1e-6) << k;
    }
}

TEST(OutlineRing, PolylinesThatDoNotRunOverEachOtherStayTwo)
{
    std::vector<QPointF> ring;
    std::vector<int> scratch;
    // An odd count: the near corners lie between the far ones.
    const DiscPolylines odd(15);
    EXPECT_FALSE(mergeOutlineRing(odd.far, odd.near, ring, scratch));
    // A second outline elsewhere.
    DiscPolylines other(20);
    for (QPointF& p : other.near)
        p += QPointF(5, 0);
    EXPECT_FALSE(mergeOutlineRing(other.far, other.near, ring, scratch));
    // Corners of the first polyline joined in another order: lines it does not have.
    const DiscPolylines disc(20);
    std::vector<QPointF> skipping;
    for (std::size_t k = 0; k < disc.far.size(); k += 2)
        skipping.push_back(disc.far[k]);
    skipping.push_back(disc.far.back());
    skipping.push_back(disc.far.front()); // the line that closes the first polyline
    EXPECT_FALSE(mergeOutlineRing(disc.far, skipping, ring, scratch));
    // Only a part of the outline, nothing closing the first polyline.
    const std::vector<QPointF> part(disc.far.begin(), disc.far.begin() + 5);
    EXPECT_FALSE(mergeOutlineRing(disc.far, part, ring, scratch));
}

} // namespace
} // namespace granoscope
