// Range checks of structure edits: positions and speakers added or removed, symmetry and
// orientation changes and replaced section speakers. Each picks the speakers whose user groups
// would be rebuilt by the edit and asks the release test about them.
#include "structureeditchecks.h"

#include "contributionrangechecks.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "logging/HLogger.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The values GetSymmetryType is compared with throughout. A number outside these three reaches the
// default branch of each switch, which logs it as Critical.
constexpr int32_t Off = 0;
constexpr int32_t InsideOut = 1;
constexpr int32_t AllSame = 2;

// Every mirrored pair's lower index plus the centre of an odd count.
template <typename T>
QList<T> LeadingHalf(const QList<T>& items)
{
    // Five items give indices 0 to 2, four give 0 and 1, one gives itself and an empty list stays
    // empty.
    return items.mid(0, items.size() / 2 + items.size() % 2);
}

// Keeps the order of `items`, which matters because callers pass the result to LeadingHalf, where
// the order decides who is asked. Entries of `removed` that are not in `items` have no effect.
template <typename T>
QList<T> Without(const QList<T>& items, const QList<T>& removed)
{
    QList<T> kept;
    for (const T& item : items) {
        if (!removed.contains(item))
            kept.append(item);
    }
    return kept;
}

} // namespace

StructureEditChecks::StructureEditChecks(ContributionRangeChecks& gain, VenueAbstractLayer& venueLayer)
    : gain(gain),
      venueLayer(venueLayer)
{}

// Stops at the first section that fails the release test. Sections holding `moreThan` speakers or
// fewer are skipped, so with the value 1 that the callers pass, front() is reached with at least
// two speakers in the list.
bool StructureEditChecks::AnySectionReleaseWouldDriveGainOutOfRange(const VALPositionPtr& position, bool leadingHalf,
                                                                    int32_t moreThan)
{
    for (SectionType section : position->GetOrderedSectionTypes()) {
        const VALSpeakerList speakers = position->GetSpeakersForSection(section);
        if (speakers.size() <= moreThan)
            continue;
        // In a section of five speakers, the leading half asks about the first three, while the
        // other mode asks about the first one alone.
        if (leadingHalf ? gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(LeadingHalf(speakers))
                        : gain.UserGroupReleaseWouldDriveGainOutOfRange(speakers.front()))
            return true;
    }
    return false;
}

// True means the addition would break a limit. The test looks at the positions the group already
// has, so a missing group or one without positions gives false.
bool StructureEditChecks::AddingNewPositionsWouldDriveGainOutOfRange(const VALSystemGroupPtr& systemGroup)
{
    if (!systemGroup)
        return false;
    const VALPositionList positions = systemGroup->GetPositions();
    if (positions.isEmpty())
        return false;
    const int32_t symmetry = systemGroup->GetSymmetryType();
    // A lone row stops being the group's only position once others join it, so all of its speakers
    // are asked. The count must exceed 1 under Off and 2 under InsideOut: two speakers are enough
    // under Off, three are needed under InsideOut.
    if (positions.size() == 1 && (symmetry == Off || symmetry == InsideOut) && positions.front()->IsRow() &&
        positions.front()->GetSpeakerCount() > (symmetry == InsideOut ? 2 : 1) &&
        gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(positions.front()->GetSpeakers()))
        return true;
    switch (symmetry) {
    case Off:
    case AllSame:
        return false;
    case InsideOut:
        // With three positions, the first two are asked and the third is left to its mirrored
        // partner.
        for (const VALPositionPtr& position : LeadingHalf(positions)) {
            if (gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(position->GetSpeakers()))
                return true;
        }
        return false;
    // In the methods named "WouldDriveGainOutOfRange", false for an unknown symmetry means no
    // limit is reported as broken. In the methods named "Allowed", the same false is a refusal.
    // Keep the two senses apart when moving code between them.
    default:
        TAVRIN_LOG(Critical, "GroupRelationService::AddingNewPositionsWouldDriveGainOutOfRange",
                   "AddingNewPositionsWouldDriveGainOutOfRange() failed");
        return false;
    }
}

