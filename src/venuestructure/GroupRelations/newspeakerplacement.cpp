// New speakers: their identities and devices in one batch, the speakers they copy from, and what
// each takes over from them.
#include "newspeakerplacement.h"

#include "speakersettingscopier.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "logging/HLogger.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>

// Creates speakers in bulk and works out which existing speakers the new ones take values from.
// AddSpeakers gathers ids and device names for the whole request, then makes the devices, and only
// then puts speakers into positions, so a refused request leaves the positions as they were. For
// each position it asks FindReferenceSpeakers once and lets the copier move the values over. The
// speaker index counter in the venue model is shared state: AllocateQnids advances it, and
// AddSpeakers puts it back when the device batch fails.
NewSpeakerPlacement::NewSpeakerPlacement(VenueModelExecutor& venueModel, DeviceModelExecutor& deviceModel,
                                         VenueAbstractLayer& venueLayer, SpeakerSettingsCopier& copier, IdSource newId)
    : venueModel(venueModel),
      deviceModel(deviceModel),
      venueLayer(venueLayer),
      copier(copier),
      newId(std::move(newId))
{}

bool NewSpeakerPlacement::AddSpeakers(const VALPositionList& positions, const QString& speakerType,
                                      SectionType sectionType, int32_t countPerPosition, bool copyFromReferences)
{
    static const char* const function = "GroupRelationService::AddSpeakers";
    // A zero or negative count becomes 0: no devices are requested, no speaker is added and the
    // call returns true.
    const int64_t perPosition = countPerPosition > 0 ? countPerPosition : 0;
    // Multiplied in 64 bits so that a huge request cannot wrap to a small number and pass the
    // limit: 3 positions times 2,000,000,000 is 6,000,000,000, beyond 32 bits. Past the check the
    // total is at most 4096, so the later narrowing casts lose nothing.
    const int64_t total = static_cast<int64_t>(positions.size()) * perPosition;
    if (total > MaxNewSpeakers) {
        TAVRIN_LOG(Critical, function,
                   "AddSpeakers() refused " + std::to_string(total) + " new speakers, more than " +
                       std::to_string(MaxNewSpeakers));
        return false;
    }
    QStringList guids;
    guids.reserve(static_cast<qsizetype>(total));
    for (int64_t i = 0; i < total; ++i)
        guids.append(newId());
    const QString counterPath = QString::fromLatin1(VenueKeys::SpeakerIndexPath);
    // Read before AllocateQnids moves the counter, because a failed device batch restores this
    // value.
    const int32_t counter = venueModel.GetParameterInt(counterPath);
    const QStringList qnids = AllocateQnids(static_cast<int32_t>(total));
    // The loop below uses one index for both lists, so they must have the same length.
    if (qnids.size() != guids.size()) {
        TAVRIN_LOG(Critical, function, "AddSpeakers() failed to allocate device names");
        return false;
    }
    // A speaker without its device would answer nothing: without the batch no speaker joins.
    if (total > 0 && !deviceModel.CreateVeyraDevices(guids, qnids, speakerType)) {
        TAVRIN_LOG(Critical, function,
                   "AddSpeakers() made no speaker: the devices of type \"" + speakerType.left(64).toStdString() +
                       "\" could not be made");
        // Names no speaker took are free again.
        venueModel.SetParameterInt(counterPath, counter);
        return false;
    }

    // Runs on across positions instead of restarting: with two positions and three speakers each,
    // the first takes entries 0 to 2 and the second 3 to 5.
    qsizetype k = 0;
    for (const VALPositionPtr& position : positions) {
        if (!position)
            continue;
        // Looked up before the position gets its first new speaker. Afterwards the last speaker of
        // the section would be a new one, with nothing worth copying.
        ReferenceSpeakers refs;
        if (copyFromReferences)
            refs = FindReferenceSpeakers(position, sectionType);
        for (int64_t i = 0; i < perPosition; ++i, ++k) {
            const VALSpeakerPtr speaker = position->AddSpeaker(guids[k], sectionType, speakerType, qnids[k], false);
            // Comes before the copies, so a copied value wins wherever both write the same path.
            copier.InitializeNewSpeaker(speaker);
            if (!copyFromReferences)
                continue;
            // A speaker of the same section is a complete reference; the other two members are
            // empty in this case.
            if (refs.sameSection) {
                copier.CopySpeakerSettings(refs.sameSection, speaker);
                copier.CopyAllocatedEQBandValuesUpToLevel(refs.sameSection, speaker, GroupLevel::Section);
                continue;
            }
            if (refs.fallback) {
                copier.CopyContributionGroupParamsUpToLevel(refs.fallback, speaker, refs.fallbackLevel);
                copier.CopyAllocatedEQBandValuesUpToLevel(refs.fallback, speaker, refs.fallbackLevel);
            }
            // Independent of the fallback, and applied after it.
            if (refs.sectionPeer)
                copier.CopySectionPeerParameters(refs.sectionPeer, speaker);
        }
    }
    return true;
}

