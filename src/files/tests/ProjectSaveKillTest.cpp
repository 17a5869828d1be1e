// A save that dies part-way (kill -9 of the saving process) leaves the previous project whole:
// the file access's own write, and a venue saved through the save supervisor.

#include "filesystemfixture.h"
#include "processvenue.h"

#include "SaveLoadCoordinator/savesupervisor.h"

#include "controlapi/controlapiserver.h"
#include "testsupport/childprocess.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

constexpr const char* FolderVariable = "MALVENT_SAVE_CHILD_FOLDER";
constexpr int ProjectMiB = 64;
// The supervisor holds a venue's text several times over while it saves: a smaller one will do.
constexpr int VenueTextMiB = 24;

// Bytes the process has handed to write calls so far ("wchar" of /proc/<pid>/io), or -1.
long long WrittenBy(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

// Run only in the child: saves a large project over the previous one through the real code.
TEST(ProjectSaveChild, DISABLED_SavesALargeProject)
{
    const QString base = qEnvironmentVariable(FolderVariable);
    if (base.isEmpty())
        GTEST_SKIP() << "only run by ProjectSaveKillTest";
    QtFileSystemInterface files(base + "/data", base + "/documents", nullptr, nullptr);
    FileInfo info;
    info.path = base + "/documents";
    info.name = "Show";
    FileSystemError error;
    const QString project(ProjectMiB * 1024 * 1024, QLatin1Char('n'));
    ASSERT_TRUE(files.saveFile(info, project, error, false, true)) << error.message.toStdString();
}

// Run only in the child: a venue whose saved text is large, saved over the previous project by the
// save supervisor.
TEST(ProjectSaveChild, DISABLED_SupervisorSavesALargeVenue)
{
    const QString base = qEnvironmentVariable(FolderVariable);
    if (base.isEmpty())
        GTEST_SKIP() << "only run by ProjectSaveKillTest";
    VenueModelExecutor& executor = VenueModelExecutor::GetInstance();
    executor.LoadVenueDefinition(base, QStringLiteral(":/venue-model.json"));
    ASSERT_TRUE(executor.SetParameterString(QStringLiteral("venue/configsettings/appversion"),
                                            QString(VenueTextMiB * 1024 * 1024, QLatin1Char('n'))));
    QtFileSystemInterface files(base + "/data", base + "/documents", nullptr, nullptr);
    SaveSupervisor supervisor(ControlApiServer::GetInstance(), ProcessVenue(), &files);
    FileInfo info;
    info.path = base + "/documents";
    info.name = "Show";
    FileSystemError error;
    ASSERT_TRUE(supervisor.SaveVenue(info, error, false, false)) << error.message.toStdString();
}

// The saved "appversion" of a project text; empty when the text is no project.
std::string AppVersionOf(const std::string& text)
{
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    for (const QJsonValue& node : root.value("venueDataModel").toObject().value("sub").toArray()) {
        if (node.toObject().value("name") != "configsettings")
            continue;
        for (const QJsonValue& leaf : node.toObject().value("sub").toArray())
            if (leaf.toObject().value("name") == "appversion")
                return leaf.toObject().value("val").toString().toStdString();
    }
    return std::string();
}

class ProjectSaveKillTest : public TestSupport::TempFolderTest {
protected:
    // Kills `childTest` part-way through its save of documents/Show.malv over `previous`, up to
    // ten times; `complete` judges a file the child finished first. Returns the kills that landed
    // mid-write.
    int KillSavesPartWay(const char* childTest, const std::string& previous,
                         const std::function<void(const std::string&)>& complete)
    {
        const fs::path documents = folder / "documents";
        const fs::path project = documents / "Show.malv";
        fs::create_directories(documents);
        int killedMidWrite = 0;
        for (int attempt = 0; attempt < 10 && killedMidWrite < 2; ++attempt) {
            EXPECT_TRUE(TestSupport::WriteFile(project, previous));
            const pid_t child = CoreTest::SpawnSelf(childTest, {std::string(FolderVariable) + "=" + folder.string()},
                                                    (folder / "child.log").string());
            EXPECT_GT(child, 0);
            if (child <= 0)
                return killedMidWrite;
            // Kill once a good part of the project, but not all of it, has gone to the file.
            const long long threshold = 8LL * 1024 * 1024;
            const bool writing =
                TestSupport::WaitFor([&] { return WrittenBy(child) >= threshold; }, std::chrono::seconds(30));
            ::kill(child, SIGKILL);
            const int exitCode = CoreTest::WaitExit(child);
            EXPECT_TRUE(writing) << "the child never wrote: " << TestSupport::ReadFile(folder / "child.log");
            if (!writing)
                return killedMidWrite;

            const std::string after = TestSupport::ReadFile(project);
            if (after == previous) {
                ++killedMidWrite;
                EXPECT_EQ(exitCode, -1);
            } else {
                complete(after); // the child finished first: the new project must be whole, never torn
            }
            // Whatever else a killed save left behind is not a project.
            for (const auto& entry : fs::directory_iterator(documents))
                if (entry.path() != project)
                    fs::remove_all(entry.path());
        }
        return killedMidWrite;
    }
};

TEST_F(ProjectSaveKillTest, AKilledSupervisorSaveLeavesThePreviousProjectWhole)
{
    const std::string previous = R"({"audioSettings":{"devices":[]},"venueDataModel":{},"version":"1.8"})";
    const int killed = KillSavesPartWay(
        "ProjectSaveChild.DISABLED_SupervisorSavesALargeVenue", previous,
        [](const std::string& after) { ASSERT_EQ(AppVersionOf(after), std::string(VenueTextMiB * 1024 * 1024, 'n')); });
    EXPECT_GE(killed, 1) << "no attempt was killed part-way";
}

TEST_F(ProjectSaveKillTest, AKilledSaveLeavesThePreviousProjectWhole)
{
    std::string previous;
    for (int i = 0; previous.size() < 1024 * 1024; ++i)
        previous += "{\"previous\":" + std::to_string(i) + "}\n";
    const int killed =
        KillSavesPartWay("ProjectSaveChild.DISABLED_SavesALargeProject", previous, [](const std::string& after) {
            ASSERT_EQ(after.size(), static_cast<std::size_t>(ProjectMiB) * 1024 * 1024);
            ASSERT_EQ(after.find_first_not_of('n'), std::string::npos);
        });
    EXPECT_GE(killed, 1) << "no attempt was killed part-way";
}

} // namespace
