#pragma once

#include "values/anyvalueentry.h"
#include "values/stringformat.h"
#include "values/valuetypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Veyra {

class ModelStream;

// One model value of any of the fifteen types, with its type code. Numbers, bool and null
// live inside the value (no heap); block, string and list payloads on the heap.
// A plain value: copied freely, used by one thread at a time.
class AnyValue {
public:
    // Unsigned 64-bit 0 (code 11): a null must be asked for with AnyValue(MNull()).
    AnyValue();
    AnyValue(const AnyValue& other);
    AnyValue(AnyValue&& other) noexcept;
    AnyValue& operator=(const AnyValue& other);
    AnyValue& operator=(AnyValue&& other) noexcept;
    virtual ~AnyValue();

    AnyValue(signed char v);
    AnyValue(unsigned char v);
    AnyValue(short v);
    AnyValue(unsigned short v);
    AnyValue(int v);
    AnyValue(unsigned int v);
    AnyValue(float v);
    AnyValue(double v);
    AnyValue(long v);               // Long64
    AnyValue(unsigned long v);      // ULong64
    AnyValue(long long v);          // Long64
    AnyValue(unsigned long long v); // ULong64
    AnyValue(bool v);
    AnyValue(const MBlock& v);
    AnyValue(MBlock&& v);
    AnyValue(const MString& v);
    AnyValue(MString&& v);
    AnyValue(const char* text); // an MString
    AnyValue(char* text);       // an MString
    AnyValue(const MDString& v);
    AnyValue(MDString&& v);
    AnyValue(MNull v);
    // The zero or empty value of the type; AnyValueTypeException for a code outside 0-14.
    explicit AnyValue(ValueType type);
    // Any other pointer would silently become a bool.
    template <class P>
    AnyValue(P*) = delete;

    // Releases the payload; only a step inside assignment and reading.
    virtual void reset();
    // One byte with the type code, then the payload.
    virtual void writeToStream(ModelStream& stream) const;
    // Reads a tagged value; on any failure the value keeps what it held. A bad type code or a
    // short payload gives ModelStreamReadException "Stream read error".
    virtual void readFromStream(ModelStream& stream);

    int getType() const { return entry->getType(); }
    ValueType getValueType() const { return static_cast<ValueType>(entry->getType()); }
    bool isNumeric() const { return entry->isNumeric(); }

    std::string toString(const StringFormat& format = StringFormat()) const { return entry->toString(format); }
    void fromString(const std::string& text) { entry->fromString(text); }
    double toDouble() const { return entry->toDouble(); }
    void fromDouble(double number) { entry->fromDouble(number); }

    bool equals(const AnyValue& other) const { return entry->equals(*other.entry); }
    bool notEquals(const AnyValue& other) const { return !entry->equals(*other.entry); }
    bool lessThan(const AnyValue& other) const { return entry->less(*other.entry); }
    bool greaterThan(const AnyValue& other) const { return entry->greater(*other.entry); }
    bool less(const AnyValue& other) const { return lessThan(other); }
    bool greater(const AnyValue& other) const { return greaterThan(other); }

    bool operator==(const AnyValue& other) const { return equals(other); }
    bool operator!=(const AnyValue& other) const { return notEquals(other); }
    bool operator<(const AnyValue& other) const { return lessThan(other); }
    bool operator>(const AnyValue& other) const { return greaterThan(other); }

    // The payload as T; AnyValueTypeException when the type code is not T's. Never converts.
    template <ModelValueType T>
    T& get();
    template <ModelValueType T>
    const T& get() const;

    const AnyValueEntryBase& getEntry() const { return *entry; }
    AnyValueEntryBase& getEntry() { return *entry; }

protected:
    // Leaves the value without a payload; FastAnyValue points it at its own member next.
    struct NoEntry {};
    explicit AnyValue(NoEntry) {}

    enum class Storage : std::uint8_t { None, Inline, Heap, External };

    void attachExternal(AnyValueEntryBase* member)
    {
        entry = member;
        storage = Storage::External;
    }
    bool holdsExternal(const AnyValueEntryBase* member) const
    {
        return storage == Storage::External && entry == member;
    }

private:
    template <class T>
    void emplaceInline(const T& v);
    template <class T>
    void emplaceHeap(T v);
    void release() noexcept;
    void copyFrom(const AnyValue& other);
    [[noreturn]] static void throwTypeMismatch();

    static constexpr std::size_t InlineSize = 16;

    AnyValueEntryBase* entry = nullptr;
    Storage storage = Storage::None;
    alignas(std::max_align_t) unsigned char inlineStorage[InlineSize];
};

ModelStream& operator<<(ModelStream& stream, const AnyValue& value);
ModelStream& operator>>(ModelStream& stream, AnyValue& value);

template <ModelValueType T>
T& AnyValue::get()
{
    if (entry->getType() != valueTypeCode<T>)
        throwTypeMismatch();
    return static_cast<AnyValueEntry<T>*>(entry)->value;
}

template <ModelValueType T>
const T& AnyValue::get() const
{
    if (entry->getType() != valueTypeCode<T>)
        throwTypeMismatch();
    return static_cast<const AnyValueEntry<T>*>(entry)->value;
}

// An AnyValue whose payload sits inside itself for any T: handed to code that expects an
// AnyValue (and may replace its content) without touching the heap. Stack-local scratch.
template <ModelValueType T>
class FastAnyValue : public AnyValue {
public:
    explicit FastAnyValue(const T& v = T()) : AnyValue(NoEntry{}), member(v) { attachExternal(&member); }
    FastAnyValue(const FastAnyValue& other) : AnyValue(NoEntry{}), member(T())
    {
        attachExternal(&member);
        AnyValue::operator=(other);
    }
    FastAnyValue& operator=(const AnyValue& other)
    {
        AnyValue::operator=(other);
        return *this;
    }
    FastAnyValue& operator=(const FastAnyValue& other)
    {
        AnyValue::operator=(other);
        return *this;
    }
    ~FastAnyValue() override { detach(); }

    void reset() override
    {
        detach();
        AnyValue::reset();
    }

private:
    void detach()
    {
        if (holdsExternal(&member))
            AnyValue::attachExternal(nullptr);
    }

    AnyValueEntry<T> member;
};

} // namespace Veyra
