/*
 * Answers how venue groups relate to one another and to speaker circuits, reading the venue layer
 * afresh on each call and storing no results here. A group is an id plus a level, and the level
 * decides how the id is read: a section's id is composed from its position's id and a section
 * type, so it is parsed before a lookup. Parents feed the peer search, and the peer search feeds
 * the split of band assignments among peers. Membership counts for assignments only when the
 * circuit registry knows the circuit, while the plain circuit listing skips that test.
 */
#include "eqgrouphierarchy.h"

#include "eqcircuitregistry.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "logging/HLogger.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Stands in as the id of the one venue wherever a GroupRef needs one. Lookups at Venue level
// ignore the id passed in, but peer matching compares it, so parents and shares must both use this
// same constant.
const QString Venue = QStringLiteral("VENUE_GUID");

// The log texts are joined with + from literals and std::string, which QString does not mix with
// directly; toStdString gives UTF-8.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A position followed by its sections that hold speakers, MAINS then SUBS.
void AddPositionAndSections(std::vector<GroupRef>& groups, const VALPositionPtr& position, bool withPosition)
{
    // The caller asking for a position's own children passes false, since a group is not listed as
    // its own child.
    if (withPosition)
        groups.push_back({position->GetGuid(), GroupLevel::Position});
    // Sections without speakers are left out here, whereas NameFamily lists them regardless.
    for (SectionType section : VDMUtils::GetAllSectionTypes())
        if (position->GetSpeakerCountForSection(section) > 0)
            groups.push_back({VDMUtils::GetPositionSectionId(position->GetGuid(), section), GroupLevel::Section});
}

// Hashes the id and the level together, because a group is identified by the pair. The result
// depends on nothing else, so equal pairs hash equally, as the unordered containers require.
struct GroupRefHash {
    std::size_t operator()(const GroupRef& group) const noexcept
    {
        // The level is multiplied before the XOR to spread it over many bits; XORing the small
        // enum value alone would change just the lowest bits of the id's hash.
        return qHash(group.groupId) ^ (static_cast<std::size_t>(group.level) * 0x9E3779B97F4A7C15ULL);
    }
};

// Keeps the order of the list, duplicates included. Each entry is dereferenced without a test, so
// the list must hold no null speakers.
QStringList Guids(const VALSpeakerList& speakers)
{
    QStringList ids;
    ids.reserve(speakers.size());
    for (const VALSpeakerPtr& speaker : speakers)
        ids.append(speaker->GetGuid());
    return ids;
}

} // namespace

// Gives the level's name as plain text; a level not listed, such as Unknown, yields a null
// QString, which shows up as nothing in the log lines that use it.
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
    default:
        return QString();
    }
}

EQGroupHierarchy::EQGroupHierarchy(EQCircuitRegistry& circuitRegistry, const EQServices& services)
    : circuitRegistry(circuitRegistry),
      services(services)
{}

// Returns all descendants in one flat list, not just the next level down: a venue yields its
// system groups, then each position followed by its sections, then the user groups. Sections, user
// groups and circuits have no children, so they give an empty list without a warning.
std::vector<GroupRef> EQGroupHierarchy::GetChildGroups(const QString& groupId, GroupLevel level) const
{
    const VenueAbstractLayer& layer = services.layer;
    std::vector<GroupRef> children;
    switch (level) {
    case GroupLevel::Venue:
        for (const VALSystemGroupPtr& group : layer.GetSystemGroups())
            children.push_back({group->GetGuid(), GroupLevel::SystemGroup});
        for (const VALPositionPtr& position : layer.GetAllPositions())
            AddPositionAndSections(children, position, true);
        for (const VALUserGroupPtr& group : layer.GetUserGroups())
            children.push_back({group->GetGuid(), GroupLevel::UserGroup});
        break;
    case GroupLevel::SystemGroup:
        if (const VALSystemGroupPtr group = layer.GetSystemGroup(groupId)) {
            for (const VALPositionPtr& position : group->GetPositions())
                AddPositionAndSections(children, position, true);
        } else {
            // Log entries in this code carry the name EQBandAllocationService, so search the log
            // for that name rather than for this class.
            TAVRIN_LOG(Warning, "EQBandAllocationService::GetChildGroups",
                       "EQBandAllocationService::GetChildGroups: SystemGroup not found" + Utf8(groupId));
        }
        break;
    case GroupLevel::Position:
        if (const VALPositionPtr position = layer.GetPosition(groupId))
            AddPositionAndSections(children, position, false);
        else
            TAVRIN_LOG(Warning, "EQBandAllocationService::GetChildGroups",
                       "EQBandAllocationService::GetChildGroups: Position not found" + Utf8(groupId));
        break;
    default:
        break;
    }
    return children;
}

