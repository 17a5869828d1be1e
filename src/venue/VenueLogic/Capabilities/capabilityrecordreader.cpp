/*
 * Turns JSON entries into plain records through Qt's lenient conversions: a key that is absent or
 * holds the wrong type yields an empty text, false or an empty object, so no method reports
 * failure and oddities are at most logged. The readers that return a record build it afresh. The
 * two that take a target add to what it already holds, so repeated calls accumulate and their
 * order matters.
 */
#include "VenueLogic/Capabilities/capabilityrecordreader.h"

#include "VenueDataModel/venuekeys.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QJsonArray>

#include <string>
#include <utility>

using TavrinShared::FormatLogMessage;

// A value that is not an array gives an empty list. Items keep their positions: ["a", 5, "b"]
// reads as "a", "", "b".
QStringList CapabilityRecordReader::StringItems(const QJsonValue& value)
{
    QStringList items;
    const QJsonArray array = value.toArray();
    items.reserve(array.size());
    for (const QJsonValue& item : array)
        items.append(item.toString());
    return items;
}

AGDefinition CapabilityRecordReader::ReadAGDefinition(const QJsonObject& entry)
{
    AGDefinition definition;
    definition.format = entry.value(QLatin1String("format")).toString();
    definition.input = entry.value(QLatin1String("input")).toString();
    definition.attribute = entry.value(QLatin1String("attribute")).toString();
    definition.output = entry.value(QLatin1String("output")).toString();
    // Only a JSON true counts; the number 1 or the text "true" reads as false.
    definition.checkUnequal = entry.value(QLatin1String("checkUnequal")).toBool();
    definition.ruleOptions = entry.value(QLatin1String("ruleOptions")).toObject();
    return definition;
}

CapabilityDefinition CapabilityRecordReader::ReadCapability(const QString& name, const QJsonObject& entry)
{
    const char* const caller = "CapabilityLibraryService::parseAmpTraits";
    CapabilityDefinition capability;
    capability.paths = StringItems(entry.value(QLatin1String("paths")));
    // A capability carries its rule keys in the same entry, under the same names as an
    // action-group definition. A field added to that definition reaches capabilities only if it is
    // copied below as well.
    const AGDefinition rules = ReadAGDefinition(entry);
    capability.format = rules.format;
    capability.input = rules.input;
    capability.attribute = rules.attribute;
    capability.output = rules.output;
    capability.checkUnequal = rules.checkUnequal;
    capability.ruleOptions = rules.ruleOptions;
    // The key's presence decides, not its value: a null here still creates a reference, with an
    // empty group name.
    if (entry.contains(QLatin1String("contributionGroup"))) {
        ContributionGroupReference reference;
        reference.contributionGroup = entry.value(QLatin1String("contributionGroup")).toString();
        if (entry.contains(QLatin1String("contributionGroupLevel")))
            reference.contributionGroupLevel = entry.value(QLatin1String("contributionGroupLevel")).toString();
        else
            TAVRIN_LOG(Warning, caller,
                       FormatLogMessage("Capability {} has contributionGroup but missing contributionGroupLevel",
                                        name.toStdString()));
        if (entry.contains(QLatin1String("parameterName")))
            reference.parameterName = entry.value(QLatin1String("parameterName")).toString();
        else
            TAVRIN_LOG(
                Warning, caller,
                FormatLogMessage("Capability {} has contributionGroup but missing parameterName", name.toStdString()));
        capability.contributionGroupRef = std::move(reference);
    }
    // The optional keeps "no key" apart from "empty list": [] gives a present list of zero items.
    if (entry.contains(QLatin1String("combinedEQParameters")))
        capability.combinedEQParameters = StringItems(entry.value(QLatin1String("combinedEQParameters")));
    return capability;
}

ContributionGroupDefinition CapabilityRecordReader::ReadContributionGroup(const QJsonObject& entry)
{
    ContributionGroupDefinition group;
    group.basePath = entry.value(QLatin1String("basePath")).toString();
    // Again presence decides: an empty "groupPath" still keeps "bandPath" from being read. With
    // neither key the indexed path stays empty.
    if (entry.contains(QLatin1String("groupPath")))
        group.indexedPath = entry.value(QLatin1String("groupPath")).toString();
    else if (entry.contains(QLatin1String("bandPath")))
        group.indexedPath = entry.value(QLatin1String("bandPath")).toString();
    const QJsonObject parameters = entry.value(QLatin1String("parameters")).toObject();
    // A value that is not a text leaves its role in the map with an empty name, so a lookup by
    // role still finds it.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        group.parameters[it.key()] = it.value().toString();
    return group;
}

void CapabilityRecordReader::ReadActionGroups(const QJsonObject& actionGroups, ActionGroupTemplateMap& target)
{
    for (auto it = actionGroups.begin(); it != actionGroups.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        ActionGroupTemplate actionGroup;
        actionGroup.name = it.key();
        actionGroup.pathTemplate = entry.value(QLatin1String("pathTemplate")).toString();
        actionGroup.parameterCapability = entry.value(QLatin1String("parameterCapability")).toString();
        actionGroup.paramPool = entry.value(QLatin1String("paramPool")).toString();
        // Left unset when the key is absent, so callers can tell "not stated" from false.
        if (entry.contains(QLatin1String("symmetric")))
            actionGroup.symmetric = entry.value(QLatin1String("symmetric")).toBool();
        actionGroup.agDefinition = entry.value(QLatin1String("agDefinition")).toString();
        // The name is still intact when it serves as the key, because std::move only casts and the
        // contents move in the assignment itself. An earlier template of that name is replaced
        // whole, not merged field by field.
        target[actionGroup.name] = std::move(actionGroup);
    }
}

void CapabilityRecordReader::ReadSystemGroupTypes(const QJsonObject& systemGroupTypes, GroupConfig& target,
                                                  const QString& context)
{
    const auto& typeByName = SystemGroupTypeByName();
    for (auto it = systemGroupTypes.begin(); it != systemGroupTypes.end(); ++it) {
        const auto type = typeByName.constFind(it.key());
        if (type == typeByName.constEnd()) {
            TAVRIN_LOG(Warning, "CapabilityLibraryService::parseSystemGroupTypes",
                       FormatLogMessage("Unknown systemGroupType name: {} in context: {}", it.key().toStdString(),
                                        context.toStdString()));
            continue;
        }
        // Indexing creates the type's entry even if its list turns out empty. Names keep the order
        // of first appearance: [A, B] already there joined with [B, C] gives [A, B, C].
        QStringList& list = target.systemGroupTypes[type.value()];
        for (const QString& name : StringItems(it.value()))
            if (!list.contains(name))
                list.append(name);
    }
}
