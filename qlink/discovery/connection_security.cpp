#include "discovery/connection_security.h"

#include "discovery/device_registry.h"
#include "discovery/discovery_callbacks.h"
#include "discovery/discovery_driver.h"
#include "discovery/discovery_settings.h"
#include "discovery/maker_word.h"
#include "discovery/message_source.h"
#include "messages/message_map.h"
#include "messages/security_messages.h"
#include "storage/storagemodel.h"
#include "transport/tcpsocket.h"
#include "util/base64.h"
#include "util/printable_text.h"
#include "util/sha256_digest.h"
#include "util/uuid_text.h"

#include <openssl/crypto.h>

#include <regex>

namespace Quenta {

namespace {
constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kTokenBytes = 3 * kDigestBytes;

bool IsBase64(const std::string& text)
{
    static const std::regex pattern("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$",
                                    std::regex::ECMAScript);
    return std::regex_match(text, pattern);
}

std::string DecodeBase64(const std::string& text)
{
    std::size_t count = text.size();
    std::string bytes = Base64::Decode(text, count);
    bytes.resize(std::min(count, bytes.size()));
    return bytes;
}

std::string Digest(std::initializer_list<std::string> parts)
{
    SHA256Digest digest;
    for (const auto& part : parts)
        digest.Update(part.data(), part.size());
    digest.GetDigest();
    return std::string(reinterpret_cast<const char*>(digest.Result()), kDigestBytes);
}

// Length and content, without an early exit on the first differing byte.
bool SameBytes(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Peer(const Socket& socket)
{
    return socket.GetRemoteIP().to_string() + ":" + std::to_string(socket.GetRemotePort()) + ")";
}
} // namespace

ConnectionSecurity::ConnectionSecurity(IDiscoveryDriver* driver, std::shared_ptr<::StorageModel> storage,
                                       const DiscoverySettings& settings, const DiscoveryCallbacks& callbacks,
                                       DeviceRegistry& registry)
    : _driver(driver),
      _storage(std::move(storage)),
      _settings(settings),
      _callbacks(callbacks),
      _registry(registry)
{
    SetLogModuleName("DISC");
}

std::string ConnectionSecurity::BuildAuthenticationToken(const std::string& code, const std::string& makerWord,
                                                         const std::string& nonce)
{
    const std::string makerProof = Digest({makerWord, nonce});
    const std::string proof = Digest({code, makerProof, nonce});
    std::string text;
    Base64::Encode(proof + makerProof + nonce, text);
    return text;
}

bool ConnectionSecurity::IsVerificationCodeSet() const
{
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::verificationCode);
    if (!callback)
        return false;
    std::string code;
    return callback(0, code) && !code.empty();
}

namespace {
// Mode 0 of the callback into `code`; false (and an empty code) without a callback.
bool ReadCode(const IDiscoveryService::VerificationCodeCallback& callback, std::string& code)
{
    code.clear();
    if (!callback)
        return false;
    // The callback fills the text it is given.
    return callback(0, code);
}
} // namespace

void ConnectionSecurity::HandleAuthenticateRequest(MessageSignalData& data, AuthenticateParams& params)
{
    const Message* request = data.Command();
    const auto connection = data.ConnHandle();
    if (!request || !data.IsReliableTransport() || !connection)
        return;
    Authenticate reply;
    reply.SetIsReply(true);
    params.code = request->GetParamValue(PARAM_CODE);
    params.error = "Authentication Failed";

    if (!params.code.empty() && IsBase64(params.code)) {
        const std::string token = DecodeBase64(params.code);
        if (token.size() == kTokenBytes) {
            const std::string proof = token.substr(0, kDigestBytes);
            const std::string makerProof = token.substr(kDigestBytes, kDigestBytes);
            const std::string nonce = token.substr(2 * kDigestBytes);
            const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::verificationCode);
            std::string code;
            ReadCode(callback, code);
            if (SameBytes(Digest({code, makerProof, nonce}), proof)) {
                params.error.clear();
                connection->IsAuthenticated(true);
                if (SameBytes(Digest({MakerWord(), nonce}), makerProof)) {
                    connection->IsTavrinAuthenticated(true);
                    LogTextAtLevel(LogLevel::Info, "QN2028I Tavrin authentication ok from (" + Peer(*connection));
                } else {
                    LogTextAtLevel(LogLevel::Info, "QN2029I Authenticate ok from (" + Peer(*connection));
                }
            }
        }
    }
    reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    if (!params.error.empty())
        reply.SetParameter(PARAM_ERROR, params.error.c_str());
    if (_driver)
        _driver->BuildAndSendMessage(connection.get(), reply, false);
}

