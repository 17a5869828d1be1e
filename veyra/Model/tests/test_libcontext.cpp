/*
 * Follows a LibContext through construction, initialise, shutdown and destruction. The services
 * exist from construction on, but the control laws and the script state come with initialise and
 * go with shutdown, and the cycle can be repeated. The event log works on its own thread and keeps
 * its database in the temporary folder the fixture provides, which is how a second context can
 * read what the first one logged.
 */
#include "runtime_test_support.h"

#include "laws/controllawtable.h"
#include "runtime/eventlog.h"
#include "runtime/libcontext.h"
#include "runtime/scriptmanager.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Veyra;
using VeyraTest::WaitFor;

using LibContextTest = VeyraTest::TempFolderTest;

TEST_F(LibContextTest, ConstructionBuildsTheServicesAndOpensTheEventLogUnderTheWorkingFolder)
{
    LibContext context;
    EXPECT_FALSE(context.isInitialised());
    ASSERT_NE(context.getControlLawTable(), nullptr);
    ASSERT_NE(context.getClassRegistry(), nullptr);
    ASSERT_NE(context.getScriptManager(), nullptr);
    ASSERT_NE(context.getEventLog(), nullptr);
    // Made by the event log's worker as it starts.
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(folder / "storage" / "EventLog.db"); }));
    // Nothing registered and no script state before initialise.
    EXPECT_FALSE(context.getControlLawTable()->contains("tavrin.common.switch"));
    // The last argument is the fallback, so -1 means that nothing was evaluated.
    EXPECT_EQ(context.getScriptManager()->evaluateDouble("1+1", nullptr, -1), -1);
}

TEST_F(LibContextTest, InitialiseOnceShutdownClearsAndRepeatsAreHarmless)
{
    LibContext context;
    // Shutdown before any initialise must do no harm.
    context.shutdown();
    EXPECT_FALSE(context.isInitialised());

    context.initialise();
    context.initialise();
    EXPECT_TRUE(context.isInitialised());
    EXPECT_TRUE(context.getControlLawTable()->contains("tavrin.common.switch"));
    EXPECT_EQ(context.getScriptManager()->evaluateDouble("1+1", nullptr, -1), 2);

    context.shutdown();
    EXPECT_FALSE(context.isInitialised());
    EXPECT_FALSE(context.getControlLawTable()->contains("tavrin.common.switch"));
    EXPECT_EQ(context.getScriptManager()->evaluateDouble("1+1", nullptr, -1), -1);
    context.shutdown();
    EXPECT_FALSE(context.isInitialised());

    context.initialise();
    EXPECT_EQ(context.getScriptManager()->evaluateDouble("2+2", nullptr, -1), 4);
}

TEST_F(LibContextTest, EventsLoggedJustBeforeDestructionAreKept)
{
    {
        // The inner scope forces the destructor to run before the second context opens the same
        // database. Events still queued for the worker must be written by then, or the count of 20
        // falls short.
        LibContext context;
        context.initialise();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(context.getEventLog()->log("{\"priority\":2,\"n\":" + std::to_string(i) + "}"));
    }
    LibContext reopened;
    EXPECT_EQ(reopened.getEventLog()->lastSeqNo(), 20u);
    std::vector<std::string> events;
    ASSERT_TRUE(reopened.getEventLog()->getEvents(-20, 0, events));
    ASSERT_EQ(events.size(), 20u);
    // Events come back oldest first and are numbered from 1, so n = 19 carries seqno 20. The
    // stored text is rebuilt with its keys in alphabetical order, not as it was logged.
    EXPECT_EQ(events.back(), "{\"n\":19,\"priority\":2,\"seqno\":20}");
}
