// SPDX-License-Identifier: MIT
// Fixed scenes drawn on the QImage picture and compared pixel for pixel with
// reference pictures: any change to the rasterisation (line ends, clipping,
// wide pens, flood fills) shows up as a count of differing pixels.
//
// After a deliberate change to the drawing, run the test with
// GRANOSCOPE_UPDATE_GOLDENS=1 to rewrite tests/data/golden/*.png, then look at
// every rewritten picture before committing it.

#include "contacts/contact_state.h"
#include "contacts/force_lines.h"
#include "model/particle_model.h"
#include "render/image_surface.h"
#include "render/scene_renderer.h"
#include "render/view_math.h"

#include <QDir>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace granoscope {
namespace {

constexpr int Size = 533;

struct Disc {
    double x, y, r, a;
};

// A deterministic scatter in [0, 1).
double hash01(int i, int salt)
{
    const double v = std::sin(i * 12.9898 + salt * 78.233) * 43758.5453;
    return v - std::floor(v);
}

// A model of disc grains (kind 1) followed by segment grains (kind 2), each
// segment given by its two ends, in the container (0, 0)-(w, h).
struct ModelBuilder {
    std::vector<std::vector<Disc>> discGrains;
    std::vector<std::vector<std::array<double, 4>>> segmentGrains;
    double w = 10, h = 10;

