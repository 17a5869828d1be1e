// The gateway's memory storage, and the client log's file rotation.

#include "client_test_support.h"

#include "clientlog/clientlog.h"
#include "clientlog/logrotation.h"
#include "gateway/gwmemorymodel.h"

#include "testsupport/tempfolder.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace Veyra;
using Quenta::IStorage;
namespace fs = std::filesystem;

TEST(GatewayStorage, StoresTextsByExactPath)
{
    auto storage = std::make_shared<GWMemoryModel>();
    std::string text = "untouched";
    Json::Value json("untouched");
    EXPECT_EQ(storage->GetValueForPath("/gateway/datapath", "variant", text), IStorage::InvalidPath);
    EXPECT_EQ(storage->GetValueForPath("/gateway/datapath", "variant", json), IStorage::InvalidPath);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(json, Json::Value("untouched"));

    EXPECT_EQ(storage->SetValueForPath("/configuration/network/rules/connect/maxtodevice", "integer", "1", true),
              IStorage::PathOk);
    EXPECT_EQ(storage->GetValueForPath("/configuration/network/rules/connect/maxtodevice", "variant", json),
              IStorage::PathOk);
    EXPECT_EQ(json, Json::Value("1"));
    EXPECT_TRUE(json.isString());

    EXPECT_EQ(storage->SetValueForPath("/gateway/filedownload/blocksize", "integer", Json::Value(102400), false),
              IStorage::PathOk);
    EXPECT_EQ(storage->GetValueForPath("/gateway/filedownload/blocksize", "string", text), IStorage::PathOk);
    EXPECT_EQ(text, "102400");

    // Later writes win; only an exact path matches; nothing is a model path.
    storage->SetValueForPath("/gateway/log/loglevel", "variant", "default", false);
    storage->SetValueForPath("/gateway/log/loglevel", "variant", "debug", false);
    EXPECT_EQ(storage->GetValueForPath("/gateway/log/loglevel", "variant", text), IStorage::PathOk);
    EXPECT_EQ(text, "debug");
    EXPECT_EQ(storage->GetValueForPath("/gateway/log", "variant", text), IStorage::InvalidPath);
    EXPECT_EQ(storage->GetValueForPath("/gateway/log/loglevel/", "variant", text), IStorage::InvalidPath);
    EXPECT_EQ(storage->VerifyPath("/gateway/log/loglevel", "variant"), IStorage::InvalidPath);
    EXPECT_EQ(storage->Size(), 3u);

    // Arrays and objects keep their JSON text rather than failing.
    Json::Value list(Json::arrayValue);
    list.append(1);
    EXPECT_EQ(storage->SetValueForPath("/gateway/list", "variant", list, false), IStorage::PathOk);
    EXPECT_EQ(storage->GetValueForPath("/gateway/list", "variant", text), IStorage::PathOk);
    EXPECT_EQ(text, "[1]");
    EXPECT_EQ(storage->SetValueForPath(nullptr, "variant", "x", false), IStorage::InvalidPath);
}

TEST(GatewayStorage, HasNoObjectsPresetsOrEvents)
{
    auto storage = std::make_shared<GWMemoryModel>();
    std::string result;
    Json::Value attributes;
    std::vector<std::string> events{"kept"};
    EXPECT_FALSE(storage->GetAttributesForPath("/a", attributes));
    EXPECT_FALSE(storage->StorePreset("/p", {}, result));
    EXPECT_FALSE(storage->RecallPreset("/p", {}, result));
    EXPECT_FALSE(storage->AddPreset("/p", {}, result));
    EXPECT_FALSE(storage->StoreEvent("{}"));
    EXPECT_FALSE(storage->RetrieveEvents(0, 0, events));
    EXPECT_EQ(events, std::vector<std::string>{"kept"});
    EXPECT_TRUE(storage->GetDescriptorForPath("/", 1).empty());
    EXPECT_EQ(storage->GetStatusString(IStorage::InvalidPath), "");
    std::ostringstream out;
    storage->Stream(out);
    EXPECT_EQ(out.str(), "");
    // Shared ownership from the start, as the library expects.
    EXPECT_EQ(storage->shared_from_this().get(), storage.get());
    EXPECT_EQ(gatewayStorage(), gatewayStorage());
}

