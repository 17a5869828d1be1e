// Which action groups a circuit joins at each level, over the real capability library (the small
// document of the controller's tests) and neighbours kept in memory: the venue's own groups, the
// contribution-group level a capability resolves to, system-group types outside 0..3 refused,
// direct, contribution and EQ-managed capabilities, and entries that cannot be resolved skipped.
#include "controller/actiongroupmembership.h"

#include "controller/actiongroupownertable.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "venue_testsupport/venuetestsupport.h"

#include "actiongroupneighbours.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ActionGroupTest;

// Tests here follow one pattern: put device classes, slot numbers and relations into values and
// registry, call membership, then read the outcome back. executor.Dump() shows which groups exist
// and what is bound to them, owners shows whose they are, and eq shows the parameters handed to
// the EQ manager.
class ActionGroupMembershipTest : public ActionGroupPartsTest {
protected:
    void SetUp() override
    {
        ActionGroupPartsTest::SetUp();
        values.classes["c1"] = "dev.one";
        // The key is the circuit and then the group, and the number ends up in the bound path: 3
        // gives c1 the path /Audio/User/Gain/Group 3/Actual Level in P, and 5 gives Group 5 in U.
        // No other pair has a slot unless a test adds one.
        values.indices[{"c1", "P"}] = 3;
        values.indices[{"c1", "U"}] = 5;
        // These two links form the chain G, P, c1, which lookups climb from the circuit: its
        // position is P, and P's system group is G.
        registry.Link("system_group", "G", "position", "P");
        registry.Link("position", "P", "circuit", "c1");
    }
    // Names come back without the source id and the one separator character after it, so they
    // compare directly with the short names in executor.Dump(). An owner the table does not hold
    // gives an empty set.
    std::set<std::string> OwnedBy(const QString& owner) const
    {
        std::set<std::string> names;
        const auto found = owners.Owners().find(owner);
        if (found != owners.Owners().end())
            for (const auto& [name, group] : found->second)
                names.insert(name.mid(ActionGroupController::SourceId.size() + 1).toStdString());
        return names;
    }
};

TEST_F(ActionGroupMembershipTest, TheVenuesGroupsAreMadeUnbound)
{
    // c1 is already linked into the hierarchy, yet creating the venue's groups binds nothing. They
    // are not entered in the owner table either, so they exist in the executor alone.
    membership.CreateVenueActionGroups();
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {}}}));
    EXPECT_TRUE(owners.Owners().empty());
}

TEST_F(ActionGroupMembershipTest, ContributionGroupLevelsResolveThroughTheRegistry)
{
    struct Case {
        const char* circuit;
        const char* level;
        const char* expected;
    };
    // Circuit returns the circuit itself, UserGroup the key passed in, and Venue the fixed text
    // VENUE_GUID; the other levels depend on the links. Section is not a level that resolves, so
    // it gives an empty id. c9 has no position, which also leaves SystemGroup empty, since that
    // level is reached through the position.
    const Case cases[] = {
        {"c1", "Circuit", "c1"}, {"c1", "Venue", "VENUE_GUID"}, {"c1", "UserGroup", "KEY"},
        {"c1", "Position", "P"}, {"c1", "SystemGroup", "G"},    {"c1", "Section", ""},
        {"c9", "Position", ""},  {"c9", "SystemGroup", ""}, // no position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.circuit) + " " + c.level);
        EXPECT_EQ(membership.ResolveContributionGroupID(c.circuit, c.level, "KEY").toStdString(), c.expected);
    }
    EXPECT_EQ(membership.GetRequiredParent("position", "P", "system_group"), "G");
    // Only the lookup of Q follows this line. A required parent that is absent is therefore both
    // an empty result and exactly one logged message, whereas P finds G.
    VenueTest::LogDelta broken("Broken hierarchy invariant");
    EXPECT_EQ(membership.GetRequiredParent("position", "Q", "system_group"), "");
    EXPECT_EQ(broken.Count(), 1);
}

