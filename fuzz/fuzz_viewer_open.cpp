// SPDX-License-Identifier: MIT
// The whole road of a user who opens an output file and plays it to the end,
// through the headless viewer: "Open Output.dat", contacts switched on when
// contact files came with it, playback until it stops, "Reset", a few presses
// of "step by step", then "grain select" and one more step; last the display
// options (element and grain numbers, bars, periodic copies, the exception
// list, zoom and pan) drawn on whatever the file held, in a window whose
// picture is 128 pixels square. The fuzz input is
// output.dat, and optionally cont2.dat and cont.dat, joined by "\xff\xff".

#include "fuzz_split.h"
#include "viewer/null_host.h"
#include "viewer/viewer.h"

#include <QGuiApplication>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FuzzHost : public granoscope::NullHost {
  public:
    std::string path;
    std::optional<std::string> chooseOpenFile(const granoscope::FileDialogRequest&) override
    {
        return path;
    }
    // Every prompt (periodic lengths, exception grains, the ratio) gets "2".
    std::string askText(const std::string&) override { return "2"; }
};

fs::path folder;
constexpr int SmallPicture = 128;

void writeFile(const fs::path& p, std::string_view bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void quietQt(QtMsgType, const QMessageLogContext&, const QString&)
{}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler(quietQt);
    // The viewer tells developers about every failed read on stderr; a fuzzer
    // makes millions of them.
    std::cerr.rdbuf(nullptr);
    folder = fs::temp_directory_path() / ("granoscope-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace granoscope;
    std::array<std::string_view, 3> parts;
    const std::size_t count = fuzz::splitParts(data, size, parts);
    const fs::path output = folder / "output.dat";
    writeFile(output, parts[0]);
    const bool withContacts = count == 3;
    if (withContacts) {
        writeFile(folder / "cont2.dat", parts[1]);
        writeFile(folder / "cont.dat", parts[2]);
    } else {
        std::error_code ec;
        fs::remove(folder / "cont2.dat", ec);
        fs::remove(folder / "cont.dat", ec);
    }

    FuzzHost host;
    host.path = output.string();
    Viewer viewer(host, folder.string());
    // A small window: every drawing path at a fraction of the pixels, which
    // are most of an input's cost (a 533-pixel picture is cleared, drawn and
    // filled for every command below).
    viewer.setPictureSize(SmallPicture);
    viewer.load();
    viewer.openOutputFile();
    if (withContacts)
        viewer.option2Click();

    // Eight ticks reach every path of playback (a step read ahead, the end of
    // the file, a damaged record); each more costs a drawing and finds no new one.
    viewer.start();
    for (int t = 0; t < 8 && viewer.playback().ianim != 0; ++t)
        viewer.tick();
    viewer.stop();

    viewer.reset();
    for (int k = 0; k < 3; ++k)
        viewer.stepByStep();
    if (withContacts) {
        viewer.option3Click();
        viewer.ratioButton();
        viewer.stepByStep();
    }

    viewer.viewNormal();
    viewer.barOn();
    viewer.elementNumbersOn();
    viewer.periodicOn();
    viewer.stepByStep();
    viewer.grainNumbersOn();
    viewer.viewException();
    viewer.zoomIn();
    viewer.panLeft();
    viewer.originalSize();
    return 0;
}
