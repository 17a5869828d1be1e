// The engine's block pools against malloc/free of the same sizes, from 1 and 8 threads; its
// number printing and reading in radix 10 against std::to_chars and std::from_chars; tokenizing
// a 1 MB script against QJSEngine compiling the same text; an interpreter built and taken down
// against a QJSEngine; a hundred thousand generator next() round trips against two bare threads
// handing a value back and forth through the same semaphores.
#include "script/interpreter/tinyjs.h"
#include "script/runtime/fixed_size_object.h"
#include "script/runtime/scriptcoroutine.h"
#include "script/runtime/scriptexception.h"
#include "script/runtime/scriptnumber.h"
#include "script/tokens/scripttokenizer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sizes of the engine's values and links, allocated in bursts as a script run does.
constexpr std::size_t kSizes[] = {56, 64, 72, 96, 112};
constexpr int kBurst = 256;

// Bursts from one set of pools, as an interpreter's run takes them.
void allocReleaseBursts(benchmark::State& state, scriptpool::BlockPools& pools)
{
    // A running interpreter keeps values of every size alive, so its pools stay.
    std::vector<std::pair<void*, std::size_t>> keep;
    for (std::size_t size : kSizes)
        keep.emplace_back(pools.allocate(size), size);
    std::vector<std::pair<void*, std::size_t>> blocks;
    blocks.reserve(kBurst);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            const std::size_t size = kSizes[i % 5];
            blocks.emplace_back(pools.allocate(size), size);
        }
        for (auto [block, size] : blocks)
            pools.release(block, size);
        blocks.clear();
    }
    for (auto [block, size] : keep)
        pools.release(block, size);
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Every thread from the process-wide set, as interpreters built without a set of their own.
void BM_PoolAllocRelease(benchmark::State& state)
{
    allocReleaseBursts(state, scriptpool::BlockPools::processWide());
}

// Every thread from a set of its own, as interpreters each handed one.
void BM_OwnPoolsAllocRelease(benchmark::State& state)
{
    scriptpool::BlockPools own;
    allocReleaseBursts(state, own);
}

void BM_MallocFree(benchmark::State& state)
{
    std::vector<void*> blocks;
    blocks.reserve(kBurst);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            void* block = std::malloc(kSizes[i % 5]);
            benchmark::DoNotOptimize(block);
            blocks.push_back(block);
        }
        for (void* block : blocks)
            std::free(block);
        blocks.clear();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

BENCHMARK(BM_PoolAllocRelease)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OwnPoolsAllocRelease)->Threads(8)->UseRealTime();
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(8)->UseRealTime();

// A million numbers as scripts meet them: half small integers, half doubles.
const std::vector<double>& numbers()
{
    static const std::vector<double> values = [] {
        std::mt19937 random(7);
        std::vector<double> out;
        for (int i = 0; i < 1000000; ++i)
            out.push_back(i % 2 ? static_cast<double>(random() % 100000)
                                : std::uniform_real_distribution<double>(-1e6, 1e6)(random));
        return out;
    }();
    return values;
}

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> values = [] {
        std::vector<std::string> out;
        for (double value : numbers())
            out.push_back(CScriptNumber::fromDouble(value).toString(10));
        return out;
    }();
    return values;
}

