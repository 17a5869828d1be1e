#include "HLogger.h"
#include "LogTestSupport.h"
#include "LoggerCore.h"

#include <gtest/gtest.h>

using namespace LogTest;
using TavrinShared::HLogger;
using TavrinShared::Severity;

namespace {

// The static calls drive one process-wide core; CTest runs each test in a process of its own.
TEST(HLogger, StartUpSequenceThroughTheStaticCalls)
{
    // Both outlive the process-wide core, which is never destroyed.
    static ManualClock clock(Utc(2024, 5, 1, 9, 15, 2, 7));
    static Capture out;
    TavrinShared::LoggerEnvironment environment;
    environment.now = [] { return clock.Now(); };
    environment.standardOutput = [](std::string_view text) { out.Append(text); };
    environment.timings.stopGrace = 5s;
    if (!HLogger::InstallEnvironment(environment))
        GTEST_SKIP() << "the process-wide logger was already in use in this process";

    TempDir dir;
    HLogger::Start("Malvent", false, false, true, Severity::Debug, 7, 100);
    EXPECT_FALSE(HLogger::InstallEnvironment({})) << "only before first use";
    HLogger::Information("logged before the file", "HLoggerTest.cpp", "", "Test::Early", 1, __FILE__);
    HLogger::SetLogBaseFilename("Malvent");
    EXPECT_TRUE(HLogger::SetLogDirectory(dir.Path(), false));
    ASSERT_TRUE(WaitFor([] {
        int written = 0, errors = 0, highWater = 0;
        HLogger::GetStatistics(written, errors, highWater);
        return written == 1;
    }));
    EXPECT_TRUE(HLogger::SetOutputDiskFile(true));
    const int logLine = __LINE__ + 1;
    TAVRIN_LOG(Information, "Application::startLogger", "HLogger file logging initialized at: " + dir.Path());
    HLogger::Event(Severity::Warning, "Area", "via Event", "Proc", "Caller", 9, "c.cpp");
    HLogger::Trace("above the threshold", "A", "", nullptr, 0, nullptr);
    EXPECT_EQ(HLogger::GetAsIntLogSeverityThreshold(), 7);
    EXPECT_TRUE(HLogger::WillLog(Severity::Metadata));
    HLogger::SetColorConsoleOutput(false);
    HLogger::Stop();

    const auto lines = ReadLines(dir.File("Malvent_2024-05-01_1.log"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(MessageOf(lines[1]), "logged before the file");
    EXPECT_EQ(MessageOf(lines[2]), "Logfile successfully opened");
    const std::string tid = std::to_string(::gettid());
    EXPECT_EQ(lines[3], "2024-05-01 09:15:02.007,I,Malvent,TID:" + tid +
                            ",HLoggerTest.cpp,\"HLogger file logging "
                            "initialized at: " +
                            dir.Path() + "\",Application::startLogger," + std::to_string(logLine) + ",HLoggerTest.cpp");
    EXPECT_EQ(lines[4], "2024-05-01 09:15:02.007,W,Proc,TID:" + tid + ",Area,\"via Event\",Caller,9,c.cpp");
    EXPECT_EQ(out.Text(), "\x1b[0m");
}

// A dropped call must not pay for its message: the macro leaves the expression unevaluated
// below the threshold, and evaluates it exactly once at or above it.
TEST(HLogger, MacroEvaluatesTheMessageOnlyWhenItWillBeLogged)
{
    const Severity before = HLogger::GetLogSeverityThreshold();
    HLogger::SetLogSeverityThreshold(Severity::Warning);
    int evaluated = 0;
    auto message = [&evaluated] {
        ++evaluated;
        return std::string("counted");
    };
    TAVRIN_LOG(Debug, "Test::Dropped", message());
    TAVRIN_LOG(Information, "Test::Dropped", message());
    EXPECT_EQ(evaluated, 0);

    // The macro is one statement, so it nests under an unbraced if/else.
    if (evaluated == 0)
        TAVRIN_LOG(Warning, "Test::Kept", message());
    else
        ADD_FAILURE() << "the else branch belongs to the outer if";
    TAVRIN_LOG(Metadata, "Test::Kept", message());
    EXPECT_EQ(evaluated, 2);
    HLogger::SetLogSeverityThreshold(before);
}

} // namespace
