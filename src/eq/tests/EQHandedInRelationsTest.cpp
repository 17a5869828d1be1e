// EQ reads the group relations it was built over, not the process's registry: two band
// allocations over two registries resolve one position into the scope each registry gives it.
#include "eqbandallocationservice.h"
#include "eqservices.h"
#include "eqsystemcoordinator.h"
#include "eqvdmsaveservice.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venuestructure/GroupRelations/groupregistry.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

namespace {

// One band allocation with its coordinator over a registry of its own.
struct EQOverRegistry {
    explicit EQOverRegistry(GroupRegistry& groups)
        : bands(EQServices{VenueAbstractLayer::GetInstance(), ParameterService::GetInstance(), groups,
                           CapabilityLibraryService::GetInstance()}),
          saves(VenueModelExecutor::GetInstance(), bands),
          coordinator(bands, saves)
    {}
    EQBandAllocationService bands;
    EQVDMSaveService saves;
    EQSystemCoordinator coordinator;
};

TEST(EQHandedInRelationsTest, EachCoordinatorResolvesScopesFromItsOwnRegistry)
{
    GroupRegistry left;
    left.AddRelations("symmetric_set", "SET-L", "position", {"P1", "P2"});
    GroupRegistry right;
    right.AddRelations("symmetric_set", "SET-R", "position", {"P1", "P3", "P4"});
    // A set whose id sorts first, in the right registry only.
    right.AddRelations("symmetric_set", "A-SET", "position", {"P4"});
    EQOverRegistry onLeft(left);
    EQOverRegistry onRight(right);

    const struct {
        const EQOverRegistry& eq;
        const char* group;
        GroupLevel level;
        QString scope;
        QStringList groups;
    } cases[] = {
        {onLeft, "P1", GroupLevel::Position, "SET-L", {"P1", "P2"}},
        {onRight, "P1", GroupLevel::Position, "SET-R", {"P1", "P3", "P4"}},
        {onLeft, "P1_SUBS", GroupLevel::Section, "SET-L_SUBS", {"P1_SUBS", "P2_SUBS"}},
        {onRight, "P3_MAINS", GroupLevel::Section, "SET-R_MAINS", {"P1_MAINS", "P3_MAINS", "P4_MAINS"}},
        {onRight, "P4", GroupLevel::Position, "A-SET", {"P4"}},
        // In no set of its registry: its own scope.
        {onLeft, "P3", GroupLevel::Position, "P3", {"P3"}},
        {onLeft, "P4_MAINS", GroupLevel::Section, "P4_MAINS", {"P4_MAINS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const ScopeAndGroups scope = c.eq.coordinator.ResolveScopeAndGroups(c.group, c.level);
        EXPECT_EQ(scope.scopeId, c.scope);
        EXPECT_EQ(scope.groupIds, c.groups);
        if (c.level == GroupLevel::Position) {
            EXPECT_EQ(SmallestSymmetricSet(c.eq.bands.Services().groups, c.group), c.scope == c.group ? "" : c.scope);
        }
    }
    // The process's registry was neither read for a set nor written.
    EXPECT_TRUE(GroupRegistry::GetInstance().GetRelated("symmetric_set", "SET-L", "position").empty());
    EXPECT_TRUE(GroupRegistry::GetInstance().GetRelated("position", "P1", "symmetric_set").empty());
}

} // namespace
