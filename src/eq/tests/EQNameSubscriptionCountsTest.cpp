// How many read-write bands follow each group's name, over real sequences on the venue abstract
// layer with simulated loudspeakers: allocating and freeing bands, saving them into the venue model
// and restoring them after a clear, renaming groups, speakers leaving a user group and a position's
// last speaker deleted. After every step each group's count equals its read-write bands, and
// exactly the name paths of groups holding such bands are followed. Each case runs twice in a
// process of its own (see venueservicesfixture.h).
#include "eqbandallocationservice.h"
#include "eqvdmsaveservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/ContributionGroups/namesynchronizer.h"

#include "venue_testsupport/eqbandsfixture.h"

#include "venue/VenueDataModel/venuemodelid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using namespace EQTest;

namespace {

const std::vector<QString> Types{"PEQ", "HPF", "LPF"};

enum class Do { Allocate, Free, FreeAll, Rename, SaveAndRestore, Leave, Join, Delete, Follow };

// One step of a sequence. `group` is a role of the venue below ("V", "G", "P", "PM", "PS", "Q",
// "QM", "R", "RM", "U"); `speaker` is 1..5.
struct Step {
    Do what;
    const char* group = "";
    const char* type = "PEQ";
    int speaker = 0;
};

struct Role {
    QString id;
    GroupLevel level;
};

// The venue of one sequence: system group G with positions P (speakers 1, 2 in MAINS, 5 in SUBS),
// Q (3) and R (4), their sections, and user group U with speakers 1 and 3. Ids carry the sequence's prefix,
// because a deleted speaker's device keeps its values for the life of the process.
class EQNameSubscriptionCountsTest : public EQBandsFixture {
protected:
    void SetUp() override
    {
        EQBandsFixture::SetUp();
        EQVDMSaveService::GetInstance().Initialize();
    }

    void Build(const std::string& prefix)
    {
        const QString p = QString::fromStdString(prefix);
        group = MakeGroup(p + "G");
        positions = {AddPosition(group, p + "P"), AddPosition(group, p + "Q"), AddPosition(group, p + "R")};
        speakers = {Add(positions[0], p + "S1"), Add(positions[0], p + "S2"), Add(positions[1], p + "S3"),
                    Add(positions[2], p + "S4"), Add(positions[0], p + "S5", SectionType::SUBS)};
        user = MakeUserGroup(p + "U", "Fills " + p);
        user->AddSpeaker(speakers[0], true, false);
        user->AddSpeaker(speakers[2], true, false);
        roles.clear();
        roles["V"] = {VenueId, GroupLevel::Venue};
        roles["G"] = {group->GetGuid(), GroupLevel::SystemGroup};
        const char* names[] = {"P", "Q", "R"};
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const QString id = positions[i]->GetGuid();
            roles[names[i]] = {id, GroupLevel::Position};
            roles[std::string(names[i]) + "M"] = {VDMUtils::GetPositionSectionId(id, SectionType::MAINS),
                                                  GroupLevel::Section};
        }
        roles["PS"] = {VDMUtils::GetPositionSectionId(positions[0]->GetGuid(), SectionType::SUBS), GroupLevel::Section};
        roles["U"] = {user->GetGuid(), GroupLevel::UserGroup};
    }

    // Deletes the venue again; nothing may still follow a name afterwards.
    void TearDownVenue(const std::string& when)
    {
        if (layer().GetUserGroup(user->GetGuid()))
            layer().RemoveUserGroup(user, true);
        layer().RemoveSystemGroup(group, false);
        circuits.clear();
        for (const auto& [role, r] : roles)
            EXPECT_EQ(eq().GetNameSubscriptionCount(r.id), 0) << when << ": " << role;
        EXPECT_EQ(eq().GetNameSynchronizer().SubscriptionCount(), 0u) << when;
        eq().ClearAllState();
    }

    // The venue-model path of the role's "name", from the layer's own objects; empty for the venue.
    QString NamePath(const std::string& role) const
    {
        if (role == "V")
            return QString();
        if (role == "G")
            return group->GetParamPath("name");
        if (role == "U")
            return user->GetParamPath("name");
        return positions[std::string("PQR").find(role[0])]->GetParamPath("name");
    }

    int32_t ReadWriteBands(const QString& groupId)
    {
        int32_t count = 0;
        for (const QString& type : Types)
            count += static_cast<int32_t>(eq().GetAllocatedReadWriteBands(groupId, type).size());
        return count;
    }

