// What the budget charges by work, timed: a byte appended 100,000 and 1,000,000 times by a script
// against the same appends to a plain std::string (the cost per byte must stay flat as the text
// grows), and 100,000 resumptions of a generator against the same counting in a plain script loop.
#include "script/interpreter/scriptrun.h"
#include "script/interpreter/tinyjs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Runs the script to its end on a fresh interpreter with no budget to speak of; its result must
// be `expected`.
void runExpecting(benchmark::State& state, const std::string& script, const std::string& expected)
{
    CTinyJS js;
    js.limits.instructionBudget = std::numeric_limits<uint64_t>::max();
    const std::string outcome = runScriptDescribed(js, script);
    if (outcome != expected)
        state.SkipWithError(("unexpected outcome: " + outcome).c_str());
}

void perByte(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["s_per_byte"] = benchmark::Counter(
        static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScriptAppend(benchmark::State& state)
{
    const int64_t count = state.range(0);
    const std::string script = "var s = ''; for (var i = 0; i < " + std::to_string(count) + "; i++) s += 'x'; s.length";
    for (auto _ : state)
        runExpecting(state, script, "number: " + std::to_string(count));
    perByte(state, count);
}

// Baseline: the same bytes appended one by one to a standard string.
void BM_StdStringAppend(benchmark::State& state)
{
    const int64_t count = state.range(0);
    for (auto _ : state) {
        std::string s;
        for (int64_t i = 0; i < count; ++i)
            s += 'x';
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    perByte(state, count);
}

BENCHMARK(BM_ScriptAppend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringAppend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

constexpr int kResumptions = 100000;

// The counting a generator hands out, read by a script loop: each round resumes the body's thread
// and waits for it to hand back.
void BM_ScriptGeneratorResume(benchmark::State& state)
{
    const std::string script = "function g() { var i = 0; for (;;) yield i++ } var it = g(), t = 0;"
                               " for (var n = 0; n < " +
                               std::to_string(kResumptions) + "; n++) t += it.next(); t";
    for (auto _ : state)
        runExpecting(state, script, "number: 4999950000");
    state.SetItemsProcessed(state.iterations() * kResumptions);
}

// Baseline: the same counting in a plain script loop, without a generator between.
void BM_ScriptPlainLoop(benchmark::State& state)
{
    const std::string script =
        "var i = 0, t = 0; for (var n = 0; n < " + std::to_string(kResumptions) + "; n++) t += i++; t";
    for (auto _ : state)
        runExpecting(state, script, "number: 4999950000");
    state.SetItemsProcessed(state.iterations() * kResumptions);
}

BENCHMARK(BM_ScriptGeneratorResume)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
