// Linked positions that follow each other: the positions that symmetry or a hardware link make
// copies or mirror images of one another after each kind of edit.
#include "linkedpositionsync.h"

#include "newspeakerplacement.h"
#include "speakersettingscopier.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "logging/HLogger.h"

#include <cstdint>

namespace {

// Values that GetSymmetryType is compared with. The switches below log any other value instead of
// syncing by it.
constexpr int32_t SymmetryOff = 0;
// Position pairs mirror each other. With five positions, 0 and 1 are the sources for the upper
// half and 2 is the centre, without a partner.
constexpr int32_t SymmetryInsideOut = 1;
constexpr int32_t SymmetryAllSame = 2;

// The centre position is its own mirror, which callers detect by comparing the result with the
// position they passed.
VALPositionPtr MirrorOf(const VALPositionPtr& position)
{
    return position->GetInsideOutPosition();
}

} // namespace

LinkedPositionSync::LinkedPositionSync(VenueAbstractLayer& venueLayer, SpeakerSettingsCopier& copier,
                                       NewSpeakerPlacement& placement)
    : venueLayer(venueLayer),
      copier(copier),
      placement(placement)
{}

// Makes target match source section by section: first the speaker types and counts, then the
// settings, then, with copyEQ, the bands and their values. The order matters because settings are
// copied by index and need equally long lists. A missing position, or a centre paired with itself,
// is a no-op.
void LinkedPositionSync::SyncLinkedPosition(const VALPositionPtr& source, const VALPositionPtr& target, bool mirror,
                                            bool unlinkUserGroups, bool copyEQ)
{
    if (!source || !target || source == target)
        return;
    // The source's speakers leave their user groups as well as the target's, so neither side of
    // the pair stays tied to a group the other is not in.
    if (unlinkUserGroups) {
        for (const VALSpeakerPtr& speaker : source->GetSpeakers())
            venueLayer.RemoveSpeakerFromUserGroups(speaker, false);
    }
    target->SetIsRow(source->IsRow());

    // Target speakers that survive the sync. The EQ step copies values to them differently than to
    // speakers added below.
    VALSpeakerList kept;
    for (SectionType section : source->GetOrderedSectionTypes()) {
        const int32_t sourceCount = source->GetSpeakerCountForSection(section);
        const VALSpeakerList targetSpeakers = target->GetSpeakersForSection(section);
        if (!targetSpeakers.isEmpty()) {
            // A section of another speaker type cannot be adapted, so it is emptied here and, if
            // the source has speakers in it, refilled below.
            if (sourceCount == 0 ||
                source->GetSpeakerTypeForSection(section) != target->GetSpeakerTypeForSection(section)) {
                target->RemoveSpeakers(targetSpeakers, true, false);
            } else {
                // Surplus speakers go from the end: with 2 in the source and 4 in the target,
                // indexes 2 and 3 are removed while 0 and 1 stay and are reused.
                if (targetSpeakers.size() > sourceCount)
                    target->RemoveSpeakers(targetSpeakers.mid(sourceCount), true, false);
                // Read again from the target, since targetSpeakers still lists the ones just
                // removed.
                for (const VALSpeakerPtr& speaker : target->GetSpeakersForSection(section)) {
                    kept.append(speaker);
                    if (unlinkUserGroups)
                        venueLayer.RemoveSpeakerFromUserGroups(speaker, false);
                }
            }
        }
        if (sourceCount > 0) {
            // Counts the target anew after the removals. With 4 in the source, a matching section
            // of 2 gets 2 more, and a section emptied for its type gets all 4.
            placement.AddSpeakers({target}, source->GetSpeakerTypeForSection(section), section,
                                  sourceCount - target->GetSpeakerCountForSection(section), false);
            // Fetches both lists afresh so that the speakers just added are included; the pairwise
            // copy does nothing when the sizes differ.
            CopySpeakerSettingsPairwise(source->GetSpeakersForSection(section), target->GetSpeakersForSection(section),
                                        mirror);
        }
    }
    if (copyEQ)
        SyncLinkedPositionEQ(source, target, kept);
}

