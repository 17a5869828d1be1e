/*
 * Tests a design group against the venue's limits without changing either. The level checks walk
 * the group's positions and speakers and hand the group, position and speaker values together to
 * the venue's relation service. CapRefusal takes a speaker count, such as SpeakersOfImport yields,
 * and answers with a refusal text or an empty string.
 */
#include "SGF/sgfimportlimits.h"

#include "SGF/sgfdesigncorrelation.h"

#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"

#include "controlapi/handlers/handler_utils.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <algorithm>
#include <string>

namespace {

constexpr int32_t GainKind = 0;
constexpr int32_t DelayKind = 1;

} // namespace

double SgfImportLimits::GroupLevel(double level) const
{
    // In a 2.0 design a group gain of -6 counts as 0, so only the position and speaker values are
    // tested.
    return design.IsFileVersionAtLeast(QStringLiteral("2.1")) ? level : 0.0;
}

int SgfImportLimits::CheckGainLimits(const SgfSystemGroup& group) const
{
    GroupRelationService& relations = venue.relations;
    const double groupGain = GroupLevel(group.gain);
    int result = 0;
    for (const SgfPosition& position : group.positions)
        for (const SgfSpeaker& speaker : position.speakers)
            if (!relations.IsContributionValueAllowed(GainKind, groupGain, position.gain, speaker.gain)) {
                // Asked only after a speaker has failed. A 2 ends the walk at once, whereas a 1
                // lets it go on, because a later failure may still give 2.
                if (!relations.IsNewSystemGroupAllowed())
                    return 2;
                result = 1;
            }
    return result;
}

int SgfImportLimits::CheckDelayLimits(const SgfSystemGroup& group) const
{
    GroupRelationService& relations = venue.relations;
    const double groupDelay = GroupLevel(group.delay);
    for (const SgfPosition& position : group.positions)
        for (const SgfSpeaker& speaker : position.speakers)
            if (!relations.IsContributionValueAllowed(DelayKind, groupDelay, position.delay, speaker.delay))
                return 1;
    return 0;
}

qsizetype SgfImportLimits::SpeakersOfImport(const SgfSystemGroup& group, bool hwLinked)
{
    if (group.positions.isEmpty())
        return 0;
    // Linked positions all take the first design position's speakers; the others their own.
    const bool linked = SgfJsonUtil::GetSystemGroupTypeFromSgfType(group.type) != 1 || hwLinked;
    qsizetype speakers = 0;
    // With positions of 4 and 2 speakers, a linked group counts 4 + 4 = 8 and an unlinked one 4 +
    // 2 = 6.
    for (const SgfPosition& position : group.positions)
        speakers += std::max(position.speakers.size(), linked ? group.positions.first().speakers.size() : 0);
    return speakers;
}

QString SgfImportLimits::CapRefusal(const VenueAbstractLayer& layer, qsizetype speakers, qsizetype removed)
{
    std::string reason;
    const qsizetype growth = speakers - removed;
    // Replacing 12 speakers by 10 gives -2 and needs no room. Returning here also keeps a negative
    // number out of the unsigned cast below.
    if (growth <= 0)
        return QString();
    // The speakers are made in the model the venue's layer makes them in.
    const std::unique_ptr<IModelInterface>* slot = layer.GetServices().modelSlot;
    if (handler_utils::CanAddSimulatedDevices(slot ? slot->get() : nullptr, static_cast<std::size_t>(growth), &reason))
        return QString();
    return QStringLiteral("Import refused: its %1 loudspeakers are simulated devices, and %2")
        .arg(speakers)
        .arg(QString::fromStdString(reason));
}
