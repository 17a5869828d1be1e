// The action-group controller and its relation handlers over the real capability library (a small
// library document below), with an executor, group registry and EQ manager kept in memory: each
// scenario edits the venue's relations the way the registry does (snapshot, change, notify) and
// compares every action group's name and bindings afterwards. Every scenario also drives a real
// action-group executor of its own (no model) beside the memory one, and the two must agree.
#include "controller/actiongroupcontroller.h"
#include "actiongroupexecutor.h"
#include "controller/actiongroupstartup.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venuestructure/GroupRelations/groupregistry.h"

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "venue_testsupport/capabilitytestsupport.h"

#include "venue_testsupport/venuetestsupport.h"

#include "actiongroupneighbours.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using namespace ActionGroupTest;

// System group "G" of type 0 holding position "P" in symmetric set "SS"; circuits of class dev.one
// join P's sections "P_MAINS" / "P_SUBS" with the symmetric circuit "SC<circuit>".
class ActionGroupControllerTest : public ::testing::Test {
protected:
    // Relations are linked before the controller exists, so nothing it has subscribed to can hear
    // them; a scenario starts with a venue that has a position and a symmetric set but no
    // circuits.
    void SetUp() override
    {
        HLoggerOutput::Get(); // captures the log from its first line
        ASSERT_TRUE(library.LoadCapabilityLibrary(QJsonDocument::fromJson(Library).object()));
        // The type is looked up under this path. Type 0 lets the groups below the venue be made; a
        // later scenario sets 2 here and gets the venue's groups alone.
        values.types["venue/systemgroups/G/grouptype"] = 0;
        registry.Link("venue", "V", "system_group", "G");
        registry.Link("system_group", "G", "position", "P");
        registry.Link("system_group", "G", "symmetric_set", "SS");
        registry.Link("symmetric_set", "SS", "position", "P");
        // The EQ manager is handed over to the controller, but it writes into the fixture's own
        // map, so a scenario can still read the registrations through eq.
        controller = std::make_unique<ActionGroupController>(library, values, tee, registry,
                                                             std::make_unique<MemoryEQManager>(eq));
    }
    void TearDown() override
    {
        // The controller goes first, while the registry and executors it was given still exist.
        // Whatever its destruction does to the groups is then part of the comparison below. The
        // derived fixture depends on this line too, because its registry is destroyed before the
        // base members.
        controller.reset();
        EXPECT_EQ(tee.RealDump(), executor.Dump());
        // The real executor was built on the shared subscription engine and event bus, which
        // outlive the fixture, so its groups are removed before the next scenario builds another
        // one.
        real.RemoveAllActionGroups();
    }

    void AddCircuit(const QString& circuit, const char* section) { AddCircuitAt("P", circuit, section); }
    void AddCircuitAt(const QString& position, const QString& circuit, const char* section)
    {
        // Position "P" and section "MAINS" give "P_MAINS", the form in which the controller can
        // read position and section back out of the id.
        const QString sectionId = position + "_" + section;
        values.classes[circuit] = "dev.one";
        // The index of the circuit within the position ends up in its gain path: 3 here gives
        // "/Audio/User/Gain/Group 3/Actual Level" in OneCircuit.
        values.indices[{circuit, position}] = 3;
        // The five links are made before the first notification, so both handlers find the
        // finished relations. Linking and notifying in turn would let the position handler run
        // without the section.
        registry.Link("position", position, "circuit", circuit);
        registry.Link("position", position, "subsection", sectionId);
        registry.Link("subsection", sectionId, "circuit", circuit);
        registry.Link("symmetric_circuit", "SC" + circuit, "circuit", circuit);
        registry.Link("system_group", "G", "symmetric_circuit", "SC" + circuit);
        // Two of the five relations are told. The symmetric circuit's is not, yet "AG/SCC1/Mute"
        // is expected after adding C1, so that group has to come out of these two calls. An
        // addition carries no earlier snapshot.
        registry.Notify("position", position, "circuit", {circuit}, {}, std::nullopt);
        registry.Notify("subsection", sectionId, "circuit", {circuit}, {}, std::nullopt);
    }
    // A position moves from one symmetric set to another, one relation at a time as the registry
    // tells it: out of the first set, then into the second, each with the relations from before.
    void MovePosition(const QString& position, const QString& from, const QString& to)
    {
        // This is a copy and must be taken before the unlink: it is where the handler can still
        // find the position inside the set it is leaving.
        const RelationSnapshot beforeLeaving = registry.relations;
        registry.Unlink("symmetric_set", from, "position", position);
        registry.Notify("symmetric_set", from, "position", {}, {position}, beforeLeaving);
        // A second snapshot is needed because the first is out of date by now. In this one the
        // position belongs to neither set, which is the state just before it joins.
        const RelationSnapshot beforeJoining = registry.relations;
        registry.Link("symmetric_set", to, "position", position);
        registry.Notify("symmetric_set", to, "position", {position}, {}, beforeJoining);
    }
    // A circuit moves from one symmetric circuit to another, the same way.
    void MoveCircuit(const QString& circuit, const QString& from, const QString& to)
    {
        // Taken before the unlink, so the snapshot still lists the circuit under the symmetric
        // circuit it leaves. The one taken below lists it under neither.
        const RelationSnapshot beforeLeaving = registry.relations;
        registry.Unlink("symmetric_circuit", from, "circuit", circuit);
        registry.Notify("symmetric_circuit", from, "circuit", {}, {circuit}, beforeLeaving);
        const RelationSnapshot beforeJoining = registry.relations;
        registry.Link("symmetric_circuit", to, "circuit", circuit);
        registry.Notify("symmetric_circuit", to, "circuit", {circuit}, {}, beforeJoining);
    }
    // One relation at a time, each told with the relations from just before its change: the
    // position's, then (when the circuit was its last) the emptied section leaves the position,
    // then the section's.
    void RemoveCircuit(const QString& circuit, const char* section)
    {
        // Works on position P alone, unlike AddCircuitAt, which takes the position as an argument.
        const QString sectionId = QString("P_") + section;
        const RelationSnapshot beforePosition = registry.relations;
        registry.Unlink("position", "P", "circuit", circuit);
        // The symmetric circuit loses its member in the same step and is not told separately. The
        // snapshot above still holds that link, so the position's notification can lead to the
        // symmetric circuit's groups as well.
        registry.Unlink("symmetric_circuit", "SC" + circuit, "circuit", circuit);
        registry.Notify("position", "P", "circuit", {}, {circuit}, beforePosition);
        // True when the circuit is the section's sole member. With C2 alone in P_SUBS the set is
        // {"C2"} and the section leaves P; with C1 and C3 in P_MAINS, removing C1 compares {"C1",
        // "C3"} with {"C1"} and the section stays.
        if (registry.GetRelated("subsection", sectionId, "circuit") == std::set<QString>{circuit})
            registry.Unlink("position", "P", "subsection", sectionId);
        // Taken after the section may have left the position, so the section handler can get a
        // snapshot in which P_SUBS still holds C2 but no longer belongs to P.
        const RelationSnapshot beforeSection = registry.relations;
        registry.Unlink("subsection", sectionId, "circuit", circuit);
        registry.Notify("subsection", sectionId, "circuit", {}, {circuit}, beforeSection);
    }
    // What one circuit alone in P's mains section is bound into (venue group aside).
    static Groups OneCircuit(const std::string& c)
    {
        // Seven groups for one circuit. There is no "AG/P_MAINS/Mute" or "AG/SS_MAINS/Mute" among
        // them, because a position with a single section gets no section groups. Scenarios with
        // several circuits merge one such map per circuit.
        return {
            {"AG/Venue/Mute", {c + ":/Audio/Mute"}},      {"AGG/SystemGroupDelayEnable", {c + ":/Audio/Mute"}},
            {"AG/P/Mute", {c + ":/Audio/Mute"}},          {"AG/P/Gain", {c + ":/Audio/User/Gain/Group 3/Actual Level"}},
            {"AG/SS/Mute", {c + ":/Audio/Mute"}},         {"AG/" + c + "/Mute", {c + ":/Audio/Mute"}},
            {"AG/SC" + c + "/Mute", {c + ":/Audio/Mute"}}};
    }

