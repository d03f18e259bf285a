// SPDX-License-Identifier: MIT
#pragma once
// A grain's outline is drawn as two polylines, the farthest and the nearest
// crossings of the lines through its centre. They go round the same outline
// from opposite sides, over each other but for the piece near the first
// direction that each one leaves open and the other closes. Drawn with smooth
// edges or written as a vector file, the outline is better drawn once, as
// the closed ring they make together.

#include <QPointF>

#include <vector>

namespace granoscope {

// `ring`: the closed ring (first corner not repeated at the end) that the
// polylines `a` and `b` go round together, when every line of `b` is one of
// `a`'s but for one run of corners that closes `a` from its last corner to
// its first. False otherwise: then both must be drawn. `a` and `b` hold no
// corner twice in a row; `match` is working space.
bool mergeOutlineRing(const std::vector<QPointF>& a, const std::vector<QPointF>& b,
                      std::vector<QPointF>& ring, std::vector<int>& match);

} // namespace granoscope
