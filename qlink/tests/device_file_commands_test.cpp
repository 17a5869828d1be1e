// The file requests of a device handle: the remote path rules (null, empty, too long, parent
// elements), each command's own error for a missing path, and nothing sent for a refused one.

#include "device/device_file_commands.h"
#include "device_channel_support.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DeviceTest::OfflineChannel;
using Quenta::DeviceFileCommands;

TEST(DeviceFileCommands, RemotePathsMustBeNamedAndShorterThanTheLimit)
{
    LogCapture log(Quenta::LogLevel::Debug);
    OfflineChannel channel;
    DeviceFileCommands files(nullptr, channel);
    const std::string longest(259, 'a');
    const std::string tooLong(260, 'a');
    struct Case {
        const char* path;
        bool ok;
        const char* logged;
    };
    const Case cases[] = {
        {nullptr, false, "missing"},         {"", false, "invalid"},
        {"/a/b.txt", true, nullptr},         {longest.c_str(), true, nullptr},
        {tooLong.c_str(), false, "invalid"},
    };
    for (const Case& c : cases) {
        LogCapture::Clear();
        EXPECT_EQ(files.CheckRemotePath(c.path, "missing", "invalid"), c.ok);
        if (c.logged)
            EXPECT_TRUE(LogCapture::Has(c.logged)) << LogCapture::All();
        else
            EXPECT_TRUE(LogCapture::Lines().empty()) << LogCapture::All();
    }
}

TEST(DeviceFileCommands, ParentElementsWithEitherSeparator)
{
    struct Case {
        const char* path;
        bool parent;
    };
    for (const Case& c :
         {Case{"..", true}, Case{"a/../b", true}, Case{"a\\..\\b", true}, Case{"a/..", true}, Case{"../", true},
          Case{"..a", false}, Case{"a/b..", false}, Case{"a/.../b", false}, Case{"", false}, Case{"a/./b", false}})
        EXPECT_EQ(DeviceFileCommands::HasParentElement(c.path), c.parent) << c.path;
}

TEST(DeviceFileCommands, EachCommandNamesItsMissingPathAndSendsNothing)
{
    LogCapture log(Quenta::LogLevel::Debug);
    OfflineChannel channel;
    DeviceFileCommands files(nullptr, channel);
    files.SendFreespaceCommand(nullptr);
    files.SendDeletefileCommand("");
    files.ListFiles("");
    files.CreateDir("");
    files.RemoveDir("");
    for (const char* line :
         {"QN6694E SendFreespaceCommand missing path", "QN6697E SendDeletefileCommand invalid path",
          "QN6698E Listfiles missing path", "QN6699E CreateDir missing path", "QN66A0E RemoveDir missing path"})
        EXPECT_TRUE(LogCapture::Has(line)) << line;
    EXPECT_FALSE(files.PutFile("local.bin", "/remote.bin", 4096, nullptr));
    EXPECT_FALSE(files.GetFile("local.bin", "/remote.bin", 4096, nullptr));
    EXPECT_TRUE(LogCapture::Has("QN6654W Driver is not avaliable"));
    EXPECT_TRUE(LogCapture::Has("QN6657W Driver is not avaliable"));
    EXPECT_EQ(channel.sends.load(), 0);
}

} // namespace
