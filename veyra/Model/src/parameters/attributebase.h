#pragma once

#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace Veyra {

class IAttributeDefinition;

// The untyped part of an attribute: id, name and the value texts that name its numbers.
// Owned by a model object (or a definition, for temporaries); one thread at a time.
class AttributeBase {
public:
    AttributeBase() = default;
    AttributeBase(std::int32_t id, std::string name) : id(id), name(std::move(name)) {}
    AttributeBase(const AttributeBase&) = default;
    AttributeBase& operator=(const AttributeBase&) = default;
    virtual ~AttributeBase() = default;

    // A copy of its own (for an object that changes an attribute it shares), owned by the caller.
    virtual AttributeBase* clone() const = 0;
    virtual const IAttributeDefinition* getDefinition() const = 0;
    virtual int getType() const = 0;
    virtual double getValueDouble() const = 0;
    virtual std::string getValueText() const = 0;
    virtual AnyValue getValue() const = 0;
    virtual double getMinimumDouble() const = 0;
    virtual double getMaximumDouble() const = 0;
    virtual std::string getMinimumText() const = 0;
    virtual std::string getMaximumText() const = 0;
    virtual AnyValue getAuxValue() const = 0;
    virtual AnyValue getMinimum() const = 0;
    virtual AnyValue getMaximum() const = 0;

    virtual std::string getName() const { return name; }
    virtual void setTexts(const std::list<std::string>& texts);
    virtual std::size_t getTextCount() const { return texts.size(); }
    // The text at the index; an index at or past the count gives an empty text.
    virtual std::string getText(std::size_t index) const;
    virtual std::int32_t getId() const { return id; }

    // The attribute record: id (low 16 bits), name, the four values, texts, meta values.
    virtual void writeToStream(ModelStream& stream) const = 0;
    virtual void readFromStream(ModelStream& stream) = 0;
    // The value as a tagged value (type byte and payload).
    virtual void writeValue(ModelStream& stream) const = 0;
    virtual void readValue(ModelStream& stream) = 0;
    virtual AnyValue getMetaValue(const std::string& key, const AnyValue& defaultValue) const = 0;
    virtual ValueMap getMetaValues() const = 0;
    virtual void setMetaValue(const std::string& key, const AnyValue& value) = 0;
    virtual void setValue(const AnyValue& value) = 0;
    virtual void setValueDouble(double value) = 0;
    virtual void setValueText(const std::string& text) = 0;
    virtual void setMinimumDouble(double value) = 0;
    virtual void setMinimumText(const std::string& text) = 0;
    virtual void setMaximumDouble(double value) = 0;
    virtual void setMaximumText(const std::string& text) = 0;

    const std::list<std::string>& getTexts() const { return texts; }

    // A type byte, then the record.
    static void writeTyped(ModelStream& stream, const AttributeBase& attribute);
    // Reads a type byte and a record into a new attribute of that type, owned by the caller.
    // An unknown type byte gives ModelStreamReadException "Stream read error".
    static AttributeBase* readTyped(ModelStream& stream);

protected:
    std::int32_t id = 0;
    std::string name;
    std::list<std::string> texts;
};

} // namespace Veyra
