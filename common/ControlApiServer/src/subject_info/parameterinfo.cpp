/*
 * Turns each value change into a push in the subscribed format and remembers whether a value has
 * arrived. That flag decides whether a new observer is sent the base's last published message. The
 * constant parts are set at construction; a change replaces only the value and its warning.
 */
#include "subject_info/parameterinfo.h"

#include "handlers/numbertext.h"

#include "client.h"
#include "devicesbyguid.h"

namespace {

// The parts every subject's push shares, made once: a subject copies them (shared until changed)
// instead of building each key again, which thousands of subscriptions at once paid for.
const QJsonObject& MessageTemplate()
{
    static const QJsonObject message{{"topic", "PARAMETER"}};
    return message;
}

const QJsonObject& DataTemplate()
{
    static const QJsonObject data{{"command", "PARAM_PUBLISH"}, {"publishType", "VALUE_CHANGE"}};
    return data;
}

QJsonObject IdInfo(const ParameterIdentifier& identifier)
{
    QJsonObject idInfo;
    idInfo.insert(DevicesByGuid() ? QLatin1StringView("deviceGuid") : QLatin1StringView("deviceName"),
                  identifier.deviceId);
    idInfo.insert(QLatin1StringView("path"), identifier.path);
    return idInfo;
}

} // namespace

// Members initialize in the order the class declares them, after both bases; data gets its own
// copy of the template, so the inserts below leave the shared one unchanged.
ParameterInfo::ParameterInfo(const ParameterIdentifier& identifier, QObject* parent)
    : SubjectInfo(parent),
      ParameterListener(identifier),
      idInfo(IdInfo(identifier)),
      message(MessageTemplate()),
      data(DataTemplate())
{
    data.insert(QLatin1StringView("format"), identifier.format);
    data.insert(QLatin1StringView("idInfo"), idInfo);
}

void ParameterInfo::RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client)
{
    // The client is passed as a copy, not moved, because it is still needed below. The base
    // ignores a null client, hence the second test.
    SubjectInfo::RegisterObserver(connectionId, client);
    if (hasValue && client)
        client->SendData(lastPublished);
}

void ParameterInfo::OnParameterChanged(const QString& path, const QString& value)
{
    hasValue = true;
    identifier.path = path;
    identifier.spare = value;
    // data is reused between pushes, so a warning left by an earlier text would otherwise go out
    // with a later good number.
    data.remove("message");
    if (IsNumberFormat(identifier.format)) {
        // In a number format, "-6 dB" goes out as the number -6, while "abc" goes out as text with
        // the warning.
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
    // The base still holds the last message; clearing this flag is what keeps it from new
    // observers.
    hasValue = false;
    identifier.spare.clear();
}
