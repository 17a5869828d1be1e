#pragma once

#include "objects/modelobjectsettings.h"
#include "objects/wire.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Veyra {

// One configured object of a design: which class goes where under which names, with its
// settings, child instances and wires. Its settings take their child settings from it.
// A value tree owned by the design record that holds the root; the model's thread only.
class ConfigObjectInstance : public ModelObjectSettingsParent {
public:
    // Asks the design's application to choose an id.
    static constexpr std::int32_t AnyId = -1;

    ConfigObjectInstance();
    ConfigObjectInstance(std::int32_t objectId, const std::string& className, const std::string& instanceName,
                         const std::string& alias, const ModelObjectSettings& settings);
    ConfigObjectInstance(const ConfigObjectInstance& other);
    ConfigObjectInstance(ConfigObjectInstance&& other) noexcept;
    // Copies names, id and settings and, unless other is this instance, children, wires and
    // source location.
    ConfigObjectInstance& operator=(const ConfigObjectInstance& other);
    ConfigObjectInstance& operator=(ConfigObjectInstance&& other) noexcept;
    ~ConfigObjectInstance() override = default;

    // Whether a child instance of that instance name exists.
    bool hasChildSettings(const std::string& instanceName) override;
    // The settings of the first child instance of that name; BadObjectException otherwise.
    const ModelObjectSettings& getChildSettings(const std::string& instanceName) override;

    // Appends a copy of the instance; it is the last child afterwards.
    ConfigObjectInstance& addChild(const ConfigObjectInstance& instance);
    ConfigObjectInstance& addChild(ConfigObjectInstance&& instance);
    void addWire(const Wire& wire) { wires.push_back(wire); }

    std::int32_t getObjectId() const { return objectId; }
    const std::string& getClassName() const { return className; }
    const std::string& getInstanceName() const { return instanceName; }
    const std::string& getAlias() const { return alias; }
    ModelObjectSettings& getSettings() { return settings; }
    const ModelObjectSettings& getSettings() const { return settings; }
    std::list<ConfigObjectInstance>& getChildren() { return children; }
    const std::list<ConfigObjectInstance>& getChildren() const { return children; }
    const std::vector<Wire>& getWires() const { return wires; }
    // Where the instance stands in its design file ("@ LINE : n"), for error messages.
    const std::string& getSourceLocation() const { return sourceLocation; }
    void setSourceLocation(const std::string& text) { sourceLocation = text; }

private:
    std::int32_t objectId = AnyId;
    std::string className;
    std::string instanceName;
    std::string alias;
    ModelObjectSettings settings;
    std::list<ConfigObjectInstance> children;
    std::vector<Wire> wires;
    std::string sourceLocation;
};

} // namespace Veyra