    CapabilityLibraryService library;
    MemoryValues values;
    MemoryExecutor executor;
    // Left empty on purpose: the real executor runs without a model. It is bound by reference,
    // since a unique_ptr cannot be copied, and so has to be declared before the executor.
    std::unique_ptr<IModelInterface> noModel;
    ActionGroupExecutor real{noModel, ParameterSubscriptionEngine::GetInstance(), InternalEventBus::GetInstance()};
    // Refers to the two executors above and must stay below them. The controller is given this
    // one, so a call it makes reaches both and their dumps can be compared in TearDown.
    TeeExecutor tee{executor, real};
    MemoryRegistry registry;
    // Keyed by owner, then action group, then EQ parameter, with the parameter's type as the
    // value, for example U, its EQ group, "gain", "number".
    std::map<QString, std::map<QString, std::map<QString, QString>>> eq;
    std::unique_ptr<ActionGroupController> controller;
};

TEST_F(ActionGroupControllerTest, ConstructionCreatesTheVenueGroupsUnboundAndSubscribesNineRelations)
{
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {}}}));
    // The venue group exists in the executor without an owner record. A record appears once
    // something is bound, which the last-circuit scenario below checks from the other side.
    EXPECT_TRUE(controller->Owners().empty());
    std::vector<QString> keys;
    for (const auto& [key, callback] : registry.subscriptions)
        keys.push_back(key);
    // Comparing vectors checks the order of subscription along with the names, so moving a
    // Subscribe call in the controller fails here even if the nine relations stay the same.
    EXPECT_EQ(keys,
              (std::vector<QString>{"venue->system_group", "system_group->position", "position->circuit",
                                    "subsection->circuit", "system_group->symmetric_set", "symmetric_set->position",
                                    "symmetric_circuit->circuit", "venue->user_group", "user_group->circuit"}));
}

TEST_F(ActionGroupControllerTest, ASingleSectionPositionBindsEveryLevelButNoSection)
{
    AddCircuit("C1", "MAINS");
    // The symmetric set's own group is bound although no section group is: the set needs a circuit
    // in one of its positions, its section groups need a position with two sections.
    EXPECT_EQ(executor.Dump(), OneCircuit("C1"));
}

