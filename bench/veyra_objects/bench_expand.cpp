// What a device load pays to turn a class into an object: the registry makes the object (which
// keeps its own copy of the class structure, copied through the model stream) and initialise
// expands every member into a parameter. Beside it, the floor: a plain recursive copy of a tree
// holding the same definitions (kind, id, names, law, limits, default), nothing more.
#include "veyra/definitions/membergroup.h"
#include "veyra/definitions/memberinfo.h"
#include "veyra/definitions/modelobjectstructure.h"
#include "veyra/definitions/objectclassregistry.h"
#include "veyra/definitions/parameterdefinition.h"
#include "veyra/objects/modelobject.h"
#include "veyra/runtime/libcontext.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Veyra;

namespace {

// The definitions of one parameter as a plain tree node, and the tree of them.
struct PlainNode {
    std::uint32_t kind = 0;
    std::uint16_t id = 0;
    std::string name;
    std::string law;
    double minimum = 0.0;
    double maximum = 0.0;
    double defaultValue = 0.0;
    std::vector<std::unique_ptr<PlainNode>> children;
};

std::unique_ptr<PlainNode> copyTree(const PlainNode& node)
{
    auto copy = std::make_unique<PlainNode>();
    copy->kind = node.kind;
    copy->id = node.id;
    copy->name = node.name;
    copy->law = node.law;
    copy->minimum = node.minimum;
    copy->maximum = node.maximum;
    copy->defaultValue = node.defaultValue;
    copy->children.reserve(node.children.size());
    for (const auto& child : node.children)
        copy->children.push_back(copyTree(*child));
    return copy;
}

// The same tree read off the structure.
std::unique_ptr<PlainNode> plainTreeOf(const StructureMember& member)
{
    auto node = std::make_unique<PlainNode>();
    node->kind = member.getKind();
    if (const auto* definition = dynamic_cast<const ParameterDefinition<float>*>(&member)) {
        node->id = definition->getId();
        node->name = definition->getName();
        node->law = definition->getClassName();
        node->minimum = definition->getMin();
        node->maximum = definition->getMax();
        node->defaultValue = definition->getDefault();
    }
    for (const auto& child : member.getChildren())
        node->children.push_back(plainTreeOf(*child));
    return node;
}

// A class of count float parameters in eight sections (gains, frequencies, Qs, levels on
// their laws), registered as "bench.class".
void registerClass(LibContext& context, int count)
{
    ModelObjectStructure structure(&context);
    const char* laws[] = {"tavrin.common.lineargain", "tavrin.common.frequency", "tavrin.common.q",
                          "tavrin.common.dbfs"};
    constexpr int Sections = 8;
    for (int section = 0; section < Sections; ++section) {
        auto group = std::make_unique<IfDefinition>(&context);
        for (int i = section; i < count; i += Sections) {
            auto definition = std::make_unique<ParameterDefinition<float>>(&context);
            definition->init(&context, static_cast<std::uint16_t>(i), laws[i % 4], "Parameter " + std::to_string(i), "",
                             0x10000, 7, AnyValue(-100.0f), AnyValue(100.0f), AnyValue(0.0f), AnyValue(0.5f));
            group->addChild(std::move(definition));
        }
        structure.addChild(std::move(group));
    }
    context.getClassRegistry()->registerClass("bench.class", structure);
}

// A started context in a scratch working folder (its event log lives under "./storage").
struct ScratchContext {
    ScratchContext()
    {
        char pattern[] = "/tmp/veyra_bench_XXXXXX";
        folder = mkdtemp(pattern);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        context = std::make_unique<LibContext>();
        context->initialise();
    }
    ~ScratchContext()
    {
        context.reset();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::filesystem::path previous;
    std::unique_ptr<LibContext> context;
};

void ExpandClass(benchmark::State& state)
{
    ScratchContext scratch;
    registerClass(*scratch.context, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<ModelObject> object =
            scratch.context->getClassRegistry()->createObject(1, "bench.class", "Node", "", "", true);
        MemberInfo info;
        object->initialise({}, info, nullptr);
        benchmark::DoNotOptimize(object.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ExpandClass)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The part of ExpandClass that copies the class structure for the object.
void CloneClassStructure(benchmark::State& state)
{
    ScratchContext scratch;
    registerClass(*scratch.context, static_cast<int>(state.range(0)));
    std::shared_ptr<ModelObjectStructure> structure = scratch.context->getClassRegistry()->getStructure("bench.class");
    for (auto _ : state) {
        std::unique_ptr<ModelObjectStructure> copy(structure->clone());
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CloneClassStructure)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void PlainRecursiveCopy(benchmark::State& state)
{
    ScratchContext scratch;
    registerClass(*scratch.context, static_cast<int>(state.range(0)));
    const std::unique_ptr<PlainNode> tree =
        plainTreeOf(*scratch.context->getClassRegistry()->getStructure("bench.class"));
    for (auto _ : state) {
        std::unique_ptr<PlainNode> copy = copyTree(*tree);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PlainRecursiveCopy)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
