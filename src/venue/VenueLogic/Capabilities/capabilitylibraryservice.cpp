#include "VenueLogic/Capabilities/capabilitylibraryservice.h"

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

const char* const LibraryFile = "capability-library.json";

std::string S(const QString& text)
{
    return text.toStdString();
}

QStringList StringItems(const QJsonValue& value)
{
    QStringList items;
    const QJsonArray array = value.toArray();
    items.reserve(array.size());
    for (const QJsonValue& item : array)
        items.append(item.toString());
    return items;
}

// Logs and returns false when the section is absent.
bool HasSection(const QJsonObject& root, const char* section, const char* caller)
{
    if (root.contains(QLatin1String(section)))
        return true;
    TAVRIN_LOG(Warning, caller, FormatLogMessage("Missing {} field in {}", section, LibraryFile));
    return false;
}

// Walks the whole document before anything is built from it: depth, members, items, text
// lengths and the number of values are bounded. On the first excess `error` says what and where.
class DocumentBounds {
public:
    bool Check(const QJsonObject& root, QString& error)
    {
        values = 0;
        return CheckObject(root, 1, QString(), error);
    }

private:
    bool CheckValue(const QJsonValue& value, int depth, const QString& where, QString& error)
    {
        if (++values > CapabilityLibraryService::MaxValues) {
            error =
                QStringLiteral("more than %1 values in all, at %2").arg(CapabilityLibraryService::MaxValues).arg(where);
            return false;
        }
        if (value.isObject())
            return CheckObject(value.toObject(), depth + 1, where, error);
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            if (depth + 1 > CapabilityLibraryService::MaxDepth)
                return Fail(error, QStringLiteral("nesting deeper than %1").arg(CapabilityLibraryService::MaxDepth),
                            where);
            if (array.size() > CapabilityLibraryService::MaxArrayItems)
                return Fail(error,
                            QStringLiteral("a list of %1 items (limit %2)")
                                .arg(array.size())
                                .arg(CapabilityLibraryService::MaxArrayItems),
                            where);
            for (qsizetype i = 0; i < array.size(); ++i)
                if (!CheckValue(array.at(i), depth + 1, where + QLatin1Char('/') + QString::number(i), error))
                    return false;
            return true;
        }
        if (value.isString() && value.toString().size() > CapabilityLibraryService::MaxTextLength)
            return Fail(error,
                        QStringLiteral("a text of %1 characters (limit %2)")
                            .arg(value.toString().size())
                            .arg(CapabilityLibraryService::MaxTextLength),
                        where);
        return true;
    }
    bool CheckObject(const QJsonObject& object, int depth, const QString& where, QString& error)
    {
        if (depth > CapabilityLibraryService::MaxDepth)
            return Fail(error, QStringLiteral("nesting deeper than %1").arg(CapabilityLibraryService::MaxDepth), where);
        if (object.size() > CapabilityLibraryService::MaxObjectMembers)
            return Fail(error,
                        QStringLiteral("an object of %1 members (limit %2)")
                            .arg(object.size())
                            .arg(CapabilityLibraryService::MaxObjectMembers),
                        where);
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString at = where + QLatin1Char('/') + it.key().left(64);
            if (it.key().size() > CapabilityLibraryService::MaxTextLength)
                return Fail(error, QStringLiteral("a key of %1 characters").arg(it.key().size()), at);
            if (!CheckValue(it.value(), depth, at, error))
                return false;
        }
        return true;
    }
    static bool Fail(QString& error, const QString& what, const QString& where)
    {
        error = what + QStringLiteral(" at ") + (where.isEmpty() ? QStringLiteral("/") : where);
        return false;
    }
    int values = 0;
};

