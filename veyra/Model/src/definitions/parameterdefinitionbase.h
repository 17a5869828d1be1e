#pragma once

#include "definitions/definitionbase.h"
#include "laws/controllawstringformat.h"
#include "values/anyvalue.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>

namespace Veyra {

class ControlLawBase;
class ParameterBase;

// The untyped part of a parameter definition: id, control-law class name, name and alias
// templates, flags, access bits, text format, recorded value texts and the law it found.
// Owned by its parent member; the law by the context's table. One thread at a time.
class ParameterDefinitionBase : public DefinitionBase {
public:
    // Asks the build for the first free parameter id from 0 on.
    static constexpr std::uint16_t FreeId = 0xFFFF;
    static constexpr std::uint32_t DefaultFlags = 0x10000;
    static constexpr std::uint32_t DefaultAccess = 7; // enabled, use min out, use max out

    explicit ParameterDefinitionBase(LibContext* context);

    std::uint32_t getKind() const override { return MemberKind::ParameterDefinition; }
    ParameterDefinitionBase* asParameterDefinition() override { return this; }
    // Skip bit 0 and condition; id (free or offset, 16-bit wrap); expanded name and alias;
    // begin, the children with a copy of the info, end.
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;

    virtual void init(LibContext* context, std::uint16_t id, const std::string& className, const std::string& name,
                      const std::string& alias, std::uint32_t flags, std::uint32_t access, const AnyValue& minimum,
                      const AnyValue& maximum, const AnyValue& defaultValue, const AnyValue& step) = 0;
    // New parameters owned by the caller: by id only, or with their two names.
    virtual ParameterBase* createParameter(std::uint16_t id) = 0;
    virtual ParameterBase* createParameter(std::uint16_t id, const std::string& name, const std::string& alias) = 0;
    // A new parameter a stream record fills in at once: by default one made as by id. The record's
    // value replaces the default, so a definition may skip setting it.
    virtual ParameterBase* createRecordParameter(std::uint16_t id) { return createParameter(id); }
    virtual std::uint8_t getValueType() const = 0;
    virtual ControlLawBase* getControlLawBase() const = 0;

    // The parameter alias template: a non-empty text sets it, an empty one removes it.
    void setOptionalText(const std::string& text);
    bool hasOptionalText() const { return alias.has_value(); }
    std::string getOptionalText() const { return alias.value_or(std::string()); }

    // Records value texts on the definition (copied).
    void setValueTexts(const std::list<std::string>& texts);
    bool hasValueTexts() const { return valueTextsRecorded; }
    // The recorded texts; empty when none were recorded.
    const std::list<std::string>& getRecordedValueTexts() const;

    // The law the context's table holds under the class name; BadParameterTypeException for
    // an unknown name or a context without a table.
    ControlLawBase* createControlLaw(LibContext* context, const std::string& className);

    std::uint16_t getId() const { return id; }
    const std::string& getClassName() const { return className; }
    const std::string& getName() const { return name; }
    std::uint32_t getFlags() const { return flags; }
    std::uint32_t getAccess() const { return access; }
    const ControlLawStringFormat& getStringFormat() const { return stringFormat; }
    void setStringFormat(const ControlLawStringFormat& format) { stringFormat = format; }
    ControlLawBase* getControlLaw() const { return controlLaw; }

protected:
    // The untyped record after the member record: u32 index, u16 id, class name, name, alias,
    // u32 flags, u16 access, u8 has texts, texts. The typed fields and the format follow.
    void writeDefinitionFields(ModelStream& stream) const;
    // The access field only above version 4; the law is looked up again from the class name
    // and stays unset when the table does not know it.
    void readDefinitionFields(ModelStream& stream);

    std::uint16_t id = 0;
    std::string className;
    std::string name;
    std::optional<std::string> alias;
    std::uint32_t flags = DefaultFlags;
    std::uint32_t access = DefaultAccess; // only the low 16 bits are streamed
    ControlLawStringFormat stringFormat;
    bool valueTextsRecorded = false;
    std::optional<std::list<std::string>> valueTexts;
    ControlLawBase* controlLaw = nullptr;
};

} // namespace Veyra