// Works on the list of positions that would be left, while the group itself still holds them all.
// Removing every position gives false, since nobody remains whose groups could be rebuilt.
bool StructureEditChecks::RemovingPositionsWouldDriveGainOutOfRange(const VALSystemGroupPtr& systemGroup,
                                                                    const VALPositionList& positionsToRemove)
{
    if (!systemGroup)
        return false;
    const VALPositionList remaining = Without(systemGroup->GetPositions(), positionsToRemove);
    if (remaining.isEmpty())
        return false;
    switch (systemGroup->GetSymmetryType()) {
    case Off:
        return false;
    case InsideOut:
        // A single survivor has no other position to mirror, so symmetry now applies among the
        // speakers within each of its sections. That is a different set of speakers from the
        // position-wise test below.
        if (remaining.size() == 1)
            return ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(remaining.front());
        // The halves are taken anew from what remains: going from five positions to four asks
        // about the first two of those four, whichever ones were removed.
        for (const VALPositionPtr& position : LeadingHalf(remaining)) {
            if (gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(position->GetSpeakers()))
                return true;
        }
        return false;
    case AllSame:
        // With two or more positions left, nothing is asked under AllSame. Only the step down to
        // one position can report a problem.
        return remaining.size() == 1 && ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(remaining.front());
    default:
        TAVRIN_LOG(Critical, "GroupRelationService::RemovingPositionsWouldDriveGainOutOfRange",
                   "RemovingPositionsWouldDriveGainOutOfRange() failed");
        return false;
    }
}

// Covers a position standing alone in its group, where symmetry works inside each section. The
// symmetry is read from the position's own group, so the position must belong to one. A null
// position or one that is not a row gives false.
bool StructureEditChecks::ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(const VALPositionPtr& position)
{
    if (!position || !position->IsRow())
        return false;
    switch (position->GetSystemGroup()->GetSymmetryType()) {
    case Off:
        return false;
    case InsideOut:
        // For a section of four speakers, InsideOut asks about the first two and AllSame below
        // asks about the first one. Sections of one speaker are skipped in both cases.
        return AnySectionReleaseWouldDriveGainOutOfRange(position, true, 1);
    case AllSame:
        return AnySectionReleaseWouldDriveGainOutOfRange(position, false, 1);
    default:
        TAVRIN_LOG(Critical, "GroupRelationService::ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange",
                   "ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange() failed");
        return false;
    }
}

// Returns true when the edit may go ahead, the opposite sense of the "WouldDrive" methods. A null
// position is allowed.
bool StructureEditChecks::AddingSpeakersToPositionAllowed(const VALPositionPtr& position, int32_t sectionType,
                                                          bool& symmetryRefactorRequired)
{
    symmetryRefactorRequired = false;
    if (!position)
        return true;
    // Both lists show the position before the addition. The count of new speakers is not an input,
    // so the answer depends on the speakers already there.
    const VALSpeakerList sectionSpeakers = position->GetSpeakersForSection(static_cast<SectionType>(sectionType));
    const VALSpeakerList positionSpeakers = position->GetSpeakers();
    if (sectionSpeakers.isEmpty() && !positionSpeakers.isEmpty()) {
        // A new section takes its groups from the position's first speaker.
        const VALSpeakerPtr& reference = positionSpeakers.front();
        // The release test gets the speaker's own id along with the ids of all its user groups, as
        // if it left every one of them at once.
        QStringList groupIds{reference->GetGuid()};
        for (const VALUserGroupPtr& group : reference->GetUserGroups())
            groupIds.append(group->GetGuid());
        // This path returns with symmetryRefactorRequired still false, whatever the answer.
        return !gain.SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(reference, groupIds);
    }
    // A position that is not a row is allowed without a test. `false` for loneSpeakerPasses means
    // that a single existing speaker is still asked when the group has one position under
    // InsideOut.
    return !position->IsRow() || RowSectionChangeAllowed(position, sectionSpeakers, false,
                                                         "GroupRelationService::AddingSpeakersToPositionAllowed",
                                                         "AddingSpeakersToPositionsWouldDriveGainOutOfRange() failed",
                                                         symmetryRefactorRequired);
}

bool StructureEditChecks::RemovingSpeakersFromPositionAllowed(const VALPositionPtr& position,
                                                              const VALSpeakerList& speakersToRemove,
                                                              int32_t sectionType, bool& symmetryRefactorRequired)
{
    symmetryRefactorRequired = false;
    if (!position || !position->IsRow())
        return true;
    // The speakers that would stay in the section. Emptying the section is allowed without a test
    // and leaves the flag false.
    const VALSpeakerList remaining =
        Without(position->GetSpeakersForSection(static_cast<SectionType>(sectionType)), speakersToRemove);
    return remaining.isEmpty() ||
           RowSectionChangeAllowed(
               position, remaining, true, "GroupRelationService::RemovingSpeakersFromPositionAllowed",
               "RemovingSpeakersFromPositionsWouldDriveGainOutOfRange() failed", symmetryRefactorRequired);
}

