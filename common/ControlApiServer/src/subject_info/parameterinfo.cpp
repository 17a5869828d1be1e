#include "subject_info/parameterinfo.h"

#include "handlers/numbertext.h"

#include "client.h"
#include "devicesbyguid.h"

ParameterInfo::ParameterInfo(const ParameterIdentifier& identifier, QObject* parent)
    : SubjectInfo(parent),
      ParameterListener(identifier),
      idInfo{{DevicesByGuid() ? "deviceGuid" : "deviceName", identifier.deviceId}, {"path", identifier.path}},
      message{{"topic", "PARAMETER"}},
      data{{"command", "PARAM_PUBLISH"},
           {"publishType", "VALUE_CHANGE"},
           {"format", identifier.format},
           {"idInfo", idInfo}}
{}

void ParameterInfo::RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client)
{
    SubjectInfo::RegisterObserver(connectionId, client);
    if (hasValue && client)
        client->SendData(lastPublished);
}

void ParameterInfo::OnParameterChanged(const QString& path, const QString& value)
{
    hasValue = true;
    identifier.path = path;
    identifier.spare = value;
    data.remove("message");
    if (IsNumberFormat(identifier.format)) {
        if (const auto number = ReadLeadingNumber(value)) {
            data.insert("value", *number);
        } else {
            data.insert("message", "Warning: Published subscription value type cannot be converted to specified "
                                   "format, value is provided as a string");
            data.insert("value", value);
        }
    } else {
        data.insert("value", value);
    }
    message.insert("data", data);
    Publish(message);
}

void ParameterInfo::ForgetValue()
{
    hasValue = false;
    identifier.spare.clear();
}
