// The EQ action-group dump over the manager's parts: nothing below Trace, the counts of what each
// part tracks, and each scope named with its kind.
#include "eqagdebugdump.h"
#include "eqtestservices.h"

#include "eqbindingsupport.h"
#include "eqperbandags.h"
#include "eqscopebindings.h"

#include "eqpartsfixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace EQTest;
using VenueTest::LogDelta;
using VenueTest::SettleLog;

namespace {

// Each test builds the scope bindings and the per-band groups over one shared binding support,
// then hands all three to a dump. The dump reads them by reference, so they are declared before it
// and outlive it. The first test asks for scope kinds directly; the second fills the parts, then
// prints below Trace and at Trace.
class EQAGDebugDumpTest : public EQPartsFixture {};

TEST_F(EQAGDebugDumpTest, ScopesAreNamedWithTheirKind)
{
    ThreeCircuits();
    MakeUserGroup("U", "User group");
    EQBindingSupport support{EQTest::ProcessServices()};
    EQScopeBindings scopes(ags(), eq(), support);
    EQPerBandAGs perBand(ags(), support);
    const EQAGDebugDump dump(ags(), support, scopes, perBand);
    struct Case {
        const char* scope;
        const char* kind;
    };
    for (const Case& c : {Case{"VENUE_GUID", "VENUE"}, Case{"G", "SYSTEM_GROUP"}, Case{"P", "POSITION"},
                          Case{"U", "USER_GROUP"}, Case{"P_MAINS", "SECTION"}, Case{"XYZ", "UNKNOWN"}}) {
        SCOPED_TRACE(c.scope);
        EXPECT_EQ(dump.ScopeKind(c.scope).toStdString(), c.kind);
    }
}

TEST_F(EQAGDebugDumpTest, TheDumpCountsWhatEachPartTracksAtTraceOnly)
{
    ThreeCircuits();
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
    EQBindingSupport support{EQTest::ProcessServices()};
    EQScopeBindings scopes(ags(), eq(), support);
    EQPerBandAGs perBand(ags(), support);
    scopes.CreateGroupEnableAG("P", GroupLevel::Position);
    scopes.AddCircuitToGroupEnableAG("P", "P", "S1");
    VirtualBand band;
    band.groupId = "P";
    band.bandType = "HPF";
    band.vbNumber = 1;
    // Two circuits make each per-band group count 2, which keeps its line apart from the
    // group-enable group's count of 1.
    band.assignments = {{"S1", 1}, {"S2", 1}};
    perBand.CreatePerBandAGs(band);
    const std::size_t rows = perBand.PerBandAGCount();
    ASSERT_GT(rows, 0u);
    const EQAGDebugDump dump(ags(), support, scopes, perBand);
    {
        SettleLog();
        LogDelta nothing("EQ ACTION GROUP DUMP");
        dump.Print(true, 0, 0);
        EXPECT_EQ(nothing.Count(), 0);
    }
    const VenueTest::TraceLogging trace;
    SettleLog();
    LogDelta perBandTotal("Total Per-Band AGs:" + std::to_string(rows), 'T');
    LogDelta groupTotal("Total Group AGs:1", 'T');
    // The cache is keyed by circuit: S1 entered it when its group enable was bound, while S2
    // stands only in per-band groups that have not been bound.
    LogDelta cached("Cached Device Classes:1", 'T');
    LogDelta scope("Scope ID:P(POSITION)", 'T');
    // The per-band groups are not made yet: counted as they would bind, two circuits each.
    LogDelta deferred("      Bindings:2", 'T');
    LogDelta groupEnable("  Bindings:1", 'T');
    // Zero limits omit nothing, so each of the per-band groups prints its own bindings line.
    dump.Print(false, 0, 0);
    EXPECT_EQ(perBandTotal.Count(), 2); // header and summary
    EXPECT_EQ(groupTotal.Count(), 2);
    EXPECT_EQ(cached.Count(), 1);
    EXPECT_EQ(scope.Count(), 2); // its per-band and its group section
    EXPECT_EQ(deferred.Count(), static_cast<int>(rows));
    EXPECT_EQ(groupEnable.Count(), 1);
    // Reading a group's value would count as its first use and make it; finding none shows that
    // the dump counted without binding.
    EXPECT_FALSE(ags().FindActionGroup(Key("AG/P/HPF/Frequency_Number")));
}

} // namespace
