#pragma once

#include "objects/userrights.h"
#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstdint>
#include <map>
#include <string>

namespace Veyra {

class ModelObjectSettings;

// Rights that settings give to users by name: {0, grant, deny}.
using UserRightsMap = std::map<std::string, RightsEntry>;

// Gives the settings of the child objects of a configured object, by instance name.
// Implemented by the configuration instances; not owned by the settings that point at it.
class ModelObjectSettingsParent {
public:
    virtual ~ModelObjectSettingsParent() = default;
    virtual bool hasChildSettings(const std::string& key) = 0;
    virtual const ModelObjectSettings& getChildSettings(const std::string& key) = 0;
};

// What the configuration gives one object as it is built: parameter values and limits,
// attribute values, device-abstraction settings, meta values and user rights by name, the
// skip mask of the build and where the children's settings come from. A value, dropped once
// the object is initialised.
class ModelObjectSettings {
public:
    using SettingMap = std::map<std::string, ValueMap>;

    ModelObjectSettings() = default;
    ModelObjectSettings(const ModelObjectSettings&) = default;
    ModelObjectSettings& operator=(const ModelObjectSettings&) = default;
    virtual ~ModelObjectSettings() = default;

    void setParent(ModelObjectSettingsParent* provider) { parent = provider; }
    ModelObjectSettingsParent* getParent() const { return parent; }

    bool getAttributeSetting(const std::string& name, AnyValue& value) const;
    // The value (empty setting name) or a named setting ("Min", "Max", ...) of a parameter.
    bool getParameterSetting(const std::string& parameter, AnyValue& value) const;
    bool getParameterSetting(const std::string& parameter, const std::string& setting, AnyValue& value) const;
    bool hasParameterSettings(const std::string& parameter) const { return parameterSettings.count(parameter) != 0; }
    // The settings of the named abstraction, or an empty map (the name is not added).
    const ValueMap& getDeviceAbstractionSettings(const std::string& name) const;
    // The provider's answer; false without provider.
    bool hasChildSettings(const std::string& key) const;
    // The provider's settings for the child; VeyraException "Settings not found" without one.
    const ModelObjectSettings& getChildSettings(const std::string& key) const;

    void set(const std::string& attribute, const AnyValue& value) { attributeSettings[attribute] = value; }
    void setParameterSetting(const std::string& parameter, const AnyValue& value);
    void setParameterSetting(const std::string& parameter, const std::string& setting, const AnyValue& value);
    void setDeviceAbstractionSettings(const std::string& name, const ValueMap& values);
    void setUserRights(const std::string& user, const RightsEntry& entry) { userRights[user] = entry; }
    // Inserts the meta values; names already present keep theirs.
    void copyFrom(const ValueMap& values);

    const SettingMap& getParameterSettings() const { return parameterSettings; }
    const ValueMap& getAttributeSettings() const { return attributeSettings; }
    const SettingMap& getAllDeviceAbstractionSettings() const { return deviceAbstractionSettings; }
    const ValueMap& getMeta() const { return meta; }
    const UserRightsMap& getUserRights() const { return userRights; }
    // The skip mask: member kinds the class structure leaves out (and 0x40000, see the
    // structure).
    std::uint32_t getNumber() const { return number; }
    void setNumber(std::uint32_t value) { number = value; }

private:
    SettingMap parameterSettings;
    ValueMap attributeSettings;
    SettingMap deviceAbstractionSettings;
    ValueMap meta;
    UserRightsMap userRights;
    std::uint32_t number = 0;
    ModelObjectSettingsParent* parent = nullptr;
};

} // namespace Veyra