TEST_F(ActionGroupMembershipTest, SystemGroupTypesOutsideZeroToThreeAreRefused)
{
    struct Case {
        std::optional<int32_t> stored;
        bool accepted;
    };
    // The accepted cases hit both ends of the range and the refused ones lie just outside it. The
    // order matters for the last case: the round before it stores 4, so the entry has to be
    // erased, or the missing value would be refused for being 4.
    for (const Case& c :
         {Case{0, true}, Case{3, true}, Case{2, true}, Case{-1, false}, Case{4, false}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
        if (c.stored)
            values.types["venue/systemgroups/S/grouptype"] = *c.stored;
        else
            values.types.erase("venue/systemgroups/S/grouptype");
        // 99 is no valid type, so finding it afterwards proves that a refused call leaves the
        // output argument untouched. The stored value is dereferenced only in accepted cases,
        // which all hold one.
        int32_t type = 99;
        EXPECT_EQ(membership.GetSystemGroupType("S", type), c.accepted);
        EXPECT_EQ(type, c.accepted ? *c.stored : 99);
    }
}

TEST_F(ActionGroupMembershipTest, ACircuitJoinsItsLevelsGroupsByDirectAndContributionPaths)
{
    // Mute is bound by its direct path, while Gain is a contribution capability and takes slot 3
    // from the entry for c1 in P.
    membership.AddCircuitToPositionAGs("P", "c1", "dev.one");
    membership.AddCircuitToCircuitAGs("c1", "dev.one");
    // The resulting group is named after the set SS and owned by it, not by the system group G,
    // which is passed along with it.
    membership.AddCircuitToSymmetricPositionAGs("G", "SS", "c1", "dev.one");
    // The whole dump is compared, so a stray group or binding fails the test just as a missing one
    // does.
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/P/Mute", {"c1:/Audio/Mute"}},
                                       {"AG/P/Gain", {"c1:/Audio/User/Gain/Group 3/Actual Level"}},
                                       {"AG/c1/Mute", {"c1:/Audio/Mute"}},
                                       {"AG/SS/Mute", {"c1:/Audio/Mute"}}}));
    // The non-symmetric entries belong to the position, the symmetric ones to the set.
    EXPECT_EQ(OwnedBy("P"), (std::set<std::string>{"AG/P/Mute", "AG/P/Gain"}));
    EXPECT_EQ(OwnedBy("SS"), std::set<std::string>{"AG/SS/Mute"});
    EXPECT_EQ(OwnedBy("c1"), std::set<std::string>{"AG/c1/Mute"});

    // A system group whose type cannot be read gives nothing.
    membership.AddCircuitToSymmetricCircuitAGs("X", "SCc1", "c1", "dev.one");
    EXPECT_EQ(executor.Dump().count("AG/SCc1/Mute"), 0u);
}

TEST_F(ActionGroupMembershipTest, EQCapabilitiesAreLeftToTheEQManagerAndUnresolvableEntriesSkipped)
{
    membership.ResolveAndAddCircuitToGroup("c1", "U", "U", "dev.one", library.GetUserGroupActionGroups(),
                                           {{"USER_GROUP_GUID", "U"}});
    // The EQ group is created in the executor but stays without bindings; its parameters go to the
    // EQ manager instead, keyed by owner and full group name.
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/U/Mute", {"c1:/Audio/Mute"}},
                                       {"AG/U/Gain", {"c1:/Audio/User/Gain/Group 5/Actual Level"}},
                                       {"AG/U/EQ", {}}}));
    EXPECT_EQ(eq.at("U").at(Name("AG/U/EQ")),
              (std::map<QString, QString>{{"frequency", "number"}, {"gain", "number"}}));
    // The flag is kept per group, not per owner. The owner table relies on it when circuits leave:
    // a group so marked stays although no path was ever bound in it.
    EXPECT_TRUE(owners.Owners().at("U").at(Name("AG/U/EQ")).eqManaged);
    EXPECT_FALSE(owners.Owners().at("U").at(Name("AG/U/Mute")).eqManaged);
    // Without a slot in the group the contribution entry is skipped; the others still bind.
    values.classes["c2"] = "dev.one";
    // c2 has a device class but no slot for U. Gain therefore keeps only c1's binding, while Mute,
    // which needs no slot, grows to two.
    membership.ResolveAndAddCircuitToGroup("c2", "U", "U", "dev.one", library.GetUserGroupActionGroups(),
                                           {{"USER_GROUP_GUID", "U"}});
    EXPECT_EQ(executor.Dump().at("AG/U/Gain").size(), 1u);
    EXPECT_EQ(executor.Dump().at("AG/U/Mute").size(), 2u);
}

