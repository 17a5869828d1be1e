#pragma once

#include "subject_info/subjectinfo.h"

#include <QString>

// The events the desktop shell reports (the user closing the window, ...) pushed to the clients
// that sent SUBSCRIBE_APP_EVENT: {"topic", "status": 200, "data": {"command": "publish",
// "updateType": the event}}. Owned by the file management handler; message-processing thread,
// like every subject.
class SubscriptionInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit SubscriptionInfo(QObject* parent = nullptr);

    // topic is always "FILE_MANAGEMENT"; the event name goes out unchanged.
    void processPublish(const QString& topic, const QString& eventName);
};
