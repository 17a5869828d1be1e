#pragma once
// Connection security: the words "authenticate", "setverificationcode" and "starttls" as this
// node answers and sends them, their replies, the verification code they rely on, and the check
// that a device's certificate names its GUID.

#include "discovery/idiscovery_service.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/uuid/uuid.hpp>

#include <memory>
#include <string>

class StorageModel;

namespace Quenta {

class DeviceRegistry;
class DiscoveryCallbacks;
class DiscoverySettings;
class IDiscoveryDriver;
class MessageForwardInfo;
class MessageSignalData;
class TcpSocket;

// Owned by the discovery service; no state of its own beyond its collaborators. Received words
// come on the I/O thread, the senders from any thread; no lock is held while a callback, the
// registry, the driver or a connection is called.
class QLINK_API ConnectionSecurity : public QuentaLoggable {
public:
    ConnectionSecurity(IDiscoveryDriver* driver, std::shared_ptr<::StorageModel> storage,
                       const DiscoverySettings& settings, const DiscoveryCallbacks& callbacks,
                       DeviceRegistry& registry);

    // Over TLS a device's own connection shows a certificate whose common name is the device's
    // GUID. False, logged, when the connection is encrypted and its certificate names another or
    // none; true on a plain one.
    bool CertificateNamesGuid(const std::shared_ptr<TcpSocket>& connection, const boost::uuids::uuid& guid);
    void HandleAuthenticateRequest(MessageSignalData& data, AuthenticateParams& params);
    void HandleSetVerificationCodeRequest(MessageSignalData& data, VerificationCodeParams& params);
    void ProcessStartTLSRequest(MessageSignalData& data, StartTLSParams& params);
    void HandleAuthenticateReply(MessageSignalData& data);
    void HandleSetVerificationCodeReply(MessageSignalData& data);
    void HandleStartTLSReply(MessageSignalData& data);
    void SendAuthenticateRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                 const std::string& token);
    void SendSetVerificationCodeRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                        const std::string& current, const std::string& newCode);
    void SendStartTLSRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header);
    bool IsVerificationCodeSet() const;
    // The 128-character token of "authenticate": proof, maker proof and nonce (32 bytes each).
    static std::string BuildAuthenticationToken(const std::string& code, const std::string& makerWord,
                                                const std::string& nonce);

private:
    IDiscoveryDriver* const _driver;
    const std::shared_ptr<::StorageModel> _storage;
    const DiscoverySettings& _settings;
    const DiscoveryCallbacks& _callbacks;
    DeviceRegistry& _registry;
};

} // namespace Quenta
