// An action group over the object model's simulated loudspeakers in the model control facade, the
// facade in the control API server's model slot over the real driver (loudspeaker peers on loopback
// beside them), the executor handed to the server as at start-up: a page sets the group through
// the "PARAMETER" topic under the action-group source id, every loudspeaker takes the value, and
// the page subscribed to the group gets it once the echoes are in.

#include "venue/VenueLogic/ActionGroups/actiongroupcontroller.h"
#include "venue/action_groups/actiongroupexecutor.h"

#include "serveronsimulator.h"
#include "t4classfiles.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

constexpr const char* Location = "/configuration/device/location";
constexpr const char* GroupPath = "AG/Location";
constexpr int Loudspeakers = 4;

class ActionGroupOnDevices : public FacadeTest::ServerOnSimulatorFixture {
protected:
    ActionGroupOnDevices() : ServerOnSimulatorFixture("actiongroups_devicesim_tests", 1) {}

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

    std::unique_ptr<TestClient> client;
};

TEST_F(ActionGroupOnDevices, ASetOnTheSourceIdReachesEveryLoudspeakerAndThenTheSubscriber)
{
    ControlApiServer::GetInstance().SetActionGroupProcessor(&ActionGroupExecutor::GetInstance());
    facade->SetModelStorageRoot((folder / "models").string());
    std::vector<std::string> guids;
    for (int i = 0; i < Loudspeakers; ++i) {
        guids.push_back("sim-" + std::to_string(i));
        ASSERT_TRUE(facade->AddSimulatedDevice("Speaker " + std::to_string(i), guids.back(),
                                               std::string(DEVICESIM_RESOURCES_DIR) +
                                                   "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
                                               DeviceSimTest::ClassFiles(), {}, {}));
        ASSERT_TRUE(facade->SetParameter(guids.back(), Location, "Front", "string"));
    }
    bool made = false;
    QJsonArray failures;
    RunOnService([&] {
        ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
        const QString name = ActionGroupController::SourceId + ":" + GroupPath;
        made =
            executor.AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId}, GroupPath,
                                    "string", "EQUAL_INPUT", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", true, {});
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

} // namespace
