// A save that dies part-way (kill -9 of the saving process) leaves the previous project whole.

#include "filesystemfixture.h"
#include "testsupport/childprocess.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

constexpr const char* FolderVariable = "MALVENT_SAVE_CHILD_FOLDER";
constexpr int ProjectMiB = 64;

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

class ProjectSaveKillTest : public TestSupport::TempFolderTest {};

TEST_F(ProjectSaveKillTest, AKilledSaveLeavesThePreviousProjectWhole)
{
    const fs::path documents = folder / "documents";
    const fs::path project = documents / "Show.malv";
    std::string previous;
    for (int i = 0; previous.size() < 1024 * 1024; ++i)
        previous += "{\"previous\":" + std::to_string(i) + "}\n";
    fs::create_directories(documents);

    int killedMidWrite = 0;
    for (int attempt = 0; attempt < 10 && killedMidWrite < 2; ++attempt) {
        ASSERT_TRUE(TestSupport::WriteFile(project, previous));
        const pid_t child =
            CoreTest::SpawnSelf("ProjectSaveChild.DISABLED_SavesALargeProject",
                                {std::string(FolderVariable) + "=" + folder.string()}, (folder / "child.log").string());
        ASSERT_GT(child, 0);
        // Kill once a good part of the project, but not all of it, has gone to the file.
        const long long threshold = 8LL * 1024 * 1024;
        const bool writing =
            TestSupport::WaitFor([&] { return WrittenBy(child) >= threshold; }, std::chrono::seconds(30));
        ::kill(child, SIGKILL);
        const int exitCode = CoreTest::WaitExit(child);
        ASSERT_TRUE(writing) << "the child never wrote: " << TestSupport::ReadFile(folder / "child.log");

        const std::string after = TestSupport::ReadFile(project);
        if (after == previous) {
            ++killedMidWrite;
            EXPECT_EQ(exitCode, -1);
        } else {
            // The child finished first: the new project must then be complete, never torn.
            ASSERT_EQ(after.size(), static_cast<std::size_t>(ProjectMiB) * 1024 * 1024);
            ASSERT_EQ(after.find_first_not_of('n'), std::string::npos);
        }
        // Whatever else a killed save left behind is not a project.
        for (const auto& entry : fs::directory_iterator(documents))
            if (entry.path() != project)
                fs::remove(entry.path());
    }
    EXPECT_GE(killedMidWrite, 1) << "no attempt was killed part-way";
}

} // namespace
