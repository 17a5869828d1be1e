/*
 * Provides two fixed tables about relations between scopes: which ones are bidirectional, and
 * which further ones follow from a given one. Both use the directed key made by RelationshipKey,
 * so a lookup has to build its key the same way.
 */
#include "VenueLogic/actiongroupscopes.h"

namespace ActionGroupScopes {

// The order of the arguments counts: swapping them gives the key of the opposite relation.
std::string RelationshipKey(const std::string& fromScope, const std::string& toScope)
{
    return fromScope + RelationshipKeySeparator + toScope;
}

} // namespace ActionGroupScopes

using namespace ActionGroupScopes;

// An entry covers its own direction. SYSTEM_GROUP and POSITION are listed both ways, but POSITION
// to CIRCUIT has no reverse entry.
const std::set<std::string>& BidirectionalRelationships()
{
    static const std::set<std::string> types{
        RelationshipKey(SYSTEM_GROUP, POSITION),
        RelationshipKey(POSITION, SYSTEM_GROUP),
        RelationshipKey(POSITION, CIRCUIT),
        RelationshipKey(POSITION, SUBSECTION),
        RelationshipKey(SUBSECTION, POSITION),
        RelationshipKey(SUBSECTION, CIRCUIT),
        RelationshipKey(CIRCUIT, SUBSECTION),
        RelationshipKey(USER_GROUP, CIRCUIT),
        RelationshipKey(SYMMETRIC_SET, POSITION),
        RelationshipKey(SYMMETRIC_CIRCUIT, CIRCUIT),
        RelationshipKey(SYSTEM_GROUP, SYMMETRIC_SET),
        RelationshipKey(SYMMETRIC_SET, SYSTEM_GROUP),
        RelationshipKey(SYSTEM_GROUP, SYMMETRIC_CIRCUIT),
        RelationshipKey(SYMMETRIC_CIRCUIT, SYSTEM_GROUP),
    };
    return types;
}

// Followed step by step, VENUE to SYSTEM_GROUP leads to SYSTEM_GROUP to POSITION, then POSITION to
// SUBSECTION, then SUBSECTION to CIRCUIT. That last one is no key, which ends the chain. New
// entries must not close a loop if such a walk is to end.
const std::unordered_map<std::string, std::unordered_set<std::string>>& RelationshipCascade()
{
    static const std::unordered_map<std::string, std::unordered_set<std::string>> table{
        {RelationshipKey(VENUE, SYSTEM_GROUP),
         {RelationshipKey(SYSTEM_GROUP, POSITION), RelationshipKey(SYSTEM_GROUP, SYMMETRIC_SET),
          RelationshipKey(SYSTEM_GROUP, SYMMETRIC_CIRCUIT)}},
        {RelationshipKey(SYSTEM_GROUP, POSITION),
         {RelationshipKey(POSITION, CIRCUIT), RelationshipKey(POSITION, SUBSECTION)}},
        {RelationshipKey(POSITION, SUBSECTION), {RelationshipKey(SUBSECTION, CIRCUIT)}},
        {RelationshipKey(SYSTEM_GROUP, SYMMETRIC_SET), {RelationshipKey(SYMMETRIC_SET, POSITION)}},
        {RelationshipKey(SYSTEM_GROUP, SYMMETRIC_CIRCUIT), {RelationshipKey(SYMMETRIC_CIRCUIT, CIRCUIT)}},
        {RelationshipKey(VENUE, USER_GROUP), {RelationshipKey(USER_GROUP, CIRCUIT)}},
    };
    return table;
}