    void build(ParticleModel& m) const
    {
        m.ng1 = static_cast<int>(discGrains.size());
        m.ng2 = static_cast<int>(segmentGrains.size());
        m.ng3 = 0;
        m.ngrain = m.ng1 + m.ng2;
        int e = 0, g = 0;
        for (const auto& grain : discGrains) {
            m.nelg[++g] = static_cast<std::int16_t>(grain.size());
            m.ielong[g] = 0;
            for (const Disc& d : grain) {
                ++e;
                m.xe[e] = d.x;
                m.ye[e] = d.y;
                m.rad[e] = d.r;
                m.ang[e] = d.a;
                m.angref[e] = 0;
                m.ndiv[e] = 20;
            }
        }
        m.nel1 = e;
        for (const auto& grain : segmentGrains) {
            m.nelg[++g] = static_cast<std::int16_t>(grain.size());
            m.ielong[g] = 0;
            for (const auto& s : grain) {
                ++e;
                const SegmentGeometry geo = segmentFromEnds(s[0], s[1], s[2], s[3]);
                m.xe[e] = geo.xe;
                m.ye[e] = geo.ye;
                m.rad[e] = geo.rad;
                m.ang[e] = geo.ang;
                m.angref[e] = 0;
                m.ndiv[e] = 20;
            }
        }
        m.nel2 = e - m.nel1;
        m.nel3 = 0;
        m.nelem = e;
        m.setContainer(0, w, 0, h);
        m.xmin = m.ymin = 0;
        m.xmax = w;
        m.ymax = h;
    }
};

// A jittered square lattice of single discs, side x side, spacing 1.
ModelBuilder discLattice(int side, double radius)
{
    ModelBuilder b;
    b.w = b.h = side;
    for (int gy = 0; gy < side; ++gy)
        for (int gx = 0; gx < side; ++gx) {
            const int i = gy * side + gx;
            b.discGrains.push_back(
                {{gx + 0.5 + 0.08 * (hash01(i, 1) - 0.5), gy + 0.5 + 0.08 * (hash01(i, 2) - 0.5),
                  radius * (0.85 + 0.15 * hash01(i, 3)), 6.28 * hash01(i, 4)}});
        }
    return b;
}

// Grains of two to five overlapping discs in rows, bars, triangles and crosses;
// every grain's centre lies inside one of its discs, so its outline is closed.
ModelBuilder clumps(int side)
{
    ModelBuilder b;
    b.w = b.h = 2.0 * side;
    for (int gy = 0; gy < side; ++gy)
        for (int gx = 0; gx < side; ++gx) {
            const int i = gy * side + gx;
            const double cx = 2.0 * gx + 1, cy = 2.0 * gy + 1;
            const double turn = 3.1416 * hash01(i, 5);
            const double ct = std::cos(turn), st = std::sin(turn);
            std::vector<std::array<double, 2>> offsets;
            switch (i % 4) {
            case 0:
                offsets = {{-0.25, 0}, {0.25, 0}};
                break;
            case 1:
                offsets = {{-0.5, 0}, {0, 0}, {0.5, 0}};
                break;
            case 2:
                offsets = {{-0.25, -0.15}, {0.25, -0.15}, {0, 0.28}};
                break;
            default:
                offsets = {{0, 0}, {0.45, 0}, {-0.45, 0}, {0, 0.45}, {0, -0.45}};
                break;
            }
            std::vector<Disc> grain;
            for (std::size_t k = 0; k < offsets.size(); ++k) {
                const double ox = offsets[k][0] * ct - offsets[k][1] * st;
                const double oy = offsets[k][0] * st + offsets[k][1] * ct;
                grain.push_back(
                    {cx + ox, cy + oy, 0.32 + 0.1 * hash01(i * 7 + static_cast<int>(k), 6), turn});
            }
            b.discGrains.push_back(grain);
        }
    return b;
}

// Contacts of several widths and both signs: width = floor(fn / avfn0) at ratio 1.
void forceNetwork(ContactState& c, const ParticleModel& m, int count)
{
    c.ncont = count;
    c.ncon1 = count;
    c.ratio = 1.0f;
    c.avfn0 = 1.0;
    c.avfn = 1.0;
    static constexpr double forces[] = {0.5, 1.5, 2.5, 3.2, 5.0, 8.7, -0.4, -2.2, -4.1};
    for (int i = 1; i <= count; ++i) {
        const int e1 = 1 + (i * 37) % m.nelem;
        c.iec[i] = {e1, 0};
        c.xc[i] = m.xe[e1] + m.rad[e1] * std::cos(1.1 * i);
        c.yc[i] = m.ye[e1] + m.rad[e1] * std::sin(1.1 * i);
        c.angc[i] = 0.37 * i;
        c.fn[i] = forces[i % 9];
    }
}

struct Scene {
    const char* name;
    std::function<void(ImageSurface&)> draw;
};

void PrintTo(const Scene& scene, std::ostream* os)
{
    *os << scene.name;
}

SceneOptions combinedOptions(bool fill)
{
    SceneOptions o;
    o.combined = true;
    o.normal = false;
    o.icolor = fill ? 1 : 0;
    return o;
}

// A dense packing under a force network large enough that DrawAll draws the
// network on a second thread; `together` false draws it after the scene instead.
DrawPoints drawDenseNetwork(ImageSurface& s, bool together)
{
    static ParticleModel m;
    discLattice(40, 0.46).build(m);
    m.avrad = 0.46;
    static ContactState c;
    forceNetwork(c, m, 3000);
    const FitResult f = fitView(m.xmin, m.xmax, m.ymin, m.ymax, Size, Size, 0.05);
    s.setBackColor(QBColor(15));
    s.setForeColor(QBColor(0));
    s.setDrawWidth(1);
    // Most of the network lies outside the zoomed view: fewer pixels to keep.
    s.setWindow(zoomIn(zoomIn(zoomIn(f.window, 0.5), 0.5), 0.5));
    DrawPoints p;
    if (together) {
        drawSceneAndForceLines(s, m, combinedOptions(true), &c, m.avrad, p);
    } else {
        drawScene(s, m, combinedOptions(true), p);
        drawForceLines(s, c, m.avrad, p);
    }
    return p;
}

// Draws the model with fitted view, then `zooms` zoom-ins centred on the view.
void drawModel(ImageSurface& s, ParticleModel& m, const SceneOptions& o, int zooms = 0,
               const ContactState* contacts = nullptr)
{
    const FitResult f = fitView(m.xmin, m.xmax, m.ymin, m.ymax, Size, Size, 0.05);
    ViewWindow w = f.window;
    for (int k = 0; k < zooms; ++k)
        w = zoomIn(w, 0.5);
    s.setBackColor(QBColor(15));
    s.setForeColor(QBColor(0));
    s.setDrawWidth(1);
    s.setWindow(w);
    DrawPoints p;
    drawScene(s, m, o, p);
    if (contacts)
        drawForceLines(s, *contacts, m.avrad, p);
}

const std::vector<Scene>& scenes()
{
    static const std::vector<Scene> all = {
        {"lattice_combined_fill",
         [](ImageSurface& s) {
             ParticleModel m;
             discLattice(24, 0.47).build(m);
             drawModel(s, m, combinedOptions(true));
         }},
        {"clumps_combined_fill_exceptions",
         [](ImageSurface& s) {
             ParticleModel m;
             clumps(8).build(m);
             SceneOptions o = combinedOptions(true);
             o.igexc = {5, 22, 43}; // drawn as circles, not outlined
             drawModel(s, m, o);
         }},
        {"clumps_combined_outline_only",
         [](ImageSurface& s) {
             ParticleModel m;
             clumps(8).build(m);
             drawModel(s, m, combinedOptions(false));
         }},
        {"lattice_normal_bars",
         [](ImageSurface& s) {
             ParticleModel m;
             discLattice(14, 0.45).build(m);
             SceneOptions o;
             o.normal = true;
             o.combined = false;
             o.bar = true;
             drawModel(s, m, o);
         }},
        {"segments_periodic",
         [](ImageSurface& s) {
             ModelBuilder b = discLattice(6, 0.4);
             b.w = b.h = 12;
             for (int k = 0; k < 6; ++k) {
                 const double y = 7.0 + 0.8 * k;
                 b.segmentGrains.push_back({{1.0 + k, y, 5.0 + 1.3 * k, y + 0.2 * k},
                                            {5.0 + 1.3 * k, y + 0.2 * k, 6.0 + 1.3 * k, y + 1.4}});
             }
             b.segmentGrains.push_back({{2.0, 11.5, 2.0, 8.0}}); // vertical
             ParticleModel m;
             b.build(m);
             SceneOptions o = combinedOptions(true);
             o.iperi = 1;
             o.widpbx = 6.0f;
             drawModel(s, m, o);
         }},
        {"force_lines_widths_colours",
         [](ImageSurface& s) {
             ParticleModel m;
             discLattice(12, 0.45).build(m);
             m.avrad = 0.45;
             static ContactState c;
             forceNetwork(c, m, 150);
             drawModel(s, m, combinedOptions(true), 0, &c);
         }},
        {"zoomed_edges_force_lines",
         [](ImageSurface& s) {
             ParticleModel m;
             discLattice(12, 0.45).build(m);
             m.avrad = 0.45;
             static ContactState c;
             forceNetwork(c, m, 150);
             drawModel(s, m, combinedOptions(true), 3, &c);
         }},
        {"dense_force_network", [](ImageSurface& s) { drawDenseNetwork(s, true); }},
        {"tiny_discs_combined_fill",
         [](ImageSurface& s) {
             // Discs of a pixel or two, as in a packing of 50,000: lines
             // between neighbouring pixels, outlines that barely close.
             ModelBuilder b = discLattice(40, 0.47);
             b.w = b.h = 150;
             ParticleModel m;
             b.build(m);
             drawModel(s, m, combinedOptions(true));
         }},
        {"tiny_discs_normal",
         [](ImageSurface& s) {
             ModelBuilder b = discLattice(40, 0.47);
             b.w = b.h = 150;
             ParticleModel m;
             b.build(m);
             SceneOptions o;
             o.normal = true;
             o.combined = false;
             drawModel(s, m, o);
         }},
        {"zoomed_deep_normal",
         [](ImageSurface& s) {
             // Twenty zoom-ins: the walls' ends lie millions of pixels outside.
             ParticleModel m;
             discLattice(4, 0.45).build(m);
             SceneOptions o;
             o.normal = true;
             o.combined = false;
             const FitResult f = fitView(m.xmin, m.xmax, m.ymin, m.ymax, Size, Size, 0.05);
             ViewWindow w = f.window;
             for (int k = 0; k < 20; ++k)
                 w = zoomIn(w, 0.5);
             // The first disc's lowest corner just above the bottom wall, in the middle.
             m.xe[1] = 0.5;
             m.ye[1] = m.rad[1] + 0.0002;
             m.ang[1] = -ProgramPi / 2;
             w.left = toSingle(0.5 - w.width / 2.0);
             w.top = toSingle(-w.height / 2.0);
             s.setBackColor(QBColor(15));
             s.setForeColor(QBColor(0));
             s.setWindow(w);
             DrawPoints p;
             drawScene(s, m, o, p);
         }},
    };
    return all;
}

QString goldenPath(const char* name)
{
    return QStringLiteral(GRANOSCOPE_SOURCE_DIR "/tests/data/golden/") + QString::fromLatin1(name) +
           QStringLiteral(".png");
}

// The picture with a palette of its own colours: small files, exact colours.
QImage indexed(const QImage& img)
{
    QVector<QRgb> table;
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y) | 0xff000000u;
            if (!seen.contains(c)) {
                seen.insert(c);
                table.push_back(c);
            }
        }
    if (table.size() > 256)
        return img;
    return img.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
    return n;
}

