// An action group over the object model's simulated loudspeakers in the model control facade, the
// facade in the control API server's model slot over the real driver (loudspeaker peers on loopback
// beside them), the executor handed to the server as at start-up: a page sets the group through
// the "PARAMETER" topic under the action-group source id, every loudspeaker takes the value, and
// the page subscribed to the group gets it once the echoes are in. Then the same over simulated
// loudspeakers paired with tools/devicesim peers on loopback TLS and online: the set reaches every
// peer, and a peer changed on its own comes back as an unequal group.

#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "app/backendservices.h"

#include "serveronsimulator.h"
#include "t4classfiles.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

constexpr const char* Location = "/configuration/device/location";
constexpr const char* GroupPath = "AG/Location";
constexpr int Loudspeakers = 4;

class ActionGroupOnDevices : public FacadeTest::ServerOnSimulatorFixture {
protected:
    // The program's executor, as the start-up wiring builds it, is the action-group source.
    explicit ActionGroupOnDevices(int peers = 1) : ServerOnSimulatorFixture("actiongroups_devicesim_tests", peers)
    {
        BackendServices::BuildVenueServices();
    }

    void TearDown() override
    {
        client.reset();
        RunOnService([] { ActionGroupExecutor::GetInstance().RemoveAllActionGroups(); });
        ControlApiServer::GetInstance().SetActionGroupProcessor(nullptr);
        ServerOnSimulatorFixture::TearDown();
    }
    static void RunOnService(std::function<void()> task)
    {
        std::atomic<bool> done{false};
        ControlApiServer::GetInstance().PostToProcessingThread([&] {
            task();
            done = true;
        });
        EXPECT_TRUE(WaitForQt([&] { return done.load(); }));
    }
    QJsonObject Request(const char* command) const
    {
        return QJsonObject{
            {"command", command},
            {"idInfo", QJsonObject{{"deviceGuid", ActionGroupController::SourceId}, {"path", GroupPath}}},
            {"format", "string"}};
    }
    std::vector<QString> Values() const
    {
        std::vector<QString> values;
        for (const QJsonObject& message : client->Messages()) {
            const QJsonObject data = message.value("data").toObject();
            if (data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                data.value("idInfo").toObject().value("path") == QLatin1String(GroupPath))
                values.push_back(data.value("value").toString());
        }
        return values;
    }
    bool Last(const QString& value) const
    {
        const auto values = Values();
        return !values.empty() && values.back() == value;
    }

    // The group "equal" over the location of every device named, and a page subscribed to it.
    void MakeGroupAndSubscribe(const std::vector<std::string>& guids)
    {
        bool made = false;
        QJsonArray failures;
        RunOnService([&] {
            ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
            const QString name = ActionGroupController::SourceId + ":" + GroupPath;
            made = executor.AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                           GroupPath, "string", "EQUAL_INPUT", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE",
                                           true, {});
            std::vector<ParameterIdentifier> bindings;
            for (const std::string& device : guids) {
                const QString guid = QString::fromStdString(device);
                bindings.emplace_back(guid, guid, Location, "string");
            }
            made = made && executor.AddToActionGroup(name, bindings, failures) && failures.isEmpty();
        });
        ASSERT_TRUE(made) << QJsonDocument(failures).toJson().toStdString();

        client = std::make_unique<TestClient>();
        ASSERT_TRUE(client->Connect(serverPort));
        client->Send(client->Request("PARAMETER", "s1", Request("SUBSCRIBE_PARAMETER")));
    }
    static std::string DesignFile()
    {
        return std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml";
    }

    std::unique_ptr<TestClient> client;
};

TEST_F(ActionGroupOnDevices, ASetOnTheSourceIdReachesEveryLoudspeakerAndThenTheSubscriber)
{
    ControlApiServer::GetInstance().SetActionGroupProcessor(&ActionGroupExecutor::GetInstance());
    facade->SetModelStorageRoot((folder / "models").string());
    std::vector<std::string> guids;
    for (int i = 0; i < Loudspeakers; ++i) {
        guids.push_back("sim-" + std::to_string(i));
        ASSERT_TRUE(facade->AddSimulatedDevice("Speaker " + std::to_string(i), guids.back(), DesignFile(),
                                               DeviceSimTest::ClassFiles(), {}, {}));
        ASSERT_TRUE(facade->SetParameter(guids.back(), Location, "Front", "string"));
    }
    ASSERT_NO_FATAL_FAILURE(MakeGroupAndSubscribe(guids));
    // The bindings' first values arrive from the devices; the tick folds them.
    ASSERT_TRUE(WaitForQt([&] { return Last("Front"); }, std::chrono::seconds(20))) << Values().size();

    QJsonObject set = Request("SET_PARAMETER");
    set.insert("value", "Balcony");
    client->Send(client->Request("PARAMETER", "s2", set));
    ASSERT_TRUE(WaitForQt([&] { return Last("Balcony"); }, std::chrono::seconds(20))) << Values().size();
    for (const std::string& guid : guids) {
        std::string text;
        ASSERT_TRUE(facade->GetParameter(guid, Location, text, "string"));
        EXPECT_EQ(text, "Balcony") << guid;
    }
    // One loudspeaker changed on its own makes the group unequal.
    RunOnService([&] { facade->SetParameter(guids[1], Location, "Wing", "string"); });
    ASSERT_TRUE(WaitForQt([&] { return Last(QString::fromUtf8("\xE2\x80\x94")); }, std::chrono::seconds(20)));
}

