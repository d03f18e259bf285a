// SPDX-License-Identifier: MIT
#pragma once
// What the surfaces of pictures for figures (the smooth bitmap and the
// vector picture) keep alike: a square picture of `size` pixels whose pixel
// quantities are `unit` times the window's, the view window, the pen's colour
// and width, and the fill's colour and style. Neither has a region of pixels
// to flood, so only outlines are filled.

#include "render/surface.h"

namespace granoscope {

class PictureSurface : public Surface {
  public:
    int pixelWidth() const override { return size_; }
    int pixelHeight() const override { return size_; }
    ViewWindow window() const override { return win_; }

    void setForeColor(Rgb c) override { fore_ = c; }
    Rgb foreColor() const override { return fore_; }
    void setDrawWidth(int w) override { drawWidth_ = w < 1 ? 1 : w; }
    int drawWidth() const override { return drawWidth_; }

    using Surface::line;
    void line(float x1, float y1, float x2, float y2) override { line(x1, y1, x2, y2, fore_); }

    void setFillColor(Rgb c) override { fill_ = c; }
    void setFillStyle(int style) override { fillStyle_ = style; }
    void floodFill(int, int, Rgb) override {}

  protected:
    PictureSurface(int size, double unit) : size_(size), unit_(unit) {}

    int size_;
    double unit_;
    ViewWindow win_;
    Rgb fore_ = 0, fill_ = 0;
    int drawWidth_ = 1, fillStyle_ = 1;
};

} // namespace granoscope
