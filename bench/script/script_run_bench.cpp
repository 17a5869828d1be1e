// Small scripts run to the end by the engine and, in the same run, by QJSEngine (Qt Qml): a
// counting loop, property chains, string building and recursive calls. Each iteration reads and
// runs the whole text in both engines, and both must give the same result.
#include "script/interpreter/scriptrun.h"
#include "script/interpreter/tinyjs.h"
#include "script/runtime/scriptexception.h"

#include <benchmark/benchmark.h>

#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <string>

namespace {

struct BenchScript {
    const char* name;
    const char* text;
    const char* result;
};

const BenchScript kScripts[] = {
    {"loop", "var t = 0; for (var i = 0; i < 100000; i++) t += i; t", "4999950000"},
    {"property access",
     "var o = { a: { b: { c: 1 } } }; var t = 0;"
     "for (var i = 0; i < 20000; i++) { t += o.a.b.c; o.a.b.c = o.a.b.c + 1 } t",
     "200010000"},
    {"string building", "var s = ''; for (var i = 0; i < 2000; i++) s += 'ab' + i % 10; s.length", "6000"},
    {"recursive calls", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } fib(18)", "2584"},
};

void BM_ScriptRun(benchmark::State& state)
{
    const BenchScript& script = kScripts[state.range(0)];
    state.SetLabel(script.name);
    CTinyJS interpreter;
    for (auto _ : state) {
        bool failed = false;
        const std::string outcome = runScriptDescribed(interpreter, script.text, "bench.js", &failed);
        if (failed || outcome != std::string("number: ") + script.result) {
            state.SkipWithError(outcome.c_str());
            break;
        }
    }
}

void BM_QJSEngineRun(benchmark::State& state)
{
    const BenchScript& script = kScripts[state.range(0)];
    state.SetLabel(script.name);
    const QString text = QString::fromUtf8(script.text);
    QJSEngine engine;
    for (auto _ : state) {
        const QJSValue value = engine.evaluate(text, QStringLiteral("bench.js"));
        if (value.isError() || value.toString() != QString::fromUtf8(script.result)) {
            state.SkipWithError(value.toString().toStdString().c_str());
            break;
        }
    }
}

BENCHMARK(BM_ScriptRun)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJSEngineRun)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
