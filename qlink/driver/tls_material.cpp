// The driver's TLS material: the texts a host may supply, the self-signed certificate the driver
// makes for itself when it was given none, and their provisioning into the TLS context. The
// generated key never leaves memory.

#include "driver/tls_material.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <system_error>

namespace Quenta {

namespace {

// Ten years of 365.25 days.
constexpr long kCertificateLifetimeSeconds = 315576000;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

// The whole content of a memory BIO as text; false when it cannot be read.
bool ReadBio(BIO* bio, std::string& out)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    if (size <= 0 || !data)
        return false;
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

bool AddEntry(X509_NAME* name, const char* field, const std::string& value)
{
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.c_str()),
                                      -1, -1, 0) == 1;
}

// A version 1 certificate for the GUID, signed with its own key, as PEM; null when made, else
// the log text of the step that failed.
const char* SignedCertificateText(EVP_PKEY* key, const std::string& guid, std::string& out)
{
    Certificate x509(X509_new());
    if (!x509)
        return "QN7844W Unable to allocate certificate";
    X509_set_version(x509.get(), 0); // version 1, no extensions
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), kCertificateLifetimeSeconds);
    X509_set_pubkey(x509.get(), key);
    X509_NAME* name = X509_get_subject_name(x509.get());
    const bool named = AddEntry(name, "C", "US") && AddEntry(name, "ST", "California") &&
                       AddEntry(name, "L", "Berkeley") && AddEntry(name, "O", "Tavrin Audio") &&
                       AddEntry(name, "OU", "Loudspeakers") && AddEntry(name, "OU", "Networked Systems") &&
                       AddEntry(name, "OU", "Device Control") && AddEntry(name, "CN", guid);
    if (!named || X509_set_issuer_name(x509.get(), name) != 1 || X509_sign(x509.get(), key, EVP_sha1()) <= 0)
        return "QN7845W Unable to sign certificate";
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return "QN7846W Unable to create certificate temp file";
    if (PEM_write_bio_X509(bio.get(), x509.get()) != 1)
        return "QN7847W Unable to write certificate to temp file";
    if (!ReadBio(bio.get(), out))
        return "QN7849W Unable to read certificate data";
    return nullptr;
}

// A new 2048-bit RSA key with exponent 65537; null with the log text of the step that failed.
Pkey NewRsaKey(const char*& failure)
{
    PkeyCtx keyContext(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!keyContext) {
        failure = "QN7837W Unable to allocate private key";
        return nullptr;
    }
    EVP_PKEY* generated = nullptr;
    if (EVP_PKEY_keygen_init(keyContext.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(keyContext.get(), 2048) <= 0 ||
        EVP_PKEY_keygen(keyContext.get(), &generated) <= 0 || !generated) {
        failure = "QN7838W Unable to generate RSA key";
        return nullptr;
    }
    return Pkey(generated);
}

// The one key made ahead for the next generation. Any thread, under its lock.
class KeyReserve {
public:
    // The TLS library's initialisation first (with an option: none at all does nothing), so that
    // its clean-up at exit runs after this reserve has waited for its key.
    KeyReserve() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); }

    void Start()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (pending.valid())
            return;
        // Without a thread there is no reserve: the driver makes its key as it always does.
        try {
            pending = std::async(std::launch::async, [] {
                const char* failure = nullptr;
                return NewRsaKey(failure);
            });
        } catch (const std::system_error&) {}
    }

    // The reserved key once made; null when none was reserved or it could not be made.
    Pkey Take()
    {
        std::future<Pkey> taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            taken = std::move(pending);
        }
        return taken.valid() ? taken.get() : nullptr;
    }

private:
    std::mutex lock;
    std::future<Pkey> pending; // waits for its thread when destroyed
};

KeyReserve& Reserve()
{
    static KeyReserve reserve;
    return reserve;
}

} // namespace

void ReserveGeneratedKey()
{
    Reserve().Start();
}

bool MakeSelfSignedCertificate(const std::string& privateKeyPem, const std::string& guid, std::string& certificatePem)
{
    if (guid.empty() || privateKeyPem.empty() || privateKeyPem.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    if (!bio)
        return false;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    return key && SignedCertificateText(key.get(), guid, certificatePem) == nullptr;
}

TlsMaterial::TlsMaterial()
{
    SetLogModuleName("QDRV");
    // Any protocol version the TLS library allows; no compression. Peer verification is each
    // connection's own business.
    context = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls);
    context->set_options(boost::asio::ssl::context::no_compression);
}

TlsMaterial::~TlsMaterial() = default;

