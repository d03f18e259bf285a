// SPDX-License-Identifier: MIT
// Entry point of granoscope_bench: drawing text needs a QGuiApplication.

#include "bench_main.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    return granoscope::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
