#pragma once

#include "subject_info/subjectinfo.h"

#include <QJsonObject>

namespace Veyra {
struct StoredLogItem;
}

// The pushes of the topic "QNLOG": every item the device event-log store keeps goes to the
// subscribed connections as {"topic": "QNLOG", "data": {"command": "publish", "publishType":
// "QNLOG_ONLOG", "item"}}. Owned by the QNLOG handler. Observers change on the message-processing
// thread only; items arrive on the thread that stored them and are posted there before anything
// of the subject is read.
class QNLogInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit QNLogInfo(QObject* parent = nullptr);

    void RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client) override;
    // Any thread: off the message-processing thread the push is posted there and this returns.
    void ProcessPublish(const Veyra::StoredLogItem& item);
    // The item's nine fields under their JSON keys ("new", "qnid", "timeReceived", "event",
    // "level", "category", "deviceType", "seqNumber", "senderGuid").
    static QJsonObject ItemToJson(const Veyra::StoredLogItem& item);
};
