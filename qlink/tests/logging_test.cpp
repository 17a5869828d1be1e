#include "log/quenta_log.h"
#include "log_capture.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using Quenta::QuentaLog;
using TestSupport::ReadFile;

namespace {

class Tagged : public QuentaLoggable {
public:
    explicit Tagged(const std::string& tag) { SetLogModuleName(tag); }
};

} // namespace

TEST(QuentaLogLevel, AboveSevenIsStoredAsSeven)
{
    const uint64_t before = QuentaLog::Instance().GetLevel();
    QuentaLog::Instance().SetLevel(100);
    EXPECT_EQ(QuentaLog::Instance().GetLevel(), 7u);
    QuentaLog::Instance().SetLevel(before);
}

TEST(QuentaLoggableTest, HelpersComposeTagMessageAndArgument)
{
    LogCapture capture;
    Tagged tcp("TCPS");
    Tagged untagged("");
    tcp.LogAtLevelWithText(Quenta::LogLevel::Notice, "QN7215I Starting handshake", "client");
    untagged.LogError("QN5105E Invalid characters in command");
    tcp.LogAtLevelWithInt(Quenta::LogLevel::Error, "QN1234E n", -5);
    tcp.LogAtLevelWithUnsigned(Quenta::LogLevel::Error, "QN1234E u", 65535);
    tcp.LogAtLevelWithCount(Quenta::LogLevel::Error, "QN1234E c", 18446744073709551615ull);
    tcp.LogAtLevelWithName(Quenta::LogLevel::Error, "QN1234E name", "dev");
    tcp.LogTextAtLevelWithText(Quenta::LogLevel::Error, "composed", "detail");
    tcp.LogAtLevelWithAddress(Quenta::LogLevel::Error, "QN1234E addr", boost::asio::ip::make_address("::1"));
    tcp.LogAtLevelWithEndpoint(Quenta::LogLevel::Error, "QN1234E ep",
                               boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("fe80::1"), 4197));
    tcp.LogAtLevelWithEndpoint(Quenta::LogLevel::Error, "QN1234E ep4",
                               boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("10.0.0.2"), 80));
    const std::vector<std::string> expected = {
        "TCPS QN7215I Starting handshake (client)",
        "QN5105E Invalid characters in command",
        "TCPS QN1234E n (-5)",
        "TCPS QN1234E u (65535)",
        "TCPS QN1234E c (18446744073709551615)",
        "TCPS QN1234E name (dev)",
        "TCPS composed (detail)",
        "TCPS QN1234E addr (::1)",
        "TCPS QN1234E ep ([fe80::1]:4197)",
        "TCPS QN1234E ep4 (10.0.0.2:80)",
    };
    EXPECT_EQ(LogCapture::Lines(), expected);
}

TEST(QuentaLoggableTest, LevelFiltersBeforeComposing)
{
    LogCapture capture;
    Tagged tcp("TCPS");
    QuentaLog::Instance().SetLevel(Quenta::LogLevel::Info);
    tcp.LogAtLevelWithText(Quenta::LogLevel::Notice, "QN7215I Starting handshake", "client");
    tcp.LogAtLevelWithText(Quenta::LogLevel::Info, "QN0001I shown", "x");
    QuentaLog::Instance().SetLevel(Quenta::LogLevel::Off);
    tcp.LogError("QN0002E hidden");
    std::string direct = "written directly";
    tcp.Write(direct);
    EXPECT_EQ(LogCapture::Lines(), (std::vector<std::string>{"TCPS QN0001I shown (x)", "written directly"}));
}

TEST(QuentaLoggableTest, FixedLevelFunctionsOfTheServices)
{
    LogCapture capture;
    Tagged fmod("FMOD");
    Tagged untagged("");
    const auto address = boost::asio::ip::make_address("192.168.1.20");
    fmod.LogErrorWithName("QN6318E SetObjectsParameters error", "disk gone");
    fmod.LogWarningWithName("QN6334W Exception accessing connection handlers", "bad lock");
    fmod.LogWithEndpoint("QN1234I endpoint", address);
    fmod.LogDetailWithCount("QN1234I count", 42);
    fmod.LogInfoTextWithText("QN1234I composed", "detail");
    fmod.LogTraceWithText("QN1234I trace", "t");
    fmod.LogTraceText("QN1234I trace text");
    fmod.LogDebugText("QN1234I debug text");
    untagged.LogNoticeText("QN1234I no tag");
    EXPECT_EQ(LogCapture::Lines(), (std::vector<std::string>{
                                       "FMOD QN6318E SetObjectsParameters error (disk gone)",
                                       "FMOD QN6334W Exception accessing connection handlers (bad lock)",
                                       "FMOD QN1234I endpoint (192.168.1.20)",
                                       "FMOD QN1234I count (42)",
                                       "FMOD QN1234I composed (detail)",
                                       "FMOD QN1234I trace (t)",
                                       "FMOD QN1234I trace text",
                                       "FMOD QN1234I debug text",
                                       "QN1234I no tag",
                                   }));

    // Each writes only when the global level reaches its own.
    LogCapture::Clear();
    QuentaLog::Instance().SetLevel(Quenta::LogLevel::Notice);
    fmod.LogNoticeText("notice");
    fmod.LogDetail("detail");
    fmod.LogWithEndpoint("endpoint", address);
    fmod.LogInfoTextWithText("info", "x");
    fmod.LogTraceText("trace");
    fmod.LogErrorWithName("error", "x");
    EXPECT_EQ(LogCapture::Lines(), (std::vector<std::string>{"FMOD notice", "FMOD info (x)", "FMOD error (x)"}));
}