class GoldenImage : public ::testing::TestWithParam<Scene> {};

// The picture's one-corner-at-a-time mapping (machines without wide vectors)
// draws the same pixels as the four-at-a-time one.
TEST_P(GoldenImage, MatchesReferenceWithoutWideVectors)
{
    const Scene& scene = GetParam();
    ImageSurface surface(Size, Size);
    surface.setWideVectors(false);
    scene.draw(surface);
    const QImage golden(goldenPath(scene.name));
    ASSERT_FALSE(golden.isNull()) << goldenPath(scene.name).toStdString();
    EXPECT_EQ(differingPixels(golden, surface.snapshot()), 0);
}

// The same with four corners at a time on a processor that could map eight.
TEST_P(GoldenImage, MatchesReferenceWithFourWideVectors)
{
    const Scene& scene = GetParam();
    ImageSurface surface(Size, Size);
    surface.setVectorBits(256);
    if (surface.vectorBits() != 256)
        GTEST_SKIP() << "the processor has no AVX2";
    scene.draw(surface);
    const QImage golden(goldenPath(scene.name));
    ASSERT_FALSE(golden.isNull()) << goldenPath(scene.name).toStdString();
    EXPECT_EQ(differingPixels(golden, surface.snapshot()), 0);
}

TEST_P(GoldenImage, MatchesReferencePixelForPixel)
{
    const Scene& scene = GetParam();
    ImageSurface surface(Size, Size);
    scene.draw(surface);
    const QImage actual = surface.snapshot();
    const QString path = goldenPath(scene.name);

    if (std::getenv("GRANOSCOPE_UPDATE_GOLDENS")) {
        QDir().mkpath(QStringLiteral(GRANOSCOPE_SOURCE_DIR "/tests/data/golden"));
        const QImage small = indexed(actual);
        ASSERT_EQ(differingPixels(small, actual), 0) << "the palette lost a colour";
        ASSERT_TRUE(small.save(path, "PNG", 9)) << path.toStdString();
    }

    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "no reference picture " << path.toStdString()
                                  << " (GRANOSCOPE_UPDATE_GOLDENS=1 writes it)";
    ASSERT_EQ(golden.size(), actual.size());
    const int differing = differingPixels(golden, actual);
    if (differing != 0) {
        const QString out =
            QDir::temp().filePath(QString::fromLatin1(scene.name) + QStringLiteral("-actual.png"));
        actual.save(out, "PNG");
        ADD_FAILURE() << differing << " pixels differ from " << path.toStdString()
                      << "; the picture drawn now is in " << out.toStdString();
    }
}

