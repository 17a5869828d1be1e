#pragma once

#include "SGF/sgfjsonutil.h"
#include "SGF/sgfvenue.h"

#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QJsonObject>

class SgfDspRefresh;

// The structural refresh of an imported group: every DSP category, then the design's positions and
// speakers per section, its hardware link, symmetry and orientations, with the DSP written again
// onto the speakers that came. Owned by the SGF import coordinator; message-processing thread.
class SgfStructureRefresh {
public:
    SgfStructureRefresh(SgfDspRefresh& dspRefresh, const SgfVenue& venue) : dspRefresh(dspRefresh), venue(venue) {}

    // {"success": true, "issues": the second DSP pass's issues}.
    QJsonObject ApplyRefreshGroup(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup, bool bulkUpdate);

private:
    // Positions added or removed until the group has as many as the design.
    void MatchPositionCount(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup);
    // Speakers added or removed per section until each position holds the design position's.
    void MatchSpeakers(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup);
    // The hardware link, symmetry and orientations of the design.
    void MatchLayout(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup);

    SgfDspRefresh& dspRefresh;
    const SgfVenue& venue;
};
