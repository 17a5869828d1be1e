/*
 * Computes MD5 sums over fed bytes through OpenSSL's EVP interface, and over whole files by
 * feeding them in chunks. The constructor starts a computation, Update adds to it in call order,
 * and GetDigest ends it and spells the result in hex. After that the context takes no more data
 * until Reset starts it anew.
 */
#include "util/filechecksum.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

namespace {
constexpr long long kMaxChunk = 524288; // bounds memory for large firmware files
}

MD5Digest::MD5Digest() : _context(EVP_MD_CTX_new()), _digest{}
{
    Init();
}

MD5Digest::~MD5Digest()
{
    EVP_MD_CTX_free(_context);
}

void MD5Digest::Init()
{
    if (_context)
        EVP_DigestInit_ex(_context, EVP_md5(), nullptr);
}

void MD5Digest::Reset()
{
    Init();
}

void MD5Digest::Update(const char* data, unsigned long long length)
{
    if (!data || length == 0 || !_context)
        return;
    EVP_DigestUpdate(_context, data, static_cast<size_t>(length));
}

void MD5Digest::Update(const std::string& text)
{
    if (!text.empty())
        Update(text.data(), text.size());
}

void MD5Digest::Final()
{
    unsigned int size = 0;
    if (_context)
        EVP_DigestFinal_ex(_context, _digest, &size);
}

std::string MD5Digest::GetDigest()
{
    Final();
    static const char hex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = hex[_digest[i] >> 4];
        text[2 * i + 1] = hex[_digest[i] & 0xf];
    }
    return text;
}

bool GetFileChecksum(const std::string& path, std::string& checksum)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    struct stat st;
    // On some platforms a directory can be opened for reading, so it is refused here before any
    // read.
    if (::fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(file);
        return false;
    }
    long long size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::max(0L, std::ftell(file));
    std::fseek(file, 0, SEEK_SET);

    // At least one byte: with an empty buffer the short-read test below could never hold and the
    // loop would not end. A 10-byte file gets 10 bytes, fills them once and stops on the next
    // read, which gives 0.
    std::vector<char> buffer(static_cast<size_t>(std::clamp<long long>(size, 1, kMaxChunk)));
    MD5Digest digest;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        if (n > 0)
            digest.Update(buffer.data(), n);
        if (n < buffer.size())
            break;
    }
    std::fclose(file);
    checksum = digest.GetDigest();
    return true;
}
