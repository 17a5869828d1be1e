// What a device load pays per class: the registry's deep copy, the build of repeated ports and
// wires, and the reverse name look-up the console uses; beside a plain vector copy of the same
// number of names as the floor.
#include "definitions/membergroup.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "definitions/portdefinitions.h"
#include "objects/modelobject.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Veyra;

namespace {

// A build target that only counts what the members announce.
class CountingStructure : public ModelObjectStructure {
public:
    using ModelObjectStructure::build;
    using ModelObjectStructure::ModelObjectStructure;

    void build(ExpandOffsets offsets, MemberInfo& info) { expandMembers(offsets, info); }
    void visitInput(bool begin, const std::string& name, InputDefinition*) override { count(begin, name); }
    void visitOutput(bool begin, const std::string& name, OutputDefinition*) override { count(begin, name); }
    void visitLayout(bool, LayoutDefinition*) override {}
    void visitFromInput(const std::string& name, FromInputDefinition*) override { count(true, name); }
    void visitToOutput(const std::string& name, ToOutputDefinition*) override { count(true, name); }
    void visitToDA(const std::string& name, ToDADefinition*, DAParameterIndex) override { count(true, name); }
    void visitFromDA(const std::string& name, FromDADefinition*, DAParameterIndex) override { count(true, name); }
    void visitEnumText(const std::string& text) override { count(true, text); }

    std::size_t announced = 0;
    std::size_t characters = 0;

private:
    void count(bool begin, const std::string& name)
    {
        if (begin) {
            ++announced;
            characters += name.size();
        }
    }
};

// channels x (input, output, a layout with four wires, an enumeration).
void fill(ModelObjectStructure& structure, std::uint32_t channels)
{
    auto group = std::make_unique<MemberGroup>(nullptr, MemberGroup::PerChannel, 0, "Chan", "", "", StartDelta(100, 20),
                                               StartDelta(), StartDelta(0, 1), StartDelta());
    group->setCount(channels);
    group->addChild(std::make_unique<InputDefinition>(nullptr, "In", 1u));
    group->addChild(std::make_unique<OutputDefinition>(nullptr, "Out", 1u));
    auto layout = std::make_unique<LayoutDefinition>(nullptr, LayoutDefinition::SinglePath);
    layout->addChild(std::make_unique<FromInputDefinition>(nullptr, "In", 1u));
    layout->addChild(std::make_unique<ToDADefinition>(nullptr, "EQ", "in", 0u, "", ""));
    layout->addChild(std::make_unique<FromDADefinition>(nullptr, "EQ", "out", 0u, "", ""));
    layout->addChild(std::make_unique<ToOutputDefinition>(nullptr, "Out", 1u));
    group->addChild(std::move(layout));
    group->addChild(std::make_unique<EnumDefinition>(nullptr, "Off", false));
    structure.addChild(std::move(group));
}

void BM_RegisterClass(benchmark::State& state)
{
    ModelObjectStructure source(nullptr);
    fill(source, 1);
    for (int i = 1; i < state.range(0); ++i)
        fill(source, 1);
    ObjectClassRegistry registry;
    for (auto _ : state) {
        registry.registerClass("Class", source);
        benchmark::DoNotOptimize(registry.getStructure("Class").get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RegisterClass)->Arg(1)->Arg(16)->Arg(128);

void BM_BuildRepeatedPorts(benchmark::State& state)
{
    CountingStructure structure(nullptr);
    fill(structure, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        MemberInfo info;
        structure.build(ExpandOffsets{}, info);
    }
    benchmark::DoNotOptimize(structure.characters);
    state.SetItemsProcessed(static_cast<std::int64_t>(structure.announced));
}
BENCHMARK(BM_BuildRepeatedPorts)->Arg(2)->Arg(16)->Arg(128);

void BM_NameCopyFloor(benchmark::State& state)
{
    std::vector<std::string> names;
    for (int i = 0; i < state.range(0) * 7; ++i)
        names.push_back("Chan_" + std::to_string(i) + "_In");
    for (auto _ : state) {
        std::vector<std::string> copy = names;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 7);
}
BENCHMARK(BM_NameCopyFloor)->Arg(2)->Arg(16)->Arg(128);

} // namespace

BENCHMARK_MAIN();
