// What the console and the control client pay per request to find a member: a parameter by id
// (the same id again, as a run of sets does, or a different one each time), a parameter by
// name, and a child object by name under a caller whose rights are looked up. Baselines in the
// same run: the same names and ids in std::unordered_map, and for the child a map look-up plus a
// look-up of the caller's rights in a map of its own.
#include "veyra/definitions/parameterdefinition.h"
#include "veyra/laws/controllawtable.h"
#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Veyra;

namespace {

// One object with count int parameters named "Parameter <id>" and count children.
struct Fixture {
    explicit Fixture(int count)
    {
        laws.registerCommonLaws(nullptr);
        object = std::make_unique<ModelObject>(2, "bench.object", "Object", "Object", nullptr);
        for (int id = 0; id < count; ++id) {
            auto definition = std::make_unique<ParameterDefinition<int>>(nullptr);
            definition->init(nullptr, static_cast<std::uint16_t>(id), "tavrin.common.number",
                             "Parameter " + std::to_string(id), "", 0x10000, 7, AnyValue(0), AnyValue(100), AnyValue(0),
                             AnyValue(1));
            std::int32_t counter = 1;
            definition->visitMembers(object.get(), counter, 14);
            object->addParameter(definition->createParameter(static_cast<std::uint16_t>(id), definition->getName(), ""),
                                 definition->getName());
            definitions.push_back(std::move(definition));
            auto child =
                std::make_unique<ModelObject>(100 + id, "bench.child", "Child " + std::to_string(id), "", nullptr);
            ModelObject::attachObject(object.get(), child.get(), false);
            child.release();
        }
        object->getOwnRights().setRightsEntry(0, 0, Rights::Read, 0); // guests may look
        object->propagateRights(RightsTable());
    }
    ~Fixture() { object.reset(); } // parameters go before their definitions

    ControlLawTable laws;
    std::vector<std::unique_ptr<ParameterDefinition<int>>> definitions;
    std::unique_ptr<ModelObject> object;
};

void ParameterBySameId(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.object->getParameter(std::uint16_t(state.range(0) / 2), internalCaller));
}
BENCHMARK(ParameterBySameId)->Arg(16)->Arg(256);

void ParameterByChangingId(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    std::uint16_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.object->getParameter(id, internalCaller));
        id = static_cast<std::uint16_t>((id + 7) % state.range(0));
    }
}
BENCHMARK(ParameterByChangingId)->Arg(16)->Arg(256);

void ParameterByName(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    const std::string name = "Parameter " + std::to_string(state.range(0) / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.object->getParameter(name, internalCaller));
}
BENCHMARK(ParameterByName)->Arg(16)->Arg(256);

void ChildByNameForAUser(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    LocalObjectAddress caller(1);
    caller.setUserId(0);
    const std::string name = "Child " + std::to_string(state.range(0) / 2);
    for (auto _ : state)
        if (!fixture.object->hasObject(name, caller))
            state.SkipWithError("the guest cannot see the child");
}
BENCHMARK(ChildByNameForAUser)->Arg(16)->Arg(256);

// ---- baselines: the same members in hash maps ----

struct PlainMember {
    std::uint16_t id = 0;
    std::string name;
    int value = 0;
};

struct PlainFixture {
    explicit PlainFixture(int count)
    {
        members.reserve(static_cast<std::size_t>(count));
        for (int id = 0; id < count; ++id)
            members.push_back({static_cast<std::uint16_t>(id), "Parameter " + std::to_string(id), 0});
        for (PlainMember& member : members) {
            byId[member.id] = &member;
            byName[member.name] = &member;
            children["Child " + std::to_string(member.id)] = &member;
        }
        rights[0] = 1; // guests may look
    }
    std::vector<PlainMember> members;
    std::unordered_map<std::uint16_t, PlainMember*> byId;
    std::unordered_map<std::string, PlainMember*> byName;
    std::unordered_map<std::string, PlainMember*> children;
    std::unordered_map<int, int> rights;
};

void PlainParameterBySameId(benchmark::State& state)
{
    PlainFixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.byId.find(std::uint16_t(state.range(0) / 2))->second);
}
BENCHMARK(PlainParameterBySameId)->Arg(16)->Arg(256);

void PlainParameterByChangingId(benchmark::State& state)
{
    PlainFixture fixture(static_cast<int>(state.range(0)));
    std::uint16_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.byId.find(id)->second);
        id = static_cast<std::uint16_t>((id + 7) % state.range(0));
    }
}
BENCHMARK(PlainParameterByChangingId)->Arg(16)->Arg(256);

void PlainParameterByName(benchmark::State& state)
{
    PlainFixture fixture(static_cast<int>(state.range(0)));
    const std::string name = "Parameter " + std::to_string(state.range(0) / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.byName.find(name)->second);
}
BENCHMARK(PlainParameterByName)->Arg(16)->Arg(256);

void PlainChildByNameForAUser(benchmark::State& state)
{
    PlainFixture fixture(static_cast<int>(state.range(0)));
    const std::string name = "Child " + std::to_string(state.range(0) / 2);
    const int user = 0;
    for (auto _ : state) {
        const auto child = fixture.children.find(name);
        const auto right = fixture.rights.find(user);
        if (child == fixture.children.end() || right == fixture.rights.end() || right->second == 0)
            state.SkipWithError("the guest cannot see the child");
    }
}
BENCHMARK(PlainChildByNameForAUser)->Arg(16)->Arg(256);

} // namespace

BENCHMARK_MAIN();
