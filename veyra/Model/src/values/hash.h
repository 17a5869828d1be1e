#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Veyra {

class MBlock;
class MemoryStream;

// A digest over the stream image of model values; the model fingerprints objects with it.
// Owned by whoever hashes; an object may hash several streams in turn, one thread at a time.
class IHashAlgorithm {
public:
    virtual ~IHashAlgorithm() = default;

    // Digest of every byte the stream holds, from its start.
    virtual MBlock hash(MemoryStream& stream) = 0;
    // Length of the digest in bytes.
    virtual uint32_t digestSize() const = 0;
};

// 32-bit FNV-1a with each byte sign-extended before the XOR: devices and stored fingerprints compare
// against exactly this, so bytes from 0x80 up deliberately differ from published FNV-1a. Stateless.
class Hashfnv1a : public IHashAlgorithm {
public:
    static constexpr uint32_t kOffsetBasis = 0x811C9DC5u;
    static constexpr uint32_t kPrime = 0x01000193u;

    // Every byte the stream holds, whatever its read position; the stream is not moved.
    MBlock hash(MemoryStream& stream) override;
    uint32_t digestSize() const override { return 4; }

    // Continues a hash over more bytes (start from kOffsetBasis).
    static uint32_t update(uint32_t h, const unsigned char* data, std::size_t size);
    // The 4 digest bytes, most significant first.
    static std::array<unsigned char, 4> digest(const unsigned char* data, std::size_t size);
};

// MD5 (RFC 1321), through OpenSSL's digest interface; each hash starts afresh.
// Owns its digest context; one thread at a time.
class Hashmd5 : public IHashAlgorithm {
public:
    Hashmd5();
    ~Hashmd5() override;
    Hashmd5(const Hashmd5&) = delete;
    Hashmd5& operator=(const Hashmd5&) = delete;

    // Rewinds the stream and reads it to its end in 64-byte blocks.
    MBlock hash(MemoryStream& stream) override;
    uint32_t digestSize() const override { return 16; }

    // Piecewise use: reset, feed bytes, take the 16 digest bytes in the standard order.
    void reset();
    void update(const unsigned char* data, std::size_t size);
    std::array<unsigned char, 16> finish();

    static std::array<unsigned char, 16> digest(const unsigned char* data, std::size_t size);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace Veyra
