// setValue and getText of a parameter of each value type, as the library's own caller, with an
// owner that has no parent for its hooks to tell: what the parameter itself costs on every set
// from the web page. Two values alternate so that every set is a change and is stored.
// Baselines (Plain...): a plain struct holding the value with the same clamp to the same range,
// the same change test and store; its text written with snprintf in the decimals the parameter's
// own text has (checked equal before the run). Numbers and texts only: blocks, lists and the
// empty type have no plain counterpart worth the name.
#include "veyra/definitions/modelconstants.h"
#include "veyra/definitions/parameterdefinition.h"
#include "veyra/laws/controllawtable.h"
#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

using namespace Veyra;

namespace {

// Two values to alternate and the range around them.
template <class T>
struct Sample {
    static T first()
    {
        if constexpr (std::is_same_v<T, bool>)
            return false;
        else if constexpr (std::is_floating_point_v<T>)
            return T(1.5);
        else
            return T(1);
    }
    static T second()
    {
        // Outside MNull, second() differs from first(), which is what makes each alternating set a
        // real change. For a double the pair is 1.5 and -2.25.
        if constexpr (std::is_same_v<T, bool>)
            return true;
        else if constexpr (std::is_floating_point_v<T>)
            return T(-2.25);
        else
            return T(2);
    }
    // Integers get the full range of their type, so a clamp to it lets every value through
    // unaltered. Floating-point types get -1000 to 1000, which holds both samples.
    static T lowest()
    {
        if constexpr (std::is_floating_point_v<T>)
            return T(-1000);
        else
            return std::numeric_limits<T>::lowest();
    }
    static T highest()
    {
        if constexpr (std::is_floating_point_v<T>)
            return T(1000);
        else
            return std::numeric_limits<T>::max();
    }
};
template <>
struct Sample<MBlock> {
    // The two blocks differ in length as well as content, four elements against five.
    static MBlock first() { return MBlock{1, 2, 3, 4}; }
    static MBlock second() { return MBlock{5, 6, 7, 8, 9}; }
    // Empty limits fill the minimum and maximum arguments that the fixture passes to init for
    // every type.
    static MBlock lowest() { return {}; }
    static MBlock highest() { return {}; }
};
template <>
struct Sample<MString> {
    static MString first() { return "Main left"; }
    static MString second() { return "Main right"; }
    static MString lowest() { return {}; }
    static MString highest() { return {}; }
};
template <>
struct Sample<MDString> {
    static MDString first() { return {"a", "b"}; }
    static MDString second() { return {"c"}; }
    static MDString lowest() { return {}; }
    static MDString highest() { return {}; }
};
template <>
struct Sample<MNull> {
    // Both samples are the same empty value, so alternating them gives no change of value, unlike
    // the other types.
    static MNull first() { return {}; }
    static MNull second() { return {}; }
    static MNull lowest() { return {}; }
    static MNull highest() { return {}; }
};

// An owner, a definition on the default law of T and one parameter of it.
template <class T>
struct Fixture {
    Fixture()
    {
        // The values at the end are minimum, maximum, default and step. The default is first() and
        // the step is T{}, which is zero for the numbers.
        definition.init(nullptr, 1, "", "Value", "", ParameterFlags::Default, ParameterStateFlags::Default,
                        AnyValue(Sample<T>::lowest()), AnyValue(Sample<T>::highest()), AnyValue(Sample<T>::first()),
                        AnyValue(T{}));
        std::int32_t counter = 1;
        definition.visitMembers(&owner, counter, 14);
        // The cast is unchecked and relies on a ParameterDefinition<T> making a Parameter<T>. The
        // unique_ptr then owns the result.
        parameter.reset(static_cast<Parameter<T>*>(definition.createParameter(1)));
        owner.setMarker(1);
    }

