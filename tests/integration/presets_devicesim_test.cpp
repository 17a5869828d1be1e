// Presets against simulated loudspeakers on loopback: a matched pair's go-online brings the
// presets into line in either direction through the device's "/Presets" exchange, and the page's
// preset commands on the "PARAMETER" topic reach a simulated device and a network device through
// the control API server and the model control facade.

#include "handlers/param_handler.h"

#include "facade/veyrainterface.h"
#include "facadesimulator.h"
#include "gateway/gwmemorymodel.h"
#include "modelstorage.h"
#include "simulator.h"

#include "device/program_access.h"
#include "discovery/discovery_service.h"
#include "driver/driver_services.h"
#include "driver/quentadriver.h"

#include "controlapiserver.h"
#include "qttestsupport.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

std::vector<std::string> ClassFiles()
{
    const std::string root = std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/";
    std::vector<std::string> files;
    for (const char* name :
         {"QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml", "QuentaInterfaceDefinitionFiles/QuentaPresets.xml",
          "OdalinDefinitionFiles/OdalinGroupEQ.xml", "OdalinDefinitionFiles/OdalinDelay.xml",
          "OdalinDefinitionFiles/OdalinGain.xml", "OdalinDefinitionFiles/OdalinAudio.xml",
          "OdalinDefinitionFiles/OdalinSpeaker.xml", "OdalinDefinitionFiles/OdalinSystem.xml",
          "OdalinDefinitionFiles/OdalinLoudspeaker.xml"})
        files.push_back(root + name);
    return files;
}

std::string DesignFile()
{
    return std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml";
}

// The size of the device's stored preset of that name among its presets of the type; -1 when it
// has none.
std::intmax_t StoredSize(const DeviceSim::DeviceInfo& device, const std::string& type, const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::path(device.folder) / "presets";
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().filename() == name && it->path().parent_path().filename() == type)
            return static_cast<std::intmax_t>(fs::file_size(it->path(), error));
    return -1;
}

bool DeviceHolds(const DeviceSim::DeviceInfo& device, const std::string& type, const std::string& name)
{
    return StoredSize(device, type, name) >= 0;
}

std::vector<std::string> Names(const std::optional<std::vector<PresetRecord>>& list)
{
    std::vector<std::string> names;
    if (list)
        for (const PresetRecord& preset : *list)
            names.push_back(preset.name);
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class PresetsOnSimulator : public FacadeTest::FacadeOnSimulatorFixture {};

TEST_F(PresetsOnSimulator, GoingOnlineSyncsPresetsTowardsTheDeviceAndBackFromIt)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    const std::string sim = "{sim-1}";
    const std::string net = devices[0].guid;
    facade->SetModelStorageRoot((folder / "models").string());
    facade->SetFingerPrint("fp-app");
    ASSERT_TRUE(facade->AddSimulatedDevice("Left", sim, DesignFile(), ClassFiles(), {}, {}));

    // The application holds "Warm", the device "Remote".
    ASSERT_TRUE(facade->PresetNew(sim, "Warm", 1, ""));
    ASSERT_FALSE(bridge->SendPresetCommand(net, "new", "Remote", 1, "", "").empty());
    ASSERT_TRUE(PumpUntil([&] { return bridge->PendingPresetCommandCount() == 0; }));
    ASSERT_TRUE(DeviceHolds(devices[0], "Local", "Remote"));
    ASSERT_FALSE(DeviceHolds(devices[0], "Local", "Warm"));

    const auto online = [&] {
        bool value = false;
        facade->Implementation().WithSimInfo(sim, [&](Veyra::CSimDeviceInfo& info) { value = info.online; });
        return value;
    };
    // Sending: the device ends up with the application's presets, and only those.
    ASSERT_TRUE(facade->MatchDevice(sim, net, true));
    ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, false, 1));
    ASSERT_TRUE(PumpUntil(online));
    EXPECT_TRUE(DeviceHolds(devices[0], "Local", "Warm"));
    EXPECT_FALSE(DeviceHolds(devices[0], "Local", "Remote"));
    // A whole preset travels in one exec argument, longer than any one value may be.
    EXPECT_GT(StoredSize(devices[0], "Local", "Warm"),
              static_cast<std::intmax_t>(DeviceSim::ModelStorage::kMaxValueText));
    EXPECT_EQ(bridge->PendingPresetRequestCount(net), 0u);

    // Offline, the device gets a preset of its own; receiving brings it into the application.
    ASSERT_TRUE(facade->GoOffline(sim));
    // The connection stays: going offline only stops the mirroring and the polls.
    const auto record = bridge->FindDiscoveredDevice(net);
    ASSERT_TRUE(record && record->connected);
    ASSERT_FALSE(bridge->SendPresetCommand(net, "new", "Fresh", 1, "", "").empty());
    ASSERT_TRUE(PumpUntil([&] { return bridge->PendingPresetCommandCount() == 0; }));
    ASSERT_TRUE(DeviceHolds(devices[0], "Local", "Fresh"));
    EXPECT_FALSE(Has(Names(facade->PresetList(sim, 1)), "Fresh"));
    ASSERT_TRUE(facade->GoOnline(sim, true, 50, 2000, false, 1));
    ASSERT_TRUE(PumpUntil(online));
    const auto local = Names(facade->PresetList(sim, 1));
    EXPECT_TRUE(Has(local, "Fresh"));
    EXPECT_TRUE(Has(local, "Warm"));
    // The bridge's view of the device is its last listing.
    const auto listed = Names(facade->PresetList(net, 1));
    EXPECT_TRUE(Has(listed, "Fresh"));
    EXPECT_TRUE(Has(listed, "Warm"));
}

