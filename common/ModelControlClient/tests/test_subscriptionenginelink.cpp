// The bridge's link to the subscription engine on its own: the first engine stays, only that
// engine clears it, and work runs under the engine's mutex.

#include "bridge/subscriptionenginelink.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using Veyra::SubscriptionEngineLink;
using Veyra::veyraClientSubscriptionEngine;

TEST(SubscriptionEngineLink, TheFirstEngineStaysUntilItClearsItself)
{
    SubscriptionEngineLink link;
    veyraClientSubscriptionEngine first;
    veyraClientSubscriptionEngine second;
    EXPECT_FALSE(link.With([](veyraClientSubscriptionEngine&) { FAIL() << "no engine yet"; }));
    link.Set(&first, nullptr);
    link.Set(&second, nullptr);
    EXPECT_EQ(link.Get(), &first);
    link.Clear(&second);
    EXPECT_EQ(link.Get(), &first);
    link.Clear(nullptr);
    EXPECT_EQ(link.Get(), &first);
    link.Clear(&first);
    EXPECT_EQ(link.Get(), nullptr);
    link.Set(&second, nullptr);
    EXPECT_EQ(link.Get(), &second);
}

TEST(SubscriptionEngineLink, WorkRunsOnTheEngineUnderItsMutex)
{
    SubscriptionEngineLink link;
    veyraClientSubscriptionEngine engine;
    std::recursive_mutex engineMutex;
    link.Set(&engine, &engineMutex);
    bool heldElsewhere = true;
    veyraClientSubscriptionEngine* seen = nullptr;
    EXPECT_TRUE(link.With([&](veyraClientSubscriptionEngine& given) {
        seen = &given;
        std::thread other([&] {
            heldElsewhere = !engineMutex.try_lock();
            if (!heldElsewhere)
                engineMutex.unlock();
        });
        other.join();
        // The link's own lock is free meanwhile: the work may ask the link again.
        EXPECT_EQ(link.Get(), &engine);
    }));
    EXPECT_EQ(seen, &engine);
    EXPECT_TRUE(heldElsewhere);
    ASSERT_TRUE(engineMutex.try_lock());
    engineMutex.unlock();
}

} // namespace
