// A loudspeaker's device model (the T4 design, about 1,075 parameters) addressed and checksummed
// the way the model client and the presets do it. FindByPath: every parameter's protocol path
// resolved by QuentaPathUtils (the console parses the path into its pooled elements through the
// model interface), against PlainWalk: the same paths split by hand and followed with direct
// child and parameter look-ups by name. ObjectsHash: the FNV-1a checksum over the client's list
// (every value read and written in its stream form, then hashed), against BareHash: FNV-1a over
// the same bytes already in memory.
#include "support/scratchfolder.h"
#include "support/t4device.h"
#include "veyra/console/quentapathutils.h"
#include "veyra/objects/device.h"
#include "veyra/objects/objectshash.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/runtime/libcontext.h"
#include "veyra/values/hash.h"
#include "veyra/values/modelstream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One finished T4 device in a scratch working folder (the context keeps its event log there).
struct Model {
    Model() : scratch("veyra-bench")
    {
        context.initialise();
        device = BenchSupport::BuildT4Device(context);
        Veyra::collectParameters(everything, device->getMainObject(), 0);
        for (Veyra::ParameterBase* parameter : everything)
            paths.push_back(parameter->getPath());
        Veyra::collectParameters(checksummed, device->getMainObject(), 0x80062);
    }

    BenchSupport::ScratchWorkingFolder scratch;
    Veyra::LibContext context;
    std::unique_ptr<Veyra::Device> device;
    std::vector<Veyra::ParameterBase*> everything;
    std::vector<std::string> paths;
    std::vector<Veyra::ParameterBase*> checksummed;
};

void BM_FindByPath(benchmark::State& state)
{
    Model model;
    Veyra::QuentaPathUtils finder(model.device.get());
    for (auto _ : state)
        for (const std::string& path : model.paths)
            benchmark::DoNotOptimize(finder.findParameter(path));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.paths.size()));
}

// The path followed by hand: objects by name from the main object, the parameter by name.
Veyra::ParameterBase* walk(Veyra::ModelObject* main, const std::string& path)
{
    Veyra::ModelObject* object = main;
    std::size_t start = 1;
    for (std::size_t slash = path.find('/', start); slash != std::string::npos; slash = path.find('/', start)) {
        object = object->getObject(path.substr(start, slash - start), Veyra::internalCaller);
        start = slash + 1;
    }
    return object->getParameter(path.substr(start), Veyra::internalCaller);
}

void BM_PlainWalk(benchmark::State& state)
{
    Model model;
    Veyra::ModelObject* main = model.device->getMainObject();
    for (auto _ : state)
        for (const std::string& path : model.paths)
            benchmark::DoNotOptimize(walk(main, path));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.paths.size()));
}

void BM_ObjectsHash(benchmark::State& state)
{
    Model model;
    for (auto _ : state)
        benchmark::DoNotOptimize(Veyra::computeObjectsHash(model.checksummed, "fnv1a"));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.checksummed.size()));
}

void BM_BareHash(benchmark::State& state)
{
    Model model;
    Veyra::MemoryStream stream(100);
    for (Veyra::ParameterBase* parameter : model.checksummed)
        parameter->writeValue(stream);
    const std::vector<unsigned char>& bytes = stream.getData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Veyra::Hashfnv1a::digest(bytes.data(), bytes.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.checksummed.size()));
}

BENCHMARK(BM_FindByPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectsHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareHash)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