// ---- pixels worked out by hand ---------------------------------------------------
// The reference pictures guard against change, not against a wrong first
// picture. These checks hold for the picture drawn now and for the reference
// file alike; their pixels come from the scene's data, the window written out
// by hand and the pixel rule alone: pixel = round half up of
// (x - left) * 533 / width, and of (y - top) * 533 / height.

constexpr unsigned Black = 0x000000, White = 0xffffff, Fill = 0xffe680;
constexpr unsigned Red = 0xff0000, Blue = 0x0000ff;

// A fitted square container of side W: a margin of 0.05 W on every side.
struct HandWindow {
    double left, top, width, height;
    static HandWindow square(double side)
    {
        return {-0.05 * side, 1.05 * side, 1.1 * side, -1.1 * side};
    }
    // `zooms` zoom-ins keep the centre and divide the size by 1.5 each.
    HandWindow zoomed(int zooms) const
    {
        const double f = std::pow(1.5, zooms);
        const double cx = left + width / 2, cy = top + height / 2;
        return {cx - width / f / 2, cy - height / f / 2, width / f, height / f};
    }
    int px(double x) const { return static_cast<int>(std::floor((x - left) * Size / width + 0.5)); }
    int py(double y) const { return static_cast<int>(std::floor((y - top) * Size / height + 0.5)); }
};