// ---------------------------------------------------------------- the PARAMETER topic

void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "presets_devicesim_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

class PresetsOverTheParameterTopic : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        EnsureApp();
        ParamHandler::GetInstance().Initialize();
        Quenta::DriverServiceFactories::SetDiscovery({});
        DeviceSim::Options options;
        options.count = 1;
        options.workFolder = (folder / "sim").string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        devices = simulator->Devices();

        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
        auto owned = std::make_unique<veyraInterface>(*bridge);
        facade = owned.get();
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
        configuration.className = "Malvent.Gateway";
        ASSERT_TRUE(facade->Configure(configuration));
        facade->SubscribeDiscovery([this](const Veyra::CNetDeviceInfo& info, bool connected) {
            std::lock_guard<std::mutex> lock(mutex);
            seen[info.guid] = connected;
        });
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.SetModelInterface(std::move(owned));
        serverPort = ControlApiTest::FreePort();
        server.Start((folder / "storage").string(), true, 0, "127.0.0.1", serverPort, folder.string(), 2);
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = FacadeTest::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));
        page = std::make_unique<TestClient>();
        ASSERT_TRUE(page->Connect(serverPort));
    }

    void TearDown() override
    {
        page.reset();
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.Stop();
        if (facade)
            facade->DisconnectAllEndpoints();
        server.SetModelInterface(nullptr); // the facade goes before its bridge
        facade = nullptr;
        bridge.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    void DiscoverAndConnect()
    {
        const auto connected = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = seen.find(devices[0].guid);
            return found != seen.end() && found->second;
        };
        auto next = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitForQt(
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    const auto target = devices[0];
                    const std::uint16_t own = driverPort;
                    bridge->PostedCall([target, own](Quenta::IQuentaDriver& driver) {
                        const auto service = Quenta::DiscoveryServiceOf(driver);
                        auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
                        if (!service || !library)
                            return;
                        service->SetPort(std::to_string(own));
                        const std::string network =
                            library->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
                        service->SendDiscoRequestTo(boost::asio::ip::make_address(target.address), target.port,
                                                    network);
                    });
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                }
                return connected();
            },
            std::chrono::seconds(30)));
    }

    // EXEC_PARAMETER with the preset arguments; the reply of "list", else nothing is awaited.
    void Exec(const std::string& guid, const char* word, const std::vector<std::pair<QString, QString>>& args)
    {
        QJsonArray list;
        for (const auto& [key, value] : args)
            list.append(QJsonObject{{"key", key}, {"value", value}});
        const QJsonObject data{{"command", "EXEC_PARAMETER"},
                               {"idInfo", QJsonObject{{"deviceGuid", QString::fromStdString(guid)}}},
                               {"execCommand", word},
                               {"args", list}};
        page->Send(page->Request("PARAMETER", "r" + QString::number(++requests), data));
    }
    std::vector<std::string> List(const std::string& guid, const QString& type = "Local")
    {
        Exec(guid, "list", {{"presetType", type}});
        const QString id = "r" + QString::number(requests);
        std::vector<std::string> names;
        const bool answered = WaitForQt([&] {
            for (const QJsonObject& message : page->Messages())
                if (message.value("commandId") == id) {
                    EXPECT_EQ(message.value("status").toInt(), 200);
                    const QJsonObject reply = message.value("data").toObject();
                    for (const auto& preset : reply.value("presetList").toArray())
                        names.push_back(preset.toObject().value("_name").toString().toStdString());
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(answered) << "no answer to the listing";
        return names;
    }
    // Lists until the condition holds: commands never answer, their effect is what shows.
    bool ListUntil(const std::string& guid, const std::function<bool(const std::vector<std::string>&)>& done)
    {
        std::vector<std::string> last;
        const bool reached = TestSupport::WaitFor(
            [&] {
                last = List(guid);
                return done(last);
            },
            std::chrono::seconds(20));
        if (!reached) {
            std::string text;
            for (const auto& name : last)
                text += name + ",";
            ADD_FAILURE() << "last listing of " << guid << ": " << text;
        }
        return reached;
    }

    boost::asio::io_context io;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    veyraInterface* facade = nullptr;
    quint16 serverPort = 0;
    std::uint16_t driverPort = 0;
    std::mutex mutex;
    std::map<std::string, bool> seen;
    std::unique_ptr<TestClient> page;
    int requests = 0;
};

TEST_F(PresetsOverTheParameterTopic, NewListRecallRenameDeleteOnASimulatedAndANetworkLoudspeaker)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    const std::string sim = "{sim-page}";
    facade->SetModelStorageRoot((folder / "models").string());
    ASSERT_TRUE(facade->AddSimulatedDevice("Page", sim, DesignFile(), ClassFiles(), {}, {}));
    const std::string net = devices[0].guid;
    const char* level = "/Audio/User/Gain/Group 3/Actual Level";

    for (const std::string& guid : {sim, net}) {
        SCOPED_TRACE(guid == sim ? "simulated" : "network");
        const bool network = guid == net;
        // A fresh preset holds the current level.
        const auto setLevel = [&](const char* value) {
            return network ? simulator->SetValue(0, level, value, "number")
                           : facade->SetParameter(sim, level, value, "number");
        };
        ASSERT_TRUE(setLevel("-6"));
        Exec(guid, "new", {{"presetName", "Show"}});
        ASSERT_TRUE(ListUntil(guid, [](const auto& names) { return Has(names, "Show"); }));
        if (network) {
            EXPECT_TRUE(DeviceHolds(devices[0], "Local", "Show"));
        }

        // Recall brings the stored level back.
        const auto levelIs = [&](double wanted) {
            std::string text;
            const bool read = network ? simulator->GetValue(0, level, text, "number")
                                      : facade->GetParameter(sim, level, text, "number");
            return read && !text.empty() && std::stod(text) == wanted;
        };
        ASSERT_TRUE(setLevel("-20"));
        ASSERT_TRUE(WaitForQt([&] { return levelIs(-20); }));
        Exec(guid, "recall", {{"presetName", "Show"}});
        EXPECT_TRUE(WaitForQt([&] { return levelIs(-6); }, std::chrono::seconds(20)));

        Exec(guid, "rename", {{"presetName", "Show"}, {"presetNewName", "Encore"}});
        ASSERT_TRUE(ListUntil(guid, [](const auto& names) { return Has(names, "Encore") && !Has(names, "Show"); }));
        if (network) {
            EXPECT_TRUE(DeviceHolds(devices[0], "Local", "Encore"));
        }

        Exec(guid, "delete", {{"presetName", "Encore"}});
        ASSERT_TRUE(ListUntil(guid, [](const auto& names) { return !Has(names, "Encore"); }));
        if (network) {
            EXPECT_FALSE(DeviceHolds(devices[0], "Local", "Encore"));
        }
    }
    // A device that nobody knows lists nothing.
    EXPECT_TRUE(List("{nobody}").empty());
}

} // namespace
