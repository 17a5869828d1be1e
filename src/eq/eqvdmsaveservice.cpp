/*
 * Keeps the tree under "venue/eq/groups" in step with the allocated band store, and fills the
 * store from that tree after a load. A store notification makes the missing entries from the group
 * downwards and then sets values; a removal takes out one entry and then prunes upwards, so that
 * no empty band type or group stays behind. The load reads through the same path builders that the
 * notifications write through, so both directions must keep the same layout. It works in passes,
 * because copies and available bands are derived only after the saved bands of all groups are
 * back. While it runs, the `restoring` flag keeps the bands it adds from being written again.
 */
#include "eqvdmsaveservice.h"

#include "venue/VenueLogic/wiredinstance.h"

#include "eqbandallocationservice.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "venue/VenueDataModel/venuemodelexecutor.h"

#include "logging/HLogger.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Held as a QString so that StoredGroupLevel does not convert the literal for every group it is
// asked about.
const QString VenueGroupId = QLatin1String(VENUE_GUID);

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The stored group's level: the venue, then system groups, positions and user groups of the
// layer; anything else was a section.
GroupLevel StoredGroupLevel(const VenueAbstractLayer& layer, const QString& groupId)
{
    if (groupId == VenueGroupId)
        return GroupLevel::Venue;
    if (layer.GetSystemGroup(groupId))
        return GroupLevel::SystemGroup;
    if (layer.GetPosition(groupId))
        return GroupLevel::Position;
    if (layer.GetUserGroup(groupId))
        return GroupLevel::UserGroup;
    // Sections have no look-up here, so an id that nothing above recognises, even one whose group
    // is gone, ends up as a section too.
    return GroupLevel::Section;
}

// The map's child names, at most `limit` of them; the rest is named in a warning.
QStringList BoundedChildNames(VenueModelExecutor& executor, const QString& path, std::size_t limit, const char* what)
{
    QStringList names = executor.GetChildNames(path);
    // The Qt size is signed and the limit unsigned, hence the cast. With 30 names and a limit of
    // 24, the first 24 in the executor's order are kept; the other 6 are only passed over by the
    // restore and stay in the tree.
    if (static_cast<std::size_t>(names.size()) > limit) {
        TAVRIN_LOG(Warning, "EQVDMSaveService::InitializeBandDataAfterFileLoad",
                   "EQVDMSaveService: " + path.toStdString() + " holds " + std::to_string(names.size()) + " " + what +
                       "; only the first " + std::to_string(limit) + " are restored");
        names = names.mid(0, static_cast<qsizetype>(limit));
    }
    return names;
}

// A band entry's name as its number; none (with a warning) when it is not one.
std::optional<int32_t> EntryNumber(const QString& entry, const QString& mapPath)
{
    try {
        // std::stoi throws invalid_argument for a text like "abc" and out_of_range for a number
        // too large for an int; both derive from std::exception and end in the handler below.
        return std::stoi(entry.toStdString());
    } catch (const std::exception& error) {
        // One unreadable entry must not cost the rest of the venue its bands.
        TAVRIN_LOG(Warning, "EQVDMSaveService::InitializeBandDataAfterFileLoad",
                   "EQVDMSaveService: Skipped band entry \"" + Utf8(entry) + "\" of " + Utf8(mapPath) + ": " +
                       error.what());
        return std::nullopt;
    }
}

} // namespace

EQVDMSaveService& EQVDMSaveService::GetInstance()
{
    return WiredInstance<EQVDMSaveService>::Get("EQVDMSaveService");
}

void EQVDMSaveService::Install(EQVDMSaveService& instance)
{
    WiredInstance<EQVDMSaveService>::Install(&instance);
}

// Only references are kept, so the executor and the band allocation must outlive this object.
// Nothing is mirrored until Initialize registers it.
EQVDMSaveService::EQVDMSaveService(VenueModelExecutor& executor, EQBandAllocationService& bands)
    : executor(executor),
      bands(bands)
{}

void EQVDMSaveService::Initialize()
{
    // Registered twice, every change would be mirrored twice.
    if (listening)
        return;
    bands.GetAllocatedBandStore().AddListener(this);
    // Nothing sets this back, so the one registration stands for the life of the object.
    listening = true;
}