// Replaces the target's band structure with the source's and then copies the band values. Runs
// after the speakers are in place, because sections are chosen by whether they hold speakers. A
// null eqBands skips the release and a null bandCopies skips the structure copy; the values are
// copied in either case.
void LinkedPositionSync::SyncLinkedPositionEQ(const VALPositionPtr& source, const VALPositionPtr& target,
                                              const VALSpeakerList& kept)
{
    static const char* const function = "GroupRelationService::SyncLinkedPosition";
    IEQBandAllocationService* eqBands = venueLayer.GetServices().eqBands;
    if (eqBands) {
        // The target's old bands are released before the copy, at position level and for its
        // occupied sections, so that they do not take up room the copied ones need.
        eqBands->DeallocateAllBandsForGroup(target->GetGuid(), GroupLevel::Position);
        for (SectionType section : target->GetOrderedSectionTypes()) {
            if (target->GetSpeakerCountForSection(section) > 0)
                eqBands->DeallocateAllBandsForGroup(VDMUtils::GetPositionSectionId(target->GetGuid(), section),
                                                    GroupLevel::Section);
        }
    }
    if (bandCopies) {
        bandCopies->CopyAllocatedReadWriteBands(source->GetGuid(), GroupLevel::Position, target->GetGuid(),
                                                GroupLevel::Position);
        bandCopies->CopyBandsOrder(source->GetGuid(), target->GetGuid(), GroupLevel::Position);
    } else {
        TAVRIN_LOG(Warning, function, "SyncLinkedPosition() has no band copies: band structure not copied");
    }
    if (bandCopies) {
        for (SectionType section : source->GetOrderedSectionTypes()) {
            if (source->GetSpeakersForSection(section).isEmpty())
                continue;
            const QString sourceSection = VDMUtils::GetPositionSectionId(source->GetGuid(), section);
            const QString targetSection = VDMUtils::GetPositionSectionId(target->GetGuid(), section);
            bandCopies->CopyAllocatedReadWriteBands(sourceSection, GroupLevel::Section, targetSection,
                                                    GroupLevel::Section);
            bandCopies->CopyBandsOrder(sourceSection, targetSection, GroupLevel::Section);
        }
        // The sections' bands took physical bands from the position's free ones and so moved its
        // free bands about: once more in line with the reference, every member of a symmetric set
        // keeps one numbering, which the set's action groups and band requests go by.
        bandCopies->CopyBandsOrder(source->GetGuid(), target->GetGuid(), GroupLevel::Position);
    }
    // Every target speaker of a section takes its band values from the section's first source
    // speaker, not from its partner by index, so mirroring plays no part here.
    for (SectionType section : source->GetOrderedSectionTypes()) {
        const VALSpeakerList references = source->GetSpeakersForSection(section);
        if (references.isEmpty())
            continue;
        const QString sourceSection = VDMUtils::GetPositionSectionId(source->GetGuid(), section);
        const QString targetSection = VDMUtils::GetPositionSectionId(target->GetGuid(), section);
        const VALSpeakerPtr& reference = references.first();
        for (const VALSpeakerPtr& speaker : target->GetSpeakersForSection(section)) {
            // A kept speaker gets just the position's and the section's values, each read under
            // the source's group id and written under the target's. A speaker added by this sync
            // goes through the copy that is bounded by a level.
            if (kept.contains(speaker)) {
                copier.CopyAllocatedEQBandValues(reference, source->GetGuid(), speaker, target->GetGuid());
                copier.CopyAllocatedEQBandValues(reference, sourceSection, speaker, targetSection);
            } else {
                copier.CopyAllocatedEQBandValuesUpToLevel(reference, speaker, GroupLevel::Section);
            }
        }
    }
}

