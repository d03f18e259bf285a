// SPDX-License-Identifier: MIT
#pragma once
// Small data files for the viewer tests, written into a private temporary
// folder, and a harness that starts a viewer on a FakeHost.
//
// The fixtures follow the worked examples of the file formats: a packing of two
// disc grains (elements 1-2 and 3) and one segment grain (element 4) in a
// container from (0, 0) to (10, 8).

#include "fake_host.h"
#include "viewer/viewer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace granoscope::testing {

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir {
  public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "granoscope-viewer-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Writes `text` to `name` (sub-folders are created) and returns the full path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path p = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << text;
        if (!out)
            throw std::runtime_error("cannot write " + p.string());
        return p.string();
    }
    // Adds `text` to the end of `name`, as a simulation still writing it does.
    void append(const std::string& name, const std::string& text) const
    {
        std::ofstream out(std::filesystem::path(path_) / name, std::ios::binary | std::ios::app);
        out << text;
        if (!out)
            throw std::runtime_error("cannot append to " + name);
    }

  private:
    std::string path_;
};

// ---- input file ------------------------------------------------------------------------

// The packing example in the current header form, one group per line.
inline std::string inputExample()
{
    return "1 0 0\n"
           "0.0 0 0\n"
           "1\n"
           "1 2 3 4 5 6\n"
           "0.0 10.0 0.0 8.0 0\n"
           "2 0 1\n"
           "1 0 2\n"
           "0 0 0\n"
           "1 0.5\n"
           "2.0 2.0 0.0\n"
           "2 0.5\n"
           "3.0 2.0 0.0\n"
           "2 0 1\n"
           "0 0 0\n"
           "3 1.0\n"
           "6.0 5.0 0.5\n"
           "3 0 1\n"
           "0 0 0\n"
           "4 0.0 0.0\n"
           "10.0 0.0\n";
}

// The same file cut in the middle of its last element (the second end point is missing).
inline std::string inputCutInLastElement()
{
    const std::string full = inputExample();
    return full.substr(0, full.rfind("10.0 0.0\n"));
}

// Another packing: one disc grain of two elements in a 20 x 20 box, far from the example's.
inline std::string inputOther()
{
    return "1 0 0\n0 0 0\n0\n"
           "0.0 20.0 0.0 20.0 0\n"
           "1 0 0\n"
           "1 0 2\n0 0 0\n"
           "1 2.0\n15.0 15.0 0.0\n"
           "2 2.0\n17.0 15.0 0.0\n";
}

// A file for random generation: its first number is 0.
inline std::string inputRandomGeneration()
{
    return "0 0 0\n1 2 3\n";
}

// ---- output file -----------------------------------------------------------------------

inline std::string outputHeader()
{
    return "0.0 0 0\n"
           "1\n"
           "1 2 3 4 5 6\n"
           "0.0 10.0 0.0 8.0\n"
           "2 0 1\n";
}

// One step record of the example packing with grain 1's two discs at height y1 and
// angle a1, and grain 2's disc at (x3, y3) with angle a3.
inline std::string stepRecord(int step, double y1, double a1, double x3, double y3, double a3)
{
    std::ostringstream s;
    s.precision(17);
    s << step << "\n"
      << "1 0 2\n"
      << "1 0.5 2.0 " << y1 << " " << a1 << "\n"
      << "2 0.5 3.0 " << y1 << " " << a1 << "\n"
      << "2 0 1\n"
      << "3 1.0 " << x3 << " " << y3 << " " << a3 << "\n"
      << "3 0 1\n"
      << "4 0.0 0.0 10.0 0.0\n";
    return s.str();
}

// The two-step example run (output.dat).
inline std::string twoStepOutput()
{
    return outputHeader() + stepRecord(1, 2.0, 0.0, 6.0, 5.0, 0.5) +
           stepRecord(2, 1.9, 0.1, 6.0, 4.8, 0.6);
}

// Its contact files: cont2.dat (step lines) and cont.dat (records).
inline std::string twoStepCont2()
{
    return "1 2 1\n2 1 0\n";
}
inline std::string twoStepCont()
{
    return "1 2 2.5 2.0 0.0 -4.0 0\n"
           "2 3 4.2 3.5 0.9 -1.0 0\n"
           "3 -4 6.0 3.0 1.5 -2.5 0\n"
           "1 2 2.5 1.9 0.0 -3.0 0\n";
}

struct StepFileOptions {
    int steps = 1;
    int firstStep = 1;          // step number of the first record; the others count on
    bool cutLastRecord = false; // the last record loses its final element line
};

// A run of `steps` records in which grain 2's disc moves 0.1 to the right per
// step, so that every step draws a different picture.
inline std::string stepOutput(const StepFileOptions& o)
{
    std::string text = outputHeader();
    for (int i = 0; i < o.steps; ++i) {
        const int step = o.firstStep + i;
        std::string record = stepRecord(step, 2.0, 0.0, 4.0 + 0.1 * step, 5.0, 0.0);
        if (o.cutLastRecord && i == o.steps - 1)
            record = record.substr(0, record.rfind("4 0.0 0.0 10.0 0.0\n"));
        text += record;
    }
    return text;
}
inline std::string stepOutput(int steps)
{
    return stepOutput(StepFileOptions{steps});
}

