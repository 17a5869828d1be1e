// Where the driver listens: the listener lists and their exclusions, the sockets a refresh
// makes and closes, a host whose only interface is loopback, and who may say what to a driver
// from another host (in namespaces the test makes, joined by a veth pair).

#include "driver_fixture.h"
#include "network_namespace.h"

#include "transport/networkinterface.h"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

using namespace DriverTest;
using TestSupport::WaitFor;
using TransportTest::NamespaceThread;
using TransportTest::VethPair;

namespace {

// A driver whose I/O context runs on a thread of the test (no Run: nothing refreshes behind the
// test's back).
class DriverListenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = std::make_shared<Quenta::QuentaDriver>(io);
        driver->InitDiscovery(std::make_shared<Quenta::JsonModel>(std::string(kTree)));
        discovery = registration.last;
        ASSERT_TRUE(discovery);
        driver->InitDeviceState(&host);
        runner = std::thread([this] {
            auto guard = boost::asio::make_work_guard(io);
            io.run();
        });
    }

    void TearDown() override
    {
        // On the context's thread, as Run would have it: no handler of the driver may run meanwhile.
        boost::asio::post(io, [this] { driver->Shutdown(); });
        runner.join();
    }

    static bool Has(const std::vector<std::pair<std::string, uint16_t>>& list, const std::string& address,
                    uint16_t port)
    {
        return std::find(list.begin(), list.end(), std::make_pair(address, port)) != list.end();
    }

    std::vector<std::pair<std::string, uint16_t>> Endpoints()
    {
        std::vector<std::pair<std::string, uint16_t>> out;
        driver->GetListeningEndpoints(out);
        return out;
    }

    qlinktest::TempWorkDir workDir;
    LogCapture log{Quenta::LogLevel::Debug};
    StandInRegistration registration;
    boost::asio::io_context io;
    std::shared_ptr<Quenta::QuentaDriver> driver;
    std::shared_ptr<DiscoveryStandIn> discovery;
    HostState host;
    std::thread runner;
};

TEST_F(DriverListenTest, AHostWithOnlyLoopbackListensOnIpv4)
{
    NamespaceThread host;
    if (!host.Ok() || !host.Command("ip link set lo up"))
        GTEST_SKIP() << "needs a network namespace of its own: " << host.Error();
    std::vector<std::pair<std::string, uint16_t>> added;
    driver->SetListenerAddedCallback(
        [&](const std::string& address, uint16_t port) { added.emplace_back(address, port); });
    const uint16_t port = host.Run([] { return FreePort(); });
    std::vector<std::string> texts;
    EXPECT_EQ(host.Run([&] { return driver->AddAllInterfaces(port, texts); }), 0);

    EXPECT_NE(std::find(texts.begin(), texts.end(), "127.0.0.1:" + std::to_string(port)), texts.end());
    EXPECT_TRUE(Has(Endpoints(), "127.0.0.1", port));
    EXPECT_TRUE(Has(added, "127.0.0.1", port));
    // IPv6 is off unless asked for: ::1 is in the lists but not listened on.
    EXPECT_FALSE(Has(Endpoints(), "::1", port));
    EXPECT_EQ(driver->TcpServerCount(), 1u);
    EXPECT_EQ(driver->UdpSocketCount(), 1u);
    // The IPv6 any-address socket is there, or its failure was only a warning.
    EXPECT_TRUE(driver->AnyAddressSocketCount() == 2 || log.Has("QN78B0W Listen RAW bind error"));
    EXPECT_GE(driver->AnyAddressSocketCount(), 1u);
    {
        std::lock_guard<std::mutex> lock(discovery->mutex);
        EXPECT_EQ(discovery->networkValues["lo/ip"], "127.0.0.1");
        EXPECT_EQ(discovery->networkValues["lo/port"], std::to_string(port));
    }

    LineClient client;
    ASSERT_TRUE(host.Run([&] { return client.Connect(port); }));
    client.Send("getdevicestate\n");
    EXPECT_EQ(client.NextLine(), R"(@getdevicestate {"devicestate":"devicestate"})");
    std::vector<std::string> names;
    driver->GetNetworkNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"lo"});
}

