// The scope rescans' group-enable and EQ-managed action groups on the real executor: one edit path
// binds a circuit's read-write bands and unbinds its selected records in both kinds, a speaker not
// known yet or a class not cached asks for a rescan, registrations mark their scope, and a rescan
// leaves the bindings equal to the expected records.
#include "eqscopebindings.h"
#include "eqtestservices.h"

#include "eqbindingsupport.h"

#include "eqpartsfixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace EQTest;

namespace {

const QString GroupEnable = "AG/P/GroupEnable_Number";
const QString Managed = "AG/P/Managed";

class EQScopeBindingsTest : public EQPartsFixture {
protected:
    // P's PEQ 1 and LPF 1 allocated, its group-enable action group made and an EQ-managed one
    // registered that drives a parameter the pools have and one they lack.
    void AllocatedScope()
    {
        ThreeCircuits();
        ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
        ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "LPF", 1, false));
        scopes.CreateGroupEnableAG("P", GroupLevel::Position);
        ASSERT_EQ(scopes.GetGroupEnableAGPath("P"), GroupEnable);
        ASSERT_TRUE(MakeOutside(Managed));
        scopes.RegisterEQManagedAG("P", Key(Managed), {{"groupEnable", "number"}, {"nosuch", "number"}});
        ASSERT_EQ(support.TakeScopesToRescan(), std::set<QString>{"P"});
    }
    std::size_t GroupEnableRecords() const { return scopes.GroupEnableAGs().at("P").bindings.size(); }
    std::size_t ManagedRecords() const { return scopes.EQManagedAGs().at("P").bindings.size(); }

    EQBindingSupport support{EQTest::ProcessServices()};
    EQScopeBindings scopes{ags(), eq(), support};
};

TEST_F(EQScopeBindingsTest, BothKindsBindReadWriteBandsAndUnbindSelectedRecordsAlike)
{
    AllocatedScope();
    struct Step {
        bool groupEnable;
        bool bind;
        const char* circuit;
        int32_t index;
        const char* type;
        std::size_t groupEnableRecords;
        int groupEnableBound;
        std::size_t managedRecords;
        int managedBound;
    };
    const Step steps[] = {
        {true, true, "S1", 0, "", 2, 2, 0, 0},      // PEQ 1 and LPF 1
        {false, true, "S1", 0, "", 2, 2, 2, 2},     // recorded with the path that could be built
        {true, true, "S2", 0, "", 4, 4, 2, 2},      //
        {true, false, "S1", 1, "LPF", 3, 3, 2, 2},  // a band type selects one record
        {true, false, "S2", 0, "", 1, 1, 2, 2},     // none selects every record of the circuit
        {false, false, "S1", 1, "PEQ", 1, 1, 1, 1}, //
        {false, false, "S1", 0, "", 1, 1, 0, 0},    //
        {true, false, "S2", 0, "", 1, 1, 0, 0},     // nothing left to select
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.groupEnable ? "group-enable " : "managed ") + (s.bind ? "bind " : "unbind ") +
                     s.circuit + " " + s.type);
        if (s.groupEnable && s.bind)
            scopes.AddCircuitToGroupEnableAG("P", "P", s.circuit);
        else if (s.groupEnable)
            scopes.RemoveCircuitFromGroupEnableAG("P", "P", s.circuit, s.index, s.type);
        else if (s.bind)
            scopes.AddCircuitToEQManagedAG("P", "P", s.circuit);
        else
            scopes.RemoveCircuitFromEQManagedAG("P", "P", s.circuit, s.index, s.type);
        EXPECT_EQ(GroupEnableRecords(), s.groupEnableRecords);
        EXPECT_EQ(Count(GroupEnable), s.groupEnableBound);
        EXPECT_EQ(ManagedRecords(), s.managedRecords);
        EXPECT_EQ(Count(Managed), s.managedBound);
    }
    // What is left is S1's PEQ 1 band, by its group-enable parameter.
    EXPECT_TRUE(Binds(GroupEnable, "S1", PBPath("PEQ", 1, "Group Enable")));
    EXPECT_FALSE(Binds(GroupEnable, "S1", PBPath("LPF", 0, "Group Enable")));
    EXPECT_EQ(*scopes.GroupEnableAGs().at("P").bindings.begin(), (EQBindingRecord{"S1", "P", 1, "PEQ"}));
    // Nothing here called for a rescan.
    EXPECT_TRUE(support.TakeScopesToRescan().empty());
}

