// What new and re-paired speakers take over from existing ones: preset, calibration,
// contribution-group and EQ band values, and the first values of every new speaker.
#include "speakersettingscopier.h"

#include "Structure/temperatureutil.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"

#include "controlapi/parameters/parameterservice.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/HLogger.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Copies device values between speakers, building every larger copy from one step that reads a
// value and writes it. The wider methods choose the paths and walk the group levels, and group
// slots and bands are looked up separately for source and target because the same group can sit at
// different places on each device. CopyVeyraParameter logs a failure and returns normally, so a
// copy may end up partial. EQ values move only while SetEQBands has supplied a service. The first
// values of new speakers take another route, through the parameter service or the speaker object.
const std::string VariantFormat = "variant";
// CopyAllocatedEQBandValues treats any entry other than "PEQ" as a filter, and
// CopyFilterBandParameters sends any filter other than "HPF" to the low-pass pool. A type added
// here needs its own branch in both.
const char* const BandTypes[] = {"PEQ", "HPF", "LPF"};
const char* const PeqBandKeys[] = {"frequency", "gain", "q", "octave", "type", "slope", "enable", "groupEnable"};
const char* const FilterBandKeys[] = {"frequency", "enable", "groupEnable"};

// The level and the levels above it, from `lowest` up to the venue; the venue alone for a level
// that is not in that chain.
std::vector<GroupLevel> LevelsFrom(GroupLevel level, GroupLevel lowest)
{
    // Only the first entry differs between users: Circuit for contribution groups, Section for EQ
    // bands. Starting at SystemGroup gives SystemGroup and Venue with either.
    const std::vector<GroupLevel> chain{lowest, GroupLevel::Position, GroupLevel::SystemGroup, GroupLevel::Venue};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain[i] == level)
            return std::vector<GroupLevel>(chain.begin() + static_cast<std::ptrdiff_t>(i), chain.end());
    }
    return {GroupLevel::Venue};
}

} // namespace

// The gain and delay names are keys looked up in a contribution group definition, while the other
// lists hold device paths. The model slot is kept as a reference to the owner's pointer, so a
// model installed or replaced later is the one used; the slot must outlive this object.
SpeakerSettingsCopier::SpeakerSettingsCopier(std::unique_ptr<IModelInterface>& modelSlot, ParameterService& parameters,
                                             const CapabilityLibraryService& library,
                                             ContributionGroupService& contributionGroups)
    : calibrationParameterPaths({"/Audio/User/ASC/Enable", "/Audio/User/ASC/Active", "/Audio/User/ASC/Level",
                                 "/Audio/User/TDC/Enable", "/Audio/User/TDC/Active", "/Audio/User/TDC/Level"}),
      lowPassParameterPaths({QString::fromLatin1(VenueKeys::LowPassFrequencyPath)}),
      gainParameterNames({"enable", "value"}),
      delayParameterNames({"enable", "valueMs"}),
      channel1MutePath("/Audio/User/Ch-1/Mute/Mute"),
      channel2MutePath("/Audio/User/Ch-2/Mute/Mute"),
      newSpeakerMuteValue(1),
      modelSlot(modelSlot),
      parameters(parameters),
      library(library),
      contributionGroups(contributionGroups)
{}

QString SpeakerSettingsCopier::GroupIdOfSpeaker(const VALSpeakerPtr& speaker, GroupLevel level)
{
    // Answered before the null check, because the venue id does not depend on the speaker. A null
    // speaker gives an empty id for every other level.
    if (level == GroupLevel::Venue)
        return QString::fromLatin1(VENUE_GUID);
    if (!speaker)
        return QString();
    switch (level) {
    case GroupLevel::Circuit:
        // A circuit is the speaker itself, so its own id serves as the group id.
        return speaker->GetGuid();
    case GroupLevel::Section:
        // The section's id is built from the position's id and the section type, so equal sections
        // of two positions have different ids.
        return VDMUtils::GetPositionSectionId(speaker->GetPosition()->GetGuid(), speaker->GetSectionType());
    case GroupLevel::Position:
        return speaker->GetPosition()->GetGuid();
    case GroupLevel::SystemGroup:
        return speaker->GetSystemGroup()->GetGuid();
    default:
        return QString();
    }
}

