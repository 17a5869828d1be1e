/*
 * Turns one JSON document into lookup tables for speakers, amps, traits and action group
 * templates, and answers queries from those tables. A load first measures the whole document
 * against fixed bounds, then runs one parser per section, and reports success only when each
 * section succeeded. The sections depend on each other: amps are composed from the traits parsed
 * before them, and speakers add to the device sets that the system groups started. Queries read
 * the tables by class name or system group type and answer an unknown key with null, an empty list
 * or false. The pointers they return lead into the tables, so they must not be kept across a load
 * or a Clear.
 */
#include "VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "VenueLogic/Capabilities/capabilitydocumentbounds.h"
#include "VenueLogic/Capabilities/capabilityrecordreader.h"
#include "VenueLogic/Capabilities/traitcomposer.h"

#include "VenueDataModel/venuekeys.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <string>
#include <utility>

using TavrinShared::FormatLogMessage;

namespace {

// The values fill Limits in its declaration order: depth, members, items, text, values. All five
// are plain ints, so a swapped pair would still compile and quietly change what is refused.
constexpr CapabilityDocumentBounds::Limits Bounds{
    CapabilityLibraryService::MaxDepth, CapabilityLibraryService::MaxObjectMembers,
    CapabilityLibraryService::MaxArrayItems, CapabilityLibraryService::MaxTextLength,
    CapabilityLibraryService::MaxValues};

// Used for the wording of log messages only; the document arrives already parsed.
const char* const LibraryFile = "capability-library.json";

// Makes the UTF-8 std::string that the log messages are built from.
std::string S(const QString& text)
{
    return text.toStdString();
}

// Logs and returns false when the section is absent.
bool HasSection(const QJsonObject& root, const char* section, const char* caller)
{
    // Tests for the key, not for its type. A section that is null or a list still counts as
    // present, and toObject() then gives the caller an empty object to loop over.
    if (root.contains(QLatin1String(section)))
        return true;
    TAVRIN_LOG(Warning, caller, FormatLogMessage("Missing {} field in {}", section, LibraryFile));
    return false;
}

// The templates named by the list, in list order; names without a template are skipped.
std::vector<ActionGroupTemplate> TemplatesListedFor(const GroupConfig& config, int32_t systemGroupType)
{
    // The result holds copies, so callers may keep it across a later load. A name listed twice
    // gives its template twice.
    std::vector<ActionGroupTemplate> templates;
    const auto list = config.systemGroupTypes.find(systemGroupType);
    if (list == config.systemGroupTypes.end())
        return templates;
    // Room for the whole list is an upper bound; with names A and B and a template only for A, the
    // result has one element.
    templates.reserve(list->second.size());
    for (const QString& name : list->second) {
        const auto found = config.actionGroups.find(name);
        if (found != config.actionGroups.end())
            templates.push_back(found->second);
    }
    return templates;
}

} // namespace

// An unknown class name gives nullopt instead of a default type, so that parseSystemGroups and
// parseSpeakers can leave it out rather than file it under a type that belongs to another group.
std::optional<int32_t> SystemGroupTypeFromClassName(const QString& className)
{
    const auto& table = SystemGroupTypeByProductId();
    const auto found = table.constFind(className);
    if (found == table.constEnd())
        return std::nullopt;
    return found.value();
}

// The language runs this construction once, even when several threads arrive together. That covers
// the construction only: the methods here take no lock on the tables, so a load must not overlap
// with readers.
CapabilityLibraryService& CapabilityLibraryService::GetInstance()
{
    static CapabilityLibraryService instance;
    return instance;
}

