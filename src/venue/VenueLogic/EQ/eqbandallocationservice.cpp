/*
 * Sets up the shared band allocation service and answers questions about its state: a group's
 * level, its bands, its display name and the parameter path behind that name. Bands live in two
 * stores, allocated and available, and the queries here return copies filtered or merged from
 * them. A group's level is kept separately in groupLevels and must be recorded before
 * GetGroupLevel can find it, except for the venue. ClearAllState empties the stores, the levels
 * and the name subscriptions together, so none of them outlives the venue it describes.
 */
#include "VenueLogic/EQ/eqbandallocationservice.h"

#include "VenueLogic/AbstractLayer/valposition.h"
#include "VenueLogic/AbstractLayer/valsystemgroup.h"
#include "VenueLogic/AbstractLayer/valusergroup.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/ContributionGroups/namesynchronizer.h"
#include "VenueLogic/vdmutils.h"
#include "VenueLogic/venuekeys.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <QSet>

#include <algorithm>

namespace {

const QString Venue = QStringLiteral("VENUE_GUID");

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The short level word of the state summary.
const char* SummaryLevel(GroupLevel level)
{
    switch (level) {
    case GroupLevel::Venue:
        return "Venue";
    case GroupLevel::SystemGroup:
        return "SysGrp";
    case GroupLevel::Position:
        return "Pos";
    case GroupLevel::UserGroup:
        return "UsrGrp";
    // Section and Circuit have no short word and land here, so a section's summary line starts
    // with "Unknown" although its level is known.
    default:
        return "Unknown";
    }
}

} // namespace

QString GroupLevelToString(GroupLevel level)
{
    switch (level) {
    case GroupLevel::Venue:
        return QStringLiteral("Venue");
    case GroupLevel::SystemGroup:
        return QStringLiteral("SystemGroup");
    case GroupLevel::Position:
        return QStringLiteral("Position");
    case GroupLevel::Section:
        return QStringLiteral("Section");
    case GroupLevel::Circuit:
        return QStringLiteral("Circuit");
    case GroupLevel::UserGroup:
        return QStringLiteral("UserGroup");
    // GroupLevel::Unknown yields a null string, which shows up in the log messages as nothing
    // after "level=".
    default:
        return QString();
    }
}

// Reads the layer's whole set of services, replaces one pointer and writes the set back, so the
// other services stay as they were. The layer is given a bare pointer and no ownership: the
// service has to stay alive while the layer uses it.
void InstallEQBandAllocation(EQBandAllocationService& service, VenueAbstractLayer& layer)
{
    AbstractLayerServices services = layer.GetServices();
    services.eqBands = &service;
    layer.SetServices(services);
}

EQBandAllocationService& EQBandAllocationService::GetInstance()
{
    // Built on the first call and kept until the program ends; the language guarantees that the
    // construction happens once even if threads race to it.
    static EQBandAllocationService instance;
    return instance;
}

// The synchronizer's callback captures this object and passes each new name on to
// UpdateParentGroupName. The capture is valid because the synchronizer is owned by the object it
// points back to.
EQBandAllocationService::EQBandAllocationService()
    : circuitRegistry(ParameterService::GetInstance()),
      nameSynchronizer(std::make_unique<NameSynchronizer>(
          [this](const QString& groupId, const QString& newName) { UpdateParentGroupName(groupId, newName); }))
{
    TAVRIN_LOG(Debug, "EQBandAllocationService::EQBandAllocationService", "EQBAS: Initialized with name synchronizer");
}

// Defined here rather than in a header because destroying the unique_ptr needs the complete
// NameSynchronizer type, which this file includes.
EQBandAllocationService::~EQBandAllocationService() = default;

// Writes a log line and changes no state.
void EQBandAllocationService::Initialize()
{
    TAVRIN_LOG(Debug, "EQBandAllocationService::Initialize",
               "EQDEBUG: EQBAS::Initialize() - Phase 3: GroupRegistry listeners moved to EQSystemCoordinator");
}

void EQBandAllocationService::ClearAllState()
{
    TAVRIN_LOG(Debug, "EQBandAllocationService::ClearAllState", "EQBAS: Clearing all EQ state for new file load");
    availableBands.Clear();
    allocatedBands.Clear();
    circuitRegistry.Clear();
    groupLevels.clear();
    // The subscriptions and their counts are dropped together; counts left behind would describe
    // subscriptions that are gone.
    nameSynchronizer->UnsubscribeAll();
    nameSubscriptionCounts.clear();
    TAVRIN_LOG(Debug, "EQBandAllocationService::ClearAllState", "EQBAS: All EQ state cleared successfully");
}

