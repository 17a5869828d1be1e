// Presets against simulated loudspeakers on loopback: a matched pair's go-online brings the
// presets into line in either direction through the device's "/Presets" exchange, and the page's
// preset commands on the "PARAMETER" topic reach a simulated device and a network device through
// the control API server and the model control facade.

#include "devicesim/modelstorage.h"
#include "devicesim/simulateddevice.h"
#include "serveronsimulator.h"
#include "t4classfiles.h"

#include "modelclient/clientlog/clientlog.h"
#include "qlink/device/program_access.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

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
    ASSERT_TRUE(facade->AddSimulatedDevice("Left", sim, DesignFile(), DeviceSimTest::ClassFiles(), {}, {}));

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

// The model client's warnings while it lives.
class Warnings {
public:
    Warnings()
    {
        Veyra::ClientLog::AddCallback(
            name,
            [this](int verbosity, const std::string& message) {
                if (verbosity != Veyra::ClientLog::Verbosity::Warning)
                    return;
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(message);
            },
            Veyra::ClientLog::Verbosity::Warning);
    }
    ~Warnings() { Veyra::ClientLog::RemoveSink(name); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;

    // The warnings that begin so, and those forgotten.
    std::vector<std::string> Take(const std::string& start)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.rfind(start, 0) == 0)
                found.push_back(line);
        lines.clear();
        return found;
    }

private:
    const std::string name = "presets-devicesim-warnings";
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A loudspeaker that loses the answer to one preset request, its listing and then a preset sent
// to it: each go-online ends as failed, by the synchronisation's time-out or with the link that
// the lost answer held up, with nothing left pending and the pair offline. Asked again as a user
// would, once the loudspeaker answers, the same go-online succeeds.
TEST_F(PresetsOnSimulator, AGoOnlineWhosePresetAnswerIsLostFailsAndALaterOneSucceeds)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    const std::string sim = "{sim-1}";
    const std::string net = devices[0].guid;
    // A link cut for an unanswered request, counted as it is reported.
    const auto cuts = std::make_shared<int>(0);
    facade->SubscribeDiscovery([this, net, cuts](const Veyra::CNetDeviceInfo& info, bool connected) {
        std::lock_guard<std::mutex> lock(mutex);
        if (info.guid == net && seen[info.guid] && !connected)
            ++*cuts;
        seen[info.guid] = connected;
    });
    const auto cutsSoFar = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return *cuts;
    };
    bridge->SetLockStepTimeout(5000);
    facade->SetModelStorageRoot((folder / "models").string());
    facade->SetFingerPrint("fp-app");
    ASSERT_TRUE(facade->AddSimulatedDevice("Left", sim, DesignFile(), DeviceSimTest::ClassFiles(), {}, {}));
    ASSERT_TRUE(facade->PresetNew(sim, "Warm", 1, ""));
    ASSERT_TRUE(facade->MatchDevice(sim, net, true));
    const auto online = [&] {
        bool value = false;
        facade->Implementation().WithSimInfo(sim, [&](Veyra::CSimDeviceInfo& info) { value = info.online; });
        return value;
    };
    DeviceSim::SimulatedDevice& loudspeaker = *simulator->Device(0);

    const struct {
        const char* command; // the exec whose answer is lost
        unsigned timeoutMs;  // the synchronisation's
        const char* warning;
    } lost[] = {
        {"send", 1000, "no answer for 1000 ms, its preset list never came"},
        {"receive", 120000, "its link ended, "},
    };
    Warnings warnings;
    for (const auto& c : lost) {
        SCOPED_TRACE(c.command);
        bridge->SetPresetSyncTimeout(c.timeoutMs);
        const auto dropped = loudspeaker.Faults().dropped.load();
        const int cutsBefore = cutsSoFar();
        loudspeaker.SwallowExecs("/Presets", c.command, 1);
        ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, false, 1));
        ASSERT_TRUE(PumpUntil([&] { return !bridge->GoOnlinePending(net); }, std::chrono::seconds(60)))
            << "the go-online never ended";
        EXPECT_EQ(loudspeaker.Faults().dropped.load(), dropped + 1);
        EXPECT_FALSE(online());
        EXPECT_EQ(bridge->PendingPresetRequestCount(net), 0u);
        const auto givenUp = warnings.Take("PresetSync [Net:" + net + "] given up: ");
        ASSERT_EQ(givenUp.size(), 1u);
        EXPECT_NE(givenUp.front().find(c.warning), std::string::npos) << givenUp.front();
        // The unanswered request holds the link up until the driver cuts it; the loudspeaker is
        // connected again before the next try.
        ASSERT_TRUE(PumpUntil([&] { return cutsSoFar() > cutsBefore; }, std::chrono::seconds(60)));
        ASSERT_TRUE(DiscoUntil([this](const auto& done, std::chrono::seconds limit) { return PumpUntil(done, limit); },
                               port, [&] { return Connected(net); }));
        EXPECT_FALSE(online());
    }

    ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, false, 1));
    ASSERT_TRUE(PumpUntil(online));
    EXPECT_FALSE(bridge->GoOnlinePending(net));
    EXPECT_EQ(bridge->PendingPresetRequestCount(net), 0u);
    EXPECT_TRUE(DeviceHolds(devices[0], "Local", "Warm"));
    EXPECT_TRUE(warnings.Take("PresetSync").empty());
}

// ---------------------------------------------------------------- the PARAMETER topic

class PresetsOverTheParameterTopic : public FacadeTest::ServerOnSimulatorFixture {
protected:
    PresetsOverTheParameterTopic() : ServerOnSimulatorFixture("presets_devicesim_tests", 1) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ServerOnSimulatorFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenPage());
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
};

TEST_F(PresetsOverTheParameterTopic, NewListRecallRenameDeleteOnASimulatedAndANetworkLoudspeaker)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    const std::string sim = "{sim-page}";
    facade->SetModelStorageRoot((folder / "models").string());
    ASSERT_TRUE(facade->AddSimulatedDevice("Page", sim, DesignFile(), DeviceSimTest::ClassFiles(), {}, {}));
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