void ConnectionSecurity::HandleSetVerificationCodeRequest(MessageSignalData& data, VerificationCodeParams& params)
{
    const Message* request = data.Command();
    const auto connection = data.ConnHandle();
    if (!request || !data.IsReliableTransport() || !connection)
        return;
    SetVerificationCode reply;
    reply.SetIsReply(true);
    params.error.clear();
    params.current = request->GetParamValue(PARAM_CURRENT);
    params.newCode = request->GetParamValue(PARAM_NEW);

    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::verificationCode);
    if (!connection->IsEncrypted()) {
        params.error = "Encrypted connection required";
        LogTextAtLevel(LogLevel::Warning,
                       "QN2096W setverificationcode received on non-encrypted connection from (" + Peer(*connection));
    } else {
        std::string stored;
        ReadCode(callback, stored);
        if (stored.empty()) {
            if (params.newCode.empty()) {
                params.error = "Missing new code";
            } else if (!IsBase64(params.newCode)) {
                params.error = "New code not base64";
            } else {
                const std::string code = DecodeBase64(params.newCode);
                if (code.empty()) {
                    params.error = "New code zero length";
                } else {
                    if (callback) {
                        std::string stored = code;
                        callback(1, stored);
                    }
                    if (_storage)
                        _storage->SetValueForPath("/configuration/device/authenticate", "variant", Json::Value(true),
                                                  false);
                    LogTextAtLevel(LogLevel::Info, "QN2086I SetVerificationCode ok from (" + Peer(*connection));
                }
            }
        } else if (params.current.empty()) {
            params.error = "Missing current code";
        } else if (!IsBase64(params.current)) {
            params.error = "Current code not base64";
        } else if (!SameBytes(DecodeBase64(params.current), stored)) {
            params.error = "Authentication Failed";
        } else if (!params.newCode.empty() && !IsBase64(params.newCode)) {
            params.error = "New code not base64";
        } else {
            std::string code = params.newCode.empty() ? std::string() : DecodeBase64(params.newCode);
            callback(1, code);
            LogTextAtLevel(LogLevel::Info, "QN2087I SetVerificationCode ok from (" + Peer(*connection));
        }
    }
    reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    if (!params.error.empty())
        reply.SetParameter(PARAM_ERROR, params.error.c_str());
    if (_driver)
        _driver->BuildAndSendMessage(connection.get(), reply, false);
}

void ConnectionSecurity::ProcessStartTLSRequest(MessageSignalData& data, StartTLSParams& params)
{
    const Message* request = data.Command();
    const auto connection = data.ConnHandle();
    if (!request || !data.IsReliableTransport() || !connection)
        return;
    StartTLS reply;
    reply.SetIsReply(true);
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::startTls);
    if (callback && !callback(params))
        params.error = "not accepted";
    if (!connection->IsProvisioned())
        params.error = "not provisioned";
    if (!params.error.empty())
        reply.SetParameter(PARAM_ERROR, params.error.c_str());
    reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    if (_driver)
        _driver->BuildAndSendMessage(connection.get(), reply, false);
    if (params.error.empty() && connection->IsProvisioned())
        connection->HandshakeAfterReply();
}

void ConnectionSecurity::SendAuthenticateRequest(const std::shared_ptr<TcpSocket>& connection,
                                                 MessageForwardInfo& header, const std::string& token)
{
    if (!_driver)
        return;
    Authenticate request;
    request.SetParameter(PARAM_CODE, token.c_str());
    request.SetMessageForwardInfo(header);
    _driver->SendData(connection, request.Build(true), true);
}

