/*
 * Keeps the ordered list of positions of one group and works out from it which positions and
 * speakers change together. Linking is index arithmetic: positions are picked first, by hardware
 * link or symmetry, and then the speaker at the matching index of the same section is taken from
 * each. Group type, symmetry and the hardware link flag are read from the venue model through the
 * executor when needed, so a changed setting counts from the next call. Adding and removing keep
 * the list, the GUID map, the layer's registry and the model's array count in step, and the order
 * of those steps matters.
 */
#include "VenueLogic/AbstractLayer/valsystemgroup.h"

#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/AbstractLayer/valposition.h"
#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "VenueDataModel/venuemodelexecutor.h"

#include "logging/HLogger.h"

namespace {

// These numbers are what the venue model stores under the symmetry key, so changing one changes
// the meaning of stored settings. The enum is unscoped so that its names can be compared directly
// with the integer read.
enum Symmetry : int32_t {
    Off = 0,
    InsideOut = 1,
    AllSame = 2,
};

} // namespace

VALSystemGroup::VALSystemGroup(QString guid, VenueAbstractLayer& layer, VenueModelExecutor& executor)
    : guid(std::move(guid)),
      layer(layer),
      executor(executor)
{}

QString VALSystemGroup::GetParamPath(const QString& parameter) const
{
    return VDMUtils::GetSystemGroupParamPath(guid, parameter);
}

QString VALSystemGroup::GetName() const
{
    return executor.GetParameterString(GetParamPath(QLatin1String(VenueKeys::SystemGroupName)));
}

int32_t VALSystemGroup::GetGroupType() const
{
    return executor.GetParameterInt(GetParamPath(QLatin1String(VenueKeys::GroupType)));
}

int32_t VALSystemGroup::GetSymmetryType() const
{
    return executor.GetParameterInt(GetParamPath(QLatin1String(VenueKeys::Symmetry)));
}

void VALSystemGroup::SetSymmetryType(int32_t symmetry)
{
    executor.SetParameterInt(GetParamPath(QLatin1String(VenueKeys::Symmetry)), symmetry);
}

int32_t VALSystemGroup::GetPositionCount() const
{
    return static_cast<int32_t>(positions.size());
}

int32_t VALSystemGroup::GetPositionIndex(const VALPositionPtr& position) const
{
    return static_cast<int32_t>(positions.indexOf(position));
}

VALSpeakerList VALSystemGroup::GetSpeakers() const
{
    VALSpeakerList speakers;
    speakers.reserve(GetTotalSpeakerCount());
    for (const VALPositionPtr& position : positions)
        speakers += position->GetSpeakers();
    return speakers;
}

int32_t VALSystemGroup::GetTotalSpeakerCount() const
{
    int32_t count = 0;
    for (const VALPositionPtr& position : positions)
        count += position->GetSpeakerCount();
    return count;
}

bool VALSystemGroup::IsHardwareLinked() const
{
    switch (GetGroupType()) {
    case static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY):
        return true;
    case static_cast<int32_t>(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY):
        return executor.GetParameterBool(GetParamPath(QLatin1String(VenueKeys::HwLinked)));
    case static_cast<int32_t>(SystemGroupType::POINT_SOURCE):
        return false;
    default:
        TAVRIN_LOG(Critical, "VALSystemGroup::IsHardwareLinked", "IsHardwareLinked() failed");
        return true;
    }
}

VALPositionPtr VALSystemGroup::GetInsideOutPosition(const VALPositionPtr& position) const
{
    const qsizetype index = positions.indexOf(position);
    if (index < 0) {
        TAVRIN_LOG(Warning, "VALSystemGroup::GetInsideOutPosition", "GetInsideOutPosition() failed");
        return position;
    }
    // Index i pairs with size - 1 - i: of five positions, 1 pairs with 3, and 2 is its own mirror.
    // Applying it twice leads back to the start.
    return positions.at(positions.size() - 1 - index);
}

VALPositionList VALSystemGroup::GetSymmetryLinkedPositions(const VALPositionPtr& position) const
{
    return SymmetryLinkedPositions(position, GetSymmetryType());
}

VALPositionList VALSystemGroup::SymmetryLinkedPositions(const VALPositionPtr& position, int32_t symmetry) const
{
    switch (symmetry) {
    case Off:
        return {position};
    case InsideOut: {
        const VALPositionPtr mirror = GetInsideOutPosition(position);
        // True for the middle position of an odd count, and for a position the group does not
        // list; returning it once keeps callers from handling it twice.
        if (mirror == position)
            return {position};
        return {position, mirror};
    }
    case AllSame:
        return positions;
    default:
        TAVRIN_LOG(Critical, "VALSystemGroup::GetSymmetryLinkedPositions", "GetSymmetryLinkedPositions() failed");
        return {position};
    }
}

VALPositionList VALSystemGroup::GetLinkedPositions(const VALPositionPtr& position) const
{
    // Hardware linking overrides symmetry, which is not even read in that case.
    if (IsHardwareLinked())
        return positions;
    return GetSymmetryLinkedPositions(position);
}

