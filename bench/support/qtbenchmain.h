#pragma once
// The main of a benchmark whose code needs Qt's application object (events, timers, sockets) but
// no window: BENCHMARK_MAIN with a QCoreApplication around the run. A function named as the
// argument runs after the benchmarks, while the application object and the process-wide
// registries of the model client still exist: a rig holding a facade ends there, not among the
// static destructors.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#define MALVENT_QT_BENCHMARK_MAIN(...)                                                                                 \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication application(argc, argv);                                                                      \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        __VA_OPT__(__VA_ARGS__();)                                                                                     \
        return 0;                                                                                                      \
    }
