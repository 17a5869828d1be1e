// The platform layers of the desktop application: the single-instance lock and named mutex in the
// user's own folder, the host processor query and the tablet pen property.

#include "qttestapp.h"

#include "Platform/host_architecture.h"
#include "Platform/singleinstance_lock.h"
#include "Platform/tablet_pen_property.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QSysInfo>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

} // namespace
