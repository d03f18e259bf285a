// SPDX-License-Identifier: MIT
#pragma once
// The entry point of every benchmark program: Qt's application object of the
// kind the benchmarks need (a QGuiApplication to draw text, a QApplication for
// the window), then Google Benchmark over the command line. Without a
// platform named in QT_QPA_PLATFORM the programs run on the offscreen one,
// which needs no display.

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

namespace granoscope::bench {

template <class Application> int runBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace granoscope::bench
