/*
 * Holds the values a configuration gives one object and answers lookups by name. Values for the
 * object itself come from its own maps, while questions about children go to the provider set as
 * parent, which must outlive these settings and their copies, since a copy shares the pointer.
 */
#include "objects/modelobjectsettings.h"

#include "values/veyraexception.h"

namespace Veyra {

bool ModelObjectSettings::getAttributeSetting(const std::string& name, AnyValue& value) const
{
    // On a miss the caller's value is left untouched, so it can be preset with a default.
    const auto found = attributeSettings.find(name);
    if (found == attributeSettings.end())
        return false;
    value = found->second;
    return true;
}

bool ModelObjectSettings::getParameterSetting(const std::string& parameter, AnyValue& value) const
{
    return getParameterSetting(parameter, std::string(), value);
}

bool ModelObjectSettings::getParameterSetting(const std::string& parameter, const std::string& setting,
                                              AnyValue& value) const
{
    // Found in two steps, parameter then setting, without operator[], so asking never adds an
    // entry.
    const auto found = parameterSettings.find(parameter);
    if (found == parameterSettings.end())
        return false;
    const auto named = found->second.find(setting);
    if (named == found->second.end())
        return false;
    value = named->second;
    return true;
}

const ValueMap& ModelObjectSettings::getDeviceAbstractionSettings(const std::string& name) const
{
    // Shared by every miss, which lets the method return a reference in both cases.
    static const ValueMap none;
    const auto found = deviceAbstractionSettings.find(name);
    return found == deviceAbstractionSettings.end() ? none : found->second;
}

bool ModelObjectSettings::hasChildSettings(const std::string& key) const
{
    return parent != nullptr && parent->hasChildSettings(key);
}

const ModelObjectSettings& ModelObjectSettings::getChildSettings(const std::string& key) const
{
    if (!parent)
        throw VeyraException("Settings not found");
    return parent->getChildSettings(key);
}

void ModelObjectSettings::setParameterSetting(const std::string& parameter, const AnyValue& value)
{
    parameterSettings[parameter][std::string()] = value;
}

void ModelObjectSettings::setParameterSetting(const std::string& parameter, const std::string& setting,
                                              const AnyValue& value)
{
    parameterSettings[parameter][setting] = value;
}

void ModelObjectSettings::setDeviceAbstractionSettings(const std::string& name, const ValueMap& values)
{
    deviceAbstractionSettings[name] = values;
}

void ModelObjectSettings::copyFrom(const ValueMap& values)
{
    // With a=1 present, copying a=2 and b=3 leaves a=1 and b=3.
    meta.insert(values.begin(), values.end());
}

} // namespace Veyra
