#pragma once

#include "SGF/sgfjsonutil.h"
#include "SGF/sgfvenue.h"

#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QJsonArray>
#include <QJsonObject>

class SgfImportLimits;
class SgfSpeakerDsp;

// The DSP refresh of an imported group: the chosen categories of the changed design onto the
// speakers it pairs by index with the group's, and the group's colour and names; gain and delay
// stay as they are where the range checks refuse them. Owned by the SGF import coordinator;
// message-processing thread.
class SgfDspRefresh {
public:
    SgfDspRefresh(const SgfImportLimits& limits, SgfSpeakerDsp& dsp, const SgfVenue& venue)
        : limits(limits),
          dsp(dsp),
          venue(venue)
    {}

    // {"success": true, "issues": [...]}; `bulkUpdate` words the issues for many groups.
    QJsonObject ApplyRefreshDSP(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup,
                                const QJsonArray& selectedParameters, bool bulkUpdate);

private:
    const SgfImportLimits& limits;
    SgfSpeakerDsp& dsp;
    const SgfVenue& venue;
};