// Replaces the library with the content of the document. A document over the bounds is refused
// before any parser runs and leaves the tables empty. Otherwise the sections are parsed one by
// one, and the result is true only when none of them reported a failure.
bool CapabilityLibraryService::LoadCapabilityLibrary(const QJsonObject& root)
{
    QString excess;
    if (!CapabilityDocumentBounds(Bounds).Check(root, excess)) {
        // Nothing of an earlier load stays behind a refused one.
        Clear();
        TAVRIN_LOG(Error, "CapabilityLibraryService::LoadCapabilityLibrary",
                   FormatLogMessage("Capability library refused: {}", S(excess)));
        return false;
    }

    // Each result goes into its own variable before they are combined, so one failing section does
    // not keep the later ones from being parsed. The order matters twice: parseAmps looks up the
    // traits that parseAmpTraits stored, and parseSystemGroups assigns whole device sets that
    // parseSpeakers then extends, so running speakers first would lose their additions.
    const bool agDefinitions = parseAGDefinitions(root);
    const bool traits = parseAmpTraits(root);
    const bool venue = parseVenueGroupConfig(root);
    const bool userGroup = parseUserGroupConfig(root);
    const bool systemGroups = parseSystemGroups(root);
    bool speakers = false;
    bool amps = false;
    // Both blocks are required together. If one is absent, neither is parsed, both flags stay
    // false and the load reports failure.
    if (root.contains(QLatin1String("speakers")) && root.contains(QLatin1String("amps"))) {
        TAVRIN_LOG(Debug, "CapabilityLibraryService::LoadCapabilityLibrary",
                   "Loading capability library structure (speakers + amps)");
        speakers = parseSpeakers(root);
        amps = parseAmps(root);
    } else {
        TAVRIN_LOG(Error, "CapabilityLibraryService::LoadCapabilityLibrary",
                   "Capability library missing required 'speakers' and 'amps' blocks");
    }
    const bool position = parsePositionGroupConfig(root);
    const bool section = parseSectionGroupConfig(root);

    TAVRIN_LOG(Debug, "CapabilityLibraryService::LoadCapabilityLibrary",
               FormatLogMessage("Capability library loading completed. AGDefs: {} Traits: {} Venue: {} UserGroup: {} "
                                "SystemGroups: {} Speakers: {} Amps: {} Position: {} Section: {}",
                                agDefinitions, traits, venue, userGroup, systemGroups, speakers, amps, position,
                                section));
    // A false here differs from the refusal at the top: the sections that did parse remain
    // available to queries.
    return agDefinitions && traits && venue && userGroup && systemGroups && speakers && amps && position && section;
}

// Brings the service back to its state before a first load, where lookups find nothing. A refused
// load relies on this, so a table added to the class needs its line here too, or its old content
// would outlive the refusal.
void CapabilityLibraryService::Clear()
{
    agDefinitionTable.clear();
    ampTraitTable.clear();
    venueActionGroups.clear();
    userGroupActionGroups.clear();
    sectionActionGroups.clear();
    systemGroupTable.clear();
    speakerTable.clear();
    ampTable.clear();
    positionConfig = GroupConfig();
    composedTraitTable.clear();
    supportedDevices.clear();
}

// Keys each definition by its member name in the section. An entry that is not an object reaches
// the reader as an empty object, and it still gets a place in the table.
bool CapabilityLibraryService::parseAGDefinitions(const QJsonObject& root)
{
    agDefinitionTable.clear();
    if (!HasSection(root, "agDefinitions", "CapabilityLibraryService::parseAGDefinitions"))
        return false;
    const QJsonObject section = root.value(QLatin1String("agDefinitions")).toObject();
    for (auto it = section.begin(); it != section.end(); ++it)
        agDefinitionTable[it.key()] = CapabilityRecordReader::ReadAGDefinition(it.value().toObject());
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseAGDefinitions",
               "Parsed " + std::to_string(agDefinitionTable.size()) + " AG definitions");
    return true;
}

