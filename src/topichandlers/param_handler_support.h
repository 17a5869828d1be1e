#pragma once
// What the parameter handler's files share: log lines, replies and text conversions.

#include "controlapi/messagehandler.h"

#include "controlapi/caslogging.h"
#include "controlapi/devicesbyguid.h"

#include <QJsonObject>
#include <QString>

#include <string>

namespace ParamHandlerSupport {

inline std::string Utf8(const QString& text)
{
    return text.toStdString();
}

inline QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

inline void Warn(const char* function, const QString& message)
{
    CAS_LOG(Warning, function, Utf8(message));
}

inline void Debug(const char* function, const QString& message)
{
    CAS_LOG(Debug, function, Utf8(message));
}

inline void Reply(HandlerResponse& response, int32_t status, const QString& message)
{
    response.status = status;
    response.response.insert(QStringLiteral("message"), message);
}

// The key under which replies and requests name one device.
inline QString IdKey()
{
    return DevicesByGuid() ? QStringLiteral("deviceGuid") : QStringLiteral("deviceName");
}

// {"deviceGuid" or "deviceName": id, "path": path}
inline QJsonObject IdInfo(const QString& id, const QString& path)
{
    return QJsonObject{{IdKey(), id}, {QStringLiteral("path"), path}};
}

} // namespace ParamHandlerSupport