    // The faults in the counts, the followed names and the names on the devices, one line each.
    std::vector<std::string> CountFaults()
    {
        std::vector<std::string> faults;
        std::set<QString> followed;
        for (const auto& [role, r] : roles) {
            const int32_t count = eq().GetNameSubscriptionCount(r.id);
            const int32_t held = ReadWriteBands(r.id);
            if (count < 0 || count != held)
                faults.push_back(role + ": count " + std::to_string(count) + " for " + std::to_string(held) +
                                 " read-write bands");
            if (held > 0 && !NamePath(role).isEmpty())
                followed.insert(NamePath(role));
            if (held == 0)
                continue;
            // What the name subscription keeps up to date: the group's name on its bands' devices.
            const std::string name = eq().GetGroupName(r.id, r.level).toStdString();
            for (const QString& type : Types)
                for (const VirtualBand& band : eq().GetAllocatedReadWriteBands(r.id, type))
                    for (const PBAssignment& a : band.assignments) {
                        const std::string onDevice =
                            model->Value(a.circuitId.toStdString(), PBPath(type, a.physicalIndex, "Group Name"));
                        if (onDevice != name)
                            faults.push_back(role + " " + type.toStdString() + " VB " + std::to_string(band.vbNumber) +
                                             ": " + a.circuitId.toStdString() + " shows '" + onDevice + "', not '" +
                                             name + "'");
                    }
        }
        const NameSynchronizer& names = eq().GetNameSynchronizer();
        if (names.SubscriptionCount() != followed.size())
            faults.push_back(std::to_string(names.SubscriptionCount()) + " names followed, " +
                             std::to_string(followed.size()) + " groups hold read-write bands");
        for (const QString& path : followed)
            if (!names.IsSubscribed(path))
                faults.push_back(path.toStdString() + " is not followed");
        return faults;
    }

    // Whether the user group's range checks would let the speaker in: a free band of every type
    // for each of the group's own bands.
    bool Fits(const VALSpeakerPtr& speaker)
    {
        const CircuitState* state = eq().GetCircuitRegistry().GetCircuit(speaker->GetGuid());
        if (!state)
            return false;
        for (const QString& type : Types) {
            int32_t free = 0;
            for (const PhysicalBand& pb : state->bands.at(type))
                free += pb.groupId.isEmpty() || !pb.active;
            if (free < static_cast<int32_t>(eq().GetAllocatedReadWriteBands(user->GetGuid(), type).size()))
                return false;
        }
        return true;
    }

    // Runs the step; false when it could not be taken (nothing to allocate, nothing to free, a
    // speaker already in or out). Its text goes to `trail`.
    bool Run(const Step& s, std::string& trail)
    {
        const Role r = s.group[0] ? roles.at(s.group) : Role{};
        const std::string what = std::string(s.group) + " " + s.type;
        switch (s.what) {
        case Do::Allocate: {
            const std::vector<VirtualBand> bands = available().GetBands(r.id, s.type);
            if (bands.empty())
                return false;
            trail += "allocate " + what + " " + std::to_string(bands.front().vbNumber) + "\n";
            return eq().ConvertAvailableToAllocated(r.id, r.level, s.type, bands.front().vbNumber, false);
        }
        case Do::Free: {
            const std::vector<VirtualBand> bands = eq().GetAllocatedReadWriteBands(r.id, s.type);
            // Nothing of the group's own: freeing VB# 1 again is refused and changes no count.
            const int32_t vb = bands.empty() ? 1 : bands.back().vbNumber;
            trail += "free " + what + " " + std::to_string(vb) + "\n";
            const bool freed = eq().ConvertAllocatedToAvailable(r.id, r.level, s.type, vb, false);
            return freed && !bands.empty();
        }
        case Do::FreeAll:
            trail += "free all of " + std::string(s.group) + "\n";
            return eq().DeallocateAllBandsForGroup(r.id, r.level);
        case Do::Rename: {
            const QString path = NamePath(s.group);
            if (path.isEmpty())
                return false;
            const std::string name = "Renamed " + std::to_string(++renames);
            trail += "rename " + std::string(s.group) + " to " + name + "\n";
            return executor().SetParameter(VenueModelId, path.toStdString(), "string", name);
        }
        case Do::SaveAndRestore:
            // What a load does: the band state goes, the tree in the venue model stays.
            trail += "save and restore\n";
            eq().ClearAllState();
            EQVDMSaveService::GetInstance().InitializeBandDataAfterFileLoad();
            return true;
        case Do::Leave: {
            const VALSpeakerPtr& speaker = speakers[s.speaker - 1];
            if (!user->HasSpeaker(speaker))
                return false;
            trail += "speaker " + std::to_string(s.speaker) + " leaves U\n";
            user->RemoveSpeaker(speaker, true, false);
            return true;
        }
        case Do::Join: {
            const VALSpeakerPtr& speaker = speakers[s.speaker - 1];
            if (user->HasSpeaker(speaker) || !Fits(speaker))
                return false;
            trail += "speaker " + std::to_string(s.speaker) + " joins U\n";
            user->AddSpeaker(speaker, true, false);
            return true;
        }
        case Do::Delete: {
            const VALSpeakerPtr& speaker = speakers[s.speaker - 1];
            trail += "delete speaker " + std::to_string(s.speaker) + "\n";
            circuits.removeAll(speaker->GetGuid());
            speaker->GetPosition()->RemoveSpeakers({speaker}, true, false);
            return true;
        }
        case Do::Follow: {
            // P follows Q, as the group relations make a linked position do.
            const QString from = roles.at("Q").id;
            const QString to = roles.at("P").id;
            trail += "P follows Q\n";
            eq().DeallocateAllBandsForGroup(to, GroupLevel::Position);
            eq().DeallocateAllBandsForGroup(roles.at("PM").id, GroupLevel::Section);
            eq().CopyAllocatedReadWriteBands(from, GroupLevel::Position, to, GroupLevel::Position);
            eq().CopyBandsOrder(from, to, GroupLevel::Position);
            eq().CopyAllocatedReadWriteBands(roles.at("QM").id, GroupLevel::Section, roles.at("PM").id,
                                             GroupLevel::Section);
            eq().CopyBandsOrder(roles.at("QM").id, roles.at("PM").id, GroupLevel::Section);
            return true;
        }
        }
        return false;
    }