// Builds one AmpTrait for each member of the section. The traits are only raw material: device
// queries read composedTraitTable, which parseAmps derives from them, so a change here becomes
// visible to those queries through the next parseAmps.
bool CapabilityLibraryService::parseAmpTraits(const QJsonObject& root)
{
    ampTraitTable.clear();
    if (!HasSection(root, "ampTraits", "CapabilityLibraryService::parseAmpTraits"))
        return false;
    const QJsonObject section = root.value(QLatin1String("ampTraits")).toObject();
    const auto& typeByName = SystemGroupTypeByName();
    for (auto it = section.begin(); it != section.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        AmpTrait trait;
        trait.ampType = entry.value(QLatin1String("ampType")).toString();
        trait.description = entry.value(QLatin1String("description")).toString();
        const QJsonObject capabilities = entry.value(QLatin1String("capabilities")).toObject();
        // The reader gets the key along with the object, because the name of a capability is the
        // member name and not part of its value.
        for (auto capability = capabilities.begin(); capability != capabilities.end(); ++capability)
            trait.capabilities[capability.key()] =
                CapabilityRecordReader::ReadCapability(capability.key(), capability.value().toObject());
        const QJsonObject groups = entry.value(QLatin1String("contributionGroups")).toObject();
        for (auto group = groups.begin(); group != groups.end(); ++group)
            trait.contributionGroups[group.key()] =
                CapabilityRecordReader::ReadContributionGroup(group.value().toObject());
        parseActionGroups(entry.value(QLatin1String("actionGroups")).toObject(), trait.actionGroups);
        // Unlike the group configurations, a trait files an unknown type name under the first type.
        const QJsonObject types = entry.value(QLatin1String("systemGroupTypes")).toObject();
        for (auto type = types.begin(); type != types.end(); ++type)
            trait.systemGroupTypes[typeByName.value(type.key(),
                                                    static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY))] =
                CapabilityRecordReader::StringItems(type.value());
        // The trait is local to this turn of the loop and not read again, so its tables can be
        // moved instead of copied.
        ampTraitTable[it.key()] = std::move(trait);
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseAmpTraits",
               FormatLogMessage("Parsed {} amp traits", ampTraitTable.size()));
    return true;
}

// Shared by the venue, user group and section scopes, which keep a flat list of templates and no
// choice by system group type. Absence is judged in steps: without the section or its groupConfig
// the parse fails, while a groupConfig without actionGroups is valid and gives an empty list.
bool CapabilityLibraryService::parseScopeGroupConfig(const QJsonObject& root, const char* section,
                                                     std::vector<ActionGroupTemplate>& target)
{
    // Emptied before the first test, so that a failed parse leaves no templates of an earlier load
    // in the list.
    target.clear();
    if (!HasSection(root, section, "CapabilityLibraryService::parseScopeGroupConfig"))
        return false;
    const QJsonObject scope = root.value(QLatin1String(section)).toObject();
    if (!scope.contains(QLatin1String("groupConfig"))) {
        TAVRIN_LOG(Warning, "CapabilityLibraryService::parseScopeGroupConfig",
                   FormatLogMessage("Missing groupConfig in {} object", section));
        return false;
    }
    const QJsonObject config = scope.value(QLatin1String("groupConfig")).toObject();
    if (config.contains(QLatin1String("actionGroups"))) {
        // parseActionGroups fills a map by name, but these scopes need only the templates. They
        // are moved out of the local map in its iteration order, and the names used as keys are
        // dropped.
        ActionGroupTemplateMap templates;
        parseActionGroups(config.value(QLatin1String("actionGroups")).toObject(), templates);
        target.reserve(templates.size());
        for (auto& [name, actionGroup] : templates)
            target.push_back(std::move(actionGroup));
    }
    return true;
}

bool CapabilityLibraryService::parseVenueGroupConfig(const QJsonObject& root)
{
    return parseScopeGroupConfig(root, "venue", venueActionGroups);
}

bool CapabilityLibraryService::parseUserGroupConfig(const QJsonObject& root)
{
    if (!parseScopeGroupConfig(root, "userGroup", userGroupActionGroups))
        return false;
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseUserGroupConfig",
               FormatLogMessage("Parsed UserGroup config with {} action groups", userGroupActionGroups.size()));
    return true;
}

bool CapabilityLibraryService::parseSectionGroupConfig(const QJsonObject& root)
{
    if (!parseScopeGroupConfig(root, "section", sectionActionGroups))
        return false;
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseSectionGroupConfig",
               FormatLogMessage("Parsed Section config with {} action groups", sectionActionGroups.size()));
    return true;
}

