/*
 * Builds, copies and moves the records of a configuration tree, each holding its child records by
 * value. A record's settings object points back at the record and asks it for child settings by
 * name, so every constructor and assignment ends by setting that pointer to the record it works
 * on. Children sit in a std::list, whose elements stay at their addresses as others are appended
 * or the list is moved.
 */
#include "objects/configobjectinstance.h"

#include "values/veyraexception.h"

#include <utility>

namespace Veyra {

ConfigObjectInstance::ConfigObjectInstance()
{
    settings.setParent(this);
}

ConfigObjectInstance::ConfigObjectInstance(std::int32_t objectId, const std::string& className,
                                           const std::string& instanceName, const std::string& alias,
                                           const ModelObjectSettings& settings)
    : objectId(objectId),
      className(className),
      instanceName(instanceName),
      alias(alias),
      settings(settings)
{
    // The parameter hides the member of the same name; without this-> the call would not compile,
    // as the parameter is const, and the member is the one to re-point.
    this->settings.setParent(this);
}

// Copying the list runs this constructor for every child in turn, so nested records at any depth
// point their settings at themselves.
ConfigObjectInstance::ConfigObjectInstance(const ConfigObjectInstance& other)
    : ModelObjectSettingsParent(),
      objectId(other.objectId),
      className(other.className),
      instanceName(other.instanceName),
      alias(other.alias),
      settings(other.settings),
      children(other.children),
      wires(other.wires),
      sourceLocation(other.sourceLocation)
{
    settings.setParent(this);
}

ConfigObjectInstance::ConfigObjectInstance(ConfigObjectInstance&& other) noexcept
    : ModelObjectSettingsParent(),
      objectId(other.objectId),
      className(std::move(other.className)),
      instanceName(std::move(other.instanceName)),
      alias(std::move(other.alias)),
      settings(std::move(other.settings)),
      children(std::move(other.children)),
      wires(std::move(other.wires)),
      sourceLocation(std::move(other.sourceLocation))
{
    // Children keep their addresses in the moved list, so only this record needs re-pointing.
    settings.setParent(this);
}

ConfigObjectInstance& ConfigObjectInstance::operator=(const ConfigObjectInstance& other)
{
    if (this != &other) {
        objectId = other.objectId;
        className = other.className;
        instanceName = other.instanceName;
        alias = other.alias;
        settings = other.settings;
        children = other.children;
        wires = other.wires;
        sourceLocation = other.sourceLocation;
    }
    // Runs for self-assignment too, where it is the only thing that happens. After a real copy the
    // settings must ask this record, as the other one may be gone before it.
    settings.setParent(this);
    return *this;
}

ConfigObjectInstance& ConfigObjectInstance::operator=(ConfigObjectInstance&& other) noexcept
{
    // Moving a string or list onto itself would leave its content unspecified, hence the check.
    if (this != &other) {
        objectId = other.objectId;
        className = std::move(other.className);
        instanceName = std::move(other.instanceName);
        alias = std::move(other.alias);
        settings = std::move(other.settings);
        children = std::move(other.children);
        wires = std::move(other.wires);
        sourceLocation = std::move(other.sourceLocation);
    }
    settings.setParent(this);
    return *this;
}

bool ConfigObjectInstance::hasChildSettings(const std::string& name)
{
    // The same exact match as in getChildSettings, so a true answer here means that call finds a
    // record as long as the children stay unchanged.
    for (const ConfigObjectInstance& child : children)
        if (child.instanceName == name)
            return true;
    return false;
}

const ModelObjectSettings& ConfigObjectInstance::getChildSettings(const std::string& name)
{
    for (const ConfigObjectInstance& child : children)
        if (child.instanceName == name)
            return child.settings;
    throw BadObjectException(name);
}

ConfigObjectInstance& ConfigObjectInstance::addChild(const ConfigObjectInstance& instance)
{
    children.push_back(instance);
    // The reference stays good while further children are appended, so a caller can go on filling
    // this child after adding its siblings.
    return children.back();
}

ConfigObjectInstance& ConfigObjectInstance::addChild(ConfigObjectInstance&& instance)
{
    children.push_back(std::move(instance));
    return children.back();
}

} // namespace Veyra
