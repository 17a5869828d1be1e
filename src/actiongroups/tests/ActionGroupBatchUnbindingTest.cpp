// The controller hearing a registry batch's changes of a type in one call ends where hearing them
// entity by entity ends: the same action groups and bindings (on the memory executor and on a real
// one), the same owners, the same cached paths, the same EQ registrations. Both run on the real
// group registry; the per-entity side through a registry that offers no batch subscription.
#include "actiongroupexecutor.h"
#include "controller/actiongroupcontroller.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venuestructure/GroupRelations/groupregistry.h"

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include "venue_testsupport/venuetestsupport.h"

#include "actiongroupneighbours.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ActionGroupTest;

// The real registry, seen only through the per-entity subscription.
class PerEntityRegistry : public IGroupRegistry {
public:
    explicit PerEntityRegistry(GroupRegistry& registry) : registry(registry) {}
    std::set<QString> GetRelated(const QString& from, const QString& id, const QString& to) const override
    {
        return registry.GetRelated(from, id, to);
    }
    void Subscribe(const QString& from, const QString& to, RelationCallback callback) override
    {
        registry.Subscribe(from, to, std::move(callback));
    }

private:
    GroupRegistry& registry;
};

// What the controller ends with, in ordered, printable form.
struct Outcome {
    Groups groups;
    std::map<std::string, std::set<std::string>> owners;                 // owner -> action groups
    std::map<std::string, std::map<std::string, QStringList>> paths;     // action group -> circuit -> paths
    std::map<QString, std::map<QString, std::map<QString, QString>>> eq; // EQ registrations

    bool operator==(const Outcome&) const = default;
};