// Lists the ancestors from nearest to farthest, ending with the venue. A section in a position
// that belongs to a system group gives three entries: position, system group, venue. A position or
// section that can't be found still gets the venue as its parent.
std::vector<GroupRef> EQGroupHierarchy::GetParentGroups(const QString& groupId, GroupLevel level) const
{
    const VenueAbstractLayer& layer = services.layer;
    std::vector<GroupRef> parents;
    switch (level) {
    case GroupLevel::SystemGroup:
    case GroupLevel::UserGroup:
        // Leaves the switch with nothing added, so the venue appended after it is the sole parent.
        break;
    case GroupLevel::Position:
        if (const VALPositionPtr position = layer.GetPosition(groupId))
            if (const VALSystemGroupPtr group = position->GetSystemGroup())
                parents.push_back({group->GetGuid(), GroupLevel::SystemGroup});
        break;
    case GroupLevel::Section: {
        QString positionId;
        SectionType section{};
        // When the id does not parse or the position is gone, both nested steps are skipped and
        // the venue is added all the same.
        if (VDMUtils::ParsePositionSectionId(groupId, positionId, section))
            if (const VALPositionPtr position = layer.GetPosition(positionId)) {
                parents.push_back({position->GetGuid(), GroupLevel::Position});
                if (const VALSystemGroupPtr group = position->GetSystemGroup())
                    parents.push_back({group->GetGuid(), GroupLevel::SystemGroup});
            }
        break;
    }
    default:
        // The venue, circuits and unknown levels return here, before the venue is appended;
        // otherwise the venue would be listed as its own parent.
        return parents;
    }
    parents.push_back({Venue, GroupLevel::Venue});
    return parents;
}

// Collects the groups a band of this group has to be weighed against: its ancestors, plus the
// groups that hold the speakers of the given assignments. For a MAINS section with one assigned
// circuit in that section and one in the SUBS section of the same position, the result is the
// position, its system group if it has one, the venue, the SUBS section and the user groups
// holding either speaker.
std::vector<GroupRef> EQGroupHierarchy::GetPeerGroups(const QString& groupId, GroupLevel level,
                                                      const std::vector<PBAssignment>& assignments) const
{
    const VenueAbstractLayer& layer = services.layer;
    // Starting from the parents brings in the venue, which the loop below never adds, and keeps
    // the ancestors in the result even when there are no assignments.
    std::vector<GroupRef> peers = GetParentGroups(groupId, level);
    // Adds a group unless it is the asking group itself or the asking level is in unlessLevel.
    // Those lists keep out a system group's own positions and sections, a position's sections, and
    // ancestors that GetParentGroups has already supplied.
    auto add = [&](const QString& id, GroupLevel kind, std::initializer_list<GroupLevel> unlessLevel) {
        if (id == groupId || std::find(unlessLevel.begin(), unlessLevel.end(), level) != unlessLevel.end())
            return;
        peers.push_back({id, kind});
    };
    for (const PBAssignment& assignment : assignments) {
        const VALSpeakerPtr speaker = layer.GetSpeaker(assignment.circuitId);
        if (!speaker) {
            TAVRIN_LOG(Warning, "EQBandAllocationService::GetPeerGroups",
                       "EQBandAllocationService::GetPeerGroups: Speaker not found" + Utf8(assignment.circuitId));
            // An assignment whose speaker the layer no longer has adds no peers, but the others
            // still count.
            continue;
        }
        // A speaker without a position can still bring in user groups, which is why their loop
        // stands outside this block.
        if (const VALPositionPtr position = speaker->GetPosition()) {
            add(position->GetGuid(), GroupLevel::Position, {GroupLevel::SystemGroup, GroupLevel::Section});
            add(VDMUtils::GetPositionSectionId(position->GetGuid(), speaker->GetSectionType()), GroupLevel::Section,
                {GroupLevel::SystemGroup, GroupLevel::Position});
            if (const VALSystemGroupPtr group = position->GetSystemGroup())
                add(group->GetGuid(), GroupLevel::SystemGroup, {GroupLevel::Position, GroupLevel::Section});
        }
        // User groups cut across the positions, so they are peers at any level, and the empty
        // exclusion list says so. Only the asking user group itself is skipped, by its id.
        for (const VALUserGroupPtr& group : layer.GetUserGroups())
            if (group->HasSpeaker(speaker))
                add(group->GetGuid(), GroupLevel::UserGroup, {});
    }
    // Each pair once, by id as bytes (a prefix first), then by level. The pairs are made unique
    // before they are sorted, and each id is turned into bytes once: a band of 500 circuits names
    // its few hundred peers thousands of times.
    std::unordered_set<GroupRef, GroupRefHash> seen;
    // The sorted order comes from this vector and not from the set, whose iteration order is
    // unspecified. QString hashes may also be seeded differently in each run.
    std::vector<std::pair<QByteArray, GroupRef>> keyed;
    // The set takes a copy of the peer before the peer is moved into keyed. The UTF-8 key is a
    // finished temporary by the time the pair is built, so the move can't empty the id it was made
    // from.
    for (GroupRef& peer : peers)
        if (seen.insert(peer).second)
            keyed.emplace_back(peer.groupId.toUtf8(), std::move(peer));
    // The level breaks ties between equal ids, and as the pairs are unique no two entries compare
    // equal. The result is therefore the same whatever order the speakers came in.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return static_cast<int32_t>(a.second.level) < static_cast<int32_t>(b.second.level);
    });
    peers.clear();
    for (auto& [key, peer] : keyed)
        peers.push_back(std::move(peer));
    TAVRIN_LOG(Debug, "EQBandAllocationService::GetPeerGroups",
               "EQBandAllocationService: GetPeerGroups for" + Utf8(groupId) + "level" +
                   Utf8(GroupLevelToString(level)) + "found" + std::to_string(peers.size()) +
                   "peer groups (excluding children)");
    return peers;
}

