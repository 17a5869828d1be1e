/*
 * Keeps one position's speakers in memory, by section and by guid, and carries changes to them
 * into the venue model through the executor. Name, orientation and group type are not cached but
 * read by path at each call. The system group is held weakly: questions about index and linked
 * positions go to it while it lives, and the copied group guid still builds paths afterwards.
 * Adding and removing speakers also drives whichever device, contribution group and EQ services
 * are installed, in a fixed order around the list updates.
 */
#include "VenueLogic/AbstractLayer/valposition.h"

#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/valsystemgroup.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "VenueDataModel/venuemodelexecutor.h"

#include "logging/HLogger.h"

#include <set>

// A null group is accepted and leaves the group guid empty. The object must be owned by a
// shared_ptr before speakers are added or linked positions are asked for, since those methods call
// shared_from_this().
VALPosition::VALPosition(QString guid, const VALSystemGroupPtr& systemGroup, VenueAbstractLayer& layer,
                         VenueModelExecutor& executor)
    : guid(std::move(guid)),
      systemGroup(systemGroup),
      systemGroupGuid(systemGroup ? systemGroup->GetGuid() : QString()),
      layer(layer),
      executor(executor)
{
    for (SectionType sectionType : VDMUtils::GetAllSectionTypes())
        speakersBySection.insert(sectionType, VALSpeakerList());
}

QString VALPosition::GetName() const
{
    return executor.GetParameterString(GetParamPath(QLatin1String(VenueKeys::PositionName)));
}

QString VALPosition::GetParamPath(const QString& parameter) const
{
    return VDMUtils::GetPositionParamPath(systemGroupGuid, guid, parameter);
}

// Stays a plain integer because the stored value may match no SystemGroupType; a text that is no
// number reads as 0.
int32_t VALPosition::GroupType() const
{
    return executor.GetParameterInt(
        VDMUtils::GetSystemGroupParamPath(systemGroupGuid, QLatin1String(VenueKeys::GroupType)));
}

std::vector<SectionType> VALPosition::GetOrderedSectionTypes() const
{
    return VDMUtils::GetOrderedSectionTypesForSystemGroup(GroupType());
}

VALSpeakerList VALPosition::GetSpeakers() const
{
    // The group's type, read from the venue model by path, only orders the two sections: with one
    // of them empty there is nothing to order. The EQ side asks this of every position it rebuilds.
    const auto mains = speakersBySection.constFind(SectionType::MAINS);
    const auto subs = speakersBySection.constFind(SectionType::SUBS);
    const bool hasMains = mains != speakersBySection.cend() && !mains->isEmpty();
    const bool hasSubs = subs != speakersBySection.cend() && !subs->isEmpty();
    // With three mains and no subs this returns the three mains without reading the group type;
    // with neither it returns an empty list.
    if (!hasMains || !hasSubs)
        return hasMains ? *mains : hasSubs ? *subs : VALSpeakerList();
    VALSpeakerList speakers;
    for (SectionType sectionType : GetOrderedSectionTypes())
        speakers += speakersBySection.value(sectionType);
    return speakers;
}

VALSpeakerList VALPosition::GetAllSpeakers() const
{
    VALSpeakerList speakers = GetSpeakers();
    for (auto section = speakersBySection.cbegin(); section != speakersBySection.cend(); ++section) {
        // GetSpeakers() already delivered mains and subs in group order, so they are skipped here
        // to keep a speaker from appearing twice.
        if (section.key() != SectionType::MAINS && section.key() != SectionType::SUBS)
            speakers += section.value();
    }
    return speakers;
}

VALSpeakerList VALPosition::GetSpeakersForSection(SectionType sectionType) const
{
    return speakersBySection.value(sectionType);
}

int32_t VALPosition::GetSpeakerCount() const
{
    return static_cast<int32_t>(speakersByGuid.size());
}

int32_t VALPosition::GetSpeakerCountForSection(SectionType sectionType) const
{
    const auto section = speakersBySection.constFind(sectionType);
    return section == speakersBySection.constEnd() ? 0 : static_cast<int32_t>(section->size());
}

