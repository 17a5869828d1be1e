#include "venuemodelhandler.h"

#include "venue/VenueDataModel/venuemodelexecutor.h"

#include "logging/HLogger.h"

#include <QJsonDocument>

namespace {

// A field that is absent or not a text reads as the empty text.
QString TextField(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toString();
}

} // namespace

VenueModelHandler::VenueModelHandler(VenueModelExecutor& executor)
    : executor(executor),
      commands{{QStringLiteral("VDM_INSERT_ENTRIES"), VDM_INSERT_ENTRIES},
               {QStringLiteral("VDM_REMOVE_ENTRIES"), VDM_REMOVE_ENTRIES}}
{}

bool VenueModelHandler::ProcessMessage(HandlerResponse& response, MessageInfo, QJsonObject data)
{
    TAVRIN_LOG(Debug, "VenueModelHandler::ProcessMessage",
               QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString());
    const auto command = commands.find(TextField(data, "command"));
    if (command == commands.end()) {
        TAVRIN_LOG(Debug, "VenueModelHandler::ProcessMessage", "Invalid Command");
        response.status = 400;
        response.response.insert(QStringLiteral("message"), QStringLiteral("Error: Invalid command"));
        return true;
    }
    // The map node checks the entry name (not empty, no "/", bounded length, not present yet);
    // a refused or failed change is only logged.
    const QString path = TextField(data, "path");
    const QString entryName = TextField(data, "entryName");
    switch (command->second) {
    case VDM_INSERT_ENTRIES:
        executor.InsertMapEntry(path, entryName);
        break;
    case VDM_REMOVE_ENTRIES:
        executor.RemoveMapEntry(path, entryName);
        break;
    }
    return false;
}

void VenueModelHandler::ClientDisconnected(std::string) {}

void VenueModelHandler::Reset() {}
