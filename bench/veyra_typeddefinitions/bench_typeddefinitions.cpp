#include "definitions/parameterdefinition.h"
#include "parameters/daparameter.h"
#include "values/modelstream.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace Veyra;

namespace {

class CountingListener : public DAParameterListener {
public:
    bool onControlChanged(DAParameterBase*, const DAParameterIndex&, bool changed) override
    {
        count += changed ? 1 : 0;
        return true;
    }
    std::uint64_t count = 0;
};

// One element write: index check, clamp, compare, mark, one listener.
void BM_ControlElementWrite(benchmark::State& state)
{
    DAParameter<float> control(1, "gain", 0, 0, -96.0f, 12.0f, 0.0f, 16, 8, "", "");
    CountingListener listener;
    control.addListener(&listener);
    std::uint32_t i = 0;
    for (auto _ : state) {
        const DAParameterIndex index(i % 16, (i / 16) % 8);
        benchmark::DoNotOptimize(control.setTypedValue(static_cast<float>(i % 200) - 100.0f, index));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControlElementWrite);

// A whole control record written and read back, by element count.
void BM_ControlRecordRoundTrip(benchmark::State& state)
{
    const auto sizeX = static_cast<std::uint32_t>(state.range(0));
    DAParameter<int> control(1, "gain", 0, 0, -1000, 1000, 0, sizeX, 4, "", "");
    DAParameter<int> copy;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        MemoryStream stream(64 + sizeX * 4 * 5);
        control.write(stream);
        copy.read(stream);
        bytes += stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ControlRecordRoundTrip)->Arg(1)->Arg(64)->Arg(1024);

// A parameter definition record written and read back (no law table: the default law).
void BM_ParameterDefinitionRoundTrip(benchmark::State& state)
{
    ParameterDefinition<float> definition(nullptr);
    definition.init(nullptr, 12, "tavrin.common.gain", "Ch::Gain", "G", 0x50000, 7, AnyValue(-96.0f), AnyValue(12.0f),
                    AnyValue(0.0f), AnyValue(0.5f));
    definition.setValueTexts({"Off", "On"});
    ParameterDefinition<float> copy(nullptr);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        MemoryStream stream(256);
        definition.writeToStream(stream);
        copy.readFromStream(stream);
        bytes += stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ParameterDefinitionRoundTrip);

} // namespace

BENCHMARK_MAIN();