// Copies settings from sources[i] to the matching target. Empty lists or lists of different length
// copy nothing, since there would be no clear partner for each speaker.
void LinkedPositionSync::CopySpeakerSettingsPairwise(const VALSpeakerList& sources, const VALSpeakerList& targets,
                                                     bool mirror)
{
    const qsizetype n = sources.size();
    if (n == 0 || n != targets.size())
        return;
    bool reverse = false;
    if (mirror) {
        const VALPositionPtr position = sources.first()->GetPosition();
        // The mirror flag alone does not reverse: the group must be inside-out and the source
        // position a row. Callers may therefore pass true under other symmetries and still get a
        // straight copy.
        reverse = position->GetSystemGroup()->GetSymmetryType() == SymmetryInsideOut && position->IsRow();
    }
    // Reversed with four speakers, 0 goes to 3, 1 to 2, 2 to 1 and 3 to 0.
    for (qsizetype i = 0; i < n; ++i)
        copier.CopySpeakerSettings(sources[i], targets[reverse ? n - 1 - i : i]);
}

// Applies the symmetry inside a group's sole position, between the speakers of each section. More
// than one position is a caller error, logged without any change; a position that is not a row is
// left as it is.
void LinkedPositionSync::ApplySinglePositionSymmetry(const VALPositionPtr& position)
{
    static const char* const function = "GroupRelationService::ApplySinglePositionSymmetry";
    if (!position)
        return;
    const VALSystemGroupPtr group = position->GetSystemGroup();
    if (group->GetPositionCount() != 1) {
        TAVRIN_LOG(Critical, function, "ApplySinglePositionSymmetry() failed");
        return;
    }
    if (!position->IsRow())
        return;
    const int32_t symmetry = group->GetSymmetryType();
    if (symmetry == SymmetryOff)
        return;
    if (symmetry != SymmetryInsideOut && symmetry != SymmetryAllSame) {
        TAVRIN_LOG(Critical, function, "ApplySinglePositionSymmetry() failed");
        return;
    }
    // Sections are handled separately, so a speaker is never paired with one from another section.
    for (SectionType section : position->GetOrderedSectionTypes()) {
        const VALSpeakerList speakers = position->GetSpeakersForSection(section);
        const qsizetype n = speakers.size();
        if (n <= 1)
            continue;
        for (const VALSpeakerPtr& speaker : speakers)
            venueLayer.RemoveSpeakerFromUserGroups(speaker, false);
        if (symmetry == SymmetryInsideOut) {
            // With five speakers, 0 is copied to 4 and 1 to 3; the middle one, index 2, keeps its
            // settings.
            for (qsizetype i = 0; i < n / 2; ++i)
                copier.CopySpeakerSettings(speakers[i], speakers[n - 1 - i]);
        } else {
            for (qsizetype i = 1; i < n; ++i)
                copier.CopySpeakerSettings(speakers[0], speakers[i]);
        }
    }
}

// Works on an odd count alone: of five positions, index 2 is the centre. An empty group counts as
// even and returns before the list is indexed.
void LinkedPositionSync::RemoveCenterPositionFromUserGroups(const VALSystemGroupPtr& systemGroup)
{
    if (!systemGroup)
        return;
    const VALPositionList positions = systemGroup->GetPositions();
    if (positions.size() % 2 == 0)
        return;
    for (const VALSpeakerPtr& speaker : positions[positions.size() / 2]->GetSpeakers())
        venueLayer.RemoveSpeakerFromUserGroups(speaker, false);
}

// Copies positions from index `from` up to the middle onto their mirrors, EQ included, and takes
// both sides out of their user groups. With a `from` at or past the middle, just the centre is
// handled. The group must not be null.
void LinkedPositionSync::CopyFirstHalfToMirrors(const VALSystemGroupPtr& systemGroup, qsizetype from)
{
    const VALPositionList positions = systemGroup->GetPositions();
    for (qsizetype x = from; x < positions.size() / 2; ++x)
        SyncLinkedPosition(positions[x], MirrorOf(positions[x]), true, true, true);
    RemoveCenterPositionFromUserGroups(systemGroup);
}

