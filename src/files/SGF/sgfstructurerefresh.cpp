/*
 * Brings an already imported group into line with its design. Positions are paired by index and
 * speakers by section; what the group has too many of is cut from the tail, and what it lacks is
 * added. The order of the steps matters: speakers can be paired only once the positions are there,
 * and values reach a new speaker only in a DSP pass that runs after it was added. The steps hand
 * nothing to each other directly: each reads the group's positions afresh and writes its changes
 * to the venue, so the next one sees the result.
 */
#include "SGF/sgfstructurerefresh.h"

#include "SGF/sgfdsprefresh.h"
#include "SGF/sgflog.h"

#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "logging/HLogger.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

using namespace SgfLog;

namespace {

// The categories of a refresh, in the order the structural refresh names them.
const QStringList& AllCategories()
{
    // Built on the first call and shared by later ones. The categories are chosen by these names
    // as plain text, so a name changed here has to change wherever it is compared.
    static const QStringList categories{"Gain",        "Delay",       "Preset",           "Atmospheric Settings",
                                        "Calibration", "Group Color", "Group/Array Names"};
    return categories;
}

} // namespace

// Runs the whole refresh and reports success once every step has been called; no step's outcome is
// checked on the way. `bulkUpdate` matters to the two DSP passes only.
QJsonObject SgfStructureRefresh::ApplyRefreshGroup(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup,
                                                   bool bulkUpdate)
{
    static const char* const caller = "SgfImportCoordinator::ApplyRefreshGroup";
    const QString guid = group->GetGuid();
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshGroup called for group: " + S(guid));
    QJsonArray categories;
    for (const QString& category : AllCategories())
        categories.append(category);

    TAVRIN_LOG(Debug, caller, "SGF: Step 1 - Updating DSP parameters");
    // This pass reaches the speakers that are there before the structure changes. Its issues are
    // dropped, because the second pass goes over the same categories on the final set of speakers
    // and its issues are the ones returned.
    dspRefresh.ApplyRefreshDSP(group, designGroup, categories, bulkUpdate);

    TAVRIN_LOG(Debug, caller, "SGF: Step 2 - Updating positions/speakers structure");
    // Positions come before speakers: MatchSpeakers pairs by index and stops at the shorter list,
    // so a position not yet added would get no speakers.
    MatchPositionCount(group, designGroup);
    MatchSpeakers(group, designGroup);

    TAVRIN_LOG(Debug, caller, "SGF: Step 2.5 - Applying DSP to newly added speakers");
    // The same call again, now that the group holds the design's speakers. Without it, speakers
    // added by MatchSpeakers would keep whatever values they were created with.
    const QJsonObject second = dspRefresh.ApplyRefreshDSP(group, designGroup, categories, bulkUpdate);

    MatchLayout(group, designGroup);

    TAVRIN_LOG(Debug, caller, "SGF: Step 6 - Final GroupingController update after symmetry/orientation changes");
    // MatchSpeakers has already updated the relations, but MatchLayout may since have changed the
    // hardware link, the symmetry and the orientations, so they are updated once more from the
    // final state.
    venue.relationBuilder.UpdateSystemGroupRelations(group, true);
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshGroup completed successfully");
    return QJsonObject{{"success", true}, {"issues", second.value("issues")}};
}