// Every copy in this class ends here. The value stays in its text form from read to write, so no
// type has to be known, and the two paths may differ because the same parameter can sit elsewhere
// on the target's device.
void SpeakerSettingsCopier::CopyVeyraParameter(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                               const QString& sourcePath, const QString& targetPath)
{
    static const char* const function = "GroupRelationService::CopyVeyraParameter";
    if (!source || !target)
        return;
    std::string value;
    bool read = false;
    // The facade may throw from inside the model client: taken as a failed read or write.
    try {
        auto& model = modelSlot;
        // An empty model slot counts as a failed read, handled like a refusal by the model.
        read = model &&
               model->GetParameter(source->GetGuid().toStdString(), sourcePath.toStdString(), value, VariantFormat);
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        TAVRIN_LOG(Critical, function, "GetParam() failed for " + sourcePath.toStdString());
        return;
    }
    bool written = false;
    try {
        auto& model = modelSlot;
        // The slot is checked again for the write, independently of the read.
        written = model &&
                  model->SetParameter(target->GetGuid().toStdString(), targetPath.toStdString(), value, VariantFormat);
    } catch (const std::exception&) {
        written = false;
    }
    if (!written)
        TAVRIN_LOG(Critical, function, "SetParam() failed for " + targetPath.toStdString());
}

void SpeakerSettingsCopier::CopyVeyraParameter(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                               const QString& path)
{
    CopyVeyraParameter(source, target, path, path);
}

// Brings over everything except EQ band values, which a caller copies separately, as AddSpeakers
// does with CopyAllocatedEQBandValuesUpToLevel.
void SpeakerSettingsCopier::CopySpeakerSettings(const VALSpeakerPtr& source, const VALSpeakerPtr& target)
{
    if (!source || !target)
        return;
    // The source alone decides which paths are copied. A path the target refuses is logged and the
    // next one is tried.
    for (const QString& path : source->GetPresetParameterPaths())
        CopyVeyraParameter(source, target, path);
    if (source->HasFeature(QStringLiteral("Calibration"))) {
        for (const QString& path : calibrationParameterPaths)
            CopyVeyraParameter(source, target, path);
    }
    // Circuit is the lowest contribution level, so this walks all four: circuit, position, system
    // group and venue.
    CopyContributionGroupParamsUpToLevel(source, target, GroupLevel::Circuit);
}

// Takes only the low-pass frequency. It supplements the fallback copy in AddSpeakers, whose
// speaker may be of another section.
void SpeakerSettingsCopier::CopySectionPeerParameters(const VALSpeakerPtr& source, const VALSpeakerPtr& target)
{
    for (const QString& path : lowPassParameterPaths)
        CopyVeyraParameter(source, target, path);
}

void SpeakerSettingsCopier::CopyContributionGroupParamsUpToLevel(const VALSpeakerPtr& source,
                                                                 const VALSpeakerPtr& target, GroupLevel level)
{
    // Contribution groups exist for circuits, positions, system groups and the venue only.
    const std::vector<GroupLevel> levels = LevelsFrom(level, GroupLevel::Circuit);
    // The group id is worked out for each speaker on its own. At the circuit level the ids differ;
    // at the venue level they are equal, though the slot each speaker has in that group may still
    // differ.
    for (GroupLevel each : levels)
        CopyAllContributionGroupParams(source, target, GroupIdOfSpeaker(source, each), GroupIdOfSpeaker(target, each));
}

// Gain and delay have separate definitions and parameter names ("value" against "valueMs"), so
// each type is resolved and copied by itself. A missing definition for one does not stop the
// other.
void SpeakerSettingsCopier::CopyAllContributionGroupParams(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                           const QString& sourceGroupId, const QString& targetGroupId)
{
    CopyContributionGroupParamsToNewSpeaker(source, target, sourceGroupId, targetGroupId, QStringLiteral("gain"),
                                            gainParameterNames);
    CopyContributionGroupParamsToNewSpeaker(source, target, sourceGroupId, targetGroupId, QStringLiteral("delay"),
                                            delayParameterNames);
}

