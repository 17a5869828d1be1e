// The bridge over the real protocol driver on loopback: start, listen on 127.0.0.1, stop, and
// again, so that every run makes a fresh driver on the same I/O context; what a peer asks of the
// node the program presents.

#include "bridge_test_support.h"

#include "bridge/quentadriverinterface.h"
#include "gateway/gwmemorymodel.h"

#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"

#include "testsupport/freeport.h"
#include "testsupport/rawtcpclient.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The connect is synchronous, so the context never has to run. The overload with an error code
// turns a refused connection into false instead of an exception, and the socket closes on return,
// so no peer stays behind on the port.
bool Connects(std::uint16_t port)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    return !error;
}

// A bridge of its own over the library's driver, on an I/O context of the test's.
class BridgeLoopback : public ::testing::Test {
protected:
    BridgeLoopback()
    {
        configuration.configured = true;
        configuration.guid = "{3f2a0c11-0000-4000-8000-000000000001}";
        configuration.name = "Malvent";
    }
    // Runs as well when a failed ASSERT has left a test early with the driver still running. The
    // body of a destructor runs before the members go, so the I/O context and the storage still
    // exist during the stop.
    ~BridgeLoopback() override { bridge.StopDriver(); }

    // The order of these members matters: the bridge is built from the context and the storage, so
    // both must stand before it, and being destroyed in reverse order they also outlive it.
    boost::asio::io_context io;
    std::shared_ptr<Veyra::GWMemoryModel> storage = std::make_shared<Veyra::GWMemoryModel>();
    Veyra::quentaDriverInterface bridge{Veyra::DriverLibrary::Qlink(),
                                        std::make_shared<Veyra::FirmwareGatewayStandIn>(), io, storage};
    InterfaceConfiguration configuration;
};

