#pragma once
// Firmware packages made at test time: an RSA key pair, a manifest signed with it, and zip
// archives holding whatever entries a test wants (good ones and hostile ones).

#include "qlink/util/filechecksum.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <zip.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace GatewayTest {

// An RSA key pair of this test run: the PEM public key for the settings, signatures by the
// private key.
class SigningKey {
public:
    SigningKey() : _key(EVP_RSA_gen(2048)) {}
    ~SigningKey() { EVP_PKEY_free(_key); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string PublicPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, _key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string text(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return text;
    }
    // RSASSA-PKCS1-v1_5 with the named digest, as raw bytes.
    std::string Sign(const std::string& bytes, const EVP_MD* digest = EVP_sha256()) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        std::size_t size = 0;
        std::string signature;
        if (EVP_DigestSignInit(context, nullptr, digest, nullptr, _key) == 1 &&
            EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size()) == 1) {
            signature.resize(size);
            EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            signature.resize(size);
        }
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY* _key;
};

inline std::string Md5(const std::string& bytes)
{
    MD5Digest digest;
    digest.Update(bytes);
    return digest.GetDigest();
}

// One entry of an archive: a file, a folder ("name/"), or a link.
struct ZipEntry {
    std::string name;
    std::string content;
    bool link = false;
};

// Writes a zip archive with these entries, in this order; deflated.
inline void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open");
    // libzip writes an archive without entries as no file at all: a hand-made empty one instead.
    if (entries.empty()) {
        zip_discard(archive);
        const std::string empty("PK\x05\x06" + std::string(18, '\0'));
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(empty.data(), 1, empty.size(), file);
        fclose(file);
        return;
    }
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (!entry.name.empty() && entry.name.back() == '/') {
            index = zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            char* copy = static_cast<char*>(malloc(entry.content.size() + 1));
            memcpy(copy, entry.content.data(), entry.content.size());
            zip_source_t* source = zip_source_buffer(archive, copy, entry.content.size(), 1);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            throw std::runtime_error("zip entry " + entry.name);
        if (entry.link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close");
}

// The entries of a good package: a manifest listing the script and one further file, its
// signature, the script and the file.
struct PackageParts {
    std::string manifest;
    std::string signature;
    std::vector<ZipEntry> files; // script and further files
};

inline std::string Manifest(const std::string& scriptChecksum, const std::string& filesJson,
                            const std::string& extra = "\"version\": \"1.2.3\", \"minversion\": \"1.0.0\", "
                                                       "\"classname\": [\"Speaker.A\", \"Speaker.B\"], ")
{
    return "{ // a package of the tests\n  " + extra + "\"script\": {\"name\": \"upgrade.js\", \"checksum\": \"" +
           scriptChecksum + "\"},\n  \"files\": " + filesJson + "\n}\n";
}

} // namespace GatewayTest
