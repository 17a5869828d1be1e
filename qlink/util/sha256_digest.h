#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

// A SHA-256 accumulator over the crypto library. Owned by its caller and used by one thread at
// a time; copies carry the running hash state and the last result.
class SHA256Digest {
public:
    SHA256Digest();
    SHA256Digest(const SHA256Digest& other);
    SHA256Digest(SHA256Digest&& other) noexcept;
    SHA256Digest& operator=(const SHA256Digest& other);
    SHA256Digest& operator=(SHA256Digest&& other) noexcept;
    ~SHA256Digest();

    void Update(const std::string& text);
    void Update(const void* data, size_t length);
    // Finishes the hash and returns it as 64 lower-case hex characters; the accumulator then
    // starts a new hash.
    std::string GetDigest();
    // The 32 raw bytes of the last finished hash.
    const unsigned char* Result() const { return result_; }
    void Reset();

private:
    void Init();
    void Final();

    evp_md_ctx_st* ctx_ = nullptr;
    unsigned char result_[32] = {};
};
