/*
 * Turns the venue's parameter tree into nested JSON nodes and replays such nodes into the model.
 * Writing starts at "venue", asks the executor for the details of each path it reaches and gathers
 * link values in one list that the whole recursion shares. Reading builds each path from the
 * parent's path and the node's own name, and applies a node's value before it visits the children,
 * so that a map has its entries before anything beneath them is set. The coordinator keeps no
 * state between calls; the executor holds the model.
 */
#include "SaveLoadCoordinator/vdmsavecoordinator.h"

#include "venue/VenueDataModel/VirtualParameters/virtualparameter.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The string value format of the venue data model.
constexpr int32_t StringFormat = 4;

// These keys serve both directions: a changed text here would also stop the reader from finding
// that part in project files already written.
const QString NameKey = QStringLiteral("name");
const QString ClassKey = QStringLiteral("class");
const QString SubKey = QStringLiteral("sub");
const QString ValKey = QStringLiteral("val");

} // namespace

std::pair<QJsonObject, QStringList> VDMSaveCoordinator::SerializeVenueModel() const
{
    QStringList guids;
    const QString root = QStringLiteral("venue");
    QJsonObject tree = SerializeObject(root, root, guids);
    return {tree, guids};
}

QJsonObject VDMSaveCoordinator::SerializeObject(const QString& name, const QString& path, QStringList& guids) const
{
    const VirtualParameterDetails details = executor.GetDetails(path, StringFormat);
    // Returns before the children are looked at, so links below an unsaved node do not reach
    // `guids` either.
    if (!details.save)
        return QJsonObject();
    QJsonObject node;
    node.insert(NameKey, name);
    const QString className = QString::fromStdString(details.className);
    node.insert(ClassKey, className);
    if (className != QLatin1String("object"))
        node.insert(ValKey, QString::fromStdString(details.value));
    if (className == QLatin1String("link"))
        guids.append(QString::fromStdString(details.value));
    if (!details.children.empty()) {
        QJsonArray sub;
        const std::string parent = path.toStdString();
        for (const std::string& child : details.children) {
            const QString childPath = QString::fromStdString(VirtualParameter::JoinPath(parent, child));
            QJsonObject written = SerializeObject(QString::fromStdString(child), childPath, guids);
            // A written node has at least its name and class, so an empty object can only mean
            // that the child is not saved.
            if (!written.isEmpty())
                sub.append(written);
        }
        // Inserted even when no child was saved: the array is then empty and the reader loops over
        // nothing.
        node.insert(SubKey, sub);
    }
    return node;
}

void VDMSaveCoordinator::DeserializeVenueModel(const QJsonObject& venueDataModel) const
{
    DeserializeObject(venueDataModel, QString());
}

void VDMSaveCoordinator::DeserializeObject(const QJsonObject& node, const QString& parentPath) const
{
    // Only the presence of the keys is tested; a name that is not a string reads as empty text
    // further down. The empty object written for an unsaved root also ends here, with the warning.
    if (!node.contains(NameKey) || !node.contains(ClassKey)) {
        TAVRIN_LOG(Warning, "VDMSaveCoordinator::DeserializeObject",
                   "ERROR: Could not deserialize object " +
                       QJsonDocument(node).toJson(QJsonDocument::Indented).toStdString() +
                       " A node must contain \"name\" and \"class\"");
        return;
    }
    const QString name = node.value(NameKey).toString();
    const QString className = node.value(ClassKey).toString();
    const QString path =
        QString::fromStdString(VirtualParameter::JoinPath(parentPath.toStdString(), name.toStdString()));
    const bool isMap = className == QLatin1String("map");
    // Without "val" the model's value is left alone and the children are still visited. An
    // "object" node is written without one, and one found in a file is ignored.
    if (node.contains(ValKey)) {
        const QString value = node.value(ValKey).toString();
        if (isMap) {
            // Refusals are reported once per map: a file may name thousands.
            qsizetype refused = 0;
            std::string firstRefusal;
            const QStringList entries = SplitMapEntries(value);
            for (const QString& entry : entries) {
                std::string refusal;
                // The count goes up only after a failed insertion, and only the first failure
                // finds it at 0. With entries "a,b,c" where b and c are refused, `refused` ends at
                // 2 and `firstRefusal` holds the reason for b.
                if (!executor.InsertMapEntry(path, entry, &refusal) && refused++ == 0)
                    firstRefusal = std::move(refusal);
            }
            if (refused > 0)
                TAVRIN_LOG(Warning, "VDMSaveCoordinator::DeserializeObject",
                           FormatLogMessage("{} of the {} entries of map {} were not inserted; the first: {}", refused,
                                            entries.size(), path.toStdString(), firstRefusal));
        } else if (className != QLatin1String("object")) {
            executor.SetParameter(VenueModelId, path.toStdString(), StringFormat, value.toStdString());
        }
    }
    const QJsonValue sub = node.value(SubKey);
    if (!sub.isArray())
        return;
    const QJsonArray children = sub.toArray();
    qsizetype skipped = 0;
    for (const QJsonValue& child : children) {
        // An array element that is not an object becomes an empty one here; it has no name, so it
        // passes the map test and is reported by the recursive call.
        const QJsonObject object = child.toObject();
        // The subtree of an entry its map does not hold has nowhere to go: skipped, not logged node by node.
        if (isMap && object.contains(NameKey) &&
            !executor.HasParameter(QString::fromStdString(
                VirtualParameter::JoinPath(path.toStdString(), object.value(NameKey).toString().toStdString())))) {
            ++skipped;
            continue;
        }
        DeserializeObject(object, path);
    }
    if (skipped > 0)
        TAVRIN_LOG(Warning, "VDMSaveCoordinator::DeserializeObject",
                   FormatLogMessage("{} nodes under map {} name entries the map does not hold; skipped", skipped,
                                    path.toStdString()));
}

QStringList VDMSaveCoordinator::SplitMapEntries(const QString& value)
{
    if (value.isEmpty())
        return {};
    QStringList pieces = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // "a,b," splits into "a", "b" and "", and the last is dropped. Only one piece goes: "a,,"
    // still gives "a" and "".
    if (pieces.size() > 1 && pieces.constLast().isEmpty())
        pieces.removeLast(); // a trailing comma ends the last piece, it starts none
    return pieces;
}