// Gathers the group's speakers from the layer, then keeps those whose circuit the registry knows.
// A group that can't be found leaves the candidates empty and still runs through the filter, so
// the caller gets an empty list and can't tell it from a group without speakers.
QStringList EQGroupHierarchy::GetCircuitsForGroup(const QString& groupId, GroupLevel level) const
{
    const char* const caller = "EQBandAllocationService::GetCircuitsForGroup";
    const VenueAbstractLayer& layer = services.layer;
    VALSpeakerList candidates;
    auto found = [&](const char* kind, const QString& id, const VALSpeakerList& speakers) {
        // The speakers argument may be a temporary returned by the layer, so the list is copied
        // into candidates, which outlives the call.
        candidates = speakers;
        TAVRIN_LOG(Debug, caller,
                   std::string("EQBAS: [DEBUG] GetCircuitsForGroup: ") + kind + Utf8(id) + "has" +
                       std::to_string(candidates.size()) + "speakers");
    };
    auto missing = [&](const char* kind, const QString& id) {
        TAVRIN_LOG(Warning, caller,
                   std::string("EQBAS: [DEBUG] GetCircuitsForGroup: ") + kind + Utf8(id) + "NOT FOUND in VAL!");
    };
    switch (level) {
    case GroupLevel::Venue:
        candidates = layer.GetAllSpeakers();
        TAVRIN_LOG(Debug, caller,
                   "EQBAS: [DEBUG] GetCircuitsForGroup: Venue has" + std::to_string(candidates.size()) + "speakers");
        break;
    case GroupLevel::SystemGroup:
        if (const VALSystemGroupPtr group = layer.GetSystemGroup(groupId))
            found("SystemGroup", groupId, group->GetSpeakers());
        else
            missing("SystemGroup", groupId);
        break;
    case GroupLevel::Position:
        if (const VALPositionPtr position = layer.GetPosition(groupId))
            found("Position", groupId, position->GetSpeakers());
        else
            missing("Position", groupId);
        break;
    case GroupLevel::Section: {
        QString positionId;
        SectionType section{};
        if (!VDMUtils::ParsePositionSectionId(groupId, positionId, section)) {
            TAVRIN_LOG(Warning, caller,
                       "EQBAS: [DEBUG] GetCircuitsForGroup: Invalid section ID format" + Utf8(groupId));
        } else if (const VALPositionPtr position = layer.GetPosition(positionId)) {
            found("Section", groupId, position->GetSpeakersForSection(section));
        } else {
            TAVRIN_LOG(Warning, caller,
                       "EQBAS: [DEBUG] GetCircuitsForGroup: Position" + Utf8(positionId) +
                           "NOT FOUND in VAL for section" + Utf8(groupId));
        }
        break;
    }
    case GroupLevel::UserGroup:
        if (const VALUserGroupPtr group = layer.GetUserGroup(groupId))
            found("UserGroup", groupId, group->GetSpeakers());
        else
            missing("UserGroup", groupId);
        break;
    default:
        break;
    }
    // The layer can still list a speaker whose circuit has left the registry. Such circuits are
    // counted and dropped, so a layer list of 10 with 2 unregistered returns 8, in the layer's
    // order.
    QStringList kept;
    kept.reserve(candidates.size());
    int32_t dropped = 0;
    for (const VALSpeakerPtr& speaker : candidates) {
        QString circuit = speaker->GetGuid();
        if (circuitRegistry.GetCircuit(circuit))
            kept.append(std::move(circuit));
        else
            ++dropped;
    }
    if (dropped > 0)
        TAVRIN_LOG(Debug, caller,
                   "EQBAS: [DEBUG] GetCircuitsForGroup: Filtered out" + std::to_string(dropped) +
                       "circuits not in registry (likely being removed)");
    TAVRIN_LOG(Debug, caller,
               "EQBAS: [DEBUG] GetCircuitsForGroup: Returning" + std::to_string(kept.size()) + "circuits");
    return kept;
}