TEST(ClientLogLevels, NamesAndNumbersGiveVerbosities)
{
    const std::pair<const char*, int> cases[] = {
        {"INFO", 0}, {"info", 0}, {"WARNING", -1}, {"ERROR", -2}, {"FATAL", -3},  {"OFF", -9}, {"2", 2},
        {"-1", -1},  {"9", 9},    {"10", 0},       {"", 0},       {"verbose", 0}, {"1x", 0},   {"-10", 0}};
    for (const auto& [name, verbosity] : cases)
        EXPECT_EQ(ClientLog::VerbosityFromName(name), verbosity) << name;
}

class LogRotationTest : public TestSupport::TempFolderTest {
protected:
    void TearDown() override
    {
        ClientLog::RemoveSink(path());
        ClientLog::RemoveSink(other());
    }
    std::string path() const { return (folder / ClientLog::FileName).string(); }
    std::string other() const { return (folder / "old" / ClientLog::FileName).string(); }
    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string content(const std::string& file) { return TestSupport::ReadFile(file); }
};

TEST_F(LogRotationTest, CountTwoKeepsTheCurrentAndOneOlderFile)
{
    write(path(), "current");
    write(path() + ".2", "older");
    ASSERT_TRUE(ClientLog::RotateLogFiles(path(), 2));
    EXPECT_EQ(content(path() + ".2"), "current");
    EXPECT_FALSE(fs::exists(path() + ".1"));
    EXPECT_FALSE(fs::exists(path() + ".3"));
    VCLIENT_INFO("after rotation");
    EXPECT_NE(content(path()).find("after rotation"), std::string::npos);
    EXPECT_EQ(content(path()).find("current"), std::string::npos);
}

TEST_F(LogRotationTest, CountThreeMovesEachFileOnePlaceBack)
{
    write(path(), "current");
    write(path() + ".2", "second");
    write(path() + ".3", "third");
    ASSERT_TRUE(ClientLog::RotateLogFiles(path(), 3));
    EXPECT_EQ(content(path() + ".3"), "second");
    EXPECT_EQ(content(path() + ".2"), "current");
    EXPECT_FALSE(fs::exists(path() + ".1"));
    EXPECT_FALSE(fs::exists(path() + ".4"));
    // Gaps are fine: nothing there, nothing moved.
    fs::remove(path() + ".2");
    ASSERT_TRUE(ClientLog::RotateLogFiles(path(), 3));
    EXPECT_FALSE(fs::exists(path() + ".3"));
    EXPECT_TRUE(fs::exists(path() + ".2"));
}

TEST_F(LogRotationTest, CountOneOnlyEmptiesTheFile)
{
    write(path(), "current");
    ASSERT_TRUE(ClientLog::RotateLogFiles(path(), 1));
    EXPECT_EQ(content(path()).find("current"), std::string::npos);
    EXPECT_FALSE(fs::exists(path() + ".2"));
}

TEST_F(LogRotationTest, AFailedRotationKeepsTheOldSink)
{
    fs::create_directories(folder / "old");
    ASSERT_TRUE(ClientLog::AddFile(other(), true, ClientLog::Verbosity::Max));
    // A folder in place of the oldest file cannot be removed.
    fs::create_directories(path() + ".2/busy");
    write(path(), "current");
    ClientTest::LogCapture log;
    EXPECT_FALSE(ClientLog::SwitchFileSink(other(), path(), 2));
    EXPECT_TRUE(log.hasError("RotateLogFiles: remove failed for " + path() + ".2"));
    VCLIENT_INFO("still here");
    EXPECT_NE(content(other()).find("still here"), std::string::npos);
    EXPECT_EQ(content(path()), "current");

    // Once the way is clear the sink moves, and the old file hears no more.
    fs::remove_all(path() + ".2");
    ASSERT_TRUE(ClientLog::SwitchFileSink(other(), path(), 2));
    VCLIENT_INFO("moved");
    EXPECT_EQ(content(other()).find("moved"), std::string::npos);
    EXPECT_NE(content(path()).find("moved"), std::string::npos);
    EXPECT_EQ(content(path() + ".2"), "current");
}

} // namespace