AGDefinition ReadAGDefinition(const QJsonObject& entry)
{
    AGDefinition definition;
    definition.format = entry.value(QLatin1String("format")).toString();
    definition.input = entry.value(QLatin1String("input")).toString();
    definition.attribute = entry.value(QLatin1String("attribute")).toString();
    definition.output = entry.value(QLatin1String("output")).toString();
    definition.checkUnequal = entry.value(QLatin1String("checkUnequal")).toBool();
    definition.ruleOptions = entry.value(QLatin1String("ruleOptions")).toObject();
    return definition;
}

CapabilityDefinition ReadCapability(const QString& name, const QJsonObject& entry)
{
    CapabilityDefinition capability;
    capability.paths = StringItems(entry.value(QLatin1String("paths")));
    const AGDefinition rules = ReadAGDefinition(entry);
    capability.format = rules.format;
    capability.input = rules.input;
    capability.attribute = rules.attribute;
    capability.output = rules.output;
    capability.checkUnequal = rules.checkUnequal;
    capability.ruleOptions = rules.ruleOptions;
    if (entry.contains(QLatin1String("contributionGroup"))) {
        ContributionGroupReference reference;
        reference.contributionGroup = entry.value(QLatin1String("contributionGroup")).toString();
        if (entry.contains(QLatin1String("contributionGroupLevel")))
            reference.contributionGroupLevel = entry.value(QLatin1String("contributionGroupLevel")).toString();
        else
            TAVRIN_LOG(
                Warning, "CapabilityLibraryService::parseAmpTraits",
                FormatLogMessage("Capability {} has contributionGroup but missing contributionGroupLevel", S(name)));
        if (entry.contains(QLatin1String("parameterName")))
            reference.parameterName = entry.value(QLatin1String("parameterName")).toString();
        else
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseAmpTraits",
                       FormatLogMessage("Capability {} has contributionGroup but missing parameterName", S(name)));
        capability.contributionGroupRef = std::move(reference);
    }
    if (entry.contains(QLatin1String("combinedEQParameters")))
        capability.combinedEQParameters = StringItems(entry.value(QLatin1String("combinedEQParameters")));
    return capability;
}

ContributionGroupDefinition ReadContributionGroup(const QJsonObject& entry)
{
    ContributionGroupDefinition group;
    group.basePath = entry.value(QLatin1String("basePath")).toString();
    if (entry.contains(QLatin1String("groupPath")))
        group.indexedPath = entry.value(QLatin1String("groupPath")).toString();
    else if (entry.contains(QLatin1String("bandPath")))
        group.indexedPath = entry.value(QLatin1String("bandPath")).toString();
    const QJsonObject parameters = entry.value(QLatin1String("parameters")).toObject();
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        group.parameters[it.key()] = it.value().toString();
    return group;
}

// The templates named by the list, in list order; names without a template are skipped.
std::vector<ActionGroupTemplate> TemplatesListedFor(const GroupConfig& config, int32_t systemGroupType)
{
    std::vector<ActionGroupTemplate> templates;
    const auto list = config.systemGroupTypes.find(systemGroupType);
    if (list == config.systemGroupTypes.end())
        return templates;
    templates.reserve(list->second.size());
    for (const QString& name : list->second) {
        const auto found = config.actionGroups.find(name);
        if (found != config.actionGroups.end())
            templates.push_back(found->second);
    }
    return templates;
}

template <class Table>
std::size_t EntriesOf(const Table& trait)
{
    std::size_t entries = trait.capabilities.size() + trait.contributionGroups.size() + trait.actionGroups.size();
    for (const auto& [type, names] : trait.systemGroupTypes)
        entries += static_cast<std::size_t>(names.size());
    return entries;
}

} // namespace

std::optional<int32_t> SystemGroupTypeFromClassName(const QString& className)
{
    const auto& table = SystemGroupTypeByProductId();
    const auto found = table.constFind(className);
    if (found == table.constEnd())
        return std::nullopt;
    return found.value();
}

CapabilityLibraryService& CapabilityLibraryService::GetInstance()
{
    static CapabilityLibraryService instance;
    return instance;
}

