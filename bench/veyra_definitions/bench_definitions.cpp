// What a device load pays per class: the registry's deep copy and the build of repeated ports
// and wires. Baselines doing the same work on plain data: a recursive copy of a plain tree of
// the same nodes registered by name, and a walk of the same channels and members that builds
// each member's name and hands it to a virtual visitor.
#include "veyra/definitions/membergroup.h"
#include "veyra/definitions/memberinfo.h"
#include "veyra/definitions/modelobjectstructure.h"
#include "veyra/definitions/objectclassregistry.h"
#include "veyra/definitions/objectdefinition.h"
#include "veyra/definitions/portdefinitions.h"
#include "veyra/objects/modelobject.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Veyra;

namespace {

// A build target that only counts what the members announce.
class CountingStructure : public ModelObjectStructure {
public:
    using ModelObjectStructure::ModelObjectStructure;

    // Runs the base class's expansion with this object as its own visitor: the overrides below
    // receive each announcement, and the totals are left in the two counters.
    void countMembers(ExpandOffsets offsets, MemberInfo& info) { expandMembers(offsets, info); }
    void visitInput(bool begin, const std::string& name, InputDefinition*) override { count(begin, name); }
    void visitOutput(bool begin, const std::string& name, OutputDefinition*) override { count(begin, name); }
    // A layout carries no name here, so it adds nothing to either total; its four wires are
    // counted through their own overrides.
    void visitLayout(bool, LayoutDefinition*) override {}
    void visitFromInput(const std::string& name, FromInputDefinition*) override { count(true, name); }
    void visitToOutput(const std::string& name, ToOutputDefinition*) override { count(true, name); }
    void visitToDA(const std::string& name, ToDADefinition*, DAParameterIndex) override { count(true, name); }
    void visitFromDA(const std::string& name, FromDADefinition*, DAParameterIndex) override { count(true, name); }
    void visitEnumText(const std::string& text) override { count(true, text); }

