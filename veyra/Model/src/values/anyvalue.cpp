/*
 * Implements the storage behind a value that can change its type at run time. The payload is an
 * entry object, built inside the value for numbers, bool and null and on the heap for block,
 * string and list; a storage tag records which, and release uses it to choose the right clean-up.
 * Entry and tag therefore have to change together. Copying picks the place from the type code,
 * moving takes over heap entries, and reading from a stream fills a scratch value that is then
 * moved in.
 */
#include "values/anyvalue.h"

#include "values/modelstream.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

#include <new>
#include <utility>

namespace Veyra {

#define VEYRA_CHECK_INLINE_SIZE(T)                                                                                     \
    static_assert(!isNumericValueType<T> || sizeof(AnyValueEntry<T>) <= 16,                                            \
                  "numeric payloads must fit the inline storage of AnyValue");
// Applies the check to each value type; the heap-held ones pass through the first half of the
// condition. On a 64-bit platform an entry is a vtable pointer of 8 bytes plus at most 8 bytes of
// number, which makes 16.
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_CHECK_INLINE_SIZE)
#undef VEYRA_CHECK_INLINE_SIZE
static_assert(sizeof(AnyValueEntry<MNull>) <= 16);

namespace {

// Numbers, bool and null are held inline; block, string and list on the heap.
bool heldInline(int code)
{
    return isNumericCode(code) || code == valueTypeCode<MNull>;
}

} // namespace

template <class T>
void AnyValue::emplaceInline(const T& v)
{
    // The entry points into this very object, so a copy has to build its own and can never take
    // over the pointer.
    entry = ::new (static_cast<void*>(inlineStorage)) AnyValueEntry<T>(v);
    storage = Storage::Inline;
}

template <class T>
void AnyValue::emplaceHeap(T v)
{
    entry = new AnyValueEntry<T>(std::move(v));
    storage = Storage::Heap;
}

AnyValue::AnyValue()
{
    emplaceInline<std::uint64_t>(0);
}

AnyValue::AnyValue(const AnyValue& other)
{
    copyFrom(other);
}

AnyValue::AnyValue(AnyValue&& other) noexcept
{
    if (other.storage == Storage::Heap) {
        entry = std::exchange(other.entry, nullptr);
        storage = Storage::Heap;
        other.storage = Storage::None;
        // The source gets the default value back, so it can still be used after the move.
        other.emplaceInline<std::uint64_t>(0);
    } else {
        copyFrom(other); // inline payloads copy without allocating
    }
}

void AnyValue::copyFrom(const AnyValue& other)
{
    // The type code decides, not how the source stores its payload: a number held externally by a
    // FastAnyValue becomes an inline copy.
    const int code = other.entry->getType();
    if (heldInline(code)) {
        entry = other.entry->cloneInto(inlineStorage);
        storage = Storage::Inline;
    } else {
        entry = other.entry->clone();
        storage = Storage::Heap;
    }
}

AnyValue& AnyValue::operator=(const AnyValue& other)
{
    if (this == &other)
        return *this;
    // With equal types the payload is assigned in place and the storage stays as it is. The null
    // test serves a value made without an entry, such as the scratch in readFromStream.
    if (entry != nullptr && entry->getType() == other.entry->getType()) {
        entry->assign(*other.entry);
        return *this;
    }
    if (heldInline(other.entry->getType())) {
        // The old payload may occupy the same bytes the new one is built in, so it has to be
        // destroyed first. The call is virtual, which lets FastAnyValue detach its member.
        reset();
        entry = other.entry->cloneInto(inlineStorage);
        storage = Storage::Inline;
    } else {
        // Clone before releasing, so a failed allocation leaves the old value in place.
        AnyValueEntryBase* copy = other.entry->clone();
        reset();
        entry = copy;
        storage = Storage::Heap;
    }
    return *this;
}

AnyValue& AnyValue::operator=(AnyValue&& other) noexcept
{
    if (this == &other)
        return *this;
    if (other.storage == Storage::Heap) {
        reset();
        entry = std::exchange(other.entry, nullptr);
        storage = Storage::Heap;
        other.storage = Storage::None;
        other.emplaceInline<std::uint64_t>(0);
        return *this;
    }
    // An inline or external payload is part of the other object and cannot be handed over, so it
    // is copied.
    return *this = static_cast<const AnyValue&>(other);
}