// Shared by adding and removing; `speakers` is the section before an addition or after a removal.
// The callers have already checked that the position is a row and have set the flag to false,
// which the paths that rebuild nothing leave as it is.
bool StructureEditChecks::RowSectionChangeAllowed(const VALPositionPtr& position, const VALSpeakerList& speakers,
                                                  bool loneSpeakerPasses, const char* caller, const char* failure,
                                                  bool& symmetryRefactorRequired)
{
    const VALSystemGroupPtr systemGroup = position->GetSystemGroup();
    switch (systemGroup->GetSymmetryType()) {
    case Off:
    case AllSame:
        return true;
    case InsideOut: {
        // A position that is its own mirror is either the centre of an odd group or the group's
        // only position. The position count tells these two apart.
        const VALPositionPtr mirror = position->GetInsideOutPosition();
        if (mirror == position) {
            // The centre of an odd group has no partner to follow it.
            if (systemGroup->GetPositionCount() != 1 || (loneSpeakerPasses && speakers.size() == 1))
                return true;
            // The only position mirrors its speakers within the section: with five speakers the
            // first three are asked. The flag goes up before the test, so it is true even when the
            // edit is refused.
            symmetryRefactorRequired = true;
            return !gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(LeadingHalf(speakers));
        }
        // The lower of the two mirrored positions answers for both.
        symmetryRefactorRequired = true;
        // For mirrored positions 0 and 3, an edit of position 0 runs the release test, while an
        // edit of position 3 is allowed without one. Both report that a symmetry rebuild is
        // needed.
        return !(position->GetIndex() < mirror->GetIndex() &&
                 gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(speakers));
    }
    default:
        TAVRIN_LOG(Critical, caller, failure);
        return false;
    }
}

// `symmetryType` is the wanted symmetry and `current` the one in force; the answer depends on the
// pair. As the flag is raised just before a release test, it is true on a refusal by that test and
// false on an early pass.
bool StructureEditChecks::IsSymmetryChangeAllowed(const VALSystemGroupPtr& systemGroup, int32_t symmetryType,
                                                  bool& symmetryRefactorRequired)
{
    symmetryRefactorRequired = false;
    if (!systemGroup)
        return true;
    const VALPositionList positions = systemGroup->GetPositions();
    if (positions.isEmpty())
        return true;
    const int32_t current = systemGroup->GetSymmetryType();
    const VALPositionPtr& first = positions.front();
    const bool single = positions.size() == 1;
    switch (symmetryType) {
    // Turning symmetry off is allowed from any state and reports no rebuild.
    case Off:
        return true;
    case InsideOut:
        if (!single) {
            // Under AllSame the first position stands for the whole group here: if it is not a row
            // or holds at most one speaker, the change passes without a test. Coming from Off, the
            // test below runs in any case.
            if (current == AllSame && (!first->IsRow() || first->GetSpeakerCount() <= 1))
                return true;
            symmetryRefactorRequired = true;
            for (const VALPositionPtr& position : LeadingHalf(positions)) {
                if (gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(position->GetSpeakers()))
                    return false;
            }
            return true;
        }
        // A lone position has sections to mirror only as a row. Coming from AllSame, it is allowed
        // without a test.
        if (current == AllSame || !first->IsRow())
            return true;
        for (SectionType section : first->GetOrderedSectionTypes()) {
            const VALSpeakerList speakers = first->GetSpeakersForSection(section);
            if (speakers.size() <= 1)
                continue;
            // Raised once a section has two or more speakers. A row whose sections hold one
            // speaker each is allowed with the flag still false.
            symmetryRefactorRequired = true;
            if (gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(LeadingHalf(speakers)))
                return false;
        }
        return true;
    case AllSame:
        if (single) {
            if (!first->IsRow())
                return true;
            // Two speakers under InsideOut are already one mirrored pair, so a section needs at
            // least three before it is tested. Coming from another symmetry, two are enough.
            const int32_t moreThan = current == InsideOut ? 2 : 1;
            for (SectionType section : first->GetOrderedSectionTypes()) {
                const VALSpeakerList speakers = first->GetSpeakersForSection(section);
                if (speakers.size() <= moreThan)
                    continue;
                symmetryRefactorRequired = true;
                if (gain.UserGroupReleaseWouldDriveGainOutOfRange(speakers.front()))
                    return false;
            }
            return true;
        }
        // Two InsideOut positions already mirror each other, so with at most one speaker in the
        // first, or a first position that is not a row, the change passes without a test.
        if (current == InsideOut && positions.size() == 2 && (!first->IsRow() || first->GetSpeakerCount() <= 1))
            return true;
        symmetryRefactorRequired = true;
        // With several positions, only the first position's speakers are asked, on behalf of the
        // whole group.
        return !gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(first->GetSpeakers());
    default:
        TAVRIN_LOG(Critical, "GroupRelationService::IsSymmetryChangeAllowed", "IsSymmetryChangeAllowed() failed");
        return false;
    }
}

