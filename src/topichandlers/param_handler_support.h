#pragma once
// What the parameter handler and its command sets share: log lines, replies and text conversions.

#include "controlapi/messagehandler.h"

#include "controlapi/caslogging.h"
#include "controlapi/devicesbyguid.h"

#include <QJsonObject>
#include <QString>

#include <string>

// The parameter handler's log lines carry its source name, whichever of its files writes them.
#define PARAM_LOG(level, function, message)                                                                            \
    ::CASLogging::Log(::CASLogging::level, (message), (function), __LINE__, "param_handler")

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
    PARAM_LOG(Warning, function, Utf8(message));
}

inline void Debug(const char* function, const QString& message)
{
    PARAM_LOG(Debug, function, Utf8(message));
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
