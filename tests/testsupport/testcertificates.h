#pragma once
// Certificates made at test time with OpenSSL (the user links OpenSSL::Crypto): a self-signed
// certificate, or a small certificate authority that issues certificates for given names.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// A certificate and its private key, both PEM.
struct PemCertificate {
    std::string certificate;
    std::string key;
};

namespace detail {

inline std::string PemText(const std::function<void(BIO*)>& write)
{
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

inline void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str())) {
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// A P-256 certificate for commonName, valid from now for a day; signed by the issuer's key, or by
// its own key when issuerKey is null. subjectAltNames is OpenSSL's list form
// ("DNS:localhost,IP:127.0.0.1"); isCa marks a certificate authority.
inline PemCertificate MakeCertificate(const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                                      const std::string& subjectAltNames, bool isCa, X509** keepCert = nullptr,
                                      EVP_PKEY** keepKey = nullptr)
{
    static long serial = 1;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (isCa) {
        AddExtension(cert, issuer ? issuer : cert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, issuer ? issuer : cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (!subjectAltNames.empty())
        AddExtension(cert, issuer ? issuer : cert, NID_subject_alt_name, subjectAltNames);
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    PemCertificate out;
    out.certificate = PemText([cert](BIO* bio) { PEM_write_bio_X509(bio, cert); });
    out.key = PemText([key](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    if (keepCert)
        *keepCert = cert;
    else
        X509_free(cert);
    if (keepKey)
        *keepKey = key;
    else
        EVP_PKEY_free(key);
    return out;
}

} // namespace detail

// A self-signed certificate naming commonName only.
inline PemCertificate MakeSelfSigned(const char* commonName)
{
    return detail::MakeCertificate(commonName, nullptr, nullptr, "", false);
}

// A certificate authority of this test run: its own certificate (what a client trusts) and the
// certificates it issues for servers.
class TestCertificateAuthority {
public:
    TestCertificateAuthority()
    {
        _own = detail::MakeCertificate("malvent test authority", nullptr, nullptr, "", true, &_cert, &_key);
    }
    ~TestCertificateAuthority()
    {
        X509_free(_cert);
        EVP_PKEY_free(_key);
    }
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& CertificatePem() const { return _own.certificate; }
    // A server certificate for these names, e.g. Issue("localhost", "DNS:localhost,IP:127.0.0.1").
    PemCertificate Issue(const char* commonName, const std::string& subjectAltNames) const
    {
        return detail::MakeCertificate(commonName, _cert, _key, subjectAltNames, false);
    }

private:
    PemCertificate _own;
    X509* _cert = nullptr;
    EVP_PKEY* _key = nullptr;
};

} // namespace TestSupport
