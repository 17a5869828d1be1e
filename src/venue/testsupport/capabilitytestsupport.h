#pragma once
// Shared by the capability library's tests: a small loader that reads a library file the way the
// device capability store will (whole, bounded, parsed to its root object), and text dumps of the
// parsed records for comparisons with expected tables.

#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace CapabilityTest {

inline QString ShippedLibraryPath()
{
    return QString::fromUtf8(MALVENT_RESOURCES_DIR) + "/device-definitions/capability-library.json";
}

inline QString FixturePath(const char* name)
{
    return QString::fromUtf8(MALVENT_FIXTURES_DIR) + "/capability/" + QString::fromUtf8(name);
}

// The root object of a library file; empty (and `error` set) when it cannot be read, is larger
// than 16 MiB or is not a JSON object.
inline QJsonObject LoadLibraryRoot(const QString& path, std::string* error = nullptr)
{
    constexpr qint64 maxBytes = 16 * 1024 * 1024;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return QJsonObject();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot open " + path.toStdString());
    if (file.size() > maxBytes)
        return fail("larger than 16 MiB");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxBytes), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail("not a JSON object: " + parseError.errorString().toStdString());
    return document.object();
}

inline std::string Join(const QStringList& items, const char* separator = ",")
{
    return items.join(QString::fromUtf8(separator)).toStdString();
}

inline std::string Names(const std::vector<ActionGroupTemplate>& templates)
{
    QStringList names;
    for (const ActionGroupTemplate& actionGroup : templates)
        names.append(actionGroup.name);
    return Join(names);
}

inline std::string Dump(const ActionGroupTemplate& actionGroup)
{
    std::string text = actionGroup.name.toStdString() + " " + actionGroup.pathTemplate.toStdString() +
                       " cap=" + actionGroup.parameterCapability.toStdString() +
                       " def=" + actionGroup.agDefinition.toStdString();
    if (!actionGroup.paramPool.isEmpty())
        text += " pool=" + actionGroup.paramPool.toStdString();
    if (actionGroup.symmetric)
        text += *actionGroup.symmetric ? " symmetric" : " symmetric=false";
    return text;
}

inline std::string Dump(const ContributionGroupDefinition& group)
{
    std::string text = group.basePath.toStdString() + " | " + group.indexedPath.toStdString() + " |";
    for (const auto& [role, name] : group.parameters)
        text += " " + role.toStdString() + "=" + name.toStdString();
    return text;
}

inline std::string Dump(const CapabilityDefinition& capability)
{
    std::string text;
    if (!capability.paths.isEmpty())
        text += "paths=" + Join(capability.paths, ";");
    if (capability.contributionGroupRef)
        text += "group=" + capability.contributionGroupRef->contributionGroup.toStdString() + "/" +
                capability.contributionGroupRef->contributionGroupLevel.toStdString() + "/" +
                capability.contributionGroupRef->parameterName.toStdString();
    if (capability.combinedEQParameters)
        text += "eq=" + Join(*capability.combinedEQParameters);
    return text;
}

// One line per record of a device class's composed traits, in table order.
inline std::string Dump(const ComposedTraits& traits)
{
    std::string text = "traits " + Join(traits.ampTraits) + "\n";
    for (const auto& [name, capability] : traits.capabilities)
        text += "capability " + name.toStdString() + " " + Dump(capability) + "\n";
    for (const auto& [name, group] : traits.contributionGroups)
        text += "group " + name.toStdString() + " " + Dump(group) + "\n";
    for (const auto& [name, actionGroup] : traits.actionGroups)
        text += "actiongroup " + Dump(actionGroup) + "\n";
    for (const auto& [type, names] : traits.systemGroupTypes)
        text += "type " + std::to_string(type) + " " + Join(names) + "\n";
    return text;
}

} // namespace CapabilityTest
