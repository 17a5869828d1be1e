/*
 * Maps device ids to parameter sources, answering an unknown id with the logging source so that
 * callers need no null check, and offers the same operations as free functions on the process-wide
 * instance.
 */
#include "parameters/parametersourceregistry.h"

#include "parameters/loggingparametersource.h"

ParameterSourceRegistry& ParameterSourceRegistry::GetInstance()
{
    static ParameterSourceRegistry registry;
    return registry;
}

void ParameterSourceRegistry::RegisterParameterSource(const std::string& deviceId, IParameterSource* source)
{
    if (source)
        sources.emplace(deviceId, source);
}

IParameterSource& ParameterSourceRegistry::GetParameterSource(const std::string& deviceId) const
{
    const auto found = sources.find(deviceId);
    if (found == sources.end())
        return LoggingParameterSource::GetInstance();
    return *found->second;
}

bool ParameterSourceRegistry::HasParameterSource(const std::string& deviceId) const
{
    // Compared by address, so an id registered with the logging source itself also counts as
    // having none.
    return &GetParameterSource(deviceId) != &LoggingParameterSource::GetInstance();
}

void RegisterParameterSource(const std::string& deviceId, IParameterSource* source)
{
    ParameterSourceRegistry::GetInstance().RegisterParameterSource(deviceId, source);
}

IParameterSource& GetParameterSource(const std::string& deviceId)
{
    return ParameterSourceRegistry::GetInstance().GetParameterSource(deviceId);
}

bool HasParameterSource(const std::string& deviceId)
{
    return ParameterSourceRegistry::GetInstance().HasParameterSource(deviceId);
}

std::string MakeSourceKey(const std::string& deviceId, const std::string& path)
{
    // "a:b" with "c" and "a" with "b:c" both give "a:b:c"; keys stay distinct as long as device
    // ids hold no colon.
    return deviceId + ":" + path;
}
