// A paired loudspeaker's meters on the page, through the program's road: a simulated loudspeaker
// whose meters move ten times a second, a simulated device of the program paired with it and taken
// online (its "_meters" group polled every 50 ms, and the whole device subscribed), and a page that
// follows every meter of the simulated device. Each value the loudspeaker's meter takes reaches the
// page once and in the loudspeaker's order: not again at the next poll, not a second time from the
// device's own publication; so too after the loudspeaker restarts and after the page is replaced.

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/veyrahandler.h"
#include "venue/capabilities.h"

#include "serveronsimulator.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/transport/tcpsocket.h"

#include "controlapi_testsupport/serverharness.h"

#include "testsupport/freeport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ControlApiTest::WaitForQt;
using FacadeTest::Message;
using FacadeTest::Status;

constexpr const char* Sim = "sim-meters";
// The numeric meters a meters view shows.
const char* const MeterPaths[] = {"/Meters/Input Level", "/Meters/Output Level Ch-1", "/Meters/Output Level Ch-2",
                                  "/Meters/Limiter Ch-1", "/Meters/Limiter Ch-2"};

class MetersOnSimulator : public FacadeTest::HarnessOnSimulatorFixture {
protected:
    void SetUp() override
    {
        FacadeTest::EnsureApp("meters_devicesim_tests");
        ServerTest::SetUp();
        if (HasFatalFailure())
            return;
        DeviceSim::Options options;
        options.count = 1;
        options.meterRateHz = 10; // slower than the 50 ms polls: a poll often finds the value it found before
        options.workFolder = (temp / "sim").string();
        ASSERT_NO_FATAL_FAILURE(PutFacadeInServer(options));
        FollowDiscovery(*facade);
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        VeyraHandler::GetInstance().Initialize(
            ControlApiServer::GetInstance(), Capabilities::GetInstance(), InternalEventBus::GetInstance(),
            QString::fromUtf8(MALVENT_RESOURCES_DIR), ":/device-definitions/capability-library.json");
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));
        ASSERT_NO_FATAL_FAILURE(OpenPage());
    }

    // Found, connected and secured (a loudspeaker's answer to the subscription of "/" is longer
    // than an unauthenticated plain link takes).
    void DiscoverConnectAndSecure()
    {
        ASSERT_TRUE(DiscoUntil([](const auto& done, std::chrono::seconds limit) { return WaitForQt(done, limit); },
                               driverPort, [this] { return Connected(devices[0].guid); }))
            << "the bridge did not find and connect the device";
        const std::string guid = devices[0].guid;
        auto onDevice = [&](std::function<void(Quenta::IDevice&)> work) {
            bridge->PostedCall([guid, work](Quenta::IQuentaDriver& driver) {
                const Veyra::DriverLibrary library = Veyra::DriverLibrary::Qlink();
                Veyra::IDiscoveryControl* control = library.discovery(driver);
                if (const auto device = control ? control->GetDevice(guid) : nullptr)
                    work(*device);
            });
        };
        auto secured = std::make_shared<std::atomic<bool>>(false);
        // A reconnected pair is busy going online again at first: a handshake started then may
        // fail and end the link, which is found again as at first, and the handshake started again.
        auto next = std::chrono::steady_clock::now();
        auto nextDisco = next;
        ASSERT_TRUE(WaitForQt(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (!Connected(guid)) {
                    if (now >= nextDisco) {
                        SendDirectedDisco(driverPort);
                        nextDisco = now + std::chrono::milliseconds(300);
                    }
                    // Once found again, the handshake starts as soon as the pair has begun going online.
                    next = now + std::chrono::milliseconds(300);
                    return false;
                }
                if (now >= next) {
                    onDevice([](Quenta::IDevice& device) {
                        if (!device.IsEncrypted())
                            device.StartTls();
                    });
                    next = now + std::chrono::seconds(5);
                }
                onDevice([secured](Quenta::IDevice& device) {
                    const auto socket = device.GetConnectedSocket();
                    *secured = device.IsEncrypted() && socket && socket->IsAuthenticated();
                });
                return secured->load();
            },
            std::chrono::seconds(30)))
            << "the link to the device was not secured";
    }

    QJsonObject Ask(const char* topic, const QJsonObject& data)
    {
        return FacadeTest::AskPage(*page, topic, "r" + QString::number(++requests), data);
    }

    void SubscribeMeters()
    {
        QJsonArray list;
        for (const char* path : MeterPaths)
            list.append(
                QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", Sim}, {"path", path}}}, {"format", "number"}});
        page->Send(page->Request("PARAMETER", "meters", {{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", list}}));
    }

    // The meter pushes the page holds, per path, from message `from` on.
    std::map<QString, std::vector<double>> MeterPushes(std::size_t from = 0) const
    {
        std::map<QString, std::vector<double>> pushes;
        const auto messages = page->Messages();
        for (std::size_t i = from; i < messages.size(); ++i) {
            const QJsonObject data = messages[i].value("data").toObject();
            const QJsonObject id = data.value("idInfo").toObject();
            if (messages[i].value("topic") == QLatin1String("PARAMETER") &&
                data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                id.value("deviceGuid") == QLatin1String(Sim) && id.value("path").toString().startsWith("/Meters/"))
                pushes[id.value("path").toString()].push_back(data.value("value").toDouble());
        }
        return pushes;
    }

    // Every meter moving on the page: several values of each.
    bool MetersMove(std::size_t from)
    {
        return WaitForQt(
            [&] {
                const auto pushes = MeterPushes(from);
                if (pushes.size() < std::size(MeterPaths))
                    return false;
                for (const auto& [path, values] : pushes)
                    if (values.size() < 4)
                        return false;
                return true;
            },
            std::chrono::seconds(30));
    }

    // Over fifteen of the loudspeaker's meter ticks (some thirty polls): no meter is pushed twice
    // running with one value (a poll that found the value it found before, or the same value from
    // a second road), and none more often than the loudspeaker moved it (two sources interleaved).
    // Counted in ticks, not seconds: a loaded machine slows the ticks, not what they show.
    void ExpectEachValueOnce(const char* when)
    {
        SCOPED_TRACE(when);
        constexpr std::uint64_t Window = 15;
        const std::size_t from = page->Messages().size();
        const std::uint64_t ticksBefore = simulator->MeterTicks();
        EXPECT_TRUE(
            WaitForQt([&] { return simulator->MeterTicks() >= ticksBefore + Window; }, std::chrono::seconds(20)))
            << "the loudspeaker's meters stopped";
        // What the last ticks moved may still be on its way; it counts toward them.
        const std::uint64_t ticks = simulator->MeterTicks() - ticksBefore + 1;
        const auto pushes = MeterPushes(from);
        EXPECT_EQ(pushes.size(), std::size(MeterPaths));
        for (const auto& [path, values] : pushes) {
            EXPECT_LE(values.size(), ticks + 1) << path.toStdString() << ": more values than the loudspeaker moved";
            EXPECT_GE(values.size(), 3u) << path.toStdString() << ": the meter does not move on the page";
            std::size_t repeats = 0;
            std::size_t first = 0;
            for (std::size_t i = 1; i < values.size(); ++i)
                if (values[i] == values[i - 1] && repeats++ == 0)
                    first = i;
            EXPECT_EQ(repeats, 0u) << path.toStdString() << ": " << repeats << " of " << values.size()
                                   << " pushes repeat the value before them, the first push " << first;
        }
    }

    std::uint16_t driverPort = 0;
};

TEST_F(MetersOnSimulator, EachMeterValueReachesThePageOnceAlsoAfterARestartAndANewPage)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverConnectAndSecure());
    const QString net = QString::fromStdString(devices[0].guid);
    QJsonObject reply = Ask("VEYRA", {{"command", "ADD_SIMULATED_DEVICE"},
                                      {"className", "tavrin.odalin.t4"},
                                      {"name", QString::fromStdString(devices[0].name)},
                                      {"guid", Sim}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    reply = Ask("VEYRA", {{"command", "MATCH"}, {"simulatedId", Sim}, {"physicalId", net}, {"send", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    SubscribeMeters();
    reply = Ask("VEYRA", {{"command", "GO_ONLINE"}, {"simulatedId", Sim}, {"receive", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    ASSERT_TRUE(MetersMove(0)) << "the loudspeaker's meters did not reach the page";
    ExpectEachValueOnce("online");

    // The loudspeaker restarts: its meters fall back to rest on the page, then move again.
    ASSERT_TRUE(simulator->Restart(0));
    ASSERT_TRUE(WaitForQt([&] { return !Connected(devices[0].guid); }, std::chrono::seconds(30)));
    std::size_t from = page->Messages().size();
    ASSERT_NO_FATAL_FAILURE(DiscoverConnectAndSecure());
    ASSERT_TRUE(MetersMove(from)) << "the meters did not come back after the restart";
    ExpectEachValueOnce("after the loudspeaker restarted");

    // A new page in the place of the first follows the same meters.
    page->socket.close();
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    SubscribeMeters();
    ASSERT_TRUE(MetersMove(0)) << "the new page's meters do not move";
    ExpectEachValueOnce("on a new page");
}

} // namespace
