/*
 * Computes the two fingerprints, a 32-bit FNV-1a variant and MD5, over raw bytes or a whole
 * MemoryStream. The FNV side is stateless and looks at the stream's bytes in place. The MD5 side
 * keeps an OpenSSL context and a started flag that ties reset, update and finish together, and it
 * reads the stream through its read position.
 */
#include "values/hash.h"

#include "values/modelstream.h"
#include "values/valuetypes.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Veyra {

// ---- Hashfnv1a -------------------------------------------------------------------------------------------

uint32_t Hashfnv1a::update(uint32_t h, const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        // Widened as a signed char: 0x80 enters as 0xFFFFFF80. Stored fingerprints depend on it.
        const auto widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[i])));
        h = (h ^ widened) * kPrime;
    }
    return h;
}

std::array<unsigned char, 4> Hashfnv1a::digest(const unsigned char* data, std::size_t size)
{
    // Empty input yields the offset basis itself, the bytes 81 1C 9D C5.
    const uint32_t h = update(kOffsetBasis, data, size);
    return {static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
            static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h)};
}

MBlock Hashfnv1a::hash(MemoryStream& stream)
{
    const std::vector<unsigned char>& bytes = stream.getData();
    const auto out = digest(bytes.data(), bytes.size());
    return MBlock(out.data(), out.size());
}

// ---- Hashmd5 ---------------------------------------------------------------------------------------------

struct Hashmd5::Context {
    EVP_MD_CTX* evp = nullptr;
    // True between reset and finish; update and finish start a digest themselves when it is false.
    bool started = false;
};

Hashmd5::Hashmd5() : m_context(std::make_unique<Context>())
{
    m_context->evp = EVP_MD_CTX_new();
    if (!m_context->evp)
        throw std::bad_alloc();
}

Hashmd5::~Hashmd5()
{
    EVP_MD_CTX_free(m_context->evp);
}

namespace {

// Fetched once: EVP_md5() makes the provider look the digest up again at every start.
const EVP_MD* md5Digest()
{
    // Initialised on the first call, once even with several threads, and kept for the life of the
    // process. If the fetch returns null, EVP_md5() serves instead.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
}

} // namespace

void Hashmd5::reset()
{
    // Starting again discards whatever an unfinished digest had taken in.
    if (EVP_DigestInit_ex(m_context->evp, md5Digest(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    m_context->started = true;
}

void Hashmd5::update(const unsigned char* data, std::size_t size)
{
    if (!m_context->started)
        reset();
    // Zero bytes are skipped, so a null pointer with size 0 is accepted.
    if (size > 0 && EVP_DigestUpdate(m_context->evp, data, size) != 1)
        throw std::runtime_error("MD5 update failed");
}

std::array<unsigned char, 16> Hashmd5::finish()
{
    if (!m_context->started)
        reset();
    std::array<unsigned char, 16> out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->evp, out.data(), &length) != 1 || length != out.size())
        throw std::runtime_error("MD5 final failed");
    // The context is spent after the final step; clearing the flag makes the next update begin a
    // new digest.
    m_context->started = false;
    return out;
}

MBlock Hashmd5::hash(MemoryStream& stream)
{
    // Always from the first byte: a stream that was partly read before is still hashed whole.
    stream.clear();
    // The loop takes total - bytesRead() as the bytes left, which holds only if the counter starts
    // at zero.
    stream.setBytesRead(0);
    const uint32_t total = stream.size();

    reset();
    unsigned char block[64];
    while (total - stream.bytesRead() >= sizeof block) {
        stream.read(block, sizeof block);
        update(block, sizeof block);
    }
    // Between 0 and 63 bytes remain: a stream of 150 bytes gives two blocks and a rest of 22.
    const uint32_t rest = total - stream.bytesRead();
    stream.read(block, rest);
    update(block, rest);

    const auto out = finish();
    return MBlock(out.data(), out.size());
}

std::array<unsigned char, 16> Hashmd5::digest(const unsigned char* data, std::size_t size)
{
    Hashmd5 md5;
    md5.reset();
    md5.update(data, size);
    return md5.finish();
}

} // namespace Veyra