// A venue of system group G (type 0) on one registry, with its controller and executors.
struct World {
    explicit World(bool batched)
    {
        EXPECT_TRUE(library.LoadCapabilityLibrary(QJsonDocument::fromJson(Library).object()));
        values.types["venue/systemgroups/G/grouptype"] = 0;
        registry.AddRelations("venue", "V", "system_group", {"G"});
        IGroupRegistry& seen = batched ? static_cast<IGroupRegistry&>(registry) : perEntity;
        controller =
            std::make_unique<ActionGroupController>(library, values, tee, seen, std::make_unique<MemoryEQManager>(eq));
    }
    ~World()
    {
        controller.reset();
        EXPECT_EQ(tee.RealDump(), executor.Dump());
        real.RemoveAllActionGroups();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void Join(const QString& from, const QString& id, const QString& to, const QString& member)
    {
        std::set<QString> ids = registry.GetRelated(from, id, to);
        ids.insert(member);
        registry.ReplaceRelations(from, id, to, ids);
    }
    // Position `position` of G, in symmetric set "S" + position.
    void AddPosition(const QString& position)
    {
        Join("system_group", "G", "position", position);
        Join("system_group", "G", "symmetric_set", "S" + position);
        Join("symmetric_set", "S" + position, "position", position);
    }
    // Not in a batch of its own: the caller's.
    void AddCircuit(const QString& position, const QString& circuit, const char* section)
    {
        const QString sectionId = position + "_" + section;
        values.classes[circuit] = "dev.one";
        values.indices[{circuit, position}] = 3;
        Join("position", position, "subsection", sectionId);
        Join("subsection", sectionId, "circuit", circuit);
        Join("position", position, "circuit", circuit);
        Join("symmetric_circuit", "SC" + circuit, "circuit", circuit);
        Join("system_group", "G", "symmetric_circuit", "SC" + circuit);
    }
    void AddToUserGroup(const QString& group, const QString& circuit)
    {
        values.indices[{circuit, group}] = 4;
        // Added, not replaced: outside a batch a replacement tells every member as removed too.
        registry.AddRelations("venue", "V", "user_group", {group});
        registry.AddRelations("user_group", group, "circuit", {circuit});
    }
    Outcome Read() const
    {
        Outcome outcome{executor.Dump(), {}, {}, eq};
        for (const auto& [owner, groups] : controller->Owners())
            for (const auto& [name, group] : groups)
                outcome.owners[owner.toStdString()].insert(name.toStdString());
        for (const auto& [name, circuits] : controller->PathCache())
            for (const auto& [circuit, paths] : circuits)
                outcome.paths[name.toStdString()][circuit.toStdString()] = paths;
        return outcome;
    }

    CapabilityLibraryService library;
    MemoryValues values;
    MemoryExecutor executor;
    std::unique_ptr<IModelInterface> noModel;
    ActionGroupExecutor real{noModel, ParameterSubscriptionEngine::GetInstance(), InternalEventBus::GetInstance()};
    TeeExecutor tee{executor, real};
    GroupRegistry registry;
    PerEntityRegistry perEntity{registry};
    std::map<QString, std::map<QString, std::map<QString, QString>>> eq;
    std::unique_ptr<ActionGroupController> controller;
};

TEST(ActionGroupBatchUnbinding, ABatchEndsWhereTheSameChangesToldOneByOneEnd)
{
    HLoggerOutput::Get();
    // P holds C1 (mains) and C2 (subs), Q holds C4 and C5 the same way, R holds C7 alone; user
    // group U holds C1, C4 and C7, user group W holds C1 and C5.
    const auto build = [](World& w) {
        w.registry.BeginBatch();
        for (const char* position : {"P", "Q", "R"})
            w.AddPosition(position);
        w.AddCircuit("P", "C1", "MAINS");
        w.AddCircuit("P", "C2", "SUBS");
        w.AddCircuit("Q", "C4", "MAINS");
        w.AddCircuit("Q", "C5", "SUBS");
        w.AddCircuit("R", "C7", "MAINS");
        w.registry.EndBatch();
        w.registry.BeginBatch();
        for (const char* circuit : {"C1", "C4", "C7"})
            w.AddToUserGroup("U", circuit);
        for (const char* circuit : {"C1", "C5"})
            w.AddToUserGroup("W", circuit);
        w.registry.EndBatch();
    };
    struct Case {
        const char* name;
        std::function<void(World&)> edit; // one batch
        int venueUnbindings;              // the venue group's unbinding calls when batched
    };
    const std::vector<Case> cases = {
        {"two positions leave, their circuits shared by both user groups",
         [](World& w) {
             w.registry.RemoveRelations("system_group", "G", "position", {"P", "Q"});
         },
         1},
        {"a circuit of two user groups and several owners leaves its position",
         [](World& w) {
             w.registry.RemoveRelations("position", "P", "circuit", {"C1"});
             w.registry.RemoveRelations("subsection", "P_MAINS", "circuit", {"C1"});
             w.registry.RemoveRelations("symmetric_circuit", "SCC1", "circuit", {"C1"});
         },
         1},
        {"the system group leaves the venue",
         [](World& w) { w.registry.RemoveRelations("venue", "V", "system_group", {"G"}); }, 1},
        {"a circuit moves from P to Q while another leaves and comes back",
         [](World& w) {
             w.registry.RemoveRelations("position", "P", "circuit", {"C2"});
             w.registry.RemoveRelations("subsection", "P_SUBS", "circuit", {"C2"});
             w.Join("position", "Q", "circuit", "C2");
             w.Join("subsection", "Q_SUBS", "circuit", "C2");
             w.registry.RemoveRelations("position", "Q", "circuit", {"C4"});
             w.Join("position", "Q", "circuit", "C4");
         },
         1},
        {"positions lose circuits, one of them gains one between",
         [](World& w) {
             w.registry.RemoveRelations("position", "P", "circuit", {"C1", "C2"});
             w.AddCircuit("Q", "C9", "MAINS");
             w.registry.RemoveRelations("position", "R", "circuit", {"C7"});
         },
         // P's circuits go before Q gains one, R's after it.
         2},
        {"a user group is deleted and its members leave their positions",
         [](World& w) {
             w.registry.RemoveRelations("venue", "V", "user_group", {"U"});
             w.registry.RemoveRelations("position", "Q", "circuit", {"C4", "C5"});
             w.registry.RemoveRelations("position", "R", "circuit", {"C7"});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcomes[2];
        int venueCalls[2] = {};
        for (const bool batched : {false, true}) {
            World world(batched);
            build(world);
            if (::testing::Test::HasFailure())
                return;
            const Outcome before = world.Read();
            const int venueBefore = world.executor.removeCalls[Name("AG/Venue/Mute")];
            world.registry.BeginBatch();
            c.edit(world);
            world.registry.EndBatch();
            outcomes[batched] = world.Read();
            venueCalls[batched] = world.executor.removeCalls[Name("AG/Venue/Mute")] - venueBefore;
            EXPECT_NE(outcomes[batched], before) << "the edit changed nothing";
        }
        EXPECT_EQ(outcomes[1].groups, outcomes[0].groups);
        EXPECT_EQ(outcomes[1].owners, outcomes[0].owners);
        EXPECT_EQ(outcomes[1].paths, outcomes[0].paths);
        EXPECT_EQ(outcomes[1].eq, outcomes[0].eq);
        EXPECT_EQ(venueCalls[1], c.venueUnbindings);
        EXPECT_GE(venueCalls[0], venueCalls[1]);
    }
}

// A user group deleted in a batch is dropped whole: it ends where its members leaving one by one
// outside a batch, and then the group, end; emptied without being deleted, its EQ-managed group
// stays its own.
TEST(ActionGroupBatchUnbinding, AUserGroupDeletedInABatchEndsWhereItsMembersLeavingOneByOneEnd)
{
    HLoggerOutput::Get();
    const auto build = [](World& w) {
        w.registry.BeginBatch();
        for (const char* position : {"P", "Q"})
            w.AddPosition(position);
        w.AddCircuit("P", "C1", "MAINS");
        w.AddCircuit("P", "C2", "SUBS");
        w.AddCircuit("Q", "C4", "MAINS");
        for (const char* circuit : {"C1", "C2", "C4"})
            w.AddToUserGroup("U", circuit);
        for (const char* circuit : {"C1", "C4"})
            w.AddToUserGroup("W", circuit);
        w.registry.EndBatch();
    };
    struct Case {
        const char* name;
        std::function<void(World&)> edit;
        std::set<std::string> ownedByU; // after the edit
    };
    const std::vector<Case> cases = {
        {"deleted", [](World& w) { w.registry.RemoveRelations("venue", "V", "user_group", {"U"}); }, {}},
        {"emptied",
         [](World& w) { w.registry.ReplaceRelations("user_group", "U", "circuit", {}); },
         {Name("AG/U/EQ").toStdString()}},
        {"deleted and made again with one member",
         [](World& w) {
             w.registry.RemoveRelations("venue", "V", "user_group", {"U"});
             w.AddToUserGroup("U", "C2");
         },
         {Name("AG/U/EQ").toStdString(), Name("AG/U/Gain").toStdString(), Name("AG/U/Mute").toStdString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcomes[2];
        for (const bool batched : {false, true}) {
            World world(true);
            build(world);
            if (::testing::Test::HasFailure())
                return;
            ASSERT_EQ(world.Read().owners.at("U").size(), 3u);
            if (batched)
                world.registry.BeginBatch();
            c.edit(world);
            if (batched)
                world.registry.EndBatch();
            outcomes[batched] = world.Read();
            const auto owned = outcomes[batched].owners.find("U");
            EXPECT_EQ(owned == outcomes[batched].owners.end() ? std::set<std::string>() : owned->second, c.ownedByU)
                << (batched ? "batched" : "one by one");
            // W keeps both of its members.
            EXPECT_EQ(outcomes[batched].groups["AG/W/Mute"],
                      (std::set<std::string>{"C1:/Audio/Mute", "C4:/Audio/Mute"}))
                << (batched ? "batched" : "one by one");
        }
        EXPECT_EQ(outcomes[1].groups, outcomes[0].groups);
        EXPECT_EQ(outcomes[1].owners, outcomes[0].owners);
        EXPECT_EQ(outcomes[1].paths, outcomes[0].paths);
        EXPECT_EQ(outcomes[1].eq, outcomes[0].eq);
    }
}

} // namespace
