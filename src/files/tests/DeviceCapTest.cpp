// The one cap on simulated devices, at every door that makes them: a project load, a file before
// 1.2, a design import (one group and the whole design), the page's ADD_SIMULATED_DEVICES, and
// the structure edits CREATE_SYS_GROUPS, ADD_POSITIONS and ADD_SPEAKERS_LINKED. Each is refused
// whole before anything is made; REPLACE_POSITION_SECTION_SPEAKERS, which makes no more than it
// removes, still goes through at the cap. Over the real venue services, dispatcher and simulated
// loudspeakers (see sgftopicfixture.h); the program's memory is recorded before and after the
// refusals.
#include "processvenue.h"
#include "sgftopicfixture.h"

#include "SaveLoadCoordinator/savesupervisor.h"

#include "topichandlers/veyrahandler.h"
#include "venue/capabilities.h"
#include "venue_testsupport/capabilitytestsupport.h"
#include "venue_testsupport/venueservices.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "modelcontract/interfaces/simulateddevicecap.h"

#include <QSignalSpy>

#include <fstream>

using namespace SgfTopicTest;

namespace {

// Resident memory of this process, in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
        status.ignore(256, '\n');
    }
    return -1;
}

class DeviceCapTest : public SgfTopicFixture {
protected:
    void SetUp() override
    {
        // The page's topic too, registered ahead of the server's start over the process's stores.
        static const bool registered = [] {
            VeyraHandler::GetInstance().Initialize(
                ControlApiServer::GetInstance(), Capabilities::GetInstance(), InternalEventBus::GetInstance(),
                QString::fromStdString(VenueServicesTest::ResourcesDir()), CapabilityTest::ShippedLibraryPath());
            return true;
        }();
        (void)registered;
        SetCap(64);
        SgfTopicFixture::SetUp();
        // The classes a load makes its devices of, as at start-up.
        Capabilities::GetInstance().LoadCapabilities(CapabilityTest::ShippedLibraryPath(),
                                                     QString::fromStdString(VenueServicesTest::ResourcesDir()));
        supervisor =
            std::make_unique<SaveSupervisor>(ControlApiServer::GetInstance(), ProcessVenue(), fileAccess.get());
    }
    void TearDown() override
    {
        supervisor.reset();
        SgfTopicFixture::TearDown();
        qunsetenv(SimulatedDeviceCap::Setting);
    }
    static void SetCap(int cap) { qputenv(SimulatedDeviceCap::Setting, QByteArray::number(cap)); }