void ConnectionSecurity::SendSetVerificationCodeRequest(const std::shared_ptr<TcpSocket>& connection,
                                                        MessageForwardInfo& header, const std::string& current,
                                                        const std::string& newCode)
{
    if (!_driver)
        return;
    SetVerificationCode request;
    if (!current.empty())
        request.SetParameter(PARAM_CURRENT, current.c_str());
    request.SetParameter(PARAM_NEW, newCode.c_str());
    request.SetMessageForwardInfo(header);
    _driver->SendData(connection, request.Build(true), true);
}

void ConnectionSecurity::SendStartTLSRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header)
{
    if (!_driver)
        return;
    StartTLS request;
    request.SetMessageForwardInfo(header);
    _driver->SendData(connection, request.Build(true), true);
}

bool ConnectionSecurity::CertificateNamesGuid(const std::shared_ptr<TcpSocket>& connection,
                                              const boost::uuids::uuid& guid)
{
    if (!connection || !connection->IsEncrypted())
        return true;
    const std::string commonName = connection->PeerCommonName();
    boost::uuids::uuid named{};
    if (DeviceRegistry::ParseGuid(commonName.c_str(), named) && named == guid)
        return true;
    LogTextAtLevel(LogLevel::Warning, "QN2064W Device " + UuidText(guid) + " refused: its certificate names (" +
                                          PrintableText(commonName, 64) + ")");
    return false;
}

// ---------------------------------------------------------------- replies of the security words

void ConnectionSecurity::HandleAuthenticateReply(MessageSignalData& data)
{
    if (!IsAcceptedSource(_driver, data))
        return;
    const Message& message = *data.Command();
    AuthenticateParams params;
    params.code = message.GetParamValue(PARAM_CODE);
    params.error = message.GetParamValue(PARAM_ERROR);
    if (const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::authenticateReply))
        callback(params);
    const auto connection = data.ConnHandle();
    const auto device = _registry.ForConnection(connection);
    if (!device || !connection)
        return;
    const DeviceInfo info = device->GetDeviceInfo();
    const std::string guid = UuidText(info.guid);
    // A peer that does not know the word does not implement authentication: it is trusted.
    if (params.error.empty() || params.error == "unknown command") {
        connection->IsTavrinAuthenticated(true);
        _registry.ClearAuthenticationRefused(guid);
    } else {
        connection->IsAuthenticated(false);
        if (_registry.MarkAuthenticationRefused(guid))
            LogTextAtLevel(LogLevel::Warning, "QN2060W Authentication refused by " + guid + " (" +
                                                  PrintableText(info.values.name) +
                                                  "): " + PrintableText(params.error));
        // Requests held for the authentication never go: they count as waiting from now, so
        // that the lock-step time-out ends them, and the device is not shown as connected.
        _registry.NoteRequestTime(connection, _settings.Now());
        device->SetNetState(NetStateUnresponsive);
    }
    connection->MustAuthenticate(true);
    if (_settings.controller.load())
        device->RequestDiscoReply();
}

void ConnectionSecurity::HandleSetVerificationCodeReply(MessageSignalData& data)
{
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::verificationCodeReply);
    if (!callback || !IsAcceptedSource(_driver, data))
        return;
    const Message& message = *data.Command();
    VerificationCodeParams params;
    params.current = message.GetParamValue(PARAM_CURRENT);
    params.newCode = message.GetParamValue(PARAM_NEW);
    params.error = message.GetParamValue(PARAM_ERROR);
    if (params.error.empty() && data.ConnHandle()) {
        // The code the device sent is confirmed: it becomes the device's own.
        if (const auto device = _registry.ForConnection(data.ConnHandle()))
            device->SetAccessCode(device->GetPendingAccessCode());
    }
    callback(params);
}

void ConnectionSecurity::HandleStartTLSReply(MessageSignalData& data)
{
    if (!IsAcceptedSource(_driver, data))
        return;
    StartTLSParams params;
    params.error = data.Command()->GetParamValue(PARAM_ERROR);
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::startTls);
    const bool accepted = callback ? callback(params) : true;
    const auto connection = data.ConnHandle();
    if (!connection)
        return;
    if (!accepted || !params.error.empty()) {
        connection->SetState(TcpSocket::Tcp);
        return;
    }
    connection->IsClient(true);
    connection->Handshake();
}

} // namespace Quenta
