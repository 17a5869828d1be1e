// The platform layers of the desktop application: the single-instance lock and named mutex in the
// user's own folder, the host processor query, the tablet pen property and the lowered priority
// of the start's background work.

#include "testsupport/qttestapp.h"

#include "Platform/controlapi_access_file.h"
#include "Platform/host_architecture.h"
#include "Platform/singleinstance_lock.h"
#include "Platform/tablet_pen_property.h"
#include "Platform/thread_priority.h"
#include "controlapihost.h"

#include "testsupport/childprocess.h"
#include "testsupport/controlapiaccess.h"
#include "testsupport/smalldisk.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QSysInfo>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The user's runtime folder pointed at a temporary one for the test's length.
class PlatformLayers : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR"))
            saved = previous;
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    }
    void TearDown() override
    {
        if (saved)
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::optional<std::string> saved;
};

TEST_F(PlatformLayers, TheLockLiesInTheUsersFolderAndIsHeldUntilReleased)
{
    const QString name = "MALVENT_TEST_LOCK";
    EXPECT_EQ(SingleInstanceLock::UserFolder().toStdString(), (folder / "runtime").string());
    EXPECT_EQ(SingleInstanceLock::LocalServerPath("socket").toStdString(), (folder / "runtime" / "socket").string());
    {
        SingleInstanceLock first(name);
        ASSERT_TRUE(first.tryLock(0));
        EXPECT_TRUE(fs::exists(folder / "runtime" / name.toStdString()));
        SingleInstanceLock second(name);
        EXPECT_FALSE(second.tryLock(0)); // a live owner: not stale
        EXPECT_FALSE(second.isLocked());
    }
    EXPECT_FALSE(fs::exists(folder / "runtime" / name.toStdString()));
    SingleInstanceLock again(name);
    EXPECT_TRUE(again.tryLock(0));
}

TEST_F(PlatformLayers, TheNamedMutexIsAMarkerHeldByItsProcess)
{
    EXPECT_FALSE(SingleInstanceLock::IsNamedMutexHeld("MALVENT_TEST_MUTEX"));
    ASSERT_TRUE(SingleInstanceLock::CreateNamedMutex("MALVENT_TEST_MUTEX"));
    EXPECT_TRUE(SingleInstanceLock::IsNamedMutexHeld("MALVENT_TEST_MUTEX"));
    EXPECT_FALSE(SingleInstanceLock::IsNamedMutexHeld("MALVENT_OTHER_MUTEX"));
    // Its own folder: a lock file of the same name does not collide with it.
    SingleInstanceLock lock("MALVENT_TEST_MUTEX");
    EXPECT_TRUE(lock.tryLock(0));
}

using CoreTest::RunAsOtherUser;

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

fs::perms Mode(const fs::path& path)
{
    return fs::symlink_status(path).permissions() & fs::perms::mask;
}

// Without a usable runtime folder the lock and the hand-over socket go to a folder in the
// temporary folder: used only when it is the user's own, real and private, else a fresh one.
TEST_F(PlatformLayers, TheFallbackFolderIsUsedOnlyWhenItIsTheUsersOwnAndPrivate)
{
    const QByteArray previousTemp = qgetenv("TMPDIR");
    fs::create_directories(folder / "tmp");
    qputenv("TMPDIR", QByteArray::fromStdString((folder / "tmp").string()));
    const auto use = [](const fs::path& path) {
        return fs::path(SingleInstanceLock::OwnPrivateFolder(Q(path)).toStdString());
    };

    // Missing: made, for the owner alone.
    EXPECT_EQ(use(folder / "missing"), folder / "missing");
    EXPECT_EQ(Mode(folder / "missing"), fs::perms::owner_all);
    // Already the user's and private: used as it is.
    EXPECT_EQ(use(folder / "missing"), folder / "missing");

    fs::create_directories(folder / "open");
    fs::permissions(folder / "open", fs::perms::all, fs::perm_options::replace);
    fs::create_directories(folder / "target");
    fs::permissions(folder / "target", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(folder / "target", folder / "link");
    TestSupport::WriteFile(folder / "file", "x");
    for (const char* planted : {"open", "link", "file"}) {
        const fs::path used = use(folder / planted);
        EXPECT_NE(used, folder / planted) << planted;
        EXPECT_EQ(used.parent_path(), folder / "tmp") << planted;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(used))) << planted;
        EXPECT_EQ(Mode(used), fs::perms::owner_all) << planted;
    }
    // Left as they were.
    EXPECT_EQ(Mode(folder / "open"), fs::perms::all);
    EXPECT_TRUE(fs::is_symlink(folder / "link"));

    // A folder another user made first, open or closed to this one, is never used.
    fs::create_directories(folder / "shared");
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(folder / "shared", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const std::string planted = (folder / "shared" / "planted").string();
    const auto made = RunAsOtherUser(
        [&] { return ::mkdir(planted.c_str(), 0777) == 0 && ::chmod(planted.c_str(), 0777) == 0 ? 0 : 1; });
    if (made) {
        ASSERT_EQ(*made, 0);
        EXPECT_NE(use(planted), fs::path(planted));
    }

    if (previousTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTemp);
    if (!made)
        GTEST_SKIP() << "this process cannot act as another user here: the planted-by-another-user case was not run";
}