TEST_F(ActionGroupControllerTest, TheFirstCircuitOfASecondSectionMakesThePositionMixedAndFillsTheOtherOnce)
{
    AddCircuit("C1", "MAINS");
    AddCircuit("C2", "SUBS");
    Groups expected = OneCircuit("C1");
    // Names that both circuits share get the union of their bindings, so "AG/P/Mute" holds C1 and
    // C2; names that carry the circuit's id, such as "AG/C2/Mute", are added as new entries.
    for (auto& [name, bindings] : OneCircuit("C2"))
        expected[name].insert(bindings.begin(), bindings.end());
    // C1 is bound here although the change was about C2. While P had one section C1 had no section
    // group, so the step to two sections has to fill the mains side afterwards.
    expected["AG/P_MAINS/Mute"] = {"C1:/Audio/Mute"};
    expected["AG/SS_MAINS/Mute"] = {"C1:/Audio/Mute"};
    expected["AG/P_SUBS/Mute"] = {"C2:/Audio/Mute"};
    expected["AG/SS_SUBS/Mute"] = {"C2:/Audio/Mute"};
    EXPECT_EQ(executor.Dump(), expected);

    // The mains section already owns its groups: a third circuit does not process it again.
    AddCircuit("C3", "SUBS");
    // The call counter shows what the dump cannot: binding C1 a second time would leave the same
    // set of paths. The executor's own maps are looked up through Name(), Dump() by the short
    // text.
    EXPECT_EQ(executor.addCalls[Name("AG/P_MAINS/Mute")], 1);
    EXPECT_EQ(executor.Dump()["AG/P_SUBS/Mute"], (std::set<std::string>{"C2:/Audio/Mute", "C3:/Audio/Mute"}));
    EXPECT_EQ(executor.Dump()["AG/SS_SUBS/Mute"], (std::set<std::string>{"C2:/Audio/Mute", "C3:/Audio/Mute"}));
}

TEST_F(ActionGroupControllerTest, FallingBelowTwoSectionsDeletesEverySectionGroupSymmetricOnesIncluded)
{
    AddCircuit("C1", "MAINS");
    AddCircuit("C3", "MAINS");
    AddCircuit("C2", "SUBS");
    // P_SUBS loses its last circuit and leaves P, so one section remains. P_MAINS still holds C1
    // and C3, but its groups go too, because the section groups depend on the position having two
    // sections and not on the section having circuits.
    RemoveCircuit("C2", "SUBS");
    Groups expected = OneCircuit("C1");
    for (auto& [name, bindings] : OneCircuit("C3"))
        expected[name].insert(bindings.begin(), bindings.end());
    EXPECT_EQ(executor.Dump(), expected);
    // An owner with no groups left must have no entry at all; an empty one would also fail this
    // count.
    for (const char* owner : {"P_MAINS", "P_SUBS", "SS_MAINS", "SS_SUBS"})
        EXPECT_EQ(controller->Owners().count(owner), 0u) << owner;
}

TEST_F(ActionGroupControllerTest, RemovingTheLastCircuitKeepsOnlyTheVenueGroups)
{
    AddCircuit("C1", "MAINS");
    RemoveCircuit("C1", "MAINS");
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {}}}));
    // The venue group stays in the executor, but its owner record is gone with the last binding,
    // as are the cached paths.
    EXPECT_TRUE(controller->Owners().empty());
    EXPECT_TRUE(controller->PathCache().empty());

    // Bound again, the venue group gets its record back without being created twice.
    AddCircuit("C1", "MAINS");
    EXPECT_EQ(executor.Dump(), OneCircuit("C1"));
    // The group was already in the executor when C1 came back, so the controller has to restore
    // the record for a group it did not have to create.
    EXPECT_EQ(controller->Owners().count(ActionGroupController::VenueModelId), 1u);
}

// A speaker of a Mixed position leaves while its section keeps others: every group drops it.
TEST_F(ActionGroupControllerTest, ARemovedSpeakerOfAMixedPositionLeavesNoBindingBehind)
{
    AddCircuit("C1", "MAINS");
    AddCircuit("C3", "MAINS");
    AddCircuit("C2", "SUBS");
    ASSERT_EQ(executor.Dump()["AG/P_MAINS/Mute"], (std::set<std::string>{"C1:/Audio/Mute", "C3:/Audio/Mute"}));
    // C3 keeps P_MAINS in the position, so P still has two sections and the section groups must
    // shrink by C1's paths and not disappear.
    RemoveCircuit("C1", "MAINS");
    EXPECT_FALSE(executor.AnyBindingOf("C1"));
    EXPECT_EQ(executor.Dump()["AG/P_MAINS/Mute"], (std::set<std::string>{"C3:/Audio/Mute"}));
    EXPECT_EQ(executor.Dump()["AG/SS_MAINS/Mute"], (std::set<std::string>{"C3:/Audio/Mute"}));
    EXPECT_EQ(executor.Dump()["AG/P_SUBS/Mute"], (std::set<std::string>{"C2:/Audio/Mute"}));
}