void SpeakerSettingsCopier::CopyContributionGroupParamsToNewSpeaker(const VALSpeakerPtr& source,
                                                                    const VALSpeakerPtr& target,
                                                                    const QString& sourceGroupId,
                                                                    const QString& targetGroupId, const QString& type,
                                                                    const QStringList& parameterNames)
{
    static const char* const function = "GroupRelationService::CopyContributionGroupParamsToNewSpeaker";
    if (!source || !target)
        return;
    // Definitions are looked up by device class, so source and target may be of different types as
    // long as both define this kind of group.
    const ContributionGroupDefinition* sourceDefinition =
        library.GetContributionGroupDefinitionByDevice(source->GetClassName(), type);
    const ContributionGroupDefinition* targetDefinition =
        library.GetContributionGroupDefinitionByDevice(target->GetClassName(), type);
    if (!sourceDefinition || !targetDefinition) {
        TAVRIN_LOG(Warning, function, "CopyContributionGroupParamsToNewSpeaker() failed to get group definitions");
        return;
    }
    const std::optional<int32_t> sourceIndex = contributionGroups.GetAssignedIndex(source->GetGuid(), sourceGroupId);
    const std::optional<int32_t> targetIndex = contributionGroups.GetAssignedIndex(target->GetGuid(), targetGroupId);
    // Having no slot is treated as normal, so nothing is logged, unlike a missing definition
    // above.
    if (!sourceIndex || !targetIndex)
        return;
    // Each side uses its own definition and index: a source in slot 2 and a target in slot 5 of
    // their groups give two different base paths for the same parameter.
    const QString sourceBase = ContributionGroupService::BuildIndexedPath(*sourceDefinition, *sourceIndex);
    const QString targetBase = ContributionGroupService::BuildIndexedPath(*targetDefinition, *targetIndex);
    for (const QString& name : parameterNames) {
        const auto sourceParameter = sourceDefinition->parameters.find(name);
        const auto targetParameter = targetDefinition->parameters.find(name);
        // A name must exist in both definitions, otherwise there is no pair of paths. Only that
        // name is skipped.
        if (sourceParameter == sourceDefinition->parameters.end() ||
            targetParameter == targetDefinition->parameters.end()) {
            TAVRIN_LOG(Warning, function,
                       "CopyContributionGroupParamsToNewSpeaker() failed to find parameter name: " +
                           name.toStdString());
            continue;
        }
        CopyVeyraParameter(source, target, sourceBase + "/" + sourceParameter->second,
                           targetBase + "/" + targetParameter->second);
    }
}

void SpeakerSettingsCopier::CopyAllocatedEQBandValuesUpToLevel(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                               GroupLevel level)
{
    // EQ bands have section groups but no circuit level here: Circuit and Venue copy the venue only.
    const std::vector<GroupLevel> levels = LevelsFrom(level, GroupLevel::Section);
    // Starting at Section this runs four levels, each with its own pair of group ids. Starting at
    // SystemGroup it runs two, leaving section and position bands untouched.
    for (GroupLevel each : levels)
        CopyAllocatedEQBandValues(source, GroupIdOfSpeaker(source, each), target, GroupIdOfSpeaker(target, each));
}

void SpeakerSettingsCopier::CopyAllocatedEQBandValues(const VALSpeakerPtr& source, const QString& sourceGroupId,
                                                      const VALSpeakerPtr& target, const QString& targetGroupId)
{
    if (!source || !target)
        return;
    if (!eqBands)
        return;
    for (const char* bandType : BandTypes) {
        const QString type = QString::fromLatin1(bandType);
        const std::vector<std::optional<int32_t>> sourceBands =
            eqBands->GetAllocatedPhysicalBands(sourceGroupId, type, source->GetGuid());
        // No bands of this type in the source's group means nothing to copy, so it passes without
        // a log entry.
        if (sourceBands.empty())
            continue;
        const std::vector<std::optional<int32_t>> targetBands =
            eqBands->GetAllocatedPhysicalBands(targetGroupId, type, target->GetGuid());
        // Bands are paired by their place in the lists, so with unequal lengths values could land
        // in the wrong band. The whole type is skipped and the next one is still copied.
        if (sourceBands.size() != targetBands.size()) {
            TAVRIN_LOG(Critical, "GroupRelationService::CopyAllocatedEQBandValues",
                       "CopyAllocatedEQBandValues() failed with mismatching band allocation count");
            continue;
        }
        for (std::size_t i = 0; i < sourceBands.size(); ++i) {
            const std::optional<int32_t> sourcePB = sourceBands[i];
            const std::optional<int32_t> targetPB = targetBands[i];
            // A place without a band on either side is skipped, and later places keep their
            // pairing. Source bands 3, none, 5 and target bands 1, 2, 4 copy 3 to 1 and 5 to 4.
            if (!sourcePB || !targetPB)
                continue;
            if (type == QLatin1String("PEQ"))
                CopyPEQBandParameters(source, *sourcePB, target, *targetPB);
            else
                CopyFilterBandParameters(source, *sourcePB, target, *targetPB, type);
        }
    }
}

QString SpeakerSettingsCopier::BandParameterPath(const QString& deviceClass, const QString& poolName,
                                                 std::optional<int32_t> bandIndex, const char* key) const
{
    // The empty path tells the copy methods below to warn and skip the key instead of addressing a
    // device.
    if (!eqBands)
        return QString();
    return eqBands->GetBandParameterPath(deviceClass, poolName, bandIndex, QString::fromLatin1(key));
}

