// The EQ action groups on the real action-group executor, the real venue executor and simulated
// loudspeakers: per-band action groups of every virtual band, the group-enable action group, the
// controller's EQ-managed action groups, rescans that follow the allocation, the removal of
// vanished scopes and bands, and the debug dump. Each case runs twice in a process of its own (see
// venueservicesfixture.h).
#include "eqactiongroupmanager.h"
#include "eqtestservices.h"

#include "actiongroups/actiongroup.h"
#include "actiongroups/actiongroupexecutor.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "eqbandparametertables.h"
#include "eqbandpoolservice.h"

#include "venue_testsupport/eqbandsfixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using namespace EQTest;
using VenueTest::LogDelta;
// Deltas are counted from a settled log: lines of earlier steps may still be on their way.
using VenueTest::SettleLog;

namespace {

// The per-band action-group paths of a band, in table order.
std::vector<QString> TablePaths(const QString& scope, const QString& type, int32_t vb)
{
    std::vector<QString> paths;
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions)
        if (type == QLatin1String(row.bandType))
            paths.push_back(EQBandPoolService::MakeBandAGPath(scope, type, vb, row.parameterName, row.valueKind));
    return paths;
}

QString PoolOf(const QString& type)
{
    return type == "PEQ" ? "peqBandPool" : type == "HPF" ? "hpfBandPool" : "lpfBandPool";
}

class EQActionGroupManagerTest : public EQBandsFixture {
protected:
    void SetUp() override
    {
        EQBandsFixture::SetUp();
        ags().RemoveAllActionGroups();
        manager = std::make_unique<EQActionGroupManager>(ags(), EQBandAllocationService::GetInstance());
    }
    void TearDown() override
    {
        manager.reset();
        ags().RemoveAllActionGroups();
        EQBandsFixture::TearDown();
    }
    static ActionGroupExecutor& ags() { return ActionGroupExecutor::GetInstance(); }
    static QString Key(const QString& path) { return EQActionGroupManager::AGInfoKey(path); }
    // Every speaker here is of one type: S1's class.
    static QString Model() { return layer().GetSpeaker("S1")->GetClassName(); }
    int Count(const QString& path) { return ags().GetBindingCount(Key(path)); }
    // An action group made outside the manager (as the controller makes its own), set-all numbers.
    static bool MakeOutside(const QString& path)
    {
        return ags().AddActionGroup(Key(path), {ActionGroupController::SourceId, ActionGroupController::SourceId}, path,
                                    "number", "MODE_INPUT", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", true, {});
    }

    // Whether the action group at the path binds the circuit's band parameter (PEQ by its index),
    // once it is used (its value read): a per-band group binds at its first use.
    bool Binds(const QString& agPath, const QString& circuit, const QString& type, int32_t index,
               const QString& poolKey, const QString& format)
    {
        QString value;
        ags().GetActionGroupValue(Key(agPath), value);
        const ActionGroup* group = ags().FindActionGroup(Key(agPath));
        if (!group)
            return false;
        const QString path = EQBandPoolService::BuildParameterPath(
            CapabilityLibraryService::GetInstance(), Model(), PoolOf(type),
            type == "PEQ" ? std::optional<int32_t>(index) : std::nullopt, poolKey);
        return group->HasBinding(ParameterIdentifier(circuit, circuit, path, format).key);
    }
    // One position P of three speakers, rescanned once.
    void ThreeCircuits()
    {
        position = AddPosition(MakeGroup("G"), "P");
        for (const char* id : {"S1", "S2", "S3"})
            Add(position, id);
        Scan();
    }
    void Scan(const QString& scope = "P", const QStringList& groups = {"P"})
    {
        manager->ScanGroupForChanges(scope, groups, GroupLevel::Position);
    }

    std::unique_ptr<EQActionGroupManager> manager;
    VALPositionPtr position;
};

TEST_F(EQActionGroupManagerTest, EveryBandGetsItsTableOfGroupsBoundToEachCircuit)
{
    ThreeCircuits();
    const auto& byScope = manager->PerBandAGsByScope().at("P");
    EXPECT_EQ(byScope.size(), 26u); // 24 PEQ, one HPF, one LPF: available bands too
    struct Case {
        const char* type;
        int32_t vb;
        std::size_t groups;
    };
    for (const Case& c : {Case{"PEQ", 1, 15}, Case{"PEQ", 24, 15}, Case{"HPF", 1, 5}, Case{"LPF", 1, 5}}) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.vb));
        const std::vector<QString>& paths = byScope.at(EQBandKey{c.type, c.vb});
        ASSERT_EQ(paths.size(), c.groups);
        EXPECT_EQ(paths, TablePaths("P", c.type, c.vb));
        const std::map<QString, int32_t>* circuits = manager->BandCircuits("P", EQBandKey{c.type, c.vb});
        ASSERT_NE(circuits, nullptr);
        EXPECT_EQ(*circuits, (std::map<QString, int32_t>{{"S1", c.vb}, {"S2", c.vb}, {"S3", c.vb}}));
        for (const QString& path : paths) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(path.contains("/Band "), std::string(c.type) == "PEQ");
            EXPECT_EQ(Count(path), 3); // made on first use, counted already
        }
    }
    // Bound to the band pool's parameter: the Q rows drive "q"; filters carry no index.
    EXPECT_TRUE(Binds("AG/P/PEQ/Band 2/Q_Number", "S2", "PEQ", 2, "q", "number"));
    EXPECT_TRUE(Binds("AG/P/PEQ/Band 2/Q_String", "S2", "PEQ", 2, "q", "string"));
    EXPECT_FALSE(Binds("AG/P/PEQ/Band 2/Q_Number", "S2", "PEQ", 3, "q", "number"));
    EXPECT_TRUE(Binds("AG/P/HPF/Frequency_Number", "S3", "HPF", 0, "frequency", "number"));
    EXPECT_EQ(manager->DeviceClassCache().at("S1"), Model());

    // The group-enable action group exists and binds nothing while no band is allocated.
    EXPECT_EQ(manager->GetGroupEnableAGPath("P"), "AG/P/GroupEnable_Number");
    EXPECT_TRUE(ags().HasActionGroup(Key("AG/P/GroupEnable_Number")));
    EXPECT_EQ(Count("AG/P/GroupEnable_Number"), 0);
}