// Root of all the other paths. Changing it, or any fixed name in the builders below, means that
// bands in already saved venues are no longer found by a load.
QString EQVDMSaveService::GroupsPath()
{
    return QStringLiteral("venue/eq/groups");
}

QString EQVDMSaveService::GroupPath(const QString& groupId)
{
    return GroupsPath() + "/" + groupId;
}

QString EQVDMSaveService::BandTypePath(const QString& groupId, const QString& bandType)
{
    return GroupPath(groupId) + "/bandtypes/" + bandType;
}

// For group "g1", type "X" and number 3 this gives
// "venue/eq/groups/g1/bandtypes/X/virtualbands/3". The last part is the plain decimal number,
// which EntryNumber turns back into an integer on load.
QString EQVDMSaveService::BandPath(const QString& groupId, const QString& bandType, int32_t vbNumber)
{
    return BandTypePath(groupId, bandType) + "/virtualbands/" + QString::number(vbNumber);
}

QString EQVDMSaveService::CircuitsPath(const QString& groupId, const QString& bandType, int32_t vbNumber)
{
    return BandPath(groupId, bandType, vbNumber) + "/circuits";
}

QString EQVDMSaveService::ReadOnlyBandsPath(const QString& groupId, const QString& bandType)
{
    return BandTypePath(groupId, bandType) + "/readonlybands";
}

QString EQVDMSaveService::ReadOnlyBandPath(const QString& groupId, const QString& bandType, int32_t vbNumber)
{
    return ReadOnlyBandsPath(groupId, bandType) + "/" + QString::number(vbNumber);
}

void EQVDMSaveService::EnsureBandEntries(const VirtualBand& band)
{
    // Parents come first, as each insert goes into a map of the level above. The inner maps
    // ("bandtypes", "virtualbands", "readonlybands", "circuits") are not inserted anywhere in this
    // class; it counts on them coming with their parent entry.
    if (!executor.HasParameter(GroupPath(band.groupId)))
        executor.InsertMapEntry(GroupsPath(), band.groupId);
    if (!executor.HasParameter(BandTypePath(band.groupId, band.bandType)))
        executor.InsertMapEntry(GroupPath(band.groupId) + "/bandtypes", band.bandType);
    // A number names one band of the group and type: a band that took the place of another drops
    // the other's entry.
    const QString number = QString::number(band.vbNumber);
    if (band.isReadOnly) {
        // Removed directly and not through RemoveBandEntry: that one prunes, and if this was the
        // type's last band it would take away the band type, perhaps the group too, just before
        // the insert below needs them.
        if (executor.HasParameter(BandPath(band.groupId, band.bandType, band.vbNumber)))
            executor.RemoveMapEntry(BandTypePath(band.groupId, band.bandType) + "/virtualbands", number);
        if (!executor.HasParameter(ReadOnlyBandPath(band.groupId, band.bandType, band.vbNumber)))
            executor.InsertMapEntry(ReadOnlyBandsPath(band.groupId, band.bandType), number);
        return;
    }
    // The reverse case: when copy 5 gives way to a read-write band 5, "readonlybands/5" goes and
    // "virtualbands/5" is made. Pruning is left out here for the same reason as above.
    if (executor.HasParameter(ReadOnlyBandPath(band.groupId, band.bandType, band.vbNumber)))
        executor.RemoveMapEntry(ReadOnlyBandsPath(band.groupId, band.bandType), number);
    if (!executor.HasParameter(BandPath(band.groupId, band.bandType, band.vbNumber)))
        executor.InsertMapEntry(BandTypePath(band.groupId, band.bandType) + "/virtualbands", number);
}

// Runs both when a copy is added and when its parent's number is set. A copy added before its
// parent is known therefore writes nothing at first and gets its entry with the later
// notification; a repeated call only overwrites the two values.
void EQVDMSaveService::WriteReadOnlyBand(const VirtualBand& band)
{
    // A copy without its parent could not be made again by a load: nothing to keep.
    if (!band.parentGroupId || !band.parentVBNumber)
        return;
    EnsureBandEntries(band);
    const QString entry = ReadOnlyBandPath(band.groupId, band.bandType, band.vbNumber);
    executor.SetParameterString(entry + "/parentgroup", *band.parentGroupId);
    executor.SetParameterInt(entry + "/parentvb", *band.parentVBNumber);
}

