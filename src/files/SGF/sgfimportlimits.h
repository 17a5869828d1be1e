#pragma once

#include "SGF/sgfjsonutil.h"
#include "SGF/sgfvenue.h"

#include <QString>

class SgfDesignCorrelation;

// What an import or refresh may make and write: the design's gain and delay against the venue's
// contribution limits, and the speakers it makes, every one a simulated device under the one cap
// on them. Reads the loaded design's version; keeps nothing. Owned by the SGF import coordinator;
// message-processing thread.
class SgfImportLimits {
public:
    SgfImportLimits(const SgfDesignCorrelation& design, const SgfVenue& venue) : design(design), venue(venue) {}

    // 0 within range, 1 some speaker's total out of range, 2 the venue-level gain itself is.
    int CheckGainLimits(const SgfSystemGroup& group) const;
    // 0 within range, 1 some speaker's total out of range.
    int CheckDelayLimits(const SgfSystemGroup& group) const;
    // The speakers an import of the group makes at most.
    static qsizetype SpeakersOfImport(const SgfSystemGroup& group, bool hwLinked);
    // Empty when `speakers` more simulated devices (`removed` of the present ones going first)
    // stay within the cap of the model `layer` makes speakers in; else the reason.
    static QString CapRefusal(const VenueAbstractLayer& layer, qsizetype speakers, qsizetype removed = 0);

private:
    // The group's own level counts from documents of 2.1 on.
    double GroupLevel(double level) const;

    const SgfDesignCorrelation& design;
    const SgfVenue& venue;
};