::testing::AssertionResult colourAt(const QImage& img, int x, int y, unsigned rgb)
{
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the picture";
    const unsigned got = img.pixel(x, y) & 0xffffff;
    if (got == rgb)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", not " << rgb;
}

int countOf(const QImage& img, unsigned rgb)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xffffff) == rgb;
    return n;
}

// A contact of a force network whose line is at least 3 pixels wide (|fn| of
// 2.2 or more at ratio 1 and avfn0 1), whose point lies at least `margin`
// pixels inside the picture, and which no later line comes near: its point
// has its line's colour. The pixels of a line lie within its half width plus
// a pixel of the line between its rounded ends.
struct ContactPoint {
    int i = 0, x = 0, y = 0;
    double fn = 0;
};
ContactPoint lastWideContactInside(const ContactState& c, const HandWindow& w, double avrad,
                                   int margin)
{
    auto end = [&](int j, int sign) {
        return std::array<double, 2>{w.px(c.xc[j] + sign * avrad * std::cos(c.angc[j])) + 0.0,
                                     w.py(c.yc[j] + sign * avrad * std::sin(c.angc[j])) + 0.0};
    };
    auto distance = [&](int j, double x, double y) {
        const auto a = end(j, -1), b = end(j, 1);
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double len2 = dx * dx + dy * dy;
        const double t =
            len2 > 0 ? std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(a[0] + t * dx - x, a[1] + t * dy - y);
    };
    for (int i = c.ncont; i >= 1; --i) {
        if (std::fabs(c.fn[i]) < 2.2)
            continue;
        const int x = w.px(c.xc[i]), y = w.py(c.yc[i]);
        if (x < margin || y < margin || x >= Size - margin || y >= Size - margin)
            continue;
        bool clear = true;
        for (int j = i + 1; j <= c.ncont && clear; ++j) {
            const int width = forceLineStyle(c.fn[j], c.avfn, c.avfn0, c.ratio).width;
            clear = distance(j, x, y) > width / 2.0 + 2;
        }
        if (clear)
            return {i, x, y, c.fn[i]};
    }
    return {};
}

using HandCheck = std::function<void(const QImage&)>;