// Each user group's members land in that group's action groups, whichever group was resolved last.
TEST_F(ActionGroupMembershipTest, UserGroupsTakingTurnsEachGetTheirOwnActionGroups)
{
    values.classes["c2"] = "dev.one";
    // U and V alternate so that the group of the previous call is the wrong one for the next. If
    // c2 joining U reused what was resolved for V just before, AG/U/Mute would hold c1 alone. W
    // comes last, as a new group for a class already met.
    const struct {
        const char* circuit;
        const char* group;
    } joins[] = {{"c1", "U"}, {"c1", "V"}, {"c2", "U"}, {"c2", "V"}, {"c2", "W"}};
    for (const auto& join : joins)
        membership.ResolveAndAddCircuitToGroup(join.circuit, join.group, join.group, "dev.one",
                                               library.GetUserGroupActionGroups(), {{"USER_GROUP_GUID", join.group}});
    const Groups dump = executor.Dump();
    EXPECT_EQ(dump.at("AG/U/Mute"), (std::set<std::string>{"c1:/Audio/Mute", "c2:/Audio/Mute"}));
    EXPECT_EQ(dump.at("AG/V/Mute"), (std::set<std::string>{"c1:/Audio/Mute", "c2:/Audio/Mute"}));
    EXPECT_EQ(dump.at("AG/W/Mute"), std::set<std::string>{"c2:/Audio/Mute"});
    for (const char* group : {"U", "V", "W"})
        EXPECT_EQ(OwnedBy(group).count("AG/" + std::string(group) + "/Mute"), 1u) << group;
}

} // namespace

