#include "SaveLoadCoordinator/vdmsavecoordinator.h"

#include "venue/VenueDataModel/VirtualParameters/virtualparameter.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"

#include "logging/HLogger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The string value format of the venue data model.
constexpr int32_t StringFormat = 4;

const QString NameKey = QStringLiteral("name");
const QString ClassKey = QStringLiteral("class");
const QString SubKey = QStringLiteral("sub");
const QString ValKey = QStringLiteral("val");

} // namespace

VDMSaveCoordinator::VDMSaveCoordinator() : executor(VenueModelExecutor::GetInstance()) {}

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
            if (!written.isEmpty())
                sub.append(written);
        }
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
    if (node.contains(ValKey)) {
        const QString value = node.value(ValKey).toString();
        if (className == QLatin1String("map")) {
            for (const QString& entry : SplitMapEntries(value))
                executor.InsertMapEntry(path, entry);
        } else if (className != QLatin1String("object")) {
            executor.SetParameter(VenueModelId, path.toStdString(), StringFormat, value.toStdString());
        }
    }
    const QJsonValue sub = node.value(SubKey);
    if (sub.isArray()) {
        const QJsonArray children = sub.toArray();
        for (const QJsonValue& child : children)
            DeserializeObject(child.toObject(), path);
    }
}

QStringList VDMSaveCoordinator::SplitMapEntries(const QString& value)
{
    if (value.isEmpty())
        return {};
    QStringList pieces = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (pieces.size() > 1 && pieces.constLast().isEmpty())
        pieces.removeLast(); // a trailing comma ends the last piece, it starts none
    return pieces;
}