TEST_F(ActionGroupControllerTest, RemovingAGroupDeletesAllItOwnsEQManagedOnesIncluded)
{
    AddCircuit("C1", "MAINS");
    AddCircuit("C2", "SUBS");
    registry.Link("venue", "V", "user_group", "U");
    registry.Link("user_group", "U", "circuit", "C1");
    // A different index from the position's 3, so the gain path below, with "Group 5", proves that
    // the index was read for the user group and not for P.
    values.indices[{"C1", "U"}] = 5;
    registry.Notify("user_group", "U", "circuit", {"C1"}, {}, std::nullopt);
    EXPECT_EQ(executor.Dump()["AG/U/Mute"], (std::set<std::string>{"C1:/Audio/Mute"}));
    EXPECT_EQ(executor.Dump()["AG/U/Gain"], (std::set<std::string>{"C1:/Audio/User/Gain/Group 5/Actual Level"}));
    EXPECT_EQ(executor.Dump()["AG/U/EQ"], (std::set<std::string>{}));
    // Two names that must not turn into groups for this circuit; a sum of zero means neither was
    // created.
    EXPECT_EQ(executor.groups.count(Name("AG/U/Missing")) + executor.groups.count(Name("AG/U/Lacking")), 0u);
    ASSERT_EQ(eq["U"].count(Name("AG/U/EQ")), 1u);
    EXPECT_EQ(eq["U"][Name("AG/U/EQ")], (std::map<QString, QString>{{"frequency", "number"}, {"gain", "number"}}));

    struct Case {
        const char* from;
        const char* to;
        const char* id;
        std::vector<std::string> gone;
    };
    // Each row removes one owner and lists what must go with it. SS takes its section groups
    // along, whereas P loses two groups and "AG/P_MAINS/Mute" stays, because the comparison below
    // allows no loss beyond the list. The rows run in sequence on one controller, so each starts
    // from what the previous one left.
    const std::vector<Case> cases = {
        {"venue", "user_group", "U", {"AG/U/Mute", "AG/U/Gain", "AG/U/EQ"}},
        {"system_group", "symmetric_set", "SS", {"AG/SS/Mute", "AG/SS_MAINS/Mute", "AG/SS_SUBS/Mute"}},
        {"system_group", "position", "P", {"AG/P/Mute", "AG/P/Gain"}},
        {"venue", "system_group", "G", {"AGG/SystemGroupDelayEnable"}},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.id);
        const Groups before = executor.Dump();
        // The relations are not edited and no snapshot is given; "parent" is a placeholder for the
        // owning id. The deletion therefore has to work from the removed id and the controller's
        // own owner records.
        registry.Notify(change.from, "parent", change.to, {}, {change.id}, std::nullopt);
        Groups expected = before;
        for (const std::string& name : change.gone) {
            // erase returns 1 only if the name was present, so a listed group that had already
            // vanished with an earlier row is reported here.
            EXPECT_EQ(expected.erase(name), 1u) << name;
        }
        EXPECT_EQ(executor.Dump(), expected);
        EXPECT_EQ(controller->Owners().count(change.id), 0u);
    }
    // U was the one owner with an EQ registration, and deleting its group must withdraw that too,
    // unlike a group that merely loses its last circuit.
    EXPECT_TRUE(eq.empty());

    // A group that owns nothing: nothing changes.
    const Groups before = executor.Dump();
    // The same four removals again, now for ids without owner records. A removal told twice, or
    // for an id the controller has not met, must be harmless.
    for (const Case& change : cases)
        registry.Notify(change.from, "parent", change.to, {}, {change.id}, std::nullopt);
    registry.Notify("venue", "V", "system_group", {}, {"Nobody"}, std::nullopt);
    EXPECT_EQ(executor.Dump(), before);
}

// Position Q (Mixed: a mains and a subs circuit) leaves its own symmetric set SQ for P's set SS,
// and comes back: its circuits follow it into the set's groups and its sections' symmetric groups,
// and the set it left keeps nothing of them.
TEST_F(ActionGroupControllerTest, APositionJoiningOrLeavingASymmetricSetTakesItsCircuitsAlong)
{
    AddCircuit("C1", "MAINS");
    // These links are not followed by a notification. Q has no circuits yet, so there is nothing
    // to bind until AddCircuitAt tells of C4.
    registry.Link("system_group", "G", "position", "Q");
    registry.Link("system_group", "G", "symmetric_set", "SQ");
    registry.Link("symmetric_set", "SQ", "position", "Q");
    AddCircuitAt("Q", "C4", "MAINS");
    AddCircuitAt("Q", "C5", "SUBS");
    // Serves as the starting point for the expected result of the move and, at the end, as the
    // exact result of moving back.
    const Groups apart = executor.Dump();
    ASSERT_EQ(apart.at("AG/SQ/Mute"), (std::set<std::string>{"C4:/Audio/Mute", "C5:/Audio/Mute"}));
    ASSERT_EQ(apart.at("AG/SQ_MAINS/Mute"), (std::set<std::string>{"C4:/Audio/Mute"}));
    ASSERT_EQ(apart.at("AG/SQ_SUBS/Mute"), (std::set<std::string>{"C5:/Audio/Mute"}));
    ASSERT_EQ(apart.at("AG/SS/Mute"), (std::set<std::string>{"C1:/Audio/Mute"}));
    ASSERT_EQ(apart.count("AG/SS_MAINS/Mute"), 0u); // P alone is not Mixed

    MovePosition("Q", "SQ", "SS");
    Groups joined = apart;
    joined.erase("AG/SQ/Mute");
    joined.erase("AG/SQ_MAINS/Mute");
    joined.erase("AG/SQ_SUBS/Mute");
    joined["AG/SS/Mute"] = {"C1:/Audio/Mute", "C4:/Audio/Mute", "C5:/Audio/Mute"};
    // C1 is missing here although it sits in P's mains section and P is in SS: P has one section,
    // so its circuits stay out of the section groups. Only Q's circuits, from a position with two
    // sections, fill them.
    joined["AG/SS_MAINS/Mute"] = {"C4:/Audio/Mute"};
    joined["AG/SS_SUBS/Mute"] = {"C5:/Audio/Mute"};
    EXPECT_EQ(executor.Dump(), joined);
    for (const char* owner : {"SQ", "SQ_MAINS", "SQ_SUBS"})
        EXPECT_EQ(controller->Owners().count(owner), 0u) << owner;

    MovePosition("Q", "SS", "SQ");
    // Leaving must undo joining exactly: SQ's three groups come back, SS shrinks to C1 and its two
    // section groups are deleted, since no position with two sections is left in it.
    EXPECT_EQ(executor.Dump(), apart);
    for (const char* owner : {"SS_MAINS", "SS_SUBS"})
        EXPECT_EQ(controller->Owners().count(owner), 0u) << owner;
}

