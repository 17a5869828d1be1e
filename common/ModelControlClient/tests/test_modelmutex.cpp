// The model mutex lets a thread that waits for it in ahead of the model timer's next device.
#include "impl_test_support.h"

#include "impl/modelmutex.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Veyra;
using TestSupport::WaitFor;

// The timer steps a device, a request comes to wait meanwhile, the timer goes on to the next
// device: the request runs first, every time. A plain mutex gives it to the timer again most times.
TEST(ModelMutexTest, AWaitingRequestGoesBeforeTheTimersNextStep)
{
    ModelMutex mutex;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> order;
        mutex.lockAfterWaiters(); // a device's step
        std::thread request([&] {
            std::lock_guard<ModelMutex> lock(mutex);
            order.push_back("request");
        });
        ASSERT_TRUE(WaitFor([&] { return mutex.Waiting() == 1; }));
        mutex.unlock();
        mutex.lockAfterWaiters(); // the next device's step
        order.push_back("step");
        mutex.unlock();
        request.join();
        EXPECT_EQ(order, (std::vector<std::string>{"request", "step"}));
        EXPECT_EQ(mutex.Waiting(), 0);
    }
}

// Nested in a holder of its own, the timer's lock is taken at once, waiters or not (waiting for
// them there would never end), and it counts as one more level to undo.
TEST(ModelMutexTest, TheTimersLockIsReentrantForTheHolder)
{
    ModelMutex mutex;
    mutex.lock();
    std::atomic<bool> got{false};
    std::thread request([&] {
        std::lock_guard<ModelMutex> lock(mutex);
        got = true;
    });
    ASSERT_TRUE(WaitFor([&] { return mutex.Waiting() == 1; }));
    mutex.lockAfterWaiters();
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(got.load());
    mutex.unlock();
    request.join();
    EXPECT_TRUE(got.load());
    // Free again for anyone.
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// A burst of requests (an edit writing a thousand devices) keeps the timer out until it is past:
// the timer gets in once the mutex has been left alone for its quiet time.
TEST(ModelMutexTest, TheTimerWaitsForABurstOfRequestsToEnd)
{
    ModelMutex mutex;
    constexpr int Burst = 300;
    std::atomic<int> done{0};
    std::atomic<bool> started{false};
    std::thread burst([&] {
        for (int i = 0; i < Burst; ++i) {
            std::lock_guard<ModelMutex> lock(mutex);
            started = true;
            done = i + 1;
        }
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    mutex.lockAfterWaiters(std::chrono::seconds(1), std::chrono::minutes(1));
    const int seen = done.load();
    mutex.unlock();
    burst.join();
    EXPECT_EQ(seen, Burst);
}

// Requests that never stop hold the timer back only for its patience.
TEST(ModelMutexTest, AnEndlessStreamOfRequestsDelaysTheTimerOnlyForItsPatience)
{
    ModelMutex mutex;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread stream([&] {
        while (!stop.load()) {
            {
                std::lock_guard<ModelMutex> lock(mutex);
                started = true;
            }
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    mutex.lockAfterWaiters(std::chrono::minutes(1), std::chrono::milliseconds(50));
    const bool streaming = !stop.load();
    mutex.unlock();
    stop = true;
    stream.join();
    EXPECT_TRUE(streaming);
}

class ModelMutexImplTest : public ImplTest::ImplFixture {};

// Through the implementation: a device's step that comes while a request waits for the model
// mutex runs after that request, not before it.
TEST_F(ModelMutexImplTest, ADeviceStepWaitsForTheRequestsAhead)
{
    ASSERT_TRUE(add("One", "G-1"));
    const auto record = impl->GetClient("G-1");
    ASSERT_TRUE(record);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> stepped{false};
        std::atomic<bool> steppedBeforeRequest{true};
        std::thread step;
        std::thread request;
        {
            std::lock_guard<ModelMutex> held(impl->GetModelMutex());
            request = std::thread([&] {
                std::string value;
                std::lock_guard<ModelMutex> model(impl->GetModelMutex());
                steppedBeforeRequest = stepped.load();
                EXPECT_TRUE(impl->GetParameter("G-1", "/configuration/device/label", value, "string"));
            });
            ASSERT_TRUE(WaitFor([&] { return impl->GetModelMutex().Waiting() == 1; }));
            step = std::thread([&] {
                impl->TimeStepDevice(*record);
                stepped = true;
            });
            // The step is at the gate (or about to be); it cannot pass while the request waits.
            std::this_thread::yield();
        }
        request.join();
        step.join();
        EXPECT_FALSE(steppedBeforeRequest.load());
        EXPECT_TRUE(stepped.load());
    }
}

} // namespace