// `newIsRow` is the orientation after the edit. The speakers and sections are read from the
// position as it stands now.
bool StructureEditChecks::OrientationChangeWouldDriveGainOutOfRange(const VALPositionPtr& position, bool newIsRow)
{
    if (!position)
        return false;
    const VALSystemGroupPtr systemGroup = position->GetSystemGroup();
    const int32_t symmetry = systemGroup->GetSymmetryType();
    const int32_t positionCount = systemGroup->GetPositionCount();
    // Covers a group's only position ceasing to be a row. Three speakers are tested under both Off
    // and InsideOut, two under Off alone.
    if (positionCount == 1 && !newIsRow && (symmetry == Off || symmetry == InsideOut) &&
        position->GetSpeakerCount() > (symmetry == InsideOut ? 2 : 1) &&
        gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(position->GetSpeakers()))
        return true;
    switch (symmetry) {
    case Off:
        return false;
    case InsideOut: {
        const VALPositionPtr mirror = position->GetInsideOutPosition();
        if (mirror == position) {
            // The centre of an odd group matters only when the group is hardware linked and the
            // centre holds more than one speaker. Otherwise its turn is accepted untested.
            if (positionCount > 1)
                return systemGroup->IsHardwareLinked() && position->GetSpeakerCount() > 1 &&
                       gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(position->GetSpeakers());
            // The only position gains mirrored sections by becoming a row, so the section test
            // applies in that direction alone.
            return newIsRow && AnySectionReleaseWouldDriveGainOutOfRange(position, true, 1);
        }
        // The lower index answers for the mirrored pair. For the higher one this gives false
        // without asking.
        return position->GetIndex() < mirror->GetIndex() && position->GetSpeakerCount() > 1 &&
               gain.AnyUserGroupReleaseWouldDriveGainOutOfRange(position->GetSpeakers());
    }
    case AllSame:
        // AllSame ties speakers within sections only where the group has one position. Turning it
        // into a row asks about the first speaker of each section with two or more.
        return positionCount == 1 && newIsRow && AnySectionReleaseWouldDriveGainOutOfRange(position, false, 1);
    default:
        TAVRIN_LOG(Critical, "GroupRelationService::OrientationChangeWouldDriveGainOutOfRange",
                   "OrientationChangeWouldDriveGainOutOfRange() failed");
        return false;
    }
}

// First gathers the affected speakers by system group, then tests each of them. The gathering must
// finish first, because the venue total and the whole-group comparison need complete counts.
bool StructureEditChecks::ReplacingSectionSpeakersWouldDriveGainOutOfRange(const QStringList& positionIds,
                                                                           int32_t sectionType)
{
    const SectionType section = static_cast<SectionType>(sectionType);
    // Groups in the order first met, each with the replaced speakers of its positions.
    std::vector<std::pair<VALSystemGroupPtr, VALSpeakerList>> replaced;
    // Linked positions can be reached from several ids. Without this set, naming two positions
    // linked to each other would list their speakers twice and inflate both `total` and the
    // group's count.
    QSet<QString> visited;
    qsizetype total = 0;
    for (const QString& id : positionIds) {
        const VALPositionPtr position = venueLayer.GetPosition(id);
        if (!position)
            continue;
        for (const VALPositionPtr& linked : position->GetLinkedPositions()) {
            if (visited.contains(linked->GetGuid()))
                continue;
            visited.insert(linked->GetGuid());
            const VALSpeakerList speakers = linked->GetSpeakersForSection(section);
            auto entry = std::find_if(replaced.begin(), replaced.end(),
                                      [&](const auto& group) { return group.first == linked->GetSystemGroup(); });
            if (entry == replaced.end())
                entry = replaced.insert(replaced.end(), {linked->GetSystemGroup(), {}});
            entry->second += speakers;
            total += speakers.size();
        }
    }
    // Replacing every speaker in the venue skips the release tests, since no speaker outside the
    // edit remains.
    if (total == venueLayer.GetAllSpeakers().size())
        return false;
    for (const auto& [systemGroup, speakers] : replaced) {
        // Compares counts, which works because each position was gathered once. A group of eight
        // with eight speakers listed is replaced whole; with six listed it is not.
        const bool wholeGroup = systemGroup->GetTotalSpeakerCount() == speakers.size();
        for (const VALSpeakerPtr& speaker : speakers) {
            QStringList groupIds{speaker->GetGuid()};
            const VALPositionPtr position = speaker->GetPosition();
            // If the section holds all of the position's speakers, the position's own id joins the
            // list. With six speakers of which four are in the section, it does not.
            if (position->GetSpeakerCount() == position->GetSpeakerCountForSection(section))
                groupIds.append(position->GetGuid());
            if (wholeGroup)
                groupIds.append(systemGroup->GetGuid());
            for (const VALUserGroupPtr& group : speaker->GetUserGroups())
                groupIds.append(group->GetGuid());
            // One speaker failing the test is enough to report the whole replacement, and the rest
            // are not asked.
            if (gain.SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(speaker, groupIds))
                return true;
        }
    }
    return false;
}
