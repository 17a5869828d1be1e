// A loudspeaker's model client (the T4 design, about 1,075 parameters). ClientRead: every
// parameter read by its full path in the "string" format (format name parsed, path looked up in
// the client's index, display text made), against DirectRead: the display text of the same
// parameters through pointers already in hand. EngineFanOut: one change delivered by the
// subscription engine to 16 subscribers of the path, half in "string" and half in "norm" (the
// engine formats the value for each), against DirectFanOut: the same 16 texts made and handed to
// the same callbacks in a plain loop.
#include "modelclient/client/veyraclient.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/subscriptions/veyraclientsubscriptionengine.h"

#include "support/scratchfolder.h"
#include "veyra/definitions/modelconstants.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/runtime/libcontext.h"
#include "veyra/values/modeladdress.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
const char* const Gain = "/Audio/User/Gain/Group 3/Actual Level";

struct Model {
    Model() : scratch("modelclient-bench")
    {
        std::vector<std::string> classes;
        for (const char* file :
             {"QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml",
              "QuentaInterfaceDefinitionFiles/QuentaPresets.xml", "OdalinDefinitionFiles/OdalinGroupEQ.xml",
              "OdalinDefinitionFiles/OdalinDelay.xml", "OdalinDefinitionFiles/OdalinGain.xml",
              "OdalinDefinitionFiles/OdalinAudio.xml", "OdalinDefinitionFiles/OdalinSpeaker.xml",
              "OdalinDefinitionFiles/OdalinSystem.xml", "OdalinDefinitionFiles/OdalinLoudspeaker.xml"})
            classes.push_back(definitionFiles + file);
        context.initialise();
        client = std::make_unique<Veyra::veyraClient>("BENCH", context, "./storage");
        if (!client->Load("Bench", definitionFiles + "OdalinDesignFiles/OdalinDesign_T4.xml", classes, {}, {}))
            std::abort();
        std::string tree;
        // Every parameter of the model, by the paths the dump lists.
        client->DumpTree(tree);
        for (std::size_t at = tree.find("\"path\":\""); at != std::string::npos; at = tree.find("\"path\":\"", at)) {
            at += 8;
            const std::size_t end = tree.find('"', at);
            paths.push_back(tree.substr(at, end - at));
            parameters.push_back(client->FindParameter(paths.back()));
        }
    }

    BenchSupport::ScratchWorkingFolder scratch;
    Veyra::LibContext context;
    std::unique_ptr<Veyra::veyraClient> client;
    std::vector<std::string> paths;
    std::vector<Veyra::ParameterBase*> parameters;
};

void BM_ClientRead(benchmark::State& state)
{
    Model model;
    std::string value;
    for (auto _ : state)
        for (const std::string& path : model.paths) {
            model.client->GetParameter(path, value, "string");
            benchmark::DoNotOptimize(value.data());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.paths.size()));
}

void BM_DirectRead(benchmark::State& state)
{
    Model model;
    std::string value;
    for (auto _ : state)
        for (Veyra::ParameterBase* parameter : model.parameters) {
            value = parameter->getText(Veyra::internalCaller, Veyra::defaultTextFormat(), true, false);
            benchmark::DoNotOptimize(value.data());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.parameters.size()));
}

constexpr int Subscribers = 16;

void BM_EngineFanOut(benchmark::State& state)
{
    Model model;
    Veyra::veyraClientSubscriptionEngine engine;
    std::size_t received = 0;
    for (int i = 0; i < Subscribers; ++i)
        engine.Subscribe("BENCH", "h" + std::to_string(i), Gain, i % 2 ? 2 : 4,
                         [&received](std::string, std::string value) { received += value.size(); });
    Veyra::ParameterBase* gain = model.client->FindParameter(Gain);
    for (auto _ : state)
        engine.OnParameterChanged("BENCH", gain);
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(state.iterations() * Subscribers);
}

void BM_DirectFanOut(benchmark::State& state)
{
    Model model;
    std::size_t received = 0;
    std::vector<std::function<void(std::string, std::string)>> callbacks(
        Subscribers, [&received](std::string, std::string value) { received += value.size(); });
    Veyra::ParameterBase* gain = model.client->FindParameter(Gain);
    for (auto _ : state)
        for (int i = 0; i < Subscribers; ++i) {
            std::string text;
            if (i % 2) {
                char number[64];
                std::snprintf(number, sizeof number, "%f", gain->getNormalised(Veyra::internalCaller, true, false));
                text = number;
            } else {
                text = gain->getText(Veyra::internalCaller, Veyra::defaultTextFormat(), true, false);
            }
            callbacks[static_cast<std::size_t>(i)](Gain, text);
        }
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(state.iterations() * Subscribers);
}

BENCHMARK(BM_ClientRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFanOut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectFanOut)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The client's error lines would only measure the console.
    Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