// Picks the assignments whose circuit belongs to the group, keeping their order and any repeats.
// There are two ways to the answer and the number of assignments alone chooses between them, so a
// change to what counts as a member must be made in both, and in GetPeerShares as well.
std::vector<PBAssignment> EQGroupHierarchy::AssignmentsInGroup(const QString& groupId, GroupLevel level,
                                                               const std::vector<PBAssignment>& assignments) const
{
    std::vector<PBAssignment> inGroup;
    constexpr std::size_t OneByOne = 4;
    // Five or more assignments are worth building the group's full circuit set once; with four or
    // fewer, each speaker is asked directly and the group's speakers are never listed.
    if (assignments.size() > OneByOne) {
        const QStringList circuits = GetCircuitsForGroup(groupId, level);
        // A set keeps each lookup at roughly constant cost; searching the list would multiply the
        // number of assignments by the size of the group.
        const QSet<QString> members(circuits.begin(), circuits.end());
        for (const PBAssignment& assignment : assignments)
            if (members.contains(assignment.circuitId))
                inGroup.push_back(assignment);
        return inGroup;
    }
    const VenueAbstractLayer& layer = services.layer;
    for (const PBAssignment& assignment : assignments) {
        // Repeats the registry filter that GetCircuitsForGroup applies on the other path. Without
        // it, a circuit being removed would count in a short list and not in a long one.
        if (!circuitRegistry.GetCircuit(assignment.circuitId))
            continue;
        const VALSpeakerPtr speaker = layer.GetSpeaker(assignment.circuitId);
        if (!speaker)
            continue;
        // May be null for a speaker that has no position, so the three cases that use it test it
        // first; such a speaker can still be in the venue or a user group.
        const VALPositionPtr position = speaker->GetPosition();
        bool member = false;
        switch (level) {
        case GroupLevel::Venue:
            member = true;
            break;
        case GroupLevel::SystemGroup:
            member = position && position->GetSystemGroup() && position->GetSystemGroup()->GetGuid() == groupId;
            break;
        case GroupLevel::Position:
            member = position && position->GetGuid() == groupId;
            break;
        case GroupLevel::Section:
            // Builds the section id from the speaker's own position and section type and compares
            // it, so groupId needs no parsing; a malformed id simply matches nothing.
            member =
                position && VDMUtils::GetPositionSectionId(position->GetGuid(), speaker->GetSectionType()) == groupId;
            break;
        case GroupLevel::UserGroup:
            if (const VALUserGroupPtr group = layer.GetUserGroup(groupId))
                member = group->HasSpeaker(speaker);
            break;
        default:
            break;
        }
        if (member)
            inGroup.push_back(assignment);
    }
    return inGroup;
}