// The members of a user group joining together share one resolution of the templates per device
// class. Over a library with a second class (its slot path indexed twice, no EQ capability), each
// circuit added through a shared plan binds as it does alone: the same groups and bindings, owners,
// EQ registrations and warnings, whatever the order of classes and missing slots.
TEST(ActionGroupMembershipPlans, MembersResolvedPerClassBindAsEachAlone)
{
    HLoggerOutput::Get();
    QJsonObject doc = QJsonDocument::fromJson(Library).object();
    // toObject() returns a copy, so the changed traits must be written back into doc below, as
    // must amps and speakers. Without that, the library would load without the second class.
    QJsonObject traits = doc["ampTraits"].toObject();
    // UserGain picks the parameter "value", whose path is Level, and both [INDEX] marks take the
    // same slot: slot 7 gives /Lean/Gain/Bank 7/Slot 7/Level. Mute has two paths, so one circuit
    // makes two bindings.
    traits["lean"] = QJsonDocument::fromJson(R"({
      "ampType": "common", "description": "test",
      "capabilities": {
        "Mute": {"paths": ["/Lean/Mute", "/Lean/Mute B"]},
        "UserGain": {"contributionGroup": "gain", "contributionGroupLevel": "UserGroup", "parameterName": "value"}
      },
      "contributionGroups": {"gain": {"basePath": "/Lean/Gain", "groupPath": "Bank [INDEX]/Slot [INDEX]", "parameters": {"value": "Level"}}}
    })")
                         .object();
    doc["ampTraits"] = traits;
    QJsonObject amps = doc["amps"].toObject();
    amps["dev.two"] = QJsonObject{{"ampTraits", QJsonArray{"lean"}}};
    doc["amps"] = amps;
    QJsonObject speakers = doc["speakers"].toObject();
    // The second speaker is the first with only its amp class changed, so the two classes differ
    // through their amp traits alone.
    QJsonObject two = speakers["dev.one"].toObject();
    two["ampClassName"] = "dev.two";
    speakers["dev.two"] = two;
    doc["speakers"] = speakers;

    struct Rig : ActionGroupParts {
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed load
        // is reported and the run carries on.
        explicit Rig(const QJsonObject& doc) { EXPECT_TRUE(library.LoadCapabilityLibrary(doc)); }
        // Owners are flattened to text, one entry per owner and group holding capability, format
        // and an eq mark, so that two rigs can be compared and printed as plain maps.
        std::map<std::string, std::string> Owned() const
        {
            std::map<std::string, std::string> owned;
            for (const auto& [owner, groups] : owners.Owners())
                for (const auto& [name, group] : groups)
                    owned[owner.toStdString() + " " + name.toStdString()] = group.parameterCapability.toStdString() +
                                                                            " " + group.format.toStdString() +
                                                                            (group.eqManaged ? " eq" : "");
            return owned;
        }
    };
    // circuit, class, its slot in U (0: none)
    const std::vector<std::tuple<QString, QString, int>> members = {
        {"c1", "dev.one", 5}, {"c2", "dev.two", 7}, {"c3", "dev.one", 0},
        {"c4", "dev.two", 2}, {"c5", "dev.two", 0}, {"c6", "dev.one", 11},
    };
    const QHash<QString, QString> substitutions{{"USER_GROUP_GUID", "U"}};
    // Each run builds its own rig, so nothing carries over from one way of joining to the other.
    const auto run = [&](bool shared, int& warnings) {
        auto rig = std::make_unique<Rig>(doc);
        // Slot 0 is never stored, so c3 and c5 have no entry for U at all.
        for (const auto& [circuit, deviceClass, slot] : members)
            if (slot)
                rig->values.indices[{circuit, "U"}] = slot;
        const std::vector<ActionGroupTemplate> entries = rig->library.GetUserGroupActionGroups();
        const VenueTest::LogDelta logged("AGC: ", 'W');
        // One object serves all six members: c1 and c2 are the first of their classes, and the
        // later ones meet a plan already begun. Slots must still be looked up per circuit, since
        // c1 has 5 and c6 has 11, and the missing slot of c3 must not cost c6 its binding.
        ActionGroupMembership::Plans plans;
        for (const auto& [circuit, deviceClass, slot] : members) {
            if (shared)
                rig->membership.ResolveAndAddCircuitToGroup(circuit, "U", "U", deviceClass, entries, substitutions,
                                                            plans);
            else
                rig->membership.ResolveAndAddCircuitToGroup(circuit, "U", "U", deviceClass, entries, substitutions);
        }
        warnings = logged.Count();
        return rig;
    };
    int aloneWarnings = 0, sharedWarnings = 0;
    const auto alone = run(false, aloneWarnings);
    const auto shared = run(true, sharedWarnings);
    EXPECT_EQ(shared->executor.Dump(), alone->executor.Dump());
    EXPECT_EQ(shared->Owned(), alone->Owned());
    EXPECT_EQ(shared->eq, alone->eq);
    EXPECT_EQ(sharedWarnings, aloneWarnings);
    // Per member: the missing definition; per member without a slot: its slot.
    EXPECT_EQ(aloneWarnings, 6 + 2);

    // Equality of the two runs would also hold if both bound nothing, so the actual bindings are
    // checked too.
    const Groups dump = shared->executor.Dump();
    EXPECT_EQ(
        dump.at("AG/U/Gain"),
        (std::set<std::string>{"c1:/Audio/User/Gain/Group 5/Actual Level", "c2:/Lean/Gain/Bank 7/Slot 7/Level",
                               "c4:/Lean/Gain/Bank 2/Slot 2/Level", "c6:/Audio/User/Gain/Group 11/Actual Level"}));
    // Nine bindings: one for each of the three dev.one members and two for each of the three
    // dev.two members, including c3 and c5, which are absent from Gain.
    EXPECT_EQ(dump.at("AG/U/Mute"), (std::set<std::string>{"c1:/Audio/Mute", "c2:/Lean/Mute", "c2:/Lean/Mute B",
                                                           "c3:/Audio/Mute", "c4:/Lean/Mute", "c4:/Lean/Mute B",
                                                           "c5:/Lean/Mute", "c5:/Lean/Mute B", "c6:/Audio/Mute"}));
    // The second class has no EQ capability: only the first class's members reach the EQ manager.
    EXPECT_EQ(shared->eq.at("U").at(Name("AG/U/EQ")),
              (std::map<QString, QString>{{"frequency", "number"}, {"gain", "number"}}));
}
