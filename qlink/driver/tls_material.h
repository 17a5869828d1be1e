#pragma once
// The driver's TLS material: the certificate, key and DH parameter texts a host may supply, the
// self-signed certificate made when it supplied none, and the TLS context they are provisioned
// into. Owned by value by QuentaDriver. Any thread: the texts are under one mutex, never held
// while calling out; Provision runs before the listeners are opened (Run's start).

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace Quenta {

// A self-signed certificate naming the GUID, made as the driver makes its own, over a private
// key given in PEM (several nodes may share one key); false when it cannot be made. Any thread.
bool MakeSelfSignedCertificate(const std::string& privateKeyPem, const std::string& guid, std::string& certificatePem);

// Starts making one RSA key on a thread of its own, for the next certificate a driver generates:
// a program calls it early in its start, so that the key is made beside the rest of the start
// instead of on the driver's thread once it runs. The next Generate takes that key, waiting for it
// when it is not made yet; later ones make their own. Any thread; nothing while one is reserved.
QLINK_API void ReserveGeneratedKey();

class QLINK_API TlsMaterial : public QuentaLoggable {
public:
    // Throws the TLS library's error ("context") when the TLS context cannot be made.
    TlsMaterial();
    ~TlsMaterial();
    TlsMaterial(const TlsMaterial&) = delete;
    TlsMaterial& operator=(const TlsMaterial&) = delete;

    void LoadCertificateFile(const std::string& path);
    void LoadPrivateKeyFile(const std::string& path);
    void LoadDhParamsFile(const std::string& path);
    // References to the stored texts, as the crypto interface hands them out.
    const std::string& GetCertificate();
    const std::string& GetPrivateKey();
    const std::string& GetDhParams();
    void SetCertificate(const std::string& pem);
    void SetPrivateKey(const std::string& pem);
    void SetDhParams(const std::string& pem);

    bool HasCertificateAndKey() const;
    // A new RSA key (the reserved one when there is one) and a certificate for the GUID over it,
    // replacing both texts; the key never leaves memory.
    void Generate(const std::string& guid);
    // The texts into the TLS context; a certificate and key in place make it provisioned.
    void Provision();
    bool IsProvisioned() const { return provisioned.load(); }
    boost::asio::ssl::context& Context() { return *context; }

private:
    void LoadFile(const std::string& path, std::string& text, const char* failure);

    std::unique_ptr<boost::asio::ssl::context> context;
    mutable std::mutex lock; // guards the three texts
    std::string certificate;
    std::string privateKey;
    std::string dhParams;
    std::atomic<bool> provisioned{false}; // certificate and key are in the context
};

} // namespace Quenta
