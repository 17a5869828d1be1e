// The "VEYRA" topic against a simulated loudspeaker on loopback: the control API server with the
// model control facade in its model slot (simulated devices built from the project's files, the
// bridge running the real protocol driver), the object-model and parameter handlers registered as
// at start-up, and a page-like WebSocket client. A simulated device is paired with the loudspeaker,
// taken online (its meters polled into the page), sent, and taken offline by a fingerprint that
// another controller wrote into the loudspeaker: FINGERPRINT, then event 5005 in the event log,
// which a paused device log drops.

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "controlapi/subject_info/fingerprintinfo.h"
#include "controlapi/subject_info/syncstatusinfo.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/veyrahandler.h"
#include "venue/capabilities.h"

#include "serveronsimulator.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/driver/driver_services.h"
#include "qlink/transport/tcpsocket.h"

#include "controlapi_testsupport/serverharness.h"

#include "testsupport/freeport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using FacadeTest::Message;
using FacadeTest::Status;

constexpr const char* Topic = "VEYRA";
constexpr const char* FingerprintPath = "/configuration/device/fingerprint";
constexpr const char* Meter = "/Meters/Input Level";
constexpr const char* Sim = "sim-1";
const QString AppFingerprint = QStringLiteral("venue-3f2a");

class VeyraOnSimulator : public FacadeTest::HarnessOnSimulatorFixture {
protected:
    void SetUp() override
    {
        FacadeTest::EnsureApp("veyra_devicesim_tests");
        ServerTest::SetUp();
        if (HasFatalFailure())
            return;
        DeviceSim::Options options;
        options.count = 1;
        options.meterRateHz = 20; // the device's meters move, so every poll brings news
        options.workFolder = (temp / "sim").string();
        ASSERT_NO_FATAL_FAILURE(PutFacadeInServer(options));
        FollowDiscovery(*facade);
        // As at start-up: the parameter topic, then the object-model topic with the shipped
        // capability library, whose files resolve under the project's resources.
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        VeyraHandler::GetInstance().Initialize(
            ControlApiServer::GetInstance(), Capabilities::GetInstance(), InternalEventBus::GetInstance(),
            QString::fromUtf8(MALVENT_RESOURCES_DIR), ":/device-definitions/capability-library.json");
        // One model client per run in the program, whose push callbacks the first subscription
        // installs; here one per test, so the callbacks follow it.
        ASSERT_TRUE(VeyraHandler::GetInstance().SetupSyncStatusSubscribe());
        ASSERT_TRUE(VeyraHandler::GetInstance().SetupFingerprintSubscribe());
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));
        ASSERT_NO_FATAL_FAILURE(OpenPage());
    }

    // The bridge speaks plain TCP to the devices it connects: on such a link a line from the peer
    // may be at most 64 KiB, and a loudspeaker's whole parameter tree (its answer to the
    // subscription of "/" that going online makes) is longer. Secured and authenticated, as a
    // deployed link is, the limit is the protocol's own.
    void SecureLink(const std::string& guid)
    {
        // Runs on the driver thread with the device handle; false when the device is unknown.
        auto onDevice = [&](std::function<void(Quenta::IDevice&)> work) {
            bridge->PostedCall([guid, work](Quenta::IQuentaDriver& driver) {
                const Veyra::DriverLibrary library = Veyra::DriverLibrary::Qlink();
                Veyra::IDiscoveryControl* control = library.discovery(driver);
                if (const auto device = control ? control->GetDevice(guid) : nullptr)
                    work(*device);
            });
        };
        onDevice([](Quenta::IDevice& device) { device.StartTls(); });
        auto secured = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(WaitForQt(
            [&] {
                onDevice([secured](Quenta::IDevice& device) {
                    const auto socket = device.GetConnectedSocket();
                    *secured = device.IsEncrypted() && socket && socket->IsAuthenticated();
                });
                return secured->load();
            },
            std::chrono::seconds(30)))
            << "the link to the device was not secured";
    }

    void DiscoverAndConnect()
    {
        ASSERT_TRUE(DiscoUntil([](const auto& done, std::chrono::seconds limit) { return WaitForQt(done, limit); },
                               driverPort, [this] { return Connected(devices[0].guid); }))
            << "the bridge did not find and connect the device";
    }

    QJsonObject Ask(const QJsonObject& data)
    {
        return FacadeTest::AskPage(*page, Topic, "r" + QString::number(++requests), data);
    }

    // The "data" of the "VEYRA" pushes of one kind, with the push's connection id copied in.
    std::vector<QJsonObject> Pushes(const char* publishType) const
    {
        std::vector<QJsonObject> pushes;
        for (const QJsonObject& message : page->Messages()) {
            QJsonObject data = message.value("data").toObject();
            if (message.value("topic") == QLatin1String(Topic) &&
                data.value("publishType") == QLatin1String(publishType)) {
                data.insert("connectionId", message.value("connectionId"));
                pushes.push_back(data);
            }
        }
        return pushes;
    }

    // The meter values pushed to the page for the simulated device.
    std::vector<QString> MeterValues() const
    {
        std::vector<QString> values;
        for (const QJsonObject& message : page->Messages()) {
            const QJsonObject data = message.value("data").toObject();
            const QJsonObject id = data.value("idInfo").toObject();
            if (message.value("topic") == QLatin1String("PARAMETER") &&
                data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                id.value("deviceGuid") == QLatin1String(Sim) && id.value("path") == QLatin1String(Meter))
                values.push_back(data.value("value").toString());
        }
        return values;
    }

    QJsonObject SimulatedInfo() { return Ask({{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", Sim}}); }
    bool Online() { return SimulatedInfo().value("online").toBool(); }

    std::string DeviceFingerprint()
    {
        std::string value;
        simulator->GetValue(0, FingerprintPath, value, "string");
        return value;
    }

    // The "_meters" group of the paired device: its period and whether its timer runs; false
    // when there is no such group.
    bool MeterPolling(int& period)
    {
        bool polling = false;
        return bridge->PollGroupState(devices[0].guid + "_meters", period, polling) && polling;
    }

    std::uint16_t driverPort = 0;
};

TEST_F(VeyraOnSimulator, APairGoesOnlineWithItsMetersAndAForeignFingerprintTakesItOffline)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    ASSERT_NO_FATAL_FAILURE(SecureLink(devices[0].guid));
    const std::string net = devices[0].guid;
    const QString netId = QString::fromStdString(net);
    const QString name = QString::fromStdString(devices[0].name);

    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_SYNC_STATUS"}})), "Sync Status Subscription Succeeded");
    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_FINGERPRINT"}})), "Fingerprint Subscription Succeeded");
    QJsonObject reply = Ask({{"command", "SET_FINGERPRINT"}, {"fingerprint", AppFingerprint}});
    ASSERT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), " fingerprint set successfully");

    // A simulated loudspeaker of the device's class, built from the project's files.
    reply =
        Ask({{"command", "ADD_SIMULATED_DEVICE"}, {"className", "tavrin.odalin.t4"}, {"name", name}, {"guid", Sim}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);

    // Pairing: a device that was never discovered is refused, the loudspeaker is taken, and a
    // paired device cannot be paired again.
    reply = Ask({{"command", "MATCH"}, {"simulatedId", Sim}, {"physicalId", "no-such-device"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to match simulated device sim-1 to physical device "
                              "no-such-device");
    reply = Ask({{"command", "MATCH"}, {"simulatedId", Sim}, {"physicalId", netId}, {"send", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Message(reply), "Simulated Device sim-1 successfully matched to physical device " + net);
    EXPECT_EQ(Status(Ask({{"command", "MATCH"}, {"simulatedId", Sim}, {"physicalId", netId}})), 500);
    QJsonObject info = SimulatedInfo();
    EXPECT_TRUE(info.value("matched").toBool());
    EXPECT_EQ(info.value("matchedGuid").toString(), netId);
    EXPECT_FALSE(info.value("online").toBool(true));

    // The page follows a meter of the simulated device; nothing polls the loudspeaker yet.
    page->Send(page->Request("PARAMETER", "meter",
                             {{"command", "SUBSCRIBE_PARAMETER"},
                              {"idInfo", QJsonObject{{"deviceGuid", Sim}, {"path", Meter}}},
                              {"format", "string"}})); // no reply
    int period = 0;
    EXPECT_FALSE(MeterPolling(period));

    // Going online sends the model to the loudspeaker with the program's fingerprint; the page is
    // told that the connect-and-send has completed.
    reply = Ask({{"command", "GO_ONLINE"}, {"simulatedId", Sim}, {"receive", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Message(reply), "Go Online executed successfully for simulated device sim-1");
    EXPECT_FALSE(reply.contains("error"));
    ASSERT_TRUE(WaitForQt([&] { return Pushes("SYNC_STATUS").size() == 1; })) << "no SYNC_STATUS push";
    QJsonObject push = Pushes("SYNC_STATUS").front();
    EXPECT_EQ(push.value("connectionId").toString(), page->id);
    EXPECT_EQ(push.value("command").toString().toStdString(), "publish");
    EXPECT_EQ(push.value("guid").toString(), netId);
    EXPECT_EQ(push.value("name").toString(), name);
    EXPECT_EQ(push.value("ip").toString().toStdString(), devices[0].address);
    EXPECT_EQ(push.value("matchedGuid").toString().toStdString(), Sim);
    EXPECT_TRUE(push.value("matched").toBool());
    EXPECT_TRUE(push.value("connected").toBool());
    EXPECT_FALSE(push.contains("fingerprint"));
    EXPECT_FALSE(push.contains("locating"));
    EXPECT_TRUE(WaitForQt([&] { return DeviceFingerprint() == AppFingerprint.toStdString(); })) << DeviceFingerprint();
    EXPECT_TRUE(Online());

    // Online, the meters are polled every 50 ms and the loudspeaker's values reach the page.
    ASSERT_TRUE(WaitForQt([&] { return MeterPolling(period); })) << "the \"_meters\" group is not polled";
    EXPECT_EQ(period, 50);
    bool sensors = false;
    EXPECT_TRUE(bridge->PollGroupState(net + "_sensors", period, sensors));
    EXPECT_TRUE(sensors);
    EXPECT_EQ(period, 2000);
    const std::size_t offline = MeterValues().size();
    ASSERT_TRUE(WaitForQt([&] {
        const auto values = MeterValues();
        return std::set<QString>(values.begin() + static_cast<std::ptrdiff_t>(offline), values.end()).size() >= 3;
    })) << "the loudspeaker's meter did not reach the page";

    // The needs-sync question is answered for a paired device and, false, for an unknown one.
    reply = Ask({{"command", "NEEDS_SYNC"}, {"simulatedId", Sim}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_TRUE(reply.value("needsSync").isBool());
    reply = Ask({{"command", "NEEDS_SYNC"}, {"simulatedId", "sim-unknown"}});
    EXPECT_EQ(reply.value("needsSync"), QJsonValue(false));

    // Sending the presets of a connected pair.
    reply = Ask({{"command", "SEND"}, {"simulatedId", Sim}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Send executed successfully for simulated device sim-1");

    // Another controller writes its own fingerprint into the loudspeaker: the pair goes offline,
    // the page gets FINGERPRINT and the event log the conflict.
    const std::size_t stored = ControlApiTest::ReadLogTable(Database()).size();
    ASSERT_TRUE(simulator->SetValue(0, FingerprintPath, "other-controller", "string"));
    ASSERT_TRUE(WaitForQt([&] { return Pushes("FINGERPRINT").size() == 1; })) << "no FINGERPRINT push";
    push = Pushes("FINGERPRINT").front();
    EXPECT_EQ(push.value("connectionId").toString(), page->id);
    EXPECT_EQ(push.value("guid").toString(), netId);
    EXPECT_EQ(push.value("name").toString(), name);
    EXPECT_EQ(push.value("matchedGuid").toString().toStdString(), Sim);
    EXPECT_FALSE(push.contains("fingerprint"));
    ASSERT_TRUE(WaitForQt([&] { return ControlApiTest::ReadLogTable(Database()).size() == stored + 1; }));
    auto rows = ControlApiTest::ReadLogTable(Database());
    EXPECT_EQ(rows.back().event, "Fingerprint Conflict Detected on " + devices[0].name + " - SYN 5005");
    EXPECT_EQ(rows.back().category, "Sync");
    EXPECT_FALSE(Online());
    EXPECT_FALSE(bridge->ContainsMatch(net));
    EXPECT_FALSE(MeterPolling(period)); // the poll groups went with the pair's online state
    info = SimulatedInfo();
    EXPECT_EQ(info.value("matchedGuid").toString(), netId); // still paired

    // While the device log is paused the conflict is still pushed, but not stored. Going online
    // again (taking the loudspeaker's presets this time) writes the program's fingerprint back.
    Server().SetDeviceLogPaused(true);
    reply = Ask({{"command", "GO_ONLINE"}, {"simulatedId", Sim}, {"receive", true}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    ASSERT_TRUE(WaitForQt([&] { return Pushes("SYNC_STATUS").size() == 2; }));
    EXPECT_TRUE(WaitForQt([&] { return DeviceFingerprint() == AppFingerprint.toStdString(); }));
    EXPECT_TRUE(Online());
    ASSERT_TRUE(simulator->SetValue(0, FingerprintPath, "third-controller", "string"));
    ASSERT_TRUE(WaitForQt([&] { return Pushes("FINGERPRINT").size() == 2; }));
    EXPECT_FALSE(Online());
    Server().SetDeviceLogPaused(false);
    rows = ControlApiTest::ReadLogTable(Database());
    EXPECT_EQ(rows.size(), stored + 1);

    // The reconnection check: the loudspeaker comes back with a fingerprint written while the
    // program was away.
    reply = Ask({{"command", "GO_ONLINE"}, {"simulatedId", Sim}, {"receive", false}});
    ASSERT_EQ(Status(reply), 200);
    ASSERT_TRUE(WaitForQt([&] { return Pushes("SYNC_STATUS").size() == 3; }));
    ASSERT_TRUE(WaitForQt([&] { return Online(); }));
    facade->DisconnectAllEndpoints();
    ASSERT_TRUE(WaitForQt([&] { return !Connected(net); }));
    ASSERT_TRUE(simulator->SetValue(0, FingerprintPath, "edited-meanwhile", "string"));
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    ASSERT_TRUE(WaitForQt([&] { return Pushes("FINGERPRINT").size() == 3; })) << "no FINGERPRINT on reconnection";
    ASSERT_TRUE(WaitForQt([&] { return ControlApiTest::ReadLogTable(Database()).size() == stored + 2; }));
    EXPECT_EQ(ControlApiTest::ReadLogTable(Database()).back().event,
              "Fingerprint Conflict Detected on " + devices[0].name + " - SYN 5005");
    EXPECT_FALSE(Online());
    EXPECT_EQ(DeviceFingerprint(), "edited-meanwhile"); // nothing was sent over it

    // Going offline and unpairing end the pairing.
    reply = Ask({{"command", "GO_OFFLINE"}, {"simulatedId", Sim}});
    EXPECT_EQ(Message(reply), "Go Offline executed successfully for simulated device sim-1");
    reply = Ask({{"command", "UNMATCH"}, {"simulatedId", Sim}});
    EXPECT_EQ(Message(reply), "Simulated Device sim-1 successfully unmatched");
    info = SimulatedInfo();
    EXPECT_FALSE(info.value("matched").toBool(true));
    EXPECT_EQ(info.value("matchedGuid").toString(), QString());
}

} // namespace
