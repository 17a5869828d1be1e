/*
 * Reads and writes model records as big-endian numbers and length-prefixed strings, blocks, lists
 * and maps. ModelStream builds each typed operation on the virtual read and write, whose base
 * versions merely count bytes. MemoryStream supplies the storage: writes append at the end, while
 * reads advance a separate position. Both classes share the read and write counters, which an
 * override has to maintain itself. A read past the end of a MemoryStream throws, so a composite
 * reader can stop with its target partly filled.
 */
#include "values/modelstream.h"

#include "values/anyvalue.h"
#include "values/veyraexception.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Veyra {

namespace {

// Strings, blocks and lists are filled in slices of this size, so that a corrupt length
// never makes the reader allocate more than the bytes that are really there (plus one slice).
constexpr std::uint32_t ReadSlice = 64 * 1024;

// Works by shifts, so the result does not depend on the host's byte order: 0x01020304 is stored as
// 01 02 03 04.
template <class Int>
void putBigEndian(unsigned char* out, Int value)
{
    using U = std::make_unsigned_t<Int>;
    // Shifting the unsigned form keeps sign bits out of the bytes of negative values.
    U bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(Int); ++i)
        out[sizeof(Int) - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
}

template <class Int>
Int getBigEndian(const unsigned char* in)
{
    using U = std::make_unsigned_t<Int>;
    U bits = 0;
    // Each step moves the earlier bytes up by eight bits; the cast cuts the promoted result back
    // to the width of U.
    for (std::size_t i = 0; i < sizeof(Int); ++i)
        bits = static_cast<U>((bits << 8) | in[i]);
    return static_cast<Int>(bits);
}

template <class Int>
Int readBigEndian(ModelStream& stream)
{
    // Zeroed because the base read fills nothing; on such a stream every number comes out as 0.
    unsigned char bytes[sizeof(Int)] = {};
    stream.read(bytes, sizeof(Int));
    return getBigEndian<Int>(bytes);
}

template <class Int>
void writeBigEndian(ModelStream& stream, Int value)
{
    unsigned char bytes[sizeof(Int)];
    putBigEndian(bytes, value);
    stream.write(bytes, sizeof(Int));
}

// Reads count bytes into a byte container, growing it slice by slice.
template <class Container>
void readSized(ModelStream& stream, Container& target, std::uint32_t count)
{
    target.clear();
    std::uint32_t done = 0;
    while (done < count) {
        // A count of 150000 is read as 65536, 65536 and 18928 bytes. If a slice fails, the
        // exception leaves the target at its current size.
        const std::uint32_t slice = std::min(count - done, ReadSlice);
        target.resize(static_cast<std::size_t>(done) + slice);
        stream.read(target.data() + done, slice);
        done += slice;
    }
}

std::uint32_t lengthOf(std::size_t size)
{
    // A record length is 32 bits; anything longer cannot be written without corrupting the stream.
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("model stream record longer than 4 GiB");
    return static_cast<std::uint32_t>(size);
}

} // namespace

ModelStream::~ModelStream() = default;

// Leaves the buffer untouched. An override that does not call this must add to readCount itself,
// as MemoryStream does.
void ModelStream::read(void*, std::uint32_t count)
{
    readCount += count;
}

void ModelStream::write(const void*, std::uint32_t count)
{
    writeCount += count;
}

void ModelStream::flush() {}

std::uint32_t ModelStream::property(std::int32_t index) const
{
    switch (index) {
    case 0:
        return FormatVersion;
    case 1:
        return 0;
    // An unknown index answers with all bits set instead of failing.
    default:
        return 0xFFFFFFFFu;
    }
}

void ModelStream::skip(std::uint32_t count)
{
    // Skips by reading into a scratch buffer, so it works on any stream, keeps the count right and
    // fails at the end as read does. 600 bytes take reads of 256, 256 and 88.
    unsigned char scratch[256];
    while (count > 0) {
        const std::uint32_t slice = std::min<std::uint32_t>(count, sizeof(scratch));
        read(scratch, slice);
        count -= slice;
    }
}

const unsigned char* ModelStream::unreadBytes(std::uint32_t& count) const
{
    // Null means that this stream cannot look ahead; skipStringIf then reports no match and
    // consumes nothing.
    count = 0;
    return nullptr;
}

signed char ModelStream::readChar()
{
    return static_cast<signed char>(readBigEndian<std::uint8_t>(*this));
}
unsigned char ModelStream::readUChar()
{
    return readBigEndian<std::uint8_t>(*this);
}
std::int16_t ModelStream::readShort()
{
    return readBigEndian<std::int16_t>(*this);
}
std::uint16_t ModelStream::readUShort()
{
    return readBigEndian<std::uint16_t>(*this);
}
std::int32_t ModelStream::readInt()
{
    return readBigEndian<std::int32_t>(*this);
}
std::uint32_t ModelStream::readUInt()
{
    return readBigEndian<std::uint32_t>(*this);
}
std::int64_t ModelStream::readInt64()
{
    return readBigEndian<std::int64_t>(*this);
}
std::uint64_t ModelStream::readUInt64()
{
    return readBigEndian<std::uint64_t>(*this);
}
float ModelStream::readFloat()
{
    // The bit pattern is carried over unchanged, so no rounding takes place.
    return std::bit_cast<float>(readUInt());
}
double ModelStream::readDouble()
{
    return std::bit_cast<double>(readUInt64());
}