const std::map<std::string, HandCheck>& handChecks()
{
    static const std::map<std::string, HandCheck> all = {
        // 24 x 24 discs of radius 0.4 to 0.47 on a unit lattice, filled.
        {"lattice_combined_fill",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(24);
             EXPECT_TRUE(colourAt(img, w.px(0.5), w.py(0.5), Fill));  // grain 1's middle: (34, 499)
             EXPECT_TRUE(colourAt(img, w.px(1.0), w.py(1.0), White)); // between four discs
             EXPECT_TRUE(colourAt(img, w.px(0), w.py(12.25), Black)); // the left wall: (24, 261)
         }},
        // Grain 1 (two discs about (1, 1)) is filled; grain 5 (about (9, 1)) is in
        // the exception list: drawn as two circles, its middle left white.
        {"clumps_combined_fill_exceptions",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(16);
             EXPECT_TRUE(colourAt(img, w.px(1), w.py(1), Fill));
             EXPECT_TRUE(colourAt(img, w.px(7), w.py(1), Fill)); // grain 4, a cross
             EXPECT_TRUE(colourAt(img, w.px(9), w.py(1.1), White));
         }},
        // No fill anywhere; grain 1's middle is white, the floor is a black row.
        {"clumps_combined_outline_only",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(16);
             EXPECT_EQ(countOf(img, Fill), 0);
             EXPECT_TRUE(colourAt(img, w.px(1), w.py(1), White));
             EXPECT_TRUE(colourAt(img, w.px(8.25), w.py(0), Black)); // (274, 509)
         }},
        // Normal view: no fill; each disc's bar runs from its rim to its centre,
        // so the centre pixel is black; half a radius behind the bar is white.
        {"lattice_normal_bars",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(14);
             EXPECT_EQ(countOf(img, Fill), 0);
             ParticleModel m;
             discLattice(14, 0.45).build(m);
             for (int e : {1, 100, 196}) {
                 SCOPED_TRACE(e);
                 EXPECT_TRUE(colourAt(img, w.px(m.xe[e]), w.py(m.ye[e]), Black));
                 const double bx = m.xe[e] - 0.5 * m.rad[e] * std::cos(m.ang[e]);
                 const double by = m.ye[e] - 0.5 * m.rad[e] * std::sin(m.ang[e]);
                 EXPECT_TRUE(colourAt(img, w.px(bx), w.py(by), White));
             }
         }},
        // The upright segment from (2, 11.5) to (2, 8) and its periodic copy
        // 6 to the right: at height 9.75 no other line comes within 5 pixels.
        {"segments_periodic",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(12);
             EXPECT_TRUE(colourAt(img, w.px(2), w.py(9.75), Black)); // (105, 115)
             EXPECT_TRUE(colourAt(img, w.px(8), w.py(9.75), Black)); // (347, 115)
             EXPECT_TRUE(colourAt(img, w.px(5), w.py(9.75), White));
         }},
        // Contact 149 (8.7 at ratio 1 and avfn0 1: 8 pixels, red) is drawn after
        // every line near it; contact 143 (-4.1: floor -5, 5 pixels, blue) too.
        {"force_lines_widths_colours",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(12);
             ParticleModel m;
             discLattice(12, 0.45).build(m);
             ContactState c;
             forceNetwork(c, m, 150);
             ASSERT_EQ(c.fn[149], 8.7);
             ASSERT_EQ(c.fn[143], -4.1);
             EXPECT_TRUE(colourAt(img, w.px(c.xc[149]), w.py(c.yc[149]), Red));
             EXPECT_TRUE(colourAt(img, w.px(c.xc[143]), w.py(c.yc[143]), Blue));
             // 5 pixels wide: a pixel beside the line's middle is blue as well.
             const double nx = -std::sin(c.angc[143]), ny = std::cos(c.angc[143]);
             const double step = 1.2 * std::fabs(w.width) / Size;
             EXPECT_TRUE(
                 colourAt(img, w.px(c.xc[143] + step * nx), w.py(c.yc[143] + step * ny), Blue));
         }},
        {"zoomed_edges_force_lines",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(12).zoomed(3);
             ParticleModel m;
             discLattice(12, 0.45).build(m);
             ContactState c;
             forceNetwork(c, m, 150);
             const ContactPoint p = lastWideContactInside(c, w, 0.45, 60);
             ASSERT_NE(p.i, 0);
             EXPECT_TRUE(colourAt(img, p.x, p.y, p.fn >= 0 ? Red : Blue)) << "contact " << p.i;
         }},
        {"dense_force_network",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(40).zoomed(3);
             ParticleModel m;
             discLattice(40, 0.46).build(m);
             ContactState c;
             forceNetwork(c, m, 3000);
             const ContactPoint p = lastWideContactInside(c, w, 0.46, 60);
             ASSERT_NE(p.i, 0);
             EXPECT_TRUE(colourAt(img, p.x, p.y, p.fn >= 0 ? Red : Blue)) << "contact " << p.i;
         }},
        // 40 x 40 discs of about 1.3 pixels' radius in a box of 150: the walls
        // at columns 24 and 509, the empty part of the box white.
        {"tiny_discs_combined_fill",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(150);
             EXPECT_TRUE(colourAt(img, w.px(0), w.py(75), Black));   // (24, 266)
             EXPECT_TRUE(colourAt(img, w.px(150), w.py(75), Black)); // (509, 266)
             EXPECT_TRUE(colourAt(img, w.px(100), w.py(100), White));
             ParticleModel m;
             discLattice(40, 0.47).build(m);
             EXPECT_NE(img.pixel(w.px(m.xe[1]), w.py(m.ye[1])) & 0xffffff, White);
         }},
        {"tiny_discs_normal",
         [](const QImage& img) {
             const HandWindow w = HandWindow::square(150);
             EXPECT_EQ(countOf(img, Fill), 0);
             EXPECT_TRUE(colourAt(img, w.px(75), w.py(150), Black)); // the top wall: (266, 24)
             EXPECT_TRUE(colourAt(img, w.px(100), w.py(100), White));
         }},
        // Twenty zoom-ins centred on (0.5, 0): the floor crosses the middle row;
        // the disc's lowest corner, 0.0002 above the floor, lies 0.0002 / (4.4 /
        // 1.5^20) x 533 = 80.6 pixels above it, and the gap between is white.
        {"zoomed_deep_normal",
         [](const QImage& img) {
             const double width = 4.4 / std::pow(1.5, 20);
             const HandWindow w{0.5 - width / 2, width / 2, width, -width};
             int floorRow = -1;
             for (int y : {266, 267})
                 if (countOf(img.copy(0, y, Size, 1), Black) == Size)
                     floorRow = y;
             EXPECT_NE(floorRow, -1) << "no black row across the middle";
             EXPECT_TRUE(colourAt(img, w.px(0.5), w.py(0.0002), Black)); // (267, 186)
             EXPECT_TRUE(colourAt(img, w.px(0.5), w.py(0.0001), White));
         }},
    };
    return all;
}