TEST_F(EQActionGroupManagerTest, APerBandGroupBindsItsBandsCircuitsAtItsFirstUseAndFollowsThemFromThen)
{
    ThreeCircuits();
    const QString gain = "AG/P/PEQ/Band 3/Gain_Number", q = "AG/P/PEQ/Band 3/Q_Number";
    // There by name, its bindings counted, not made yet: a tick has nothing to do with it.
    ASSERT_TRUE(ags().HasActionGroup(Key(gain)));
    EXPECT_TRUE(ags().IsDeferred(Key(gain)));
    EXPECT_EQ(ags().FindActionGroup(Key(gain)), nullptr);
    EXPECT_EQ(Count(gain), 3);
    EXPECT_FALSE(manager->IsBound(gain));
    // Its name is taken all the same.
    EXPECT_FALSE(MakeOutside(gain));

    // A circuit moving to another physical band before the group's first use: only the band's
    // record changes.
    ASSERT_TRUE(available().SetAssignment("P", "PEQ", 3, {"S3", 7}));
    Scan();
    EXPECT_EQ(ags().FindActionGroup(Key(gain)), nullptr);
    EXPECT_EQ(manager->BandCircuits("P", EQBandKey{"PEQ", 3})->at("S3"), 7);

    // Subscribing is a use: the group is made, bound to the band's circuits as they stand.
    ASSERT_TRUE(ags().SubscribeActionGroup(Key(gain), [](const std::string&, const std::string&) {}));
    EXPECT_FALSE(ags().IsDeferred(Key(gain)));
    EXPECT_TRUE(manager->IsBound(gain));
    ASSERT_NE(ags().FindActionGroup(Key(gain)), nullptr);
    EXPECT_EQ(ags().FindActionGroup(Key(gain))->GetBindingCount(), 3);
    EXPECT_TRUE(Binds(gain, "S3", "PEQ", 7, "gain", "number"));
    EXPECT_FALSE(Binds(gain, "S3", "PEQ", 3, "gain", "number"));
    // The band's other groups wait for their own use.
    EXPECT_FALSE(manager->IsBound(q));
    EXPECT_EQ(ags().FindActionGroup(Key(q)), nullptr);

    // From then on a rescan keeps the bound group's bindings with the band.
    ASSERT_TRUE(available().SetAssignment("P", "PEQ", 3, {"S3", 3}));
    Scan();
    EXPECT_TRUE(Binds(gain, "S3", "PEQ", 3, "gain", "number"));
    EXPECT_FALSE(Binds(gain, "S3", "PEQ", 7, "gain", "number"));
    EXPECT_EQ(ags().FindActionGroup(Key(gain))->GetBindingCount(), 3);
    ags().UnsubscribeActionGroup(Key(gain));

    // A manager that goes takes the groups it never made with it: nothing calls back into it.
    manager.reset();
    EXPECT_FALSE(ags().IsDeferred(Key(q)));
    EXPECT_FALSE(ags().HasActionGroup(Key(q)));
    QString value;
    EXPECT_FALSE(ags().GetActionGroupValue(Key(q), value));
    EXPECT_TRUE(ags().HasActionGroup(Key(gain))); // the one made stays
}

