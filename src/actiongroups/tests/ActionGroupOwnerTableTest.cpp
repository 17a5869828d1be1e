// The action-group controller's owner table over an executor kept in memory: what a circuit is
// bound by is what unbinds it, a group left empty is no longer its owner's (and deleted when asked,
// unless EQ-managed), a dropped owner takes all its groups, and the EQ manager hears of every
// deleted group.
#include "controller/actiongroupownertable.h"

#include "actiongroupneighbours.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace ActionGroupTest;
using Owned = ActionGroupOwnerTable::OwnedActionGroup;

class ActionGroupOwnerTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.AttachEQManager(&eqManager);
        // The EQ-managed group as the controller records it: no paths, the EQ manager binds it.
        eq["P"][Name("AG/P/EQ")] = {{"gain", "number"}};
        Furnish(executor, table);
    }
    // P's groups bound to c1 and c2 (its EQ group to c1 only), U's to c1.
    static void Furnish(MemoryExecutor& groups, ActionGroupOwnerTable& owners)
    {
        for (const char* path : {"AG/P/Mute", "AG/P/Gain", "AG/P/EQ", "AG/U/Mute"})
            ASSERT_TRUE(groups.AddActionGroup(Name(path), {ActionGroupController::SourceId, ""}, path, "number", "", "",
                                              "", false, {}));
        owners.BindCircuit("P", Owned{Name("AG/P/EQ"), "Eq", "number", true}, "c1", {});
        for (const char* circuit : {"c1", "c2"}) {
            owners.BindCircuit("P", Owned{Name("AG/P/Mute"), "Mute", "number", false}, circuit, {"/Audio/Mute"});
            owners.BindCircuit("P", Owned{Name("AG/P/Gain"), "Gain", "number", false}, circuit,
                               {"/Audio/Gain/A", "/Audio/Gain/B"});
        }
        owners.BindCircuit("U", Owned{Name("AG/U/Mute"), "Mute", "number", false}, "c1", {"/Audio/Mute"});
    }
    std::set<std::string> OwnedBy(const QString& owner) const
    {
        std::set<std::string> names;
        const auto found = table.Owners().find(owner);
        if (found != table.Owners().end())
            for (const auto& [name, group] : found->second)
                names.insert(name.toStdString());
        return names;
    }

    MemoryExecutor executor;
    std::map<QString, std::map<QString, std::map<QString, QString>>> eq;
    MemoryEQManager eqManager{eq};
    ActionGroupOwnerTable table{executor};
};

TEST_F(ActionGroupOwnerTableTest, BindingRecordsTheOwnerAndThePathsOfEachCircuit)
{
    EXPECT_EQ(executor.Dump().at("AG/P/Gain"),
              (std::set<std::string>{"c1:/Audio/Gain/A", "c1:/Audio/Gain/B", "c2:/Audio/Gain/A", "c2:/Audio/Gain/B"}));
    EXPECT_EQ(OwnedBy("P"), (std::set<std::string>{Name("AG/P/EQ").toStdString(), Name("AG/P/Mute").toStdString(),
                                                   Name("AG/P/Gain").toStdString()}));
    EXPECT_EQ(table.PathCache().at(Name("AG/P/Gain")).at("c2"), (QStringList{"/Audio/Gain/A", "/Audio/Gain/B"}));
    EXPECT_TRUE(table.HasOwner("U"));
    EXPECT_FALSE(table.HasOwner("Q"));
    // An owner's first record of a group stays.
    table.BindCircuit("P", Owned{Name("AG/P/Mute"), "Other", "string", false}, "c3", {"/Audio/Mute"});
    EXPECT_EQ(table.Owners().at("P").at(Name("AG/P/Mute")).format, "number");
    EXPECT_EQ(executor.Dump().at("AG/P/Mute").size(), 3u);
}

