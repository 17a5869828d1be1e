// Autosave over the program's real parts: the real save supervisor on the processing thread, the
// processor on a worker thread of its own wired as start-up wires it, edits over the page's
// WebSocket, the recovery copy offered back through "FILE_MANAGEMENT" after the process was
// killed, and the last copy at a model change and at shut-down.

#include "projectfixture.h"

#include "SaveLoadCoordinator/autosaveprocessor.h"
#include "SaveLoadCoordinator/savesupervisorwiring.h"

#include "testsupport/childprocess.h"
#include "testsupport/waitfor.h"

#include <QDateTime>
#include <QThread>

#include "controlapi/controlapiserver.h"
#include "testsupport/ziparchive.h"

#include <csignal>
#include <thread>

namespace {

using namespace ProjectTest;
namespace fs = std::filesystem;

constexpr const char* RootVariable = "MALVENT_AUTOSAVE_CHILD_ROOT";

// The one entry's bytes of an archive; empty when it does not open.
std::string EntryOf(const fs::path& path)
{
    return TestSupport::OnlyEntry(path).second;
}

class ProjectAutoSaveTest : public ProjectFixture {
protected:
    fs::path Root() override
    {
        const QString shared = qEnvironmentVariable(RootVariable);
        return shared.isEmpty() ? folder.Path() : fs::path(shared.toStdString());
    }
    void MakeAutoSave() override
    {
        processor = std::make_unique<AutoSaveProcessor>(
            std::make_unique<SupervisorAutoSaveSource>(*supervisor), Q(dataPath), files, nullptr,
            [](int code) { ControlApiServer::GetInstance().RaiseCatalogEvent(code, {}); });
        processor->SetInterval(interval);
        autoSave = processor.get();
        ConnectAutoSave(*supervisor, *processor, worker);
        worker.start();
    }
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // As the page does at start: a new venue, whose edits mark it changed.
        Run([this] { supervisor->NewVenue(false); });
    }
    void TearDown() override
    {
        if (processor)
            StopAutoSave(*processor, worker);
        ProjectFixture::TearDown();
        processor.reset();
    }

    std::string Manifest() { return TestSupport::ReadFile(dataPath / "MalvManifest.json"); }
    QJsonObject File(const char* command, QJsonObject data = {})
    {
        data.insert("command", command);
        return Ask("FILE_MANAGEMENT", data);
    }
    bool Pending()
    {
        return Read<bool>([this] { return supervisor->IsAutoSavePending(); });
    }

    int interval = 100;
    QThread worker;
    std::unique_ptr<AutoSaveProcessor> processor;
};

// Long passes apart: only model changes and shut-down write.
class ProjectAutoSaveFinalTest : public ProjectAutoSaveTest {
protected:
    void SetUp() override
    {
        interval = 600000;
        ProjectAutoSaveTest::SetUp();
    }
};

TEST_F(ProjectAutoSaveTest, EditsOverThePageMakeTheRecoveryCopy)
{
    BuildVenue();
    Save("Hall");
    ASSERT_EQ(CreateGroup("H", 1).value("status"), 200); // an edit after the save: dirty again
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] {
            return Manifest().find(R"("name":"Hall")") != std::string::npos && !Pending() &&
                   fs::exists(dataPath / "RecoveryInfo.json");
        },
        std::chrono::seconds(20)))
        << Manifest();
    const QString saved = Q(documentsPath);
    EXPECT_EQ(TestSupport::ReadFile(dataPath / "RecoveryInfo.json"),
              R"({"lastSavedPath":")" + documentsPath.string() + R"("})");
    EXPECT_EQ(EntryOf(dataPath / "recovery.zip"),
              Read<QByteArray>([this] { return supervisor->SerializeVenue(); }).toStdString())
        << "the copy is the venue as it stands";

    if (!qEnvironmentVariableIsEmpty(RootVariable)) {
        // The parent kills this process now: what a restart must bring back.
        // Whole or not at all: the parent kills as soon as the name appears.
        ASSERT_TRUE(TestSupport::WriteFile(Root() / "expected.txt.part", VenueState()));
        fs::rename(Root() / "expected.txt.part", Root() / "expected.txt");
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const QJsonObject info = File("GET_RECOVERY_FILE_INFO");
    EXPECT_EQ(info.value("fileExists"), true);
    EXPECT_EQ(info.value("venueName"), "Hall");
    EXPECT_EQ(info.value("lastSavePath"), saved);
}