QStringList NewSpeakerPlacement::AllocateQnids(int32_t count)
{
    static const char* const function = "GroupRelationService::AllocateQnids";
    const QString counterPath = QString::fromLatin1(VenueKeys::SpeakerIndexPath);
    QStringList names;
    if (count > MaxNewSpeakers) {
        TAVRIN_LOG(Critical, function, "AllocateQnids() refused " + std::to_string(count) + " names");
        return names;
    }
    std::set<QString> used;
    for (const VALSpeakerPtr& speaker : venueLayer.GetAllSpeakers())
        used.insert(speaker->GetDeviceName());
    // With the counter at 5, names "5" and "7" in use and two names wanted, the scan skips 5,
    // takes 6, skips 7, takes 8 and stores 9.
    int64_t n = venueModel.GetParameterInt(counterPath);
    names.reserve(count > 0 ? count : 0);
    // At most count + |used| numbers are looked at; the counter never leaves its 32-bit range.
    while (names.size() < count && n < std::numeric_limits<int32_t>::max()) {
        const QString text = QString::number(n);
        if (used.find(text) == used.end())
            names.append(text);
        ++n;
    }
    if (names.size() < count)
        TAVRIN_LOG(Critical, function, "AllocateQnids() ran out of device numbers");
    venueModel.SetParameterInt(counterPath, static_cast<int32_t>(n));
    return names;
}

NewSpeakerPlacement::ReferenceSpeakers NewSpeakerPlacement::FindReferenceSpeakers(const VALPositionPtr& position,
                                                                                  SectionType sectionType)
{
    ReferenceSpeakers refs;
    if (!position)
        return refs;
    const VALSpeakerList same = position->GetSpeakersForSection(sectionType);
    if (!same.isEmpty()) {
        refs.sameSection = same.last();
        return refs;
    }
    const VALSpeakerList all = position->GetSpeakers();
    if (!all.isEmpty()) {
        // The section is empty here, so this speaker belongs to another section and shares only
        // the position and the groups above it.
        refs.fallback = all.first();
        refs.fallbackLevel = GroupLevel::Position;
    }
    const VALSystemGroupPtr group = position->GetSystemGroup();
    if (!group->IsHardwareLinked()) {
        const VALPositionList linked = position->GetLinkedPositions();
        for (const VALPositionPtr& other : group->GetPositions()) {
            // The position itself needs no test of its own: it has no speaker of this section, and
            // if it has others the fallback is already set.
            if (linked.contains(other))
                continue;
            const VALSpeakerList speakers = other->GetSpeakers();
            // The first speaker found stays the fallback while the search for a section peer goes
            // on, so the two may come from different positions.
            if (!refs.fallback && !speakers.isEmpty()) {
                refs.fallback = speakers.first();
                refs.fallbackLevel = GroupLevel::SystemGroup;
            }
            const VALSpeakerList peers = other->GetSpeakersForSection(sectionType);
            if (!peers.isEmpty()) {
                refs.sectionPeer = peers.first();
                break;
            }
        }
    }
    // Last resort, when neither the position nor the searched part of its system group gave a
    // speaker. Such a speaker shares only the venue, so only venue-level group values are taken
    // from it.
    if (!refs.fallback) {
        for (const VALSystemGroupPtr& other : venueLayer.GetSystemGroups()) {
            if (other == group)
                continue;
            const VALSpeakerList speakers = other->GetSpeakers();
            if (!speakers.isEmpty()) {
                refs.fallback = speakers.first();
                refs.fallbackLevel = GroupLevel::Venue;
                break;
            }
        }
    }
    return refs;
}
