#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace Veyra {

class AttributeBase;
class ModelStream;

// The attributes of one model stream that every device read from it holds alike: each record is
// read once, by the first device, and later devices take the same attribute (an object copies it
// when it changes it, AttributeTable). Records are known by where they lie in the stream, so a
// pool serves one stream whose bytes do not change while the pool lives; any other stream reads
// as usual. Owned jointly by the stream's owner and by the objects sharing its attributes; used
// by one reader at a time, its attributes read by any thread.
class SharedAttributes {
public:
    using Reader = std::function<std::unique_ptr<AttributeBase>()>;

    // For the stream as it is now, its read position at the start.
    explicit SharedAttributes(const ModelStream& stream);
    SharedAttributes(const SharedAttributes&) = delete;
    SharedAttributes& operator=(const SharedAttributes&) = delete;
    ~SharedAttributes();

    // The attribute whose record starts at the stream's read position, the stream left past the
    // record: the one read there before, or the one `read` reads now, kept for the next device.
    // Null when the stream is not the pool's (nothing read then).
    const AttributeBase* take(ModelStream& stream, const Reader& read);
    std::size_t size() const { return records.size(); }

private:
    struct Record {
        std::unique_ptr<AttributeBase> attribute;
        std::uint32_t length = 0;
    };

    const ModelStream* stream;
    // The stream's bytes when the pool was made: a stream written to since is no longer the pool's.
    const unsigned char* begin = nullptr;
    std::uint32_t total = 0;
    std::unordered_map<const unsigned char*, Record> records;
};

} // namespace Veyra