    // Members are destroyed in reverse order, so the parameter goes first, then its definition,
    // then the owner. Keep this order, as parameters must go before their definitions.
    ModelObject owner;
    ParameterDefinition<T> definition{nullptr};
    std::unique_ptr<Parameter<T>> parameter;
};

template <class T>
void BM_SetValue(benchmark::State& state)
{
    Fixture<T> fixture;
    // Both values are built before the loop, so making a string, block or list from its literal is
    // not timed.
    const T values[2] = {Sample<T>::first(), Sample<T>::second()};
    std::size_t i = 0;
    // Pass 0 sends first(), the value that is also the default. From pass 1 on, each value differs
    // from the one sent before it: i & 1 gives 0, 1, 0, 1, so a double goes 1.5, -2.25, 1.5,
    // -2.25.
    for (auto _ : state) {
        fixture.parameter->setValue(values[i & 1], internalCaller, true, false);
        ++i;
    }
    benchmark::DoNotOptimize(fixture.parameter->peekValue());
}

template <class T>
void BM_GetText(benchmark::State& state)
{
    Fixture<T> fixture;
    // The value is set once, outside the timing. makePlain makes the same call with the same
    // arguments, so both sides write the text of the same value.
    fixture.parameter->setValue(Sample<T>::second(), internalCaller, false, false);
    const ControlLawStringFormat& format = defaultTextFormat();
    for (auto _ : state) {
        // The string is created and destroyed inside the loop, so any allocation for it counts
        // towards the time.
        std::string text = fixture.parameter->getText(internalCaller, format, true, false);
        benchmark::DoNotOptimize(text);
    }
}

// A gain on the common law table's linear gain law with a 0.1 step: clamp and snap both work.
void BM_SetValueLinearGain(benchmark::State& state)
{
    static ControlLawTable laws;
    laws.registerCommonLaws(nullptr);
    ModelObject owner;
    // Lets the benchmark set the inherited controlLaw pointer itself: init gets only the law's
    // name and no context, and attach then supplies the law found in the local table.
    struct LawDefinition : ParameterDefinition<float> {
        LawDefinition() : ParameterDefinition<float>(nullptr) {}
        void attach(ControlLawBase* law) { controlLaw = law; }
    } definition;
    definition.init(nullptr, 1, "tavrin.common.lineargain", "Gain", "", ParameterFlags::Default,
                    ParameterStateFlags::Default, AnyValue(-80.0f), AnyValue(12.0f), AnyValue(0.0f), AnyValue(0.1f));
    definition.attach(laws.find("tavrin.common.lineargain"));
    std::int32_t counter = 1;
    definition.visitMembers(&owner, counter, 14);
    std::unique_ptr<Parameter<float>> parameter(static_cast<Parameter<float>*>(definition.createParameter(1)));
    owner.setMarker(1);
    // Both values lie inside -80 to 12 but between two steps of 0.1: -6.04 is between -6.1 and
    // -6.0, and 3.27 between 3.2 and 3.3. So the snap has to move them, while the clamp only tests
    // them.
    const float values[2] = {-6.04f, 3.27f};
    std::size_t i = 0;
    for (auto _ : state) {
        parameter->setValue(values[i & 1], internalCaller, true, false);
        ++i;
    }
    std::string text = parameter->getText(internalCaller, defaultTextFormat(), true, false);
    benchmark::DoNotOptimize(text);
}

// ---- baselines ----

template <class T>
struct PlainParameter {
    T value{};
    T lowest{};
    T highest{};
    bool changed = false;
    // Filled by makePlain for floating-point types. The other types leave it at 0 and getText does
    // not read it for them.
    int decimals = 0; // as the parameter writes this type

    // The argument is taken by value, so for MString the cost of a set includes a copy of the
    // text.
    void setValue(T v)
    {
        // Strings must stay out of the clamp: their limits are both empty, and clamping "Main
        // left" between "" and "" would give "".
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
            v = std::clamp(v, lowest, highest);
        // The test comes after the clamp, so it compares what would be stored. With a highest of
        // 1000, setting 5000 twice stores 1000 once and then finds no change.
        if (v != value) {
            value = v;
            changed = true;
        }
    }
    std::string getText() const
    {
        if constexpr (std::is_same_v<T, MString>) {
            return value;
        } else if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else {
            char buffer[64];
            int n;
            // Widening to the largest type of the same signedness lets one format serve all sizes,
            // and makes a signed char of 2 print as "2" and not as a character.
            if constexpr (std::is_floating_point_v<T>)
                n = std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, static_cast<double>(value));
            else if constexpr (std::is_signed_v<T>)
                n = std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
            else
                n = std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value));
            return std::string(buffer, static_cast<std::size_t>(n));
        }
    }
};

