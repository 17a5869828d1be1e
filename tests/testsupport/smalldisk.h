#pragma once
// A small disk of a test's own, for writes onto a full disk: a tmpfs mounted in a private mount
// namespace. The namespace belongs to a child process: ExpectPassesOnASmallDisk starts tests of
// this executable (disabled ones, which the parent run skips) under `unshare --mount`; inside
// them a SmallDisk mounts the tmpfs and Fill() takes its last free byte. Nothing is mounted
// outside the child, and the mount goes with it.

#include "testsupport/childprocess.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// Set in the child that ExpectPassesOnASmallDisk starts; a disabled test run without it skips.
constexpr const char* SmallDiskVariable = "MALVENT_SMALL_DISK_CHILD";

inline bool InSmallDiskChild()
{
    const char* value = std::getenv(SmallDiskVariable);
    return value && std::string(value) == "1";
}

// A tmpfs of `bytes` bytes mounted on a fresh folder, unmounted on destruction.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes) : _folder("malvent-small-disk")
    {
        _mountPoint = _folder / "disk";
        std::filesystem::create_directories(_mountPoint);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("malvent-test", _mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            _mounted = true;
        else
            _error = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (_fill >= 0)
            ::close(_fill);
        if (_mounted)
            ::umount2(_mountPoint.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return _mounted; }
    const std::string& Error() const { return _error; }
    const std::filesystem::path& Path() const { return _mountPoint; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return _mountPoint / name; }

    // A filler file takes every free byte; true once a write was refused for want of space.
    bool Fill()
    {
        if (_fill < 0)
            _fill = ::open((_mountPoint / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (_fill < 0)
            return false;
        char chunk[4096];
        std::memset(chunk, 'f', sizeof chunk);
        for (std::size_t size = sizeof chunk; size > 0; size /= 2) {
            for (;;) {
                const ssize_t written = ::write(_fill, chunk, size);
                if (written < 0 && errno == ENOSPC)
                    break;
                if (written <= 0)
                    return false;
            }
        }
        return true;
    }
    // The filler goes: the disk has room again.
    void Free()
    {
        if (_fill >= 0)
            ::close(_fill);
        _fill = -1;
        std::filesystem::remove(_mountPoint / ".filler");
    }

private:
    TempFolder _folder;
    std::filesystem::path _mountPoint;
    bool _mounted = false;
    std::string _error;
    int _fill = -1;
};

// Whether `unshare --mount` can start a child here (util-linux, and the right to make the
// namespace: root, or a user namespace that maps root).
inline bool CanStartInMountNamespace()
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execlp("unshare", "unshare", "--mount", "--propagation", "private", "true", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the tests the filter names in a child of their own mount namespace; skips with the reason
// where no namespace can be made or the child could not mount its disk. A failure shows the
// child's output.
inline void ExpectPassesOnASmallDisk(const std::string& filter)
{
    if (!CanStartInMountNamespace())
        GTEST_SKIP() << "no mount namespace can be made here (`unshare --mount` failed): the full-disk tests need one";
    TempFolder folder("malvent-small-disk-child");
    const std::string outputFile = (folder / "child.log").string();
    const pid_t child = CoreTest::SpawnSelf(filter, {std::string(SmallDiskVariable) + "=1"}, outputFile,
                                            {"unshare", "--mount", "--propagation", "private"});
    ASSERT_GT(child, 0) << filter;
    const int exitCode = CoreTest::WaitExit(child, std::chrono::seconds(280));
    const std::string output = ReadFile(outputFile);
    if (output.find("[  SKIPPED ]") != std::string::npos && output.find("[  FAILED  ]") == std::string::npos)
        GTEST_SKIP() << "the child skipped:\n" << output;
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  PASSED  ] 0 tests"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
}

} // namespace TestSupport

// In a disabled test run by ExpectPassesOnASmallDisk: `disk` is a mounted small disk, or the test
// skips (run by hand, or where the mount is refused).
#define MALVENT_SMALL_DISK(disk, bytes)                                                                                \
    if (!::TestSupport::InSmallDiskChild()) {                                                                          \
        GTEST_SKIP() << "only run by ExpectPassesOnASmallDisk";                                                        \
    }                                                                                                                  \
    ::TestSupport::SmallDisk disk(bytes);                                                                              \
    if (!disk.Mounted()) {                                                                                             \
        GTEST_SKIP() << "the small disk could not be mounted: " << disk.Error();                                       \
    }