void ModelStream::readString(std::string& target)
{
    const std::uint32_t length = readUInt();
    // Fills the caller's string directly, so a failed read can leave it partly filled; readBlock
    // avoids this with a local block.
    readSized(*this, target, length);
}

bool ModelStream::skipStringIf(const std::string& text)
{
    // Compares the record in place and moves the stream only on a full match. For "ab" the next
    // bytes must be 00 00 00 02 61 62, and six bytes are then skipped.
    std::uint32_t available = 0;
    const unsigned char* bytes = unreadBytes(available);
    constexpr std::uint32_t LengthBytes = sizeof(std::uint32_t);
    // The order matters: the prefix is decoded only once four bytes are known to be there, which
    // also keeps available - LengthBytes from wrapping, and memcmp runs last.
    if (!bytes || available < LengthBytes || getBigEndian<std::uint32_t>(bytes) != text.size() ||
        available - LengthBytes < text.size() || std::memcmp(bytes + LengthBytes, text.data(), text.size()) != 0)
        return false;
    // The cast loses nothing, since the size has just matched a 32-bit prefix.
    skip(LengthBytes + static_cast<std::uint32_t>(text.size()));
    return true;
}

void ModelStream::readBlock(MBlock& target)
{
    const std::uint32_t length = readUInt();
    // Read into a local block first, so that a short record leaves the target as it was.
    MBlock bytes;
    readSized(*this, bytes, length);
    target = std::move(bytes);
}

void ModelStream::writeChar(signed char value)
{
    writeBigEndian<std::uint8_t>(*this, static_cast<std::uint8_t>(value));
}
void ModelStream::writeUChar(unsigned char value)
{
    writeBigEndian<std::uint8_t>(*this, value);
}
void ModelStream::writeShort(std::int16_t value)
{
    writeBigEndian(*this, value);
}
void ModelStream::writeUShort(std::uint16_t value)
{
    writeBigEndian(*this, value);
}
void ModelStream::writeInt(std::int32_t value)
{
    writeBigEndian(*this, value);
}
void ModelStream::writeUInt(std::uint32_t value)
{
    writeBigEndian(*this, value);
}
void ModelStream::writeInt64(std::int64_t value)
{
    writeBigEndian(*this, value);
}
void ModelStream::writeUInt64(std::uint64_t value)
{
    writeBigEndian(*this, value);
}
void ModelStream::writeFloat(float value)
{
    writeUInt(std::bit_cast<std::uint32_t>(value));
}
void ModelStream::writeDouble(double value)
{
    writeUInt64(std::bit_cast<std::uint64_t>(value));
}

void ModelStream::writeString(const std::string& value)
{
    // Checked before the prefix goes out, so an oversized string writes nothing at all.
    const std::uint32_t length = lengthOf(value.size());
    writeUInt(length);
    if (length > 0)
        write(value.data(), length);
}

void ModelStream::writeBlock(const MBlock& value)
{
    const std::uint32_t length = lengthOf(value.size());
    writeUInt(length);
    // An empty block consists of its zero length alone.
    if (length > 0)
        write(value.data(), length);
}

void ModelStream::readLine(std::string& target, char delimiter)
{
    target.clear();
    for (;;) {
        const char c = static_cast<char>(readUChar());
        // The delimiter is kept as the last character. If the data ends before it, the exception
        // leaves the text read so far in the target.
        target += c;
        if (c == delimiter)
            return;
    }
}

void ModelStream::readStringVector(std::vector<std::string>& target)
{
    target.clear();
    const std::uint32_t count = readUInt();
    // No reserve from the untrusted count: the list grows only as strings are really read.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        readString(text);
        // Appended only once complete, so after a failure the list holds just the whole strings
        // before it.
        target.push_back(std::move(text));
    }
}

void ModelStream::writeStringVector(const std::vector<std::string>& value)
{
    writeUInt(lengthOf(value.size()));
    for (const std::string& text : value)
        writeString(text);
}

void ModelStream::readStringTable(std::vector<std::vector<std::string>>& target)
{
    target.clear();
    const std::uint32_t rows = readUInt();
    for (std::uint32_t i = 0; i < rows; ++i) {
        // The row is added first and filled in place. Each row has its own count, so rows may
        // differ in length, and a failure can leave the last one incomplete.
        target.emplace_back();
        readStringVector(target.back());
    }
}