VALSpeakerList VALSystemGroup::GetHardwareLinkedSpeakers(const VALSpeakerPtr& speaker) const
{
    const int32_t index = speaker->GetIndexInSection();
    if (index == -1) {
        TAVRIN_LOG(Critical, "VALSystemGroup::GetHardwareLinkedSpeakers", "GetHardwareLinkedSpeakers() failed");
        return {speaker};
    }
    VALSpeakerList linked;
    // GetPosition cannot be null here: an index other than -1 was answered by a living position.
    for (const VALPositionPtr& position : speaker->GetPosition()->GetLinkedPositions()) {
        const VALSpeakerList section = position->GetSpeakersForSection(speaker->GetSectionType());
        // Sections may differ in length. For index 2 and positions holding 4, 2 and 3 speakers,
        // the second one contributes nothing.
        if (section.size() > index)
            linked.append(section.at(index));
    }
    return linked;
}

VALSpeakerList VALSystemGroup::GetSymmetryLinkedSpeakers(const VALSpeakerPtr& speaker) const
{
    const int32_t index = speaker->GetIndexInSection();
    if (index == -1) {
        TAVRIN_LOG(Critical, "VALSystemGroup::GetSymmetryLinkedSpeakers", "GetSymmetryLinkedSpeakers() failed");
        return {speaker};
    }
    const VALPositionPtr position = speaker->GetPosition();
    const SectionType sectionType = speaker->GetSectionType();
    // Read once: both are looked up in the venue model by path, for every member a user group
    // takes. Without symmetry a row is linked as any position is.
    const int32_t symmetry = GetSymmetryType();
    if (symmetry != Off && position->IsRow()) {
        switch (symmetry) {
        case InsideOut: {
            // A row mirrors speaker order: the first of one row pairs with the last of its mirror.
            VALSpeakerList linked{speaker};
            // A lone row mirrors within itself. In a larger group the middle row is its own mirror
            // but is not folded, so its speakers stay linked to themselves alone.
            if (GetPositionCount() == 1 || !position->IsOwnInsideOutPosition()) {
                const VALPositionPtr mirror = position->GetInsideOutPosition();
                const int32_t count = mirror->GetSpeakerCountForSection(sectionType);
                // Equal counts keep the mirrored index in range: with 4 speakers, index 1 pairs
                // with 4 - 1 - 1 = 2. With unequal counts the speaker stays alone.
                if (count == position->GetSpeakerCountForSection(sectionType)) {
                    const VALSpeakerPtr mirrored = mirror->GetSpeakersForSection(sectionType).at(count - 1 - index);
                    // The middle speaker of a lone row with an odd count mirrors to itself and
                    // must not be listed twice.
                    if (mirrored != speaker)
                        linked.append(mirrored);
                }
            }
            return linked;
        }
        case AllSame:
            // In a lone row the whole section moves together. With several rows the code below
            // links equal indexes across all positions instead.
            if (GetPositionCount() == 1)
                return position->GetSpeakersForSection(sectionType);
            break;
        default:
            TAVRIN_LOG(Critical, "VALSystemGroup::GetSymmetryLinkedSpeakers", "GetSymmetryLinkedSpeakers() failed");
            break;
        }
    }
    VALSpeakerList linked;
    // The symmetry already read belongs to this group, so it serves only a speaker of this group;
    // another position asks its own group.
    const VALPositionList linkedPositions = position->GetSystemGroup().get() == this
                                                ? SymmetryLinkedPositions(position, symmetry)
                                                : position->GetSymmetryLinkedPositions();
    for (const VALPositionPtr& linkedPosition : linkedPositions) {
        const VALSpeakerList section = linkedPosition->GetSpeakersForSection(sectionType);
        if (section.size() > index)
            linked.append(section.at(index));
    }
    return linked;
}

VALPositionPtr VALSystemGroup::AddPosition(const NewPositionData& data)
{
    // The model entry comes first, so the object never stands for a position the model lacks. The
    // count is written last because it is taken from the list: a third position makes it 3.
    executor.CreatePosition(data);
    VALPositionPtr position = AddExistingPosition(data.id);
    UpdateArrayCount();
    return position;
}

VALPositionPtr VALSystemGroup::AddExistingPosition(const QString& positionGuid)
{
    // The position keeps a pointer back to this group, so the group must already be owned by a
    // shared pointer when this runs.
    auto position = std::make_shared<VALPosition>(positionGuid, shared_from_this(), layer, executor);
    positions.append(position);
    positionsByGuid.insert(positionGuid, position);
    layer.RegisterPosition(position);
    return position;
}

void VALSystemGroup::RemovePosition(const VALPositionPtr& position, bool updateModel, bool layerOnly)
{
    if (!position)
        return;
    // A copy: the caller's pointer may be the entry removed below.
    const VALPositionPtr removed = position;
    // Every section's, so that no speaker stays in the layer's registry after its position.
    removed->RemoveSpeakers(removed->GetAllSpeakers(), false, layerOnly);
    // Runs while the group still lists the position; the speakers were taken out above without
    // touching their own model entries.
    if (updateModel)
        executor.DeletePosition(removed->GetGuid(), guid);
    positions.removeOne(removed);
    positionsByGuid.remove(removed->GetGuid());
    layer.RemovePosition(removed);
    // Must follow the removal from the list, whose size is the number written.
    if (updateModel)
        UpdateArrayCount();
}

void VALSystemGroup::UpdateArrayCount()
{
    executor.SetParameterInt(GetParamPath(QLatin1String(VenueKeys::ArrayCount)), GetPositionCount());
}

void VALSystemGroup::ForgetPositions()
{
    // Positions may outlive this list through other shared pointers, so each is told to drop its
    // speakers before the list lets go of it.
    for (const VALPositionPtr& position : positions)
        position->ForgetSpeakers();
    positions.clear();
    positionsByGuid.clear();
}