// The symmetric-circuit handler on its own: a circuit moving between symmetric circuits changes
// only their groups; a circuit without a device class and a symmetric circuit without a system
// group change nothing.
TEST_F(ActionGroupControllerTest, TheSymmetricCircuitHandlerMovesOnlyItsOwnGroups)
{
    AddCircuit("C1", "MAINS");
    AddCircuit("C2", "MAINS");
    // SCX needs a system group before a circuit moves into it; SCY below shows that without one
    // the change is dropped.
    registry.Link("system_group", "G", "symmetric_circuit", "SCX");
    const Groups before = executor.Dump();

    MoveCircuit("C1", "SCC1", "SCX");
    // SCC1 had C1 alone, so its group is deleted, and SCX's is created with the first member.
    // Comparing the whole dump shows that the position, set and venue groups kept their bindings
    // of C1.
    Groups moved = before;
    moved.erase("AG/SCC1/Mute");
    moved["AG/SCX/Mute"] = {"C1:/Audio/Mute"};
    EXPECT_EQ(executor.Dump(), moved);
    EXPECT_EQ(controller->Owners().count("SCC1"), 0u);

    // A second circuit joins the same symmetric circuit, then leaves it again.
    MoveCircuit("C2", "SCC2", "SCX");
    EXPECT_EQ(executor.Dump()["AG/SCX/Mute"], (std::set<std::string>{"C1:/Audio/Mute", "C2:/Audio/Mute"}));
    MoveCircuit("C2", "SCX", "SCC2");
    // C2's return recreates the SCC2 group that was deleted when it left, so the result equals the
    // state after C1's move alone.
    EXPECT_EQ(executor.Dump(), moved);

    // C9 has no entry in values.classes, so its class reads as empty. The counter is made before
    // the notification so that the line falls within it.
    VenueTest::LogDelta skipped("Skipping circuit with empty deviceClass: C9", 'W');
    registry.Link("symmetric_circuit", "SCX", "circuit", "C9");
    registry.Notify("symmetric_circuit", "SCX", "circuit", {"C9"}, {}, std::nullopt);
    EXPECT_EQ(skipped.Count(), 1);

    // C1 has a class, so the missing system group is the sole reason for SCY to be refused. The
    // dump compared below covers this case and C9's.
    VenueTest::LogDelta broken("symmetric_circuit 'SCY' has no system_group parent", 'X');
    registry.Link("symmetric_circuit", "SCY", "circuit", "C1");
    registry.Notify("symmetric_circuit", "SCY", "circuit", {"C1"}, {}, std::nullopt);
    EXPECT_EQ(broken.Count(), 1);
    EXPECT_EQ(executor.Dump(), moved);
}

TEST_F(ActionGroupControllerTest, AnEQManagedGroupOutlivesItsLastCircuit)
{
    registry.Link("user_group", "U", "circuit", "C1");
    // A class is all that this circuit gets: it is in no position, and still the user group's
    // handler binds it.
    values.classes["C1"] = "dev.one";
    registry.Notify("user_group", "U", "circuit", {"C1"}, {}, std::nullopt);
    // The link itself is left in place; the handler acts on the removed list it is given.
    registry.Notify("user_group", "U", "circuit", {}, {"C1"}, std::nullopt);
    EXPECT_EQ(executor.groups.count(Name("AG/U/Mute")), 0u);
    // The group, its EQ registration and its owner record survive together. If the record went
    // alone, a later deletion of U would not find the group.
    EXPECT_EQ(executor.groups.count(Name("AG/U/EQ")), 1u);
    EXPECT_EQ(eq["U"].count(Name("AG/U/EQ")), 1u);
    EXPECT_EQ(controller->Owners().at("U").count(Name("AG/U/EQ")), 1u);
}

TEST_F(ActionGroupControllerTest, ASystemGroupOfTypeTwoGetsOnlyTheVenueGroups)
{
    // The controller was built while the type was still 0, so the result below also shows that the
    // type is read when circuits are bound and not kept from construction.
    values.types["venue/systemgroups/G/grouptype"] = 2;
    AddCircuit("C1", "MAINS");
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {"C1:/Audio/Mute"}}}));
}

TEST_F(ActionGroupControllerTest, SystemGroupTypesOutsideZeroToThreeAreRefused)
{
    VenueTest::LogDelta invalid("Invalid system group type value: 7 for ID: G", 'W');
    values.types["venue/systemgroups/G/grouptype"] = 7;
    // Starts outside the accepted range, so the 3 checked further down must have been written by
    // the call.
    int32_t type = -1;
    EXPECT_FALSE(controller->GetSystemGroupType("G", type));
    EXPECT_EQ(invalid.Count(), 1);
    // The upper bound is still accepted, and the new value is seen although the same id was
    // refused a moment ago.
    values.types["venue/systemgroups/G/grouptype"] = 3;
    EXPECT_TRUE(controller->GetSystemGroupType("G", type));
    EXPECT_EQ(type, 3);
    // No type is stored for this id, which is a failure of its own and does not fall back to type
    // 0.
    EXPECT_FALSE(controller->GetSystemGroupType("Unknown", type));
}

TEST_F(ActionGroupControllerTest, ContributionGroupLevelsResolve)
{
    // This link and the fixture's G to P are enough: "Position" goes up one step from C1 to P,
    // "SystemGroup" two steps to G. "Circuit" and "Venue" need no relation, and "UserGroup" hands
    // back the key it was given.
    registry.Link("position", "P", "circuit", "C1");
    EXPECT_EQ(controller->ResolveContributionGroupID("C1", "Circuit", "K"), "C1");
    EXPECT_EQ(controller->ResolveContributionGroupID("C1", "Venue", "K"), "VENUE_GUID");
    EXPECT_EQ(controller->ResolveContributionGroupID("C1", "UserGroup", "K"), "K");
    EXPECT_EQ(controller->ResolveContributionGroupID("C1", "Position", "K"), "P");
    EXPECT_EQ(controller->ResolveContributionGroupID("C1", "SystemGroup", "K"), "G");
    // Two ways to get an empty id: C9 belongs to no position, and the level name is compared with
    // regard to case, so "position" matches nothing.
    EXPECT_EQ(controller->ResolveContributionGroupID("C9", "Position", "K"), "");
    EXPECT_EQ(controller->ResolveContributionGroupID("C1", "position", "K"), "");
}

