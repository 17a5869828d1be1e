/*
 * Builds one message per call, logs it as compact JSON and publishes it to the observers.
 */
#include "subject_info/parameteroutofrangeinfo.h"

#include "caslogging.h"

#include <QJsonDocument>

ParameterOutOfRangeInfo::ParameterOutOfRangeInfo(QObject* parent) : SubjectInfo(parent) {}

void ParameterOutOfRangeInfo::ProcessPublish(bool causedByEnableChange, bool attemptedEnableValue)
{
    QJsonObject data{{"publishType", "CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"},
                     {"command", "publish"},
                     {"causedByEnableChange", causedByEnableChange}};
    // The key is left out, not sent as false, for other causes: (false, true) gives no
    // attemptedEnableValue, (true, false) gives it as false.
    if (causedByEnableChange)
        data.insert("attemptedEnableValue", attemptedEnableValue);
    const QJsonObject message{{"topic", "ACTION_GROUP"}, {"data", data}};
    CAS_LOG(Debug, "ParameterOutOfRangeInfo::ProcessPublish",
            QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
    Publish(message);
}