    // Both totals run on across expansions and are never reset, so after a benchmark loop they
    // cover all its rounds.
    std::size_t announced = 0;
    std::size_t characters = 0;

private:
    void count(bool begin, const std::string& name)
    {
        // Ports are announced with a begin flag, and a call with false is skipped so that the
        // closing side of a port is not counted as a second member. Wires and enumeration texts
        // have no such flag and pass true.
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
    // The repeat count sits on the group: the children below are added once, whatever the number
    // of channels.
    group->setCount(channels);
    group->addChild(std::make_unique<InputDefinition>(nullptr, "In", 1u));
    group->addChild(std::make_unique<OutputDefinition>(nullptr, "Out", 1u));
    auto layout = std::make_unique<LayoutDefinition>(nullptr, LayoutDefinition::SinglePath);
    layout->addChild(std::make_unique<FromInputDefinition>(nullptr, "In", 1u));
    layout->addChild(std::make_unique<ToDADefinition>(nullptr, "EQ", "in", 0u, "", ""));
    layout->addChild(std::make_unique<FromDADefinition>(nullptr, "EQ", "out", 0u, "", ""));
    layout->addChild(std::make_unique<ToOutputDefinition>(nullptr, "Out", 1u));
    // The wires go in before this line because the move leaves the local pointer empty; the same
    // holds for the group and its children.
    group->addChild(std::move(layout));
    group->addChild(std::make_unique<EnumDefinition>(nullptr, "Off", false));
    structure.addChild(std::move(group));
}

void BM_RegisterClass(benchmark::State& state)
{
    ModelObjectStructure source(nullptr);
    fill(source, 1);
    // Starts at 1 because one group is already in place, so an argument of 16 gives 16
    // single-channel groups of nine definitions each.
    for (int i = 1; i < state.range(0); ++i)
        fill(source, 1);
    ObjectClassRegistry registry;
    for (auto _ : state) {
        registry.registerClass("Class", source);
        benchmark::DoNotOptimize(registry.getStructure("Class").get());
    }
    // An item is one group, not one definition, the same unit as in BM_PlainRegisterCopy, so the
    // two rates compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RegisterClass)->Arg(1)->Arg(16)->Arg(128);

void BM_BuildRepeatedPorts(benchmark::State& state)
{
    CountingStructure structure(nullptr);
    fill(structure, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        // A new info each round, since the expansion takes it by reference and could otherwise
        // carry state from one round into the next.
        MemberInfo info;
        structure.countMembers(ExpandOffsets{}, info);
    }
    benchmark::DoNotOptimize(structure.characters);
    // No multiplication by the iterations: the counter has already summed every round.
    state.SetItemsProcessed(static_cast<std::int64_t>(structure.announced));
}
BENCHMARK(BM_BuildRepeatedPorts)->Arg(2)->Arg(16)->Arg(128);

// ---- baselines ----

// The same definitions as plain nodes: kind, names, numbers and children.
struct PlainNode {
    int kind = 0;
    std::string name;
    std::string second;
    std::uint32_t number = 0;
    // Owning pointers make the node non-copyable by default, hence the explicit copy().
    std::vector<std::unique_ptr<PlainNode>> children;

    // Depth-first: each call copies its own fields, then appends the children's copies in order,
    // so the result shares no node with the source.
    std::unique_ptr<PlainNode> copy() const
    {
        auto out = std::make_unique<PlainNode>();
        out->kind = kind;
        out->name = name;
        out->second = second;
        out->number = number;
        // One allocation for the child list instead of repeated growth; a leaf reserves zero.
        out->children.reserve(children.size());
        for (const auto& child : children)
            out->children.push_back(child->copy());
        return out;
    }
};

std::unique_ptr<PlainNode> node(int kind, std::string name, std::string second = {}, std::uint32_t number = 0)
{
    auto n = std::make_unique<PlainNode>();
    n->kind = kind;
    n->name = std::move(name);
    n->second = std::move(second);
    n->number = number;
    return n;
}

void plainFill(PlainNode& root, std::uint32_t channels)
{
    // The channel count is only stored as a number, as a group's count is in fill(); it does not
    // multiply the children.
    auto group = node(1, "Chan", "", channels);
    group->children.push_back(node(2, "In", "", 1));
    group->children.push_back(node(3, "Out", "", 1));
    auto layout = node(4, "", "", 0);
    layout->children.push_back(node(5, "In", "", 1));
    layout->children.push_back(node(6, "EQ", "in"));
    layout->children.push_back(node(7, "EQ", "out"));
    layout->children.push_back(node(8, "Out", "", 1));
    group->children.push_back(std::move(layout));
    group->children.push_back(node(9, "Off"));
    root.children.push_back(std::move(group));
}

void BM_PlainRegisterCopy(benchmark::State& state)
{
    PlainNode source;
    // With an argument of 16 the tree has 16 groups of nine nodes plus the root, 145 nodes copied
    // per round.
    for (int i = 0; i < state.range(0); ++i)
        plainFill(source, 1);
    std::unordered_map<std::string, std::shared_ptr<PlainNode>> registry;
    for (auto _ : state) {
        // The copy is complete before the assignment releases the tree stored by the previous
        // round, so from the second round on the timing includes freeing one tree.
        registry["Class"] = std::shared_ptr<PlainNode>(source.copy());
        benchmark::DoNotOptimize(registry.find("Class")->second.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainRegisterCopy)->Arg(1)->Arg(16)->Arg(128);

struct PlainVisitor {
    virtual ~PlainVisitor() = default;
    virtual void visit(const std::string& name) = 0;
};
struct PlainCounter : PlainVisitor {
    void visit(const std::string& name) override
    {
        ++announced;
        characters += name.size();
    }
    std::size_t announced = 0;
    std::size_t characters = 0;
};

void BM_PlainRepeatedPorts(benchmark::State& state)
{
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    // The names that fill() gives to its counted members, in the same order: two ports, four wires
    // and the enumeration text. The unnamed layout is left out.
    const std::vector<std::string> members = {"In", "Out", "In", "EQ", "EQ", "Out", "Off"};
    PlainCounter counter;
    PlainVisitor& visitor = counter;
    for (auto _ : state) {
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            // Built once per channel and numbered from one. Channel 0 gives "Chan_1_", seven
            // characters; seven members add 7 * 7 + 17 = 66 characters, so two channels give 14
            // visits and 132 characters a round.
            const std::string prefix = "Chan_" + std::to_string(channel + 1) + "_";
            for (const std::string& member : members)
                visitor.visit(prefix + member);
        }
    }
    benchmark::DoNotOptimize(counter.characters);
    state.SetItemsProcessed(static_cast<std::int64_t>(counter.announced));
}
BENCHMARK(BM_PlainRepeatedPorts)->Arg(2)->Arg(16)->Arg(128);

} // namespace

BENCHMARK_MAIN();
