/*
 * Stands in for a missing device by logging each request and changing nothing. All operations go
 * through log(), and their arguments are ignored.
 */
#include "parameters/loggingparametersource.h"

#include "caslogging.h"

LoggingParameterSource& LoggingParameterSource::GetInstance()
{
    // Built on the first call; C++ guarantees that concurrent first calls construct it once.
    static LoggingParameterSource source(QStringLiteral("logging"));
    return source;
}

LoggingParameterSource::LoggingParameterSource(QString name) : name(std::move(name)) {}

LoggingParameterSource::~LoggingParameterSource() = default;

void LoggingParameterSource::log(const char* operation) const
{
    // A set on the shared instance logs "LPS* logging set".
    CAS_LOG(Debug, "LoggingParameterSource::log", "LPS* " + name.toStdString() + " " + operation);
}

bool LoggingParameterSource::SetParameter(std::string, std::string, int32_t, std::string)
{
    log("set");
    return false;
}

std::string LoggingParameterSource::GetParameter(std::string, std::string, int32_t)
{
    log("get");
    // By the contract any returned text counts as a value, so callers see a successful read of
    // "0", not a failure.
    return "0";
}

bool LoggingParameterSource::SubscribeParameter(std::string, std::string, int32_t, const ValueCallback&)
{
    log("sub");
    // The callback is not kept, so it is never called.
    return false;
}

bool LoggingParameterSource::UnsubscribeParameter(std::string, std::string, int32_t)
{
    log("unsub");
    return false;
}

bool LoggingParameterSource::BumpParameter(std::string, std::string, int32_t)
{
    log("bump");
    return false;
}

bool LoggingParameterSource::GetAttributeInfo(std::string, std::string, QJsonObject&)
{
    log("get attribute info");
    // The caller's object is left as it was.
    return false;
}

bool LoggingParameterSource::SubscribeAttributes(std::string, std::string, const AttributeCallback&)
{
    log("subscribe attributes");
    return false;
}

bool LoggingParameterSource::UnsubscribeAttributes(std::string, std::string)
{
    log("unsubscribe attributes");
    return false;
}