bool CapabilityLibraryService::LoadCapabilityLibrary(const QJsonObject& root)
{
    QString excess;
    if (!DocumentBounds().Check(root, excess)) {
        // Nothing of an earlier load stays behind a refused one.
        Clear();
        TAVRIN_LOG(Error, "CapabilityLibraryService::LoadCapabilityLibrary",
                   FormatLogMessage("Capability library refused: {}", S(excess)));
        return false;
    }

    const bool agDefinitions = parseAGDefinitions(root);
    const bool traits = parseAmpTraits(root);
    const bool venue = parseVenueGroupConfig(root);
    const bool userGroup = parseUserGroupConfig(root);
    const bool systemGroups = parseSystemGroups(root);
    bool speakers = false;
    bool amps = false;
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
    return agDefinitions && traits && venue && userGroup && systemGroups && speakers && amps && position && section;
}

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

bool CapabilityLibraryService::parseAGDefinitions(const QJsonObject& root)
{
    agDefinitionTable.clear();
    if (!HasSection(root, "agDefinitions", "CapabilityLibraryService::parseAGDefinitions"))
        return false;
    const QJsonObject section = root.value(QLatin1String("agDefinitions")).toObject();
    for (auto it = section.begin(); it != section.end(); ++it)
        agDefinitionTable[it.key()] = ReadAGDefinition(it.value().toObject());
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseAGDefinitions",
               "Parsed " + std::to_string(agDefinitionTable.size()) + " AG definitions");
    return true;
}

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
        for (auto capability = capabilities.begin(); capability != capabilities.end(); ++capability)
            trait.capabilities[capability.key()] = ReadCapability(capability.key(), capability.value().toObject());
        const QJsonObject groups = entry.value(QLatin1String("contributionGroups")).toObject();
        for (auto group = groups.begin(); group != groups.end(); ++group)
            trait.contributionGroups[group.key()] = ReadContributionGroup(group.value().toObject());
        parseActionGroups(entry.value(QLatin1String("actionGroups")).toObject(), trait.actionGroups);
        // Unlike the group configurations, a trait files an unknown type name under the first type.
        const QJsonObject types = entry.value(QLatin1String("systemGroupTypes")).toObject();
        for (auto type = types.begin(); type != types.end(); ++type)
            trait.systemGroupTypes[typeByName.value(
                type.key(), static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY))] = StringItems(type.value());
        ampTraitTable[it.key()] = std::move(trait);
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseAmpTraits",
               FormatLogMessage("Parsed {} amp traits", ampTraitTable.size()));
    return true;
}

bool CapabilityLibraryService::parseScopeGroupConfig(const QJsonObject& root, const char* section,
                                                     std::vector<ActionGroupTemplate>& target)
{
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
    parseActionGroups(config.value(QLatin1String("actionGroups")).toObject(), positionConfig.actionGroups);
    parseSystemGroupTypes(config.value(QLatin1String("systemGroupTypes")).toObject(), positionConfig,
                          QStringLiteral("position"));
    return true;
}

