// The control API's log callback: empty until installed, then the shared logger under "CAS".

#include "testsupport/hloggeroutput.h"

#include "caslogging.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The callback is state of the whole process, so it is emptied before and after each test, and a
// test that needs it installs it itself.
class CasLogCallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        HLoggerOutput::Get();
        CASLogging::SetCasLogCallback({});
    }
    void TearDown() override { CASLogging::SetCasLogCallback({}); }

    // A text no other test or repetition writes.
    static std::string Unique(const std::string& what)
    {
        // The counter lives as long as the process, so a repeated run gets new numbers and cannot
        // match lines written by an earlier one.
        static int counter = 0;
        return what + " #" + std::to_string(++counter);
    }
    // Everything queued before it has been written once this line shows.
    static void Drain()
    {
        const std::string sentinel = Unique("cas sentinel");
        // Calls the function directly instead of going through the hook, so draining also works
        // while no callback is installed.
        casLogToHLogger(CASLogging::Information, sentinel, "sentinel", 1, "sentinel.cpp");
        // A failed ASSERT leaves only this function. The calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(HLoggerOutput::Get().WaitFor(sentinel));
    }
};

TEST_F(CasLogCallback, EmptyUntilInstalledSoTheControlApisLinesAreDropped)
{
    EXPECT_FALSE(GetCasLogCallback());
    const std::string message = Unique("dropped before the callback");
    CAS_LOG(Critical, "ControlApiServer::Start", message);
    // Without this, a count of 0 could just mean that the line was still waiting to be written.
    Drain();
    EXPECT_EQ(HLoggerOutput::Get().Count(message), 0);

    CASLogging::SetCasLogCallback(casLogToHLogger);
    ASSERT_TRUE(GetCasLogCallback());
    const std::string kept = Unique("kept once installed");
    CAS_LOG(Warning, "ControlApiServer::Start", kept);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(kept));
}

TEST_F(CasLogCallback, EachLevelWritesItsSeverityUnderTheAreaCasWithTheCallersPlace)
{
    CASLogging::SetCasLogCallback(casLogToHLogger);
    // Pairs each level number with the letter expected in the line, for example 2 with W.
    const struct {
        int level;
        char severity;
    } cases[] = {{0, 'D'}, {1, 'I'}, {2, 'W'}, {3, 'E'}, {4, 'C'}};
    for (const auto& c : cases) {
        const std::string message = Unique("level " + std::to_string(c.level));
        // Log is called directly, not through the macro, so that the caller, line and file are
        // fixed values that can be looked for in the output.
        CASLogging::Log(static_cast<CASLogging::LogLevel>(c.level), message, "cloud_update_handler::Download", 321,
                        "cloud_update_handler");
        ASSERT_TRUE(HLoggerOutput::Get().WaitFor(message)) << c.level;
        const std::string line = HLoggerOutput::Get().LineWith(message);
        // The surrounding commas make the letter a field of its own: level 2 must give
        // ",W,Malvent,TID:".
        EXPECT_NE(line.find(std::string(",") + c.severity + ",Malvent,TID:"), std::string::npos) << line;
        EXPECT_NE(line.find(",CAS,\"" + message + "\",cloud_update_handler::Download,321,cloud_update_handler"),
                  std::string::npos)
            << line;
    }
}

TEST_F(CasLogCallback, LevelsOutsideZeroToFourWriteNothing)
{
    CASLogging::SetCasLogCallback(casLogToHLogger);
    std::string messages[2];
    // The nearest values outside the valid range, one on each side.
    const int levels[] = {5, -1};
    for (int i = 0; i < 2; ++i) {
        messages[i] = Unique("out of range " + std::to_string(levels[i]));
        // Both through the installed hook and straight into the function.
        CASLogging::Log(static_cast<CASLogging::LogLevel>(levels[i]), messages[i], "caller", 1, "file.cpp");
        casLogToHLogger(levels[i], messages[i], "caller", 2, "file.cpp");
    }
    // One drain is enough for all four calls, because the sentinel is queued after them.
    Drain();
    for (const std::string& message : messages)
        EXPECT_EQ(HLoggerOutput::Get().Count(message), 0) << message;
}

} // namespace