class ActionGroupOnPairedDevices : public ActionGroupOnDevices {
protected:
    ActionGroupOnPairedDevices() : ActionGroupOnDevices(Loudspeakers) {}

    bool Online(const std::string& sim)
    {
        bool online = false;
        facade->Implementation().WithSimInfo(sim, [&](Veyra::CSimDeviceInfo& info) { online = info.online; });
        return online;
    }
    bool PeerHolds(std::size_t index, const std::string& expected)
    {
        std::string text;
        return simulator->GetValue(index, Location, text, "string") && text == expected;
    }
    bool EveryPeerHolds(const std::string& expected)
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (!PeerHolds(i, expected))
                return false;
        return true;
    }
};

TEST_F(ActionGroupOnPairedDevices, ASetOnTheSourceIdReachesEveryPeerOverTlsAndThenTheSubscriber)
{
    ControlApiServer::GetInstance().SetActionGroupProcessor(&ActionGroupExecutor::GetInstance());
    facade->SetModelStorageRoot((folder / "models").string());
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    StartTlsOnEveryDevice();
    ASSERT_TRUE(WaitForQt([&] { return EncryptedCount() == devices.size(); }, std::chrono::seconds(20)))
        << EncryptedCount() << " of " << devices.size() << " connections encrypted";

    // Each simulated loudspeaker paired with its peer and online.
    std::vector<std::string> sims;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        sims.push_back("{sim-" + std::to_string(i) + "}");
        ASSERT_TRUE(facade->AddSimulatedDevice("Speaker " + std::to_string(i), sims.back(), DesignFile(),
                                               DeviceSimTest::ClassFiles(), {}, {}));
        ASSERT_TRUE(facade->MatchDevice(sims.back(), devices[i].guid, true));
        ASSERT_TRUE(facade->GoOnline(sims.back(), false, 50, 2000, false, 1));
    }
    ASSERT_TRUE(WaitForQt(
        [&] { return std::all_of(sims.begin(), sims.end(), [&](const std::string& s) { return Online(s); }); },
        std::chrono::seconds(20)))
        << "not every pair went online";
    for (const std::string& sim : sims)
        ASSERT_TRUE(facade->SetParameter(sim, Location, "Front", "string"));
    ASSERT_TRUE(WaitForQt([&] { return EveryPeerHolds("Front"); }, std::chrono::seconds(20)));

    ASSERT_NO_FATAL_FAILURE(MakeGroupAndSubscribe(sims));
    ASSERT_TRUE(WaitForQt([&] { return Last("Front"); }, std::chrono::seconds(20))) << Values().size();

    const std::size_t before = Values().size();
    QJsonObject set = Request("SET_PARAMETER");
    set.insert("value", "Balcony");
    client->Send(client->Request("PARAMETER", "s2", set));
    EXPECT_TRUE(WaitForQt([&] { return EveryPeerHolds("Balcony"); }, std::chrono::seconds(20)))
        << "a peer kept its old location";
    ASSERT_TRUE(WaitForQt([&] { return Last("Balcony"); }, std::chrono::seconds(20))) << Values().size();
    // Held back while the echoes came in: the page never saw the old value again nor any other. Only
    // where the echoes take longer than the hold (a loaded machine, a sanitizer build) may the group
    // show itself unequal while the last of them are on their way.
    const QString unequal = QString::fromUtf8("\xE2\x80\x94");
    const std::vector<QString> all = Values();
    const std::vector<QString> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "Balcony");
    for (const QString& value : after)
        EXPECT_TRUE(value == "Balcony" || value == unequal) << value.toStdString();

    // A peer changed on its own reaches its paired loudspeaker, and the group turns unequal.
    ASSERT_TRUE(simulator->SetValue(2, Location, "Wing", "string"));
    EXPECT_TRUE(WaitForQt([&] { return Last(unequal); }, std::chrono::seconds(20))) << Values().back().toStdString();
    std::string text;
    ASSERT_TRUE(facade->GetParameter(sims[2], Location, text, "string"));
    EXPECT_EQ(text, "Wing");
    EXPECT_EQ(EncryptedCount(), devices.size());
}

} // namespace
