// The library against a device written without it: a short script that speaks raw lines over
// TCP and then TLS, checks every line the controller sends and answers as a device does.

#include "device_loopback.h"
#include "discovery/maker_word.h"
#include "messages/object_param_container.h"
#include "storage_test_support.h"
#include "transport/tcpsocket.h"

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
using DeviceTest::Tree;
using TestSupport::WaitFor;

// The script as a child process; its exit status is the verdict.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& arguments)
    {
        pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~PeerProcess()
    {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit code, or -1 when it has not ended in time.
    int Wait(std::chrono::seconds timeout)
    {
        int status = 0;
        const bool ended = WaitFor(
            [&] {
                const pid_t done = ::waitpid(pid, &status, WNOHANG);
                return done == pid;
            },
            timeout);
        if (!ended)
            return -1;
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid = -1;
    bool exited = false;
};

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
    const std::string cert = (dir.Path() / "peer.crt").string();
    const std::string key = (dir.Path() / "peer.key").string();
    std::ofstream(cert) << controller.driver->GetCertificate();
    std::ofstream(key) << controller.driver->GetPrivateKey();
    const std::string portFile = (dir.Path() / "peer.port").string();
    const std::string code = "peer-access-code";
    // The handle's token follows the library's one maker-word setting.
    struct WordGuard {
        std::string saved = Quenta::MakerWord();
        ~WordGuard() { Quenta::SetMakerWord(saved); }
    } wordGuard;
    Quenta::SetMakerWord("Raw#Peer7");
    PeerProcess peer({"python3", QLINK_RAW_PEER, portFile, cert, key, code, Quenta::MakerWord()});

    uint16_t port = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::ifstream in(portFile);
            return static_cast<bool>(in >> port);
        },
        std::chrono::seconds(10)))
        << "the peer did not start";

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

} // namespace
