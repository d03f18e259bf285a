// SPDX-License-Identifier: MIT
#pragma once
// A surface that records what is drawn on it, so a test can compare the exact
// lines, numbers and fills a scene produces.

#include "render/surface.h"

#include <string>
#include <vector>

namespace granoscope {

// Appends each drawing call to the vector of its kind, together with whatever pen, fill or font
// state that record holds, so later setter calls leave earlier entries unchanged. Order is kept
// within one vector but not between kinds. A line moves the current point and a number is recorded
// there, so the line that places a number must come first.
class RecordingSurface : public Surface {
  public:
    struct Line {
        float x1, y1, x2, y2;
        Rgb colour;
        int width;
    };
    struct Print {
        float x, y; // current point
        long long number;
    };
    struct Text {
        float x, y; // top-left corner
        std::string text;
        Rgb colour;
        int fontSize;
    };
    struct Box {
        float x1, y1, x2, y2;
        Rgb colour;
    };
    struct Fill {
        int x, y;
        Rgb colour, border;
    };

    RecordingSurface(int w = WindowPictureSize, int h = WindowPictureSize) : w_(w), h_(h) {}

    int pixelWidth() const override { return w_; }
    int pixelHeight() const override { return h_; }
    void setWindow(const ViewWindow& w) override { win_ = w; }
    ViewWindow window() const override { return win_; }
    // Only counted: what was recorded before a clear stays in the vectors until reset().
    void cls() override { ++clears; }
    void setBackColor(Rgb c) override
    {
        back = c;
        ++clears;
    }
    void setForeColor(Rgb c) override { fore_ = c; }
    Rgb foreColor() const override { return fore_; }
    // Kept as given, with no lower limit of 1 as the picture surfaces have.
    void setDrawWidth(int w) override { width_ = w; }
    int drawWidth() const override { return width_; }
    void line(float x1, float y1, float x2, float y2) override { line(x1, y1, x2, y2, fore_); }
    void line(float x1, float y1, float x2, float y2, Rgb colour) override
    {
        // A line of no length is recorded too: line(5, 7, 5, 7) followed by printNumber(3) leaves
        // one Line and the Print {5, 7, 3}.
        lines.push_back({x1, y1, x2, y2, colour, width_});
        cx_ = x2;
        cy_ = y2;
    }
    void setFontSize(int points) override { fontSize = points; }
    void printNumber(long long n) override { prints.push_back({cx_, cy_, n}); }
    void printText(float x, float y, std::string_view text) override
    {
        // The characters are copied, since a string_view does not keep its text alive.
        texts.push_back({x, y, std::string(text), fore_, fontSize});
    }
    void fillBox(float x1, float y1, float x2, float y2, Rgb colour) override
    {
        boxes.push_back({x1, y1, x2, y2, colour});
    }
    void setFillColor(Rgb c) override { fill_ = c; }
    // The style is dropped, so a Fill cannot show which one was set.
    void setFillStyle(int) override {}
    void floodFill(int x, int y, Rgb border) override { fills.push_back({x, y, fill_, border}); }

    // Colours, pen width, font size, window and current point carry over, so a number printed
    // straight afterwards still lands at the last line's end.
    void reset()
    {
        lines.clear();
        prints.clear();
        fills.clear();
        texts.clear();
        boxes.clear();
        clears = 0;
    }

    std::vector<Line> lines;
    std::vector<Print> prints;
    std::vector<Fill> fills;
    std::vector<Text> texts;
    std::vector<Box> boxes;
    int clears = 0;
    int fontSize = 0;
    Rgb back = 0xffffff;

  private:
    int w_, h_;
    ViewWindow win_;
    Rgb fore_ = 0, fill_ = 0;
    int width_ = 1;
    float cx_ = 0, cy_ = 0;
};

} // namespace granoscope