int32_t VALPosition::GetSpeakerIndexInSection(const VALSpeakerPtr& speaker) const
{
    if (!speaker)
        return -1;
    const auto section = speakersBySection.constFind(speaker->GetSectionType());
    if (section == speakersBySection.constEnd())
        return -1;
    // Compares shared pointers, not guids: the second speaker of a section gives 1, and an object
    // that is not in the list gives -1.
    return static_cast<int32_t>(section->indexOf(speaker));
}

QString VALPosition::GetSpeakerTypeForSection(SectionType sectionType) const
{
    const auto section = speakersBySection.constFind(sectionType);
    if (section == speakersBySection.constEnd() || section->isEmpty())
        return QString();
    // The first speaker answers for the whole section.
    return section->first()->GetSpeakerType();
}

int32_t VALPosition::GetIndex()
{
    const VALSystemGroupPtr group = systemGroup.lock();
    return group ? group->GetPositionIndex(shared_from_this()) : -1;
}

VALPositionList VALPosition::GetLinkedPositions()
{
    const VALSystemGroupPtr group = systemGroup.lock();
    // Once the group is gone the position counts as linked to itself alone, so the fallback list
    // is never empty.
    return group ? group->GetLinkedPositions(shared_from_this()) : VALPositionList{shared_from_this()};
}

VALPositionList VALPosition::GetSymmetryLinkedPositions()
{
    const VALSystemGroupPtr group = systemGroup.lock();
    return group ? group->GetSymmetryLinkedPositions(shared_from_this()) : VALPositionList{shared_from_this()};
}

VALPositionPtr VALPosition::GetInsideOutPosition()
{
    const VALSystemGroupPtr group = systemGroup.lock();
    return group ? group->GetInsideOutPosition(shared_from_this()) : shared_from_this();
}

bool VALPosition::IsOwnInsideOutPosition()
{
    // Also true when the group no longer exists, because the lookup then falls back to this
    // position.
    return GetInsideOutPosition() == shared_from_this();
}

bool VALPosition::IsRow() const
{
    switch (GroupType()) {
    case static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY):
        return false;
    case static_cast<int32_t>(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY):
    case static_cast<int32_t>(SystemGroupType::POINT_SOURCE):
        // Any non-zero integer means row. The read truncates toward zero, so a stored 0.5 would
        // count as 0 and give false.
        return executor.GetParameterInt(GetParamPath(QLatin1String(VenueKeys::Orientation))) != 0;
    default:
        TAVRIN_LOG(Critical, "VALPosition::IsRow", "IsRow() failed");
        return false;
    }
}

void VALPosition::SetIsRow(bool row)
{
    switch (GroupType()) {
    // Ignored without a log entry; IsRow() answers false for this type whatever the orientation
    // holds.
    case static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY):
        return;
    case static_cast<int32_t>(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY):
    case static_cast<int32_t>(SystemGroupType::POINT_SOURCE):
        executor.SetParameterInt(GetParamPath(QLatin1String(VenueKeys::Orientation)), row ? 1 : 0);
        return;
    default:
        TAVRIN_LOG(Critical, "VALPosition::SetIsRow", "SetIsRow() failed");
        return;
    }
}

VALSpeakerPtr VALPosition::AddSpeaker(const QString& speakerGuid, SectionType sectionType, const QString& speakerType,
                                      const QString& deviceName, bool createDevice)
{
    const AbstractLayerServices& services = layer.GetServices();
    // createDevice false skips only this step; the venue entry, the layer registration and the
    // service calls below still happen.
    if (createDevice && services.deviceModelExecutor)
        services.deviceModelExecutor->CreateVeyraDevice(speakerGuid, speakerType, deviceName);
    executor.CreateSpeaker(speakerGuid, guid, systemGroupGuid, sectionType, speakerType);
    VALSpeakerPtr speaker = AddExistingSpeaker(speakerGuid, sectionType, speakerType);
    // Must follow AddExistingSpeaker(), because the count is taken from the in-memory list: the
    // first speaker of a section writes 1, while an earlier call would write 0.
    UpdateSpeakerCountParameter(sectionType);
    if (services.contributionGroups)
        services.contributionGroups->AssignHierarchicalGroups(speaker);
    if (services.eqBands)
        services.eqBands->AddCircuit(speaker, false);
    return speaker;
}

