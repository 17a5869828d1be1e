#pragma once

#include "values/modelstream.h"
#include "values/valuetypes.h"

#include <type_traits>

namespace Veyra {

// One value of T in its stream form, without a type byte: the form attributes, overrides and
// typed definitions store their bounds in. MNull has no bytes.
template <ModelValueType T>
void writeTypedValue(ModelStream& stream, const T& value)
{
    if constexpr (std::is_same_v<T, signed char>)
        stream.writeChar(value);
    else if constexpr (std::is_same_v<T, unsigned char>)
        stream.writeUChar(value);
    else if constexpr (std::is_same_v<T, short>)
        stream.writeShort(value);
    else if constexpr (std::is_same_v<T, unsigned short>)
        stream.writeUShort(value);
    else if constexpr (std::is_same_v<T, int>)
        stream.writeInt(value);
    else if constexpr (std::is_same_v<T, unsigned int>)
        stream.writeUInt(value);
    else if constexpr (std::is_same_v<T, float>)
        stream.writeFloat(value);
    else if constexpr (std::is_same_v<T, double>)
        stream.writeDouble(value);
    else if constexpr (std::is_same_v<T, MBlock>)
        stream.writeBlock(value);
    else if constexpr (std::is_same_v<T, MString>)
        stream.writeString(value);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        stream.writeInt64(value);
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        stream.writeUInt64(value);
    else if constexpr (std::is_same_v<T, bool>)
        stream.writeBool(value);
    else if constexpr (std::is_same_v<T, MDString>)
        stream.writeStringVector(value);
    else {
        (void)stream;
        (void)value;
    }
}

template <ModelValueType T>
void readTypedValue(ModelStream& stream, T& value)
{
    if constexpr (std::is_same_v<T, signed char>)
        value = stream.readChar();
    else if constexpr (std::is_same_v<T, unsigned char>)
        value = stream.readUChar();
    else if constexpr (std::is_same_v<T, short>)
        value = stream.readShort();
    else if constexpr (std::is_same_v<T, unsigned short>)
        value = stream.readUShort();
    else if constexpr (std::is_same_v<T, int>)
        value = stream.readInt();
    else if constexpr (std::is_same_v<T, unsigned int>)
        value = stream.readUInt();
    else if constexpr (std::is_same_v<T, float>)
        value = stream.readFloat();
    else if constexpr (std::is_same_v<T, double>)
        value = stream.readDouble();
    else if constexpr (std::is_same_v<T, MBlock>)
        stream.readBlock(value);
    else if constexpr (std::is_same_v<T, MString>)
        stream.readString(value);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        value = stream.readInt64();
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        value = stream.readUInt64();
    else if constexpr (std::is_same_v<T, bool>)
        value = stream.readBool();
    else if constexpr (std::is_same_v<T, MDString>)
        stream.readStringVector(value);
    else {
        (void)stream;
        (void)value;
    }
}

} // namespace Veyra
