#pragma once
// MD5Digest accumulates an MD5 over fed bytes; GetFileChecksum gives a whole file's MD5 as text.
// An MD5Digest belongs to one thread at a time; GetFileChecksum may be called from any thread.

#include <string>

#include "qlink_export.h"
struct evp_md_ctx_st;

// MD5 accumulator over the crypto library; finish with GetDigest, then Reset before reuse.
class QLINK_API MD5Digest {
public:
    MD5Digest();
    ~MD5Digest();
    MD5Digest(const MD5Digest&) = delete;
    MD5Digest& operator=(const MD5Digest&) = delete;

    void Reset();
    void Update(const char* data, unsigned long long length);
    void Update(const std::string& text);
    // 32 lower-case hexadecimal characters of the digest; finishes the context.
    std::string GetDigest();

private:
    void Init();
    void Final();

    evp_md_ctx_st* _context;
    unsigned char _digest[16];
};

// MD5 of the whole file at `path` into `checksum` (32 lower-case hex characters).
// False when the file cannot be opened; `checksum` is then left as it was.
QLINK_API bool GetFileChecksum(const std::string& path, std::string& checksum);
