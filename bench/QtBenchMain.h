#pragma once

// The main of a benchmark that needs widgets: an offscreen application
// unless a platform is named, the benchmarks run, then `beforeQuit` (to
// free widgets while the application still exists).
#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace zorvik::bench {

inline int runWithWidgets(int argc, char** argv, const std::function<void()>& beforeQuit = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeQuit)
        beforeQuit();
    return 0;
}

} // namespace zorvik::bench