TEST_F(ActionGroupControllerTest, AnUnparsableSectionIdChangesNothingAndLogsOneCriticalLine)
{
    AddCircuit("C1", "MAINS");
    const Groups before = executor.Dump();
    VenueTest::LogDelta critical("AGC: OnSubsectionToCircuitChanged - Failed to parse sectionID: P-NOPE", 'C');
    // C9 is given a class so that a missing one cannot be the reason why it is not bound.
    values.classes["C9"] = "dev.one";
    // One circuit added and one removed under an id without the underscore of "P_MAINS". Both
    // halves must be dropped: C9 gains nothing, C1 keeps its bindings, and the line is logged once
    // for the whole call.
    registry.Notify("subsection", "P-NOPE", "circuit", {"C9"}, {"C1"}, std::nullopt);
    EXPECT_EQ(executor.Dump(), before);
    EXPECT_EQ(critical.Count(), 1);
}

// The program's controller: made at start-up only once the registry, the executor and the EQ
// manager are installed, once, over the real parameter and contribution-group services.
TEST(ProgramActionGroupController, StartsOnceItsNeighboursAreInstalled)
{
    HLoggerOutput::Get();
    CapabilityLibraryService library;
    ASSERT_TRUE(library.LoadCapabilityLibrary(QJsonDocument::fromJson(Library).object()));
    MemoryExecutor executor;
    MemoryRegistry registry;
    std::map<QString, std::map<QString, std::map<QString, QString>>> eq;
    ParameterService& parameters = ParameterService::GetInstance();
    ContributionGroupService& contributionGroups = ContributionGroupService::GetInstance();

    // Clears the installed neighbours first, so the refusal below does not depend on which tests
    // ran earlier in the same process.
    InstallActionGroupNeighbours({});
    {
        VenueTest::LogDelta waiting("AGC: Action groups wait for the group registry", 'W');
        EXPECT_FALSE(StartActionGroupController(library, parameters, contributionGroups));
        EXPECT_EQ(ActionGroupController::GetInstance(), nullptr);
        EXPECT_EQ(waiting.Count(), 1);
    }

    int made = 0;
    // The neighbours are pointers to locals, and the EQ factory captures locals by reference, so
    // this test has to stop the controller and clear the installation before it returns. The
    // factory receives the executor and is used as a probe of the moment at which it is called.
    InstallActionGroupNeighbours({&executor, &registry, [&](IActionGroupExecutor& given) {
                                      EXPECT_EQ(&given, &executor);
                                      // After the venue's own groups, before any subscription.
                                      EXPECT_TRUE(executor.HasActionGroup(Name("AG/Venue/Mute")));
                                      EXPECT_TRUE(registry.subscriptions.empty());
                                      ++made;
                                      return std::make_unique<MemoryEQManager>(eq);
                                  }});
    ASSERT_TRUE(StartActionGroupController(library, parameters, contributionGroups));
    ActionGroupController* controller = ActionGroupController::GetInstance();
    ASSERT_NE(controller, nullptr);
    // A second start reports success but keeps the first controller; the unchanged pointer, the
    // single factory call and the nine subscriptions show that nothing was built twice.
    EXPECT_TRUE(StartActionGroupController(library, parameters, contributionGroups));
    EXPECT_EQ(ActionGroupController::GetInstance(), controller);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(registry.subscriptions.size(), 9u);
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {}}}));

    // Its reads go to the parameter service: a circuit no model knows has no device class.
    VenueTest::LogDelta skipped("Skipping circuit with empty deviceClass: C7", 'W');
    registry.Notify("position", "P", "circuit", {"C7"}, {}, std::nullopt);
    EXPECT_EQ(skipped.Count(), 1);

    // The program-wide controller holds on to this test's executor, registry and library, so it
    // must go while they still exist. The neighbours are cleared after it for the same reason.
    StopActionGroupController();
    EXPECT_EQ(ActionGroupController::GetInstance(), nullptr);
    InstallActionGroupNeighbours({});
}