TEST(QuentaLoggableTest, JsonArgumentUsesTheStyledWriter)
{
    LogCapture capture;
    Tagged t("JMOD");
    Json::Value v(Json::objectValue);
    v["a"] = 1;
    t.LogAtLevelWithJson(Quenta::LogLevel::Error, "QN6000E json", v);
    Json::Value secret(Json::objectValue);
    secret["code"] = "c2VjcmV0";
    t.LogAtLevelWithJson(Quenta::LogLevel::Error, "QN6001E json", secret);
    ASSERT_EQ(LogCapture::Lines().size(), 2u);
    EXPECT_EQ(LogCapture::Lines()[0], "JMOD QN6000E json ({\n\t\"a\" : 1\n})");
    EXPECT_EQ(LogCapture::Lines()[1], "JMOD QN6001E json ({\n\t\"code\" : \"***\"\n})");
}

// The file tests use a writer of their own: the process-wide one may already route every line
// to an external logger, which nothing unregisters.
class QuentaLogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string path = dir_.Path().string();
        log_.SetPath(path);
        log_.SetWriteConsole(false);
    }

    // A finished line as a tagged class would hand it to the writer.
    void Write(const std::string& text)
    {
        std::string line = text;
        log_.Write(line);
    }

    TestSupport::TempFolder dir_{"qlink-log"};
    QuentaLog log_;
};

TEST_F(QuentaLogFiles, PrelogMovesIntoTheNamedFileInOrder)
{
    Write("DISC QN2000E first");
    Write("DISC QN2001E second");
    ASSERT_TRUE(fs::exists(dir_.Path() / "qlinkdev.log"));
    EXPECT_NE(ReadFile(dir_.Path() / "qlinkdev.log").find("DISC QN2001E second"), std::string::npos);

    std::string prefix = "qlink", suffix = "log", base = "fixed";
    log_.SetPrefix(prefix);
    log_.SetSuffix(suffix);
    log_.SetBase(base);
    log_.SetWritePrelog(false);
    Write("DISC QN2002E third");

    EXPECT_FALSE(fs::exists(dir_.Path() / "qlinkdev.log"));
    const std::string text = ReadFile(dir_.Path() / "qlink.fixed.log");
    const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2000E first\n)"
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2001E second\n)"
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2002E third\n)");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}

// A named file that is the prelog file itself keeps the prelog lines: the transfer must not copy
// the file into itself and then delete it with everything in it.
TEST_F(QuentaLogFiles, NamedFileThatIsThePrelogKeepsEveryLine)
{
    Write("DISC QN2000E first");
    std::string prefix, suffix = "log", base = "qlinkdev";
    log_.SetPrefix(prefix);
    log_.SetSuffix(suffix);
    log_.SetBase(base);
    log_.SetWritePrelog(false);
    Write("DISC QN2001E second");
    Write("DISC QN2002E third");

    const std::string text = ReadFile(dir_.Path() / "qlinkdev.log");
    const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2000E first\n)"
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2001E second\n)"
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2002E third\n)");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}

// A folder named after the first lines were written takes the prelog file with them: nothing stays
// where the writer started.
TEST_F(QuentaLogFiles, APathSetLaterTakesThePrelogFileWithItsLines)
{
    Write("DISC QN2000E first");
    const fs::path later = dir_.Path() / "later";
    fs::create_directory(later);
    std::string path = later.string();
    log_.SetPath(path);
    Write("DISC QN2001E second");
    EXPECT_FALSE(fs::exists(dir_.Path() / "qlinkdev.log"));
    const std::string text = ReadFile(later / "qlinkdev.log");
    const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2000E first\n)"
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DISC QN2001E second\n)");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST_F(QuentaLogFiles, EmptyNamePartsGiveTheDateAlone)
{
    std::string empty;
    log_.SetPrefix(empty);
    log_.SetSuffix(empty);
    log_.SetBase(empty);
    log_.SetWritePrelog(false);
    Write("plain");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d{8})"))) << names[0];
}

TEST_F(QuentaLogFiles, FileOffAndSyslogWriteNothing)
{
    log_.SetWriteFile(false);
    Write("nowhere");
    log_.SetWriteFile(true);
    log_.SetSyslogSupported(true);
    Write("nowhere");
    log_.SetSyslogSupported(false);
    EXPECT_TRUE(fs::is_empty(dir_.Path()));
}

TEST_F(QuentaLogFiles, UnwritableFolderLosesTheLineWithoutThrowing)
{
    std::string path = (dir_.Path() / "missing" / "deeper").string();
    log_.SetPath(path);
    log_.SetWritePrelog(false);
    EXPECT_NO_THROW(Write("lost"));
}

TEST_F(QuentaLogFiles, ExternalLoggerDeletesThePrelogAndGetsBareLines)
{
    Write("TCPS QN0001E before");
    ASSERT_TRUE(fs::exists(dir_.Path() / "qlinkdev.log"));
    std::vector<std::string> got;
    log_.RegisterExternalLogger([&got](std::string& line) { got.push_back(line); });
    EXPECT_TRUE(log_.HasExternalLogger());
    EXPECT_FALSE(fs::exists(dir_.Path() / "qlinkdev.log"));
    Write("TCPS QN7215I Starting handshake (client)");
    EXPECT_EQ(got, std::vector<std::string>{"TCPS QN7215I Starting handshake (client)"});
    EXPECT_TRUE(fs::is_empty(dir_.Path()));
}
