// The script host on its own: scripts run in a real interpreter on the host's thread; no device
// is known, so the device natives take their failure roads.

#include "gateway_fixture.h"
#include "gateway_testsupport/package_fixture.h"

#include "scripthost/scriptvm.h"

#include "testsupport/waitfor.h"

#include <gmock/gmock.h>

#include <chrono>
#include <mutex>

namespace {

using GatewayTest::GatewayFixture;
using ::testing::ElementsAre;
using TestSupport::WaitFor;

class ScriptVMTest : public GatewayFixture {
protected:
    void SetUp() override
    {
        GatewayFixture::SetUp();
        package = folder / "package";
        std::filesystem::create_directories(package);
        settings = {{"/configuration/device/guid", "gateway-0001"}, {"/gateway/datapath", (folder / "data").string()}};
        UseTree(settings);
    }

    // A host with every callback recording "complete", "error TEXT" or "update TEXT PERCENT".
    std::shared_ptr<ScriptVM> MakeHost()
    {
        auto host = std::make_shared<ScriptVM>();
        host->OnComplete([this] { Record("complete"); })
            .OnError([this](const std::string& text) { Record("error " + text); })
            .OnUpdate([this](const std::string& text, unsigned percent) {
                Record("update " + text + " " + std::to_string(percent));
            })
            .OnWaitForAll([this](int seconds) {
                Record("waitforall " + std::to_string(seconds));
                return true;
            });
        return host;
    }

    // Runs the script to its end; what the callbacks heard, in order.
    std::vector<std::string> Run(const std::string& script, const std::list<ManifestFile>& files = {},
                                 std::shared_ptr<ScriptVM> host = nullptr)
    {
        TestSupport::WriteFile(package / "upgrade.js", script);
        if (!host)
            host = MakeHost();
        PackageManifest manifest;
        manifest.version = "2.0.0";
        manifest.files = files;
        EXPECT_TRUE(host->ExecuteScript((package / "upgrade.js").string(), "device-0001", manifest, false));
        EXPECT_TRUE(
            WaitFor([&] { return Heard().size() > 0 && Heard().back() == "complete"; }, std::chrono::seconds(60)))
            << script;
        return Heard();
    }

    void Record(std::string event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> Heard()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }

