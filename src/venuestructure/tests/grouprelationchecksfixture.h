#pragma once
// The range checks of the group relation service on real simulated loudspeakers whose contribution
// slots the real contribution-group service assigned: helpers that set a slot's gain or delay on
// the device, make a speaker's user-group release drive its total gain out of range, and take a
// snapshot of everything a check may read (venue model values, device slots and totals, EQ bands).

#include "GroupRelations/grouprelationservice.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqcircuitregistry.h"

#include "venue_testsupport/venueservicesfixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace GroupRelationChecksTest {

class ChecksFixture : public VenueServicesTest::VenueServicesWithEQFixture {
protected:
    static GroupRelationService& service() { return GroupRelationService::GetInstance(); }

    VALSystemGroupPtr Group(const QString& id, int32_t symmetry)
    {
        const VALSystemGroupPtr group = MakeGroup(id);
        group->SetSymmetryType(symmetry);
        return group;
    }
    // `speakers` main speakers "<position>-s1".., the position a row or a column.
    static VALPositionPtr Position(const VALSystemGroupPtr& group, const QString& id, int speakers, bool row)
    {
        const VALPositionPtr position = AddPosition(group, id);
        position->SetIsRow(row);
        for (int s = 1; s <= speakers; ++s) {
            const QString speaker = QStringLiteral("%1-s%2").arg(id).arg(s);
            AddSpeaker(position, speaker, speaker);
        }
        return position;
    }

    // The slot's value and enable on the speaker's device (bank "Gain" or "Delay").
    void SetContribution(const VALSpeakerPtr& speaker, const QString& groupId, const char* bank, double value,
                         bool enabled = true)
    {
        const std::optional<int32_t> index = cg().GetAssignedIndex(speaker->GetGuid(), groupId);
        ASSERT_TRUE(index) << groupId.toStdString();
        const char* valueName = std::string(bank) == "Gain" ? "Actual Level" : "Actual ms";
        SetSlot(speaker->GetGuid(), bank, *index, valueName, std::to_string(value), "number");
        SetSlot(speaker->GetGuid(), bank, *index, "Enable", enabled ? "1" : "0", "number");
    }
    void SetGain(const VALSpeakerPtr& speaker, const QString& groupId, double value, bool enabled = true)
    {
        SetContribution(speaker, groupId, "Gain", value, enabled);
    }
    double Total(const VALSpeakerPtr& speaker, const char* path = "/Audio/User/Gain/Actual Total Level")
    {
        return std::stod(model->Value(speaker->GetGuid().toStdString(), path, "number"));
    }

    // Every speaker joins the user group `Release` (made on first use). A hot speaker holds +25 in
    // its own slot and -10 in the user group's: total 15, and leaving the group would make it 25.
    void SetHot(const VALSpeakerPtr& speaker, bool hot)
    {
        if (!release)
            release = MakeUserGroup("Release", "Release");
        if (!release->HasSpeaker(speaker))
            release->AddSpeaker(speaker, true, false);
        SetGain(speaker, speaker->GetGuid(), hot ? 25 : 0);
        SetGain(speaker, release->GetGuid(), hot ? -10 : 0);
    }
    void SetAllCold(const VALSystemGroupPtr& group)
    {
        for (const VALSpeakerPtr& speaker : group->GetSpeakers())
            SetHot(speaker, false);
    }

    // Venue model leaves, the gain and delay slots and totals of every speaker's device, and the
    // EQ bands and registry counts of the user groups.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> values;
        AddVenue(QStringLiteral("venue"), values);
        for (const VALSpeakerPtr& speaker : layer().GetAllSpeakers()) {
            const std::string guid = speaker->GetGuid().toStdString();
            for (const char* total : {"/Audio/User/Gain/Actual Total Level", "/Audio/User/Delay/Total Actual ms"})
                values[guid + total] = model->Value(guid, total);
            for (int32_t index = 1; index <= ContributionGroupService::PoolSize; ++index) {
                for (const char* parameter : {"Gain/Group %1/Enable", "Gain/Group %1/Actual Level", "Gain/Group %1/ID",
                                              "Delay/Group %1/Enable", "Delay/Group %1/Actual ms"}) {
                    const std::string path = ("/Audio/User/" + QString::fromLatin1(parameter).arg(index)).toStdString();
                    values[guid + path] = model->Value(guid, path);
                }
            }
            for (const VALUserGroupPtr& group : layer().GetUserGroups()) {
                for (const auto& [type, counts] :
                     eq().GetCircuitRegistry().GetBandAvailability({speaker->GetGuid()}, group->GetGuid())) {
                    values["eq " + guid + " " + group->GetGuid().toStdString() + " " + type.toStdString()] =
                        std::to_string(counts.available) + "/" + std::to_string(counts.usedByGroup);
                }
            }
        }
        for (const VALUserGroupPtr& group : layer().GetUserGroups()) {
            for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
                values["bands " + group->GetGuid().toStdString() + " " + type.toStdString()] =
                    std::to_string(eq().GetAllBands(group->GetGuid(), type).size());
            }
        }
        return values;
    }

    VALUserGroupPtr release;

private:
    void AddVenue(const QString& path, std::map<std::string, std::string>& values)
    {
        const QStringList children = executor().GetChildNames(path);
        if (children.isEmpty()) {
            values[path.toStdString()] = executor().GetParameterString(path).toStdString();
            return;
        }
        for (const QString& child : children)
            AddVenue(path + "/" + child, values);
    }
};

} // namespace GroupRelationChecksTest
