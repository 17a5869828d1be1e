/*
 * Wraps an OpenSSL digest context so that data can be hashed in pieces and read back as hex or raw
 * bytes. Finishing copies the hash into the result buffer before the context restarts, so the raw
 * bytes survive the reset. Each object frees its own context, and a moved-from object has none
 * until it is initialised again.
 */
#include "util/sha256_digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <utility>

SHA256Digest::SHA256Digest() : ctx_(EVP_MD_CTX_new())
{
    Init();
}

// The copy gets a context of its own, so both objects can go on hashing independently.
SHA256Digest::SHA256Digest(const SHA256Digest& other) : ctx_(EVP_MD_CTX_new())
{
    if (ctx_ && other.ctx_)
        EVP_MD_CTX_copy_ex(ctx_, other.ctx_);
    std::memcpy(result_, other.result_, sizeof result_);
}

SHA256Digest::SHA256Digest(SHA256Digest&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr))
{
    std::memcpy(result_, other.result_, sizeof result_);
}

SHA256Digest& SHA256Digest::operator=(const SHA256Digest& other)
{
    if (this != &other) {
        if (ctx_ && other.ctx_)
            EVP_MD_CTX_copy_ex(ctx_, other.ctx_);
        std::memcpy(result_, other.result_, sizeof result_);
    }
    return *this;
}

SHA256Digest& SHA256Digest::operator=(SHA256Digest&& other) noexcept
{
    if (this != &other) {
        // Swapping leaves the old context with the source, whose destructor frees it.
        std::swap(ctx_, other.ctx_);
        std::memcpy(result_, other.result_, sizeof result_);
    }
    return *this;
}

SHA256Digest::~SHA256Digest()
{
    EVP_MD_CTX_free(ctx_);
}

void SHA256Digest::Init()
{
    // An existing context is reused; a new one is made only where there is none, as after a move.
    if (!ctx_)
        ctx_ = EVP_MD_CTX_new();
    if (ctx_)
        EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
}

void SHA256Digest::Final()
{
    if (!ctx_)
        return;
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, result_, &length);
}

void SHA256Digest::Update(const std::string& text)
{
    Update(text.data(), text.size());
}

void SHA256Digest::Update(const void* data, size_t length)
{
    if (!data || length == 0 || !ctx_)
        return;
    EVP_DigestUpdate(ctx_, data, length);
}

std::string SHA256Digest::GetDigest()
{
    Final();
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (size_t i = 0; i < 32; ++i) {
        // High nibble first: byte 0xA7 becomes "a7".
        out[2 * i] = hex[result_[i] >> 4];
        out[2 * i + 1] = hex[result_[i] & 0x0f];
    }
    Reset();
    return out;
}

void SHA256Digest::Reset()
{
    Init();
}
