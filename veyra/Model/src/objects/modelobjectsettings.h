#pragma once

#include "objects/userrights.h"
#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstdint>
#include <map>
#include <string>

namespace Veyra {

class ModelObjectSettings;

// Gives the settings of the child objects of an instance by instance name. Implemented by
// configuration instances; the settings record only points at it.
class ModelObjectSettingsParent {
public:
    virtual ~ModelObjectSettingsParent() = default;

    virtual bool hasChildSettings(const std::string& key) const = 0;
    virtual ModelObjectSettings& getChildSettings(const std::string& key) = 0;
};

// What a configuration gives one object when it is built: parameter values and limits,
// attribute values, device-abstraction settings, meta values, user rights and the build skip
// mask. A plain value, copied freely; the model's thread only.
class ModelObjectSettings {
public:
    // Per parameter name, its settings by setting name: "" holds the value, "Min" and "Max"
    // the limits.
    using ParameterSettings = std::map<std::string, ValueMap>;
    using DeviceAbstractionSettings = std::map<std::string, ValueMap>;
    using UserRights = std::map<std::string, RightsEntry>;

    ModelObjectSettings() = default;
    ModelObjectSettings(const ModelObjectSettings&) = default;
    ModelObjectSettings& operator=(const ModelObjectSettings&) = default;
    virtual ~ModelObjectSettings() = default;

    // Not owned; gives the settings of child objects.
    void setParent(ModelObjectSettingsParent* provider) { parent = provider; }
    ModelObjectSettingsParent* getParent() const { return parent; }

    bool getAttributeSetting(const std::string& name, AnyValue& value) const;
    // The named setting of a parameter; the form without a setting name reads the value.
    bool getParameterSetting(const std::string& parameter, const std::string& setting, AnyValue& value) const;
    bool getParameterSetting(const std::string& parameter, AnyValue& value) const;
    bool hasParameterSettings(const std::string& parameter) const;
    // The inner map of the name, or a shared empty map; nothing is added.
    const ValueMap& getDeviceAbstractionSettings(const std::string& name) const;

    // The parent provider's answers; without one, false and VeyraException "Settings not found".
    bool hasChildSettings(const std::string& key) const;
    ModelObjectSettings& getChildSettings(const std::string& key) const;

    // Insert or replace.
    void set(const std::string& attribute, const AnyValue& value);
    void setParameterSetting(const std::string& parameter, const AnyValue& value);
    void setParameterSetting(const std::string& parameter, const std::string& setting, const AnyValue& value);
    void setDeviceAbstractionSettings(const std::string& name, const ValueMap& settings);
    void setUserRights(const std::string& user, const RightsEntry& rights);
    // Inserts the meta values; names already present keep their values.
    void copyFrom(const ValueMap& metaValues);

    const ParameterSettings& getParameterSettings() const { return parameterSettings; }
    const ValueMap& getAttributeSettings() const { return attributeSettings; }
    const DeviceAbstractionSettings& getAllDeviceAbstractionSettings() const { return deviceAbstractionSettings; }
    const ValueMap& getMetaValues() const { return metaValues; }
    const UserRights& getUserRights() const { return userRights; }

    // The skip mask: bit per member kind the class structure leaves out of the build.
    std::uint32_t getNumber() const { return number; }
    void setNumber(std::uint32_t mask) { number = mask; }

private:
    ParameterSettings parameterSettings;
    ValueMap attributeSettings;
    DeviceAbstractionSettings deviceAbstractionSettings;
    ValueMap metaValues;
    UserRights userRights;
    std::uint32_t number = 0;
    ModelObjectSettingsParent* parent = nullptr;
};

} // namespace Veyra