TEST_F(ActionGroupOwnerTableTest, AGroupLeftEmptyLeavesItsOwnerAndIsDeletedOnlyWhenAsked)
{
    struct Step {
        const char* circuit;
        bool deleteIfEmpty;
        std::set<std::string> groups; // left in the executor, P's and U's
        std::size_t ownedByP;
    };
    const Step steps[] = {
        // c1 leaves: P's groups keep c2; the EQ-managed group stays whole.
        {"c1", true, {"AG/P/EQ", "AG/P/Gain", "AG/P/Mute", "AG/U/Mute"}, 3},
        // c2 leaves without deletion: the emptied groups stay in the executor but are not P's.
        {"c2", false, {"AG/P/EQ", "AG/P/Gain", "AG/P/Mute", "AG/U/Mute"}, 1},
        // Nothing left to unbind: no change.
        {"c2", true, {"AG/P/EQ", "AG/P/Gain", "AG/P/Mute", "AG/U/Mute"}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.circuit) + (s.deleteIfEmpty ? " deleting" : " keeping"));
        table.RemoveCircuitFromGroup(s.circuit, "P", s.deleteIfEmpty);
        std::set<std::string> groups;
        for (const auto& [name, bindings] : executor.Dump())
            groups.insert(name);
        EXPECT_EQ(groups, s.groups);
        EXPECT_EQ(OwnedBy("P").size(), s.ownedByP);
    }
    EXPECT_TRUE(executor.Dump().at("AG/P/Gain").empty());
    EXPECT_EQ(executor.Dump().at("AG/U/Mute"), std::set<std::string>{"c1:/Audio/Mute"});
    EXPECT_EQ(eq.at("P").count(Name("AG/P/EQ")), 1u);

    // U's only circuit leaves, with deletion: the group goes and the EQ manager is told.
    eq["U"][Name("AG/U/Mute")] = {};
    table.RemoveCircuitFromGroup("c1", "U", true);
    EXPECT_EQ(executor.Dump().count("AG/U/Mute"), 0u);
    EXPECT_FALSE(table.HasOwner("U"));
    EXPECT_EQ(eq.count("U"), 0u);
    // An unknown owner changes nothing.
    table.RemoveCircuitFromGroup("c1", "Q", true);
    EXPECT_EQ(executor.Dump().size(), 3u);
}

// Many circuits leaving at once end where leaving one by one ends, with one unbinding per group.
TEST_F(ActionGroupOwnerTableTest, CircuitsLeavingTogetherAreUnboundInOneCallPerGroup)
{
    struct Case {
        std::set<QString> circuits;
        bool deleteIfEmpty;
        std::set<std::string> groups; // left in the executor
        std::size_t ownedByP;
        int callsPerGroup; // to each of P's Mute and Gain groups
    };
    const Case cases[] = {
        {{"c1", "c2", "c9"}, true, {"AG/P/EQ", "AG/U/Mute"}, 1, 1},
        {{"c1", "c2"}, false, {"AG/P/EQ", "AG/P/Gain", "AG/P/Mute", "AG/U/Mute"}, 1, 1},
        {{"c2"}, true, {"AG/P/EQ", "AG/P/Gain", "AG/P/Mute", "AG/U/Mute"}, 3, 1},
        {{"c9"}, true, {"AG/P/EQ", "AG/P/Gain", "AG/P/Mute", "AG/U/Mute"}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.circuits.size()) + (c.deleteIfEmpty ? " deleting" : " keeping"));
        MemoryExecutor fresh;
        ActionGroupOwnerTable owners(fresh);
        Furnish(fresh, owners);
        if (HasFatalFailure())
            return;

        owners.RemoveCircuitsFromGroup(c.circuits, "P", c.deleteIfEmpty);
        std::set<std::string> groups;
        for (const auto& [name, bindings] : fresh.Dump())
            groups.insert(name);
        EXPECT_EQ(groups, c.groups);
        const auto owned = owners.Owners().find("P");
        EXPECT_EQ(owned == owners.Owners().end() ? 0u : owned->second.size(), c.ownedByP);
        for (const char* path : {"AG/P/Mute", "AG/P/Gain"}) {
            EXPECT_EQ(fresh.removeCalls[Name(path)], c.callsPerGroup) << path;
            for (const QString& circuit : c.circuits) {
                const auto cached = owners.PathCache().find(Name(path));
                EXPECT_TRUE(cached == owners.PathCache().end() || !cached->second.contains(circuit))
                    << path << " " << circuit.toStdString();
            }
        }
        // A circuit that stays keeps its bindings; U's group is not touched.
        if (!c.circuits.contains("c1")) {
            EXPECT_EQ(fresh.Dump().at("AG/P/Gain").count("c1:/Audio/Gain/A"), 1u);
            EXPECT_EQ(fresh.Dump().at("AG/P/Gain").count("c1:/Audio/Gain/B"), 1u);
        }
        EXPECT_EQ(fresh.Dump().at("AG/U/Mute"), std::set<std::string>{"c1:/Audio/Mute"});
    }
}