TEST_F(DriverListenTest, AFailedIpv6AnyAddressSocketKeepsIpv4AndIsRetried)
{
    // Loopback alone has no route for the IPv6 discovery group, so that socket cannot join it.
    NamespaceThread host;
    if (!host.Ok() || !host.Command("ip link set lo up"))
        GTEST_SKIP() << "needs a network namespace of its own: " << host.Error();
    if (!host.Command("ip -6 addr show dev lo | grep -q ::1"))
        GTEST_SKIP() << "no IPv6 in this namespace";
    const uint16_t port = host.Run([] { return FreePort(); });

    EXPECT_EQ(host.Run([&] { return driver->AddListener("127.0.0.1", port); }), 0);
    EXPECT_TRUE(log.Has("QN78B0W Listen RAW bind error"));
    EXPECT_TRUE(Has(Endpoints(), "127.0.0.1", port));
    EXPECT_EQ(driver->TcpServerCount(), 1u);
    EXPECT_EQ(driver->UdpSocketCount(), 1u);
    EXPECT_EQ(driver->AnyAddressSocketCount(), 1u);
    LineClient client;
    ASSERT_TRUE(host.Run([&] { return client.Connect(port); }));
    client.Send("getdevicestate\n");
    EXPECT_EQ(client.NextLine(), R"(@getdevicestate {"devicestate":"devicestate"})");

    // Each refresh retries, and says so only at debug level once the failure was warned about.
    log.Clear();
    LogCapture::SetLevel(Quenta::LogLevel::Info);
    host.Run([&] { driver->RefreshListeners(); });
    host.Run([&] { driver->RefreshListeners(); });
    EXPECT_FALSE(log.Has("QN78B0W Listen RAW bind error")) << log.All();
    LogCapture::SetLevel(Quenta::LogLevel::Debug);
    host.Run([&] { driver->RefreshListeners(); });
    EXPECT_TRUE(log.Has("QN78B0W Listen RAW bind error"));
    EXPECT_EQ(driver->AnyAddressSocketCount(), 1u);

    // Once the group can be joined, the next refresh adds the socket and says so; nothing else
    // changes.
    ASSERT_TRUE(host.Command("ip -6 route add ff00::/8 dev lo table local"));
    log.Clear();
    LogCapture::SetLevel(Quenta::LogLevel::Info);
    host.Run([&] { driver->RefreshListeners(); });
    LogCapture::SetLevel(Quenta::LogLevel::Debug);
    EXPECT_TRUE(log.Has("QN78A9I Listen Raw bind ok for IPv6 inaddr_any")) << log.All();
    EXPECT_EQ(driver->AnyAddressSocketCount(), 2u);
    EXPECT_EQ(driver->TcpServerCount(), 1u);
    EXPECT_EQ(driver->UdpSocketCount(), 1u);
}

TEST_F(DriverListenTest, ExclusionsFollowTheOperationsThatMakeAndClearThem)
{
    const std::string local = "127.0.0.1";
    const std::string foreign = "10.255.255.254";
    // Port zero is refused everywhere, and nothing changes.
    EXPECT_EQ(driver->AddListener(local, 0), 1);
    EXPECT_FALSE(driver->AddInterface("00:00:00:00:00:00", 0));
    std::vector<std::string> added;
    EXPECT_EQ(driver->AddAllInterfaces(0, added), 1);
    EXPECT_FALSE(driver->AddNetwork("lo", 0));
    EXPECT_TRUE(log.Has("QN7800E Port zero passed to AddListener"));
    EXPECT_TRUE(log.Has("QN7805E Port zero passed to AddAllInterfaces"));

    // A foreign address is refused, yet its old exclusion is gone.
    driver->RemoveListener(foreign);
    EXPECT_EQ(driver->ExcludedEndpoints(), (Quenta::QuentaDriver::PairList{{foreign, 0}}));
    EXPECT_EQ(driver->AddListener(foreign, 4197), 1);
    EXPECT_TRUE(driver->ExcludedEndpoints().empty());

    // Twice the same exclusion is one; removing the address leaves exactly (address, 0).
    driver->RemoveListener(foreign, 4197);
    driver->RemoveListener(foreign, 4197);
    EXPECT_EQ(driver->ExcludedEndpoints(), (Quenta::QuentaDriver::PairList{{foreign, 4197}}));
    driver->RemoveListener(foreign);
    EXPECT_EQ(driver->ExcludedEndpoints(), (Quenta::QuentaDriver::PairList{{foreign, 0}}));

    driver->ClearListenerLists();
    EXPECT_TRUE(driver->ExcludedEndpoints().empty());
    EXPECT_TRUE(driver->AddressListeners().empty());
}