// Gives all speakers of the position, across its sections, the first speaker's delay parameters
// and leaves their other settings alone. Each speaker's own GUID serves as the group id on its
// side of the copy.
void LinkedPositionSync::SyncCircuitDelaysInPosition(const VALPositionPtr& position, bool unlinkUserGroups)
{
    if (!position)
        return;
    const VALSpeakerList speakers = position->GetSpeakers();
    if (speakers.size() <= 1)
        return;
    if (unlinkUserGroups) {
        for (const VALSpeakerPtr& speaker : speakers)
            venueLayer.RemoveSpeakerFromUserGroups(speaker, false);
    }
    const VALSpeakerPtr& first = speakers.first();
    for (qsizetype i = 1; i < speakers.size(); ++i)
        copier.CopyContributionGroupParamsToNewSpeaker(first, speakers[i], first->GetGuid(), speakers[i]->GetGuid(),
                                                       QStringLiteral("delay"), copier.delayParameterNames);
}

// Rows alone are followed up here. Settings are synced between mirrors, while a sole all-same
// position just has its speakers added to the first one's user groups.
void LinkedPositionSync::UpdatePositionsAfterSpeakerCountChange(const VALPositionList& positions, bool speakersAdded)
{
    for (const VALPositionPtr& position : positions) {
        if (!position || !position->IsRow())
            continue;
        const VALSystemGroupPtr group = position->GetSystemGroup();
        const int32_t n = group->GetPositionCount();
        switch (group->GetSymmetryType()) {
        case SymmetryOff:
            break;
        case SymmetryInsideOut: {
            const VALPositionPtr mirror = MirrorOf(position);
            // The centre of a larger group has no partner, so there is nothing to sync; a sole
            // position is mirrored within itself.
            if (mirror == position) {
                if (n == 1)
                    ApplySinglePositionSymmetry(position);
            } else if (position->GetIndex() < mirror->GetIndex()) {
                // Copies from the lower index to the higher one, so a pair listed with both its
                // positions is synced once and the later entry does nothing. The band structure is
                // left alone, as copyEQ is false.
                SyncLinkedPosition(position, mirror, true, true, false);
            }
            break;
        }
        case SymmetryAllSame:
            if (n == 1 && speakersAdded) {
                const VALSpeakerList speakers = position->GetSpeakers();
                if (speakers.size() > 1)
                    venueLayer.AddSpeakersToMatchingUserGroups(speakers.first(), speakers.mid(1));
            }
            break;
        default:
            TAVRIN_LOG(Critical, "GroupRelationService::UpdatePositionsAfterSpeakerCountChange",
                       "UpdatePositionsAfterSpeakerCountChange() failed");
            break;
        }
    }
}

// Unlike the speaker count update, this one also handles positions that are not rows, because a
// position may just have stopped being one. Single-position symmetry then returns by itself and
// the delay sync at the end takes over.
void LinkedPositionSync::UpdatePositionsAfterOrientationChange(const VALPositionList& positions)
{
    for (const VALPositionPtr& position : positions) {
        if (!position)
            continue;
        const VALSystemGroupPtr group = position->GetSystemGroup();
        const int32_t n = group->GetPositionCount();
        const int32_t symmetry = group->GetSymmetryType();
        switch (symmetry) {
        case SymmetryOff:
            break;
        case SymmetryInsideOut: {
            const VALPositionPtr mirror = MirrorOf(position);
            if (mirror == position) {
                if (n < 2)
                    ApplySinglePositionSymmetry(position);
                else if (group->IsHardwareLinked() && position->GetSpeakerCount() > 1)
                    RemoveCenterPositionFromUserGroups(group);
            } else if (position->GetIndex() < mirror->GetIndex() && position->GetSpeakerCount() > 1) {
                SyncLinkedPosition(position, mirror, true, true, false);
            }
            break;
        }
        case SymmetryAllSame:
            if (n == 1)
                ApplySinglePositionSymmetry(position);
            break;
        default:
            TAVRIN_LOG(Critical, "GroupRelationService::UpdatePositionsAfterOrientationChange",
                       "UpdatePositionsAfterOrientationChange() failed");
            break;
        }
        // Inside-out needs a third speaker before delays are aligned: two speakers are left alone
        // there, but are aligned when symmetry is off.
        const int32_t delayThreshold = symmetry == SymmetryInsideOut ? 2 : 1;
        // Applies to a sole position that is not a row; for an inside-out row the switch has
        // already done the work.
        if (n == 1 && !position->IsRow() && symmetry != SymmetryAllSame && position->GetSpeakerCount() > delayThreshold)
            SyncCircuitDelaysInPosition(position, true);
    }
}

