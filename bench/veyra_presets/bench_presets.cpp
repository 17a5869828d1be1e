// A local preset of a loudspeaker's device model (the T4 design with its presets object): Recall
// reads the stored content (JSON parse, every path resolved through the protocol console, every
// value converted) and applies it, against DirectSets: the same values set on the same parameters
// from memory. PollRound: one whole comparison round of the preset against the live model,
// against DirectReads: the same values read and compared through the parameters.
#include "support/scratchfolder.h"
#include "support/t4device.h"
#include "veyra/objects/device.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/presets/presetkinds.h"
#include "veyra/presets/presetspo.h"
#include "veyra/runtime/libcontext.h"
#include "veyra/values/modeladdress.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One finished T4 device with its presets, and the text of a full local preset.
struct Model {
    Model() : scratch("veyra-bench")
    {
        context.initialise();
        Veyra::registerPresetCreators(&context);
        device = BenchSupport::BuildT4Device(context);
        Veyra::LocalPreset fresh(device.get(), "Bench");
        fresh.loadText(false);
        content = fresh.getText();
        entries = fresh.getEntries();
    }

    BenchSupport::ScratchWorkingFolder scratch;
    Veyra::LibContext context;
    std::unique_ptr<Veyra::Device> device;
    std::string content;
    std::vector<Veyra::ParameterEntry> entries;
};

void BM_Recall(benchmark::State& state)
{
    Model model;
    for (auto _ : state) {
        Veyra::LocalPreset preset(model.device.get(), "Bench");
        preset.setText(model.content);
        benchmark::DoNotOptimize(preset.loadText(false));
        benchmark::DoNotOptimize(preset.recallPreset("Local", "", "Bench", Veyra::internalCaller));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.entries.size()));
}
BENCHMARK(BM_Recall)->Unit(benchmark::kMicrosecond);

void BM_DirectSets(benchmark::State& state)
{
    Model model;
    for (auto _ : state)
        for (const Veyra::ParameterEntry& entry : model.entries)
            entry.parameter->setAnyValue(entry.value, Veyra::internalCaller, true, true);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.entries.size()));
}
BENCHMARK(BM_DirectSets)->Unit(benchmark::kMicrosecond);

// A polling period of 3000 ms makes one call examine every entry.
void BM_PollRound(benchmark::State& state)
{
    Model model;
    Veyra::LocalPreset preset(model.device.get(), "Bench");
    preset.setText(model.content);
    preset.loadText(false);
    for (auto _ : state) {
        preset.pollChanges(3000);
        benchmark::DoNotOptimize(preset.isModified());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.entries.size()));
}
BENCHMARK(BM_PollRound)->Unit(benchmark::kMicrosecond);

void BM_DirectReads(benchmark::State& state)
{
    Model model;
    for (auto _ : state) {
        bool changed = false;
        for (const Veyra::ParameterEntry& entry : model.entries)
            changed = changed || entry.parameter->getAnyValue(Veyra::internalCaller, false, true) != entry.value;
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.entries.size()));
}
BENCHMARK(BM_DirectReads)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