void EQVDMSaveService::RemoveReadOnlyBandEntry(const QString& groupId, const QString& bandType, int32_t vbNumber)
{
    // A missing entry is a normal case, since a copy without a parent was never written. There is
    // then nothing to prune either.
    if (!executor.HasParameter(ReadOnlyBandPath(groupId, bandType, vbNumber)))
        return;
    executor.RemoveMapEntry(ReadOnlyBandsPath(groupId, bandType), QString::number(vbNumber));
    PruneBandType(groupId, bandType);
}

// Call it after the removal, as it goes by the counts that are left. A type with no read-write
// band but one copy keeps its entry, or the copy's saved number would be lost.
void EQVDMSaveService::PruneBandType(const QString& groupId, const QString& bandType)
{
    if (executor.GetChildCount(BandTypePath(groupId, bandType) + "/virtualbands") == 0 &&
        executor.GetChildCount(ReadOnlyBandsPath(groupId, bandType)) == 0)
        RemoveBandTypeEntry(groupId, bandType);
}

const QString& EQVDMSaveService::BandCircuitsPath(const VirtualBand& band)
{
    // An empty path marks the cache as not yet filled, since a built path always starts with
    // GroupsPath. The path depends on nothing but these three fields, so removing a band does not
    // make the cached text stale.
    if (lastCircuits.path.isEmpty() || lastCircuits.vbNumber != band.vbNumber || lastCircuits.groupId != band.groupId ||
        lastCircuits.bandType != band.bandType)
        lastCircuits = {band.groupId, band.bandType, band.vbNumber,
                        CircuitsPath(band.groupId, band.bandType, band.vbNumber)};
    return lastCircuits.path;
}

void EQVDMSaveService::WriteAssignment(const VirtualBand& band, const PBAssignment& assignment)
{
    // Taken as a copy, because the returned reference points into the cache and changes with the
    // next call for another band.
    const QString circuits = BandCircuitsPath(band);
    const QString entry = circuits + "/" + assignment.circuitId;
    // Inserted only when missing, so a circuit moving from physical index 2 to 4 keeps its entry
    // and just gets the new value.
    if (!executor.HasParameter(entry))
        executor.InsertMapEntry(circuits, assignment.circuitId);
    executor.SetParameterInt(entry + "/physicalindex", assignment.physicalIndex);
}

void EQVDMSaveService::RemoveBandTypeEntry(const QString& groupId, const QString& bandType)
{
    const QString bandTypes = GroupPath(groupId) + "/bandtypes";
    executor.RemoveMapEntry(bandTypes, bandType);
    // When the group's last band type goes, the group's entry goes with it, so a later load does
    // not meet a group without bands.
    if (executor.GetChildCount(bandTypes) == 0)
        executor.RemoveMapEntry(GroupsPath(), groupId);
}

void EQVDMSaveService::RemoveBandEntry(const QString& groupId, const QString& bandType, int32_t vbNumber)
{
    executor.RemoveMapEntry(BandTypePath(groupId, bandType) + "/virtualbands", QString::number(vbNumber));
    PruneBandType(groupId, bandType);
}

void EQVDMSaveService::OnBandAdded(const VirtualBand& band, bool restoring)
{
    // A band being restored was just read from this tree; writing it back would edit the tree in
    // the middle of the load that is reading it.
    if (restoring)
        return;
    TAVRIN_LOG(Debug, "EQVDMSaveService::OnBandAdded",
               "EQVDMSaveService: OnBandAdded - group=" + Utf8(band.groupId) + "bandType=" + Utf8(band.bandType) +
                   "vbNumber=" + std::to_string(band.vbNumber));
    if (band.isReadOnly) {
        WriteReadOnlyBand(band);
        return;
    }
    // Must precede the assignments: WriteAssignment inserts the circuit's entry only, not the band
    // above it.
    EnsureBandEntries(band);
    for (const PBAssignment& assignment : band.assignments)
        WriteAssignment(band, assignment);
}