// Unlike the other scopes, position keeps a whole GroupConfig, because GetPositionActionGroups
// needs the lists by system group type to choose among the templates.
bool CapabilityLibraryService::parsePositionGroupConfig(const QJsonObject& root)
{
    positionConfig = GroupConfig();
    if (!HasSection(root, "position", "CapabilityLibraryService::parsePositionGroupConfig"))
        return false;
    const QJsonObject scope = root.value(QLatin1String("position")).toObject();
    if (!scope.contains(QLatin1String("groupConfig"))) {
        TAVRIN_LOG(Warning, "CapabilityLibraryService::parsePositionGroupConfig",
                   "Missing groupConfig in position object");
        return false;
    }
    const QJsonObject config = scope.value(QLatin1String("groupConfig")).toObject();
    // Either member may be absent: value() then gives an undefined value, toObject() an empty
    // object, and the parse still counts as successful.
    parseActionGroups(config.value(QLatin1String("actionGroups")).toObject(), positionConfig.actionGroups);
    parseSystemGroupTypes(config.value(QLatin1String("systemGroupTypes")).toObject(), positionConfig,
                          QStringLiteral("position"));
    return true;
}

// Fills systemGroupTable by numeric type and starts the device sets in supportedDevices. A bad
// entry, with no name or with an unknown class name, is logged and skipped; it does not make the
// section fail.
bool CapabilityLibraryService::parseSystemGroups(const QJsonObject& root)
{
    systemGroupTable.clear();
    if (!HasSection(root, "systemgroups", "CapabilityLibraryService::parseSystemGroups"))
        return false;
    const QJsonObject section = root.value(QLatin1String("systemgroups")).toObject();
    for (auto it = section.begin(); it != section.end(); ++it) {
        // The iterator's key() returns a temporary string; binding it to a const reference keeps
        // it alive until the end of this turn.
        const QString& className = it.key();
        const QJsonObject entry = it.value().toObject();
        if (!entry.contains(QLatin1String("name"))) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseSystemGroups",
                       FormatLogMessage("SystemGroup {} missing {}", S(className), "name"));
            continue;
        }
        const std::optional<int32_t> type = SystemGroupTypeFromClassName(className);
        if (type && entry.contains(QLatin1String("supportedDevices"))) {
            const QStringList devices =
                CapabilityRecordReader::StringItems(entry.value(QLatin1String("supportedDevices")));
            // Assigns the whole set, which also removes duplicates from the list. parseSpeakers
            // inserts into the same set later: a list with only A, plus a speaker B that names
            // this group, ends as A and B.
            supportedDevices[*type] = std::set<QString>(devices.begin(), devices.end());
        }
        GroupConfig config;
        const QJsonObject groupConfig = entry.value(QLatin1String("groupConfig")).toObject();
        parseActionGroups(groupConfig.value(QLatin1String("actionGroups")).toObject(), config.actionGroups);
        parseSystemGroupTypes(groupConfig.value(QLatin1String("systemGroupTypes")).toObject(), config, className);
        // Tested only after the configuration has been read, so the content of an unknown class is
        // still parsed and then dropped.
        if (!type) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseSystemGroups",
                       FormatLogMessage("Unknown SystemGroup className: {}", S(className)));
            continue;
        }
        // The table is keyed by type, while the class name is kept inside the definition.
        systemGroupTable[*type] =
            SystemGroupDefinition{entry.value(QLatin1String("name")).toString(), className, std::move(config)};
    }
    return true;
}

