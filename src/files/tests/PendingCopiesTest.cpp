// The copies start-up leaves until the page has shown: run once whoever asks first, and no reader
// goes on before they are done.

#include "pendingcopies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A gate the copies wait at until the test opens it.
class Gate {
public:
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        condition.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(mutex);
        condition.wait(lock, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
};

// Every reader, whether it comes before the start, while the copies run on their own thread or
// after, returns only once they are done, and they run once.
TEST(PendingCopies, EveryReaderWaitsForTheOneRun)
{
    for (bool startFirst : {true, false}) {
        SCOPED_TRACE(startFirst);
        Gate entered, release;
        std::atomic<int> runs{0};
        std::atomic<bool> done{false};
        {
            PendingCopies copies([&] {
                ++runs;
                entered.Open();
                release.Wait();
                done = true;
            });
            if (startFirst)
                copies.Start();
            std::vector<std::thread> readers;
            std::atomic<int> sawDone{0};
            for (int i = 0; i < 4; ++i)
                readers.emplace_back([&] {
                    copies.Await();
                    if (done)
                        ++sawDone;
                });
            entered.Wait(); // a reader or the own thread is inside the copies now
            copies.Start(); // a second start, or one that comes late: nothing more runs
            release.Open();
            for (std::thread& reader : readers)
                reader.join();
            EXPECT_EQ(sawDone, 4);
            copies.Await();
        }
        EXPECT_EQ(runs, 1);
    }
}

TEST(PendingCopies, ACopyAskedForBeforeTheStartRunsOnTheReadersThread)
{
    std::thread::id ranOn;
    int runs = 0;
    {
        PendingCopies copies([&] {
            ranOn = std::this_thread::get_id();
            ++runs;
        });
        copies.Await();
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        copies.Start();
    }
    EXPECT_EQ(runs, 1);
}

// Going away while the copies run waits for them; copies never started are not run by it.
TEST(PendingCopies, TheEndWaitsForARunningCopyAndRunsNoneThatDidNotStart)
{
    Gate entered, release;
    std::atomic<bool> done{false};
    std::thread opener;
    {
        PendingCopies copies([&] {
            entered.Open();
            release.Wait();
            done = true;
        });
        copies.Start();
        entered.Wait();
        opener = std::thread([&] { release.Open(); });
    }
    EXPECT_TRUE(done);
    opener.join();

    int runs = 0;
    {
        PendingCopies unstarted([&] { ++runs; });
    }
    EXPECT_EQ(runs, 0);
}

// A copy that throws is over all the same: the readers go on, and it is not tried again.
TEST(PendingCopies, ACopyThatThrowsEndsItsRunAndReadersGoOn)
{
    int runs = 0;
    PendingCopies copies([&] {
        ++runs;
        throw std::runtime_error("disk gone");
    });
    EXPECT_NO_THROW(copies.Await());
    EXPECT_NO_THROW(copies.Await());
    copies.Start();
    EXPECT_EQ(runs, 1);
}

} // namespace