// Removes from the tail or appends at the tail, so positions that stay keep their index, which is
// what the later steps pair them with the design by. Equal counts change nothing.
void SgfStructureRefresh::MatchPositionCount(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup)
{
    // All four methods log under this one name, so the messages of a refresh read as one sequence.
    static const char* const caller = "SgfImportCoordinator::ApplyRefreshGroup";
    const QString guid = group->GetGuid();
    VenueStructureCoordinator& structure = venue.structure;
    ParameterService& parameters = venue.parameters;
    VALPositionList positions = group->GetPositions();
    qsizetype w = positions.size();
    const qsizetype s = designGroup.positions.size();
    TAVRIN_LOG(Debug, caller,
               "SGF: Workspace has " + std::to_string(w) + " positions, SGF has " + std::to_string(s) + " positions");
    if (s < w) {
        TAVRIN_LOG(Debug, caller, "SGF: Deleting " + std::to_string(w - s) + " extra positions");
        QStringList surplus;
        // With 5 positions in the group and 3 in the design, indexes 3 and 4 go and 0 to 2 stay.
        // The GUIDs are collected first and removed in one call, so the list is not changed while
        // it is walked.
        for (qsizetype i = s; i < w; ++i)
            surplus.append(positions[i]->GetGuid());
        // The group stays, even without positions.
        structure.RemovePositions(surplus, false);
        // Read again instead of assuming the count is now `s`: the test below then works with what
        // is really left, and the last position it measures from is one that still exists.
        positions = group->GetPositions();
        w = positions.size();
    }
    if (w < s) {
        TAVRIN_LOG(Debug, caller, "SGF: Adding " + std::to_string(s - w) + " new positions");
        constexpr double spacing = 32.0;
        const int32_t groupType = group->GetGroupType();
        double lastX = 0.0;
        double lastY = 0.0;
        // Stands in for a group without positions; the index is valid because w < s here. When
        // there are positions, the last one's own orientation replaces it below.
        bool lastIsRow = designGroup.positions[w].isRow != 0;
        if (!positions.isEmpty()) {
            const VALPositionPtr& last = positions.last();
            lastX = parameters
                        .GetAsNumber(VenueModelId,
                                     VDMUtils::GetPositionParamPath(guid, last->GetGuid(), "xpos").toStdString())
                        .value_or(0.0);
            lastY = parameters
                        .GetAsNumber(VenueModelId,
                                     VDMUtils::GetPositionParamPath(guid, last->GetGuid(), "ypos").toStdString())
                        .value_or(0.0);
            lastIsRow = last->IsRow();
        }
        // The step between new positions is this width plus the spacing. Only group types 1 and 3
        // have a width that depends on orientation; for the others it stays 184, a step of 216.
        double width = 184.0;
        if (groupType == 1 || groupType == 3)
            width = lastIsRow ? 376.0 : 232.0;
        TAVRIN_LOG(Debug, caller,
                   "SGF: Container spacing calculation - Type: " + std::to_string(groupType) + " Width: " + N(width) +
                       " Spacing: " + N(spacing));
        // The design's type picks the counter, while the width above went by the group's own type.
        // Types 0 and 3 number from the array counter, all others from the subwoofer counter.
        const int designType = SgfJsonUtil::GetSystemGroupTypeFromSgfType(designGroup.type);
        const std::string counter = (designType == 0 || designType == 3) ? "venue/configsettings/nextarrayindex"
                                                                         : "venue/configsettings/nextsubwooferindex";
        // A group left without positions places its new ones from (0, 0) on, one step apart.
        const qsizetype offset = positions.isEmpty() ? 1 : 0;
        std::vector<NewPositionData> records;
        for (qsizetype i = w; i < s; ++i) {
            // Counts steps from the last position, starting at 1, or at 0 in an empty group.
            // Example: type 1, not a row, last x at 100, two positions to add. They get k = 1 and
            // 2, so x = 232 + 100 + 32 = 364 and 464 + 100 + 64 = 628. In an empty group k = 0 and
            // 1 give x = 0 and 264.
            const qsizetype k = i - w + 1 - offset;
            // The counter holds the next free number, 1 when it has no value. It is moved on
            // inside the loop, before the positions exist, so each record gets its own id: from 5,
            // two records take 5 and 6 and leave 7.
            const int32_t id = parameters.GetAsInteger(VenueModelId, counter).value_or(1);
            parameters.SetIntegerValue(VenueModelId, counter, id + 1);
            NewPositionData record;
            record.id = QString::number(id);
            record.systemGroupId = guid;
            record.xpos = width * k + lastX + spacing * k;
            record.ypos = lastY;
            record.name = designGroup.positions[i].name;
            record.orientation = designGroup.positions[i].isRow;
            TAVRIN_LOG(Debug, caller,
                       "SGF: New position " + std::to_string(i) + " will be placed at (" + N(record.xpos) + "," +
                           N(record.ypos) + ") relative to last position at (" + N(lastX) + "," + N(lastY) + ")");
            records.push_back(record);
        }
        // All records go in together, after the loop, so every coordinate was worked out from the
        // same last position.
        structure.AddPositions(records);
        positions = group->GetPositions();
        w = positions.size();
    }
}

