// The driver's service set over a real driver: each service made once by its Init call, from
// the makers it was given, the refusals of bad calls, readers on another thread, and the reset.

#include "driver/driver_service_set.h"
#include "driver_fixture.h"

#include "services/device_state_service.h"
#include "services/icommand_interface_service.h"
#include "services/subscription_service.h"

using DriverTest::DiscoveryStandIn;
using DriverTest::HostState;
using Quenta::DriverServiceSet;

namespace {

class TransferStandIn : public Quenta::DriverFileTransfer {
public:
    explicit TransferStandIn(Quenta::IDeviceState* madeFor) : state(madeFor) {}
    Quenta::IFileTransferService* Interface() override { return nullptr; }
    void GiveMessageMap(Quenta::ICombineMessageSignalMaps*) override { ++mapsGiven; }
    bool Claims(const std::string&) override { return false; }
    void HandleMessage(Quenta::MessageSignalData&) override {}
    void OnBlockSent(std::shared_ptr<Quenta::TcpSocket>, Quenta::MessageForwardInfo&) override {}
    void OnBlockReplySent(std::shared_ptr<Quenta::TcpSocket>) override {}
    void CleanupTemporaryFiles() override {}
    uint32_t GetMaxConcurrentJobs() override { return 7; }

    // Only stored and compared with the host's address, never dereferenced or owned here.
    Quenta::IDeviceState* state;
    int mapsGiven = 0;
};

class DriverServiceSetTest : public ::testing::Test {
protected:
    // The makers capture the fixture and write to its members, so a set holding them must not
    // outlive the test.
    DriverServiceSet::Makers Makers()
    {
        return {[this](std::shared_ptr<Quenta::IStorage> storage) {
                    ++discoveriesMade;
                    discovery = std::make_shared<DiscoveryStandIn>(std::move(storage));
                    return discovery;
                },
                [this](Quenta::IDeviceState* state) {
                    ++transfersMade;
                    auto made = std::make_unique<TransferStandIn>(state);
                    // Taken before ownership passes to the caller; the pointer is good only while
                    // the set keeps the service.
                    transfer = made.get();
                    return made;
                },
                {}};
    }

    boost::asio::io_context io;
    // Initialised from io, which must stay declared above it because members are constructed in
    // declaration order.
    std::shared_ptr<Quenta::QuentaDriver> driver = std::make_shared<Quenta::QuentaDriver>(io);
    std::shared_ptr<DiscoveryStandIn> discovery;
    TransferStandIn* transfer = nullptr;
    int discoveriesMade = 0;
    int transfersMade = 0;
    std::shared_ptr<Quenta::JsonModel> store = std::make_shared<Quenta::JsonModel>(std::string(DriverTest::kTree));
};

} // namespace

TEST_F(DriverServiceSetTest, DiscoveryIsMadeOnceWithItsStorageServices)
{
    LogCapture capture(Quenta::LogLevel::Warning);
    DriverServiceSet set(*driver, *driver, Makers());
    EXPECT_FALSE(set.Discovery());
    // The null is refused before the maker runs, and it does not use up the one allowed call: the
    // next call with a real store succeeds.
    set.InitDiscovery(nullptr);
    EXPECT_TRUE(LogCapture::Has("QN78E1E Null storage pointer passed to InitDiscovery"));
    EXPECT_EQ(discoveriesMade, 0);

    set.InitDiscovery(store);
    ASSERT_EQ(discoveriesMade, 1);
    EXPECT_EQ(set.Discovery(), discovery);
    EXPECT_TRUE(discovery->initialized.load());
    EXPECT_NE(set.FolderModification(), nullptr);
    EXPECT_NE(set.Subscription(), nullptr);
    // Discovery brings folder modification and subscription with it, but not event subscription.
    EXPECT_FALSE(set.EventSubscription());

    set.InitDiscovery(store);
    EXPECT_EQ(discoveriesMade, 1);
    EXPECT_TRUE(LogCapture::Has("QN78E3W InitDiscovery called twice"));
}

TEST_F(DriverServiceSetTest, DeviceStateAndCommandInterfaceAreMadeOnce)
{
    DriverServiceSet set(*driver, *driver, Makers());
    HostState host;
    set.InitDeviceState(nullptr);
    EXPECT_EQ(set.DeviceState(), nullptr);
    set.InitDeviceState(&host);
    ASSERT_NE(set.DeviceState(), nullptr);
    // The file transfer service comes along with the device state, without InitDiscovery having
    // been called.
    ASSERT_EQ(set.FileTransfer(), transfer);
    EXPECT_EQ(transfer->state, &host);
    EXPECT_EQ(transfer->mapsGiven, 1);
    set.InitDeviceState(&host);
    EXPECT_EQ(transfersMade, 1);

    Quenta::ICommandInterfaceService* exec = set.InitCommandInterface();
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(set.InitCommandInterface(), exec);
    EXPECT_EQ(set.CommandInterface(), exec);

    // From here on the set is asked again, since exec and transfer may point to services that are
    // gone.
    set.Reset();
    EXPECT_EQ(set.DeviceState(), nullptr);
    EXPECT_EQ(set.FileTransfer(), nullptr);
    EXPECT_EQ(set.CommandInterface(), nullptr);
}

TEST_F(DriverServiceSetTest, ReadersOnAnotherThreadSeeEachServiceWhole)
{
    DriverServiceSet set(*driver, *driver, Makers());
    HostState host;
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    // Started before either Init call, so the reader meets null services first and must cope with
    // them appearing midway.
    std::thread reader([&] {
        while (!stop.load()) {
            // Testing and using the same local matters: a second call to the accessor could give a
            // different answer.
            if (const auto service = set.Discovery())
                seen += service->OwnName() == "spk-1" ? 1 : 0;
            if (Quenta::DriverFileTransfer* made = set.FileTransfer())
                seen += made->GetMaxConcurrentJobs() == 7 ? 1 : 0;
        }
    });
    set.InitDiscovery(store);
    set.InitDeviceState(&host);
    // A pass adds at most 2, so passing 10 takes at least six passes with usable services.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return seen.load() > 10; }));
    // The reader refers to locals of this test, so it is stopped and joined before they go out of
    // scope.
    stop = true;
    reader.join();
}