TEST_F(EQActionGroupManagerTest, AnUnchangedScopeIsRescannedWithoutAnExecutorCall)
{
    ThreeCircuits();
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
    Scan();
    ASSERT_EQ(Count("AG/P/GroupEnable_Number"), 3);
    // Taken away behind the manager's back: a rescan that called the executor would put them back.
    QJsonArray failures;
    const QString s1 = EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(), Model(),
                                                             "peqBandPool", 1, "groupEnable");
    ASSERT_TRUE(ags().RemoveFromActionGroup(Key("AG/P/GroupEnable_Number"), {{"S1", "S1", s1, "number"}}, failures));
    const QString gain = EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(), Model(),
                                                               "peqBandPool", 1, "gain");
    ASSERT_TRUE(
        ags().RemoveFromActionGroup(Key("AG/P/PEQ/Band 1/Gain_Number"), {{"S1", "S1", gain, "number"}}, failures));

    SettleLog();
    LogDelta scanned("Scanned");
    LogDelta adds("EQActionGroupManager::AddCircuit");
    LogDelta removes("EQActionGroupManager::RemoveCircuit");
    LogDelta created("Creating");
    LogDelta unmanaged("No EQ Managed AGs for scopeID=P", 'D');
    Scan();
    EXPECT_EQ(scanned.Count(), 0);
    EXPECT_EQ(adds.Count(), 0);
    EXPECT_EQ(removes.Count(), 0);
    EXPECT_EQ(created.Count(), 0);
    EXPECT_EQ(unmanaged.Count(), 1);
    EXPECT_EQ(Count("AG/P/GroupEnable_Number"), 2);
    EXPECT_EQ(Count("AG/P/PEQ/Band 1/Gain_Number"), 2);
}

TEST_F(EQActionGroupManagerTest, AllocatingAnAvailableBandBindsItsGroupEnableOnly)
{
    ThreeCircuits();
    const auto perBandBefore = manager->PerBandAGsByScope();
    SettleLog();
    LogDelta scanned("  Scanned GroupAGs for scopeP- added:3removed:0", 'D');
    LogDelta perBand("  Scanned AG");
    LogDelta created("  Creating per-band AGs");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 5, false));
    Scan();
    EXPECT_EQ(scanned.Count(), 1);
    EXPECT_EQ(perBand.Count(), 0);
    EXPECT_EQ(created.Count(), 0);
    EXPECT_EQ(manager->PerBandAGsByScope(), perBandBefore);
    EXPECT_EQ(Count("AG/P/GroupEnable_Number"), 3);
    for (const char* circuit : {"S1", "S2", "S3"})
        EXPECT_TRUE(Binds("AG/P/GroupEnable_Number", circuit, "PEQ", 5, "groupEnable", "number")) << circuit;
    const GroupEnableAGInfo& info = manager->GroupEnableAGs().at("P");
    EXPECT_EQ(info.bindings.size(), 3u);
    EXPECT_EQ(info.bindings.begin()->groupId, "P");
    EXPECT_EQ(Count("AG/P/PEQ/Band 5/Gain_Number"), 3);
}

TEST_F(EQActionGroupManagerTest, AMovedPhysicalBandIsUnboundThenBoundAgain)
{
    ThreeCircuits();
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    Scan();
    ASSERT_TRUE(allocated().SetAssignment("P", "PEQ", 2, {"S1", 5}));
    SettleLog();
    LogDelta perBand("  Scanned AGAG/P/PEQ/Band 2/Frequency_String- added:0removed:0updated:1", 'D');
    LogDelta group("  Scanned GroupAGs for scopeP- added:1removed:1", 'D');
    Scan();
    EXPECT_EQ(perBand.Count(), 1);
    EXPECT_EQ(group.Count(), 1);
    for (const QString& path : TablePaths("P", "PEQ", 2)) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(Count(path), 3);
    }
    EXPECT_EQ(manager->BandCircuits("P", EQBandKey{"PEQ", 2})->at("S1"), 5);
    EXPECT_TRUE(Binds("AG/P/PEQ/Band 2/Gain_Number", "S1", "PEQ", 5, "gain", "number"));
    EXPECT_FALSE(Binds("AG/P/PEQ/Band 2/Gain_Number", "S1", "PEQ", 2, "gain", "number"));
    EXPECT_TRUE(Binds("AG/P/GroupEnable_Number", "S1", "PEQ", 5, "groupEnable", "number"));
    EXPECT_FALSE(Binds("AG/P/GroupEnable_Number", "S1", "PEQ", 2, "groupEnable", "number"));
    EXPECT_EQ(Count("AG/P/GroupEnable_Number"), 3);
}