// Gives for each peer the assignments that fall into it, in one pass over the assignments instead
// of one AssignmentsInGroup call per peer. The shares keep the sorted order of GetPeerGroups. A
// share may stay empty, for example when the circuits that made the group a peer are not in the
// registry, since GetPeerGroups does not ask the registry.
std::vector<PeerShare> EQGroupHierarchy::GetPeerShares(const QString& groupId, GroupLevel level,
                                                       const std::vector<PBAssignment>& assignments) const
{
    std::vector<PeerShare> shares;
    // Maps a group to its index in shares. An index stays valid while the vector grows, where a
    // pointer to an element would not.
    std::unordered_map<GroupRef, std::size_t, GroupRefHash> placeOf;
    for (GroupRef& peer : GetPeerGroups(groupId, level, assignments)) {
        // Must come before the push: emplace copies the peer as the key, and the next line moves
        // its id away. The size read here is the index that the next push fills.
        placeOf.emplace(peer, shares.size());
        shares.push_back({std::move(peer), {}});
    }
    // Can happen only at levels without parents, when no assignment led to a peer. The assignments
    // then have nowhere to go.
    if (shares.empty())
        return shares;
    const auto give = [&](const QString& id, GroupLevel kind, const PBAssignment& assignment) {
        // A group that is not a peer has no slot and is passed over silently. That is how the
        // asking group itself and the levels GetPeerGroups excludes drop out, without those rules
        // being repeated here.
        const auto slot = placeOf.find(GroupRef{id, kind});
        if (slot != placeOf.end())
            shares[slot->second].assignments.push_back(assignment);
    };
    // Each assignment goes to every group its speaker is in, as AssignmentsInGroup decides one
    // by one: a circuit the registry knows, of a speaker the layer knows.
    const VenueAbstractLayer& layer = services.layer;
    // Fetched once, as the list is walked again for each assignment.
    const VALUserGroupList userGroups = layer.GetUserGroups();
    for (const PBAssignment& assignment : assignments) {
        if (!circuitRegistry.GetCircuit(assignment.circuitId))
            continue;
        const VALSpeakerPtr speaker = layer.GetSpeaker(assignment.circuitId);
        if (!speaker)
            continue;
        // Every assignment that passes the two tests belongs to the venue. When the venue itself
        // is asking it has no slot, and the call does nothing.
        give(Venue, GroupLevel::Venue, assignment);
        if (const VALPositionPtr position = speaker->GetPosition()) {
            give(position->GetGuid(), GroupLevel::Position, assignment);
            give(VDMUtils::GetPositionSectionId(position->GetGuid(), speaker->GetSectionType()), GroupLevel::Section,
                 assignment);
            if (const VALSystemGroupPtr group = position->GetSystemGroup())
                give(group->GetGuid(), GroupLevel::SystemGroup, assignment);
        }
        for (const VALUserGroupPtr& group : userGroups)
            if (group->HasSpeaker(speaker))
                give(group->GetGuid(), GroupLevel::UserGroup, assignment);
    }
    return shares;
}

// Uses the list filtered by the registry, so a group whose speakers' circuits are all unregistered
// counts as having none, as does a group that can't be found.
bool EQGroupHierarchy::HasCircuits(const QString& groupId, GroupLevel level) const
{
    return !GetCircuitsForGroup(groupId, level).isEmpty();
}

