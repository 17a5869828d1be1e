// Loudspeakers that accept a connection and then fail the controller on purpose (a script
// written without the library): every request to them still ends, with a failure, and the
// device is not shown as connected.

#include "log_capture.h"
#include "peer_process.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"

#include "messages/object_param_container.h"
#include "services/ifolder_modification_service.h"
#include "testsupport/testcertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef QLINK_HOSTILE_PEER
#error "QLINK_HOSTILE_PEER names the hostile device script"
#endif

namespace {

using DeviceTest::Node;
using DeviceTest::PeerProcess;
using DeviceTest::Tree;
using TestSupport::WaitFor;

constexpr auto kLong = std::chrono::seconds(30);

struct Fault {
    const char* mode;
    bool refusesAuthentication;
};

std::ostream& operator<<(std::ostream& out, const Fault& fault)
{
    return out << fault.mode;
}

// The errors every answer to one request carried; empty while none came.
class Answers {
public:
    Quenta::ParamReplyCallback Callback()
    {
        return [this](Quenta::ObjectParamContainer& tree) {
            std::lock_guard<std::mutex> lock(mutex);
            std::string errors;
            for (const auto& [path, sets] : tree.objects)
                for (const auto& set : sets)
                    for (const auto& [name, pairs] : set.parameters)
                        for (const auto& pair : pairs)
                            errors += pair.error + ";";
            answers.push_back(errors);
        };
    }
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }

private:
    std::mutex mutex;
    std::vector<std::string> answers;
};

// The controller and a hostile peer: the peer started in its mode, found by a directed disco over
// UDP and known to the controller, not connected yet.
class HostilePeerFixture {
protected:
    void FindPeer(const char* mode)
    {
        ASSERT_TRUE(controller.listening);
        service = controller.Discovery();
        ASSERT_TRUE(service);
        service->SetPort(std::to_string(controller.port));
        service->SetLockStepTimeout(5000);

        // The peer's certificate names the GUID it announces, as a real device's does.
        const TestSupport::PemCertificate made = TestSupport::MakeSelfSigned("7d1e5a90-3b2c-4f6d-8e9a-0b1c2d3e4f50");
        const std::string cert = (dir.Path() / "peer.crt").string();
        const std::string key = (dir.Path() / "peer.key").string();
        std::ofstream(cert) << made.certificate;
        std::ofstream(key) << made.key;
        const std::string portFile = (dir.Path() / "peer.port").string();
        peer = std::make_unique<PeerProcess>(
            std::vector<std::string>{"python3", QLINK_HOSTILE_PEER, mode, portFile, cert, key});
        const uint16_t port = peer->WaitForPort(portFile);
        ASSERT_NE(port, 0) << "the peer did not start (exit code " << peer->exitCode << ")";

        const auto loopback = boost::asio::ip::make_address("127.0.0.1");
        const std::string network = controller.driver->FindNetworkNameForAddress(loopback);
        auto next = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFor(
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    service->SendDiscoRequestTo(loopback, port, network);
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                }
                handle = controller.Device("hostile-1");
                return handle != nullptr;
            },
            kLong));
    }

    qlinktest::TempWorkDir dir;
    LogCapture log{Quenta::LogLevel::Info};
    Node controller{Tree("ctl-1", "2c4e6a8b-0d1f-4a3b-8c5d-7e9f0a1b2c3d"), "127.0.0.1"};
    std::shared_ptr<Quenta::DiscoveryService> service;
    std::unique_ptr<PeerProcess> peer;
    std::shared_ptr<Quenta::DeviceImpl> handle;
};

class HostileDevice : public ::testing::TestWithParam<Fault>, public HostilePeerFixture {};