// A rescan passes over a band whose assignments are as at the last one; a record changed in between
// by other calls is not taken for such a band.
TEST_F(EQActionGroupManagerTest, ARecordChangedBetweenRescansIsBroughtBackToTheBand)
{
    ThreeCircuits();
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    Scan();
    const EQBandKey band{"PEQ", 2};
    ASSERT_EQ(manager->BandCircuits("P", band)->size(), 3u);
    const std::optional<VirtualBand> stored = allocated().FindBand("P", "PEQ", 2);
    ASSERT_TRUE(stored);
    VirtualBand scoped = *stored;
    scoped.groupId = "P";

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a circuit taken out of the record", [&] { manager->RemoveCircuitFromPerBandAGs("P", scoped, "S2", 2); }},
        {"a circuit's band changed in the record",
         [&] {
             manager->RemoveCircuitFromPerBandAGs("P", scoped, "S3", 2);
             manager->AddCircuitToPerBandAGs("P", scoped, {"S3", 9});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Scan();
        const std::map<QString, int32_t>* circuits = manager->BandCircuits("P", band);
        ASSERT_NE(circuits, nullptr);
        EXPECT_EQ(*circuits, (std::map<QString, int32_t>{{"S1", 2}, {"S2", 2}, {"S3", 2}}));
        EXPECT_TRUE(Binds("AG/P/PEQ/Band 2/Gain_Number", "S2", "PEQ", 2, "gain", "number"));
        EXPECT_TRUE(Binds("AG/P/PEQ/Band 2/Gain_Number", "S3", "PEQ", 2, "gain", "number"));
        EXPECT_FALSE(Binds("AG/P/PEQ/Band 2/Gain_Number", "S3", "PEQ", 9, "gain", "number"));
    }
}

TEST_F(EQActionGroupManagerTest, ADeletedCircuitIsUnboundByItsCachedClassThenForgotten)
{
    ThreeCircuits();
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
    Scan();
    position->RemoveSpeakers({layer().GetSpeaker("S3")}, true, false);
    ASSERT_EQ(layer().GetSpeaker("S3"), nullptr);
    Scan();
    EXPECT_EQ(Count("AG/P/GroupEnable_Number"), 2);
    EXPECT_EQ(Count("AG/P/PEQ/Band 1/Gain_Number"), 2);
    EXPECT_EQ(manager->BandCircuits("P", EQBandKey{"PEQ", 1})->count("S3"), 0u);

    SettleLog();
    LogDelta dropped("Removing device class cache for deleted circuitS3", 'D');
    manager->CleanupDeletedCircuits();
    EXPECT_EQ(dropped.Count(), 1);
    EXPECT_EQ(manager->DeviceClassCache().count("S3"), 0u);
    EXPECT_EQ(manager->DeviceClassCache().size(), 2u);

    // Once forgotten, a removal cannot build its paths: it warns and keeps the record.
    manager->RegisterEQManagedAG("P", Key("AG/P/Managed"), {{"gain", "number"}});
    SettleLog();
    LogDelta uncached("Device class not cached for circuit:S3", 'W');
    manager->RemoveCircuitFromGroupEnableAG("P", "P", "S3", 1, "PEQ");
    manager->RemoveCircuitFromEQManagedAG("P", "P", "S3", 1, "PEQ");
    EXPECT_EQ(uncached.Count(), 2);

    // Nothing cached: nothing to say.
    manager->CleanupAll();
    SettleLog();
    LogDelta checking("CleanupDeletedCircuits: Checking");
    manager->CleanupDeletedCircuits();
    EXPECT_EQ(checking.Count(), 0);
}

TEST_F(EQActionGroupManagerTest, VanishedBandsAndScopesLoseTheirGroups)
{
    ThreeCircuits();
    manager->ScanGroupForChanges("G", {"G"}, GroupLevel::SystemGroup);
    ASSERT_TRUE(ags().HasActionGroup(Key("AG/G/GroupEnable_Number")));

    // A band gone from the scope: its groups go, the others stay.
    ASSERT_TRUE(available().TakeBand("P", "PEQ", 24).has_value());
    SettleLog();
    LogDelta orphan("  Destroying orphaned per-band AGs for VB24bandType=PEQscopeID=P", 'D');
    Scan();
    EXPECT_EQ(orphan.Count(), 1);
    for (const QString& path : TablePaths("P", "PEQ", 24))
        EXPECT_FALSE(ags().HasActionGroup(Key(path))) << path.toStdString();
    EXPECT_EQ(manager->BandCircuits("P", EQBandKey{"PEQ", 24}), nullptr);
    EXPECT_EQ(manager->PerBandAGsByScope().at("P").count(EQBandKey{"PEQ", 24}), 0u);
    EXPECT_TRUE(ags().HasActionGroup(Key("AG/P/PEQ/Band 23/Gain_Number")));

    // Only the valid scopes keep theirs.
    SettleLog();
    LogDelta destroyed("DestroyOrphanedScopes: destroyed1orphaned scopes", 'D');
    manager->DestroyOrphanedScopes({"P"});
    EXPECT_EQ(destroyed.Count(), 1);
    EXPECT_FALSE(ags().HasActionGroup(Key("AG/G/GroupEnable_Number")));
    EXPECT_FALSE(ags().HasActionGroup(Key("AG/G/PEQ/Band 1/Gain_Number")));
    EXPECT_FALSE(ags().HasActionGroup(Key("AG/G/HPF/Frequency_String")));
    EXPECT_EQ(manager->PerBandAGsByScope().count("G"), 0u);
    EXPECT_EQ(manager->GroupEnableAGs().count("G"), 0u);
    EXPECT_TRUE(ags().HasActionGroup(Key("AG/P/GroupEnable_Number")));

    manager->CleanupAll();
    EXPECT_TRUE(manager->PerBandAGsByScope().empty());
    EXPECT_TRUE(manager->GroupEnableAGs().empty());
    EXPECT_EQ(manager->PerBandAGCount(), 0u);
    EXPECT_FALSE(ags().HasActionGroup(Key("AG/P/GroupEnable_Number")));
}

TEST_F(EQActionGroupManagerTest, EachCircuitOfASymmetricSetIsBoundThroughItsOwnGroup)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr p1 = AddPosition(group, "P1");
    const VALPositionPtr p2 = AddPosition(group, "P2");
    Add(p1, "S1");
    Add(p2, "S2");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P1", GroupLevel::Position, "PEQ", 1, false));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P2", GroupLevel::Position, "PEQ", 1, false));
    const QString managed = Key("AG/SET/Gain");
    ASSERT_TRUE(MakeOutside("AG/SET/Gain"));
    manager->RegisterEQManagedAG("SET", managed, {{"gain", "number"}, {"enable", "number"}});

    Scan("SET", {"P1", "P2"});
    EXPECT_EQ(ags().GetBindingCount(managed), 4);
    EXPECT_EQ(manager->EQManagedAGs().at("SET").bindings.size(), 2u);
    EXPECT_EQ(Count("AG/SET/GroupEnable_Number"), 2);
    EXPECT_EQ(Count("AG/SET/PEQ/Band 1/Gain_Number"), 2);
    SettleLog();
    LogDelta again("Scanned");
    Scan("SET", {"P1", "P2"});
    EXPECT_EQ(again.Count(), 0);

    // Freed in one group: only that circuit's bands go.
    ASSERT_TRUE(eq().ConvertAllocatedToAvailable("P2", GroupLevel::Position, "PEQ", 1, false));
    Scan("SET", {"P1", "P2"});
    EXPECT_EQ(ags().GetBindingCount(managed), 2);
    EXPECT_EQ(Count("AG/SET/GroupEnable_Number"), 1);

    // The last registration gone, the scope's entry goes with its records.
    manager->UnregisterEQManagedAG("SET", managed);
    EXPECT_EQ(manager->EQManagedAGs().count("SET"), 0u);
    manager->UnregisterEQManagedAG("NONE", managed);
}