    // The step's faults and those of the band allocation itself, after the trail so far.
    bool Check(const std::string& label, const std::string& trail)
    {
        std::vector<std::string> faults = CountFaults();
        for (const std::string& fault : CheckInvariants(eq(), *model, circuits))
            faults.push_back(fault);
        if (faults.empty())
            return true;
        ADD_FAILURE() << label << " broke after:\n" << trail << Faults(faults);
        return false;
    }

    VALSystemGroupPtr group;
    std::vector<VALPositionPtr> positions;
    std::vector<VALSpeakerPtr> speakers;
    VALUserGroupPtr user;
    std::map<std::string, Role> roles;
    int renames = 0;
};

TEST_F(EQNameSubscriptionCountsTest, CountsFollowTheReadWriteBandsThroughEverySequence)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"allocating and freeing on every level",
         {{Do::Allocate, "V"},
          {Do::Allocate, "G"},
          {Do::Allocate, "P"},
          {Do::Allocate, "PM", "HPF"},
          {Do::Allocate, "Q", "LPF"},
          {Do::Allocate, "U"},
          {Do::Allocate, "U"},
          {Do::Rename, "U"},
          {Do::Free, "U"},
          {Do::Free, "U"},
          {Do::Free, "U"},
          {Do::Free, "PM", "HPF"},
          {Do::Free, "Q", "LPF"},
          {Do::Rename, "Q"},
          {Do::Free, "P"},
          {Do::Free, "G"},
          {Do::Free, "V"}}},
        {"a position and its section share one name",
         {{Do::Allocate, "PM"},
          {Do::Allocate, "P"},
          {Do::Rename, "PM"},
          {Do::Free, "PM"},
          {Do::Rename, "P"},
          {Do::Allocate, "PM", "LPF"},
          {Do::Free, "P"},
          {Do::Rename, "P"},
          {Do::Free, "PM", "LPF"},
          {Do::Rename, "P"}}},
        {"a restore counts each stored band once",
         {{Do::Allocate, "P"},
          {Do::Allocate, "P"},
          {Do::Allocate, "P", "HPF"},
          {Do::Allocate, "U"},
          {Do::Allocate, "G", "LPF"},
          {Do::SaveAndRestore},
          {Do::SaveAndRestore},
          {Do::Rename, "P"},
          {Do::Rename, "U"},
          {Do::Free, "P"},
          {Do::Free, "P"},
          {Do::Free, "P"},
          {Do::Free, "P", "HPF"},
          {Do::FreeAll, "U"},
          {Do::FreeAll, "G"},
          {Do::SaveAndRestore},
          {Do::Free, "P"},
          {Do::Allocate, "U"},
          {Do::Rename, "U"}}},
        {"freeing after a restore and restoring after a free",
         {{Do::Allocate, "QM"},
          {Do::Allocate, "V"},
          {Do::SaveAndRestore},
          {Do::Free, "QM"},
          {Do::SaveAndRestore},
          {Do::Rename, "Q"},
          {Do::Free, "QM"},
          {Do::Free, "V"},
          {Do::SaveAndRestore}}},
        {"a user group's last speaker leaves",
         {{Do::Allocate, "U"},
          {Do::Allocate, "U", "HPF"},
          {Do::Leave, "", "PEQ", 1},
          {Do::Rename, "U"},
          {Do::Leave, "", "PEQ", 3},
          {Do::Rename, "U"},
          {Do::Join, "", "PEQ", 3},
          {Do::Allocate, "U"},
          {Do::SaveAndRestore},
          {Do::Leave, "", "PEQ", 3}}},
        {"a position's last speaker is deleted",
         {{Do::Allocate, "R"},
          {Do::Allocate, "RM", "HPF"},
          {Do::Allocate, "G"},
          {Do::SaveAndRestore},
          {Do::Delete, "", "PEQ", 4},
          {Do::Rename, "R"},
          {Do::Rename, "G"}}},
        {"a section's speakers go while its position holds bands",
         {{Do::Allocate, "PM"},
          {Do::Allocate, "P"},
          {Do::Allocate, "PS", "HPF"},
          {Do::Delete, "", "PEQ", 1},
          {Do::Rename, "P"},
          {Do::Delete, "", "PEQ", 2},
          {Do::Rename, "P"},
          {Do::Free, "P"},
          {Do::Rename, "P"}}},
        {"a position follows another",
         {{Do::Allocate, "Q"},
          {Do::Allocate, "Q", "HPF"},
          {Do::Allocate, "P"},
          {Do::Allocate, "P"},
          {Do::Allocate, "P"},
          {Do::Follow},
          {Do::Rename, "P"},
          {Do::SaveAndRestore},
          {Do::FreeAll, "P"},
          {Do::FreeAll, "Q"}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build("c" + std::to_string(++index));
        std::string trail;
        for (const Step& step : c.steps) {
            // Every step can be taken, except freeing again what a group no longer holds.
            const bool refusable =
                step.what == Do::Free && eq().GetAllocatedReadWriteBands(roles.at(step.group).id, step.type).empty();
            const bool taken = Run(step, trail);
            EXPECT_NE(taken, refusable) << c.what << ": step taken or refused wrongly after:\n" << trail;
            if (!Check(c.what, trail))
                break;
        }
        TearDownVenue(c.what);
    }
}