// For a speaker whose venue entry already exists: fills the lists and registers with the layer,
// but writes nothing to the model and calls no service. The guid must be new to this position; a
// repeat would add a second list entry while the guid table keeps one.
VALSpeakerPtr VALPosition::AddExistingSpeaker(const QString& speakerGuid, SectionType sectionType,
                                              const QString& speakerType)
{
    auto speaker = std::make_shared<VALSpeaker>(speakerGuid, sectionType, speakerType, shared_from_this(),
                                                layer.GetServices().modelSlot, layer);
    speakersBySection[sectionType].append(speaker);
    speakersByGuid.insert(speakerGuid, speaker);
    layer.RegisterSpeaker(speaker);
    return speaker;
}

// The two flags are independent: removeFromModel governs the venue entries, the section band
// clean-up and the counts, while layerOnly leaves out devices, user groups and the per-speaker
// service calls.
void VALPosition::RemoveSpeakers(const VALSpeakerList& speakers, bool removeFromModel, bool layerOnly)
{
    const AbstractLayerServices& services = layer.GetServices();
    // Taken before the loop, since the lists shrink in it and the check afterwards needs the
    // earlier state.
    const bool bothSectionsPopulated =
        GetSpeakerCountForSection(SectionType::MAINS) > 0 && GetSpeakerCountForSection(SectionType::SUBS) > 0;

    std::set<SectionType> touchedSections;
    for (const VALSpeakerPtr& speaker : speakers) {
        if (!speaker)
            continue;
        if (!layerOnly) {
            if (services.deviceModelExecutor)
                services.deviceModelExecutor->DeleteVeyraDevice(speaker->GetGuid());
            // Runs while the speaker is still in this position's lists and before the layer is
            // told to remove it.
            layer.RemoveSpeakerFromUserGroups(speaker, true);
        }
        if (removeFromModel)
            executor.DeleteSpeaker(speaker->GetGuid(), guid, systemGroupGuid, speaker->GetSectionType());
        const auto section = speakersBySection.find(speaker->GetSectionType());
        if (section != speakersBySection.end())
            section->removeOne(speaker);
        speakersByGuid.remove(speaker->GetGuid());
        layer.RemoveSpeaker(speaker);
        // These services are called once the position no longer lists the speaker; the caller's
        // list still holds a reference, so the object stays alive.
        if (!layerOnly) {
            if (services.contributionGroups)
                services.contributionGroups->RemoveCircuit(speaker->GetGuid());
            if (services.eqBands)
                services.eqBands->RemoveCircuit(speaker);
        }
        touchedSections.insert(speaker->GetSectionType());
    }

    if (!removeFromModel)
        return;
    const bool oneSectionEmptied =
        GetSpeakerCountForSection(SectionType::MAINS) == 0 || GetSpeakerCountForSection(SectionType::SUBS) == 0;
    // Applies only when a removal takes the position from two populated sections to fewer. With
    // two mains and one sub, removing the sub frees the section-level bands of the mains; removing
    // all three leaves neither of these sections for the loop to act on.
    if (bothSectionsPopulated && oneSectionEmptied && services.eqBands) {
        for (SectionType sectionType : VDMUtils::GetAllSectionTypes()) {
            if (GetSpeakerCountForSection(sectionType) > 0)
                services.eqBands->DeallocateAllBandsForGroup(VDMUtils::GetPositionSectionId(guid, sectionType),
                                                             GroupLevel::Section);
        }
    }
    // The set makes this one write per section: removing three of five mains writes 2 once.
    for (SectionType sectionType : touchedSections)
        UpdateSpeakerCountParameter(sectionType);
}

void VALPosition::UpdateSpeakerCountParameter(SectionType sectionType)
{
    executor.SetParameterInt(GetParamPath(VDMUtils::GetSpeakerCountParamNameForSection(sectionType)),
                             GetSpeakerCountForSection(sectionType));
}

void VALPosition::ForgetSpeakers()
{
    // Empties the lists but keeps the section keys. The layer, the venue model and the services
    // are not told.
    for (VALSpeakerList& section : speakersBySection)
        section.clear();
    speakersByGuid.clear();
}