TEST_F(EQActionGroupManagerTest, AGroupEnableGroupThatCouldNotBeMadeIsMadeAtTheNextRescan)
{
    position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "HPF", 1, false));
    // The name is taken: the creation fails and leaves an entry without a path.
    const QString key = Key("AG/P/GroupEnable_Number");
    ASSERT_TRUE(MakeOutside("AG/P/GroupEnable_Number"));
    SettleLog();
    LogDelta refused("CreateGroupEnableAG: Failed to create AG:AG/P/GroupEnable_Number", 'W');
    Scan();
    EXPECT_EQ(refused.Count(), 1);
    EXPECT_EQ(manager->GroupEnableAGs().at("P").agPath, "");
    EXPECT_EQ(manager->GetGroupEnableAGPath("P"), "");

    ASSERT_TRUE(ags().RemoveActionGroup(key));
    SettleLog();
    LogDelta creating("  Creating Group AG for scopeID=P", 'D');
    Scan();
    EXPECT_EQ(creating.Count(), 1);
    EXPECT_EQ(manager->GetGroupEnableAGPath("P"), "AG/P/GroupEnable_Number");
    EXPECT_EQ(ags().GetBindingCount(key), 1);
    EXPECT_TRUE(Binds("AG/P/GroupEnable_Number", "S1", "HPF", 0, "groupEnable", "number"));
}

