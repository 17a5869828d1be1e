#pragma once

#include "values/stringformat.h"
#include "values/valuetypes.h"

#include <string>

namespace Veyra {

class ModelStream;

// The typed payload behind an AnyValue: all per-type behaviour of a model value.
// Owned by the AnyValue that holds it (inline or on the heap); one thread at a time.
class AnyValueEntryBase {
public:
    AnyValueEntryBase() = default;
    AnyValueEntryBase(const AnyValueEntryBase&) = default;
    AnyValueEntryBase& operator=(const AnyValueEntryBase&) = default;
    virtual ~AnyValueEntryBase() = default;

    // A new heap copy of the same type and value, owned by the caller.
    virtual AnyValueEntryBase* clone() const = 0;
    // Different types are never equal; between types the type code orders.
    virtual bool equals(const AnyValueEntryBase& other) const = 0;
    virtual bool less(const AnyValueEntryBase& other) const = 0;
    virtual bool greater(const AnyValueEntryBase& other) const = 0;
    // Copies the other's value; AnyValueTypeException when its type differs.
    virtual void assign(const AnyValueEntryBase& other) = 0;
    virtual double toDouble() const = 0;
    virtual void fromDouble(double number) = 0;
    virtual std::string toString(const StringFormat& format) const = 0;
    virtual void fromString(const std::string& text) = 0;
    virtual int getType() const = 0;
    virtual bool isNumeric() const = 0;
    // The payload only; the type code is written by AnyValue.
    virtual void write(ModelStream& stream) const = 0;
    virtual void read(ModelStream& stream) = 0;
    // Copy-constructs this entry into raw storage of at least sizeof(*this) bytes.
    virtual AnyValueEntryBase* cloneInto(void* storage) const = 0;
};

// The payload of one value type. Built from a T; the factory makes zero ones by code.
// Owned like its base.
template <ModelValueType T>
class AnyValueEntry final : public AnyValueEntryBase {
public:
    AnyValueEntry() : value() {}
    explicit AnyValueEntry(T v) : value(std::move(v)) {}
    AnyValueEntry(const AnyValueEntry&) = default;
    AnyValueEntry& operator=(const AnyValueEntry&) = default;

    AnyValueEntry* clone() const override;
    bool equals(const AnyValueEntryBase& other) const override;
    bool less(const AnyValueEntryBase& other) const override;
    bool greater(const AnyValueEntryBase& other) const override;
    void assign(const AnyValueEntryBase& other) override;
    double toDouble() const override;
    void fromDouble(double number) override;
    std::string toString(const StringFormat& format) const override;
    void fromString(const std::string& text) override;
    int getType() const override { return valueTypeCode<T>; }
    bool isNumeric() const override { return isNumericValueType<T>; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    AnyValueEntryBase* cloneInto(void* storage) const override;

    T value;
};

#define VEYRA_DECLARE_ENTRY(T) extern template class AnyValueEntry<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_ENTRY)
#undef VEYRA_DECLARE_ENTRY

} // namespace Veyra