bool CapabilityLibraryService::parseSystemGroups(const QJsonObject& root)
{
    systemGroupTable.clear();
    if (!HasSection(root, "systemgroups", "CapabilityLibraryService::parseSystemGroups"))
        return false;
    const QJsonObject section = root.value(QLatin1String("systemgroups")).toObject();
    for (auto it = section.begin(); it != section.end(); ++it) {
        const QString& className = it.key();
        const QJsonObject entry = it.value().toObject();
        if (!entry.contains(QLatin1String("name"))) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseSystemGroups",
                       FormatLogMessage("SystemGroup {} missing {}", S(className), "name"));
            continue;
        }
        const std::optional<int32_t> type = SystemGroupTypeFromClassName(className);
        if (type && entry.contains(QLatin1String("supportedDevices"))) {
            const QStringList devices = StringItems(entry.value(QLatin1String("supportedDevices")));
            supportedDevices[*type] = std::set<QString>(devices.begin(), devices.end());
        }
        GroupConfig config;
        const QJsonObject groupConfig = entry.value(QLatin1String("groupConfig")).toObject();
        parseActionGroups(groupConfig.value(QLatin1String("actionGroups")).toObject(), config.actionGroups);
        parseSystemGroupTypes(groupConfig.value(QLatin1String("systemGroupTypes")).toObject(), config, className);
        if (!type) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseSystemGroups",
                       FormatLogMessage("Unknown SystemGroup className: {}", S(className)));
            continue;
        }
        systemGroupTable[*type] =
            SystemGroupDefinition{entry.value(QLatin1String("name")).toString(), className, std::move(config)};
    }
    return true;
}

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
        for (auto feature = features.begin(); feature != features.end(); ++feature) {
            speaker.features.insert(feature.key(), feature.value().toObject());
            speaker.featureNames.insert(feature.key());
        }
        speaker.supportedSystemGroups = StringItems(entry.value(QLatin1String("supportedSystemGroups")));
        if (entry.contains(QLatin1String("ampClassName")))
            speaker.ampClassName = entry.value(QLatin1String("ampClassName")).toString();
        for (const QString& systemGroup : speaker.supportedSystemGroups)
            if (const std::optional<int32_t> type = SystemGroupTypeFromClassName(systemGroup))
                supportedDevices[*type].insert(speaker.className);
        speakerTable[speaker.className] = std::move(speaker);
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseSpeakers",
               "Parsed " + std::to_string(speakerTable.size()) + " speakers");
    return true;
}

bool CapabilityLibraryService::parseAmps(const QJsonObject& root)
{
    ampTable.clear();
    composedTraitTable.clear();
    if (!HasSection(root, "amps", "CapabilityLibraryService::parseAmps"))
        return false;
    const QJsonObject section = root.value(QLatin1String("amps")).toObject();
    std::size_t composedEntries = 0;
    for (auto it = section.begin(); it != section.end(); ++it) {
        const QString& className = it.key();
        const QJsonObject entry = it.value().toObject();
        if (!entry.contains(QLatin1String("ampTraits"))) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Amp {} missing {} field", S(className), "ampTraits"));
            continue;
        }
        const QStringList traitNames = StringItems(entry.value(QLatin1String("ampTraits")));
        if (traitNames.isEmpty()) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Amp {} has empty {} array", S(className), "ampTraits"));
            continue;
        }
        if (traitNames.size() > MaxTraitsPerAmp) {
            TAVRIN_LOG(Error, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Amp {} lists {} traits, more than {}; skipped", S(className),
                                        traitNames.size(), MaxTraitsPerAmp));
            continue;
        }
        // Each amp copies the tables of its traits: bound what all amps together may copy.
        for (const QString& name : traitNames) {
            const auto trait = ampTraitTable.find(name);
            if (trait != ampTraitTable.end())
                composedEntries += EntriesOf(trait->second);
        }
        if (composedEntries > static_cast<std::size_t>(MaxComposedEntries)) {
            TAVRIN_LOG(Error, "CapabilityLibraryService::parseAmps",
                       FormatLogMessage("Capability library refused at amp {}: the amps compose more than {} trait "
                                        "entries",
                                        S(className), MaxComposedEntries));
            return false;
        }
        ComposedTraits composed = composeTraits(traitNames, className);
        validateComposedTraits(composed, className);
        composedTraitTable[className] = std::move(composed);
        ampTable[className] = AmpDefinition{className, traitNames};
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::parseAmps", "Parsed " + std::to_string(ampTable.size()) + " amps");
    return true;
}

