#include "SaveLoadCoordinator/projectfilecheck.h"

#include "modelcontract/interfaces/deviceguidcheck.h"

#include <QJsonArray>

#include <utility>
#include <vector>

namespace ProjectFileCheck {
namespace {

struct Budget {
    qsizetype nodes = 0;
    qsizetype mapEntries = 0;
};

bool IsAbsentOr(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.type() == type;
}

// Entries a map's value names, counted without building the list.
qsizetype MapEntryCount(const QString& value)
{
    if (value.isEmpty())
        return 0;
    const qsizetype commas = value.count(QLatin1Char(','));
    return value.endsWith(QLatin1Char(',')) ? commas : commas + 1;
}

QString CheckNode(const QJsonObject& node, int depth, Budget& budget)
{
    if (depth > MaxNodeDepth)
        return QStringLiteral("venue nodes nested deeper than %1").arg(MaxNodeDepth);
    if (++budget.nodes > MaxNodes)
        return QStringLiteral("more than %1 venue nodes").arg(MaxNodes);
    if (!IsAbsentOr(node, QStringLiteral("name"), QJsonValue::String) ||
        !IsAbsentOr(node, QStringLiteral("class"), QJsonValue::String) ||
        !IsAbsentOr(node, QStringLiteral("val"), QJsonValue::String) ||
        !IsAbsentOr(node, QStringLiteral("sub"), QJsonValue::Array))
        return QStringLiteral("a venue node with a field of the wrong type");
    if (!node.contains(QStringLiteral("name")) || !node.contains(QStringLiteral("class")))
        return QString(); // skipped on restore, subtree and all
    if (node.value(QStringLiteral("class")).toString() == QLatin1String("map")) {
        budget.mapEntries += MapEntryCount(node.value(QStringLiteral("val")).toString());
        if (budget.mapEntries > MaxMapEntries)
            return QStringLiteral("more than %1 map entries").arg(MaxMapEntries);
    }
    const QJsonArray sub = node.value(QStringLiteral("sub")).toArray();
    for (const QJsonValue& child : sub) {
        if (!child.isObject())
            return QStringLiteral("a venue node that is not an object");
        const QString reason = CheckNode(child.toObject(), depth + 1, budget);
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

QString CheckDevices(const QJsonObject& audioSettings)
{
    if (!IsAbsentOr(audioSettings, QStringLiteral("devices"), QJsonValue::Array))
        return QStringLiteral("\"devices\" is not an array");
    const QJsonArray devices = audioSettings.value(QStringLiteral("devices")).toArray();
    if (devices.size() > MaxDevices)
        return QStringLiteral("more than %1 devices").arg(MaxDevices);
    qsizetype parameterCount = 0;
    for (const QJsonValue& entry : devices) {
        if (!entry.isObject())
            return QStringLiteral("a device that is not an object");
        const QJsonObject device = entry.toObject();
        if (!IsAbsentOr(device, QStringLiteral("class_name"), QJsonValue::String) ||
            !IsAbsentOr(device, QStringLiteral("parameters"), QJsonValue::Array))
            return QStringLiteral("a device with a field of the wrong type");
        const QJsonValue guid = device.value(QStringLiteral("guid"));
        if (!guid.isString() || !IsSafeDeviceGuid(guid.toString().toStdString()))
            return QStringLiteral("a device GUID the model cannot hold");
        const QJsonArray parameters = device.value(QStringLiteral("parameters")).toArray();
        parameterCount += parameters.size();
        if (parameterCount > MaxParameters)
            return QStringLiteral("more than %1 device values").arg(MaxParameters);
        for (const QJsonValue& parameter : parameters) {
            if (!parameter.isObject())
                return QStringLiteral("a device value that is not an object");
            const QJsonObject object = parameter.toObject();
            if (!IsAbsentOr(object, QStringLiteral("name"), QJsonValue::String) ||
                !IsAbsentOr(object, QStringLiteral("val"), QJsonValue::String))
                return QStringLiteral("a device value with a field of the wrong type");
        }
    }
    return QString();
}

} // namespace

QString CheckCurrentVersion(const QJsonObject& root)
{
    if (!IsAbsentOr(root, QStringLiteral("audioSettings"), QJsonValue::Object))
        return QStringLiteral("\"audioSettings\" is not an object");
    if (!IsAbsentOr(root, QStringLiteral("venueDataModel"), QJsonValue::Object))
        return QStringLiteral("\"venueDataModel\" is not an object");
    QString reason = CheckDevices(root.value(QStringLiteral("audioSettings")).toObject());
    if (!reason.isEmpty())
        return reason;
    Budget budget;
    return CheckNode(root.value(QStringLiteral("venueDataModel")).toObject(), 1, budget);
}

QString CheckOlderVersion(const QJsonObject& root)
{
    // Iterative: the file decides how deep it goes.
    std::vector<std::pair<QJsonValue, int>> pending{{root, 1}};
    qsizetype values = 0;
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (++values > MaxOlderValues)
            return QStringLiteral("more than %1 values").arg(MaxOlderValues);
        if (depth > MaxNodeDepth)
            return QStringLiteral("values nested deeper than %1").arg(MaxNodeDepth);
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            if (array.size() > MaxOlderListEntries)
                return QStringLiteral("a list of more than %1 entries").arg(MaxOlderListEntries);
            for (const QJsonValue& element : array)
                pending.emplace_back(element, depth + 1);
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            if (object.size() > MaxOlderListEntries)
                return QStringLiteral("an object of more than %1 keys").arg(MaxOlderListEntries);
            for (auto it = object.begin(); it != object.end(); ++it)
                pending.emplace_back(it.value(), depth + 1);
        }
    }
    qsizetype speakers = 0;
    for (const char* section : {"repeatingArray", "distributedSubwoofers"})
        for (const QJsonValue& array : root.value(QLatin1String(section)).toArray())
            speakers += array.toObject().value(QStringLiteral("speakers")).toArray().size();
    if (speakers > MaxDevices)
        return QStringLiteral("more than %1 speakers").arg(MaxDevices);
    return QString();
}

} // namespace ProjectFileCheck