// An environment entry set for one scope; what was there before comes back.
class ScopedSetting {
public:
    // The previous value is copied into a string before setenv, because the pointer from getenv
    // may not survive a change of that entry. The name itself is kept as a pointer, so the
    // caller's text must outlive the object.
    ScopedSetting(const char* name, const char* value) : name(name)
    {
        if (const char* previous = std::getenv(name))
            saved = previous;
        ::setenv(name, value, 1);
    }
    ~ScopedSetting()
    {
        // An entry that was set to an empty text comes back empty, while one that did not exist is
        // removed; the optional keeps these two cases apart.
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A copy would put the old value back a second time, at the end of its own scope.
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

// The lock-step time-out the running driver's discovery service holds; -1 when none answered.
std::int64_t DriversLockStepTimeout(Veyra::quentaDriverInterface& bridge)
{
    // The promise is shared with the posted call, because the wait below can give up first; a call
    // that runs later then still has a live promise to write to.
    auto answer = std::make_shared<std::promise<std::int64_t>>();
    auto result = answer->get_future();
    const bool posted = bridge.PostedCall([answer](Quenta::IQuentaDriver& driver) {
        const auto service = Quenta::DiscoveryServiceOf(driver);
        answer->set_value(service ? service->LockStepTimeoutMilliseconds() : -1);
    });
    // When the call was not posted, the wait is skipped, since nothing would fulfil the promise. A
    // driver without a discovery service answers -1 at once and does not use up the ten seconds.
    if (!posted || result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return -1;
    return result.get();
}

} // namespace

TEST(LockStepSetting, OnlyWholeMillisecondsTheDriverKeepsAreTaken)
{
    using Bridge = Veyra::quentaDriverInterface;
    // Each row holds the text, whether it is taken and the value left behind. Blank text counts as
    // taken and gives the default. Both bounds belong to the range: 5000 and 60000 pass, 4999 and
    // 60001 do not. The zero-padded row is refused although its value is 20000, and
    // 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64 bits.
    const struct {
        const char* text;
        bool taken;
        unsigned milliseconds;
    } cases[] = {
        {"", true, Bridge::kDefaultLockStepTimeoutMs},
        {"  ", true, Bridge::kDefaultLockStepTimeoutMs},
        {"20000", true, 20000},
        {" 15000\t", true, 15000},
        {"5000", true, Bridge::kMinLockStepTimeoutMs},
        {"60000", true, Bridge::kMaxLockStepTimeoutMs},
        {"4999", false, Bridge::kDefaultLockStepTimeoutMs},
        {"60001", false, Bridge::kDefaultLockStepTimeoutMs},
        {"0", false, Bridge::kDefaultLockStepTimeoutMs}, // off: requests could wait for ever
        {"-5000", false, Bridge::kDefaultLockStepTimeoutMs},
        {"+5000", false, Bridge::kDefaultLockStepTimeoutMs},
        {"1e4", false, Bridge::kDefaultLockStepTimeoutMs},
        {"10 s", false, Bridge::kDefaultLockStepTimeoutMs},
        {"0000020000", false, Bridge::kDefaultLockStepTimeoutMs},
        {"18446744073709551617", false, Bridge::kDefaultLockStepTimeoutMs},
        {"ten", false, Bridge::kDefaultLockStepTimeoutMs},
    };
    for (const auto& c : cases) {
        // No row expects 1, so a parser that left its output untouched would fail here, on refused
        // texts too.
        unsigned milliseconds = 1;
        std::string error;
        EXPECT_EQ(Bridge::ParseLockStepTimeout(c.text, milliseconds, error), c.taken) << "'" << c.text << "'";
        EXPECT_EQ(milliseconds, c.milliseconds) << "'" << c.text << "'";
        // An error text must be there exactly when the setting is refused.
        EXPECT_EQ(error.empty(), c.taken) << "'" << c.text << "': " << error;
    }
}

// The program's setting, read when the bridge is made, is the time-out of every driver it starts;
// a refused one leaves the default and says why.
TEST(LockStepSetting, ReachesTheDriversDiscoveryAtEveryStart)
{
    InterfaceConfiguration configuration;
    configuration.configured = true;
    configuration.guid = "{3f2a0c11-0000-4000-8000-000000000002}";
    configuration.name = "Malvent";
    const struct {
        const char* setting;
        std::int64_t expected;
        std::size_t refusals;
    } cases[] = {
        {"20000", 20000, 0},
        {"45000", 45000, 0},
        {"0", Veyra::quentaDriverInterface::kDefaultLockStepTimeoutMs, 1},
        {"999999999999", Veyra::quentaDriverInterface::kDefaultLockStepTimeoutMs, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Declared before the bridge, whose construction reads the entry; the old value returns
        // only after the bridge is gone.
        ScopedSetting setting(Veyra::quentaDriverInterface::kLockStepTimeoutSetting, c.setting);
        // The log also has to be there before the bridge, since a refusal is written while the
        // bridge is being made.
        BridgeTest::LogLines log;
        boost::asio::io_context io;
        Veyra::quentaDriverInterface bridge{Veyra::DriverLibrary::Qlink(),
                                            std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                            std::make_shared<Veyra::GWMemoryModel>()};
        // Counted before the first start, so a refusal line can only come from the construction.
        EXPECT_EQ(log.Matching("MALVENT_LOCK_STEP_TIMEOUT_MS refused").size(), c.refusals);
        // The driver a restart brings keeps it too.
        for (int start = 0; start < 2; ++start) {
            bridge.Start(configuration);
            ASSERT_TRUE(bridge.IsRunning());
            EXPECT_EQ(DriversLockStepTimeout(bridge), c.expected) << "start " << start;
            bridge.StopDriver();
        }
    }
}

TEST_F(BridgeLoopback, StartListenStopRepeatedOnTheRealDriver)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Asked for anew in each round instead of taking the number of the listener just stopped.
        const std::uint16_t port = TestSupport::FreeLoopbackPort();
        bridge.Start(configuration);
        ASSERT_TRUE(bridge.IsRunning());
        EXPECT_EQ(storage->Size() > 0, true);
        ASSERT_TRUE(bridge.AddInterface("127.0.0.1", port));
        // A real connection shows that the port accepts peers, which the result of AddInterface
        // alone would not.
        EXPECT_TRUE(Connects(port));
        std::vector<Veyra::InterfaceAdapterInfo> adapters;
        std::string host;
        ASSERT_TRUE(bridge.ListInterfaces(adapters, host));
        bool loopbackActive = false;
        for (const auto& adapter : adapters)
            loopbackActive = loopbackActive || (adapter.ipv4 == "127.0.0.1" && adapter.isActive);
        EXPECT_TRUE(loopbackActive);
        // A posted call made now runs on the driver thread or is dropped by the stop; either way
        // the stop returns.
        EXPECT_TRUE(bridge.BumpParamBySteps("{nobody}", "/Audio/Gain", 1));
        bridge.StopDriver();
        EXPECT_FALSE(bridge.IsRunning());
        // The stop also empties the registrations, so the next round adds its interface to an
        // empty list.
        EXPECT_TRUE(bridge.RegisteredInterfaces().empty());
    }
}

TEST_F(BridgeLoopback, APeerAsksTheProgramsNodeForItsStateAndTheStorageRootIsChecked)
{
    BridgeTest::LogLines log;
    bridge.Start(configuration);
    ASSERT_TRUE(bridge.IsRunning());
    const std::uint16_t port = TestSupport::FreeLoopbackPort();
    ASSERT_TRUE(bridge.AddInterface("127.0.0.1", port));

    TestSupport::RawTcpClient peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(peer.Send("getdevicestate\n"));
    const std::string answer = R"(@getdevicestate {"devicestate":"devicestate"})";
    // The answer comes over a socket at its own time, so the peer is polled until it shows.
    // Searching the received text lets other messages stand before or after it.
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        peer.Poll();
        return peer.Received().find(answer) != std::string::npos;
    })) << peer.Received();

    TestSupport::TempFolder folder{"malvent-storage-root"};
    // This folder is never created, which leads to the "Does Not Exist" line.
    bridge.SetStorageRoot((folder.Path() / "missing").string());
    EXPECT_EQ(log.Matching("Storage Root set to: Does Not Exist").size(), 1u);
    bridge.SetStorageRoot(folder.Path().string());
    // The shorter text also matches the earlier "Does Not Exist" line: one from the missing folder
    // and one from the existing folder make 2. The count must still be 2 after the call that
    // follows the stop.
    EXPECT_EQ(log.Matching("Storage Root set to: ").size(), 2u);
    bridge.StopDriver();
    bridge.SetStorageRoot(folder.Path().string()); // without a driver the path is dropped
    EXPECT_EQ(log.Matching("Storage Root set to: ").size(), 2u);
}
