// The action-group controller's relation callbacks over its other parts, without the controller:
// the nine relations subscribed in the registry's order, and one circuit joining and leaving a
// position through them, which leaves nothing of it behind.
#include "controller/actiongrouprelationhandlers.h"

#include "controller/actiongroupmembership.h"
#include "controller/actiongroupownertable.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "venue_testsupport/venuetestsupport.h"

#include "actiongroupneighbours.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace ActionGroupTest;

// Each test writes links into registry and then announces the change itself with Notify. The
// subscribed callbacks work through membership and owners, and the effect is read from the
// executor and the owner table.
class ActionGroupRelationHandlersTest : public ActionGroupPartsTest {
protected:
    void SetUp() override
    {
        ActionGroupPartsTest::SetUp();
        // P is reachable from G in two ways, directly as a position and through the symmetric set
        // SS, so a circuit in P also concerns the set's groups.
        registry.Link("venue", "V", "system_group", "G");
        registry.Link("system_group", "G", "position", "P");
        registry.Link("system_group", "G", "symmetric_set", "SS");
        registry.Link("symmetric_set", "SS", "position", "P");
        handlers.Subscribe();
    }

    // The base class's parts are constructed before this member and destroyed after it, so they
    // outlive the handlers that use them.
    ActionGroupRelationHandlers handlers{library, values, registry, membership, owners};
};

TEST_F(ActionGroupRelationHandlersTest, NineRelationsAreSubscribedInTheRegistrysOrder)
{
    // A vector keeps the order of subscription, so the right nine relations in another order would
    // still fail.
    std::vector<std::string> keys;
    for (const auto& [key, callback] : registry.subscriptions)
        keys.push_back(key.toStdString());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"venue->system_group", "system_group->position", "position->circuit",
                                        "subsection->circuit", "system_group->symmetric_set", "symmetric_set->position",
                                        "symmetric_circuit->circuit", "venue->user_group", "user_group->circuit"}));
}

TEST_F(ActionGroupRelationHandlersTest, ACircuitJoiningAndLeavingAPositionLeavesNothingBehind)
{
    values.classes["c1"] = "dev.one";
    values.indices[{"c1", "P"}] = 3;
    registry.Link("position", "P", "circuit", "c1");
    registry.Link("symmetric_circuit", "SCc1", "circuit", "c1");
    registry.Link("system_group", "G", "symmetric_circuit", "SCc1");
    membership.CreateVenueActionGroups();
    // The circuits that joined come first, then those that left, then the relations from before,
    // of which a join has none.
    registry.Notify("position", "P", "circuit", {"c1"}, {}, std::nullopt);
    // One notification reaches every level: venue, system group, position, symmetric set, the
    // circuit itself and its symmetric circuit. Only the position's Gain uses slot 3.
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {"c1:/Audio/Mute"}},
                                       {"AGG/SystemGroupDelayEnable", {"c1:/Audio/Mute"}},
                                       {"AG/P/Mute", {"c1:/Audio/Mute"}},
                                       {"AG/P/Gain", {"c1:/Audio/User/Gain/Group 3/Actual Level"}},
                                       {"AG/SS/Mute", {"c1:/Audio/Mute"}},
                                       {"AG/c1/Mute", {"c1:/Audio/Mute"}},
                                       {"AG/SCc1/Mute", {"c1:/Audio/Mute"}}}));

    // It leaves, told with the relations from before: only the venue's group stays, empty.
    const RelationSnapshot before = registry.relations;
    // The snapshot has to be taken before these two calls. When the callback runs, the registry no
    // longer ties c1 to P or SCc1, and only the snapshot still shows which groups it was in.
    registry.Unlink("position", "P", "circuit", "c1");
    registry.Unlink("symmetric_circuit", "SCc1", "circuit", "c1");
    registry.Notify("position", "P", "circuit", {}, {"c1"}, before);
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {}}}));
    EXPECT_TRUE(owners.PathCache().empty());
    EXPECT_FALSE(owners.HasOwner("P"));

    // A system group leaving the venue drops what it owns.
    registry.Link("position", "P", "circuit", "c1");
    registry.Link("symmetric_circuit", "SCc1", "circuit", "c1");
    registry.Notify("position", "P", "circuit", {"c1"}, {}, std::nullopt);
    // G lost its group when c1 left, hence the second join. Without this check, the later
    // expectation that G owns nothing could pass without anything having been dropped.
    ASSERT_TRUE(owners.HasOwner("G"));
    registry.Notify("venue", "V", "system_group", {}, {"G"}, registry.relations);
    EXPECT_FALSE(owners.HasOwner("G"));
    EXPECT_EQ(executor.Dump().count("AGG/SystemGroupDelayEnable"), 0u);
}

} // namespace