// Fills speakerTable by class name and, as a side effect, enters each speaker in supportedDevices
// for the system groups it names. IsValidSgDeviceClassName answers from those sets, not from
// speakerTable.
bool CapabilityLibraryService::parseSpeakers(const QJsonObject& root)
{
    speakerTable.clear();
    if (!HasSection(root, "speakers", "CapabilityLibraryService::parseSpeakers"))
        return false;
    const QJsonObject section = root.value(QLatin1String("speakers")).toObject();
    for (auto it = section.begin(); it != section.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        SpeakerDefinition speaker;
        speaker.className = it.key();
        speaker.deviceName = entry.value(QLatin1String("deviceName")).toString();
        speaker.family = entry.value(QLatin1String("family")).toString();
        speaker.amplifierType = entry.value(QLatin1String("amplifierType")).toString();
        const QJsonObject features = entry.value(QLatin1String("features")).toObject();
        // Each feature is recorded twice, its object in features and its name in featureNames. The
        // two must stay in step, because GetSpeakerFeatures hands out the name set directly. A
        // feature whose value is not an object keeps its name and gets an empty object.
        for (auto feature = features.begin(); feature != features.end(); ++feature) {
            speaker.features.insert(feature.key(), feature.value().toObject());
            speaker.featureNames.insert(feature.key());
        }
        speaker.supportedSystemGroups =
            CapabilityRecordReader::StringItems(entry.value(QLatin1String("supportedSystemGroups")));
        // Assigned only when the key is present, so a speaker without it keeps the member's
        // default.
        if (entry.contains(QLatin1String("ampClassName")))
            speaker.ampClassName = entry.value(QLatin1String("ampClassName")).toString();
        // Group names without a known type are passed over here without a log message, yet they
        // remain in the speaker's own list.
        for (const QString& systemGroup : speaker.supportedSystemGroups)
            if (const std::optional<int32_t> type = SystemGroupTypeFromClassName(systemGroup))
                supportedDevices[*type].insert(speaker.className);
        // std::move is only a cast; the content moves in the assignment itself, after the index
        // has read className, so the key is still intact.
        speakerTable[speaker.className] = std::move(speaker);
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseSpeakers",
               "Parsed " + std::to_string(speakerTable.size()) + " speakers");
    return true;
}

// Composes the traits of each amp once, at load time, so that device queries become plain lookups.
// Requires ampTraitTable to be filled. Amps with missing, empty or too many traits are skipped and
// the section still succeeds; passing the shared entry budget ends the section with false.
bool CapabilityLibraryService::parseAmps(const QJsonObject& root)
{
    ampTable.clear();
    composedTraitTable.clear();
    if (!HasSection(root, "amps", "CapabilityLibraryService::parseAmps"))
        return false;
    const QJsonObject section = root.value(QLatin1String("amps")).toObject();
    // Runs over all amps and is not reset per amp. Two amps that list the same trait of 300
    // entries use up 600, since each gets its own copy.
    std::size_t composedEntries = 0;
    for (auto it = section.begin(); it != section.end(); ++it) {
        const QString& className = it.key();
        const QJsonObject entry = it.value().toObject();
        if (!entry.contains(QLatin1String("ampTraits"))) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Amp {} missing {} field", S(className), "ampTraits"));
            continue;
        }
        const QStringList traitNames = CapabilityRecordReader::StringItems(entry.value(QLatin1String("ampTraits")));
        if (traitNames.isEmpty()) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Amp {} has empty {} array", S(className), "ampTraits"));
            continue;
        }
        // An amp with exactly MaxTraitsPerAmp names is still accepted.
        if (traitNames.size() > MaxTraitsPerAmp) {
            TAVRIN_LOG(Error, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Amp {} lists {} traits, more than {}; skipped", S(className),
                                        traitNames.size(), MaxTraitsPerAmp));
            continue;
        }
        // Each amp copies the tables of its traits: bound what all amps together may copy.
        for (const QString& name : traitNames) {
            // A name without a trait adds nothing to the count.
            const auto trait = ampTraitTable.find(name);
            if (trait != ampTraitTable.end())
                composedEntries += TraitComposer::EntriesOf(trait->second);
        }
        // Tested before composing, so the amp that goes over the budget is never copied. A total
        // equal to the limit passes.
        if (composedEntries > static_cast<std::size_t>(MaxComposedEntries)) {
            TAVRIN_LOG(Error, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Capability library refused at amp {}: the amps compose more than {} trait "
                                        "entries",
                                        S(className), MaxComposedEntries));
            return false;
        }
        ComposedTraits composed = composeTraits(traitNames, className);
        // The check returns nothing, so the amp is stored whatever it finds. It has to run before
        // the move below, which empties the local object.
        validateComposedTraits(composed, className);
        composedTraitTable[className] = std::move(composed);
        ampTable[className] = AmpDefinition{className, traitNames};
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseAmps", "Parsed " + std::to_string(ampTable.size()) + " amps");
    return true;
}

