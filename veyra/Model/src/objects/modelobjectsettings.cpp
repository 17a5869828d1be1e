#include "objects/modelobjectsettings.h"

#include "values/veyraexception.h"

namespace Veyra {

bool ModelObjectSettings::getAttributeSetting(const std::string& name, AnyValue& value) const
{
    const auto found = attributeSettings.find(name);
    if (found == attributeSettings.end())
        return false;
    value = found->second;
    return true;
}

bool ModelObjectSettings::getParameterSetting(const std::string& parameter, const std::string& setting,
                                              AnyValue& value) const
{
    const auto entry = parameterSettings.find(parameter);
    if (entry == parameterSettings.end())
        return false;
    const auto found = entry->second.find(setting);
    if (found == entry->second.end())
        return false;
    value = found->second;
    return true;
}

bool ModelObjectSettings::getParameterSetting(const std::string& parameter, AnyValue& value) const
{
    return getParameterSetting(parameter, std::string(), value);
}

bool ModelObjectSettings::hasParameterSettings(const std::string& parameter) const
{
    return parameterSettings.count(parameter) != 0;
}

const ValueMap& ModelObjectSettings::getDeviceAbstractionSettings(const std::string& name) const
{
    static const ValueMap empty;
    const auto found = deviceAbstractionSettings.find(name);
    return found == deviceAbstractionSettings.end() ? empty : found->second;
}

bool ModelObjectSettings::hasChildSettings(const std::string& key) const
{
    return parent && parent->hasChildSettings(key);
}

ModelObjectSettings& ModelObjectSettings::getChildSettings(const std::string& key) const
{
    if (!parent)
        throw VeyraException("Settings not found");
    return parent->getChildSettings(key);
}

void ModelObjectSettings::set(const std::string& attribute, const AnyValue& value)
{
    attributeSettings[attribute] = value;
}

void ModelObjectSettings::setParameterSetting(const std::string& parameter, const AnyValue& value)
{
    setParameterSetting(parameter, std::string(), value);
}

void ModelObjectSettings::setParameterSetting(const std::string& parameter, const std::string& setting,
                                              const AnyValue& value)
{
    parameterSettings[parameter][setting] = value;
}

void ModelObjectSettings::setDeviceAbstractionSettings(const std::string& name, const ValueMap& settings)
{
    deviceAbstractionSettings[name] = settings;
}

void ModelObjectSettings::setUserRights(const std::string& user, const RightsEntry& rights)
{
    userRights[user] = rights;
}

void ModelObjectSettings::copyFrom(const ValueMap& values)
{
    metaValues.insert(values.begin(), values.end());
}

} // namespace Veyra
