/*
 * Keeps one message for the subject's life and rewrites only its changing parts at each attribute
 * change, then hands it to the base to send.
 */
#include "subject_info/parameterattributeinfo.h"

#include "devicesbyguid.h"

ParameterAttributeInfo::ParameterAttributeInfo(const QString& deviceId, const QString& deviceGuid, const QString& path,
                                               const QString& attributeKey, QObject* parent)
    : SubjectInfo(parent),
      ParameterAttributeListener(deviceId, deviceGuid, path, attributeKey),
      idInfo{{DevicesByGuid() ? "deviceGuid" : "deviceName", deviceId}, {"path", path}},
      message{{"topic", "PARAMETER"}},
      data{{"command", "PARAM_PUBLISH"}, {"publishType", "ATTRIBUTE_CHANGE"}, {"idInfo", idInfo}}
{}

void ParameterAttributeInfo::OnAttributeChanged(const QString& attributeName, const QJsonObject& attribute)
{
    // insert replaces the former entry. The message holds its own copy of data, so data must be
    // put in again after both changes.
    data.insert("attribute", attributeName);
    data.insert("quentaInfo", attribute);
    message.insert("data", data);
    Publish(message);
}