TEST_F(EQActionGroupManagerTest, BandStatesMergeTheScopesGroupsAndExpectOnlyReadWriteBands)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr p1 = AddPosition(group, "P1");
    const VALPositionPtr p2 = AddPosition(group, "P2");
    Add(p1, "S1");
    Add(p2, "S2");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P1", GroupLevel::Position, "PEQ", 1, false));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P2", GroupLevel::Position, "HPF", 1, false));
    const std::vector<EQBandTypeState> states = manager->CollectBandStates({"P1", "P2", "P1_MAINS"});
    ASSERT_EQ(states.size(), 3u);
    struct Case {
        const char* type;
        std::size_t bands;
        std::vector<QString> firstBandCircuits; // merged in group order
        std::vector<EQBindingRecord> expected;
    };
    const Case cases[] = {
        // P1_MAINS holds a read-only copy of P1's band: merged, but expects nothing.
        {"PEQ", 24, {"S1", "S2", "S1"}, {{"S1", "P1", 1, "PEQ"}}},
        {"HPF", 1, {"S1", "S2", "S1"}, {{"S2", "P2", 1, "HPF"}}},
        {"LPF", 1, {"S1", "S2", "S1"}, {}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type);
        EXPECT_EQ(states[i].bandType, c.type);
        EXPECT_EQ(states[i].bands.size(), c.bands);
        std::vector<QString> circuits;
        for (const PBAssignment& a : states[i].bands.begin()->second.assignments)
            circuits.push_back(a.circuitId);
        EXPECT_EQ(circuits, c.firstBandCircuits);
        EXPECT_EQ(std::vector<EQBindingRecord>(states[i].expectedBindings.begin(), states[i].expectedBindings.end()),
                  c.expected);
    }

    // A number held by a group's allocated band and by one of its available bands: the allocated
    // band's comes first, with the available one's assignments behind its own.
    VirtualBand held;
    held.groupId = "P1";
    held.bandType = "PEQ";
    held.vbNumber = 30;
    held.isAllocated = true;
    held.assignments = {{"S1", 9}};
    eq().GetAllocatedBandStore().AddBand(held, false);
    VirtualBand free = held;
    free.isAllocated = false;
    free.assignments = {{"S2", 8}};
    eq().GetAvailableBandStore().AddBand(free);
    const std::vector<EQBandTypeState> again = manager->CollectBandStates({"P1", "P2"});
    const VirtualBand& merged = again[0].bands.at(30);
    EXPECT_TRUE(merged.isAllocated);
    ASSERT_EQ(merged.assignments.size(), 2u);
    EXPECT_EQ(merged.assignments[0].circuitId, "S1");
    EXPECT_EQ(merged.assignments[1].circuitId, "S2");
    EXPECT_EQ(again[0].expectedBindings.count(EQBindingRecord{"S1", "P1", 9, "PEQ"}), 1u);
}

namespace {

// What a scope's rescan reads of each band: the bands whose stored bands changed since its last
// rescan are copied, the others only named. Which ones, per band type: "copied" and "named".
struct ReadBands {
    std::map<std::string, std::vector<int32_t>> copied;
    std::map<std::string, std::size_t> named;
    bool operator==(const ReadBands&) const = default;
};
ReadBands Read(const std::vector<EQBandTypeState>& states)
{
    ReadBands read;
    for (const EQBandTypeState& state : states) {
        const std::string type = state.bandType.toStdString();
        for (const auto& [vb, band] : state.bands) {
            read.copied[type].push_back(vb);
            EXPECT_TRUE(state.revisions.contains(vb)) << type << " " << vb;
        }
        read.named[type] = state.unchanged.size();
        EXPECT_TRUE(std::is_sorted(state.unchanged.begin(), state.unchanged.end()));
    }
    return read;
}

} // namespace