TEST_F(EQNameSubscriptionCountsTest, SeededRandomSequencesKeepTheCounts)
{
    const char* const groups[] = {"V", "G", "P", "PM", "PS", "Q", "QM", "R", "RM", "U"};
    const char* const typeNames[] = {"PEQ", "HPF", "LPF"};
    for (uint32_t seed : {7u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Build("s" + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
        std::string trail;
        int taken = 0;
        std::size_t mostFollowed = 0;
        for (int n = 0; n < 120; ++n) {
            const int roll = pick(20);
            Step step{Do::Allocate, groups[pick(10)], typeNames[pick(3)]};
            if (roll < 7)
                step.what = Do::Allocate;
            else if (roll < 11)
                step.what = Do::Free;
            else if (roll < 12)
                step.what = Do::FreeAll;
            else if (roll < 14)
                step.what = Do::Rename;
            else if (roll < 16)
                step.what = Do::SaveAndRestore;
            else if (roll < 19) {
                step.what = pick(2) == 0 ? Do::Leave : Do::Join;
                step.group = "";
                step.speaker = pick(2) == 0 ? 1 : 3;
            } else
                step.what = Do::Follow;
            if (!Run(step, trail))
                continue;
            ++taken;
            mostFollowed = std::max(mostFollowed, eq().GetNameSynchronizer().SubscriptionCount());
            if (!Check("seed " + std::to_string(seed), trail))
                break;
        }
        // The sequence did reach several groups following their names at once.
        EXPECT_GT(taken, 60);
        EXPECT_GE(mostFollowed, 3u);
        TearDownVenue("seed " + std::to_string(seed));
    }
}

} // namespace
