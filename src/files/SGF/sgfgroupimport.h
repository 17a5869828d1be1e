#pragma once

#include "SGF/sgfjsonutil.h"
#include "SGF/sgfvenue.h"

#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class SgfDesignCorrelation;
class SgfImportLimits;
class SgfSpeakerDsp;

// The import of design groups into the venue: one group with its positions, speakers and DSP
// values, or every importable group of the design around a drop point; the range checks and the
// cap on simulated devices come before anything is made. Owned by the SGF import coordinator;
// message-processing thread.
class SgfGroupImport {
public:
    // The longest design id a new group takes as its own id; a longer one gets a fresh id.
    static constexpr qsizetype MaxGroupIdLength = 128;
    // The issue texts of a refused import (new texts of this program's own).
    static constexpr const char* GroupNotFoundIssue = "Group not found in design.";
    static constexpr const char* GroupInWorkspaceIssue = "Group is already in the workspace.";

    SgfGroupImport(SgfDesignCorrelation& design, const SgfImportLimits& limits, SgfSpeakerDsp& dsp,
                   const SgfVenue& venue)
        : design(design),
          limits(limits),
          dsp(dsp),
          venue(venue)
    {}

    // One group of the action's "group" ("id", "md5hash", "hwLinked"); the issue texts.
    QJsonArray ImportSgfGroup(const QJsonObject& action, bool republish);
    // Every importable group around the drop point; the issue texts of the range checks.
    QJsonArray LoadSgfVenue(int dropX, int dropY);
    // Empty when importing the action's group (or every importable group) stays within the cap on
    // simulated devices, else the reason.
    QString GroupImportRefusal(const QJsonObject& action) const;
    QString VenueImportRefusal();

private:
    // The groups LoadSgfVenue imports, after RefreshWorkspaceImportGuids.
    QStringList ImportableGroups() const;
    // The new group's speakers: the first design position's on every linked position, or each
    // position's first type.
    void AddSpeakers(const VALSystemGroupPtr& systemGroup, const SgfSystemGroup& group, const NewSystemGroupData& data,
                     bool hwLinked);

    SgfDesignCorrelation& design;
    const SgfImportLimits& limits;
    SgfSpeakerDsp& dsp;
    const SgfVenue& venue;
};
