/*
 * Translates format names into flags and forwards to the overloads taking an int32_t, which each
 * source implements. The subscribe and unsubscribe forms are virtual and may be replaced by a
 * source; the get and set forms are not, so they end in the flag form.
 */
#include "parameters/iparametersource.h"

#include "modelcontract/formats/valueformats.h"

bool IParameterSource::SubscribeParameter(std::string deviceId, std::string path, std::string formatName,
                                          const ValueCallback& callback)
{
    return SubscribeParameter(std::move(deviceId), std::move(path), FormatFlagOf(formatName), callback);
}

bool IParameterSource::UnsubscribeParameter(std::string deviceId, std::string path, std::string formatName)
{
    return UnsubscribeParameter(std::move(deviceId), std::move(path), FormatFlagOf(formatName));
}

std::string IParameterSource::GetParameter(std::string deviceId, std::string path, const std::string& formatName)
{
    return GetParameter(std::move(deviceId), std::move(path), FormatFlagOf(formatName));
}

bool IParameterSource::SetParameter(std::string deviceId, std::string path, const std::string& formatName,
                                    std::string value)
{
    return SetParameter(std::move(deviceId), std::move(path), FormatFlagOf(formatName), std::move(value));
}
