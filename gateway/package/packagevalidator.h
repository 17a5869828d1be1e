#pragma once

#include "configmanager.h"

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

struct evp_md_ctx_st;
struct evp_pkey_st;
struct bio_st;
struct evp_md_st;

struct ManifestFile {
    std::string name;
    std::string checksum;
};

// What a package's "Manifest.json" says: read only after its signature has been verified.
struct PackageManifest {
    std::string version;
    std::string minversion;
    std::list<std::string> classname;
    ManifestFile script;
    std::list<ManifestFile> files;
};

// The texts an upgrade reports for its failure codes (1: the package does not unpack, 2: it does
// not validate); the others are kept for the codes' numbering.
extern const char* const UpgradeFailureTexts[5];

// The longest manifest and signature files read.
constexpr uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr uint64_t kMaxSignatureBytes = 64 * 1024;

// A whole file in binary mode; false (and a WARNING) when it cannot be opened, is empty, or is
// larger than the limit.
bool ReadFileToString(const std::string& path, std::string& text, uint64_t limit = kMaxManifestBytes);

// A relative name inside a package's folder: not empty, no root or drive, no leading backslash,
// no ".." element, no NUL. Every name of an archive, a manifest or a script passes this first.
bool IsPackageName(const std::string& name);

// Same length and the same characters once each is upper-cased in the global locale.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// Checks an RSASSA-PKCS1-v1_5 signature with the algorithm ("RS256", "RS384", "RS512") and PEM
// public key of the settings. Lives for one check; one thread.
class SignatureValidator {
public:
    explicit SignatureValidator(const SignatureInfo& info);
    ~SignatureValidator();
    SignatureValidator(const SignatureValidator&) = delete;
    SignatureValidator& operator=(const SignatureValidator&) = delete;

    bool Init();
    bool Update(const std::string& bytes);
    // True when the check ran; matched tells whether the signature is good.
    bool VerifyFinal(const std::string& signature, bool& matched);

private:
    evp_md_ctx_st* _context = nullptr;
    evp_pkey_st* _keyObject = nullptr;
    bio_st* _memory = nullptr;
    evp_pkey_st* _rsaKey = nullptr; // the key read from the PEM text, when it is an RSA key
    const evp_md_st* _digest = nullptr;
};

// Proves an unpacked package genuine: the manifest's signature with the settings' key, then the
// MD5 of the script and of every listed file. Holds no state.
class PackageValidator {
public:
    bool Validate(const std::string& folder, const SignatureInfo& info, PackageManifest& manifest);
    bool ReadManifest(const std::filesystem::path& folder, const SignatureInfo& info, PackageManifest& manifest);
    bool VerifyChecksum(const std::filesystem::path& folder, const ManifestFile& entry);

    static bool ReadString(const Json::Value& value, std::string& target);
    static bool ReadStringList(const Json::Value& value, std::list<std::string>& target);
    static bool ReadFileEntry(const Json::Value& value, ManifestFile& target);
    static bool ReadFileEntries(const Json::Value& value, std::list<ManifestFile>& target);
};