TEST_F(ProjectAutoSaveTest, DISABLED_ARestartOffersTheCopyBackDirtyWithItsFolder)
{
    if (qEnvironmentVariableIsEmpty(RootVariable))
        GTEST_SKIP() << "the second process of KilledProgramOffersItsCopyAtRestart";
    const QJsonObject info = File("GET_RECOVERY_FILE_INFO");
    ASSERT_EQ(info.value("fileExists"), true) << QJsonDocument(info).toJson().toStdString();
    EXPECT_EQ(info.value("venueName"), "Hall");
    EXPECT_EQ(info.value("lastSavePath"), Q(documentsPath));

    const QJsonObject loaded = File("LOAD_CONFIG", {{"isOpenFromRecovery", true},
                                                    {"recoveryLastSavedPath", info.value("lastSavePath")},
                                                    {"recoveryVenueName", info.value("venueName")}});
    ASSERT_EQ(loaded.value("status"), 200) << QJsonDocument(loaded).toJson().toStdString();
    EXPECT_EQ(loaded.value("recoveryLastSavedFileExists"), true);
    EXPECT_EQ(VenueState(), TestSupport::ReadFile(Root() / "expected.txt"));
    Run([&] {
        EXPECT_TRUE(supervisor->IsDirty());
        EXPECT_EQ(supervisor->GetVenueName(), "Hall");
        EXPECT_EQ(supervisor->GetLastSavedPath(), Q(documentsPath));
    });
}

// Passes every 10 ms while the page edits: each copy is one the venue held, and once the edits
// stop the copy catches up with the venue as it stands.
class ProjectAutoSaveBusyTest : public ProjectAutoSaveTest {
protected:
    void SetUp() override
    {
        interval = 10;
        ProjectAutoSaveTest::SetUp();
    }
};

TEST_F(ProjectAutoSaveBusyTest, PassesAmidStreamingEditsEndWithTheLastVenue)
{
    BuildVenue();
    // The devices just made count as settled: the device edits below are the user's, which a
    // fast machine would otherwise make inside the settling time of the devices' first reports.
    Run([this] {
        supervisor->GetVeyraSaveCoordinator().SetClock(
            [] { return QDateTime::currentMSecsSinceEpoch() + 2 * VeyraSaveCoordinator::SettleMilliseconds; });
    });
    const QStringList ids = SpeakerIds();
    for (int i = 0; i < 12; ++i) {
        const QJsonObject reply = Ask("VENUE_STRUCTURE", {{"command", "CREATE_SYS_GROUPS"},
                                                          {"groupData", GroupRequest("E" + QString::number(i), 1)}});
        ASSERT_EQ(reply.value("status"), 200) << i;
        SetDeviceValue(ids.at(i % ids.size()), "/configuration/device/name", "Edit " + std::to_string(i));
    }
    // What the edits set off may still change the venue a little later (a device reports its new
    // name): the copy is compared with the venue as it stands at each look.
    std::string standing;
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] {
            if (Pending())
                return false;
            standing = Read<QByteArray>([this] { return supervisor->SerializeVenue(); }).toStdString();
            return EntryOf(dataPath / "recovery.zip") == standing;
        },
        std::chrono::seconds(20)));
    EXPECT_NE(standing.find("E11"), std::string::npos) << "the last edit is in the copy";
    EXPECT_NE(standing.find("Edit 11"), std::string::npos) << "the last device value is in the copy";
}

TEST_F(ProjectAutoSaveFinalTest, ALoadWritesTheOutgoingVenueFirst)
{
    BuildVenue();
    ASSERT_TRUE(Pending());
    const QByteArray outgoing = Read<QByteArray>([this] { return supervisor->SerializeVenue(); });
    const std::string name = Read<QString>([this] { return supervisor->GetVenueName(); }).toStdString();
    WriteProject("Other", R"({"audioSettings":{"devices":[]},"venueDataModel":{},"version":"1.8"})");
    ASSERT_EQ(Load("Other").code, 200u);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return Manifest().find(R"("name":")" + name + "\"") != std::string::npos; }))
        << Manifest();
    EXPECT_EQ(EntryOf(dataPath / "recovery.zip"), outgoing.toStdString());
}