TEST_P(GoldenImage, HandDerivedPixelsHoldInThePictureAndItsReference)
{
    const Scene& scene = GetParam();
    const auto check = handChecks().find(scene.name);
    ASSERT_NE(check, handChecks().end()) << "no hand-derived check for " << scene.name;
    ImageSurface surface(Size, Size);
    scene.draw(surface);
    {
        SCOPED_TRACE("the picture drawn now");
        check->second(surface.snapshot());
    }
    const QImage golden(goldenPath(scene.name));
    ASSERT_FALSE(golden.isNull());
    SCOPED_TRACE("the reference picture");
    check->second(golden.convertToFormat(QImage::Format_RGB32));
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenImage, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

// DrawAll's force lines drawn alongside the scene and laid over it: the same
// picture, line ends, current point and pen as drawing them after the scene.
TEST(GoldenImageDrawAll, ForceLinesAlongsideTheSceneMatchDrawingThemAfter)
{
    ImageSurface together(Size, Size), after(Size, Size);
    const DrawPoints a = drawDenseNetwork(together, true);
    const DrawPoints b = drawDenseNetwork(after, false);
    EXPECT_EQ(differingPixels(together.snapshot(), after.snapshot()), 0);
    EXPECT_EQ(a.xp1, b.xp1);
    EXPECT_EQ(a.yp1, b.yp1);
    EXPECT_EQ(a.xp2, b.xp2);
    EXPECT_EQ(a.yp2, b.yp2);
    EXPECT_EQ(together.drawWidth(), after.drawWidth());
    // The current point shows where the next number is printed.
    together.setFontSize(9);
    after.setFontSize(9);
    together.printNumber(7);
    after.printNumber(7);
    EXPECT_EQ(differingPixels(together.snapshot(), after.snapshot()), 0);
}

// The comparison itself must see a single changed pixel.
TEST(GoldenImageComparison, CountsASingleChangedPixel)
{
    ImageSurface surface(Size, Size);
    scenes().front().draw(surface);
    const QImage a = surface.snapshot();
    QImage b = a.copy();
    b.setPixel(200, 300, (b.pixel(200, 300) ^ 0x000001u) | 0xff000000u);
    EXPECT_EQ(differingPixels(a, a), 0);
    EXPECT_EQ(differingPixels(a, b), 1);
}

} // namespace
} // namespace granoscope
