#pragma once

#include "SGF/sgfvenue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class SgfDesignCorrelation;
class SgfDspRefresh;
class SgfStructureRefresh;

// The refresh of groups imported earlier: how each differs from the changed design, and bringing
// one in line, its DSP values only ("OVERWRITE_DSP") or its structure as well ("OVERWRITE_GROUP"),
// with the group's import hash brought up to date. Owned by the SGF import coordinator;
// message-processing thread.
class SgfGroupRefresh {
public:
    SgfGroupRefresh(SgfDesignCorrelation& design, SgfDspRefresh& dspRefresh, SgfStructureRefresh& structureRefresh,
                    const SgfVenue& venue)
        : design(design),
          dspRefresh(dspRefresh),
          structureRefresh(structureRefresh),
          venue(venue)
    {}

    QJsonObject GetRefreshInfo(const QString& groupId) const;
    QJsonObject GetRefreshInfoBulk() const;
    QJsonObject ApplyRefresh(const QString& groupId, const QString& refreshType, const QJsonArray& selectedParameters,
                             bool bulkUpdate);

private:
    SgfDesignCorrelation& design;
    SgfDspRefresh& dspRefresh;
    SgfStructureRefresh& structureRefresh;
    const SgfVenue& venue;
};