// Both paths are built for each key, from each speaker's own class and band number, because the
// paired bands usually have different numbers and the classes may name their parameters
// differently.
void SpeakerSettingsCopier::CopyPEQBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand,
                                                  const VALSpeakerPtr& target, int32_t targetPhysicalBand)
{
    const QString pool = QStringLiteral("peqBandPool");
    for (const char* key : PeqBandKeys) {
        const QString sourcePath = BandParameterPath(source->GetClassName(), pool, sourcePhysicalBand, key);
        const QString targetPath = BandParameterPath(target->GetClassName(), pool, targetPhysicalBand, key);
        // One key that cannot be addressed on either side is left out; the remaining keys of the
        // band are still copied.
        if (sourcePath.isEmpty() || targetPath.isEmpty()) {
            TAVRIN_LOG(Warning, "GroupRelationService::CopyPEQBandParameters",
                       std::string("CopyPEQBandParameters() failed to build path for parameter:") + key);
            continue;
        }
        CopyVeyraParameter(source, target, sourcePath, targetPath);
    }
}

void SpeakerSettingsCopier::CopyFilterBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand,
                                                     const VALSpeakerPtr& target, int32_t targetPhysicalBand,
                                                     const QString& bandType)
{
    // Anything that is not "HPF" is taken as low-pass, so a caller must pass only the two filter
    // types.
    const QString pool =
        bandType == QLatin1String("HPF") ? QStringLiteral("hpfBandPool") : QStringLiteral("lpfBandPool");
    // A filter pool holds one band and has no band path: its parameters are addressed without
    // the band number, as everywhere else in EQ.
    (void)sourcePhysicalBand;
    (void)targetPhysicalBand;
    const std::optional<int32_t> noIndex;
    for (const char* key : FilterBandKeys) {
        const QString sourcePath = BandParameterPath(source->GetClassName(), pool, noIndex, key);
        const QString targetPath = BandParameterPath(target->GetClassName(), pool, noIndex, key);
        if (sourcePath.isEmpty() || targetPath.isEmpty()) {
            TAVRIN_LOG(Warning, "GroupRelationService::CopyFilterBandParameters",
                       std::string("CopyFilterBandParameters() failed to build path for parameter:") + key);
            continue;
        }
        CopyVeyraParameter(source, target, sourcePath, targetPath);
    }
}

// Must run once the device exists, since it writes to it by the speaker's id. AddSpeakers calls it
// right after the speaker joins its position and before any copying.
void SpeakerSettingsCopier::InitializeNewSpeaker(const VALSpeakerPtr& speaker)
{
    if (!speaker)
        return;
    const std::string id = speaker->GetGuid().toStdString();
    for (const QString& path : {channel1MutePath, channel2MutePath}) {
        // A failed mute is logged but stops neither the other channel nor the temperature below.
        if (!parameters.SetIntegerValue(id, path.toStdString(), newSpeakerMuteValue))
            TAVRIN_LOG(Critical, "GroupRelationService::InitializeNewSpeaker",
                       "InitializeNewSpeaker() failed to mute " + path.toStdString());
    }
    TemperatureUtil::InitializeNewSpeakerAmbientTemperature(parameters, id);
}

void SpeakerSettingsCopier::ApplyDefaultPresetToNewSpeakers(const VALPositionList& positions,
                                                            const QString& speakerType, SectionType sectionType,
                                                            int32_t countPerPosition)
{
    QString mode;
    // The mode follows the count passed in, with thresholds per type. For "ARRAY-MODEL-A", 4 or
    // more give "Array", 2 or 3 give "SA" and 1 gives "Fill"; for "ARRAY-MODEL-B", 3 give "Array"
    // and 2 give "Fill". Any other type returns here with no mode written.
    if (speakerType == QLatin1String("ARRAY-MODEL-A"))
        mode = countPerPosition >= 4   ? QStringLiteral("Array")
               : countPerPosition >= 2 ? QStringLiteral("SA")
                                       : QStringLiteral("Fill");
    else if (speakerType == QLatin1String("ARRAY-MODEL-B"))
        mode = countPerPosition >= 3 ? QStringLiteral("Array") : QStringLiteral("Fill");
    else
        return;
    for (const VALPositionPtr& position : positions) {
        if (!position)
            continue;
        // Reads the section as it stands now, so the speakers must already be in their positions
        // when this is called.
        for (const VALSpeakerPtr& speaker : position->GetSpeakersForSection(sectionType))
            speaker->SetVeyraParameter(QString::fromLatin1(VenueKeys::SpeakerModePath), mode);
    }
}
