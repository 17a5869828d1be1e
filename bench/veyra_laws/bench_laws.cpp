// toString / fromString of each law family next to snprintf / strtod doing the same job on the
// same numbers: the baseline writes each number with the decimals, scale and unit text the law
// gave it (taken from the law's own text before the run) and reads the law's texts back with
// strtod, checks the unit and undoes the scale. So one run shows what the law's lookups of
// ranges, steps and special texts cost over plain formatting.
#include "veyra/laws/controllaw.h"
#include "veyra/laws/controllawtable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// How the law wrote one number: its decimals, the factor from value to the written number and
// the text after the number. A text that starts with no number (a special text such as "Off")
// keeps it all as its tail.
struct Shape {
    bool numeric = false;
    int decimals = 0;
    double scale = 1;
    std::string tail;
};

template <class T>
Shape shapeOf(const std::string& text, T value)
{
    Shape shape;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        shape.tail = text;
        return shape;
    }
    shape.numeric = true;
    const char* dot = std::strchr(text.c_str(), '.');
    shape.decimals = dot && dot < end ? static_cast<int>(end - dot - 1) : 0;
    const double v = static_cast<double>(value);
    shape.scale = v != 0 && number != 0 ? number / v : 1;
    shape.tail.assign(end);
    return shape;
}

template <class T>
std::vector<Shape> shapesOf(const char* key, const std::vector<T>& values)
{
    ControlLaw<T>& law = lawOf<T>(key);
    std::vector<Shape> shapes;
    for (const T& value : values)
        shapes.push_back(shapeOf(law.toString(value, law.minValue, law.maxValue, true, true, definitionFormat), value));
    return shapes;
}

template <class T>
void snprintfBaseline(benchmark::State& state, const char* key, double lo, double hi)
{
    const std::vector<T> values = samples<T>(lo, hi);
    const std::vector<Shape> shapes = shapesOf<T>(key, values);
    std::size_t i = 0;
    for (auto _ : state) {
        const Shape& shape = shapes[i];
        std::string text;
        if (shape.numeric) {
            char buffer[64];
            const int n = std::snprintf(buffer, sizeof(buffer), "%.*f", shape.decimals,
                                        static_cast<double>(values[i]) * shape.scale);
            text.reserve(static_cast<std::size_t>(n) + shape.tail.size());
            text.append(buffer, static_cast<std::size_t>(n));
        }
        text += shape.tail;
        benchmark::DoNotOptimize(text);
        i = (i + 1) % SampleCount;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class T>
void strtodBaseline(benchmark::State& state, const char* key, double lo, double hi)
{
    ControlLaw<T>& law = lawOf<T>(key);
    const std::vector<T> values = samples<T>(lo, hi);
    const std::vector<Shape> shapes = shapesOf<T>(key, values);
    std::vector<std::string> texts;
    for (const T& value : values)
        texts.push_back(law.toString(value, law.minValue, law.maxValue, true, true, definitionFormat));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i];
        const Shape& shape = shapes[i];
        char* end = nullptr;
        double number = std::strtod(text.c_str(), &end);
        // The unit must be the expected one, and the number goes back through the scale.
        const bool unitOk = std::strcmp(end, shape.tail.c_str()) == 0;
        number = unitOk ? number / shape.scale : 0;
        benchmark::DoNotOptimize(number);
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
    benchmark::RegisterBenchmark(("toString/" + name + "/snprintf").c_str(), snprintfBaseline<T>, f.key, f.lo, f.hi);
    benchmark::RegisterBenchmark(("fromString/" + name + "/law").c_str(), lawFromString<T>, f.key, f.lo, f.hi);
    benchmark::RegisterBenchmark(("fromString/" + name + "/strtod").c_str(), strtodBaseline<T>, f.key, f.lo, f.hi);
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