// The shipped capability library: one ARRAY-MODEL-A loudspeaker in a repeating array joins a
// position and leaves again. Every template resolves, the levels bind the model's own mute paths,
// the system group's delay groups keep their names without a "/" after "AG", and leaving keeps
// the venue's groups and the EQ-managed ones only.
TEST(ShippedLibraryActionGroups, OneLoudspeakerJoinsAndLeavesAPosition)
{
    HLoggerOutput::Get();
    CapabilityLibraryService library;
    ASSERT_TRUE(library.LoadCapabilityLibrary(CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath())));
    MemoryExecutor executor;
    executor.onlyNumbers = false;
    MemoryRegistry registry;
    MemoryValues values;
    std::map<QString, std::map<QString, std::map<QString, QString>>> eq;
    values.types["venue/systemgroups/G/grouptype"] = 0;
    values.classes["C1"] = "tavrin.odalin.t4";
    // The circuit needs an index in each of the groups it can be addressed through: the venue, the
    // system group, the position and itself.
    for (const char* group : {"VENUE_GUID", "G", "P", "C1"})
        values.indices[{"C1", group}] = 2;
    registry.Link("venue", "V", "system_group", "G");
    registry.Link("system_group", "G", "position", "P");
    registry.Link("system_group", "G", "symmetric_set", "SS");
    registry.Link("symmetric_set", "SS", "position", "P");
    // Works on the memory executor directly, without the tee. It is declared after everything it
    // refers to and so is destroyed before it.
    ActionGroupController controller(library, values, executor, registry, std::make_unique<MemoryEQManager>(eq));

    // These exist before any loudspeaker does. A venue group added to or dropped from the shipped
    // library changes this list, and the final check builds on it as well.
    const std::set<std::string> venueNames = {
        "AG/Venue/AffectingAudio",   "AG/Venue/AmplifierHealth", "AG/Venue/DspFault",         "AG/Venue/Mute",
        "AG/Venue/Polarity",         "AG/Venue/PowerFault",      "AG/Venue/SpeakerHealth",    "AG/Venue/Temperature",
        "AG/Venue/VenueDelayEnable", "AG/Venue/VenueDelayFeet",  "AG/Venue/VenueDelayMeters", "AG/Venue/VenueDelayMs",
        "AG/Venue/VenueGain",        "AG/Venue/VenueGainEnable", "AG/Venue/Voltage"};
    // Takes a fresh dump at each call, so the same helper serves for the state before the
    // loudspeaker joins and after it has left.
    const auto names = [&] {
        std::set<std::string> all;
        for (const auto& [name, bindings] : executor.Dump())
            all.insert(name);
        return all;
    };
    ASSERT_EQ(names(), venueNames);

    registry.Link("position", "P", "circuit", "C1");
    registry.Link("position", "P", "subsection", "P_MAINS");
    registry.Link("subsection", "P_MAINS", "circuit", "C1");
    registry.Link("symmetric_circuit", "SC1", "circuit", "C1");
    registry.Link("system_group", "G", "symmetric_circuit", "SC1");
    // One notification, for the position, is enough to bind the venue, position, circuit and
    // symmetric set groups checked below; the other relations just have to be linked by then.
    registry.Notify("position", "P", "circuit", {"C1"}, {}, std::nullopt);
    const Groups bound = executor.Dump();
    for (const auto& [name, bindings] : bound)
        EXPECT_EQ(name.find('['), std::string::npos) << name;
    // This model has two channels, each with its own mute, so a single circuit contributes two
    // bindings to each mute group.
    const std::set<std::string> mutes = {"C1:/Audio/User/Ch-1/Mute/Mute", "C1:/Audio/User/Ch-2/Mute/Mute"};
    // The dump is const, so at() would throw for an absent name. The count check turns that into
    // an empty set, and the comparison then fails with the group's name in the message.
    for (const char* name : {"AG/Venue/Mute", "AG/P/Mute", "AG/C1/Mute"})
        EXPECT_EQ(bound.count(name) ? bound.at(name) : std::set<std::string>(), mutes) << name;
    for (const char* name : {"AGG/SystemGroupDelayMs", "AGG/SystemGroupDelayEnable", "AG/SS/AffectingAudio"})
        EXPECT_EQ(bound.count(name), 1u) << name;
    // Checks owner records against the executor: a record for a group that was not created would
    // leave a later removal working on a name that does not exist.
    for (const auto& [owner, groups] : controller.Owners())
        for (const auto& [name, record] : groups)
            EXPECT_EQ(executor.HasActionGroup(name), true) << name.toStdString();

    // Copied before both unlinks, so the handler can still find the symmetric circuit of C1
    // although that relation's change is not told separately.
    const RelationSnapshot before = registry.relations;
    registry.Unlink("position", "P", "circuit", "C1");
    registry.Unlink("symmetric_circuit", "SC1", "circuit", "C1");
    registry.Notify("position", "P", "circuit", {}, {"C1"}, before);
    // The EQ-managed groups ("AffectingAudio" drives EQ parameters) outlive their last circuit.
    std::set<std::string> kept = venueNames;
    // The venue's own "AffectingAudio" is already in the list, which leaves those of G and SS to
    // add. Position P, circuit C1 and symmetric circuit SC1 keep no group at all.
    kept.insert({"AG/G/AffectingAudio", "AG/SS/AffectingAudio"});
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(eq["G"].count(Name("AG/G/AffectingAudio")), 1u);
    EXPECT_EQ(eq["SS"].count(Name("AG/SS/AffectingAudio")), 1u);
    EXPECT_FALSE(executor.AnyBindingOf("C1"));
    EXPECT_TRUE(controller.PathCache().empty());
}

// The scenarios again on the real group registry, written as the relation builder writes it: one
// batch per edit, told at its end with the snapshot, type by type.
class ActionGroupControllerOnRegistry : public ActionGroupControllerTest {
protected:
    // Replaces the base setup and does not call it. The name real means the registry in this
    // class, since the member below hides the base's executor of that name; the executor is still
    // reached through tee.
    void SetUp() override
    {
        HLoggerOutput::Get();
        ASSERT_TRUE(library.LoadCapabilityLibrary(QJsonDocument::fromJson(Library).object()));
        values.types["venue/systemgroups/G/grouptype"] = 0;
        real.AddRelations("venue", "V", "system_group", {"G"});
        real.AddRelations("system_group", "G", "position", {"P"});
        real.AddRelations("system_group", "G", "symmetric_set", {"SS"});
        real.AddRelations("symmetric_set", "SS", "position", {"P"});
        // On both executors, as the scenarios above.
        controller =
            std::make_unique<ActionGroupController>(library, values, tee, real, std::make_unique<MemoryEQManager>(eq));
    }
    // ReplaceRelations takes the complete set, so the current members are read first and written
    // back with the new one. Joining P_SUBS to a position that holds P_MAINS writes both; writing
    // P_SUBS alone would remove P_MAINS.
    void Join(const QString& from, const QString& id, const QString& to, const QString& member)
    {
        std::set<QString> ids = real.GetRelated(from, id, to);
        ids.insert(member);
        real.ReplaceRelations(from, id, to, ids);
    }
    void AddCircuitIn(const QString& position, const QString& circuit, const char* section)
    {
        const QString sectionId = position + "_" + section;
        values.classes[circuit] = "dev.one";
        values.indices[{circuit, position}] = 3;
        // The five joins form one edit. Outside a batch they would be told one at a time, and the
        // controller would see the circuit in half-built relations.
        real.BeginBatch();
        Join("position", position, "subsection", sectionId);
        Join("subsection", sectionId, "circuit", circuit);
        Join("position", position, "circuit", circuit);
        Join("symmetric_circuit", "SC" + circuit, "circuit", circuit);
        Join("system_group", "G", "symmetric_circuit", "SC" + circuit);
        real.EndBatch();
    }

