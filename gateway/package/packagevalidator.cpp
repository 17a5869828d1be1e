/*
 * Checks an unpacked package in a fixed order: the signature over the manifest's raw bytes, then
 * the manifest's JSON, then the MD5 of the script and of each listed file. ReadManifest is the
 * gate, as no JSON is parsed until the signature has matched. It drives a SignatureValidator
 * through Init, Update and VerifyFinal, in that order and with a new object for each manifest. The
 * name and case-insensitive comparison helpers also serve the archive extraction, so a change to
 * them affects both paths.
 */
#include "package/packagevalidator.h"

#include "abslog.h"

#include "qlink/util/filechecksum.h"

#include <json/reader.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <locale>
#include <memory>

namespace fs = std::filesystem;

const char* const UpgradeFailureTexts[5] = {"Http Download Error", "Invalid Firmware File", "Validation Error",
                                            "Script Error", "Quenta Error"};

// Measures the file by seeking to its end, then reads it in one piece. On failure the reason is
// logged; text is untouched unless the read itself came up short.
bool ReadFileToString(const std::string& path, std::string& text, uint64_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ABSLoggable::GetInstance(WARNING) << "Unable to open file file: " << path << "endabsl";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // A failed tellg gives -1, so this covers an unmeasurable file as well as an empty one.
    if (size <= 0) {
        ABSLoggable::GetInstance(WARNING) << path << " is 0 sized"
                                          << "endabsl";
        return false;
    }
    // Tested before the string is sized, so an oversized file costs no memory. A file of exactly
    // the limit passes.
    if (static_cast<uint64_t>(size) > limit) {
        ABSLoggable::GetInstance(WARNING)
            << path << " is larger than " << static_cast<unsigned long long>(limit) << " bytes"
            << "endabsl";
        return false;
    }
    text.assign(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    // Fewer bytes than measured, as when the file shrinks in between, count as a failure.
    if (in.gcount() != size) {
        ABSLoggable::GetInstance(WARNING) << "Unable to open file file: " << path << "endabsl";
        return false;
    }
    return true;
}

// Judges the text of the name alone and does not touch the disk. "fw/app.bin" and "a..b" pass;
// "/etc/x", "../x" and "C:x" do not. "a/../b" is refused too, although it would resolve to a place
// inside.
bool IsPackageName(const std::string& name)
{
    // A NUL is refused because calls taking C strings would stop at it and open another name than
    // the one checked.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find('\0') != std::string::npos)
        return false;
    const fs::path path(name);
    // A drive prefix is no root path on POSIX systems, so the colon is looked for by hand.
    if (path.has_root_path() || (name.size() >= 2 && name[1] == ':'))
        return false;
    for (const auto& element : path)
        if (element == "..")
            return false;
    return true;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b)
{
    // Equal lengths let one index serve both strings in the loop.
    if (a.size() != b.size())
        return false;
    const std::locale locale;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale))
            return false;
    return true;
}

// ---------------------------------------------------------------- signature

SignatureValidator::SignatureValidator(const SignatureInfo& info)
{
    // The constructor cannot return a failure, so an unsupported algorithm is only logged here and
    // Init refuses the object later.
    if (info.algorithm == "RS256")
        _digest = EVP_sha256();
    else if (info.algorithm == "RS512")
        _digest = EVP_sha512();
    else if (info.algorithm == "RS384")
        _digest = EVP_sha384();
    else
        ABSLoggable::GetInstance(CRITICAL) << "Digest Algorithm '" << info.algorithm << "' not supported"
                                           << "endabsl";
    _context = EVP_MD_CTX_new();
    // The length is bounded before it is narrowed to int. The BIO reads the key text in place
    // without copying it, so the key is parsed here, while info is still alive.
    if (info.publicKey.size() <= kMaxSignatureBytes)
        _memory = BIO_new_mem_buf(info.publicKey.data(), static_cast<int>(info.publicKey.size()));
    if (_memory) {
        EVP_PKEY* key = PEM_read_bio_PUBKEY(_memory, nullptr, nullptr, nullptr);
        // Only an RSA key signs packages (PKCS#1 v1.5): any other kind reads as no key.
        if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
            _rsaKey = key;
        else
            EVP_PKEY_free(key);
    }
    // Both members name the same key, and the destructor frees it once, through _keyObject.
    _keyObject = _rsaKey;
}