    std::filesystem::path package;
    std::map<std::string, std::string> settings;
    std::mutex lock;
    std::vector<std::string> events;
};

TEST_F(ScriptVMTest, ProgressStepsShareTheRangeFromTwentyByDuration)
{
    auto host = MakeHost();
    EXPECT_THAT(
        Run("CreateProgressStep(10, 'copy'); CreateProgressStep(30, 'flash'); CheckProgress(); CheckProgress();", {},
            host),
        ElementsAre("update copy 40", "complete"));
    EXPECT_FLOAT_EQ(host->CurrentStep().maxPercent, 100);
    EXPECT_FLOAT_EQ(host->CurrentStep().ratePerMs, 0.002f);
    EXPECT_EQ(host->CurrentStep().info, "flash");
}

TEST_F(ScriptVMTest, CheckProgressWithoutStepsReportsNothing)
{
    EXPECT_THAT(Run("CheckProgress();"), ElementsAre("complete"));
    EXPECT_TRUE(Logged("DEBUG FWUPGRADE: First call for CheckProgress for current FW Upgrade"));
    EXPECT_TRUE(Logged("DEBUG FWUPGRADE:_TotalDuration is 0 . Failed to report progress"));
}

TEST_F(ScriptVMTest, CallbacksOfScriptsInOrder)
{
    const struct {
        const char* script;
        std::vector<std::string> heard;
    } rows[] = {
        {"ProgressEnd(true, 'done');", {"update done 100", "complete"}},
        {"ProgressEnd(false, 'bad flash');", {"error bad flash", "complete"}},
        // Numbers are cut toward zero; NaN reads as 0.
        {"SendProgressToClient(2.9, 'a'); SendProgressToClient(NaN, 'b');", {"update a 2", "update b 0", "complete"}},
        {"WaitForAll(2.5) || ProgressEnd(false, 'barrier');", {"waitforall 2", "complete"}},
        {"throw new Error('boom');", {"error Error: uncaught exception: 'Error: boom' at Line:1", "complete"}},
    };
    for (const auto& row : rows) {
        events.clear();
        const auto heard = Run(row.script);
        ASSERT_EQ(heard.size(), row.heard.size()) << row.script;
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_THAT(heard[i], ::testing::StartsWith(row.heard[i])) << row.script;
    }
}

TEST_F(ScriptVMTest, AMissingOrEmptyScriptDoesNotStart)
{
    auto host = MakeHost();
    PackageManifest manifest;
    EXPECT_FALSE(host->ExecuteScript((package / "absent.js").string(), "device-0001", manifest, false));
    TestSupport::WriteFile(package / "empty.js", "");
    EXPECT_FALSE(host->ExecuteScript((package / "empty.js").string(), "device-0001", manifest, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Heard().empty());
}

// What the deployment natives answer, as texts the script reports.
TEST_F(ScriptVMTest, DeploymentNativesAnswer)
{
    const struct {
        const char* expression;
        const char* answer;
    } rows[] = {
        {"CompareVersions('1.2.3', '1.10.0')", "-1"},
        {"CompareVersions('2.0.0', '2.0.0')", "0"},
        {"CompareVersions('2.0.1', '2.0.0')", "1"},
        {"Begins(5, '5')", "false"},
        {"Begins('5.1', '5')", "true"},
        {"Begins('5', '5.1')", "false"},
        {"Contains('abc', '')", "true"},
        {"Contains('abc', 'bd')", "false"},
        {"GetLastError()", ""},
        {"SetValue('/a', '1', 0) + ' ' + GetLastError()", "false Timeout value discrepancy"},
        {"SetValue('/a', '1') + ' ' + GetLastError()", "false Timeout value discrepancy"},
        {"SetValue('/a', '1', 3601) + ' ' + GetLastError()", "false Timeout value discrepancy"},
        {"Resuming()", "false"},
        {"GetDateTime()", "20240131T235959Z"},
    };
    for (const auto& row : rows) {
        events.clear();
        auto host = MakeHost();
        host->clock = [] { return std::time_t(1706745599); }; // 2024-01-31 23:59:59 UTC
        const auto heard = Run(std::string("SendProgressToClient(1, '' + (") + row.expression + "));", {}, host);
        EXPECT_THAT(heard, ElementsAre(std::string("update ") + row.answer + " 1", "complete")) << row.expression;
    }
}

TEST_F(ScriptVMTest, MarkForResumeTwiceReplacesTheEarlierCopy)
{
    TestSupport::WriteFile(package / "image.bin", "firmware");
    std::filesystem::create_directories(package / "sub");
    TestSupport::WriteFile(package / "sub" / "part.txt", "part");
    const auto target = folder / "data" / "duridiv" / "gateway-0001" / "device-0001";
    auto host = MakeHost();
    Run("MarkForResume();", {}, host);
    ASSERT_EQ(TestSupport::ReadFile(target / "image.bin"), "firmware");
    TestSupport::WriteFile(target / "stale.txt", "left from before");
    events.clear();
    Run("MarkForResume();", {}, host);
    EXPECT_FALSE(std::filesystem::exists(target / "stale.txt"));
    EXPECT_EQ(TestSupport::ReadFile(target / "sub" / "part.txt"), "part");
    EXPECT_EQ(TestSupport::ReadFile(target / "upgrade.js"), "MarkForResume();");
    EXPECT_TRUE(Logged("DEBUG DEPLOY: MarkForResponse Cleaning existing directory: " + target.string()));
}

// A gateway GUID that would climb out of the data folder copies nothing.
TEST_F(ScriptVMTest, MarkForResumeRefusesAnUnsafeGatewayGuid)
{
    settings["/configuration/device/guid"] = "../../escape";
    UseTree(settings);
    Run("MarkForResume();");
    EXPECT_FALSE(std::filesystem::exists(folder / "escape"));
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "duridiv"));
}

