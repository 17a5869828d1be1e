#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Veyra {

// The fifteen value types of the object model, by their one-byte type code.
// An enum class, so that AnyValue(3) means the UWord 3 and never "the zero of code 3".
enum class ValueType : std::uint8_t {
    Byte = 0,     // signed char
    UByte = 1,    // unsigned char
    Word = 2,     // short
    UWord = 3,    // unsigned short
    Long = 4,     // int
    ULong = 5,    // unsigned int
    Float32 = 6,  // float
    Float64 = 7,  // double
    Block = 8,    // MBlock
    String = 9,   // MString
    Long64 = 10,  // int64_t
    ULong64 = 11, // uint64_t
    Boolean = 12, // bool
    DString = 13, // MDString
    Null = 14,    // MNull
};

inline constexpr int ValueTypeCount = 15;

constexpr int typeCode(ValueType type)
{
    return static_cast<int>(type);
}

// A byte string value. Plain value type; the virtual destructor lets model code
// hold it through a base pointer like the other model classes.
class MBlock : public std::vector<unsigned char> {
public:
    using std::vector<unsigned char>::vector;
    MBlock() = default;
    MBlock(const unsigned char* bytes, std::size_t length) : std::vector<unsigned char>(bytes, bytes + length) {}
    MBlock(const std::vector<unsigned char>& bytes) : std::vector<unsigned char>(bytes) {}
    MBlock(std::vector<unsigned char>&& bytes) : std::vector<unsigned char>(std::move(bytes)) {}
    MBlock(const MBlock&) = default;
    MBlock(MBlock&&) noexcept = default;
    MBlock& operator=(const MBlock&) = default;
    MBlock& operator=(MBlock&&) noexcept = default;
    virtual ~MBlock() = default;

    // Byte-string style helpers for code that builds blocks piece by piece.
    MBlock& append(const unsigned char* bytes, std::size_t length)
    {
        const std::size_t old = size();
        resize(old + length);
        std::copy_n(bytes, length, data() + old);
        return *this;
    }
    std::size_t length() const { return size(); }
};

// An 8-bit character string; bytes are kept as they are (no encoding imposed).
using MString = std::string;

// An ordered list of strings; its text form joins them with '|'.
using MDString = std::vector<std::string>;

// The empty value: carries nothing, every MNull equals every other.
// Held inside AnyValue like the numbers; nothing of it is ever stored.
struct MNull {
    constexpr bool operator==(const MNull&) const { return true; }
};

// Maps each of the fifteen C++ types to its type code.
template <class T>
struct ValueTypeOf;
template <>
struct ValueTypeOf<signed char> {
    static constexpr ValueType type = ValueType::Byte;
};
template <>
struct ValueTypeOf<unsigned char> {
    static constexpr ValueType type = ValueType::UByte;
};
template <>
struct ValueTypeOf<short> {
    static constexpr ValueType type = ValueType::Word;
};
template <>
struct ValueTypeOf<unsigned short> {
    static constexpr ValueType type = ValueType::UWord;
};
template <>
struct ValueTypeOf<int> {
    static constexpr ValueType type = ValueType::Long;
};
template <>
struct ValueTypeOf<unsigned int> {
    static constexpr ValueType type = ValueType::ULong;
};
template <>
struct ValueTypeOf<float> {
    static constexpr ValueType type = ValueType::Float32;
};
template <>
struct ValueTypeOf<double> {
    static constexpr ValueType type = ValueType::Float64;
};
template <>
struct ValueTypeOf<MBlock> {
    static constexpr ValueType type = ValueType::Block;
};
template <>
struct ValueTypeOf<MString> {
    static constexpr ValueType type = ValueType::String;
};
template <>
struct ValueTypeOf<std::int64_t> {
    static constexpr ValueType type = ValueType::Long64;
};
template <>
struct ValueTypeOf<std::uint64_t> {
    static constexpr ValueType type = ValueType::ULong64;
};
template <>
struct ValueTypeOf<bool> {
    static constexpr ValueType type = ValueType::Boolean;
};
template <>
struct ValueTypeOf<MDString> {
    static constexpr ValueType type = ValueType::DString;
};
template <>
struct ValueTypeOf<MNull> {
    static constexpr ValueType type = ValueType::Null;
};

template <class T>
concept ModelValueType = requires
{
    ValueTypeOf<T>::type;
};

template <ModelValueType T>
inline constexpr ValueType valueTypeOf = ValueTypeOf<T>::type;
template <ModelValueType T>
inline constexpr int valueTypeCode = typeCode(ValueTypeOf<T>::type);

// The numeric types and bool: compared, clamped and converted as numbers.
template <class T>
inline constexpr bool isNumericValueType = std::is_arithmetic_v<T>;

// The types that live inside an AnyValue (no heap): all but block, string and list.
constexpr bool isNumericCode(int code)
{
    return (code >= 0 && code <= 7) || (code >= 10 && code <= 12);
}

// Calls f(std::type_identity<T>{}) with T the type of the code; false for an unknown code.
template <class F>
bool visitValueType(int code, F&& f)
{
    switch (code) {
    case 0:
        f(std::type_identity<signed char>{});
        return true;
    case 1:
        f(std::type_identity<unsigned char>{});
        return true;
    case 2:
        f(std::type_identity<short>{});
        return true;
    case 3:
        f(std::type_identity<unsigned short>{});
        return true;
    case 4:
        f(std::type_identity<int>{});
        return true;
    case 5:
        f(std::type_identity<unsigned int>{});
        return true;
    case 6:
        f(std::type_identity<float>{});
        return true;
    case 7:
        f(std::type_identity<double>{});
        return true;
    case 8:
        f(std::type_identity<MBlock>{});
        return true;
    case 9:
        f(std::type_identity<MString>{});
        return true;
    case 10:
        f(std::type_identity<std::int64_t>{});
        return true;
    case 11:
        f(std::type_identity<std::uint64_t>{});
        return true;
    case 12:
        f(std::type_identity<bool>{});
        return true;
    case 13:
        f(std::type_identity<MDString>{});
        return true;
    case 14:
        f(std::type_identity<MNull>{});
        return true;
    default:
        return false;
    }
}

// Instantiates a macro once per value type; used for explicit template instantiations.
// clang-format off
#define VEYRA_FOR_EACH_VALUE_TYPE(X)                                                                                   \
    X(signed char) X(unsigned char) X(short) X(unsigned short) X(int) X(unsigned int) X(float) X(double)               \
    X(::Veyra::MBlock) X(::Veyra::MString) X(std::int64_t) X(std::uint64_t) X(bool) X(::Veyra::MDString)              \
    X(::Veyra::MNull)
// clang-format on

} // namespace Veyra