void BM_NumberToText(benchmark::State& state)
{
    const auto& values = numbers();
    for (auto _ : state)
        for (double value : values)
            benchmark::DoNotOptimize(CScriptNumber::fromDouble(value).toString(10));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_ToChars(benchmark::State& state)
{
    const auto& values = numbers();
    char buffer[64];
    for (auto _ : state)
        for (double value : values) {
            const auto result =
                value == static_cast<int32_t>(value)
                    ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(value))
                    : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
            benchmark::DoNotOptimize(std::string(buffer, result.ptr));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_TextToNumber(benchmark::State& state)
{
    const auto& values = texts();
    for (auto _ : state)
        for (const std::string& text : values)
            benchmark::DoNotOptimize(CScriptNumber::parse(text.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_FromChars(benchmark::State& state)
{
    const auto& values = texts();
    for (auto _ : state)
        for (const std::string& text : values) {
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            benchmark::DoNotOptimize(CScriptNumber::fromDouble(value));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

BENCHMARK(BM_NumberToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextToNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);

// About 1 MB of varied statements that both engines read: functions, literals, loops, try,
// switch, regular expressions and strings with escapes.
const std::string& megabyteScript()
{
    static const std::string text = [] {
        std::string out;
        for (int i = 0; out.size() < (1u << 20); ++i) {
            const std::string n = std::to_string(i);
            out +=
                "function fib" + n + "(n) { if (n < 2) return n; return fib" + n + "(n - 1) + fib" + n + "(n - 2); }\n";
            out += "var table" + n + " = { name: \"row " + n + "\", values: [1, 2.5, 0x1F, 'te\\'xt', , 1e-3], " +
                   "nested: { flag: true, none: null, get size() { return this.values.length; } } };\n";
            out += "for (var i = 0; i < table" + n + ".values.length; i++) { if (typeof table" + n +
                   ".values[i] === \"number\") continue; else table" + n + ".count = (table" + n +
                   ".count || 0) + 1; }\n";
            out += "for (var key in table" + n + ".nested) { while (key.length > 3 && !done) { done = key >>> 1; } }\n";
            out += std::string("try { total += /ab+c/gi.test(\"abbc\") ? 1 : -1; } catch (e) { throw new Error(\"bad "
                               "\" + e.message); } ") +
                   "finally { table" + n + ".done = true; }\n";
            out += "switch (table" + n +
                   ".name.length % 3) { case 0: x = 1; break; case 1: x = 2; break; default: x = 3; }\n";
        }
        return out;
    }();
    return text;
}

void BM_TokenizeScript(benchmark::State& state)
{
    const std::string& text = megabyteScript();
    for (auto _ : state) {
        try {
            CScriptTokenizer tokenizer(text.c_str(), "bench.js");
            benchmark::DoNotOptimize(tokenizer.tokens.data());
        } catch (CScriptException* e) {
            state.SkipWithError(e->fullText().c_str());
            delete e;
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The baseline compiles the script as the body of a function that is never called.
void BM_QJSEngineCompile(benchmark::State& state)
{
    const QString wrapped =
        QStringLiteral("(function () {\n") + QString::fromStdString(megabyteScript()) + QStringLiteral("\n})");
    QJSEngine engine;
    for (auto _ : state) {
        const QJSValue function = engine.evaluate(wrapped, QStringLiteral("bench.js"));
        if (function.isError()) {
            state.SkipWithError(function.toString().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(function.isCallable());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(megabyteScript().size()));
}

BENCHMARK(BM_TokenizeScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJSEngineCompile)->Unit(benchmark::kMillisecond);

void BM_InterpreterLifetime(benchmark::State& state)
{
    for (auto _ : state) {
        CTinyJS interpreter;
        benchmark::DoNotOptimize(interpreter.root.get());
    }
}

void BM_QJSEngineLifetime(benchmark::State& state)
{
    for (auto _ : state) {
        QJSEngine engine;
        benchmark::DoNotOptimize(engine.globalObject().isObject());
    }
}

BENCHMARK(BM_InterpreterLifetime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QJSEngineLifetime)->Unit(benchmark::kMicrosecond);

constexpr int kRoundTrips = 100000;

// next() on a generator whose script body counts in a loop: each call is one hand-over there
// and one back, plus the body's loop round.
void BM_GeneratorNextScriptBody(benchmark::State& state)
{
    CTinyJS js;
    js.limits.instructionBudget = std::numeric_limits<uint64_t>::max();
    js.runScript("function counter() { var i = 0; while (true) yield i++ }");
    CScriptVarPtr counter = js.root->findOwnProperty("counter")->value;
    for (auto _ : state) {
        CScriptVarPtr generator = js.callFunctionOrThrow(counter, {}, js.root);
        auto* g = generator.as<CScriptVarGenerator>();
        for (int i = 0; i < kRoundTrips; ++i)
            benchmark::DoNotOptimize(g->resumeWith(0, CScriptVarPtr()).get());
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// The same round trips with a native body, which yields without any script work.
void nativeCounter(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* js = scope.getContext();
    for (int32_t i = 0;; ++i) {
        CScriptExecuteState yieldState;
        js->yieldValue(yieldState, js->makeInt(i));
    }
}

void BM_GeneratorNextNativeBody(benchmark::State& state)
{
    CTinyJS js;
    CScriptVarPtr fn = new CScriptVarFunctionNativeCallback(&js, &nativeCounter, nullptr, "counter");
    for (auto _ : state) {
        CScriptVarPtr generator = new CScriptVarGenerator(&js, new CScriptVarScopeFnc(&js, CScriptVarPtr()), fn);
        auto* g = generator.as<CScriptVarGenerator>();
        for (int i = 0; i < kRoundTrips; ++i)
            benchmark::DoNotOptimize(g->resumeWith(0, CScriptVarPtr()).get());
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// Baseline: two bare threads handing an int back and forth through two CoroutineSemaphores.
void BM_BareThreadsPingPong(benchmark::State& state)
{
    for (auto _ : state) {
        CoroutineSemaphore toThread;
        CoroutineSemaphore toMain;
        int value = 0;
        std::thread partner([&] {
            for (int i = 0; i < kRoundTrips; ++i) {
                toThread.wait();
                ++value;
                toMain.post();
            }
        });
        for (int i = 0; i < kRoundTrips; ++i) {
            toThread.post();
            toMain.wait();
            benchmark::DoNotOptimize(value);
        }
        partner.join();
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

BENCHMARK(BM_GeneratorNextScriptBody)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeneratorNextNativeBody)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareThreadsPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
