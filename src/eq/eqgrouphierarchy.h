#pragma once

#include "eqservices.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"
#include "virtualbandstore.h"

#include <QString>
#include <QStringList>

#include <vector>

class EQCircuitRegistry;

// A group in EQ lists: its id and level.
struct GroupRef {
    QString groupId;
    GroupLevel level = GroupLevel::Unknown;
    bool operator==(const GroupRef&) const = default;
};

// A peer of a band and the band's assignments on the peer's circuits.
struct PeerShare {
    GroupRef peer;
    std::vector<PBAssignment> assignments;
};

// The level's text; "" for Unknown and any value outside the enumeration.
QString GroupLevelToString(GroupLevel level);

// The group hierarchy as EQ bands see it, read from the venue abstract layer at each call:
// children, parents, peers, circuits and names of a group. Holds no state of its own besides the
// registry it filters circuits by and the services it reads through. Owned by the band allocation
// service. Threads: the message-processing thread only (the layer's thread); no lock.
class EQGroupHierarchy {
public:
    EQGroupHierarchy(EQCircuitRegistry& circuitRegistry, const EQServices& services);

    // What the parts built over this hierarchy read and write through.
    const EQServices& Services() const { return services; }

    // Every group below, not only the direct children: the venue lists system groups, then each
    // position followed by its sections holding speakers, then user groups.
    std::vector<GroupRef> GetChildGroups(const QString& groupId, GroupLevel level) const;
    // Nearest first, ending with the venue.
    std::vector<GroupRef> GetParentGroups(const QString& groupId, GroupLevel level) const;
    // The parents and every other group sharing one of the band's circuits that is not below the
    // group; each once, sorted by id, then level.
    std::vector<GroupRef> GetPeerGroups(const QString& groupId, GroupLevel level,
                                        const std::vector<PBAssignment>& assignments) const;
    // The group's speakers that the circuit registry knows.
    QStringList GetCircuitsForGroup(const QString& groupId, GroupLevel level) const;
    // The group's speakers as the layer lists them.
    QStringList GetCircuitsInGroup(const QString& groupId, GroupLevel level) const;
    // The assignments whose circuit is one of the group's circuits (as GetCircuitsForGroup names
    // them), in their order. A handful is checked circuit by circuit, so that one speaker joining
    // or leaving costs nothing in the size of the groups beside it.
    std::vector<PBAssignment> AssignmentsInGroup(const QString& groupId, GroupLevel level,
                                                 const std::vector<PBAssignment>& assignments) const;
    // GetPeerGroups, each peer with what AssignmentsInGroup gives it, read speaker by speaker in
    // one pass over the assignments: a band of 500 circuits has 200 peers, and reading each peer's
    // circuits for it would cost the peers times the circuits.
    std::vector<PeerShare> GetPeerShares(const QString& groupId, GroupLevel level,
                                         const std::vector<PBAssignment>& assignments) const;
    bool HasCircuits(const QString& groupId, GroupLevel level) const;

    // "Venue" for the venue whatever the id; "<position> MAINS" for a section; empty with a
    // warning when there is none.
    QString GetGroupName(const QString& groupId, GroupLevel level) const;
    // The venue-model path of the group's "name"; a section's is its position's.
    QString GetGroupNameParameterPath(const QString& groupId, GroupLevel level) const;
    // The groups sharing the group's name path: a position and its sections, else itself.
    static std::vector<GroupRef> NameFamily(const QString& groupId, GroupLevel level);

private:
    EQCircuitRegistry& circuitRegistry;
    const EQServices services;
};