void TlsMaterial::LoadFile(const std::string& path, std::string& text, const char* failure)
{
    if (path.empty())
        return;
    std::string content;
    std::ifstream in(path, std::ios::binary);
    if (in)
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    {
        std::lock_guard<std::mutex> guard(lock);
        text = content;
    }
    if (content.empty())
        LogAtLevelWithText(LogLevel::Warning, failure, path);
}

void TlsMaterial::LoadCertificateFile(const std::string& path)
{
    LoadFile(path, certificate, "QN7832W Unable to apply cert from file");
}

void TlsMaterial::LoadPrivateKeyFile(const std::string& path)
{
    LoadFile(path, privateKey, "QN7833W Unable to apply key from file");
}

void TlsMaterial::LoadDhParamsFile(const std::string& path)
{
    LoadFile(path, dhParams, "QN7834W Unable to apply DH params from file");
}

const std::string& TlsMaterial::GetCertificate()
{
    std::lock_guard<std::mutex> guard(lock);
    return certificate;
}

const std::string& TlsMaterial::GetPrivateKey()
{
    std::lock_guard<std::mutex> guard(lock);
    return privateKey;
}

const std::string& TlsMaterial::GetDhParams()
{
    std::lock_guard<std::mutex> guard(lock);
    return dhParams;
}

void TlsMaterial::SetCertificate(const std::string& pem)
{
    std::lock_guard<std::mutex> guard(lock);
    if (&pem != &certificate)
        certificate = pem;
}

void TlsMaterial::SetPrivateKey(const std::string& pem)
{
    std::lock_guard<std::mutex> guard(lock);
    if (&pem != &privateKey)
        privateKey = pem;
}

void TlsMaterial::SetDhParams(const std::string& pem)
{
    std::lock_guard<std::mutex> guard(lock);
    if (&pem != &dhParams)
        dhParams = pem;
}

bool TlsMaterial::HasCertificateAndKey() const
{
    std::lock_guard<std::mutex> guard(lock);
    return !certificate.empty() && !privateKey.empty();
}

void TlsMaterial::Generate(const std::string& guid)
{
    // A reserved key that could not be made is made here again, where a failure is logged.
    Pkey key = Reserve().Take();
    if (!key) {
        const char* failure = nullptr;
        key = NewRsaKey(failure);
        if (!key) {
            LogAtLevel(LogLevel::Warning, failure);
            return;
        }
    }

    // The private key in PEM, PKCS#1 form, written to memory only.
    std::string keyText;
    {
        Bio bio(BIO_new(BIO_s_mem()));
        if (!bio) {
            LogAtLevel(LogLevel::Warning, "QN7840W Unable to create private key wrapper");
            return;
        }
        if (PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
            LogAtLevel(LogLevel::Warning, "QN7841W Unable to write private key to temp file");
            return;
        }
        if (!ReadBio(bio.get(), keyText)) {
            LogAtLevel(LogLevel::Warning, "QN7843W Unable to read private key data");
            return;
        }
    }

    std::string certificateText;
    if (const char* failure = SignedCertificateText(key.get(), guid, certificateText)) {
        LogAtLevel(LogLevel::Warning, failure);
        return;
    }
    {
        // Both texts together: one supplied alone is replaced as well.
        std::lock_guard<std::mutex> guard(lock);
        certificate = std::move(certificateText);
        privateKey = std::move(keyText);
    }
    LogAtLevel(LogLevel::Info, "QN7850I Certificate and key automatically generated");
}

void TlsMaterial::Provision()
{
    std::string certificateText, keyText, dhText;
    {
        std::lock_guard<std::mutex> guard(lock);
        certificateText = certificate;
        keyText = privateKey;
        dhText = dhParams;
    }
    if (certificateText.empty()) {
        LogAtLevel(LogLevel::Notice, "QN7851I TLS certificate not provisioned");
        return;
    }
    if (keyText.empty()) {
        LogAtLevel(LogLevel::Notice, "QN7852I TLS key not provisioned");
        return;
    }
    boost::system::error_code error;
    context->use_certificate(boost::asio::buffer(certificateText), boost::asio::ssl::context::pem, error);
    if (error) {
        LogAtLevelWithText(LogLevel::Error, "QN7853I TLS certificate provisioning failed", error.message());
        return;
    }
    context->use_private_key(boost::asio::buffer(keyText), boost::asio::ssl::context::pem, error);
    if (error) {
        LogAtLevelWithText(LogLevel::Error, "QN7854I TLS key provisioning failed", error.message());
        return;
    }
    provisioned.store(true);
    if (!dhText.empty()) {
        context->use_tmp_dh(boost::asio::buffer(dhText), error);
        if (error) {
            LogAtLevelWithText(LogLevel::Error, "QN7855I TLS DH params provisioning failed", error.message());
            return;
        }
    }
    context->set_options(boost::asio::ssl::context::default_workarounds);
}

} // namespace Quenta