// OpenSSL's free functions accept null, so an object whose construction stopped halfway is
// released the same way.
SignatureValidator::~SignatureValidator()
{
    EVP_MD_CTX_free(_context);
    BIO_free(_memory);
    EVP_PKEY_free(_keyObject);
}

// Turns whatever the constructor could not set up into false, then starts the verification. It
// must succeed before Update is called.
bool SignatureValidator::Init()
{
    if (!_memory) {
        ABSLoggable::GetInstance(CRITICAL) << "SSL BIO Memory allocation failed"
                                           << "endabsl";
        return false;
    }
    if (!_rsaKey) {
        ABSLoggable::GetInstance(CRITICAL) << "Validator Key cannot be loaded"
                                           << "endabsl";
        return false;
    }
    if (!_keyObject || !_digest || !_context) {
        ABSLoggable::GetInstance(WARNING) << "EVP_PKEY generation failed"
                                          << "endabsl";
        return false;
    }
    // Set by EVP_DigestVerifyInit and owned by _context, so it is not freed here.
    EVP_PKEY_CTX* keyContext = nullptr;
    // The padding can only be chosen once the first call has produced keyContext, hence the order
    // of the two conditions.
    if (EVP_DigestVerifyInit(_context, &keyContext, _digest, nullptr, _keyObject) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) > 0) {
        ABSLoggable::GetInstance(INFO) << "Digest Verify Init success"
                                       << "endabsl";
        return true;
    }
    ABSLoggable::GetInstance(CRITICAL) << "Digest Verify init failed"
                                       << "endabsl";
    return false;
}

bool SignatureValidator::Update(const std::string& bytes)
{
    if (EVP_DigestVerifyUpdate(_context, bytes.data(), bytes.size()) == 1) {
        ABSLoggable::GetInstance(INFO) << "Digest Verify update is success"
                                       << "endabsl";
        return true;
    }
    ABSLoggable::GetInstance(CRITICAL) << "Digest Verify Upgate failed"
                                       << "endabsl";
    return false;
}