// The script is outside code: what it may read, send and cost is held.
TEST_F(ScriptVMTest, SandboxRefusals)
{
    TestSupport::WriteFile(package / "lib.js", "var fromLib = 7;");
    TestSupport::WriteFile(package / "other.js", "var fromOther = 8;");
    const std::list<ManifestFile> listed = {{"lib.js", GatewayTest::Md5("var fromLib = 7;")},
                                            {"other.js", GatewayTest::Md5("something else")}};
    settings["/gateway/script/instructionbudget"] = "100000";
    settings["/gateway/script/memorycap"] = "1048576";
    UseTree(settings);
    const struct {
        const char* script;
        const char* first; // what the first callback starts with
    } rows[] = {
        {"require('lib.js'); SendProgressToClient(fromLib, 'lib');", "update lib 7"},
        {"require('unlisted.js');", "error "},
        {"require('../package/lib.js');", "error "},
        {"require('other.js');", "error "}, // listed, but its bytes are not the listed ones
        {"SendProgressToClient(1, '' + TransferFile('../x', 'x', 5));", "update false 1"},
        {"SendProgressToClient(1, '' + TransferFile('/etc/passwd', 'x', 5));", "update false 1"},
        {"while (true) {}", "error "},
        {"var s = 'x'; while (true) s += s;", "error "},
    };
    for (const auto& row : rows) {
        events.clear();
        const auto heard = Run(row.script, listed);
        ASSERT_EQ(heard.size(), 2u) << row.script;
        EXPECT_THAT(heard[0], ::testing::StartsWith(row.first)) << row.script;
        EXPECT_EQ(heard[1], "complete");
    }
    EXPECT_TRUE(Logged("CRITICAL FWUPGRADE: require of a file the manifest does not list: unlisted.js For Device: "
                       "device-0001"));
    EXPECT_TRUE(Mentions("FWUPGRADE: require of a file whose checksum does not match: other.js"));
    EXPECT_TRUE(Mentions("FWUPGRADE: Transfer File refused a source outside the package: ../x"));
}

class ScriptVMWaitTest : public ScriptVMTest {
protected:
    // A host whose current step runs from 20 to 100 over 10 s, its waits a thousand times faster.
    std::shared_ptr<ScriptVM> SteppedHost()
    {
        auto host = MakeHost();
        Run("CreateProgressStep(10, 'step'); CheckProgress();", {}, host);
        events.clear();
        host->SetTimeUnit(std::chrono::microseconds(1));
        return host;
    }
};

TEST_F(ScriptVMWaitTest, AWaitNothingEndsReportsEachSliceBelowTheStepsMaximum)
{
    auto host = SteppedHost();
    EXPECT_FALSE(host->WaitForExecution(10));
    EXPECT_THAT(Heard(), ElementsAre("update step 44", "update step 68", "update step 92"));
    EXPECT_TRUE(Logged("DEBUG FWUPGRADE: Wait For Execution Timed out : Condition failed device-0001"));
    EXPECT_FALSE(host->WaitForExecution(-1));
}

// A wait shorter than a slice ends at its own limit, and reports the progress of the time it
// waited: 3 s and then 1 s of the step, not a second slice of 3 s.
TEST_F(ScriptVMWaitTest, AWaitEndsAtItsLimitWithinASlice)
{
    auto host = SteppedHost();
    EXPECT_FALSE(host->WaitForExecution(4));
    EXPECT_THAT(Heard(), ElementsAre("update step 44", "update step 52"));
    events.clear();
    EXPECT_FALSE(host->WaitForExecution(1));
    EXPECT_THAT(Heard(), ElementsAre("update step 60"));
}

// The flag is raised before the request goes out: an answer faster than the wait is kept, and
// the late answer of an ended wait does not end the next one.
TEST_F(ScriptVMWaitTest, EarlyEndsAreKeptAndLateOnesIgnored)
{
    auto host = SteppedHost();
    const uint64_t first = host->ArmWait();
    host->SignalWaitDone(first);
    EXPECT_TRUE(host->WaitForExecution(3600));
    const uint64_t second = host->ArmWait();
    host->SignalWaitDone(first);
    EXPECT_FALSE(host->WaitForExecution(1));
    host->SignalWaitDone(second); // after its wait: touches nothing
    EXPECT_FALSE(host->WaitForExecution(1));
}

} // namespace
