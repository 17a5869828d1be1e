// A full disk under the program's real parts (see projectfixture.h): SAVE_CONFIG answers its
// error, the project file stays whole and the venue stays unsaved; autosave keeps trying while the
// disk is full and, once there is room again, offers the recovery copy. The documents and data
// folders lie on a small tmpfs of the test's own, in a mount namespace of a child process.
#include "projectfixture.h"

#include "SaveLoadCoordinator/autosaveprocessor.h"
#include "SaveLoadCoordinator/savesupervisorwiring.h"

#include "controlapi/controlapiserver.h"
#include "testsupport/smalldisk.h"
#include "testsupport/waitfor.h"
#include "testsupport/ziparchive.h"

#include <QThread>

#include <thread>

using namespace ProjectTest;

namespace {

constexpr std::size_t DiskBytes = 4 * 1024 * 1024;

class ProjectFullDiskChild : public ProjectFixture {
protected:
    void SetUp() override
    {
        if (!TestSupport::InSmallDiskChild())
            GTEST_SKIP() << "only run by ExpectPassesOnASmallDisk";
        disk = std::make_unique<TestSupport::SmallDisk>(DiskBytes);
        if (!disk->Mounted())
            GTEST_SKIP() << "the small disk could not be mounted: " << disk->Error();
        ProjectFixture::SetUp();
        ready = true;
        // As the page does at start: a new venue, whose edits mark it changed.
        Run([this] { supervisor->NewVenue(false); });
    }
    void TearDown() override
    {
        if (ready) {
            StopAutoSave(*processor, worker);
            ProjectFixture::TearDown();
            processor.reset();
        }
        disk.reset();
    }
    std::filesystem::path Root() override { return disk->Path(); }
    void MakeAutoSave() override
    {
        processor = std::make_unique<AutoSaveProcessor>(
            std::make_unique<SupervisorAutoSaveSource>(*supervisor), Q(dataPath), files, nullptr,
            [](int code) { ControlApiServer::GetInstance().RaiseCatalogEvent(code, {}); });
        processor->SetInterval(100);
        autoSave = processor.get();
        ConnectAutoSave(*supervisor, *processor, worker);
        worker.start();
    }
    QJsonObject File(const char* command, QJsonObject data = {})
    {
        data.insert("command", command);
        return Ask("FILE_MANAGEMENT", data);
    }
    bool Dirty()
    {
        return Read<bool>([this] { return supervisor->IsDirty(); });
    }

    std::unique_ptr<TestSupport::SmallDisk> disk;
    bool ready = false;
    QThread worker;
    std::unique_ptr<AutoSaveProcessor> processor;
};

TEST_F(ProjectFullDiskChild, DISABLED_ASaveOntoAFullDiskFailsAndTheRecoveryCopyFollowsOnceThereIsRoom)
{
    BuildVenue();
    const QString documents = Q(documentsPath);
    ASSERT_EQ(File("SAVE_CONFIG", {{"configPath", documents}, {"configName", "Hall"}}).value("status"), 200);
    const std::string saved = ReadProject("Hall");
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(Dirty());

    ASSERT_TRUE(disk->Fill());
    ASSERT_EQ(CreateGroup("H", 1).value("status"), 200); // an edit: the venue is unsaved again
    ASSERT_TRUE(Dirty());
    const QJsonObject save = File("SAVE_CONFIG", {{"configPath", documents}, {"configName", "Hall"}});
    EXPECT_EQ(save.value("status"), 507);
    EXPECT_EQ(save.value("error"), "Failed to save the file. The disk is full.");
    EXPECT_EQ(ReadProject("Hall"), saved);
    EXPECT_TRUE(Dirty()) << "a failed save leaves the venue unsaved";

    // Autosave tries while the disk is full: no copy is offered, none that is not whole.
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("The recovery copy could not be written"));
    EXPECT_EQ(File("GET_RECOVERY_FILE_INFO").value("fileExists"), false);
    const std::filesystem::path info = dataPath / "RecoveryInfo.json";
    EXPECT_TRUE(!std::filesystem::exists(info) || std::filesystem::file_size(info) > 0);

    // Room again: the next pass writes the copy, and a restart would offer it.
    disk->Free();
    QJsonObject offered;
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] {
            offered = File("GET_RECOVERY_FILE_INFO");
            return offered.value("fileExists") == true;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(offered.value("venueName"), "Hall");
    EXPECT_EQ(offered.value("lastSavePath"), documents);
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] {
            return TestSupport::OnlyEntry(dataPath / "recovery.zip").second ==
                   Read<QByteArray>([this] { return supervisor->SerializeVenue(); }).toStdString();
        },
        std::chrono::seconds(20)))
        << "the copy is the venue as it stands";

    // And the project itself saves again.
    EXPECT_EQ(File("SAVE_CONFIG", {{"configPath", documents}, {"configName", "Hall"}}).value("status"), 200);
    EXPECT_NE(ReadProject("Hall"), saved);
    EXPECT_FALSE(Dirty());
}

TEST(ProjectFullDiskTest, ASaveOntoAFullDiskFails)
{
    TestSupport::ExpectPassesOnASmallDisk(
        "ProjectFullDiskChild.DISABLED_ASaveOntoAFullDiskFailsAndTheRecoveryCopyFollowsOnceThereIsRoom");
}

} // namespace