// Call it once the position is gone from the group, as the remaining positions are read from
// there. A deletion shifts the middle and so changes who mirrors whom, which is why inside-out
// copies all pairs again; positions that are all the same need nothing unless one is left.
void LinkedPositionSync::UpdateSystemGroupAfterPositionDeletion(const VALSystemGroupPtr& systemGroup)
{
    if (!systemGroup)
        return;
    const VALPositionList positions = systemGroup->GetPositions();
    const qsizetype n = positions.size();
    if (n == 0)
        return;
    switch (systemGroup->GetSymmetryType()) {
    case SymmetryOff:
        break;
    case SymmetryInsideOut:
        // A sole position has no pair to copy, so the symmetry moves inside it.
        if (n == 1) {
            ApplySinglePositionSymmetry(positions[0]);
            break;
        }
        CopyFirstHalfToMirrors(systemGroup, 0);
        break;
    case SymmetryAllSame:
        if (n == 1)
            ApplySinglePositionSymmetry(positions[0]);
        break;
    default:
        TAVRIN_LOG(Error, "GroupRelationService::UpdateSystemGroupAfterPositionDeletion",
                   "UpdateSystemGroupAfterPositionDeletion() failed");
        break;
    }
}

// The group must already carry the new symmetry; the old one is passed in because it tells which
// positions match already and can be spared a copy. Switching symmetry off changes nothing.
void LinkedPositionSync::UpdateSystemGroupAfterSymmetryChange(const VALSystemGroupPtr& systemGroup,
                                                              int32_t previousSymmetry)
{
    if (!systemGroup)
        return;
    const VALPositionList positions = systemGroup->GetPositions();
    const qsizetype n = positions.size();
    if (n == 0)
        return;
    const VALPositionPtr& first = positions[0];
    const bool firstIsMultiSpeakerRow = first->IsRow() && first->GetSpeakerCount() > 1;
    switch (systemGroup->GetSymmetryType()) {
    case SymmetryOff:
        break;
    case SymmetryInsideOut:
        if (n == 1) {
            // Speakers that were all the same are already mirror images of each other.
            if (previousSymmetry != SymmetryAllSame)
                ApplySinglePositionSymmetry(first);
        } else if (previousSymmetry != SymmetryAllSame || firstIsMultiSpeakerRow) {
            CopyFirstHalfToMirrors(systemGroup, 0);
        }
        break;
    case SymmetryAllSame:
        if (n == 1) {
            // Coming from an inside-out row, sections of one or two speakers are already equal.
            // With three, the outer two match but the middle one may differ, so the copy is
            // needed.
            bool anySectionAboveTwo = false;
            for (SectionType section : first->GetOrderedSectionTypes())
                anySectionAboveTwo = anySectionAboveTwo || first->GetSpeakerCountForSection(section) > 2;
            if (!(previousSymmetry == SymmetryInsideOut && first->IsRow() && !anySectionAboveTwo))
                ApplySinglePositionSymmetry(first);
        } else if (!(previousSymmetry == SymmetryInsideOut && n == 2 && !firstIsMultiSpeakerRow)) {
            // All speakers leave their user groups here in one pass, so the syncs below are told
            // not to unlink.
            for (const VALSpeakerPtr& speaker : systemGroup->GetSpeakers())
                venueLayer.RemoveSpeakerFromUserGroups(speaker, false);
            for (qsizetype i = 1; i < n; ++i)
                SyncLinkedPosition(first, positions[i], true, false, true);
        }
        break;
    default:
        TAVRIN_LOG(Critical, "GroupRelationService::UpdateSystemGroupAfterSymmetryChange",
                   "UpdateSystemGroupAfterSymmetryChange() failed");
        break;
    }
}

