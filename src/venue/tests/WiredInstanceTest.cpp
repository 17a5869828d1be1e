// The front door of a service the start-up wiring builds: it answers with the installed instance,
// a process's own wiring runs once when a service is first asked for before anything installed it,
// and asking with neither stops the program naming the service. The two that end a process run in
// a child of their own.
#include "venue/VenueLogic/wiredinstance.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Probe {
    int id = 0;
};

struct WiredProbe {
    int id = 0;
};

WiredProbe wiredProbe{7};
int wirings = 0;

void WireProbe()
{
    ++wirings;
    WiredInstance<WiredProbe>::Install(&wiredProbe);
}

TEST(WiredInstanceTest, GetAnswersWithTheInstalledInstanceUntilItIsUninstalled)
{
    Probe first{1};
    Probe second{2};
    WiredInstance<Probe>::Install(&first);
    EXPECT_TRUE(WiredInstance<Probe>::IsInstalled());
    EXPECT_EQ(&WiredInstance<Probe>::Get("Probe"), &first);
    WiredInstance<Probe>::Install(&second);
    EXPECT_EQ(WiredInstance<Probe>::Get("Probe").id, 2);
    WiredInstance<Probe>::Install(nullptr);
    EXPECT_FALSE(WiredInstance<Probe>::IsInstalled());
}

TEST(WiredInstanceTest, AProcessWiringRunsOnceWhenAServiceIsFirstAskedForUninstalled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ProcessWiring::Set(&WireProbe);
            const bool first = &WiredInstance<WiredProbe>::Get("WiredProbe") == &wiredProbe;
            const bool again = &WiredInstance<WiredProbe>::Get("WiredProbe") == &wiredProbe;
            std::exit(first && again && wirings == 1 && !ProcessWiring::Run() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WiredInstanceTest, AServiceAskedForWithNothingInstalledStopsTheProgramNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ProcessWiring::Set(nullptr);
            WiredInstance<Probe>::Install(nullptr);
            WiredInstance<Probe>::Get("Probe");
        },
        "Probe was asked for before the start-up wiring built it");
}

} // namespace
