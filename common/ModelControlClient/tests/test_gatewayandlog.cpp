// The gateway's memory storage, and the client log's file rotation.

#include "client_test_support.h"

#include "clientlog/clientlog.h"
#include "clientlog/logrotation.h"
#include "gateway/gwmemorymodel.h"

#include "testsupport/tempfolder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
        ClientLog::SetMaxFileBytes(ClientLog::DefaultMaxFileBytes);
    }
    // Lines "line <n> " padded to about 200 bytes with their preamble, at trace level so that
    // the console (info by default) stays quiet.
    static void writeNumberedLines(int count)
    {
        for (int n = 0; n < count; ++n)
            VCLIENT_TRACE("line " + std::to_string(n) + " " + std::string(100, 'x'));
    }
    // The numbers of the "line <n>" lines of one file, in file order.
    static std::vector<int> numbersIn(const std::string& file)
    {
        std::vector<int> numbers;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find("| line ");
            if (at != std::string::npos)
                numbers.push_back(std::stoi(line.substr(at + 7)));
        }
        return numbers;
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

// A file rotates by size while lines arrive: each file stays under the limit, the newest lines
// are kept in order across the files, and the oldest file goes.
TEST_F(LogRotationTest, FilesRotateBySizeWhileLinesAreWritten)
{
    ClientLog::SetMaxFileBytes(4096);
    ASSERT_TRUE(ClientLog::RotateLogFiles(path(), 3));
    writeNumberedLines(200);
    EXPECT_FALSE(fs::exists(path() + ".4"));
    std::vector<int> kept;
    for (const std::string& file : {path() + ".3", path() + ".2", path()}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_LE(fs::file_size(file), 4096u) << file;
        const std::vector<int> numbers = numbersIn(file);
        EXPECT_FALSE(numbers.empty()) << file;
        kept.insert(kept.end(), numbers.begin(), numbers.end());
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), 199);
    for (std::size_t i = 1; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], kept[i - 1] + 1) << "a line was lost between files";
    EXPECT_GT(kept.front(), 0) << "the oldest lines should have gone with the oldest file";
}

// Kept files of 1 (the sink every interface opens first) is still bounded: the file starts again.
TEST_F(LogRotationTest, ASingleFileStartsAgainAtTheLimit)
{
    ClientLog::SetMaxFileBytes(4096);
    ASSERT_TRUE(ClientLog::AddFile(path(), true, ClientLog::Verbosity::Max));
    writeNumberedLines(200);
    EXPECT_LE(fs::file_size(path()), 4096u);
    EXPECT_FALSE(fs::exists(path() + ".2"));
    ASSERT_FALSE(numbersIn(path()).empty());
    EXPECT_EQ(numbersIn(path()).back(), 199);
}

// When the older files cannot move, the current file is emptied rather than left to grow, and
// its first line says why (the log cannot log about itself while it writes).
TEST_F(LogRotationTest, ARotationThatCannotMoveFilesEmptiesTheFileAndSaysSo)
{
    ClientLog::SetMaxFileBytes(4096);
    ASSERT_TRUE(ClientLog::AddFile(path(), true, ClientLog::Verbosity::Max, 2));
    fs::create_directories(path() + ".2/busy");
    writeNumberedLines(200);
    EXPECT_LE(fs::file_size(path()), 4096u);
    const std::string text = content(path());
    EXPECT_NE(text.find("log rotation failed, the file was emptied: remove failed for " + path() + ".2"),
              std::string::npos)
        << text;
    EXPECT_TRUE(fs::is_directory(path() + ".2/busy"));
    EXPECT_EQ(numbersIn(path()).back(), 199);
}

// One peer's text cannot make a line of any size; a character on the cut is not split.
TEST_F(LogRotationTest, LongMessagesAreCutAtACharacterBoundary)
{
    ASSERT_TRUE(ClientLog::AddFile(path(), true, ClientLog::Verbosity::Max));
    std::vector<std::string> seen;
    ClientLog::AddCallback(
        "cut-test", [&seen](int, const std::string& message) { seen.push_back(message); }, ClientLog::Verbosity::Max);
    // "\xC3\xA9" straddles the limit: the cut moves before it.
    const std::string message =
        std::string(ClientLog::MaxMessageBytes - 1, 'a') + "\xC3\xA9" + std::string(100000, 'b');
    VCLIENT_TRACE(message);
    ClientLog::RemoveSink("cut-test");
    const std::string expectedEnd = std::string(ClientLog::MaxMessageBytes - 1, 'a') + " [" +
                                    std::to_string(message.size() - (ClientLog::MaxMessageBytes - 1)) + " bytes cut]";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], expectedEnd);
    const std::string text = content(path());
    EXPECT_NE(text.find(expectedEnd + "\n"), std::string::npos);
    EXPECT_LT(text.size(), ClientLog::MaxMessageBytes + 512);
}

} // namespace