// The start's background work (the driver's key) runs below the priority of the thread that asks
// for it, and so do the threads it starts; the asking thread keeps its own.
TEST(ThreadPriority, TheWorkAndTheThreadsItStartsRunLowerAndTheCallerKeepsItsOwn)
{
    const int caller = ThreadPriority::CurrentNice();
    int inside = caller;
    int started = caller;
    std::thread::id where = std::this_thread::get_id();
    ThreadPriority::StartLowered([&] {
        inside = ThreadPriority::CurrentNice();
        where = std::this_thread::get_id();
        started = std::async(std::launch::async, [] { return ThreadPriority::CurrentNice(); }).get();
    });
    const int lowered = std::min(caller + ThreadPriority::LoweredBy, 19);
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_EQ(inside, lowered);
    EXPECT_EQ(started, lowered);
    EXPECT_EQ(ThreadPriority::CurrentNice(), caller);
}

// The access file of the user's own programs: the ports and the secret, readable by its owner
// alone, in the user's private folder, replaced as a whole.
TEST_F(PlatformLayers, TheControlApiAccessFileIsTheUsersAlone)
{
    const QString path = ControlApiAccessFile::Path();
    EXPECT_EQ(path.toStdString(), (folder / "runtime" / "malvent-control-api.json").string());
    QString error;
    ASSERT_TRUE(ControlApiAccessFile::Write(path, 1234, 5678, "ab12", error)) << error.toStdString();
    EXPECT_EQ(TestSupport::ReadFile(path.toStdString()), R"({"httpPort":5678,"port":1234,"secret":"ab12"})");
    EXPECT_EQ(Mode(path.toStdString()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Mode(folder / "runtime"), fs::perms::owner_all);
    ASSERT_TRUE(ControlApiAccessFile::Write(path, 1235, 5678, "cd34", error));
    EXPECT_EQ(TestSupport::ReadFile(path.toStdString()), R"({"httpPort":5678,"port":1235,"secret":"cd34"})");
    EXPECT_EQ(Mode(path.toStdString()), fs::perms::owner_read | fs::perms::owner_write);

    // Nowhere to write: refused, nothing left behind.
    EXPECT_FALSE(ControlApiAccessFile::Write(Q(folder / "none" / "file.json"), 1, 2, "x", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(fs::exists(folder / "none"));

    // Another user can read neither the file nor the folder.
    const std::string file = path.toStdString();
    const auto opened = RunAsOtherUser([&] { return ::open(file.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; });
    if (!opened)
        GTEST_SKIP() << "this process cannot act as another user here: the other-user read was not tried";
    EXPECT_EQ(*opened, 0);
}

// On a full disk the file the user's programs read stays as it was, and the write says it failed.
TEST(ControlApiAccessFileChild, DISABLED_AFullDiskKeepsThePreviousFile)
{
    MALVENT_SMALL_DISK(disk, 64 * 1024);
    const QString path = QString::fromStdString((disk / "malvent-control-api.json").string());
    QString error;
    ASSERT_TRUE(ControlApiAccessFile::Write(path, 1234, 5678, "ab12", error)) << error.toStdString();
    const std::string before = TestSupport::ReadFile(path.toStdString());
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(ControlApiAccessFile::Write(path, 4321, 8765, std::string(2048, 's').c_str(), error));
    EXPECT_TRUE(error.contains("full")) << error.toStdString();
    EXPECT_EQ(TestSupport::ReadFile(path.toStdString()), before);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(disk.Path()))
        entries += entry.path().filename() != ".filler" ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "no temporary left beside it";
}

TEST(ControlApiAccessFile, AFullDiskKeepsThePreviousFile)
{
    TestSupport::ExpectPassesOnASmallDisk("ControlApiAccessFileChild.DISABLED_AFullDiskKeepsThePreviousFile");
}

TEST(HostArchitecture, FollowsTheHostsProcessor)
{
    EXPECT_EQ(HostArchitecture::IsArm64Host(), QSysInfo::currentCpuArchitecture() == QLatin1String("arm64"));
}

TEST(TabletPenProperty, IsRecordedOnTheWindow)
{
    CoreTest::EnsureGuiApp();
    QWindow window;
    EXPECT_EQ(TabletPenProperty::Value(window), 0);
    TabletPenProperty::DisablePressAndHold(window);
    EXPECT_EQ(TabletPenProperty::Value(window), 1);
    EXPECT_EQ(window.property("MicrosoftTabletPenServiceProperty").toInt(), 1);
}

TEST_F(PlatformLayers, TheAccessFileFollowsThePortsAndGoesOnceWithItsWriter)
{
    ControlApiHost host;
    host.PublishAccess(8181, 9191);
    std::optional<TestSupport::ControlApiAccess> access = TestSupport::ReadControlApiAccess(folder / "runtime");
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->port, 8181);
    EXPECT_EQ(access->httpPort, 9191);
    EXPECT_EQ(fs::status(TestSupport::ControlApiAccessFile(folder / "runtime")).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    // After a move the file names the new port.
    host.PublishAccess(8282, 9191);
    access = TestSupport::ReadControlApiAccess(folder / "runtime");
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->port, 8282);

    host.RemoveAccess();
    EXPECT_FALSE(fs::exists(TestSupport::ControlApiAccessFile(folder / "runtime")));
    // A file another instance writes afterwards is not this one's to remove.
    ASSERT_TRUE(TestSupport::WriteFile(TestSupport::ControlApiAccessFile(folder / "runtime"), "{}"));
    host.RemoveAccess();
    EXPECT_TRUE(fs::exists(TestSupport::ControlApiAccessFile(folder / "runtime")));

    // A host that wrote nothing removes nothing.
    ControlApiHost idle;
    idle.RemoveAccess();
    EXPECT_TRUE(fs::exists(TestSupport::ControlApiAccessFile(folder / "runtime")));
}

} // namespace
