// toString / fromString of each law family next to std::to_chars / std::from_chars on the
// same numbers, so one run shows what the units, scales and special texts cost.
#include "laws/controllaw.h"
#include "laws/controllawtable.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

using namespace Veyra;

namespace {

constexpr std::size_t SampleCount = 1024;

// What a definition passes when it shows a value: follow the law's own format.
const ControlLawStringFormat definitionFormat(6, 0x30001, Auto, 0);

ControlLawTable& table()
{
    static ControlLawTable laws;
    laws.registerCommonLaws(nullptr); // once: a filled table ignores it
    return laws;
}

template <class T>
ControlLaw<T>& lawOf(const char* key)
{
    return dynamic_cast<ControlLaw<T>&>(*table().find(key));
}

// The same spread of numbers for a law and for its baseline.
template <class T>
std::vector<T> samples(double lo, double hi)
{
    std::vector<T> values;
    values.reserve(SampleCount);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < SampleCount; ++i) {
        state = state * 1664525u + 1013904223u;
        const double unit = static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
        const double x = lo + (hi - lo) * unit;
        if constexpr (std::is_same_v<T, bool>)
            values.push_back(x > 0.5);
        else
            values.push_back(static_cast<T>(x));
    }
    return values;
}

template <class T>
void lawToString(benchmark::State& state, const char* key, double lo, double hi)
{
    ControlLaw<T>& law = lawOf<T>(key);
    const std::vector<T> values = samples<T>(lo, hi);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string text = law.toString(values[i], law.minValue, law.maxValue, true, true, definitionFormat);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % SampleCount;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class T>
void lawFromString(benchmark::State& state, const char* key, double lo, double hi)
{
    ControlLaw<T>& law = lawOf<T>(key);
    std::vector<std::string> texts;
    for (const T& value : samples<T>(lo, hi))
        texts.push_back(law.toString(value, law.minValue, law.maxValue, true, true, definitionFormat));
    std::size_t i = 0;
    for (auto _ : state) {
        T value = law.fromString(texts[i]);
        benchmark::DoNotOptimize(value);
        i = (i + 1) % SampleCount;
    }
    state.SetItemsProcessed(state.iterations());
}

// The standard conversions have no bool: a switch's baseline is its 0 or 1.
template <class T>
using CharsType = std::conditional_t<std::is_same_v<T, bool>, int, T>;

template <class T>
void toCharsBaseline(benchmark::State& state, const char*, double lo, double hi)
{
    const std::vector<T> values = samples<T>(lo, hi);
    std::size_t i = 0;
    for (auto _ : state) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<CharsType<T>>(values[i]));
        std::string text(buffer, result.ptr); // the laws return a string too
        benchmark::DoNotOptimize(text);
        i = (i + 1) % SampleCount;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class T>
void fromCharsBaseline(benchmark::State& state, const char*, double lo, double hi)
{
    std::vector<std::string> texts;
    for (const T& value : samples<T>(lo, hi)) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<CharsType<T>>(value));
        texts.emplace_back(buffer, result.ptr);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        CharsType<T> value{};
        const std::string& text = texts[i];
        std::from_chars(text.data(), text.data() + text.size(), value);
        benchmark::DoNotOptimize(value);
        i = (i + 1) % SampleCount;
    }
    state.SetItemsProcessed(state.iterations());
}

// A time text of many "<number> <unit>" pairs, read by the seconds law; the baseline reads the
// same numbers with strtod walking the text once. Equal ratios across the sizes mean the law
// reads in one pass.
std::string longTimeText(std::int64_t pairs)
{
    std::string text;
    for (std::int64_t i = 0; i < pairs; ++i)
        text += "1 s ";
    return text;
}

void longTimeTextLaw(benchmark::State& state)
{
    const std::string text = longTimeText(state.range(0));
    const ControlLaw<float>& law = lawOf<float>("tavrin.common.seconds");
    for (auto _ : state)
        benchmark::DoNotOptimize(law.fromString(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void longTimeTextStrtod(benchmark::State& state)
{
    const std::string text = longTimeText(state.range(0));
    for (auto _ : state) {
        double sum = 0;
        const char* at = text.c_str();
        while (*at) {
            char* end = nullptr;
            sum += std::strtod(at, &end);
            at = end + 3; // past " s "
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

struct Family {
    const char* name;
    const char* key;
    double lo;
    double hi;
};

template <class T>
void registerFamily(const Family& f)
{
    const std::string name = f.name;
    benchmark::RegisterBenchmark(("toString/" + name + "/law").c_str(), lawToString<T>, f.key, f.lo, f.hi);
    benchmark::RegisterBenchmark(("toString/" + name + "/to_chars").c_str(), toCharsBaseline<T>, f.key, f.lo, f.hi);
    benchmark::RegisterBenchmark(("fromString/" + name + "/law").c_str(), lawFromString<T>, f.key, f.lo, f.hi);
    benchmark::RegisterBenchmark(("fromString/" + name + "/from_chars").c_str(), fromCharsBaseline<T>, f.key, f.lo,
                                 f.hi);
}

int main(int argc, char** argv)
{
    for (const Family& f : {Family{"numeric_gain", "tavrin.common.lineargain", -100.0, 20.0},
                            Family{"scaled_hertz", "tavrin.common.linearfrequency", 20.0, 20000.0},
                            Family{"infinity_db", "tavrin.common.db", -100.0, 20.0},
                            Family{"power_gain", "tavrin.common.powergain", -100.0, 20.0},
                            Family{"log_frequency", "tavrin.common.frequency", 20.0, 20000.0},
                            Family{"time_seconds", "tavrin.common.seconds", 0.0, 7200.0},
                            Family{"delay", "tavrin.common.Delay", 0.0, 0.5}})
        registerFamily<float>(f);
    registerFamily<int>({"integer", "tavrin.common.number", -100000.0, 100000.0});
    registerFamily<bool>({"on_off", "tavrin.common.switch", 0.0, 1.0});

    benchmark::RegisterBenchmark("fromString/time_long_text/law", longTimeTextLaw)
        ->Arg(1 << 8)
        ->Arg(1 << 14)
        ->Arg(1 << 18);
    benchmark::RegisterBenchmark("fromString/time_long_text/strtod", longTimeTextStrtod)
        ->Arg(1 << 8)
        ->Arg(1 << 14)
        ->Arg(1 << 18);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
