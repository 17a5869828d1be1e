// The function library at work, each script run by the engine and by QJSEngine (Qt Qml) in the
// same run: string building, split and replace, JSON.stringify of a 1 MB object, a Math loop.
#include "script/interpreter/tinyjs.h"
#include "script/runtime/scriptexception.h"
#include "script/values/primitives.h"

#include <benchmark/benchmark.h>

#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <string>

namespace {

// A script in two parts: `setup` runs once, untimed, and leaves its variables as globals of the
// interpreter; `run` is the timed text and reads them again at each iteration, so it must not use
// them up. An empty `setup` means there is nothing to prepare.
struct LibraryScript {
    const char* setup;
    const char* run;
};

// 20,000 pieces joined into one text.
const LibraryScript kStringBuilding = {
    "",
    "var parts = []; for (var i = 0; i < 20000; i++) parts[i] = 'item ' + i + ' of ' + (i % 7);"
    " var text = parts.join(', '); text.length",
};

// A text of 20,000 "key=value" pairs split at ";" and rewritten with a pattern and a text.
const LibraryScript kSplitReplace = {
    "var pairs = []; for (var i = 0; i < 20000; i++) pairs[i] = 'key' + i + '=value' + (i * 3);"
    " var source = pairs.join(';');",
    "var pieces = source.split(';'); var swapped = source.replace(/key(\\d+)=value(\\d+)/g, '$2:$1');"
    " var plain = source.replace('=', ' is ', 'g'); pieces.length + swapped.length",
};

// About 1 MB in the engine's printing (its indentation and " : " included).
const LibraryScript kStringify = {
    "var table = {}; for (var i = 0; i < 4600; i++) table['row' + i] = {name: 'row ' + i, level: i * 0.5,"
    " flags: [true, false, i], note: 'text with \"quotes\" ' + i};",
    "JSON.stringify(table).length",
};

// The count starts at 1 because Math.log(0) is -Infinity, which would swallow the whole total. The
// round for i = 1 adds about 0.84 + 1 + 0 + 1 + 9 + 0 + 0.32 = 12.16.
const LibraryScript kMathLoop = {
    "",
    "var total = 0; for (var i = 1; i < 50000; i++) { total += Math.sqrt(i) * Math.sin(i) + Math.pow(i % 7, 2)"
    " + Math.floor(i / 3) + Math.abs(-i) + Math.max(i, 5, 9) + Math.log(i) + Math.atan2(i, 3); } total",
};

// The QJSEngine dialect lacks the flags argument of replace: its baseline uses a global pattern.
QString forReference(const char* text)
{
    QString out = QString::fromUtf8(text);
    // The searched text must match the call in kSplitReplace character for character: if they
    // differ, nothing is replaced and QJSEngine swaps only the first '=' instead of all 20,000.
    // Scripts without that call pass through unchanged.
    out.replace(QStringLiteral("source.replace('=', ' is ', 'g')"), QStringLiteral("source.replace(/=/g, ' is ')"));
    return out;
}

// One interpreter serves all iterations of a call, so the globals made by `setup` outlive each
// round and building the interpreter is not timed.
void runEngine(benchmark::State& state, const LibraryScript& script)
{
    CTinyJS js;
    try {
        if (*script.setup)
            js.runScript(script.setup);
        for (auto _ : state) {
            js.runScript(script.run);
            benchmark::DoNotOptimize(js.root.get());
        }
    } catch (CScriptException* e) {
        // The engine throws its exceptions by pointer, so the handler owns this one: it takes the
        // message first and deletes the object after.
        state.SkipWithError(e->fullText().c_str());
        delete e;
    }
}

void runReference(benchmark::State& state, const LibraryScript& script)
{
    QJSEngine engine;
    if (*script.setup)
        engine.evaluate(forReference(script.setup));
    // Converted once, ahead of the loop, so that the timing holds only the engine's work on the
    // text.
    const QString run = forReference(script.run);
    for (auto _ : state) {
        const QJSValue result = engine.evaluate(run);
        // QJSEngine hands a script's exception back as an error value instead of throwing it, so
        // each result is checked, and the loop must be left by hand after the skip.
        if (result.isError()) {
            state.SkipWithError(result.toString().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(result.isNumber());
    }
}

void BM_LibraryStringBuilding(benchmark::State& state)
{
    runEngine(state, kStringBuilding);
}
void BM_QJSEngineStringBuilding(benchmark::State& state)
{
    runReference(state, kStringBuilding);
}
void BM_LibrarySplitReplace(benchmark::State& state)
{
    runEngine(state, kSplitReplace);
}
void BM_QJSEngineSplitReplace(benchmark::State& state)
{
    runReference(state, kSplitReplace);
}
void BM_LibraryStringify(benchmark::State& state)
{
    CTinyJS js;
    js.runScript(kStringify.setup);
    // An untimed run on an interpreter of its own keeps the printed text in a global, where its
    // length can be read for the counter.
    js.runScript("var printed = JSON.stringify(table);");
    state.counters["bytes"] =
        static_cast<double>(js.root->findChildValue("printed").as<CScriptVarString>()->stringLength());
    runEngine(state, kStringify);
}
void BM_QJSEngineStringify(benchmark::State& state)
{
    runReference(state, kStringify);
}
void BM_LibraryMathLoop(benchmark::State& state)
{
    runEngine(state, kMathLoop);
}
void BM_QJSEngineMathLoop(benchmark::State& state)
{
    runReference(state, kMathLoop);
}

// Each engine benchmark is followed by its baseline, so the two times stand next to each other in
// the report.
BENCHMARK(BM_LibraryStringBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJSEngineStringBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrarySplitReplace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJSEngineSplitReplace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryStringify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJSEngineStringify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryMathLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJSEngineMathLoop)->Unit(benchmark::kMillisecond);

} // namespace
