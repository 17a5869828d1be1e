#pragma once

#include "values/modelstream.h"

#include <cstdint>
#include <vector>

namespace VeyraTest {

// A memory stream that reports an older format version, as a record of an earlier writer
// would be read. Owned by the test that makes it.
class VersionedStream : public Veyra::MemoryStream {
public:
    explicit VersionedStream(std::uint32_t version) : version(version) {}
    VersionedStream(std::uint32_t version, const std::vector<unsigned char>& bytes) : version(version)
    {
        write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    std::uint32_t property(std::int32_t index) const override
    {
        return index == 0 ? version : MemoryStream::property(index);
    }

private:
    std::uint32_t version;
};

} // namespace VeyraTest