TEST_F(EQScopeBindingsTest, WhatCannotBeDoneNowIsLeftToTheNextRescan)
{
    AllocatedScope();
    struct Case {
        const char* what;
        bool groupEnable;
        bool bind;
        const char* scope;
        const char* circuit;
        bool rescan;
    };
    const Case cases[] = {
        {"a speaker the venue does not know", true, true, "P", "S9", true},
        {"a speaker the venue does not know", false, true, "P", "S9", true},
        {"a class never cached", true, false, "P", "S8", true},
        {"a class never cached", false, false, "P", "S8", true},
        {"a scope without action groups", true, true, "Q", "S1", false},
        {"a scope without action groups", false, false, "Q", "S1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.groupEnable ? " group-enable" : " managed"));
        if (c.groupEnable && c.bind)
            scopes.AddCircuitToGroupEnableAG(c.scope, c.scope, c.circuit);
        else if (c.groupEnable)
            scopes.RemoveCircuitFromGroupEnableAG(c.scope, c.scope, c.circuit, 0, "");
        else if (c.bind)
            scopes.AddCircuitToEQManagedAG(c.scope, c.scope, c.circuit);
        else
            scopes.RemoveCircuitFromEQManagedAG(c.scope, c.scope, c.circuit, 0, "");
        EXPECT_EQ(support.TakeScopesToRescan(), c.rescan ? std::set<QString>{c.scope} : std::set<QString>{});
        EXPECT_EQ(GroupEnableRecords(), 0u);
        EXPECT_EQ(ManagedRecords(), 0u);
    }
    EXPECT_EQ(scopes.GetGroupEnableAGPath("Q"), "");
}

TEST_F(EQScopeBindingsTest, ARescanBindsExactlyTheExpectedRecordsAndRegistrationsMarkTheirScope)
{
    AllocatedScope();
    scopes.AddCircuitToGroupEnableAG("P", "P", "S2");
    ASSERT_EQ(GroupEnableRecords(), 2u);
    // S1's and S3's bands are expected (as if S2 had left the group); S2's two records are stale.
    EQBandTypeState peq;
    peq.bandType = "PEQ";
    peq.expectedBindings = {{"S1", "P", 1, "PEQ"}, {"S3", "P", 1, "PEQ"}};
    EQBandTypeState lpf;
    lpf.bandType = "LPF";
    lpf.expectedBindings = {{"S1", "P", 1, "LPF"}, {"S3", "P", 1, "LPF"}};
    scopes.ScanGroupAGs("P", {"P"}, GroupLevel::Position, {peq, lpf});
    scopes.ScanEQManagedAGs("P", {"P"}, {peq, lpf});
    std::set<EQBindingRecord> expected = peq.expectedBindings;
    expected.insert(lpf.expectedBindings.begin(), lpf.expectedBindings.end());
    EXPECT_EQ(scopes.GroupEnableAGs().at("P").bindings, expected);
    EXPECT_EQ(scopes.EQManagedAGs().at("P").bindings, expected);
    EXPECT_EQ(Count(GroupEnable), 4);
    EXPECT_EQ(Count(Managed), 4);
    EXPECT_FALSE(Binds(GroupEnable, "S2", PBPath("PEQ", 1, "Group Enable")));
    EXPECT_TRUE(Binds(Managed, "S3", PBPath("PEQ", 1, "Group Enable")));

    // A rescan of a scope without a group-enable action group makes one.
    scopes.ScanGroupAGs("G", {"G"}, GroupLevel::SystemGroup, {});
    EXPECT_EQ(scopes.GetGroupEnableAGPath("G"), "AG/G/GroupEnable_Number");
    scopes.DestroyGroupEnableAG("G");
    EXPECT_FALSE(ags().HasActionGroup(Key("AG/G/GroupEnable_Number")));
    EXPECT_EQ(scopes.GroupEnableAGs().count("G"), 0u);

    // Unregistering the last action group of a scope drops the scope and marks it; an unknown
    // scope is left alone.
    scopes.UnregisterEQManagedAG("Q", Key(Managed));
    EXPECT_TRUE(support.TakeScopesToRescan().empty());
    scopes.UnregisterEQManagedAG("P", Key(Managed));
    EXPECT_EQ(scopes.EQManagedAGs().count("P"), 0u);
    EXPECT_EQ(support.TakeScopesToRescan(), std::set<QString>{"P"});
}

// A rescan binds its circuits together; should the executor refuse them together (a group's
// binding limit), as many circuits are bound as one call per circuit binds.
TEST_F(EQScopeBindingsTest, ARescanRefusedWholeBindsCircuitByCircuit)
{
    AllocatedScope();
    const ActionGroupExecutor::Limits before = ags().GetLimits();
    ActionGroupExecutor::Limits limits = before;
    limits.maxBindingsPerGroup = 4; // two circuits of two bands each
    ags().SetLimits(limits);
    EQBandTypeState peq;
    peq.bandType = "PEQ";
    peq.expectedBindings = {{"S1", "P", 1, "PEQ"}, {"S2", "P", 1, "PEQ"}, {"S3", "P", 1, "PEQ"}};
    EQBandTypeState lpf;
    lpf.bandType = "LPF";
    lpf.expectedBindings = {{"S1", "P", 1, "LPF"}, {"S2", "P", 1, "LPF"}, {"S3", "P", 1, "LPF"}};
    scopes.ScanGroupAGs("P", {"P"}, GroupLevel::Position, {peq, lpf});
    ags().SetLimits(before);
    EXPECT_EQ(Count(GroupEnable), 4);
    EXPECT_TRUE(Binds(GroupEnable, "S1", PBPath("PEQ", 1, "Group Enable")));
    EXPECT_TRUE(Binds(GroupEnable, "S2", PBPath("LPF", 1, "Group Enable")));
    EXPECT_FALSE(Binds(GroupEnable, "S3", PBPath("PEQ", 1, "Group Enable")));
}

TEST_F(EQScopeBindingsTest, BeforeAReloadTheVenuesManagedBindingsGoAndEveryRegistrationStays)
{
    ThreeCircuits();
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("VENUE_GUID", GroupLevel::Venue, "HPF", 1, false));
    const QString venueManaged = "AG/Venue/Enable";
    ASSERT_TRUE(MakeOutside(venueManaged));
    ASSERT_TRUE(MakeOutside(Managed));
    scopes.RegisterEQManagedAG("VENUE_GUID", Key(venueManaged), {{"enable", "number"}});
    scopes.RegisterEQManagedAG("P", Key(Managed), {{"enable", "number"}});
    for (const char* circuit : {"S1", "S2", "S3"})
        scopes.AddCircuitToEQManagedAG("VENUE_GUID", "VENUE_GUID", circuit);
    ASSERT_EQ(Count(venueManaged), 3);
    support.TakeScopesToRescan();

    scopes.UnbindVenueEQManagedAGs();
    EXPECT_EQ(Count(venueManaged), 0);
    EXPECT_TRUE(scopes.EQManagedAGs().at("VENUE_GUID").bindings.empty());
    EXPECT_EQ(scopes.EQManagedAGs().at("VENUE_GUID").ags.count(Key(venueManaged)), 1u);
    EXPECT_EQ(support.TakeScopesToRescan(), (std::set<QString>{"P", "VENUE_GUID"}));
}

} // namespace