TEST_F(EQActionGroupManagerTest, ARescanCopiesOnlyTheBandsThatChangedSinceTheScopesLast)
{
    ThreeCircuits();
    const ReadBands asScanned{{}, {{"PEQ", 24}, {"HPF", 1}, {"LPF", 1}}};
    EXPECT_EQ(Read(manager->CollectBandStates("P", {"P"})), asScanned);
    // Without a scope, for a scope never scanned, or for other groups: every band is copied.
    std::vector<int32_t> all(24);
    std::iota(all.begin(), all.end(), 1);
    const ReadBands everything{{{"PEQ", all}, {"HPF", {1}}, {"LPF", {1}}}, {{"PEQ", 0}, {"HPF", 0}, {"LPF", 0}}};
    EXPECT_EQ(Read(manager->CollectBandStates({"P"})), everything);
    EXPECT_EQ(Read(manager->CollectBandStates("Q", {"P"})), everything);
    EXPECT_EQ(Read(manager->CollectBandStates("P", {"P", "P_MAINS"})), everything);

    struct Case {
        const char* what;
        std::function<void()> change;
        ReadBands next; // what the rescan after the change reads
    };
    const Case cases[] = {
        {"a band allocated: it leaves one store for the other",
         [&] { ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 3, false)); },
         {{{"PEQ", {3}}}, {{"PEQ", 23}, {"HPF", 1}, {"LPF", 1}}}},
        {"a circuit's band moved",
         [&] {
             ASSERT_TRUE(allocated().SetAssignment("P", "PEQ", 3, {"S1", 7}));
         },
         {{{"PEQ", {3}}}, {{"PEQ", 23}, {"HPF", 1}, {"LPF", 1}}}},
        {"a band stored again as it was",
         [&] { available().AddBand(*available().FindBand("P", "HPF", 1)); },
         {{{"HPF", {1}}}, {{"PEQ", 24}, {"HPF", 0}, {"LPF", 1}}}},
        {"the record of a band changed by another call",
         [&] {
             const VirtualBand band = *available().FindBand("P", "PEQ", 5);
             manager->RemoveCircuitFromPerBandAGs("P", band, "S2",
                                                  available().PeekAssignment("P", "PEQ", 5, "S2")->physicalIndex);
         },
         {{{"PEQ", {5}}}, {{"PEQ", 23}, {"HPF", 1}, {"LPF", 1}}}},
        {"nothing", [] {}, asScanned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(Read(manager->CollectBandStates("P", {"P"})), c.next);
        Scan();
        // Scanned: nothing changed since, and what the scan bound follows the stores.
        EXPECT_EQ(Read(manager->CollectBandStates("P", {"P"})), asScanned);
        EXPECT_EQ(manager->PerBandAGsByScope().at("P").size(), 26u);
        for (const EQBandTypeState& state : manager->CollectBandStates({"P"}))
            for (const auto& [vb, band] : state.bands) {
                const std::map<QString, int32_t>* circuits = manager->BandCircuits("P", EQBandKey{state.bandType, vb});
                ASSERT_NE(circuits, nullptr);
                std::map<QString, int32_t> expected;
                for (const PBAssignment& a : band.assignments)
                    expected.try_emplace(a.circuitId, a.physicalIndex);
                EXPECT_EQ(*circuits, expected) << state.bandType.toStdString() << " " << vb;
            }
    }
    EXPECT_TRUE(Binds("AG/P/PEQ/Band 3/Gain_Number", "S1", "PEQ", 7, "gain", "number"));
    const PBAssignment* s2 = available().PeekAssignment("P", "PEQ", 5, "S2");
    ASSERT_NE(s2, nullptr);
    EXPECT_TRUE(Binds("AG/P/PEQ/Band 5/Gain_Number", "S2", "PEQ", s2->physicalIndex, "gain", "number"));
}

