#pragma once
// The main of a benchmark whose code needs Qt's application object (events, timers, sockets) but
// no window: BENCHMARK_MAIN with a QCoreApplication around the run.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#define MALVENT_QT_BENCHMARK_MAIN()                                                                                    \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication application(argc, argv);                                                                      \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
