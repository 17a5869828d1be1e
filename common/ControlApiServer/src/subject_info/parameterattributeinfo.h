#pragma once

#include "subject_info/subjectinfo.h"

#include "parameters/parameterlistener.h"

#include <QJsonObject>

// One parameter's attribute pushes on the topic "PARAMETER": {"topic": "PARAMETER", "data":
// {"command": "PARAM_PUBLISH", "publishType": "ATTRIBUTE_CHANGE", "idInfo", "attribute",
// "quentaInfo"}}. Fed by the subscription engine; a new observer waits for the next change. Owned
// by the parameter handler; message-processing thread.
class ParameterAttributeInfo : public SubjectInfo, public ParameterAttributeListener {
    Q_OBJECT
public:
    ParameterAttributeInfo(const QString& deviceId, const QString& deviceGuid, const QString& path,
                           const QString& attributeKey, QObject* parent = nullptr);

    void OnAttributeChanged(const QString& attributeName, const QJsonObject& attribute) override;

private:
    QJsonObject idInfo;
    QJsonObject message;
    QJsonObject data;
};