// Compares counts per section and touches only the difference, so speakers that stay keep their
// identity. The relations hear of the changes after the loop, once per kind of change, not speaker
// by speaker.
void SgfStructureRefresh::MatchSpeakers(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup)
{
    static const char* const caller = "SgfImportCoordinator::ApplyRefreshGroup";
    const QString guid = group->GetGuid();
    GroupRelationService& relations = venue.relations;
    VenueStructureCoordinator& structure = venue.structure;
    const VALPositionList positions = group->GetPositions();
    const qsizetype w = positions.size();
    const qsizetype s = designGroup.positions.size();
    TAVRIN_LOG(Debug, caller, "SGF: Updating speakers in " + std::to_string(w) + " positions");

    VALPositionList received;
    VALPositionList lost;
    // A position can lose speakers in more than one section, and it should still be listed once.
    const auto note = [](VALPositionList& list, const VALPositionPtr& position) {
        if (!list.contains(position))
            list.append(position);
    };
    // Both bounds are tested, so a count that still differs after MatchPositionCount leaves the
    // extra positions alone and does not read past either list.
    for (qsizetype v = 0; v < w && v < s; ++v) {
        const VALPositionPtr& position = positions[v];
        const SgfPosition& designPosition = designGroup.positions[v];
        std::map<QString, QList<SgfSpeaker>> byType;
        for (const SgfSpeaker& speaker : designPosition.speakers)
            byType[speaker.type].append(speaker);
        for (const auto& [type, speakers] : byType) {
            const SectionType section = VDMUtils::GetSectionTypeFromSpeakerType(type);
            // Read at this point and not before the loops, because an addition goes to all linked
            // positions and may already have filled this one.
            const VALSpeakerList present = position->GetSpeakersForSection(section);
            const qsizetype n = speakers.size();
            const qsizetype q = present.size();
            TAVRIN_LOG(Debug, caller,
                       "SGF: Position " + std::to_string(v) + " section " + std::to_string(static_cast<int>(section)) +
                           " - WS has " + std::to_string(q) + " speakers, SGF has " + std::to_string(n));
            if (n < q) {
                TAVRIN_LOG(Debug, caller, "SGF: Deleting " + std::to_string(q - n) + " speakers");
                // `mid(n)` is everything from index n on: with 5 present and 3 in the design, the
                // speakers at 3 and 4 are removed and the first three stay.
                position->RemoveSpeakers(present.mid(n), true, false);
                note(lost, position);
            } else if (n > q) {
                TAVRIN_LOG(Debug, caller, "SGF: Adding " + std::to_string(n - q) + " speakers of type " + S(type));
                relations.AddSpeakers(position->GetLinkedPositions(), type, section, static_cast<int32_t>(n - q), true);
                note(received, position);
            }
        }
        // The loop above visits only speaker types the design position has, so a section the
        // design leaves empty never comes up there. This one clears such sections. A design
        // position without speakers therefore empties both.
        for (const SectionType section : {SectionType::MAINS, SectionType::SUBS}) {
            const bool designHasSection = std::any_of(
                designPosition.speakers.cbegin(), designPosition.speakers.cend(), [&](const SgfSpeaker& speaker) {
                    return VDMUtils::GetSectionTypeFromSpeakerType(speaker.type) == section;
                });
            const VALSpeakerList present = position->GetSpeakersForSection(section);
            if (designHasSection || present.isEmpty())
                continue;
            TAVRIN_LOG(Debug, caller,
                       "SGF: Deleting " + std::to_string(present.size()) + " speakers from section " +
                           std::to_string(static_cast<int>(section)) + " not in SGF");
            position->RemoveSpeakers(present, true, false);
            note(lost, position);
        }
    }
    // Gains are reported before losses, in separate calls, because the flag tells which it was. A
    // position that gained in one section and lost in another is in both lists.
    if (!received.isEmpty()) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Calling UpdatePositionsAfterSpeakerCountChange for " + std::to_string(received.size()) +
                       " positions with added speakers");
        relations.UpdatePositionsAfterSpeakerCountChange(received, true);
    }
    if (!lost.isEmpty()) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Calling UpdatePositionsAfterSpeakerCountChange for " + std::to_string(lost.size()) +
                       " positions with deleted speakers");
        relations.UpdatePositionsAfterSpeakerCountChange(lost, false);
    }
    // Runs even when no speaker changed, since MatchPositionCount may have changed the group
    // before this. The configuration is updated first, then the relations.
    structure.UpdateSystemGroupConfiguration(guid);
    venue.relationBuilder.UpdateSystemGroupRelations(group, true);
    TAVRIN_LOG(Debug, caller, "SGF: Updated GroupingController for system group");
}

