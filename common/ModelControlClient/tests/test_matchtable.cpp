// The pairing table on its own: copies out, changes only to matched devices, and a table that
// threads change and read at once.

#include "bridge/matchtable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Veyra::DeviceMatchInfo;
using Veyra::MatchTable;

// Sets only the two texts; the other fields keep their defaults, among them offline and in sync,
// which the tests below rely on.
DeviceMatchInfo Pairing(const std::string& simulatedGuid)
{
    DeviceMatchInfo info;
    info.simulatedGuid = simulatedGuid;
    info.matchFingerprint = "fp";
    return info;
}

TEST(MatchTable, APairingIsHandedOutAsACopy)
{
    MatchTable table;
    DeviceMatchInfo info;
    EXPECT_FALSE(table.Get("net", info));
    table.Put("net", Pairing("sim"));
    ASSERT_TRUE(table.Get("net", info));
    EXPECT_EQ(info.simulatedGuid, "sim");
    EXPECT_EQ(info.matchFingerprint, "fp");
    EXPECT_FALSE(info.online);
    EXPECT_TRUE(info.inSync);
    info.online = true; // changes the copy only
    EXPECT_FALSE(table.IsOnline("net"));
    table.Put("net", Pairing("other")); // a new pairing takes the old one's place
    ASSERT_TRUE(table.Get("net", info));
    EXPECT_EQ(info.simulatedGuid, "other");
}

TEST(MatchTable, ChangesReachOnlyMatchedDevices)
{
    struct Case {
        const char* what;
        // Plain function pointers suffice because the lambdas capture nothing: each works only on
        // the table and GUID it is given.
        bool (*change)(MatchTable&, const std::string&);
        bool (*seen)(const DeviceMatchInfo&);
    };
    // The first two changes move away from the defaults, to online and to out of sync, so a setter
    // that did nothing would be noticed.
    const std::vector<Case> cases{
        {"online", [](MatchTable& t, const std::string& g) { return t.SetOnline(g, true); },
         [](const DeviceMatchInfo& i) { return i.online; }},
        {"out of sync", [](MatchTable& t, const std::string& g) { return t.SetInSync(g, false); },
         [](const DeviceMatchInfo& i) { return !i.inSync; }},
        {"options", [](MatchTable& t, const std::string& g) { return t.SetOptions(g, 6, true); },
         [](const DeviceMatchInfo& i) { return i.presetKinds == 6 && i.alwaysPoll; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchTable table;
        table.Put("net", Pairing("sim"));
        // A change to an unmatched device reports false and must not create an entry on the side,
        // which a careless map lookup would do.
        EXPECT_FALSE(c.change(table, "unknown"));
        EXPECT_FALSE(table.Contains("unknown"));
        EXPECT_TRUE(c.change(table, "net"));
        DeviceMatchInfo info;
        ASSERT_TRUE(table.Get("net", info));
        EXPECT_TRUE(c.seen(info));
        // The setters change their own fields in place and leave the pairing itself as it was.
        EXPECT_EQ(info.simulatedGuid, "sim");
    }
}

TEST(MatchTable, OnlineNeedsAPairingAndErasingForgetsIt)
{
    MatchTable table;
    table.Put("net", Pairing("sim"));
    EXPECT_FALSE(table.IsOnline("net"));
    table.SetOnline("net", true);
    EXPECT_TRUE(table.IsOnline("net"));
    EXPECT_TRUE(table.Erase("net"));
    EXPECT_FALSE(table.Erase("net"));
    EXPECT_FALSE(table.Contains("net"));
    EXPECT_FALSE(table.IsOnline("net"));
    // A late online report for an erased device must not bring its pairing back.
    EXPECT_FALSE(table.SetOnline("net", true));
}

TEST(MatchTable, ThreadsPairingAndReadingAtOnceSeeWholePairings)
{
    MatchTable table;
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Only ten GUIDs are shared by all the threads, so they keep replacing each
                // other's pairings. Thread 2 writes sim2 into both texts; a copy holding sim2 and
                // sim3 would mix two writes.
                const std::string guid = "net" + std::to_string(i % 10);
                const std::string sim = "sim" + std::to_string(t);
                DeviceMatchInfo pairing = Pairing(sim);
                pairing.matchFingerprint = sim; // written together: a torn copy would differ
                table.Put(guid, pairing);
                // The result is ignored on purpose: another thread may have erased the pairing
                // since the Put.
                table.SetOnline(guid, (i % 2) == 0);
                DeviceMatchInfo info;
                // A failed Get is no error here, for the same reason, and the texts are compared
                // only after a successful one.
                if (table.Get(guid, info) && info.simulatedGuid != info.matchFingerprint)
                    ++torn;
                // Erasing now and then makes the other threads meet missing entries as well as
                // replaced ones.
                if (i % 7 == 0)
                    table.Erase(guid);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
