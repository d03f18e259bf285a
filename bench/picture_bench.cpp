// SPDX-License-Identifier: MIT
// Pictures for figures and talks from the large run with its force network:
// one 4096-pixel PNG frame (sharp and smooth), one SVG and one PDF frame, and a
// 200-frame movie against the bitmap series of the same frames.

#include "bench_support.h"
#include "export/movie_writer.h"
#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
#include "viewer/viewer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace granoscope;

namespace {

// The run needs one step more than the frames wanted: the last step is only on screen when the run
// ends, so 201 steps give 200 frames.
constexpr int MovieFrames = 200;

// A viewer showing the large run's first step with force lines.
struct ShowingViewer {
    // Declared before viewer, whose initialiser takes both: members are built in this order and
    // destroyed in reverse, so the host and the directory outlive the viewer.
    bench::QuietHost host;
    bench::TempDir programDir;
    Viewer viewer{host, programDir.path()};

    explicit ShowingViewer(const bench::GeneratedRun& run)
    {
        // openOutputFile takes no path, so the host must hold it before the viewer is asked to
        // open the run.
        host.file = run.output;
        viewer.load();
        viewer.openOutputFile();
        viewer.option2Click();
    }
    // A run that opened without contacts is refused too, since its pictures would lack the force
    // network to be measured.
    bool ready() const { return viewer.outputOpen() && viewer.contacts().ncont > 0; }
};

void pictureBench(benchmark::State& state, PictureFormat format, int size, bool antialias)
{
    // The run is generated and opened before the loop, so only writePicture is timed.
    ShowingViewer v(bench::largeRun(2));
    if (!v.ready()) {
        state.SkipWithError("the viewer did not open the run");
        return;
    }
    bench::TempDir out;
    const std::string path = out.path() + "/picture" + pictureExtension(format);
    for (auto _ : state) {
        // An empty string means success. Each iteration writes to the same path, so the size read
        // after the loop is that of one picture.
        if (const std::string error = writePicture(v.viewer, path, format, size, antialias);
            !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["contacts"] = v.viewer.contacts().ncont;
}

void BM_Picture_Png4096(benchmark::State& s)
{
    pictureBench(s, PictureFormat::Png, 4096, false);
}
void BM_Picture_Png4096_Antialias(benchmark::State& s)
{
    pictureBench(s, PictureFormat::Png, 4096, true);
}
void BM_Picture_Svg(benchmark::State& s)
{
    pictureBench(s, PictureFormat::Svg, Viewer::PictureSize, false);
}
void BM_Picture_Pdf(benchmark::State& s)
{
    pictureBench(s, PictureFormat::Pdf, Viewer::PictureSize, false);
}

// "Successive bmps" over the run's MovieFrames + 1 steps, as files or as one movie.
void seriesBench(benchmark::State& state, bool movie)
{
    ShowingViewer v(bench::largeRun(MovieFrames + 1));
    if (!v.ready()) {
        state.SkipWithError("the viewer did not open the run");
        return;
    }
    bench::TempDir out;
    v.viewer.setFrameDirectory(out.path());
    const std::string path = out.path() + "/run.mp4";
    for (auto _ : state) {
        // Each pass opens and finishes its own writer; the bitmap series leaves it unopened.
        MovieWriter writer;
        if (movie) {
            if (const std::string error =
                    writer.open(path, Viewer::PictureSize, Viewer::PictureSize, 25);
                !error.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
            // The sink refers to this iteration's writer, so it must be removed before the writer
            // goes out of scope.
            v.viewer.setMovieSink([&writer](const QImage& f) { return writer.addFrame(f); }, path);
        }
        v.viewer.successiveBmps();
        if (movie) {
            // Detached before finish, so that no frame reaches a writer already closed. Finishing
            // stays inside the timing as part of the movie's cost.
            v.viewer.setMovieSink({});
            if (const std::string error = writer.finish(); !error.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
    }
    state.counters["frames"] = static_cast<double>(v.viewer.framesWritten());
}

void BM_Series_Bmp200(benchmark::State& s)
{
    seriesBench(s, false);
}
void BM_Series_Movie200(benchmark::State& s)
{
    seriesBench(s, true);
}

} // namespace

BENCHMARK(BM_Picture_Png4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture_Png4096_Antialias)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture_Svg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture_Pdf)->Unit(benchmark::kMillisecond);
// A fixed count keeps the library from choosing its own: two iterations are two whole exports.
BENCHMARK(BM_Series_Bmp200)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Series_Movie200)->Unit(benchmark::kMillisecond)->Iterations(2);
