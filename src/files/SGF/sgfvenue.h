#pragma once

class GroupRelationBuilder;
class GroupRelationService;
class ParameterService;
class VenueAbstractLayer;
class VenueStructureCoordinator;

// The venue services the design import and refresh work on: the abstract layer the groups are
// made in, the parameter service their values go through, the structure coordinator, and the group
// relations. Handed by the import coordinator to each of its parts; all outlive the coordinator.
struct SgfVenue {
    VenueAbstractLayer& layer;
    ParameterService& parameters;
    VenueStructureCoordinator& structure;
    GroupRelationBuilder& relationBuilder;
    GroupRelationService& relations;
};