// Writes only what differs from the design, so a group that already matches gets no parameter or
// orientation change from here.
void SgfStructureRefresh::MatchLayout(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup)
{
    static const char* const caller = "SgfImportCoordinator::ApplyRefreshGroup";
    const QString guid = group->GetGuid();
    const qsizetype s = designGroup.positions.size();
    VenueStructureCoordinator& structure = venue.structure;
    ParameterService& parameters = venue.parameters;
    TAVRIN_LOG(Debug, caller, "SGF: Step 3 - Updating hardware link configuration");
    // The type is asked first: a group whose type has no configurable hardware link keeps its
    // value, whatever the design says.
    if (VDMUtils::IsHardwareLinkedParamConfigurableForSystemGroupType(group->GetGroupType()) &&
        group->IsHardwareLinked() != designGroup.linkHardwareConfiguration) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Changing hardware link from " + B(group->IsHardwareLinked()) + " to " +
                       B(designGroup.linkHardwareConfiguration));
        // The parameter is stored as text, so the flag is written as the word and not as a number.
        parameters.SetStringValue(VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, "hwlinked").toStdString(),
                                  designGroup.linkHardwareConfiguration ? "true" : "false");
    }

    TAVRIN_LOG(Debug, caller, "SGF: Step 4 - Updating symmetry type");
    if (group->GetSymmetryType() != designGroup.symmetry) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Changing symmetry from " + std::to_string(group->GetSymmetryType()) + " to " +
                       std::to_string(designGroup.symmetry));
        group->SetSymmetryType(designGroup.symmetry);
    }

    TAVRIN_LOG(Debug, caller, "SGF: Step 5 - Updating array orientations");
    const VALPositionList positions = group->GetPositions();
    for (qsizetype i = 0; i < positions.size() && i < s; ++i) {
        const bool old = positions[i]->IsRow();
        // Both sides are compared as booleans, so any non-zero design value counts as a row. The
        // change below carries the design's own number.
        const bool row = designGroup.positions[i].isRow != 0;
        if (old == row)
            continue;
        TAVRIN_LOG(Debug, caller,
                   "SGF: Changing position " + std::to_string(i) + " orientation from " + B(old) + " to " + B(row));
        OrientationChangeData change;
        change.positionId = positions[i]->GetGuid();
        change.orientation = designGroup.positions[i].isRow;
        structure.UpdatePositionOrientation(change);
    }
}