void EQVDMSaveService::OnBandRemoved(const VirtualBand& band)
{
    TAVRIN_LOG(Debug, "EQVDMSaveService::OnBandRemoved",
               "EQVDMSaveService: OnBandRemoved - group=" + Utf8(band.groupId) + "bandType=" + Utf8(band.bandType) +
                   "vbNumber=" + std::to_string(band.vbNumber));
    // The flag decides which of the two maps is searched, so the band must arrive with the kind it
    // was stored under.
    if (band.isReadOnly)
        RemoveReadOnlyBandEntry(band.groupId, band.bandType, band.vbNumber);
    else
        RemoveBandEntry(band.groupId, band.bandType, band.vbNumber);
}

void EQVDMSaveService::OnParentVBNumberSet(const VirtualBand& band)
{
    if (band.isReadOnly)
        WriteReadOnlyBand(band);
}

void EQVDMSaveService::OnAllBandsRemoved(const QString& groupId, const QString& bandType)
{
    TAVRIN_LOG(Debug, "EQVDMSaveService::OnAllBandsRemoved",
               "EQVDMSaveService: OnAllBandsRemoved - group=" + Utf8(groupId) + "bandType=" + Utf8(bandType));
    // Drops the type's entry as a whole, the saved copies under it included, so no band needs
    // removing one by one.
    RemoveBandTypeEntry(groupId, bandType);
}

void EQVDMSaveService::OnAssignmentSet(const VirtualBand& band, const PBAssignment& assignment)
{
    // A copy's entry has no circuits map to write to; its circuits follow from the parent band.
    if (band.isReadOnly)
        return;
    WriteAssignment(band, assignment);
}

void EQVDMSaveService::OnAssignmentRemoved(const VirtualBand& band, const QString& circuitId)
{
    if (band.isReadOnly)
        return;
    const QString circuits = BandCircuitsPath(band);
    executor.RemoveMapEntry(circuits, circuitId);
    // A band without circuits is not kept. If the last circuit of band 3 leaves and 3 was the
    // group's only band, the band, its type and the group all go from the tree.
    if (executor.GetChildCount(circuits) == 0)
        RemoveBandEntry(band.groupId, band.bandType, band.vbNumber);
}

