#pragma once

#include "definitions/daparameterdefinitionbase.h"
#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Veyra {

class DeviceAbstraction;

// One kind of device abstraction: its type name, the control definitions it offers (by
// control id, owned) and the meta values every block of the kind starts with. Owned by the
// device-abstraction factory; built once, then only read, on the model's thread.
class DeviceAbstractionInterface {
public:
    using Definitions = std::map<std::uint32_t, std::unique_ptr<DAParameterDefinitionBase>>;

    explicit DeviceAbstractionInterface(std::string typeName = std::string());
    DeviceAbstractionInterface(const DeviceAbstractionInterface&) = delete;
    DeviceAbstractionInterface& operator=(const DeviceAbstractionInterface&) = delete;
    virtual ~DeviceAbstractionInterface();

    // u32 definition count, type name, per definition (by id) a type byte and its record, then
    // the default meta values.
    virtual void writeToStream(ModelStream& stream) const;
    // Replaces the definitions and meta values. A bad type byte gives UnknownTypeException, a
    // repeated id DuplicateDAParameterException; the definitions read before stay.
    virtual void readFromStream(ModelStream& stream);

    // Takes the definition; DuplicateDAParameterException ("Duplicate control found. Control
    // ID = <id>") when its id is already present, and the definition is dropped.
    void addDefinition(std::unique_ptr<DAParameterDefinitionBase> definition);
    void addInPort(std::uint32_t controlId, const std::string& name, std::uint32_t flags,
                   const std::string& sizeXMetaKey, const std::string& sizeYMetaKey);
    void addOutPort(std::uint32_t controlId, const std::string& name, std::uint32_t flags,
                    const std::string& sizeXMetaKey, const std::string& sizeYMetaKey);

    // One control per definition, in id order, added to the block.
    void populate(DeviceAbstraction& block) const;

    const std::string& getTypeName() const { return typeName; }
    const Definitions& getDefinitions() const { return definitions; }
    // The definition of the id, or null.
    const DAParameterDefinitionBase* findDefinition(std::uint32_t controlId) const;
    const ValueMap& getDefaultMeta() const { return defaultMeta; }
    void setDefaultMeta(const std::string& key, const AnyValue& value) { defaultMeta[key] = value; }

protected:
    std::string typeName;
    Definitions definitions;
    ValueMap defaultMeta;
};

// "SystemSinks": one input text port "i_sinks" (control id 1) whose X size follows the
// block's "channels" meta value, 1 by default.
class DA_SystemSinksInterface : public DeviceAbstractionInterface {
public:
    DA_SystemSinksInterface();
};

// "SystemSources": one output text port "o_sources" (control id 1), sized like the sinks.
class DA_SystemSourcesInterface : public DeviceAbstractionInterface {
public:
    DA_SystemSourcesInterface();
};

} // namespace Veyra
