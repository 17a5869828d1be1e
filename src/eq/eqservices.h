#pragma once

class CapabilityLibraryService;
class GroupRegistry;
class ParameterService;
class VenueAbstractLayer;

// The venue-side services EQ reads and writes through: the layer's groups and speakers, the
// device parameters, the group relations and the capability library's band pools. Handed in by
// the start-up wiring (or a test's fixture) to the band allocation service, whose parts and peers
// reach them through it; each outlives everything of EQ built over it.
struct EQServices {
    VenueAbstractLayer& layer;
    ParameterService& parameters;
    GroupRegistry& groups;
    const CapabilityLibraryService& library;
};