TEST_P(HostileDevice, EveryRequestEndsAndTheDeviceIsNotShownConnected)
{
    ASSERT_NO_FATAL_FAILURE(FindPeer(GetParam().mode));
    // Before any connection a request has nowhere to go: it ends at once, failed.
    {
        Answers early;
        Json::Value entry(Json::objectValue);
        entry["path"] = "/configuration/audio/gain";
        Quenta::ObjectParamContainer request(entry);
        handle->SetParameter(request, early.Callback(), false, "early");
        EXPECT_EQ(early.Get(), std::vector<std::string>{std::string(Quenta::kNotConnectedError) + ";"});
    }
    handle->Connect(false);
    ASSERT_TRUE(WaitFor([&] { return handle->GetConnectedSocket() != nullptr; }, kLong));

    if (GetParam().refusesAuthentication) {
        handle->SetAccessCode("peer-access-code");
        handle->StartTls();
        ASSERT_TRUE(WaitFor([&] { return handle->GetNetState() == Quenta::NetStateUnresponsive; }, kLong));
        // Logged once, on one line: the device's text cannot forge another.
        const std::string all = log.All();
        const std::string refused = "QN2060W Authentication refused by 7d1e5a90-3b2c-4f6d-8e9a-0b1c2d3e4f50 "
                                    "(hostile-1): Invalid code\\x0AQN0000I forged";
        EXPECT_NE(all.find(refused), std::string::npos) << all;
        EXPECT_EQ(all.find(refused), all.rfind(refused));
    }

    // Two requests: neither is ever answered, yet both end, failed.
    Answers answers;
    for (int i = 0; i < 2; ++i) {
        Json::Value entry(Json::objectValue);
        entry["path"] = "/configuration/audio/gain";
        Quenta::ObjectParamContainer request(entry);
        handle->GetParameter(request, answers.Callback(), false, "hostile");
    }
    ASSERT_TRUE(WaitFor([&] { return answers.Get().size() == 2; }, kLong))
        << answers.Get().size() << " of 2 requests ended";
    // Requests go one at a time: the one behind the unanswered one waits with it, and both
    // end when the connection does.
    for (const std::string& errors : answers.Get())
        EXPECT_EQ(errors, std::string(Quenta::kConnectionLostError) + ";");
    EXPECT_NE(handle->GetNetState(), Quenta::NetStateConnected);
    EXPECT_TRUE(log.Has("QN2043I Device lock-step timeout 7d1e5a90-3b2c-4f6d-8e9a-0b1c2d3e4f50 (hostile-1)"))
        << log.All();
}

// The link is open once the peer takes the connection, and complete once the peer answers on it:
// only then is the device connected. A peer that never answers is never connected, and the
// lock-step time-out ends its link.
struct LinkCase {
    const char* mode;
    bool answersOnTheLink;
};

std::ostream& operator<<(std::ostream& out, const LinkCase& link)
{
    return out << link.mode;
}

class LinkCompletion : public ::testing::TestWithParam<LinkCase>, public HostilePeerFixture {};

TEST_P(LinkCompletion, TheDeviceIsConnectedOnlyOnceItAnswersOnItsLink)
{
    ASSERT_NO_FATAL_FAILURE(FindPeer(GetParam().mode));
    handle->Connect(false);
    ASSERT_TRUE(WaitFor([&] { return handle->GetConnectedSocket() != nullptr; }, kLong));
    if (GetParam().answersOnTheLink) {
        EXPECT_TRUE(WaitFor([&] { return handle->GetNetState() == Quenta::NetStateConnected; }, kLong))
            << "state " << static_cast<int>(handle->GetNetState());
        return;
    }
    // Watched until the time-out has ended the link: connecting all along, never connected.
    bool connecting = false;
    bool connected = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            const Quenta::DeviceNetState now = handle->GetNetState();
            connected = connected || now == Quenta::NetStateConnected;
            connecting = connecting || now == Quenta::NetStateConnecting;
            return log.Has("QN2043I Device lock-step timeout 7d1e5a90-3b2c-4f6d-8e9a-0b1c2d3e4f50 (hostile-1)");
        },
        kLong))
        << log.All();
    EXPECT_FALSE(connected);
    EXPECT_TRUE(connecting);
    EXPECT_NE(handle->GetNetState(), Quenta::NetStateConnected);
}

INSTANTIATE_TEST_SUITE_P(Peers, LinkCompletion,
                         ::testing::Values(LinkCase{"silent-connect", false}, LinkCase{"silent-disco", true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             std::string name;
                             for (const char* c = info.param.mode; *c; ++c)
                                 if (*c != '-')
                                     name += *c;
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Faults, HostileDevice,
                         ::testing::Values(Fault{"silent-connect", false}, Fault{"silent-disco", false},
                                           Fault{"drop-one", false}, Fault{"refuse-auth", true}),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string name;
                             for (const char* c = info.param.mode; *c; ++c)
                                 if (*c != '-')
                                     name += *c;
                             return name;
                         });

} // namespace
