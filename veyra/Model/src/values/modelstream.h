#pragma once

#include "values/valuetypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Veyra {

class AnyValue;
using ValueMap = std::map<std::string, AnyValue>;

// The big-endian binary stream in which every model record is written. On its own it
// stores nothing and only counts bytes (to size a record); MemoryStream holds the bytes.
// Plain object, no locks: one thread at a time.
class ModelStream {
public:
    // Format version reported by property(0); readers test it before optional fields.
    static constexpr std::uint32_t FormatVersion = 14;

    ModelStream() = default;
    ModelStream(const ModelStream&) = default;
    ModelStream& operator=(const ModelStream&) = default;

    virtual void read(void* buffer, std::uint32_t count);
    virtual void write(const void* buffer, std::uint32_t count);
    virtual void flush();
    // 0: format version (14); 1: string encoding (0, length-prefixed); other: 0xFFFFFFFF.
    virtual std::uint32_t property(std::int32_t index) const;
    virtual void skip(std::uint32_t count);
    // The bytes not read yet, when the stream holds them (a memory stream; null and 0 otherwise),
    // so that a reader can tell a record it has read before and skip it.
    virtual const unsigned char* unreadBytes(std::uint32_t& count) const;
    virtual ~ModelStream();

    virtual signed char readChar();
    virtual unsigned char readUChar();
    virtual std::int16_t readShort();
    virtual std::uint16_t readUShort();
    virtual std::int32_t readInt();
    virtual std::uint32_t readUInt();
    virtual std::int64_t readInt64();
    virtual std::uint64_t readUInt64();
    virtual float readFloat();
    virtual double readDouble();
    virtual void readString(std::string& target);
    // Reads the next string when it is this text and the stream holds its bytes (unreadBytes):
    // true, the text past. Otherwise false and nothing read.
    bool skipStringIf(const std::string& text);
    virtual void readBlock(MBlock& target);

    virtual void writeChar(signed char value);
    virtual void writeUChar(unsigned char value);
    virtual void writeShort(std::int16_t value);
    virtual void writeUShort(std::uint16_t value);
    virtual void writeInt(std::int32_t value);
    virtual void writeUInt(std::uint32_t value);
    virtual void writeInt64(std::int64_t value);
    virtual void writeUInt64(std::uint64_t value);
    virtual void writeFloat(float value);
    virtual void writeDouble(double value);
    virtual void writeString(const std::string& value);
    virtual void writeBlock(const MBlock& value);

    // Reads bytes up to and including the delimiter.
    virtual void readLine(std::string& target, char delimiter);

    // Compound forms, all built on the operations above.
    void readStringVector(std::vector<std::string>& target);
    void writeStringVector(const std::vector<std::string>& value);
    void readStringTable(std::vector<std::vector<std::string>>& target);
    void readBoolVector(std::vector<bool>& target);
    void readValueMap(ValueMap& target);
    void writeValueMap(const ValueMap& value);

    // A bool is one byte, 0x01 or 0x00; any non-zero byte reads as true.
    bool readBool() { return readUChar() != 0; }
    void writeBool(bool value) { writeUChar(value ? 1 : 0); }

    std::uint32_t bytesRead() const { return readCount; }
    std::uint32_t bytesWritten() const { return writeCount; }
    // Sets the read counter and returns the previous value.
    std::uint32_t setBytesRead(std::uint32_t value);

protected:
    std::uint32_t readCount = 0;  // wraps at 2^32
    std::uint32_t writeCount = 0; // wraps at 2^32
};

// The model stream over bytes in memory: writes append, reads advance a read position.
// Owned by whoever serialises; one thread at a time.
class MemoryStream : public ModelStream {
public:
    explicit MemoryStream(std::uint32_t capacity = 0);

    void read(void* buffer, std::uint32_t count) override;
    void write(const void* buffer, std::uint32_t count) override;
    void skip(std::uint32_t count) override;
    const unsigned char* unreadBytes(std::uint32_t& count) const override;

    signed char readChar() override;
    unsigned char readUChar() override;
    std::int16_t readShort() override;
    std::uint16_t readUShort() override;
    std::int32_t readInt() override;
    std::uint32_t readUInt() override;
    float readFloat() override;

    std::uint32_t size() const { return static_cast<std::uint32_t>(data.size()); }
    // Rewinds the read position; the bytes and the counters stay.
    void clear() { position = 0; }

    std::uint32_t getPosition() const { return position; }
    const std::vector<unsigned char>& getData() const { return data; }

private:
    // Takes k bytes at the read position, or fails as a short read does. Inline: a device's model
    // is read a few numbers at a time.
    const unsigned char* take(std::uint32_t k)
    {
        if (static_cast<std::uint64_t>(position) + k > data.size()) [[unlikely]]
            failShortRead();
        const unsigned char* at = data.data() + position;
        position += k;
        readCount += k;
        return at;
    }
    // What a short read leaves: the position at the end, what was there counted as read; throws.
    [[noreturn]] void failShortRead();

    std::uint32_t position = 0;
    std::vector<unsigned char> data;
};

} // namespace Veyra