// Contact files for stepOutput: one contact per step between elements 1 and 2
// with a normal force equal to the step number.
inline std::string stepCont2(int steps)
{
    std::string t;
    for (int s = 1; s <= steps; ++s)
        t += std::to_string(s) + " 1 0\n";
    return t;
}
inline std::string stepCont(int steps)
{
    std::string t;
    for (int s = 1; s <= steps; ++s)
        t += "1 2 2.5 2.0 0.0 -" + std::to_string(s) + " 0\n";
    return t;
}

// ---- the sinking run -------------------------------------------------------------------
// The same packing, written as a simulation writes it: every step moves the discs
// down by 0.1 (grain 2's by 0.2) and turns them by 0.1, numbers with one decimal,
// and the segment's last number in exponent form ("1.2E+0"), so that cutting the
// last two bytes leaves an item that is no number.

inline std::string oneDecimal(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Step record `n` of the sinking run.
inline std::string sinkingStepRecord(int n)
{
    const double dy = 0.1 * (n - 1);
    const std::string a = oneDecimal(0.1 * (n - 1));
    std::string s = std::to_string(n) + "\n";
    s += "1 0 2\n";
    s += "1 0.5 2.0 " + oneDecimal(2.0 - dy) + " " + a + "\n";
    s += "2 0.5 3.0 " + oneDecimal(2.0 - dy) + " " + a + "\n";
    s += "2 0 1\n";
    s += "3 1.0 6.0 " + oneDecimal(5.0 - 2 * dy) + " " + oneDecimal(0.5 + dy) + "\n";
    s += "3 0 1\n";
    s += "4 0.0 0.0 10.0 1.2E+0\n";
    return s;
}

// The header and steps 1..steps.
inline std::string sinkingRun(int steps)
{
    std::string s = outputHeader();
    for (int n = 1; n <= steps; ++n)
        s += sinkingStepRecord(n);
    return s;
}

// Its contact files: two contacts a step (elements 1-2 and 2-3), the second
// one's normal force growing with the step.
inline std::string sinkingCont2(int steps)
{
    std::string s;
    for (int n = 1; n <= steps; ++n)
        s += std::to_string(n) + " 1 1\n";
    return s;
}
inline std::string sinkingContRecords(int n)
{
    std::string s = "1 2 2.5 " + oneDecimal(2.0 - 0.1 * (n - 1)) + " 0.0 -4.0 0\n";
    s += "2 3 4.2 3.5 0.9 -" + oneDecimal(1.0 + n) + " 0\n";
    return s;
}
inline std::string sinkingCont(int steps)
{
    std::string s;
    for (int n = 1; n <= steps; ++n)
        s += sinkingContRecords(n);
    return s;
}

// The same text with Windows line ends.
inline std::string withCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// ---- pictures --------------------------------------------------------------------------

// Same size and the same colour in every pixel (alpha and pixel format aside).
inline ::testing::AssertionResult samePicture(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
    return ::testing::AssertionSuccess();
}

// Number of pixels of one colour (0xRRGGBB).
inline int countColour(const QImage& img, unsigned rgb)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xffffff) == rgb)
                ++n;
    return n;
}

// The numbered lines of the message box, newest first, without their CR LF.
inline std::vector<std::string> logLines(const std::string& text1)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text1.size()) {
        const auto end = text1.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text1.substr(pos));
            break;
        }
        lines.push_back(text1.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// ---- harness ---------------------------------------------------------------------------

// A started viewer on a FakeHost whose program folder is a fresh temporary folder.
struct ViewerHarness {
    TempDir dir;
    FakeHost host;
    Viewer viewer{host, dir.path()};

    ViewerHarness() { viewer.load(); }

    // Chooses `path` in the dialog of "Open Input.dat" / "Open Output.dat".
    void openInput(const std::string& path)
    {
        host.chooseFile(path);
        viewer.openInputFile();
    }
    void openOutput(const std::string& path)
    {
        host.chooseFile(path);
        viewer.openOutputFile();
    }
    // Writes the two-step run with its contact files and opens it.
    void openTwoStepRun()
    {
        dir.write("cont.dat", twoStepCont());
        dir.write("cont2.dat", twoStepCont2());
        openOutput(dir.write("output.dat", twoStepOutput()));
    }

    std::size_t messageCount() const { return host.messages.size(); }
    std::vector<std::string> messagesSince(std::size_t from) const
    {
        return host.messagesSince(from);
    }
};

// The pictures of steps 1..n of an output file as "step by step" shows them,
// from a viewer of its own; element 0 is the first step.
inline std::vector<QImage> stepPictures(const std::string& outputText, int n)
{
    ViewerHarness r;
    r.openOutput(r.dir.write("out-r.dat", outputText));
    std::vector<QImage> pictures{r.viewer.pictureImage()};
    for (int i = 1; i < n; ++i) {
        r.viewer.stepByStep();
        pictures.push_back(r.viewer.pictureImage());
    }
    return pictures;
}

} // namespace granoscope::testing