TEST_F(ProjectAutoSaveFinalTest, ClosingAfterAnEditWritesTheFinalSnapshot)
{
    BuildVenue();
    ASSERT_TRUE(Pending());
    ASSERT_FALSE(fs::exists(dataPath / "MalvManifest.json"));
    // As the application's shut-down: the server first, then the last pass, then the thread ends.
    Server().Stop();
    const QByteArray last = supervisor->SerializeVenue();
    const std::string name = supervisor->GetVenueName().toStdString();
    QueueFinalSnapshotAtExit(*supervisor, *processor);
    StopAutoSave(*processor, worker);
    EXPECT_FALSE(worker.isRunning());
    EXPECT_NE(Manifest().find(R"("name":")" + name + "\""), std::string::npos) << Manifest();
    EXPECT_EQ(EntryOf(dataPath / "recovery.zip"), last.toStdString());
}

// A saved venue stays saved through the program's end: the devices' values that change as they go
// offline (some after the close has returned) are no edit, and the next start offers no copy of a
// venue the user saved. The same change before the end does make it unsaved.
TEST_F(ProjectAutoSaveFinalTest, ValuesChangedAsTheProgramEndsLeaveASavedVenueSaved)
{
    BuildVenue();
    Save("Hall");
    // The devices just made count as settled: the changes below come later than their first reports.
    Run([this] {
        supervisor->GetVeyraSaveCoordinator().SetClock(
            [] { return QDateTime::currentMSecsSinceEpoch() + 2 * VeyraSaveCoordinator::SettleMilliseconds; });
    });
    const QString speaker = SpeakerIds().value(0);
    const auto dirty = [this] { return Read<bool>([this] { return supervisor->IsDirty(); }); };

    SetDeviceValue(speaker, "/configuration/device/name", "Edited");
    ASSERT_TRUE(TestSupport::WaitFor(dirty)) << "a device's change is an edit while the program runs";
    Save("Hall");
    ASSERT_FALSE(dirty());

    Run([this] { supervisor->StopTrackingChanges(); });
    SetDeviceValue(speaker, "/configuration/device/name", "Offline");
    ASSERT_EQ(DeviceValue(speaker, "/configuration/device/name", "string"), "Offline");
    // Whatever the change posted to the processing thread has run by the next task there.
    EXPECT_FALSE(dirty());

    Server().Stop();
    QueueFinalSnapshotAtExit(*supervisor, *processor);
    StopAutoSave(*processor, worker);
    // The info beside the copy is what makes the next start offer it.
    EXPECT_FALSE(fs::exists(dataPath / "RecoveryInfo.json"));
}

TEST(ProjectAutoSave, AKilledProgramOffersItsCopyAtRestart)
{
    TestSupport::TempFolder root("malvent-autosave");
    const std::string variable = std::string(RootVariable) + "=" + root.Path().string();
    // The killed program's own temporary folders go with this test's.
    TestSupport::TempFolder killedTemp("malvent-autosave-killed");
    const pid_t first =
        CoreTest::SpawnSelf("ProjectAutoSaveTest.EditsOverThePageMakeTheRecoveryCopy",
                            {variable, "TMPDIR=" + killedTemp.Path().string()}, (root.Path() / "first.log").string());
    ASSERT_GT(first, 0);
    const bool ready =
        TestSupport::WaitFor([&] { return fs::exists(root.Path() / "expected.txt"); }, std::chrono::seconds(120));
    ::kill(first, SIGKILL);
    EXPECT_EQ(CoreTest::WaitExit(first), -1);
    ASSERT_TRUE(ready) << TestSupport::ReadFile(root.Path() / "first.log");

    const pid_t second = CoreTest::SpawnSelf("ProjectAutoSaveTest.DISABLED_ARestartOffersTheCopyBackDirtyWithItsFolder",
                                             {variable}, (root.Path() / "second.log").string());
    ASSERT_GT(second, 0);
    EXPECT_EQ(CoreTest::WaitExit(second, std::chrono::minutes(2)), 0)
        << TestSupport::ReadFile(root.Path() / "second.log");
}

} // namespace