// Fills new positions from existing ones. They must already be in the group and stand at its end:
// just the length of newPositions is used, and indexes from n - a on are taken as new. Without an
// older position there is nothing to copy from.
void LinkedPositionSync::UpdateSystemGroupWithNewPositions(const VALSystemGroupPtr& systemGroup,
                                                           const VALPositionList& newPositions)
{
    static const char* const function = "GroupRelationService::UpdateSystemGroupWithNewPositions";
    if (!systemGroup)
        return;
    const VALPositionList positions = systemGroup->GetPositions();
    const qsizetype n = positions.size();
    const qsizetype a = newPositions.size();
    if (a > n) {
        TAVRIN_LOG(Critical, function, "UpdateSystemGroupWithNewPositions() failed");
        return;
    }
    const qsizetype old = n - a;
    if (old == 0)
        return;
    // The last of the older positions serves as the model.
    const VALPositionPtr reference = positions[old - 1];
    const int32_t symmetry = systemGroup->GetSymmetryType();
    const int32_t delayThreshold = symmetry == SymmetryInsideOut ? 2 : 1;
    // Has to come before the switch, which copies from the reference. It concerns a sole older row
    // that now gets company.
    if (old == 1 && reference->IsRow() && symmetry != SymmetryAllSame && reference->GetSpeakerCount() > delayThreshold)
        SyncCircuitDelaysInPosition(reference, true);

    switch (symmetry) {
    case SymmetryOff:
        // The reference keeps its user groups, as unlinking is off.
        for (qsizetype x = old; x < n; ++x)
            SyncLinkedPosition(reference, positions[x], true, false, true);
        break;
    case SymmetryAllSame: {
        for (qsizetype x = old; x < n; ++x)
            SyncLinkedPosition(reference, positions[x], true, false, true);
        const VALSpeakerList referenceSpeakers = reference->GetSpeakers();
        // The speaker at index f of each new position joins the user groups of the reference's
        // speaker f. With 2 old and 4 in total, speaker 0 of positions 2 and 3 follows the
        // reference's speaker 0.
        for (qsizetype f = 0; f < referenceSpeakers.size(); ++f) {
            VALSpeakerList followers;
            for (qsizetype x = old; x < n; ++x) {
                const VALSpeakerList speakers = positions[x]->GetSpeakers();
                // A position with fewer speakers than the reference has no follower at this index.
                if (f < speakers.size())
                    followers.append(speakers[f]);
            }
            venueLayer.AddSpeakersToMatchingUserGroups(referenceSpeakers[f], followers);
        }
        break;
    }
    case SymmetryInsideOut: {
        // Number of new positions whose mirror is new too. With 2 old and 7 in total it is 3:
        // positions 2, 3 and 4 copy the reference, then 5 and 6 copy their mirrors 1 and 0.
        const qsizetype e = n - 2 * old;
        if (e > 0) {
            // The first index past the centre: 4 of 7. From there on a row is copied in reverse,
            // so that it mirrors its counterpart in the lower half.
            const qsizetype upperHalf = (n + 1) / 2;
            for (qsizetype x = old; x < old + e; ++x)
                SyncLinkedPosition(reference, positions[x], reference->IsRow() && x >= upperHalf, false, true);
            // These have an older mirror, so they follow it and not the reference, and both sides
            // leave their user groups.
            for (qsizetype x = old + e; x < n; ++x)
                SyncLinkedPosition(MirrorOf(positions[x]), positions[x], true, true, true);
        } else {
            // Here every new position has an older mirror. Growing from 4 to 6, positions 4 and 5
            // copy 1 and 0.
            for (qsizetype x = old; x < n; ++x)
                SyncLinkedPosition(MirrorOf(positions[x]), positions[x], true, true, true);
            // The first `a` positions are already matched by the new ones, but older positions
            // behind them have new partners. Growing from 4 to 6, position 2 is now copied to 3.
            CopyFirstHalfToMirrors(systemGroup, a);
        }
        break;
    }
    default:
        TAVRIN_LOG(Critical, function, "UpdateSystemGroupWithNewPositions() failed");
        break;
    }
}