TEST_F(EQActionGroupManagerTest, RecordsFollowWhatWasAttemptedAndCleanupKeepsRegistrations)
{
    ThreeCircuits();
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "LPF", 1, false));
    Scan();
    ASSERT_EQ(manager->GroupEnableAGs().at("P").bindings.size(), 6u);

    // A second creation is refused and the first entry keeps its records.
    SettleLog();
    LogDelta twice("CreateGroupEnableAG: Failed to create AG:AG/P/GroupEnable_Number", 'W');
    manager->CreateGroupEnableAG("P", GroupLevel::Position);
    EXPECT_EQ(twice.Count(), 1);
    EXPECT_EQ(manager->GroupEnableAGs().at("P").bindings.size(), 6u);

    struct Removal {
        const char* circuit;
        int32_t index;
        const char* type;
        std::size_t left;
        int bound;
    };
    // A band type selects one record; none selects every record of the circuit.
    for (const Removal& r :
         {Removal{"S1", 1, "LPF", 5, 5}, Removal{"S1", 2, "PEQ", 5, 5}, Removal{"S2", 0, "", 3, 3}}) {
        SCOPED_TRACE(std::string(r.circuit) + " " + r.type);
        manager->RemoveCircuitFromGroupEnableAG("P", "P", r.circuit, r.index, r.type);
        EXPECT_EQ(manager->GroupEnableAGs().at("P").bindings.size(), r.left);
        EXPECT_EQ(Count("AG/P/GroupEnable_Number"), r.bound);
    }

    // The venue's EQ-managed bindings go before a reload; the registration stays.
    const QString managed = Key("AG/Venue/Enable");
    ASSERT_TRUE(MakeOutside("AG/Venue/Enable"));
    manager->RegisterEQManagedAG("VENUE_GUID", managed, {{"enable", "number"}});
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("VENUE_GUID", GroupLevel::Venue, "HPF", 1, false));
    manager->ScanGroupForChanges("VENUE_GUID", {"VENUE_GUID"}, GroupLevel::Venue);
    ASSERT_EQ(ags().GetBindingCount(managed), 3);
    manager->CleanupAll();
    EXPECT_EQ(ags().GetBindingCount(managed), 0);
    ASSERT_EQ(manager->EQManagedAGs().count("VENUE_GUID"), 1u);
    EXPECT_TRUE(manager->EQManagedAGs().at("VENUE_GUID").bindings.empty());
    EXPECT_EQ(manager->EQManagedAGs().at("VENUE_GUID").ags.count(managed), 1u);
    EXPECT_TRUE(manager->DeviceClassCache().empty());
}

TEST_F(EQActionGroupManagerTest, TheDumpListsBandsInTypeOrderWithinItsLimits)
{
    {
        // Nothing at the program's Debug level.
        SettleLog();
        LogDelta nothing("EQ ACTION GROUP DUMP");
        manager->DebugPrintAllEQAGs(true, 0, 1);
        EXPECT_EQ(nothing.Count(), 0);
    }
    const VenueTest::TraceLogging trace;
    {
        SettleLog();
        LogDelta zeros("Total Per-Band AGs:0");
        LogDelta managedZero("  Total EQ managed AGs:0");
        LogDelta limit("Max AGs Per Band:1");
        manager->DebugPrintAllEQAGs(true, 0, 1);
        EXPECT_EQ(zeros.Count(), 2); // header and summary
        EXPECT_EQ(managedZero.Count(), 1);
        EXPECT_EQ(limit.Count(), 1);
    }
    ThreeCircuits();
    SettleLog();
    LogDelta omitted("      ... (14 more AGs forPEQVB2 omitted)", 'T');
    LogDelta bound("      Bound Parameters:", 'T');
    LogDelta total("  Total Per-Band AGs:370", 'T');
    LogDelta bandsOmitted("  ... (24 more bands omitted)", 'T');
    manager->DebugPrintAllEQAGs(true, 2, 1);
    EXPECT_EQ(omitted.Count(), 0); // only HPF and LPF fit two bands
    EXPECT_EQ(bandsOmitted.Count(), 1);
    EXPECT_EQ(total.Count(), 1);
    EXPECT_EQ(bound.Count(), 2);
    manager->DebugPrintAllEQAGs(false, 0, 1);
    EXPECT_EQ(omitted.Count(), 1);
    EXPECT_EQ(bound.Count(), 2);

    // Each scope shown with its kind.
    manager->ScanGroupForChanges("VENUE_GUID", {"VENUE_GUID"}, GroupLevel::Venue);
    manager->ScanGroupForChanges("P_MAINS", {"P_MAINS"}, GroupLevel::Section);
    manager->ScanGroupForChanges("G", {"G"}, GroupLevel::SystemGroup);
    manager->ScanGroupForChanges("XYZ", {"XYZ"}, GroupLevel::Unknown);
    SettleLog();
    std::vector<LogDelta> kinds;
    for (const char* line : {"Scope ID:VENUE_GUID(VENUE)", "Scope ID:G(SYSTEM_GROUP)", "Scope ID:P(POSITION)",
                             "Scope ID:P_MAINS(SECTION)", "Scope ID:XYZ(UNKNOWN)"})
        kinds.emplace_back(line, 'T');
    manager->DebugPrintAllEQAGs(false, 1, 1);
    for (const LogDelta& kind : kinds)
        EXPECT_GE(kind.Count(), 1);
}

} // namespace