// The return value says whether the check ran, matched says what it found, and a caller needs
// both. A result of 1 gives true with matched set, 0 gives true with matched cleared, and anything
// else gives false with matched cleared.
bool SignatureValidator::VerifyFinal(const std::string& signature, bool& matched)
{
    const int result =
        EVP_DigestVerifyFinal(_context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
    bool ran = true;
    matched = result == 1;
    if (result == 1) {
        ABSLoggable::GetInstance(INFO) << "Signature verification matched"
                                       << "endabsl";
    } else if (result == 0) {
        ABSLoggable::GetInstance(WARNING) << "Signature Authentication failed"
                                          << "endabsl";
    } else {
        ABSLoggable::GetInstance(CRITICAL) << "Signature verification failed"
                                           << "endabsl";
        ran = false;
    }
    ABSLoggable::GetInstance(INFO) << "Digest Verify Final is success"
                                   << "endabsl";
    return ran;
}

// ---------------------------------------------------------------- package

bool PackageValidator::Validate(const std::string& folder, const SignatureInfo& info, PackageManifest& manifest)
{
    const fs::path root(folder);
    if (!ReadManifest(root, info, manifest))
        return false;
    // Reached only with a manifest whose signature matched, so the names and checksums used from
    // here on are the signed ones.
    if (!VerifyChecksum(root, manifest.script))
        return false;
    for (const auto& file : manifest.files)
        if (!VerifyChecksum(root, file))
            return false;
    return true;
}

// Reads both files, verifies, then parses. The manifest is filled only after the signature
// matched, but a parsing failure can leave it partly filled, so its content counts only when this
// returns true.
bool PackageValidator::ReadManifest(const fs::path& folder, const SignatureInfo& info, PackageManifest& manifest)
{
    const std::string signaturePath = (folder / "Manifest.json.sig").string();
    std::string signature;
    if (!ReadFileToString(signaturePath, signature, kMaxSignatureBytes)) {
        ABSLoggable::GetInstance(WARNING) << "PackageValidator: Failed to read " << signaturePath << "endabsl";
        return false;
    }
    const std::string manifestPath = (folder / "Manifest.json").string();
    std::string text;
    if (!ReadFileToString(manifestPath, text, kMaxManifestBytes)) {
        ABSLoggable::GetInstance(WARNING) << "PackageValidator: Failed to read " << manifestPath << "endabsl";
        return false;
    }
    bool matched = false;
    {
        // The inner block releases the OpenSSL objects before the parsing starts.
        SignatureValidator validator(info);
        // The signature covers the bytes exactly as read, so even a changed blank in the manifest
        // breaks it.
        if (!validator.Init() || !validator.Update(text) || !validator.VerifyFinal(signature, matched)) {
            ABSLoggable::GetInstance(ERROR) << "FW Signature verification error"
                                            << "endabsl";
            return false;
        }
    }
    if (!matched) {
        ABSLoggable::GetInstance(ERROR) << "FW Signature verification failed"
                                        << "endabsl";
        return false;
    }
    ABSLoggable::GetInstance(INFO) << "FW Signature verification successful"
                                   << "endabsl";
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    // The reader recurses for each nested level, so this bounds the stack a deeply nested manifest
    // can use.
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    // Past the depth limit the reader throws rather than answer false.
    try {
        // Parses the same string that was verified. Reading the file again here could bring in
        // bytes the signature never covered.
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception& error) {
        errors = error.what();
    }
    // Looking up a member by name in an array or a plain value would throw, so the type is tested
    // first.
    if (parsed && root.isObject()) {
        // The results of these three reads are ignored, which makes the fields optional: a missing
        // version leaves manifest.version as it was. Only script and files decide the outcome.
        ReadString(root["version"], manifest.version);
        ReadString(root["minversion"], manifest.minversion);
        ReadStringList(root["classname"], manifest.classname);
        const bool script = ReadFileEntry(root["script"], manifest.script);
        const bool files = ReadFileEntries(root["files"], manifest.files);
        if (script && files)
            return true;
    }
    ABSLoggable::GetInstance(ERROR) << "PackageValidator: Parsing Manifest failed"
                                    << "endabsl";
    return false;
}

bool PackageValidator::VerifyChecksum(const fs::path& folder, const ManifestFile& entry)
{
    const fs::path path = folder / entry.name;
    // A listed name must stay inside the package's folder.
    std::string computed;
    // The name is tested first, so a file outside the folder is never opened. Joining alone would
    // not hold it in: an absolute name replaces the folder in the joined path.
    if (!IsPackageName(entry.name) || !GetFileChecksum(path.string(), computed)) {
        ABSLoggable::GetInstance(ERROR) << "PackageValidator: checksum computation failed for " << path.string()
                                        << "endabsl";
        return false;
    }
    if (EqualsIgnoreCase(entry.checksum, computed))
        return true;
    ABSLoggable::GetInstance(ERROR) << "PackageValidator: checksum verification for " << path.string() << "endabsl";
    return false;
}

// An empty string counts as missing, and the target is changed only on success.
bool PackageValidator::ReadString(const Json::Value& value, std::string& target)
{
    if (!value.isString() || value.asString().empty())
        return false;
    target = value.asString();
    return true;
}

// Appends without clearing the target, and elements before a bad one stay in it: ["a", 5, "b"]
// returns false with "a" added.
bool PackageValidator::ReadStringList(const Json::Value& value, std::list<std::string>& target)
{
    if (!value.isArray())
        return false;
    for (const auto& element : value) {
        std::string text;
        if (!ReadString(element, text))
            return false;
        target.push_back(text);
    }
    return true;
}

// Both fields are required. A missing member of a const value reads as null, which ReadString
// refuses.
bool PackageValidator::ReadFileEntry(const Json::Value& value, ManifestFile& target)
{
    if (!value.isObject())
        return false;
    return ReadString(value["name"], target.name) && ReadString(value["checksum"], target.checksum);
}

bool PackageValidator::ReadFileEntries(const Json::Value& value, std::list<ManifestFile>& target)
{
    // The list is held to the same setting as the archive's entry count, before any element is
    // copied. An empty array is accepted and adds nothing.
    if (!value.isArray() || value.size() > ConfigManager::GetInstance()->GetMaxPackageEntries())
        return false;
    for (const auto& element : value) {
        ManifestFile file;
        if (!ReadFileEntry(element, file))
            return false;
        target.push_back(file);
    }
    return true;
}