void EQVDMSaveService::InitializeBandDataAfterFileLoad()
{
    static const char* const caller = "EQVDMSaveService::InitializeBandDataAfterFileLoad";
    EQBandAllocationService& eq = bands;
    VenueAbstractLayer& layer = bands.Services().layer;

    const VALSpeakerList speakers = layer.GetAllSpeakers();
    // Every speaker's circuit is registered before the loop below assigns physical bands to
    // circuits.
    for (const VALSpeakerPtr& speaker : speakers)
        eq.GetCircuitRegistry().AddCircuit(speaker->GetGuid());

    const QStringList groupIds = BoundedChildNames(executor, GroupsPath(), MaxGroups, "groups");
    ReadOnlyCopyNumbers copyNumbers;
    TAVRIN_LOG(Debug, caller,
               "EQVDMSaveService: Found" + std::to_string(groupIds.size()) + "groups with EQ data in VDM");

    for (const QString& groupId : groupIds) {
        const GroupLevel level = StoredGroupLevel(layer, groupId);
        // The level is not stored in the tree, so it is worked out from the layer and noted here;
        // the second pass over the groups reads it back with GetGroupLevel.
        eq.SetGroupLevel(groupId, level);
        const QString levelName = GroupLevelToString(level);
        const QString groupName = eq.GetGroupName(groupId, level);
        const QStringList bandTypes =
            BoundedChildNames(executor, GroupPath(groupId) + "/bandtypes", MaxBandTypes, "band types");
        for (const QString& bandType : bandTypes) {
            // The copies' numbers, for the copies made again below from their parents.
            const QString copiesPath = ReadOnlyBandsPath(groupId, bandType);
            for (const QString& entry : BoundedChildNames(executor, copiesPath, MaxReadOnlyBandsPerType, "copies")) {
                const std::optional<int32_t> vb = EntryNumber(entry, copiesPath);
                const QString parent = executor.GetParameterString(copiesPath + "/" + entry + "/parentgroup");
                const int32_t parentVB = executor.GetParameterInt(copiesPath + "/" + entry + "/parentvb");
                // Entry "7" with parent group "g1" and parent band 2 maps {groupId, bandType,
                // "g1", 2} to 7. An entry without a readable number, a parent group or a positive
                // parent number is left out, and its copy has no saved number to ask for. If two
                // entries name the same parent band, the one read last wins.
                if (vb && !parent.isEmpty() && parentVB > 0)
                    copyNumbers[ReadOnlyCopyKey{groupId, bandType, parent, parentVB}] = *vb;
            }
            const QString bandsPath = BandTypePath(groupId, bandType) + "/virtualbands";
            const QStringList entries = BoundedChildNames(executor, bandsPath, MaxBandsPerType, "bands");
            for (const QString& entry : entries) {
                VirtualBand band;
                const std::optional<int32_t> vb = EntryNumber(entry, bandsPath);
                if (!vb)
                    continue;
                band.vbNumber = *vb;
                band.groupId = groupId;
                band.bandType = bandType;
                band.isAllocated = true;
                band.isReadOnly = false;
                // Built from the entry's own text, not from the parsed number: an entry named "03"
                // parses to 3, and a path made from 3 would miss it.
                const QString circuitsPath = bandsPath + "/" + entry + "/circuits";
                const QStringList circuits = BoundedChildNames(executor, circuitsPath, MaxCircuitsPerBand, "circuits");
                for (const QString& circuitId : circuits)
                    band.assignments.push_back(
                        {circuitId, executor.GetParameterInt(circuitsPath + "/" + circuitId + "/physicalindex")});

                // The band goes in complete with its assignments, and `true` marks it as
                // restoring, which makes OnBandAdded return at once.
                eq.GetAllocatedBandStore().AddBand(band, true);
                // A restored band holds its group's name on its devices, as an allocated one does.
                eq.AddNameSubscriptionHolder(groupId, level);
                // The store already has the assignments as part of the band; this loop tells the
                // circuit registry about the same ones.
                for (const PBAssignment& assignment : band.assignments)
                    eq.GetCircuitRegistry().AssignPhysicalBand(assignment.circuitId, bandType, assignment.physicalIndex,
                                                               groupId, groupName, true, true, false);
                TAVRIN_LOG(Debug, caller,
                           "EQVDMSaveService: Restored" + Utf8(bandType) + "VB#" + std::to_string(band.vbNumber) +
                               "for group" + Utf8(groupId) + "(" + Utf8(levelName) + ")" + "with" +
                               std::to_string(band.assignments.size()) + "circuits");
            }
        }
    }

    // Every copy, whether its group has saved bands of its own or comes with its first speaker
    // below, takes the number it was saved under where that number is still free.
    eq.ReadOnlyBands().SetRestoredNumbers(std::move(copyNumbers));
    // A second pass, because a copy's parent may belong to a group that stands later in the list.
    // By now the read-write bands of all restored groups are in the store.
    for (const QString& groupId : groupIds) {
        const GroupLevel level = eq.GetGroupLevel(groupId);
        eq.ReadOnlyBands().InitializeReadOnlyBandsFromParents(groupId, level);
        TAVRIN_LOG(Debug, caller,
                   "EQVDMSaveService: Creating available VBs for group" + Utf8(groupId) + "(" +
                       Utf8(GroupLevelToString(level)) + ")");
        eq.CreateAvailableVirtualBandsForFileLoad(groupId, level);
    }
    TAVRIN_LOG(Debug, caller, "EQVDMSaveService: InitializeBandDataAfterFileLoad - complete");

    for (const VALSpeakerPtr& speaker : speakers)
        eq.AddCircuit(speaker, true);
    // User group members are added by circuit id once every speaker has been added on its own.
    for (const VALUserGroupPtr& userGroup : layer.GetUserGroups())
        for (const VALSpeakerPtr& speaker : userGroup->GetSpeakers())
            eq.AddCircuitToUserGroup(speaker->GetGuid(), userGroup->GetGuid(), true);
    // Cleared last, as the calls above can still make copies that look for their saved numbers.
    // Left in place, the numbers of this load would also steer copies made later.
    eq.ReadOnlyBands().SetRestoredNumbers({});
}