// A recorded level wins, then the venue's fixed id is recognised, and anything else gives Unknown
// with a warning. Callers therefore have to handle Unknown.
GroupLevel EQBandAllocationService::GetGroupLevel(const QString& groupId) const
{
    const auto found = groupLevels.find(groupId);
    if (found != groupLevels.end())
        return found->second;
    // The venue needs no record, so its level is still known right after ClearAllState has emptied
    // the map.
    if (groupId == Venue)
        return GroupLevel::Venue;
    TAVRIN_LOG(Warning, "EQBandAllocationService::GetGroupLevel",
               "EQBandAllocationService: Group level not found in cache for" + Utf8(groupId) +
                   "- group may not have virtual bands created yet");
    return GroupLevel::Unknown;
}

// A level recorded earlier for the group is overwritten.
void EQBandAllocationService::SetGroupLevel(const QString& groupId, GroupLevel level)
{
    groupLevels.insert_or_assign(groupId, level);
    TAVRIN_LOG(Debug, "EQBandAllocationService::SetGroupLevel",
               "EQBAS::SetGroupLevel() - groupID=" + Utf8(groupId) + "level=" + Utf8(GroupLevelToString(level)));
}

// Looks only at recorded levels: for the venue's id this can be false while GetGroupLevel still
// answers Venue.
bool EQBandAllocationService::HasGroupLevel(const QString& groupId) const
{
    return groupLevels.count(groupId) != 0;
}

std::vector<VirtualBand> EQBandAllocationService::GetAllBands(const QString& groupId, const QString& bandType) const
{
    std::vector<VirtualBand> bands = allocatedBands.GetBands(groupId, bandType);
    std::vector<VirtualBand> available = availableBands.GetBands(groupId, bandType);
    bands.insert(bands.end(), std::make_move_iterator(available.begin()), std::make_move_iterator(available.end()));
    // Puts the two stores into one sequence by number: allocated 1 and 4 with available 2 and 3
    // come out as 1, 2, 3, 4. Being stable, the sort would keep an allocated band ahead of an
    // available one with the same number.
    std::stable_sort(bands.begin(), bands.end(),
                     [](const VirtualBand& a, const VirtualBand& b) { return a.vbNumber < b.vbNumber; });
    return bands;
}

// Bands come grouped by type, in the order of GetBandTypes, and are not sorted across types.
// Numbers are counted per type, so the same number can occur more than once in the result; a band
// is identified by type and number together.
std::vector<VirtualBand> EQBandAllocationService::GetAllocatedBandsAllTypes(const QString& groupId) const
{
    std::vector<VirtualBand> bands;
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        std::vector<VirtualBand> ofType = allocatedBands.GetBands(groupId, type);
        bands.insert(bands.end(), std::make_move_iterator(ofType.begin()), std::make_move_iterator(ofType.end()));
    }
    return bands;
}

std::vector<VirtualBand> EQBandAllocationService::GetAllocatedReadWriteBands(const QString& groupId,
                                                                             const QString& bandType) const
{
    std::vector<VirtualBand> bands = allocatedBands.GetBands(groupId, bandType);
    // Filters the local copy, so the store keeps its read-only bands; the remaining ones stay in
    // their order.
    bands.erase(std::remove_if(bands.begin(), bands.end(), [](const VirtualBand& band) { return band.isReadOnly; }),
                bands.end());
    return bands;
}

// An id that the layer does not know leaves the switch and ends at the warning with a null string,
// as do the Circuit and Unknown levels. The venue has a fixed name and needs no lookup.
QString EQBandAllocationService::GetGroupName(const QString& groupId, GroupLevel level) const
{
    const VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    switch (level) {
    case GroupLevel::Venue:
        return QStringLiteral("Venue");
    case GroupLevel::SystemGroup:
        if (const VALSystemGroupPtr group = layer.GetSystemGroup(groupId))
            return group->GetName();
        break;
    case GroupLevel::Position:
        if (const VALPositionPtr position = layer.GetPosition(groupId))
            return position->GetName();
        break;
    // A section has no name of its own: its id is split into position and section, and the name is
    // put together from both. A position named "Balcony" gives "Balcony", a space and the
    // section's word.
    case GroupLevel::Section: {
        QString positionId;
        SectionType section{};
        if (VDMUtils::ParsePositionSectionId(groupId, positionId, section))
            if (const VALPositionPtr position = layer.GetPosition(positionId))
                return position->GetName() + QLatin1Char(' ') + VDMUtils::SectionTypeToString(section);
        break;
    }
    case GroupLevel::UserGroup:
        if (const VALUserGroupPtr group = layer.GetUserGroup(groupId))
            return group->GetName();
        break;
    default:
        break;
    }
    TAVRIN_LOG(Warning, "EQBandAllocationService::GetGroupName",
               "EQBandAllocationService: Failed to get group name for" + Utf8(groupId) + "level" +
                   Utf8(GroupLevelToString(level)));
    return QString();
}

