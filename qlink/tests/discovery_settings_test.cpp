// The discovery settings on their own: which mode changes make a controller, when the node runs
// the disco exchange itself, the clock, and the settings written while I/O threads read them.

#include "discovery/discovery_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace {

using Quenta::DiscoverySettings;

TEST(DiscoverySettings, ModeChangesReportATurnToController)
{
    struct Case {
        const char* from;
        const char* to;
        bool accepted;
        bool became;
        bool controller;
        bool router;
    };
    const Case cases[] = {
        {"device", "controller", true, true, true, false},    {"device", "router", true, true, true, true},
        {"controller", "router", true, false, true, true},    {"router", "device", true, false, false, false},
        {"device", "Controller", false, false, false, false}, {"controller", "", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        DiscoverySettings settings;
        bool became = false;
        ASSERT_TRUE(settings.SetMode(c.from, became));
        settings.answerUdpDisco.store(false);
        EXPECT_EQ(settings.SetMode(c.to, became), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(became, c.became);
            EXPECT_TRUE(settings.answerUdpDisco.load()); // every accepted mode answers disco
        } else {
            EXPECT_FALSE(settings.answerUdpDisco.load());
        }
        EXPECT_EQ(settings.controller.load(), c.controller);
        EXPECT_EQ(settings.router.load(), c.router);
    }
}

TEST(DiscoverySettings, TheNodeServesDiscoAsControllerOrOnAnotherPort)
{
    struct Case {
        bool controller;
        bool answer;
        const char* port;
        bool serves;
    };
    const Case cases[] = {
        {true, false, "4197", true},
        {false, true, "4197", false},
        {false, true, "5000", true},
        {false, false, "5000", false},
    };
    for (const auto& c : cases) {
        DiscoverySettings settings;
        settings.controller.store(c.controller);
        settings.answerUdpDisco.store(c.answer);
        settings.SetPort(c.port);
        EXPECT_EQ(settings.ServesDisco(), c.serves) << c.controller << c.answer << c.port;
    }
}

TEST(DiscoverySettings, TheClockIsTheWallClockUntilOneIsSet)
{
    DiscoverySettings settings;
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = settings.Now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<int64_t>(std::time(nullptr)));
    settings.SetClock([] { return int64_t{42}; });
    EXPECT_EQ(settings.Now(), 42);
    settings.SetClock(nullptr);
    EXPECT_GE(settings.Now(), before);
}

TEST(DiscoverySettings, SettersAndReadersOnManyThreads)
{
    DiscoverySettings settings;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const auto [address, port] = settings.GetSendDiscoTarget();
            EXPECT_TRUE(port == 4197 || port == 6000) << port;
            settings.Now();
            EXPECT_GE(settings.discoIntervalMs.load(), 2000);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        settings.SetSendDiscoTarget(i % 2 ? "127.0.0.8:6000" : "127.0.0.8");
        settings.SetDiscoInterval(i % 2 ? 0 : 70000);
        settings.SetClock([i] { return int64_t{i}; });
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(settings.discoIntervalMs.load(), 2000);
    EXPECT_EQ(settings.GetSendDiscoTarget().second, 6000);
}

} // namespace
