#pragma once

#include "subject_info/subjectinfo.h"

#include "parameters/parameterlistener.h"

#include <QJsonObject>

// One parameter's value pushes on the topic "PARAMETER" for the clients that subscribed it in one
// format: {"topic": "PARAMETER", "data": {"command": "PARAM_PUBLISH", "publishType": "VALUE_CHANGE",
// "format", "idInfo", "value"[, "message"]}}. Fed by the subscription engine; a new observer gets
// the last push at once. Owned by the parameter handler, which must take it off the engine before
// destroying it. Message-processing thread, like every subject.
class ParameterInfo : public SubjectInfo, public ParameterListener {
    Q_OBJECT
public:
    explicit ParameterInfo(const ParameterIdentifier& identifier, QObject* parent = nullptr);

    // The base registration, then the last push to the new observer when a value has arrived.
    void RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client) override;
    // "number" and "norm" push a number when the text starts with one, else the text with a
    // warning "message"; every other format pushes the text.
    void OnParameterChanged(const QString& path, const QString& value) override;
    // The device behind the value is gone: a later observer gets nothing until a new value comes.
    void ForgetValue();

private:
    bool hasValue = false;
    QJsonObject idInfo;
    QJsonObject message;
    QJsonObject data;
};
