#pragma once
// The facade over a bridge on fakes of the protocol library, with one fake speaker that the
// driver reports: the set-up the pairing, preset and mirroring tests share. Each test adds its
// own answers of the speaker and its simulated device.

#include "device_test_support.h"

#include "facade/veyrainterface.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace BridgeTest {

// The gateway the facade is configured as; it connects to class "Speaker" by itself.
inline InterfaceConfiguration FacadeGateway(const std::string& container = std::string())
{
    InterfaceConfiguration configuration;
    configuration.name = "Malvent";
    configuration.guid = "{gw}";
    configuration.className = "Malvent.Gateway";
    configuration.container = container;
    configuration.autoConnectClassNames = {"Speaker"};
    return configuration;
}

class FacadeOnFakeBridge : public ::testing::Test {
protected:
    FacadeOnFakeBridge(const std::string& storageName, std::string speakerGuid)
        : storage(storageName),
          net(std::move(speakerGuid)),
          facade(*fake.bridge)
    {}
    // Before the test's own members go: the driver thread may still call into them.
    void TearDown() override { facade.Stop(); }

    // A storage root of the test's own, the gateway's configuration, the start, and the
    // application's fingerprint "fp-1".
    void StartFacade(const InterfaceConfiguration& gateway)
    {
        facade.SetModelStorageRoot(storage.Path().string());
        ASSERT_TRUE(facade.Configure(gateway));
        facade.Start(0);
        ASSERT_TRUE(fake.bridge->IsRunning());
        facade.SetFingerPrint("fp-1");
    }
    // The speaker's disco reply: "Left" of class "Speaker" at 127.0.0.2:4000.
    void ReplyAs(const std::string& container, const std::string& fingerprint = "fp-1")
    {
        Quenta::DeviceValues values = DiscoReply(net, "Left", "Speaker");
        values.container = container;
        values.fingerprint = fingerprint;
        ON_CALL(*speaker, GetDeviceValues()).WillByDefault(::testing::Return(values));
    }
    // The speaker known to the fake driver, connected, and reported new and then connected.
    void ReportSpeaker()
    {
        ON_CALL(*speaker, IsConnected()).WillByDefault(::testing::Return(true));
        fake.AddDevice(speaker);
        fake.Report(speaker, Quenta::NetStateNew);
        fake.Report(speaker, Quenta::NetStateConnected);
        Pump();
    }
    // What the driver thread queued, handed on by the two pumps.
    void Pump()
    {
        fake.Drain();
        facade.ProcessMeterQueue();
        facade.ProcessResponseQueue();
    }

    TestSupport::TempFolder storage;
    const std::string net;
    FakeLibrary fake;
    veyraInterface facade;
    LogLines log;
    std::shared_ptr<::testing::NiceMock<MockDevice>> speaker = std::make_shared<::testing::NiceMock<MockDevice>>();
    std::mutex mutex; // the tests' own records of what the speaker received
};

} // namespace BridgeTest