void CapabilityLibraryService::parseActionGroups(const QJsonObject& actionGroups, ActionGroupTemplateMap& target)
{
    for (auto it = actionGroups.begin(); it != actionGroups.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        ActionGroupTemplate actionGroup;
        actionGroup.name = it.key();
        actionGroup.pathTemplate = entry.value(QLatin1String("pathTemplate")).toString();
        actionGroup.parameterCapability = entry.value(QLatin1String("parameterCapability")).toString();
        actionGroup.paramPool = entry.value(QLatin1String("paramPool")).toString();
        if (entry.contains(QLatin1String("symmetric")))
            actionGroup.symmetric = entry.value(QLatin1String("symmetric")).toBool();
        actionGroup.agDefinition = entry.value(QLatin1String("agDefinition")).toString();
        target[actionGroup.name] = std::move(actionGroup);
    }
}

void CapabilityLibraryService::parseSystemGroupTypes(const QJsonObject& systemGroupTypes, GroupConfig& target,
                                                     const QString& context)
{
    const auto& typeByName = SystemGroupTypeByName();
    for (auto it = systemGroupTypes.begin(); it != systemGroupTypes.end(); ++it) {
        const auto type = typeByName.constFind(it.key());
        if (type == typeByName.constEnd()) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseSystemGroupTypes",
                       FormatLogMessage("Unknown systemGroupType name: {} in context: {}", S(it.key()), S(context)));
            continue;
        }
        QStringList& list = target.systemGroupTypes[type.value()];
        for (const QString& name : StringItems(it.value()))
            if (!list.contains(name))
                list.append(name);
    }
}

ComposedTraits CapabilityLibraryService::composeTraits(const QStringList& traitNames, const QString& className) const
{
    ComposedTraits composed;
    composed.ampTraits = traitNames;
    TAVRIN_LOG(Debug, "CapabilityLibraryService::composeTraits",
               FormatLogMessage("Composing traits for device {} from {} trait(s)", S(className), traitNames.size()));
    for (const QString& traitName : traitNames) {
        const auto found = ampTraitTable.find(traitName);
        if (found == ampTraitTable.end()) {
            TAVRIN_LOG(Emergency, "CapabilityLibraryService::composeTraits",
                       FormatLogMessage("Trait '{}' referenced by device '{}' not found in ampTraits", S(traitName),
                                        S(className)));
            continue;
        }
        const AmpTrait& trait = found->second;
        // The later trait of the list wins whole; a name defined twice is reported.
        for (const auto& [name, capability] : trait.capabilities) {
            if (composed.capabilities.count(name))
                TAVRIN_LOG(Emergency, "CapabilityLibraryService::composeTraits",
                           FormatLogMessage("Conflict: Capability '{}' defined in multiple traits for device '{}' "
                                            "(traits: {})",
                                            S(name), S(className), S(traitName)));
            composed.capabilities[name] = capability;
        }
        for (const auto& [name, group] : trait.contributionGroups) {
            if (composed.contributionGroups.count(name))
                TAVRIN_LOG(Emergency, "CapabilityLibraryService::composeTraits",
                           FormatLogMessage("Conflict: Contribution group '{}' defined in multiple traits for device "
                                            "'{}' (traits: {})",
                                            S(name), S(className), S(traitName)));
            composed.contributionGroups[name] = group;
        }
        for (const auto& [name, actionGroup] : trait.actionGroups) {
            if (composed.actionGroups.count(name))
                TAVRIN_LOG(Emergency, "CapabilityLibraryService::composeTraits",
                           FormatLogMessage("Conflict: Action group '{}' defined in multiple traits for device '{}' "
                                            "(traits: {})",
                                            S(name), S(className), S(traitName)));
            composed.actionGroups[name] = actionGroup;
        }
        for (const auto& [type, names] : trait.systemGroupTypes) {
            QStringList& list = composed.systemGroupTypes[type];
            for (const QString& name : names)
                if (!list.contains(name))
                    list.append(name);
        }
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::composeTraits",
               FormatLogMessage("Composed {} capabilities, {} contribution groups, {} action groups, and {} "
                                "systemGroupType entries for device {}",
                                composed.capabilities.size(), composed.contributionGroups.size(),
                                composed.actionGroups.size(), composed.systemGroupTypes.size(), S(className)));
    return composed;
}