AnyValue::~AnyValue()
{
    release();
}

void AnyValue::release() noexcept
{
    switch (storage) {
    case Storage::Inline:
        // Built by placement new, so only the destructor runs; the memory is part of this object.
        entry->~AnyValueEntryBase();
        break;
    case Storage::Heap:
        delete entry;
        break;
    // An external entry is a member of the derived object, which destroys it itself.
    case Storage::External:
    case Storage::None:
        break;
    }
    // The value now has no entry, and reading it would dereference null; callers inside assignment
    // fill it again at once.
    entry = nullptr;
    storage = Storage::None;
}

void AnyValue::reset()
{
    release();
}

AnyValue::AnyValue(signed char v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(unsigned char v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(short v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(unsigned short v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(int v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(unsigned int v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(float v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(double v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(long v)
{
    // Both long and long long are stored as 64-bit integers, so the type code does not depend on
    // how wide long is on the platform.
    emplaceInline(static_cast<std::int64_t>(v));
}
AnyValue::AnyValue(unsigned long v)
{
    emplaceInline(static_cast<std::uint64_t>(v));
}
AnyValue::AnyValue(long long v)
{
    emplaceInline(static_cast<std::int64_t>(v));
}
AnyValue::AnyValue(unsigned long long v)
{
    emplaceInline(static_cast<std::uint64_t>(v));
}
AnyValue::AnyValue(bool v)
{
    emplaceInline(v);
}
AnyValue::AnyValue(const MBlock& v)
{
    emplaceHeap(v);
}
AnyValue::AnyValue(MBlock&& v)
{
    emplaceHeap(std::move(v));
}
AnyValue::AnyValue(const MString& v)
{
    emplaceHeap(v);
}
AnyValue::AnyValue(MString&& v)
{
    emplaceHeap(std::move(v));
}
AnyValue::AnyValue(const char* text)
{
    emplaceHeap(MString(text));
}
// Needed beside the const char* constructor: for a plain char* the deleted pointer template would
// be the closer match.
AnyValue::AnyValue(char* text)
{
    emplaceHeap(MString(text));
}
AnyValue::AnyValue(const MDString& v)
{
    emplaceHeap(v);
}
AnyValue::AnyValue(MDString&& v)
{
    emplaceHeap(std::move(v));
}
AnyValue::AnyValue(MNull v)
{
    emplaceInline(v);
}

AnyValue::AnyValue(ValueType type)
{
    const int code = typeCode(type);
    // Turns the run-time code into a compile-time type: code 11 arrives as std::uint64_t and
    // stores an inline 0. An unknown code runs nothing and returns false.
    const bool known = visitValueType(code, [this](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (isNumericValueType<T> || std::is_same_v<T, MNull>)
            emplaceInline(T{});
        else
            emplaceHeap(T{});
    });
    if (!known)
        throw AnyValueTypeException();
}

void AnyValue::writeToStream(ModelStream& stream) const
{
    // A default-constructed value writes the byte 11, then its payload.
    stream.writeUChar(static_cast<unsigned char>(entry->getType()));
    entry->write(stream);
}

void AnyValue::readFromStream(ModelStream& stream)
{
    const int code = stream.readUChar(); // a missing type byte fails with its offset

    // The payload is read into a scratch value first; only a complete read replaces ours.
    AnyValue scratch(NoEntry{});
    try {
        const ModelTypeFactoryBase& factory = ModelTypeFactoryBase::forType(static_cast<std::uint32_t>(code));
        if (heldInline(code)) {
            scratch = AnyValue(static_cast<ValueType>(code));
        } else {
            // The scratch owns the entry before the read starts, so a read that throws still frees
            // it.
            scratch.entry = factory.createValueEntry();
            scratch.storage = Storage::Heap;
        }
        scratch.entry->read(stream);
    } catch (const VeyraException&) {
        // A bad type code and a payload that cannot be read reach the caller as the same
        // exception.
        throw ModelStreamReadException();
    }
    *this = std::move(scratch);
}

void AnyValue::throwTypeMismatch()
{
    throw AnyValueTypeException();
}

ModelStream& operator<<(ModelStream& stream, const AnyValue& value)
{
    value.writeToStream(stream);
    return stream;
}

ModelStream& operator>>(ModelStream& stream, AnyValue& value)
{
    value.readFromStream(stream);
    return stream;
}

} // namespace Veyra