void CapabilityLibraryService::parseActionGroups(const QJsonObject& actionGroups, ActionGroupTemplateMap& target)
{
    CapabilityRecordReader::ReadActionGroups(actionGroups, target);
}

void CapabilityLibraryService::parseSystemGroupTypes(const QJsonObject& systemGroupTypes, GroupConfig& target,
                                                     const QString& context)
{
    CapabilityRecordReader::ReadSystemGroupTypes(systemGroupTypes, target, context);
}

// The composer lives for this one call and works on the traits as they are at that moment; a later
// change to ampTraitTable needs a new composition.
ComposedTraits CapabilityLibraryService::composeTraits(const QStringList& traitNames, const QString& className) const
{
    return TraitComposer(ampTraitTable).Compose(traitNames, className);
}

void CapabilityLibraryService::validateComposedTraits(const ComposedTraits& traits, const QString& className) const
{
    TraitComposer::Validate(traits, className);
}

void CapabilityLibraryService::validateCapabilityReferences(const ComposedTraits& traits,
                                                            const QString& className) const
{
    TraitComposer::ValidateReferences(traits, className);
}

// The pointer leads into the table and is valid until the next load or Clear; null means the name
// is unknown.
const AGDefinition* CapabilityLibraryService::GetAGDefinition(const QString& name) const
{
    const auto found = agDefinitionTable.find(name);
    return found == agDefinitionTable.end() ? nullptr : &found->second;
}

const SpeakerDefinition* CapabilityLibraryService::GetSpeakerDefinition(const QString& className) const
{
    const auto found = speakerTable.find(className);
    return found == speakerTable.end() ? nullptr : &found->second;
}

// Looks in two steps, first for the device's composed traits and then for the capability among
// them. Null covers both misses, and neither is logged. Only devices stored by parseAmps can be
// found, so a speaker's class name has to be turned into that of its amp first.
const CapabilityDefinition* CapabilityLibraryService::GetCapability(const QString& className,
                                                                    const QString& capability) const
{
    const auto traits = composedTraitTable.find(className);
    if (traits == composedTraitTable.end())
        return nullptr;
    const auto found = traits->second.capabilities.find(capability);
    return found == traits->second.capabilities.end() ? nullptr : &found->second;
}

// An empty list can mean an unknown device, an unknown capability or a capability without paths;
// call GetCapability to tell them apart.
QStringList CapabilityLibraryService::GetCapabilityPaths(const QString& className, const QString& capability) const
{
    const CapabilityDefinition* found = GetCapability(className, capability);
    return found ? found->paths : QStringList();
}

// Makes the same two-step search as GetCapability, but logs a warning that names the step that
// failed.
const ContributionGroupDefinition*
CapabilityLibraryService::GetContributionGroupDefinitionByDevice(const QString& className, const QString& group) const
{
    const auto traits = composedTraitTable.find(className);
    if (traits == composedTraitTable.end()) {
        TAVRIN_LOG(Warning, "CapabilityLibraryService::GetContributionGroupDefinitionByDevice",
                   FormatLogMessage("No traits found for device: {}", S(className)));
        return nullptr;
    }
    const auto found = traits->second.contributionGroups.find(group);
    if (found == traits->second.contributionGroups.end()) {
        TAVRIN_LOG(Warning, "CapabilityLibraryService::GetContributionGroupDefinitionByDevice",
                   FormatLogMessage("CG type {} not found in composed traits for device {}", S(group), S(className)));
        return nullptr;
    }
    return &found->second;
}

