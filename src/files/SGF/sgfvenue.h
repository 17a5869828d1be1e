#pragma once

class CapabilityLibraryService;
class GroupRelationBuilder;
class GroupRelationService;
class ParameterService;
class VenueAbstractLayer;
class VenueStructureCoordinator;

// The venue services the design import and refresh work on: the abstract layer the groups are
// made in, the parameter service their values go through, the structure coordinator, the group
// relations, and the capability library that says which device classes each group type takes.
// Built by the program's start-up (or a test) and handed by the import coordinator to each of its
// parts; all outlive the coordinator.
struct SgfVenue {
    VenueAbstractLayer& layer;
    ParameterService& parameters;
    VenueStructureCoordinator& structure;
    GroupRelationBuilder& relationBuilder;
    GroupRelationService& relations;
    const CapabilityLibraryService& library;
};
