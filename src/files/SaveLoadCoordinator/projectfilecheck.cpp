/*
 * Checks the parsed JSON of a project file against limits on size, depth and field types, and
 * returns an empty string if it passes or the reason for the first problem found. For the current
 * format the device list is checked first, then the venue tree by recursion, with one Walk
 * carrying the counts through the whole tree. For older formats a generic walk with its own stack
 * bounds all values, followed by a count of the speakers. The JSON is never changed.
 */
#include "SaveLoadCoordinator/projectfilecheck.h"

#include "SaveLoadCoordinator/vdmsavecoordinator.h"

#include "modelcontract/interfaces/deviceguidcheck.h"
#include "modelcontract/interfaces/simulateddevicecap.h"

#include <QJsonArray>

#include <utility>
#include <vector>

namespace ProjectFileCheck {
namespace {

// Running totals for one check, passed by reference through the recursion so that the limits hold
// for the whole tree and not per node. The two pointers may be null, which turns off the cost
// check or the collecting of links.
struct Walk {
    qsizetype nodes = 0;
    qsizetype mapEntries = 0;
    std::size_t builtNodes = 0; // what the map entries will build
    const VenueCost* cost = nullptr;
    QSet<QString>* links = nullptr;
};

bool IsAbsentOr(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    // A missing key reads as Undefined and passes, but an explicit JSON null has a type of its own
    // and is refused.
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.type() == type;
}

bool IsDeviceName(const QString& text)
{
    return IsSafeDeviceGuid(text.toStdString());
}

QString Shown(const QString& text)
{
    // The text comes from the file and ends up in a message, so it is cut to 40 UTF-16 units and
    // control characters, line breaks among them, become question marks.
    QString shown = text.left(40);
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return shown;
}

// A map's entries name venue nodes and, under a position, the speakers' devices: each must be a
// name the devices could carry, or the saved file would name a device the model cannot hold.
QString CheckMapEntries(const QString& value, const QString& schemaPath, Walk& walk)
{
    const QStringList entries = VDMSaveCoordinator::SplitMapEntries(value);
    // Empty entries count as well, here and in the node estimate below, although they are skipped
    // on restore. The estimate can therefore be too high but not too low on their account.
    walk.mapEntries += entries.size();
    if (walk.mapEntries > MaxMapEntries)
        return QStringLiteral("more than %1 map entries").arg(MaxMapEntries);
    for (const QString& entry : entries)
        if (!entry.isEmpty() && !IsDeviceName(entry)) // an empty one is skipped on restore
            return QStringLiteral("a map entry \"%1\" that is no name a device could carry").arg(Shown(entry));
    // Estimates the venue before it is built, since a short entry can stand for many nodes. With
    // 100 nodes in the empty venue, 50 per entry and a limit of 1000, 18 entries reach exactly
    // 1000 and pass; the 19th gives 1050 and is refused.
    if (walk.cost && walk.cost->entryNodes) {
        walk.builtNodes += static_cast<std::size_t>(entries.size()) * walk.cost->entryNodes(schemaPath);
        if (walk.cost->emptyVenueNodes + walk.builtNodes > walk.cost->maxNodes)
            return QStringLiteral("a venue of more than %1 parameters").arg(walk.cost->maxNodes);
    }
    return QString();
}

QString CheckNode(const QJsonObject& node, const QString& schemaPath, int depth, Walk& walk)
{
    // Tested before anything else, so the recursion stops one call past the limit, however deep
    // the file nests.
    if (depth > MaxNodeDepth)
        return QStringLiteral("venue nodes nested deeper than %1").arg(MaxNodeDepth);
    if (++walk.nodes > MaxNodes)
        return QStringLiteral("more than %1 venue nodes").arg(MaxNodes);
    if (!IsAbsentOr(node, QStringLiteral("name"), QJsonValue::String) ||
        !IsAbsentOr(node, QStringLiteral("class"), QJsonValue::String) ||
        !IsAbsentOr(node, QStringLiteral("val"), QJsonValue::String) ||
        !IsAbsentOr(node, QStringLiteral("sub"), QJsonValue::Array))
        return QStringLiteral("a venue node with a field of the wrong type");
    // The type checks have already run, so even a node without a name is refused if its "val" is a
    // number. Its children are neither counted nor checked.
    if (!node.contains(QStringLiteral("name")) || !node.contains(QStringLiteral("class")))
        return QString(); // skipped on restore, subtree and all
    const QString className = node.value(QStringLiteral("class")).toString();
    const bool isMap = className == QLatin1String("map");
    if (node.contains(QStringLiteral("val"))) {
        const QString value = node.value(QStringLiteral("val")).toString();
        if (isMap) {
            const QString reason = CheckMapEntries(value, schemaPath, walk);
            if (!reason.isEmpty())
                return reason;
        } else if (className == QLatin1String("link")) {
            // A link names its speaker's device: saved, it becomes a device GUID of the file.
            if (!IsDeviceName(value))
                return QStringLiteral("a link \"%1\" that is no device GUID the model could hold").arg(Shown(value));
            // A set, so several links to one device leave a single entry.
            if (walk.links)
                walk.links->insert(value);
        }
    }
    const QJsonArray sub = node.value(QStringLiteral("sub")).toArray();
    for (const QJsonValue& child : sub) {
        if (!child.isObject())
            return QStringLiteral("a venue node that is not an object");
        const QJsonObject object = child.toObject();
        const QString childPath = schemaPath + QLatin1Char('/') +
                                  (isMap ? QStringLiteral("*") : object.value(QStringLiteral("name")).toString());
        const QString reason = CheckNode(object, childPath, depth + 1, walk);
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
    // Exactly the cap is allowed. The test comes before the loop, so an oversized list is refused
    // without looking at its devices.
    if (devices.size() > MaxDevices())
        return QStringLiteral("more than %1 devices, the cap on simulated devices").arg(MaxDevices());
    // Summed over all devices, so many devices with moderate lists can reach the limit together.
    qsizetype parameterCount = 0;
    for (const QJsonValue& entry : devices) {
        if (!entry.isObject())
            return QStringLiteral("a device that is not an object");
        const QJsonObject device = entry.toObject();
        if (!IsAbsentOr(device, QStringLiteral("class_name"), QJsonValue::String) ||
            !IsAbsentOr(device, QStringLiteral("parameters"), QJsonValue::Array))
            return QStringLiteral("a device with a field of the wrong type");
        // Unlike the other fields of a device, the GUID is required: a missing one is not a string
        // and is refused.
        const QJsonValue guid = device.value(QStringLiteral("guid"));
        if (!guid.isString() || !IsDeviceName(guid.toString()))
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

qsizetype MaxDevices()
{
    // Cast to the signed type of Qt's container sizes, which the callers compare it with.
    return static_cast<qsizetype>(SimulatedDeviceCap::Limit());
}

QString CheckCurrentVersion(const QJsonObject& root, const VenueCost* cost, QSet<QString>* linkedDevices)
{
    if (!IsAbsentOr(root, QStringLiteral("audioSettings"), QJsonValue::Object))
        return QStringLiteral("\"audioSettings\" is not an object");
    if (!IsAbsentOr(root, QStringLiteral("venueDataModel"), QJsonValue::Object))
        return QStringLiteral("\"venueDataModel\" is not an object");
    QString reason = CheckDevices(root.value(QStringLiteral("audioSettings")).toObject());
    if (!reason.isEmpty())
        return reason;
    Walk walk;
    walk.cost = cost;
    // Links are gathered in a local set and handed over only at the end, so the caller's set stays
    // as it was when the file is refused.
    QSet<QString> links;
    walk.links = &links;
    const QJsonObject tree = root.value(QStringLiteral("venueDataModel")).toObject();
    // A file without a venue tree gives an empty object here, which has no name and class and so
    // passes at once.
    reason = CheckNode(tree, tree.value(QStringLiteral("name")).toString(), 1, walk);
    if (!reason.isEmpty())
        return reason;
    if (linkedDevices)
        *linkedDevices = std::move(links);
    return QString();
}

QString CheckOlderVersion(const QJsonObject& root)
{
    // Iterative: the file decides how deep it goes.
    std::vector<std::pair<QJsonValue, int>> pending{{root, 1}};
    qsizetype values = 0;
    while (!pending.empty()) {
        // Copied, not referenced, because pop_back destroys the element before its value is used.
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (++values > MaxOlderValues)
            return QStringLiteral("more than %1 values").arg(MaxOlderValues);
        if (depth > MaxNodeDepth)
            return QStringLiteral("values nested deeper than %1").arg(MaxNodeDepth);
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            // Refused before the elements are pushed, so one value adds at most
            // MaxOlderListEntries entries to the stack.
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
    // Both sections make simulated devices, so their speakers count against one cap: with a cap of
    // 100, 60 and 50 speakers are refused together though each section would fit alone. A section
    // or "speakers" field that is missing or no array adds nothing.
    qsizetype speakers = 0;
    for (const char* section : {"repeatingArray", "distributedSubwoofers"})
        for (const QJsonValue& array : root.value(QLatin1String(section)).toArray())
            speakers += array.toObject().value(QStringLiteral("speakers")).toArray().size();
    if (speakers > MaxDevices())
        return QStringLiteral("more than %1 speakers, the cap on simulated devices").arg(MaxDevices());
    return QString();
}

} // namespace ProjectFileCheck