// The plain struct set up like the fixture's parameter; false when its text would differ.
template <class T>
bool makePlain(PlainParameter<T>& plain, std::string& parameterText)
{
    Fixture<T> fixture;
    fixture.parameter->setValue(Sample<T>::second(), internalCaller, false, false);
    parameterText = fixture.parameter->getText(internalCaller, defaultTextFormat(), true, false);
    plain.lowest = Sample<T>::lowest();
    plain.highest = Sample<T>::highest();
    plain.value = Sample<T>::second();
    // Counts the digits after the point in the parameter's own text: "-2.25" gives 2 and "-2.250"
    // would give 3. The count stops at the first character that is not a digit, and a text without
    // a point gives 0.
    if constexpr (std::is_floating_point_v<T>) {
        const char* dot = std::strchr(parameterText.c_str(), '.');
        plain.decimals = dot ? static_cast<int>(std::strspn(dot + 1, "0123456789")) : 0;
    }
    return plain.getText() == parameterText;
}

template <class T>
void BM_PlainSetValue(benchmark::State& state)
{
    PlainParameter<T> plain;
    plain.lowest = Sample<T>::lowest();
    plain.highest = Sample<T>::highest();
    const T values[2] = {Sample<T>::first(), Sample<T>::second()};
    std::size_t i = 0;
    for (auto _ : state) {
        plain.setValue(values[i & 1]);
        // A compiler barrier, so that the stores of successive passes are not merged into one.
        benchmark::ClobberMemory();
        ++i;
    }
    benchmark::DoNotOptimize(plain.value);
}

template <class T>
void BM_PlainGetText(benchmark::State& state)
{
    PlainParameter<T> plain;
    std::string expected;
    if (!makePlain(plain, expected)) {
        // SkipWithError only marks the run as failed and does not leave the function, hence the
        // return.
        state.SkipWithError(("the plain text differs from \"" + expected + "\"").c_str());
        return;
    }
    for (auto _ : state) {
        std::string text = plain.getText();
        benchmark::DoNotOptimize(text);
    }
}

} // namespace

#define PLAIN_BENCHMARKS(T)                                                                                            \
    BENCHMARK_TEMPLATE(BM_PlainSetValue, T);                                                                           \
    BENCHMARK_TEMPLATE(BM_PlainGetText, T);
// A type added here must suit PlainParameter::getText, whose last branch casts whatever is not a
// string, bool, floating-point or signed type to unsigned long long.
PLAIN_BENCHMARKS(signed char)
PLAIN_BENCHMARKS(unsigned char)
PLAIN_BENCHMARKS(short)
PLAIN_BENCHMARKS(unsigned short)
PLAIN_BENCHMARKS(int)
PLAIN_BENCHMARKS(unsigned int)
PLAIN_BENCHMARKS(float)
PLAIN_BENCHMARKS(double)
PLAIN_BENCHMARKS(MString)
PLAIN_BENCHMARKS(std::int64_t)
PLAIN_BENCHMARKS(std::uint64_t)
PLAIN_BENCHMARKS(bool)

#define PARAMETER_BENCHMARKS(T)                                                                                        \
    BENCHMARK_TEMPLATE(BM_SetValue, T);                                                                                \
    BENCHMARK_TEMPLATE(BM_GetText, T);
PARAMETER_BENCHMARKS(signed char)
PARAMETER_BENCHMARKS(unsigned char)
PARAMETER_BENCHMARKS(short)
PARAMETER_BENCHMARKS(unsigned short)
PARAMETER_BENCHMARKS(int)
PARAMETER_BENCHMARKS(unsigned int)
PARAMETER_BENCHMARKS(float)
PARAMETER_BENCHMARKS(double)
PARAMETER_BENCHMARKS(MBlock)
PARAMETER_BENCHMARKS(MString)
PARAMETER_BENCHMARKS(std::int64_t)
PARAMETER_BENCHMARKS(std::uint64_t)
PARAMETER_BENCHMARKS(bool)
PARAMETER_BENCHMARKS(MDString)
PARAMETER_BENCHMARKS(MNull)
BENCHMARK(BM_SetValueLinearGain);

BENCHMARK_MAIN();