    std::size_t DeviceCount()
    {
        return Read<std::size_t>([this] { return devices->SimulatedDeviceCount(); });
    }
    // Everything a refused door must leave as it was: the devices, groups, positions, speakers.
    std::string Shape()
    {
        return Read<std::string>([this] {
            std::string text = std::to_string(devices->SimulatedDeviceCount()) + " devices\n";
            for (const VALSystemGroupPtr& group : Layer().GetSystemGroups()) {
                text += group->GetGuid().toStdString() + ":";
                for (const VALPositionPtr& position : group->GetPositions())
                    text += " " + position->GetGuid().toStdString() + "=" + std::to_string(position->GetSpeakerCount());
                text += "\n";
            }
            return text;
        });
    }
    FileSystemError Load(const QString& name)
    {
        FileSystemError error;
        EXPECT_TRUE(OnProcessingThread([&] {
            FileInfo info;
            info.path = Q(folder.Path() / "documents");
            info.name = name;
            supervisor->LoadVenue(info, error, false);
        }));
        return error;
    }
    void WriteProject(const QString& name, const QByteArray& content)
    {
        std::filesystem::create_directories(folder.Path() / "documents");
        ASSERT_TRUE(TestSupport::WriteFile(folder.Path() / "documents" / (name.toStdString() + ".malv"),
                                           content.toStdString()));
    }
    // A file before 1.2 of one array with `count` speakers.
    static QByteArray OlderProject(int count)
    {
        QJsonArray speakers;
        for (int i = 0; i < count; ++i)
            speakers.append(QJsonObject{{"type", "ARRAY-MODEL-A"},
                                        {"uuid", QString("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'))}});
        const QJsonObject array{{"groupName", "Main"},  {"id", 1},   {"isRow", true},
                                {"name", "Left"},       {"type", 0}, {"speakers", speakers},
                                {"linkedGroupName", ""}};
        return QJsonDocument(QJsonObject{{"repeatingArray", QJsonArray{array}}}).toJson(QJsonDocument::Compact);
    }

    std::unique_ptr<SaveSupervisor> supervisor;
};

TEST_F(DeviceCapTest, EveryDoorIsRefusedBeforeAnythingIsMade)
{
    // A saved venue of 16 loudspeakers, made while the cap allows it.
    ASSERT_EQ(CreateGroup(Group("Big", 3, 2, "POINT-MODEL-A", 8)).value("status"), 200);
    ASSERT_EQ(DeviceCount(), 16u);
    QByteArray big;
    ASSERT_TRUE(OnProcessingThread([&] { big = supervisor->SerializeVenue(); }));
    WriteProject("Big", big);
    WriteProject("Older", OlderProject(13));
    ASSERT_EQ(
        Ask({{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "Big"}}}}).value("status"),
        200);

    // Eight loudspeakers under a cap of twelve.
    ASSERT_EQ(CreateGroup(Group("G", 3, 2, "POINT-MODEL-A", 4)).value("status"), 200);
    ASSERT_EQ(DeviceCount(), 8u);
    SetCap(12);
    const QJsonObject opened = Open(WriteDesign("import.resn", design));
    ASSERT_EQ(opened.value("status"), 200);
    const QJsonObject summary = opened.value("sgfInfo").toObject();
    ASSERT_FALSE(HashOf(summary, "g-subs").isEmpty());
    const std::string before = Shape();
    const long residentBefore = ResidentKiB();

    struct Door {
        const char* name;
        std::function<QJsonObject()> knock;
    };
    const std::vector<Door> doors{
        {"CREATE_SYS_GROUPS", [&] { return CreateGroup(Group("H", 3, 2, "POINT-MODEL-A", 3)); }},
        {"ADD_POSITIONS",
         [&] {
             return Ask({{"command", "ADD_POSITIONS"},
                         {"positions", QJsonArray{Position("G-P3", "G"), Position("G-P4", "G")}}});
         }},
        {"ADD_SPEAKERS_LINKED",
         [&] {
             return Ask({{"command", "ADD_SPEAKERS_LINKED"},
                         {"speakerData", QJsonObject{{"positionId", "G-P1"},
                                                     {"speakerType", "POINT-MODEL-A"},
                                                     {"section", 1},
                                                     {"speakerCount", 5}}}});
         }},
        {"ADD_SIMULATED_DEVICES",
         [&] {
             QJsonArray pairs;
             for (int i = 0; i < 5; ++i)
                 pairs.append(
                     QJsonObject{{"name", "SPK-" + QString::number(i)}, {"guid", "sim-" + QString::number(i)}});
             return AskTopic(
                 "VEYRA",
                 {{"command", "ADD_SIMULATED_DEVICES"}, {"className", "tavrin.odalin.p6"}, {"nameGuidPairs", pairs}});
         }},
        {"IMPORT_GROUP", [&] { return ImportGroup("g-subs", HashOf(summary, "g-subs")); }},
        {"IMPORT_VENUE",
         [&] {
             return AskSgf({{"command", "IMPORT_VENUE"}, {"dropPointX", 0}, {"dropPointY", 0}});
         }},
        {"a project load",
         [&] {
             const FileSystemError error = Load("Big");
             return QJsonObject{{"status", static_cast<int>(error.code)}, {"error", error.message}};
         }},
        {"a file before 1.2",
         [&] {
             const FileSystemError error = Load("Older");
             return QJsonObject{{"status", static_cast<int>(error.code)}, {"error", error.message}};
         }},
    };
    SetCap(9); // room for one: every door asks for more
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        QSignalSpy changes(supervisor.get(), &SaveSupervisor::ModelChangeStart);
        const QJsonObject reply = door.knock();
        EXPECT_NE(reply.value("status").toInt(), 200) << QJsonDocument(reply).toJson().toStdString();
        // The reason, in the topic's own field for it.
        const QString reason =
            reply.contains("error") ? reply.value("error").toString() : reply.value("message").toString();
        EXPECT_TRUE(reason.contains("simulated devices")) << QJsonDocument(reply).toJson().toStdString();
        EXPECT_EQ(Shape(), before);
        EXPECT_EQ(changes.size(), 0); // a load is refused before the venue is touched
    }
    const long residentAfter = ResidentKiB();
    RecordProperty("ResidentKiBBefore", static_cast<int>(residentBefore));
    RecordProperty("ResidentKiBAfter", static_cast<int>(residentAfter));
    std::cout << "resident memory around the refused doors: " << residentBefore << " KiB before, " << residentAfter
              << " KiB after\n";

    // A replacement makes no more than it removes: at the cap it still goes through.
    SetCap(8);
    const QStringList positions = PositionIds("G");
    const QJsonObject replaced =
        Ask({{"command", "REPLACE_POSITION_SECTION_SPEAKERS"},
             {"replacementData", QJsonObject{{"section", 1},
                                             {"speakerType", "POINT-MODEL-B"},
                                             {"positionIds", QJsonArray::fromStringList(positions)}}}});
    EXPECT_EQ(replaced.value("status"), 200);
    EXPECT_EQ(DeviceCount(), 8u);
    EXPECT_EQ(SpeakerTypes(positions.at(0)),
              QStringList({"POINT-MODEL-B", "POINT-MODEL-B", "POINT-MODEL-B", "POINT-MODEL-B"}));

    // Within the cap the same doors open.
    SetCap(64);
    EXPECT_EQ(CreateGroup(Group("H", 3, 2, "POINT-MODEL-A", 3)).value("status"), 200);
    EXPECT_EQ(DeviceCount(), 14u);
    EXPECT_EQ(Load("Big").code, 200u);
    EXPECT_EQ(DeviceCount(), 16u);
}

// The model client itself refuses past the cap, whoever asks: a batch whole, a single add alone.
TEST_F(DeviceCapTest, TheModelClientRefusesPastTheCapWhoeverAsks)
{
    SetCap(3);
    const DeviceCapabilities files = Capabilities::GetInstance().GetByClassName("tavrin.odalin.p6");
    std::vector<std::string> objectFiles;
    for (const QString& file : files.objectFiles)
        objectFiles.push_back(file.toStdString());
    // The model guards itself: asked from the test's thread as any caller may.
    std::vector<std::string> failed;
    EXPECT_FALSE(devices->AddSimulatedDevice({{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}},
                                             files.designFile.toStdString(), objectFiles, {}, {}, failed));
    EXPECT_EQ(failed, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(DeviceCount(), 0u);
    EXPECT_TRUE(devices->AddSimulatedDevice({{"a", "a"}, {"b", "b"}, {"c", "c"}}, files.designFile.toStdString(),
                                            objectFiles, {}, {}, failed));
    EXPECT_FALSE(devices->AddSimulatedDevice("d", "d", files.designFile.toStdString(), objectFiles, {}, {}));
    EXPECT_EQ(DeviceCount(), 3u);
}

} // namespace
