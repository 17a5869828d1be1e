// The driver's TLS material: the certificate it makes for itself (named for the GUID, over its
// own key, or the one reserved for it), provisioning into the context, and the texts loaded from
// files.

#include "driver/tls_material.h"
#include "log_capture.h"

#include "testsupport/childprocess.h"
#include "testsupport/tempfolder.h"

#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>

using Quenta::TlsMaterial;

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

std::unique_ptr<X509, X509Free> ParseCertificate(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return std::unique_ptr<X509, X509Free>(certificate);
}

std::string CommonName(X509* certificate)
{
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof(name));
    return name;
}

// The bit count and public exponent of a PEM private key; zeros when it does not read as RSA.
std::pair<int, unsigned long> RsaShape(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    std::pair<int, unsigned long> shape{0, 0};
    BIGNUM* exponent = nullptr;
    if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA &&
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1)
        shape = {EVP_PKEY_get_bits(key), BN_get_word(exponent)};
    BN_free(exponent);
    EVP_PKEY_free(key);
    return shape;
}

} // namespace

TEST(TlsMaterial, MakesACertificateForTheGuidOverItsOwnKeyAndProvisionsIt)
{
    LogCapture capture(Quenta::LogLevel::Info);
    TlsMaterial tls;
    EXPECT_FALSE(tls.HasCertificateAndKey());
    tls.Generate("6f1c2d3e-guid");
    ASSERT_TRUE(tls.HasCertificateAndKey());
    EXPECT_TRUE(LogCapture::Has("QN7850I Certificate and key automatically generated"));
    const auto certificate = ParseCertificate(tls.GetCertificate());
    ASSERT_TRUE(certificate);
    EXPECT_EQ(CommonName(certificate.get()), "6f1c2d3e-guid");
    EXPECT_NE(tls.GetPrivateKey().find("BEGIN RSA PRIVATE KEY"), std::string::npos);

    EXPECT_FALSE(tls.IsProvisioned());
    tls.Provision();
    EXPECT_TRUE(tls.IsProvisioned());
    // The context holds the pair: its key fits its certificate.
    EXPECT_EQ(SSL_CTX_check_private_key(tls.Context().native_handle()), 1);

    // Several nodes may share one key: a certificate for another GUID over the same key.
    std::string other;
    ASSERT_TRUE(Quenta::MakeSelfSignedCertificate(tls.GetPrivateKey(), "other-guid", other));
    const auto second = ParseCertificate(other);
    ASSERT_TRUE(second);
    EXPECT_EQ(CommonName(second.get()), "other-guid");
    EXPECT_FALSE(Quenta::MakeSelfSignedCertificate(tls.GetPrivateKey(), "", other));
    EXPECT_FALSE(Quenta::MakeSelfSignedCertificate("not a key", "g", other));
}

// A key made ahead serves the next generation alone, which waits for it while it is being made;
// the one after makes its own, and a reserve after it was taken makes another.
TEST(TlsMaterial, AReservedKeyGoesToTheNextGenerationOnlyWhichWaitsForIt)
{
    LogCapture capture(Quenta::LogLevel::Info);
    Quenta::ReserveGeneratedKey();
    Quenta::ReserveGeneratedKey(); // one reserve at a time
    TlsMaterial first;
    first.Generate("first-guid"); // at once: the reserved key is still being made
    ASSERT_TRUE(first.HasCertificateAndKey());
    EXPECT_TRUE(LogCapture::Has("QN7850I Certificate and key automatically generated"));
    EXPECT_EQ(RsaShape(first.GetPrivateKey()), (std::pair<int, unsigned long>{2048, 65537}));
    const auto certificate = ParseCertificate(first.GetCertificate());
    ASSERT_TRUE(certificate);
    EXPECT_EQ(CommonName(certificate.get()), "first-guid");
    first.Provision();
    ASSERT_TRUE(first.IsProvisioned());
    EXPECT_EQ(SSL_CTX_check_private_key(first.Context().native_handle()), 1);

    TlsMaterial second;
    second.Generate("second-guid");
    ASSERT_TRUE(second.HasCertificateAndKey());
    EXPECT_NE(second.GetPrivateKey(), first.GetPrivateKey());

    Quenta::ReserveGeneratedKey();
    TlsMaterial third;
    third.Generate("third-guid");
    ASSERT_TRUE(third.HasCertificateAndKey());
    EXPECT_EQ(RsaShape(third.GetPrivateKey()), (std::pair<int, unsigned long>{2048, 65537}));
    EXPECT_NE(third.GetPrivateKey(), first.GetPrivateKey());
    EXPECT_NE(third.GetPrivateKey(), second.GetPrivateKey());
    third.Provision();
    EXPECT_EQ(SSL_CTX_check_private_key(third.Context().native_handle()), 1);
}

// A program that ends while its reserved key is still being made ends normally: the TLS library
// is not cleaned up under the thread that makes it. A fresh process, where nothing has touched
// the library before.
TEST(TlsMaterial, AProgramEndingWhileItsKeyIsMadeExitsCleanly)
{
    CoreTest::ExpectChildTestsPass("TlsMaterialChild.DISABLED_EndsAtOnceAfterTheReserve");
}

TEST(TlsMaterialChild, DISABLED_EndsAtOnceAfterTheReserve)
{
    Quenta::ReserveGeneratedKey();
    SUCCEED(); // the test runner's ordinary end follows, with the handlers at exit
}

TEST(TlsMaterial, IncompleteOrBrokenMaterialIsNotProvisioned)
{
    LogCapture capture(Quenta::LogLevel::Notice);
    TlsMaterial noKey;
    noKey.SetCertificate("-----BEGIN CERTIFICATE-----\n");
    noKey.Provision();
    EXPECT_FALSE(noKey.IsProvisioned());
    EXPECT_TRUE(LogCapture::Has("QN7852I TLS key not provisioned"));

    TlsMaterial broken;
    broken.SetCertificate("not a certificate");
    broken.SetPrivateKey("not a key");
    EXPECT_TRUE(broken.HasCertificateAndKey());
    broken.Provision();
    EXPECT_FALSE(broken.IsProvisioned());
    EXPECT_TRUE(LogCapture::Has("QN7853I TLS certificate provisioning failed"));

    TlsMaterial empty;
    empty.Provision();
    EXPECT_FALSE(empty.IsProvisioned());
    EXPECT_TRUE(LogCapture::Has("QN7851I TLS certificate not provisioned"));
}

TEST(TlsMaterial, TextsComeFromFilesAndAMissingFileEmptiesItsText)
{
    LogCapture capture(Quenta::LogLevel::Warning);
    TestSupport::TempFolder folder("qlink-tls");
    const auto certificatePath = folder.Path() / "cert.pem";
    const auto dhPath = folder.Path() / "dh.pem";
    TestSupport::WriteFile(certificatePath, "certificate text\n");
    TestSupport::WriteFile(dhPath, "dh text");

    TlsMaterial tls;
    tls.SetPrivateKey("stale");
    tls.LoadCertificateFile(certificatePath.string());
    tls.LoadDhParamsFile(dhPath.string());
    tls.LoadPrivateKeyFile((folder.Path() / "missing.pem").string());
    EXPECT_EQ(tls.GetCertificate(), "certificate text\n");
    EXPECT_EQ(tls.GetDhParams(), "dh text");
    EXPECT_EQ(tls.GetPrivateKey(), "");
    EXPECT_TRUE(LogCapture::Has("QN7833W Unable to apply key from file"));
    // An empty path leaves the text as it is.
    tls.LoadCertificateFile("");
    EXPECT_EQ(tls.GetCertificate(), "certificate text\n");
}