TEST_F(DriverListenTest, RemovingAListenerClosesItAtTheNextRefresh)
{
    std::vector<std::pair<std::string, uint16_t>> removed;
    driver->SetListenerRemovedCallback(
        [&](const std::string& address, uint16_t port) { removed.emplace_back(address, port); });
    const uint16_t port = FreePort();
    ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
    // The same network named by its interface too: still one listener.
    ASSERT_TRUE(driver->AddNetwork("lo", port));
    EXPECT_TRUE(log.Has("QN7888I Already listening on 127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(driver->TcpServerCount(), 1u);
    EXPECT_EQ(driver->UdpSocketCount(), 1u);

    driver->RemoveNetwork("lo", port);
    // Only the lists change until the refresh.
    EXPECT_EQ(driver->TcpServerCount(), 1u);
    driver->RefreshListeners();
    EXPECT_EQ(driver->TcpServerCount(), 0u);
    EXPECT_EQ(driver->UdpSocketCount(), 0u);
    EXPECT_EQ(driver->AnyAddressSocketCount(), 0u);
    EXPECT_TRUE(Endpoints().empty());
    EXPECT_EQ(removed, (std::vector<std::pair<std::string, uint16_t>>{{"127.0.0.1", port}}));
    LineClient late;
    EXPECT_FALSE(late.Connect(port));
    EXPECT_FALSE(driver->IsOwnEndpoint(boost::asio::ip::make_address("127.0.0.1"), port));
}

TEST_F(DriverListenTest, TwoAddressesOnOnePortShareTheAnyAddressPair)
{
    NamespaceThread host;
    if (!host.Ok() || !host.Command("ip link set lo up"))
        GTEST_SKIP() << "needs a network namespace of its own: " << host.Error();
    if (!host.Command("ip -6 addr show dev lo | grep -q ::1") ||
        !host.Command("ip -6 route add ff00::/8 dev lo table local"))
        GTEST_SKIP() << "no IPv6 in this namespace";
    const uint16_t port = host.Run([] { return FreePort(); });
    ASSERT_EQ(host.Run([&] { return driver->AddListener("127.0.0.1", port); }), 0);
    EXPECT_TRUE(driver->IsOwnEndpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    std::vector<Quenta::InterfaceAddress> rows;
    std::string hostName;
    driver->GetInterfaces(rows, hostName);
    EXPECT_FALSE(hostName.empty());

    driver->SetIPv6Enabled(true);
    ASSERT_EQ(host.Run([&] { return driver->AddListener("::1", port); }), 0);
    EXPECT_EQ(driver->TcpServerCount(), 2u);
    EXPECT_EQ(driver->UdpSocketCount(), 2u);
    EXPECT_EQ(driver->AnyAddressSocketCount(), 2u);
    driver->RemoveListener("127.0.0.1", port);
    host.Run([&] { driver->RefreshListeners(); });
    EXPECT_EQ(driver->TcpServerCount(), 1u);
    EXPECT_EQ(driver->AnyAddressSocketCount(), 2u);
    driver->RemoveListener("::1", port);
    host.Run([&] { driver->RefreshListeners(); });
    EXPECT_EQ(driver->TcpServerCount(), 0u);
    EXPECT_EQ(driver->AnyAddressSocketCount(), 0u);
}

TEST_F(DriverListenTest, ConcurrentRefreshesMakeOneListenerPerNetwork)
{
    const uint16_t port = FreePort();
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            if (i % 2 == 0)
                driver->AddListener("127.0.0.1", port);
            else
                driver->AddNetwork("lo", port);
            driver->RefreshListeners();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(driver->TcpServerCount(), 1u);
    EXPECT_EQ(driver->UdpSocketCount(), 1u);
    EXPECT_EQ(Endpoints().size(), 1u);
}

TEST_F(DriverListenTest, NetworksAreFoundByTheAddressesTheyHold)
{
    const uint16_t port = FreePort();
    ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
    struct Case {
        const char* address;
        bool found;
    } cases[] = {{"127.5.5.5", true}, {"::ffff:127.1.2.3", true}, {"10.0.0.1", false}, {"fd00::1", false}};
    for (const auto& c : cases) {
        Quenta::NetworkInfo record;
        record.SetName("kept");
        EXPECT_EQ(driver->FindNetworkForAddress(boost::asio::ip::make_address(c.address), &record), c.found)
            << c.address;
        if (c.found) {
            EXPECT_EQ(record.GetIPAddressStr(), "127.0.0.1");
            EXPECT_EQ(record.PortNo(), port);
            EXPECT_EQ(record.Name(), "kept");
        }
    }
    EXPECT_FALSE(driver->FindNetworkForAddress(boost::asio::ip::make_address("127.0.0.1"), nullptr));
    EXPECT_EQ(driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.9.9.9")), "lo");
    EXPECT_EQ(driver->FindNetworkNameForAddress(boost::asio::ip::make_address("10.0.0.1")), "");
}

TEST_F(DriverListenTest, MulticastGroupsAreCheckedAndRecordedOnce)
{
    struct Case {
        const char* text;
        bool accepted;
        const char* log;
    } cases[] = {
        {"224.0.0.251", true, nullptr},
        {"224.0.0.0", true, nullptr},
        {"239.255.255.255", true, nullptr},
        {"240.0.0.1", false, "QN7825E IP address not in multicast range"},
        {"010.0.0.1", false, "QN7823E Invalid IP address passed to AddMulticast"},
        {"224.0.0", false, "QN7823E Invalid IP address passed to AddMulticast"},
        {"224.0.0.1.", false, "QN7823E Invalid IP address passed to AddMulticast"},
    };
    for (const auto& c : cases) {
        log.Clear();
        EXPECT_EQ(driver->AddMulticast(c.text), c.accepted) << c.text;
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log)) << c.text;
        }
    }
    EXPECT_TRUE(driver->AddMulticast("224.0.0.251"));
    std::vector<std::string> groups;
    driver->GetMulticastAddresses(groups);
    EXPECT_EQ(groups, (std::vector<std::string>{"224.0.0.251", "224.0.0.0", "239.255.255.255"}));
    log.Clear();
    EXPECT_TRUE(driver->RemoveMulticast("224.1.2.3"));
    EXPECT_FALSE(log.Has("QN7827I"));
    EXPECT_TRUE(driver->RemoveMulticast("224.0.0.251"));
    EXPECT_TRUE(log.Has("QN7827I Multicast address removed"));
    EXPECT_FALSE(driver->RemoveMulticast("not an address"));
}

TEST_F(DriverListenTest, StorageRulesAndTheDeviceName)
{
    // Stored as a boolean.
    EXPECT_TRUE(driver->ReadConfigFlag());
    // Stored as the text "true": not a boolean.
    EXPECT_FALSE(driver->ParentPathsAllowed());
    EXPECT_TRUE(log.Has("QN7883E ParentPathsAllowed: Parameter is not boolean"));

    auto storage = driver->GetStorage();
    ASSERT_TRUE(storage);
    storage->SetValueForPath("/configuration/device/name", "variant", Json::Value(""), false);
    EXPECT_TRUE(driver->UpdateDeviceName());
    std::string name;
    storage->GetValueForPath("/configuration/device/name", "variant", name);
    EXPECT_EQ(name, Quenta::QuentaHost().Name());
    EXPECT_TRUE(log.Has("QN7859I Device name changed to"));
}

TEST_F(DriverListenTest, RawCommandsSplitIntoWordAndJson)
{
    struct Case {
        const char* text;
        bool reply;
        const char* command;
        const char* json;
    } cases[] = {
        {"@get {\"a\":1}", true, "get", "{\"a\":1}"},
        {"  set [1,2]", false, "set", "[1,2]"},
        {"exec", false, "exec", ""},
        {"get {\"a\":1}\r\ntrailing", false, "get", "{\"a\":1}"},
        {"@", true, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string command, json;
        EXPECT_EQ(driver->ParseRawCommand(c.text, command, json), c.reply) << c.text;
        EXPECT_EQ(command, c.command) << c.text;
        EXPECT_EQ(json, c.json) << c.text;
    }
    EXPECT_EQ(driver->CreateMessageFromText("@getdevicestate {\"error\":\"busy\"}"), "busy");
    EXPECT_EQ(driver->CreateMessageFromText("@frobnicate {\"error\":\"busy\"}"), "");
}

// ---------------------------------------------------------------- admission from another host

class DriverAdmissionTest : public DriverListenTest {
protected:
    void SetUp() override
    {
        DriverListenTest::SetUp();
        if (!pair.Make())
            GTEST_SKIP() << "needs a network namespace with a veth pair, which cannot be made here: " << pair.Error();
        port = pair.a.Run([] { return FreePort(VethPair::kAddressA); });
        ASSERT_EQ(pair.a.Run([&] { return driver->AddListener(VethPair::kAddressA, port); }), 0);
        discovery->verificationCode = true;
    }

    std::string AskFromOtherHost(LineClient& client, const std::string& line)
    {
        client.Send(line);
        return client.NextLine();
    }

    // Sends one datagram from the other namespace to the driver's address.
    void Datagram(const std::string& line)
    {
        pair.b.Run([&] {
            boost::asio::io_context context;
            boost::asio::ip::udp::socket socket(context, boost::asio::ip::udp::v4());
            socket.send_to(boost::asio::buffer(line), {boost::asio::ip::make_address(VethPair::kAddressA), port});
        });
    }

    VethPair pair;
    uint16_t port = 0;
};

TEST_F(DriverAdmissionTest, APlainLinkFromAnotherHostGetsOnlyTheWordsThatLeadToTls)
{
    LineClient client;
    ASSERT_TRUE(pair.b.Run([&] { return client.Connect(port, VethPair::kAddressA); }));
    const RouteCase cases[] = {
        {"getdevicestate\n", R"(@getdevicestate {"error":"Not authenticated"})"},
        {"set {}\n", R"(@set {"error":"Not authenticated"})"},
        {"frobnicate {}\n", R"(@frobnicate {"error":"Not authenticated"})"},
        {"authenticate {}\n", R"(@authenticate {"error":"Not authenticated"})"},
        // Passes the gate: refused only because no service here owns the word.
        {"starttls\n", R"(@starttls {"error":"No message signal data"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AskFromOtherHost(client, c.line), c.reply) << c.line;
    client.Send("disco {}\n");
    ASSERT_TRUE(WaitFor([&] { return !discovery->DiscoLines().empty(); }));
    EXPECT_EQ(discovery->DiscoLines().front(), "tcp disco {}");

    // Without a verification code everything passes.
    discovery->verificationCode = false;
    EXPECT_EQ(AskFromOtherHost(client, "getdevicestate\n"), R"(@getdevicestate {"devicestate":"devicestate"})");
}

TEST_F(DriverAdmissionTest, DatagramsCarryOnlyDiscoveryWordsAndHostChangesNeedTheHostsMac)
{
    Datagram("getdevicestate\n");
    Datagram("setip {\"mac\":\"02:00:00:77:99:99\",\"ip\":\"10.77.0.9\"}\n");
    Datagram("disco {}\n");
    ASSERT_TRUE(WaitFor([&] { return !discovery->DiscoLines().empty(); }));
    EXPECT_EQ(discovery->DiscoLines().front(), "udp disco {}");
    EXPECT_EQ(host.SetIpCount(), 0u);
    EXPECT_TRUE(log.Has("QN78E6I Datagram dropped (getdevicestate)") || log.Has("QN78E6I Datagram dropped"));

    Datagram(std::string("setip {\"mac\":\"") + VethPair::kMacA + "\",\"ip\":\"10.77.0.9\"}\n");
    EXPECT_TRUE(WaitFor([&] { return host.SetIpCount() == 1; }));
}

} // namespace
