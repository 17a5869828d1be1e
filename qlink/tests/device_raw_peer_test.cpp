// The library against a device written without it: a short script that speaks raw lines over
// TCP and then TLS, checks every line the controller sends and answers as a device does.

#include "discovery/maker_word.h"
#include "log_capture.h"
#include "messages/object_param_container.h"
#include "peer_process.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"
#include "transport/tcpsocket.h"

#include "testsupport/testcertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef QLINK_RAW_PEER
#error "QLINK_RAW_PEER names the raw device script"
#endif

namespace {

using DeviceTest::Node;
using DeviceTest::PeerProcess;
using DeviceTest::Tree;
using TestSupport::WaitFor;

// The GUID the independent peer announces; its certificate names it, as the library's own do.
constexpr const char* kPeerGuid = "5e0c2d3e-4a5b-4c6d-8e7f-0123456789ab";

// Writes a self-signed certificate naming `commonName` and its key into the folder.
std::pair<std::string, std::string> WritePeerCertificate(const qlinktest::TempWorkDir& dir, const char* commonName)
{
    const TestSupport::PemCertificate made = TestSupport::MakeSelfSigned(commonName);
    const std::string cert = (dir.Path() / "peer.crt").string();
    const std::string key = (dir.Path() / "peer.key").string();
    std::ofstream(cert) << made.certificate;
    std::ofstream(key) << made.key;
    return {cert, key};
}

Quenta::ObjectParamContainer Container(const char* path, const Json::Value& value = Json::Value())
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    if (!value.isNull())
        entry["value"] = value;
    return Quenta::ObjectParamContainer(entry);
}

TEST(DeviceRawPeer, MainRoadOverTlsAgainstAnIndependentPeer)
{
    Quenta::DriverServiceFactories::SetDiscovery({});
    qlinktest::TempWorkDir dir;
    Node controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1");
    ASSERT_TRUE(controller.listening);
    const auto [cert, key] = WritePeerCertificate(dir, kPeerGuid);
    const std::string portFile = (dir.Path() / "peer.port").string();
    const std::string code = "peer-access-code";
    // The handle's token follows the library's one maker-word setting.
    struct WordGuard {
        std::string saved = Quenta::MakerWord();
        ~WordGuard() { Quenta::SetMakerWord(saved); }
    } wordGuard;
    Quenta::SetMakerWord("Raw#Peer7");
    PeerProcess peer({"python3", QLINK_RAW_PEER, portFile, cert, key, code, Quenta::MakerWord()});

    const uint16_t port = peer.WaitForPort(portFile);
    ASSERT_NE(port, 0) << "the peer did not start (exit code " << peer.exitCode << ")";

    // Found by its address, then by the name its disco reply gives.
    const auto service = controller.Discovery();
    ASSERT_TRUE(service);
    service->ConnectToEndpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    std::shared_ptr<Quenta::DeviceImpl> handle;
    ASSERT_TRUE(WaitFor([&] {
        handle = controller.Device("peer-1");
        return handle && handle->IsConnected();
    }));

    // TLS; once it is up the handle authenticates with its access code by itself (the peer
    // refuses a second authenticate).
    handle->SetAccessCode(code);
    handle->StartTls();
    ASSERT_TRUE(WaitFor([&] {
        const auto socket = handle->GetConnectedSocket();
        return handle->IsEncrypted() && socket && socket->IsAuthenticated();
    }));
    // Authenticated, the keep-alive pass sends a plain disco.
    Quenta::AuthenticationPass pass;
    pass.accessCode = handle->GetAccessCode();
    handle->SendKeepAliveOrAuthenticate(pass, nullptr);
    EXPECT_EQ(pass.counter, 0u);

    std::mutex mutex;
    std::vector<std::string> got, published, set;
    auto record = [&](std::vector<std::string>& into) {
        return [&, target = &into](const Quenta::ObjectParamContainer& container) {
            std::lock_guard<std::mutex> lock(mutex);
            target->push_back(container.ToJson().toStyledString());
        };
    };
    handle->SetPublishCallback(record(published));
    auto get = Container("/configuration/audio/gain");
    auto gotCallback = record(got);
    handle->GetParameter(
        get, [&](Quenta::ObjectParamContainer& reply) { gotCallback(reply); }, false, "raw");
    auto subscription = Container("/configuration/audio/gain");
    handle->Subscribe(subscription);
    auto change = Container("/configuration/audio/gain", "-3.25");
    auto setCallback = record(set);
    handle->SetParameter(
        change, [&](Quenta::ObjectParamContainer& reply) { setCallback(reply); }, false, "raw");
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size() == 1 && set.size() == 1 && published.size() == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_NE(got[0].find("-6.5"), std::string::npos) << got[0];
        EXPECT_NE(published[0].find("-3.25"), std::string::npos) << published[0];
    }

    handle->Close();
    EXPECT_EQ(peer.Wait(std::chrono::seconds(10)), 0) << "the peer refused a line (its stderr says which)";
}

// A device whose certificate names another GUID than the one it announces is refused once TLS is
// up: the connection closes before the access code is sent, and the device is not shown connected.
TEST(DeviceRawPeer, ACertificateThatDoesNotNameTheDevicesGuidIsRefused)
{
    Quenta::DriverServiceFactories::SetDiscovery({});
    qlinktest::TempWorkDir dir;
    LogCapture log{Quenta::LogLevel::Info};
    Node controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1");
    ASSERT_TRUE(controller.listening);
    const auto [cert, key] = WritePeerCertificate(dir, "6f0c2d3e-4a5b-4c6d-8e7f-0123456789ab");
    const std::string portFile = (dir.Path() / "peer.port").string();
    struct WordGuard {
        std::string saved = Quenta::MakerWord();
        ~WordGuard() { Quenta::SetMakerWord(saved); }
    } wordGuard;
    Quenta::SetMakerWord("Raw#Peer7");
    PeerProcess peer({"python3", QLINK_RAW_PEER, portFile, cert, key, "peer-access-code", Quenta::MakerWord()});
    const uint16_t port = peer.WaitForPort(portFile);
    ASSERT_NE(port, 0) << "the peer did not start (exit code " << peer.exitCode << ")";

    const auto service = controller.Discovery();
    ASSERT_TRUE(service);
    service->ConnectToEndpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    std::shared_ptr<Quenta::DeviceImpl> handle;
    ASSERT_TRUE(WaitFor([&] {
        handle = controller.Device("peer-1");
        return handle && handle->IsConnected();
    }));
    handle->SetAccessCode("peer-access-code");
    handle->StartTls();
    EXPECT_TRUE(WaitFor([] {
        return LogCapture::Has("QN2064W Device " + std::string(kPeerGuid) +
                               " refused: its certificate names (6f0c2d3e-4a5b-4c6d-8e7f-0123456789ab)");
    }));
    EXPECT_TRUE(WaitFor([&] { return !handle->IsConnected(); }));
    const auto socket = handle->GetConnectedSocket();
    EXPECT_FALSE(socket && socket->IsAuthenticated());
    handle->Close();
}

} // namespace
