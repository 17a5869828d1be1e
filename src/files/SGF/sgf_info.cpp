/*
 * Builds the summary message of the loaded design file and pushes it to subscribers. Publishing
 * raises a flag, and registering an observer replays the last message only while that flag is up.
 * Clearing lowers the flag, so late subscribers are not sent a design that is no longer loaded.
 */
#include "SGF/sgf_info.h"

#include "controlapi/client.h"

#include "logging/HLogger.h"

#include <QJsonDocument>

SGFInfo::SGFInfo(const CapabilityLibraryService& library, QObject* parent) : SubjectInfo(parent), library(library) {}

SGFInfo::~SGFInfo() = default;

QJsonObject SGFInfo::BuildMessage(const QJsonObject& sgfInfo)
{
    QJsonObject data{{"command", "publish"}, {"updateType", "SGF_INFO"}, {"sgfInfo", sgfInfo}};
    // The copy is taken before "message" is inserted, so it holds the other three fields and does
    // not nest further.
    data["message"] = QJsonObject(data);
    return QJsonObject{{"topic", "SGF_IMPORT"}, {"data", data}};
}

void SGFInfo::ProcessPublish(const SgfFileData& data)
{
    TAVRIN_LOG(Debug, "SGFInfo::ProcessPublish", "SGFInfo: Publishing SGF data update");
    const QJsonObject message = BuildMessage(SgfJsonUtil::BuildSgfInfo(data, library));
    TAVRIN_LOG(Debug, "SGFInfo::ProcessPublish",
               "SGFInfo: " + QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
    hasData = true;
    Publish(message);
}

void SGFInfo::RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client)
{
    SubjectInfo::RegisterObserver(connectionId, client);
    if (!client)
        return;
    if (hasData && !lastPublished.isEmpty()) {
        TAVRIN_LOG(Debug, "SGFInfo::RegisterObserver",
                   "SGFInfo: Sending current state to new subscriber" + connectionId);
        client->SendData(lastPublished);
    } else {
        TAVRIN_LOG(Debug, "SGFInfo::RegisterObserver",
                   "SGFInfo: New subscriber registered, but no SGF data loaded yet");
    }
}

void SGFInfo::Clear()
{
    TAVRIN_LOG(Debug, "SGFInfo::Clear", "SGFInfo: Clearing SGF data");
    // lastPublished is left untouched here; the flag alone stops it from being replayed.
    hasData = false;
}
