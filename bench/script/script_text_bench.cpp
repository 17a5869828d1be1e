// Text run while a script runs: JSON.parse of a document of records and eval in a loop, by the
// engine and, in the same run, by QJSEngine (Qt Qml). Both must give the same result.
#include "script/interpreter/scriptrun.h"
#include "script/interpreter/tinyjs.h"

#include <benchmark/benchmark.h>

#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <string>

namespace {

// Records of numbers, texts, a nested array and booleans: about 40 KiB.
std::string jsonDocument()
{
    std::string text = "[";
    for (int i = 0; i < 500; ++i) {
        if (i)
            text += ", ";
        const std::string n = std::to_string(i);
        text += "{\"id\": " + n + ", \"name\": \"item " + n + "\", \"gain\": -" + n +
                ".5, \"tags\": [\"a\", \"b\", null], \"on\": true}";
    }
    return text + "]";
}

struct BenchText {
    const char* name;
    const char* script;
    const char* result;
};

const BenchText kTexts[] = {
    {"JSON.parse", "var v = JSON.parse(doc); v.length + v[499].id", "999"},
    {"eval", "var t = 0; for (var i = 0; i < 2000; i++) t += eval('i * 2'); t", "3998000"},
};

void BM_ScriptText(benchmark::State& state)
{
    const BenchText& text = kTexts[state.range(0)];
    state.SetLabel(text.name);
    CTinyJS interpreter;
    interpreter.root->setProperty("doc", interpreter.makeString(jsonDocument()));
    for (auto _ : state) {
        bool failed = false;
        const std::string outcome = runScriptDescribed(interpreter, text.script, "bench.js", &failed);
        if (failed || outcome != std::string("number: ") + text.result) {
            state.SkipWithError(outcome.c_str());
            break;
        }
    }
}

void BM_QJSEngineText(benchmark::State& state)
{
    const BenchText& text = kTexts[state.range(0)];
    state.SetLabel(text.name);
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("doc"), QString::fromStdString(jsonDocument()));
    const QString script = QString::fromUtf8(text.script);
    for (auto _ : state) {
        const QJSValue value = engine.evaluate(script, QStringLiteral("bench.js"));
        if (value.isError() || value.toString() != QString::fromUtf8(text.result)) {
            state.SkipWithError(value.toString().toStdString().c_str());
            break;
        }
    }
}

BENCHMARK(BM_ScriptText)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJSEngineText)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace
