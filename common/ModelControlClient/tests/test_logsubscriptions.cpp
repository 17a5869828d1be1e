// The bridge's log subscriptions on their own: one per device, a replaced or dropped entry ends
// nothing, and a subscription whose end calls back in does not deadlock.

#include "bridge/logsubscriptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Veyra::LogSubscriptions;

TEST(LogSubscriptions, OnlyTheCurrentEntryOfADeviceEnds)
{
    LogSubscriptions subscriptions;
    const auto first = subscriptions.NextId();
    const auto second = subscriptions.NextId();
    EXPECT_NE(first, second);
    auto a = std::make_shared<Veyra::Subscription>();
    auto b = std::make_shared<Veyra::Subscription>();
    subscriptions.Put("{dev}", {first, a});
    subscriptions.Put("{dev}", {second, b}); // replaces the first
    EXPECT_EQ(subscriptions.Current("{dev}"), b);
    EXPECT_EQ(subscriptions.Count(), 1u);
    EXPECT_FALSE(subscriptions.End("{dev}", first).subscription);
    EXPECT_FALSE(subscriptions.End("{other}", second).subscription);
    EXPECT_EQ(subscriptions.End("{dev}", second).subscription, b);
    EXPECT_FALSE(subscriptions.Current("{dev}"));
    EXPECT_EQ(subscriptions.Count(), 0u);
}

// A subscription's release ends its own entry, as the bridge's do: dropping it after TakeAll, or
// replacing it, calls back in without the lock held.
TEST(LogSubscriptions, ReleasesThatCallBackInRunWithoutTheLock)
{
    LogSubscriptions subscriptions;
    int ended = 0;
    const auto make = [&](const std::string& uid) {
        const auto id = subscriptions.NextId();
        auto subscription = std::make_shared<Veyra::Subscription>([&subscriptions, &ended, uid, id] {
            if (subscriptions.End(uid, id).subscription)
                ++ended;
        });
        subscriptions.Put(uid, {id, subscription});
    };
    make("{a}");
    make("{b}");
    make("{a}"); // the replaced one is released outside the lock: its entry is gone already
    EXPECT_EQ(subscriptions.Count(), 2u);
    EXPECT_EQ(ended, 0);
    auto taken = subscriptions.TakeAll();
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(subscriptions.Count(), 0u);
    taken.clear(); // releases find nothing left to end
    EXPECT_EQ(ended, 0);

    make("{c}");
    subscriptions.Current("{c}")->Unsubscribe();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(subscriptions.Count(), 0u);
}

} // namespace
