// The program with its speakers paired, end to end over the control API: `malvent` started as a
// user starts it beside simulated loudspeakers on loopback, a venue built, its speakers paired with
// the loudspeakers and taken online. A mute given twice, to a speaker or through its position's
// action group, leaves speaker and loudspeaker muted. A loudspeaker that answers discovery and then
// never speaks on its link is never listed, nor pushed, as connected.
#include "programprocess.h"
#include "spawnedgroup.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "devicesim/simulator.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

const QString Venue = QStringLiteral("0278f74f-da4c-4cbc-b99f-ec12a6d0cc28");
constexpr const char* MutePaths[] = {"/Audio/User/Ch-1/Mute/Mute", "/Audio/User/Ch-2/Mute/Mute"};
constexpr const char* LocationPath = "/configuration/device/location";
// The shortest lock-step time-out the program takes.
constexpr int LockStepMs = 5000;

// In a working folder of its own: the loudspeakers in this process and the program write beside
// themselves.
class ProgramWithPairs : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        EnsureApp("program_pairs_tests");
    }
    void TearDown() override
    {
        client.reset();
        program.End();
        simulators.clear();
        TestSupport::WorkingFolderTest::TearDown();
    }

    // Loudspeakers of the point-source model the venue's speakers are made of.
    void StartLoudspeakers(int count, const char* baseAddress, std::uint64_t seed, bool silent)
    {
        DeviceSim::Options options;
        options.count = count;
        options.model = "P6";
        options.baseAddress = baseAddress;
        options.guidSeed = seed;
        options.faults.silentLinks = silent;
        options.workFolder = (folder / ("devices-" + std::to_string(simulators.size()))).string();
        auto simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        for (const auto& device : simulator->Devices())
            devices.push_back(device);
        simulators.push_back(std::move(simulator));
    }

    // The program pointed at every loudspeaker, its lock-step time-out the shortest it takes, and a
    // client of its control API.
    void StartProgram()
    {
        QProcessEnvironment environment = ProgramEnvironment(folder);
        environment.insert("MALVENT_LOCK_STEP_TIMEOUT_MS", QString::number(LockStepMs));
        std::string why;
        ASSERT_TRUE(program.Start(MALVENT_PROGRAM, {}, (folder / "program.out").string(), why,
                                  EntriesWithDevices(environment, devices)))
            << why;
        client = ProgramClient(folder);
        ASSERT_TRUE(client) << Log() << Output();
        // The window's page starts the venue (a new one: nothing to open or restore); the venue
        // these tests build comes after it.
        ASSERT_TRUE(WaitForQt([&] { return Log().find("\"Command Received: NEW_CONFIG\"") != std::string::npos; },
                              std::chrono::seconds(60)))
            << Log();
    }

    std::string Log() const { return ProgramLog(folder); }
    std::string Output() const { return TestSupport::ReadFile(folder / "program.out"); }

    // One request and its whole reply message (empty when none came in time).
    QJsonObject Ask(const char* topic, const QJsonObject& data)
    {
        return PageTest::Ask(*client, topic, "r" + QString::number(++asked), data);
    }
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }
    static std::string Text(const QJsonObject& reply)
    {
        return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
    }

    // The discovered devices as the page lists them, by GUID.
    std::map<QString, QJsonObject> Discovered()
    {
        std::map<QString, QJsonObject> listed;
        const QJsonObject reply = Ask("DEVICE_DISCOVERY", {{"command", "GET_DISCOVERED"}});
        for (const QJsonValue& entry : reply.value("data").toObject().value("deviceList").toArray())
            listed[entry.toObject().value("guid").toString()] = entry.toObject();
        return listed;
    }
    bool ListedConnected(const std::string& guid)
    {
        const auto listed = Discovered();
        const auto found = listed.find(QString::fromStdString(guid));
        return found != listed.end() && found->second.value("connected").toBool();
    }

    QJsonObject Set(const QString& guid, const QString& path, const QJsonValue& value, const char* format)
    {
        return Ask("PARAMETER", {{"command", "SET_PARAMETER"},
                                 {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}},
                                 {"value", value},
                                 {"format", format}});
    }
    QString Get(const QString& guid, const QString& path, const char* format = "string")
    {
        const QJsonObject reply = Ask("PARAMETER", {{"command", "GET_PARAMETER"},
                                                    {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}},
                                                    {"format", format}});
        return reply.value("data").toObject().value("value").toVariant().toString();
    }
    std::string DeviceValue(std::size_t index, const char* path)
    {
        std::string text;
        return simulators.front()->GetValue(index, path, text, "string") ? text : std::string("(unreadable)");
    }

    // A point-source group of two speakers at one position; the speakers, each paired with a
    // loudspeaker and online after a connect-and-send (the loudspeakers take the new speakers'
    // values, muted among them).
    void BuildPairedVenue()
    {
        ASSERT_TRUE(WaitForQt([&] { return ListedConnected(devices[0].guid) && ListedConnected(devices[1].guid); },
                              std::chrono::seconds(90)))
            << Log();
        const QJsonObject created = Ask("VENUE_STRUCTURE", PointSourceGroupRequest(2));
        ASSERT_EQ(Status(created), 200) << Text(created);
        speakers = Get(Venue, "venue/systemgroups/SG/positions/P1/devices").split(',', Qt::SkipEmptyParts);
        ASSERT_EQ(speakers.size(), 2);
        for (int i = 0; i < speakers.size(); ++i) {
            const QString loudspeaker = QString::fromStdString(devices[static_cast<std::size_t>(i)].guid);
            const QJsonObject matched =
                Ask("VEYRA", {{"command", "MATCH"}, {"simulatedId", speakers[i]}, {"physicalId", loudspeaker}});
            ASSERT_EQ(Status(matched), 200) << Text(matched);
            const QJsonObject online =
                Ask("VEYRA", {{"command", "GO_ONLINE"}, {"simulatedId", speakers[i]}, {"receive", false}});
            ASSERT_EQ(Status(online), 200) << Text(online);
        }
        for (int i = 0; i < speakers.size(); ++i) {
            ASSERT_TRUE(WaitForQt(
                [&] {
                    const QJsonObject info =
                        Ask("VEYRA", {{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", speakers[i]}});
                    return info.value("data").toObject().value("online").toBool();
                },
                std::chrono::seconds(60)))
                << speakers[i].toStdString() << "\n"
                << Log();
            for (const char* mute : MutePaths)
                ASSERT_TRUE(WaitForQt([&] { return DeviceValue(static_cast<std::size_t>(i), mute) == "Muted"; },
                                      std::chrono::seconds(30)))
                    << mute << " " << DeviceValue(static_cast<std::size_t>(i), mute);
        }
    }

    // Every write to the speaker before this one has come back from its loudspeaker once the
    // speaker shows this one: the loudspeaker answers in order.
    void AfterEarlierWrites(int speaker)
    {
        const QString marker = "Marker " + QString::number(++markers);
        const QJsonObject set = Set(speakers[speaker], LocationPath, marker, "string");
        ASSERT_EQ(Status(set), 200) << Text(set);
        ASSERT_TRUE(WaitForQt([&] { return Get(speakers[speaker], LocationPath) == marker; }, std::chrono::seconds(30)))
            << Get(speakers[speaker], LocationPath).toStdString();
        ASSERT_EQ(DeviceValue(static_cast<std::size_t>(speaker), LocationPath), marker.toStdString());
    }

    void ExpectMuted(int speaker, const char* path, const std::string& step)
    {
        EXPECT_EQ(Get(speakers[speaker], path), "Muted") << step << ": speaker " << speaker << " " << path;
        EXPECT_EQ(DeviceValue(static_cast<std::size_t>(speaker), path), "Muted")
            << step << ": loudspeaker " << speaker << " " << path;
    }

    std::vector<std::unique_ptr<DeviceSim::Simulator>> simulators;
    std::vector<DeviceSim::DeviceInfo> devices;
    SpawnedGroup program;
    std::unique_ptr<ControlApiTest::TestClient> client;
    QStringList speakers;
    int asked = 0;
    int markers = 0;
};

TEST_F(ProgramWithPairs, AMuteGivenTwiceToASpeakerOrItsPositionLeavesSpeakerAndLoudspeakerMuted)
{
    ASSERT_NO_FATAL_FAILURE(StartLoudspeakers(2, "127.0.0.2", 133, false));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(BuildPairedVenue());

    // To one speaker: the loudspeaker's value does not change after the first, yet the speaker
    // keeps showing it.
    const char* const channelTwo = MutePaths[1];
    for (const char* step : {"first mute", "second mute"}) {
        const QJsonObject set = Set(speakers[0], channelTwo, 1, "number");
        ASSERT_EQ(Status(set), 200) << Text(set);
        EXPECT_EQ(set.value("data").toObject().value("message").toString(), "SET successful");
        ASSERT_NO_FATAL_FAILURE(AfterEarlierWrites(0));
        ExpectMuted(0, channelTwo, step);
    }
    EXPECT_EQ(Get(speakers[0], channelTwo, "number").toDouble(), 1.0);

    // Through the position's action group, whose speakers all start muted.
    const QString positionMute = "AG/P1/Mute";
    for (const char* step : {"first position mute", "second position mute"}) {
        const QJsonObject set = Set(ActionGroupController::SourceId, positionMute, 1, "number");
        ASSERT_EQ(Status(set), 200) << Text(set);
        for (int speaker = 0; speaker < speakers.size(); ++speaker) {
            ASSERT_NO_FATAL_FAILURE(AfterEarlierWrites(speaker));
            for (const char* mute : MutePaths)
                ExpectMuted(speaker, mute, step);
        }
    }
    EXPECT_EQ(Get(ActionGroupController::SourceId, positionMute, "number").toDouble(), 1.0);

    // Unmuting still reaches both.
    ASSERT_EQ(Status(Set(speakers[1], channelTwo, 0, "number")), 200);
    ASSERT_NO_FATAL_FAILURE(AfterEarlierWrites(1));
    EXPECT_EQ(Get(speakers[1], channelTwo), "UnMuted");
    EXPECT_EQ(DeviceValue(1, channelTwo), "UnMuted");
}

// A loudspeaker that answers discovery, takes the link and never sends a byte on it: listed, never
// as connected nor running, for a lock-step time-out and a discovery interval and more, in the list
// the page asks for and in every push it hears; beside it an ordinary one is connected.
TEST_F(ProgramWithPairs, ALoudspeakerSilentOnItsLinkIsNeverShownConnected)
{
    ASSERT_NO_FATAL_FAILURE(StartLoudspeakers(1, "127.0.0.2", 134, false));
    ASSERT_NO_FATAL_FAILURE(StartLoudspeakers(1, "127.0.0.40", 135, true));
    const QString silent = QString::fromStdString(devices[1].guid);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_EQ(Status(Ask("DEVICE_DISCOVERY", {{"command", "SUBSCRIBE_DISCOVERY"}})), 200) << Log();

    ASSERT_TRUE(WaitForQt([&] { return ListedConnected(devices[0].guid) && Discovered().count(silent) > 0; },
                          std::chrono::seconds(90)))
        << Log();
    // The link is opened, ended by its lock-step time-out and opened again at a later discovery.
    const std::string connecting = "::DISCO:: CONNECTING Device: " + devices[1].name + ", GUID: " + devices[1].guid;
    const auto attempts = [&] {
        std::size_t count = 0;
        const std::string log = Log();
        for (std::size_t at = log.find(connecting); at != std::string::npos; at = log.find(connecting, at + 1))
            ++count;
        return count;
    };
    // Watched until it was tried again, past the first time-out of the link, and once more after.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int looks = 0;
    for (bool triedAgain = false, last = false; !last;) {
        last = triedAgain || std::chrono::steady_clock::now() >= until;
        const auto listed = Discovered();
        ASSERT_EQ(listed.count(silent), 1u);
        const QJsonObject& record = listed.at(silent);
        ASSERT_FALSE(record.value("connected").toBool()) << Text(record);
        ASSERT_NE(record.value("deviceState").toString(), "Running") << Text(record);
        ++looks;
        triedAgain = attempts() >= 2;
        if (!last)
            WaitForQt([] { return false; }, std::chrono::milliseconds(250));
    }
    EXPECT_GT(looks, 4);
    EXPECT_TRUE(ListedConnected(devices[0].guid));
    EXPECT_GE(attempts(), 2u) << Log();

    int pushes = 0;
    for (const QJsonObject& message : client->Messages()) {
        const QJsonObject data = message.value("data").toObject();
        if (message.value("topic") != QLatin1String("DEVICE_DISCOVERY") ||
            data.value("publishType") != QLatin1String("DISCOVERY") || data.value("guid") != silent)
            continue;
        ++pushes;
        EXPECT_FALSE(data.value("connected").toBool()) << Text(data);
        EXPECT_FALSE(data.value("discovered").toBool()) << Text(data);
    }
    EXPECT_GT(pushes, 0);
}

} // namespace
} // namespace PageTest