// Gives the path of the parameter that holds the name GetGroupName shows. An empty result means
// there is none to follow, which is normal for the venue because its name is fixed, so that case
// logs no warning.
QString EQBandAllocationService::GetGroupNameParameterPath(const QString& groupId, GroupLevel level) const
{
    const VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    const QString name = QStringLiteral("name");
    switch (level) {
    case GroupLevel::Venue:
        return QString();
    case GroupLevel::SystemGroup:
        return VDMUtils::GetSystemGroupParamPath(groupId, name);
    case GroupLevel::Position: {
        const VALPositionPtr position = layer.GetPosition(groupId);
        if (position)
            return position->GetParamPath(name);
        TAVRIN_LOG(Warning, "EQBandAllocationService::GetGroupNameParameterPath",
                   "EQBAS: Cannot get name path - Position not found:" + Utf8(groupId));
        return QString();
    }
    // The path is that of the section's position, because the section's name is built from the
    // position's. Sections of one position therefore share a path, and a change there concerns all
    // of them. An id that cannot be split returns empty without a warning.
    case GroupLevel::Section: {
        QString positionId;
        SectionType section{};
        if (!VDMUtils::ParsePositionSectionId(groupId, positionId, section))
            return QString();
        const VALPositionPtr position = layer.GetPosition(positionId);
        if (position)
            return position->GetParamPath(name);
        TAVRIN_LOG(Warning, "EQBandAllocationService::GetGroupNameParameterPath",
                   "EQBAS: Cannot get name path - Position not found for section:" + Utf8(groupId));
        return QString();
    }
    case GroupLevel::UserGroup:
        return VDMUtils::GetUserGroupParamPath(groupId, name);
    default:
        TAVRIN_LOG(Warning, "EQBandAllocationService::GetGroupNameParameterPath",
                   "EQBAS: Cannot get name path for unknown group level" + Utf8(GroupLevelToString(level)));
        return QString();
    }
}

void EQBandAllocationService::DebugPrintStateSummary() const
{
    const char* const caller = "EQBandAllocationService::DebugPrintStateSummary";
    TAVRIN_LOG(Debug, caller, "EQBAS: ========== STATE SUMMARY ==========");
    // A group can have bands in both stores; the set makes it appear once. QSet has no defined
    // order, so the order of the summary lines means nothing.
    QSet<QString> groups;
    for (const QString& id : availableBands.GetGroupIds())
        groups.insert(id);
    for (const QString& id : allocatedBands.GetGroupIds())
        groups.insert(id);
    if (groups.isEmpty()) {
        TAVRIN_LOG(Debug, caller, "EQBAS: No groups with virtual bands");
        TAVRIN_LOG(Debug, caller, "EQBAS: ======================================");
        return;
    }
    for (const QString& groupId : groups) {
        const GroupLevel level = GetGroupLevel(groupId);
        // A group whose level was never recorded is still listed, but as "Unknown" and without a
        // name, and both lookups add their own warnings to the log.
        std::string line = std::string("EQBAS:") + SummaryLevel(level) + Utf8(GetGroupName(groupId, level));
        for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
            const std::vector<VirtualBand> allocated = allocatedBands.GetBands(groupId, type);
            // Read-only bands are part of the allocated figure, not an addition to it:
            // "5alloc(2RO)" means three of the five can be written.
            const auto readOnly = std::count_if(allocated.begin(), allocated.end(),
                                                [](const VirtualBand& band) { return band.isReadOnly; });
            line += "| " + Utf8(type) + ":" + std::to_string(allocated.size()) + "alloc(" + std::to_string(readOnly) +
                    "RO)," + std::to_string(availableBands.GetBandCount(groupId, type)) + "avail";
        }
        TAVRIN_LOG(Debug, caller, line);
    }
    TAVRIN_LOG(Debug, caller, "EQBAS: ======================================");
}