    // Destroyed before the base class's members, the controller among them, which is why the base
    // TearDown has to reset the controller explicitly.
    GroupRegistry real;
};

TEST_F(ActionGroupControllerOnRegistry, TheFirstCircuitOfASecondSectionMakesThePositionMixed)
{
    AddCircuitIn("P", "C1", "MAINS");
    // A batch of its own, so the controller first settles with P in one section and then has to
    // bind C1 into the mains groups when the second section appears. The expected result is the
    // same as with the memory registry.
    AddCircuitIn("P", "C2", "SUBS");
    Groups expected = OneCircuit("C1");
    for (auto& [name, bindings] : OneCircuit("C2"))
        expected[name].insert(bindings.begin(), bindings.end());
    expected["AG/P_MAINS/Mute"] = {"C1:/Audio/Mute"};
    expected["AG/SS_MAINS/Mute"] = {"C1:/Audio/Mute"};
    expected["AG/P_SUBS/Mute"] = {"C2:/Audio/Mute"};
    expected["AG/SS_SUBS/Mute"] = {"C2:/Audio/Mute"};
    EXPECT_EQ(executor.Dump(), expected);
}

TEST_F(ActionGroupControllerOnRegistry, RemovingTheSystemGroupLeavesOnlyTheVenueGroups)
{
    AddCircuitIn("P", "C1", "MAINS");
    AddCircuitIn("P", "C2", "SUBS");
    real.BeginBatch();
    // One relation is written, yet everything beneath G must go. In the memory scenario the same
    // removal, told by itself, takes just "AGG/SystemGroupDelayEnable".
    real.RemoveRelations("venue", "V", "system_group", {"G"});
    real.EndBatch();
    EXPECT_EQ(executor.Dump(), (Groups{{"AG/Venue/Mute", {}}}));
    // Covers the owners below G as well: the position, the symmetric set and the section ids
    // derived from them.
    for (const char* owner : {"G", "P", "SS", "P_MAINS", "P_SUBS", "SS_MAINS", "SS_SUBS"})
        EXPECT_EQ(controller->Owners().count(owner), 0u) << owner;
    EXPECT_FALSE(executor.AnyBindingOf("C1"));
    EXPECT_FALSE(executor.AnyBindingOf("C2"));
}

TEST_F(ActionGroupControllerOnRegistry, APositionJoiningASymmetricSetTakesItsCircuitsAlong)
{
    AddCircuitIn("P", "C1", "MAINS");
    // Q is set up with its set but without circuits, so this batch binds nothing; its groups come
    // with the two batches after it.
    real.BeginBatch();
    Join("system_group", "G", "position", "Q");
    Join("system_group", "G", "symmetric_set", "SQ");
    Join("symmetric_set", "SQ", "position", "Q");
    real.EndBatch();
    AddCircuitIn("Q", "C4", "MAINS");
    AddCircuitIn("Q", "C5", "SUBS");
    const Groups apart = executor.Dump();
    ASSERT_EQ(apart.at("AG/SQ/Mute"), (std::set<std::string>{"C4:/Audio/Mute", "C5:/Audio/Mute"}));
    ASSERT_EQ(apart.at("AG/SS/Mute"), (std::set<std::string>{"C1:/Audio/Mute"}));

    // Symmetry ties Q to P: one batch moves Q from its own set into P's.
    real.BeginBatch();
    real.ReplaceRelations("symmetric_set", "SQ", "position", {});
    // P has to be named again because the set is replaced as a whole; with Q alone, P would count
    // as having left SS. Both sides of the move and the loss of SQ reach the controller at the end
    // of one batch.
    real.ReplaceRelations("symmetric_set", "SS", "position", {"P", "Q"});
    real.ReplaceRelations("system_group", "G", "symmetric_set", {"SS"});
    real.EndBatch();
    Groups joined = apart;
    joined.erase("AG/SQ/Mute");
    joined.erase("AG/SQ_MAINS/Mute");
    joined.erase("AG/SQ_SUBS/Mute");
    joined["AG/SS/Mute"] = {"C1:/Audio/Mute", "C4:/Audio/Mute", "C5:/Audio/Mute"};
    // As in the memory scenario, C1 stays out: P still has one section, so the section groups of
    // SS hold Q's circuits alone.
    joined["AG/SS_MAINS/Mute"] = {"C4:/Audio/Mute"};
    joined["AG/SS_SUBS/Mute"] = {"C5:/Audio/Mute"};
    EXPECT_EQ(executor.Dump(), joined);
    for (const char* owner : {"SQ", "SQ_MAINS", "SQ_SUBS"})
        EXPECT_EQ(controller->Owners().count(owner), 0u) << owner;
}

} // namespace
