#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>

// A widget benchmark runs offscreen unless a platform is named, and a failing set-up is
// reported rather than ending in an uncaught exception.
template <class Run> int RunWidgetBenchmarks(int argc, char** argv, Run&& run) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}

inline int RunWidgetBenchmarks(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] { benchmark::RunSpecifiedBenchmarks(); });
}