void CapabilityLibraryService::validateComposedTraits(const ComposedTraits& traits, const QString& className) const
{
    TAVRIN_LOG(Debug, "CapabilityLibraryService::validateComposedTraits",
               FormatLogMessage("Validating composed traits for device {}", S(className)));
    validateCapabilityReferences(traits, className);
    TAVRIN_LOG(Debug, "CapabilityLibraryService::validateComposedTraits",
               FormatLogMessage("Validation passed for device {}", S(className)));
}

void CapabilityLibraryService::validateCapabilityReferences(const ComposedTraits& traits,
                                                            const QString& className) const
{
    for (const auto& [name, capability] : traits.capabilities) {
        if (!capability.contributionGroupRef)
            continue;
        const ContributionGroupReference& reference = *capability.contributionGroupRef;
        const auto group = traits.contributionGroups.find(reference.contributionGroup);
        if (group == traits.contributionGroups.end()) {
            TAVRIN_LOG(Emergency, "CapabilityLibraryService::validateCapabilityReferences",
                       FormatLogMessage("Capability '{}' in device '{}' references undefined contribution group '{}'",
                                        S(name), S(className), S(reference.contributionGroup)));
            continue;
        }
        if (!group->second.parameters.count(reference.parameterName))
            TAVRIN_LOG(Emergency, "CapabilityLibraryService::validateCapabilityReferences",
                       FormatLogMessage("Capability '{}' in device '{}' references parameter '{}' not found in "
                                        "contribution group '{}'",
                                        S(name), S(className), S(reference.parameterName),
                                        S(reference.contributionGroup)));
    }
}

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

const CapabilityDefinition* CapabilityLibraryService::GetCapability(const QString& className,
                                                                    const QString& capability) const
{
    const auto traits = composedTraitTable.find(className);
    if (traits == composedTraitTable.end())
        return nullptr;
    const auto found = traits->second.capabilities.find(capability);
    return found == traits->second.capabilities.end() ? nullptr : &found->second;
}

QStringList CapabilityLibraryService::GetCapabilityPaths(const QString& className, const QString& capability) const
{
    const CapabilityDefinition* found = GetCapability(className, capability);
    return found ? found->paths : QStringList();
}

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

std::vector<ActionGroupTemplate> CapabilityLibraryService::GetSystemGroupActionGroups(int32_t systemGroupType) const
{
    const auto systemGroup = systemGroupTable.find(systemGroupType);
    if (systemGroup == systemGroupTable.end())
        return {};
    return TemplatesListedFor(systemGroup->second.groupConfig, systemGroupType);
}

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

bool CapabilityLibraryService::IsValidSgDeviceClassName(int32_t systemGroupType, const QString& className) const
{
    TAVRIN_LOG(Debug, "CapabilityLibraryService::IsValidSgDeviceClassName",
               "checking type, deviceClassName " + std::to_string(systemGroupType) + " " + S(className));
    const auto devices = supportedDevices.find(systemGroupType);
    return devices != supportedDevices.end() && devices->second.count(className) != 0;
}

QString CapabilityLibraryService::ResolvePathTemplate(const QString& pathTemplate,
                                                      const QHash<QString, QString>& placeholders)
{
    // A "[", one or more characters other than "]", a "]"; compiled once for the process.
    static const QRegularExpression token(QStringLiteral("\\[([^\\]]+)\\]"));
    QString result = pathTemplate;
    if (!pathTemplate.contains(QLatin1Char('[')))
        return result;
    struct Token {
        qsizetype start;
        qsizetype length;
        QString name;
    };
    QVarLengthArray<Token, 4> tokens;
    for (auto matches = token.globalMatch(pathTemplate); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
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

const QSet<QString>* CapabilityLibraryService::GetSpeakerFeatures(const QString& className)
{
    const SpeakerDefinition* speaker = GetSpeakerDefinition(className);
    return speaker ? &speaker->featureNames : nullptr;
}