void ModelStream::readBoolVector(std::vector<bool>& target)
{
    target.clear();
    const std::uint32_t count = readUInt();
    // Each flag takes a whole byte, and any nonzero byte counts as true.
    for (std::uint32_t i = 0; i < count; ++i)
        target.push_back(readUChar() != 0);
}

void ModelStream::readValueMap(ValueMap& target)
{
    target.clear();
    const std::uint32_t count = readUInt();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key;
        readString(key);
        AnyValue value;
        value.readFromStream(*this);
        // A key that occurs twice keeps its last value, so the map can end up smaller than the
        // count read.
        target[key] = value;
    }
}

void ModelStream::writeValueMap(const ValueMap& value)
{
    // std::map keeps its keys in byte-wise ascending order, the order the record wants.
    writeUInt(lengthOf(value.size()));
    for (const auto& [key, entry] : value) {
        writeString(key);
        entry.writeToStream(*this);
    }
}

std::uint32_t ModelStream::setBytesRead(std::uint32_t value)
{
    // Changes the counter alone and hands back the old value, so that a caller can restore it
    // later.
    const std::uint32_t previous = readCount;
    readCount = value;
    return previous;
}

MemoryStream::MemoryStream(std::uint32_t capacity)
{
    // Reserves memory only; the stream still starts empty.
    if (capacity != 0)
        data.reserve(capacity);
}

void MemoryStream::read(void* buffer, std::uint32_t count)
{
    // Reading nothing succeeds even at or beyond the end, and the buffer is not touched.
    if (count == 0)
        return;
    const std::uint32_t size = this->size();
    // skip can leave the position beyond the data, where a plain subtraction would wrap to a huge
    // number.
    const std::uint32_t available = position < size ? size - position : 0;
    if (count > available) {
        // Hand over what is there, then fail at the end of the data.
        if (available > 0)
            std::memcpy(buffer, data.data() + position, available);
        // With 10 bytes held, position 8 and a count of 4, two bytes are copied, the position
        // becomes 10 and the exception carries 10.
        position = size;
        readCount += available;
        throw ModelStreamReadException(static_cast<std::int64_t>(size));
    }
    std::memcpy(buffer, data.data() + position, count);
    position += count;
    readCount += count;
}

void MemoryStream::write(const void* buffer, std::uint32_t count)
{
    if (count == 0)
        return;
    // The read position is 32 bits wide; never hold bytes it could not reach.
    if (static_cast<std::uint64_t>(data.size()) + count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("memory stream larger than 4 GiB");
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // Growing may move the storage, so a pointer from unreadBytes does not outlive a write, and
    // the source must not lie within this stream's own data.
    data.insert(data.end(), bytes, bytes + count);
    writeCount += count;
}

void MemoryStream::skip(std::uint32_t count)
{
    // Saturate instead of wrapping, so a huge skip can never land back inside the data.
    const std::uint64_t target = static_cast<std::uint64_t>(position) + count;
    // No end check happens here, unlike in the base version: passing the end shows up as a failure
    // at the next read of at least one byte.
    position = static_cast<std::uint32_t>(std::min<std::uint64_t>(target, std::numeric_limits<std::uint32_t>::max()));
    readCount += count;
}

const unsigned char* MemoryStream::unreadBytes(std::uint32_t& count) const
{
    const std::uint32_t size = this->size();
    count = position < size ? size - position : 0;
    // size - count is the position capped at the size: with 10 bytes and position 15 the count is
    // 0 and the pointer stands at the end of the data.
    return data.data() + (size - count);
}

void MemoryStream::failShortRead()
{
    // Leaves the position and counter as a short read does, but copies no bytes.
    const std::uint32_t size = this->size();
    const std::uint32_t available = position < size ? size - position : 0;
    position = size;
    readCount += available;
    throw ModelStreamReadException(static_cast<std::int64_t>(size));
}

signed char MemoryStream::readChar()
{
    return static_cast<signed char>(readUChar());
}

unsigned char MemoryStream::readUChar()
{
    // A one-byte read past the end fails where it stands and leaves the position alone.
    if (position >= size())
        throw ModelStreamReadException(static_cast<std::int64_t>(position));
    ++readCount;
    return data[position++];
}

std::int16_t MemoryStream::readShort()
{
    // The number passed to take has to equal the width of the decoded type, because getBigEndian
    // reads that many bytes through the pointer.
    return getBigEndian<std::int16_t>(take(2));
}
std::uint16_t MemoryStream::readUShort()
{
    return getBigEndian<std::uint16_t>(take(2));
}
std::int32_t MemoryStream::readInt()
{
    return getBigEndian<std::int32_t>(take(4));
}
std::uint32_t MemoryStream::readUInt()
{
    return getBigEndian<std::uint32_t>(take(4));
}
float MemoryStream::readFloat()
{
    return std::bit_cast<float>(getBigEndian<std::uint32_t>(take(4)));
}

} // namespace Veyra
