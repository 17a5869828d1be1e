#pragma once

#include "definitions/structuremember.h"
#include "values/anyvalue.h"

#include <cstdint>
#include <string>

namespace Veyra {

// The untyped part of a property instance: the property's name and the script whose value
// each build stores under it. No index. Owned by its parent member; one thread at a time.
class PropertyInstanceDefinitionBase : public StructureMember {
public:
    explicit PropertyInstanceDefinitionBase(LibContext* context) : StructureMember(context) {}

    std::uint32_t getKind() const override { return MemberKind::PropertyInstanceDefinition; }
    // Member record, string name, u8 from-XML flag, string script; the typed class appends
    // its value.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    virtual void init(LibContext* context, const std::string& name, const AnyValue& value, bool scripted,
                      const std::string& script) = 0;
    virtual std::uint8_t getValueType() const = 0;

    const std::string& getPropertyName() const { return propertyName; }
    bool isFromXml() const { return fromXml; }
    const std::string& getScript() const { return script; }

protected:
    std::string propertyName;
    bool fromXml = false; // the XML gave the value as a script
    std::string script;
};

} // namespace Veyra