// An executor that, like the program's, refuses a whole call that would take a group past its size.
class SizedExecutor : public MemoryExecutor {
public:
    explicit SizedExecutor(std::size_t size) : size(size) {}
    bool AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& bindings,
                          const QJsonArray& failures) override
    {
        const auto group = groups.find(name);
        if (group != groups.end()) {
            std::set<QString> after = group->second;
            for (const ParameterIdentifier& binding : bindings)
                after.insert(binding.deviceId + ":" + binding.path);
            if (after.size() > size) {
                ++addCalls[name];
                return false;
            }
        }
        return MemoryExecutor::AddToActionGroup(name, bindings, failures);
    }
    std::size_t size;
};

// Circuits bound inside a binding batch end where binding them one by one ends, each group taking
// its circuits in one call, unless it refuses the whole list.
TEST(ActionGroupOwnerTableBatch, CircuitsBoundTogetherEndWhereBindingOneByOneEnds)
{
    struct Bind {
        const char* owner;
        const char* group;
        const char* circuit;
        QStringList paths;
        const char* format = "number"; // as the owner records the group
    };
    struct Case {
        const char* name;
        std::size_t groupSize;
        std::vector<Bind> binds;
        std::map<std::string, int> batchCalls; // executor calls per group in the batch
    };
    const std::vector<Case> cases = {
        {"two groups, three circuits",
         1000,
         {{"U", "AG/U/Mute", "c1", {"/Audio/Mute"}},
          {"U", "AG/U/Gain", "c1", {"/Audio/Gain/A", "/Audio/Gain/B"}},
          {"U", "AG/U/Mute", "c2", {"/Audio/Mute"}},
          {"U", "AG/U/Gain", "c2", {"/Audio/Gain/A", "/Audio/Gain/B"}},
          {"U", "AG/U/Mute", "c3", {"/Audio/Mute"}}},
         {{"AG/U/Mute", 1}, {"AG/U/Gain", 1}}},
        {"an EQ-managed group without paths, a circuit bound twice",
         1000,
         {{"U", "AG/U/EQ", "c1", {}},
          {"U", "AG/U/Mute", "c1", {"/Audio/Mute"}},
          {"U", "AG/U/Mute", "c1", {"/Audio/Mute"}},
          {"U", "AG/U/EQ", "c2", {}}},
         {{"AG/U/EQ", 1}, {"AG/U/Mute", 1}}},
        {"a group that is not made",
         1000,
         {{"U", "AG/U/Mute", "c1", {"/Audio/Mute"}},
          {"U", "AG/U/None", "c1", {"/Audio/Mute"}},
          {"U", "AG/U/None", "c2", {"/Audio/Mute"}}},
         {{"AG/U/Mute", 1}, {"AG/U/None", 3}}},
        {"a group whose size the list passes",
         3,
         {{"U", "AG/U/Mute", "c1", {"/Audio/Mute"}},
          {"U", "AG/U/Mute", "c2", {"/Audio/Mute"}},
          {"U", "AG/U/Gain", "c1", {"/Audio/Gain/A", "/Audio/Gain/B"}},
          {"U", "AG/U/Mute", "c3", {"/Audio/Mute"}},
          {"U", "AG/U/Gain", "c2", {"/Audio/Gain/A", "/Audio/Gain/B"}},
          {"U", "AG/U/Mute", "c4", {"/Audio/Mute"}}},
         {{"AG/U/Mute", 5}, {"AG/U/Gain", 3}}},
        {"two owners binding one group in turn, the first record of each staying",
         1000,
         {{"U", "AG/U/Mute", "c1", {"/Audio/Mute"}},
          {"V", "AG/U/Mute", "c2", {"/Audio/Mute"}, "string"},
          {"U", "AG/U/Mute", "c3", {"/Audio/Mute"}, "string"},
          {"V", "AG/U/Gain", "c1", {"/Audio/Gain/A"}},
          {"V", "AG/U/Mute", "c4", {"/Audio/Mute"}},
          {"U", "AG/U/Gain", "c2", {"/Audio/Gain/B"}, "string"}},
         {{"AG/U/Mute", 1}, {"AG/U/Gain", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizedExecutor alone(c.groupSize), together(c.groupSize);
        ActionGroupOwnerTable oneByOne(alone), batched(together);
        for (SizedExecutor* executor : {&alone, &together})
            for (const char* path : {"AG/U/Mute", "AG/U/Gain", "AG/U/EQ"})
                ASSERT_TRUE(executor->AddActionGroup(Name(path), {ActionGroupController::SourceId, ""}, path, "number",
                                                     "", "", "", false, {}));
        const auto bind = [](ActionGroupOwnerTable& owners, const Bind& b) {
            owners.BindCircuit(b.owner, Owned{Name(b.group), "Cap", b.format, b.paths.isEmpty()}, b.circuit, b.paths);
        };
        for (const Bind& b : c.binds)
            bind(oneByOne, b);
        {
            const ActionGroupOwnerTable::BindingBatch outer(batched);
            const ActionGroupOwnerTable::BindingBatch inner(batched);
            for (const Bind& b : c.binds)
                bind(batched, b);
            EXPECT_TRUE(together.addCalls.empty()) << "handed over before the batch ended";
        }
        EXPECT_EQ(together.Dump(), alone.Dump());
        EXPECT_EQ(batched.PathCache(), oneByOne.PathCache());
        ASSERT_EQ(batched.Owners().size(), oneByOne.Owners().size());
        for (const auto& [owner, groups] : oneByOne.Owners()) {
            ASSERT_EQ(batched.Owners().count(owner), 1u) << owner.toStdString();
            const auto& mine = batched.Owners().at(owner);
            EXPECT_EQ(mine.size(), groups.size());
            for (const auto& [name, group] : groups) {
                ASSERT_EQ(mine.count(name), 1u) << name.toStdString();
                EXPECT_EQ(mine.at(name).format, group.format) << name.toStdString();
            }
        }
        for (const auto& [group, calls] : c.batchCalls)
            EXPECT_EQ(together.addCalls[Name(group)], calls) << group;
        // After the batch, binding goes to the executor at once again.
        bind(batched, {"U", "AG/U/Mute", "c9", {"/Audio/Mute9"}});
        bind(oneByOne, {"U", "AG/U/Mute", "c9", {"/Audio/Mute9"}});
        EXPECT_EQ(together.Dump(), alone.Dump());
    }
}

// A removal inside a binding batch may erase the tables' entries of groups still waiting: what is
// bound after it is recorded afresh, and the batch's end hands over every circuit still waiting.
TEST(ActionGroupOwnerTableBatch, WhatIsBoundAfterARemovalInsideABatchIsRecordedAfresh)
{
    MemoryExecutor executor;
    ActionGroupOwnerTable owners(executor);
    for (const char* path : {"AG/U/Mute", "AG/U/Gain"})
        ASSERT_TRUE(executor.AddActionGroup(Name(path), {ActionGroupController::SourceId, ""}, path, "number", "", "",
                                            "", false, {}));
    const Owned mute{Name("AG/U/Mute"), "Mute", "number", false}, gain{Name("AG/U/Gain"), "Gain", "number", false};
    {
        const ActionGroupOwnerTable::BindingBatch batch(owners);
        owners.BindCircuit("U", mute, "c1", {"/Audio/Mute"});
        owners.BindCircuit("U", gain, "c1", {"/Audio/Gain"});
        owners.DropOwner("U", "AGC: dropped {}");
        EXPECT_FALSE(owners.HasOwner("U"));
        EXPECT_EQ(owners.PathCache().count(Name("AG/U/Mute")), 0u);
        owners.BindCircuit("U", mute, "c2", {"/Audio/Mute2"});
        owners.BindCircuit("U", mute, "c3", {"/Audio/Mute3"});
        owners.ForgetCircuitPaths({"c2"});
        owners.BindCircuit("U", gain, "c3", {"/Audio/Gain3"});
        owners.BindCircuit("U", mute, "c4", {"/Audio/Mute4"});
    }
    ASSERT_TRUE(owners.HasOwner("U"));
    EXPECT_EQ(owners.Owners().at("U").size(), 2u);
    EXPECT_EQ(owners.PathCache().at(Name("AG/U/Mute")),
              (std::unordered_map<QString, QStringList>{{"c3", {"/Audio/Mute3"}}, {"c4", {"/Audio/Mute4"}}}));
    EXPECT_EQ(owners.PathCache().at(Name("AG/U/Gain")),
              (std::unordered_map<QString, QStringList>{{"c3", {"/Audio/Gain3"}}}));
    // The groups dropped are gone from the executor, whatever waited for them.
    EXPECT_FALSE(executor.HasActionGroup(Name("AG/U/Mute")));
}

TEST_F(ActionGroupOwnerTableTest, ADroppedOwnerTakesAllItsGroupsAndTheirPaths)
{
    table.DropOwner("P", "deleting {}");
    EXPECT_EQ(executor.Dump().size(), 1u);
    EXPECT_EQ(executor.Dump().count("AG/U/Mute"), 1u);
    EXPECT_FALSE(table.HasOwner("P"));
    EXPECT_EQ(table.PathCache().count(Name("AG/P/Gain")), 0u);
    EXPECT_EQ(table.PathCache().count(Name("AG/P/Mute")), 0u);
    // EQ-managed ones included.
    EXPECT_EQ(eq.count("P"), 0u);
    table.DropOwner("P", "deleting {}");
    EXPECT_EQ(executor.Dump().size(), 1u);
}

TEST_F(ActionGroupOwnerTableTest, ForgottenPathsLeaveTheBindingsAndNothingToUnbind)
{
    table.ForgetCircuitPaths({"c1"});
    EXPECT_EQ(table.PathCache().at(Name("AG/P/Mute")).count("c1"), 0u);
    EXPECT_EQ(table.PathCache().count(Name("AG/U/Mute")), 0u); // its only circuit
    EXPECT_EQ(executor.Dump().at("AG/P/Mute").size(), 2u);
    table.RemoveCircuitFromGroup("c1", "P", true);
    EXPECT_EQ(executor.Dump().at("AG/P/Mute").size(), 2u);
}

TEST(ActionGroupOwnerTableNoEQ, WorksBeforeAnEQManagerIsAttached)
{
    MemoryExecutor executor;
    ActionGroupOwnerTable table(executor);
    EXPECT_EQ(table.EQManager(), nullptr);
    ASSERT_TRUE(executor.AddActionGroup(Name("AG/P/Mute"), {ActionGroupController::SourceId, ""}, "AG/P/Mute", "number",
                                        "", "", "", false, {}));
    table.BindCircuit("P", Owned{Name("AG/P/Mute"), "Mute", "number", false}, "c1", {"/Audio/Mute"});
    table.RemoveCircuitFromGroup("c1", "P", true);
    EXPECT_TRUE(executor.Dump().empty());
    EXPECT_FALSE(table.HasOwner("P"));
}

} // namespace