std::vector<ActionGroupTemplate> CapabilityLibraryService::GetPositionActionGroups(int32_t systemGroupType) const
{
    return TemplatesListedFor(positionConfig, systemGroupType);
}

// The type is used twice: it selects the system group, and then the list inside that group's own
// configuration. A group whose systemGroupTypes has no entry for its own type therefore gives an
// empty result.
std::vector<ActionGroupTemplate> CapabilityLibraryService::GetSystemGroupActionGroups(int32_t systemGroupType) const
{
    const auto systemGroup = systemGroupTable.find(systemGroupType);
    if (systemGroup == systemGroupTable.end())
        return {};
    return TemplatesListedFor(systemGroup->second.groupConfig, systemGroupType);
}

// Follows the same rules as TemplatesListedFor, with list order kept and unknown names skipped,
// but takes both the lists and the templates from the device's composed traits.
std::vector<ActionGroupTemplate> CapabilityLibraryService::GetDeviceActionGroups(const QString& className,
                                                                                 int32_t systemGroupType) const
{
    const auto traits = composedTraitTable.find(className);
    if (traits == composedTraitTable.end())
        return {};
    const auto list = traits->second.systemGroupTypes.find(systemGroupType);
    if (list == traits->second.systemGroupTypes.end())
        return {};
    std::vector<ActionGroupTemplate> templates;
    templates.reserve(list->second.size());
    for (const QString& name : list->second) {
        const auto found = traits->second.actionGroups.find(name);
        if (found != traits->second.actionGroups.end())
            templates.push_back(found->second);
    }
    return templates;
}

// True when the class name was listed by the system group or when a speaker named that group as
// supported. A type without a set gives false.
bool CapabilityLibraryService::IsValidSgDeviceClassName(int32_t systemGroupType, const QString& className) const
{
    TAVRIN_LOG(Debug, "CapabilityLibraryService::IsValidSgDeviceClassName",
               "checking type, deviceClassName " + std::to_string(systemGroupType) + " " + S(className));
    const auto devices = supportedDevices.find(systemGroupType);
    return devices != supportedDevices.end() && devices->second.count(className) != 0;
}

// Replaces each bracketed name that has an entry in placeholders and leaves the others as they
// stand, brackets included. With ch set to 3, "/a/[ch]/b" has a token at position 3 of length 4
// and becomes "/a/3/b".
QString CapabilityLibraryService::ResolvePathTemplate(const QString& pathTemplate,
                                                      const QHash<QString, QString>& placeholders)
{
    // A "[", one or more characters other than "]", a "]"; compiled once for the process.
    static const QRegularExpression token(QStringLiteral("\\[([^\\]]+)\\]"));
    QString result = pathTemplate;
    // Text without a bracket cannot hold a token, so the pattern search is skipped.
    if (!pathTemplate.contains(QLatin1Char('[')))
        return result;
    struct Token {
        qsizetype start;
        qsizetype length;
        QString name;
    };
    // Up to four tokens fit without a heap allocation; a longer template still works and moves to
    // the heap.
    QVarLengthArray<Token, 4> tokens;
    for (auto matches = token.globalMatch(pathTemplate); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        // Capture 0 is the token with its brackets, the span to replace; capture 1 is the bare
        // name to look up.
        tokens.append(Token{match.capturedStart(0), match.capturedLength(0), match.captured(1)});
    }
    // From the back, so that the noted positions stay valid and no inserted value is scanned.
    for (auto it = tokens.crbegin(); it != tokens.crend(); ++it) {
        const auto value = placeholders.constFind(it->name);
        if (value != placeholders.constEnd())
            result.replace(it->start, it->length, value.value());
    }
    return result;
}

// Null means an unknown speaker, while a known speaker without features gives an empty set. The
// set belongs to speakerTable and goes with it on the next load or Clear.
const QSet<QString>* CapabilityLibraryService::GetSpeakerFeatures(const QString& className)
{
    const SpeakerDefinition* speaker = GetSpeakerDefinition(className);
    return speaker ? &speaker->featureNames : nullptr;
}
