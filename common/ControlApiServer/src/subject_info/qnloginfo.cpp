/*
 * Sends stored log items to the observers, moving each call to the processing thread before it
 * touches them. An item stored on another thread passes through ProcessPublish twice: first to
 * post itself, then to build and send the message.
 */
#include "subject_info/qnloginfo.h"

#include "caslogging.h"

#include "devicelogstore/logstore/logstore.h"

#include <QPointer>

QNLogInfo::QNLogInfo(QObject* parent) : SubjectInfo(parent)
{
    CAS_LOG(Debug, "QNLogInfo::QNLogInfo", "QNLogInfo: Initialized");
}

void QNLogInfo::RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client)
{
    SubjectInfo::RegisterObserver(connectionId, std::move(client));
    CAS_LOG(Debug, "QNLogInfo::RegisterObserver", "QNLogInfo::RegisterObserver: New subscriber " + connectionId);
}

// The task holds its own copy of the item, since the caller's reference may be gone when it runs,
// and a QPointer, so a subject destroyed in the meantime is skipped. On the processing thread
// PostedToServiceThread answers false, which ends the reposting.
void QNLogInfo::ProcessPublish(const Veyra::StoredLogItem& item)
{
    // The storing thread holds the store's lock here; the observers belong to the processing
    // thread, which also counts them for the log line.
    if (PostedToServiceThread([self = QPointer<QNLogInfo>(this), item] {
            if (self)
                self->ProcessPublish(item);
        }))
        return;
    CAS_LOG(Debug, "QNLogInfo::ProcessPublish", "QNLogInfo::ProcessPublish: new event");
    Publish(QJsonObject{
        {"topic", "QNLOG"},
        {"data", QJsonObject{{"command", "publish"}, {"publishType", "QNLOG_ONLOG"}, {"item", ItemToJson(item)}}}});
    CAS_LOG(Debug, "QNLogInfo::ProcessPublish",
            "QNLogInfo::ProcessPublish: Emitted to " + std::to_string(ObserverCount()) + " subscribers");
}

// Uses no state of a subject, so it can be called without one. The casts give QJsonValue a signed
// 64-bit integer, whichever integer types the item uses.
QJsonObject QNLogInfo::ItemToJson(const Veyra::StoredLogItem& item)
{
    return QJsonObject{{"new", item.isNew},
                       {"qnid", QString::fromStdString(item.qnid)},
                       {"timeReceived", static_cast<qint64>(item.timeReceived)},
                       {"event", QString::fromStdString(item.event)},
                       {"level", item.level},
                       {"category", QString::fromStdString(item.category)},
                       {"deviceType", QString::fromStdString(item.deviceType)},
                       {"seqNumber", static_cast<qint64>(item.seqNumber)},
                       {"senderGuid", QString::fromStdString(item.senderGuid)}};
}