// Lists the ids of all speakers the layer has for the group, without the registry filter of
// GetCircuitsForGroup. The two can differ while a circuit is in the layer but not in the registry,
// so they are not interchangeable.
QStringList EQGroupHierarchy::GetCircuitsInGroup(const QString& groupId, GroupLevel level) const
{
    const char* const caller = "EQBandAllocationService::GetCircuitsInGroup";
    const VenueAbstractLayer& layer = services.layer;
    // Logs the reason and hands back an empty list, which lets each failing case end in a single
    // return.
    auto warn = [&](const std::string& text) {
        TAVRIN_LOG(Warning, caller, "EQBandAllocationService::GetCircuitsInGroup: " + text);
        return QStringList();
    };
    switch (level) {
    case GroupLevel::Venue:
        return Guids(layer.GetAllSpeakers());
    case GroupLevel::SystemGroup:
        if (const VALSystemGroupPtr group = layer.GetSystemGroup(groupId))
            return Guids(group->GetSpeakers());
        return warn("SystemGroup not found" + Utf8(groupId));
    case GroupLevel::Position:
        if (const VALPositionPtr position = layer.GetPosition(groupId))
            return Guids(position->GetSpeakers());
        return warn("Position not found" + Utf8(groupId));
    case GroupLevel::Section: {
        QString positionId;
        SectionType section{};
        if (!VDMUtils::ParsePositionSectionId(groupId, positionId, section))
            return warn("Invalid section ID format" + Utf8(groupId));
        if (const VALPositionPtr position = layer.GetPosition(positionId))
            return Guids(position->GetSpeakersForSection(section));
        return warn("Position not found for section" + Utf8(groupId));
    }
    case GroupLevel::UserGroup:
        if (const VALUserGroupPtr group = layer.GetUserGroup(groupId))
            return Guids(group->GetSpeakers());
        return warn("UserGroup not found" + Utf8(groupId));
    case GroupLevel::Circuit:
    case GroupLevel::Unknown:
        return warn("Invalid group level");
    }
    // The switch has no default, so this return covers any value outside the listed levels.
    return QStringList();
}

// Returns the name to show for a group. The cases that find nothing break out of the switch to the
// shared warning at the end and give a null string; a group that exists with an empty name returns
// that name without a warning.
QString EQGroupHierarchy::GetGroupName(const QString& groupId, GroupLevel level) const
{
    const VenueAbstractLayer& layer = services.layer;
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
    case GroupLevel::Section: {
        QString positionId;
        SectionType section{};
        // A section has no name of its own: it is the position's name, a space and the section
        // type's text, so renaming the position changes what its sections are called.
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

// Gives the parameter path where the group's name is stored, or an empty string if there is none.
// The venue has none because GetGroupName uses a fixed text for it, so that case is not logged.
QString EQGroupHierarchy::GetGroupNameParameterPath(const QString& groupId, GroupLevel level) const
{
    const VenueAbstractLayer& layer = services.layer;
    const QString name = QStringLiteral("name");
    switch (level) {
    case GroupLevel::Venue:
        return QString();
    case GroupLevel::SystemGroup:
        // The path is built from the id alone, here and for user groups, so a non-empty result
        // does not prove that the group exists. Positions and sections do need the object, as it
        // supplies the path.
        return VDMUtils::GetSystemGroupParamPath(groupId, name);
    case GroupLevel::Position: {
        const VALPositionPtr position = layer.GetPosition(groupId);
        if (position)
            return position->GetParamPath(name);
        TAVRIN_LOG(Warning, "EQBandAllocationService::GetGroupNameParameterPath",
                   "EQBAS: Cannot get name path - Position not found:" + Utf8(groupId));
        return QString();
    }
    case GroupLevel::Section: {
        QString positionId;
        SectionType section{};
        if (!VDMUtils::ParsePositionSectionId(groupId, positionId, section))
            return QString();
        const VALPositionPtr position = layer.GetPosition(positionId);
        // A section answers with its position's path, since that is the name it shows. Two
        // sections of one position therefore share a single path.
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

// Lists the groups whose shown names change together. Asked for a position or any of its sections,
// it returns the position and then all section types; any other group stands alone. It works from
// the ids without looking in the layer, so the position need not exist and a listed section may
// hold no speakers.
std::vector<GroupRef> EQGroupHierarchy::NameFamily(const QString& groupId, GroupLevel level)
{
    // Already right for a position; for a section the parse below replaces it with the id of the
    // position that owns it.
    QString positionId = groupId;
    if (level == GroupLevel::Section) {
        SectionType section{};
        // An id that does not parse can't lead to a position, so the group is returned by itself
        // under the id it came with.
        if (!VDMUtils::ParsePositionSectionId(groupId, positionId, section))
            return {{groupId, level}};
    } else if (level != GroupLevel::Position) {
        return {{groupId, level}};
    }
    std::vector<GroupRef> family{{positionId, GroupLevel::Position}};
    for (SectionType section : VDMUtils::GetAllSectionTypes())
        family.push_back({VDMUtils::GetPositionSectionId(positionId, section), GroupLevel::Section});
    return family;
}
