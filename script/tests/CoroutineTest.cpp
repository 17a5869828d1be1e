#include "runtime/scriptcoroutine.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Yields 1, 2, 3 through value, then ends with 7.
class Counting : public CScriptCoroutine {
public:
    ~Counting() override { shutdown(); }
    int body() override
    {
        struct Unwound {
            bool* flag;
            ~Unwound() { *flag = true; }
        } unwound{&cleanedUp};
        bodyThread = std::this_thread::get_id();
        for (int i = 1; i <= 3; ++i) {
            value = i;
            suspend();
        }
        value = 99;
        return 7;
    }
    int value = 0;
    bool cleanedUp = false;
    std::thread::id bodyThread;
};

TEST(Coroutine, ResumesAlternateWithTheBodyUntilItEnds)
{
    Counting coroutine;
    EXPECT_FALSE(coroutine.hasStarted());
    for (int expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(coroutine.resume()) << expected;
        EXPECT_EQ(coroutine.value, expected);
        EXPECT_TRUE(coroutine.isActive());
    }
    EXPECT_NE(coroutine.bodyThread, std::this_thread::get_id());
    EXPECT_FALSE(coroutine.resume()) << "the body ran to its end";
    EXPECT_EQ(coroutine.value, 99);
    EXPECT_EQ(coroutine.exitCode(), 7);
    EXPECT_TRUE(coroutine.cleanedUp);
    EXPECT_FALSE(coroutine.resume()) << "an ended body is not run again";
    EXPECT_EQ(coroutine.stop(true), 7);
}

// Reports what the body's end looked like once its shutdown is over.
class Probe : public Counting {
public:
    Probe(int& exitOut, bool& unwoundOut) : exitCode_(exitOut), unwound(unwoundOut) {}
    ~Probe() override
    {
        shutdown();
        exitCode_ = exitCode();
        unwound = cleanedUp;
    }
    int& exitCode_;
    bool& unwound;
};

TEST(Coroutine, TakingDownASuspendedBodyUnwindsItAndEndsItsThread)
{
    int exitCode = -5;
    bool unwound = false;
    {
        Probe probe(exitCode, unwound);
        ASSERT_TRUE(probe.resume());
        ASSERT_TRUE(probe.resume());
    }
    EXPECT_EQ(exitCode, 0) << "the pending suspend threw and the body unwound";
    EXPECT_TRUE(unwound);

    // A coroutine never resumed has no thread to end.
    exitCode = -5;
    {
        Probe newborn(exitCode, unwound);
    }
    EXPECT_EQ(exitCode, -1);
}

// A body that takes down its own coroutine, as a generator dropped inside its own body.
class SelfDestroying : public CScriptCoroutine {
public:
    explicit SelfDestroying(std::atomic<bool>& flag) : destroyed(flag) {}
    ~SelfDestroying() override
    {
        shutdown();
        destroyed = true;
    }
    int body() override
    {
        suspend();
        delete this;
        return 0;
    }
    std::atomic<bool>& destroyed;
};

TEST(Coroutine, ABodyTakingDownItsOwnCoroutineDoesNotJoinItself)
{
    std::atomic<bool> destroyed{false};
    auto* coroutine = new SelfDestroying(destroyed);
    ASSERT_TRUE(coroutine->resume());
    // The body deletes its coroutine and ends; the caller is handed control back all the same.
    EXPECT_FALSE(coroutine->resume());
    EXPECT_TRUE(destroyed);
}

// Measures, on its own thread, the stack left below its body's first frame.
class StackProbe : public CScriptCoroutine {
public:
    ~StackProbe() override { shutdown(); }
    int body() override
    {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return -1;
        void* base = nullptr;
        std::size_t size = 0;
        pthread_attr_getstack(&attributes, &base, &size);
        pthread_attr_destroy(&attributes);
        const char here = 0;
        below = static_cast<std::size_t>(&here - static_cast<const char*>(base));
        return 0;
    }
    std::size_t below = 0;
};

TEST(Coroutine, ABodyGetsTheStackItsOwnerAskedFor)
{
    // Whatever the C library and a sanitizer keep at the top of a thread's stack comes on top.
    for (const std::size_t asked : {std::size_t(256) << 10, std::size_t(2) << 20}) {
        StackProbe probe;
        probe.setStackSize(asked);
        EXPECT_FALSE(probe.resume());
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_GE(probe.below, asked - (16u << 10)) << asked;
        EXPECT_LT(probe.below, asked + (1u << 20)) << asked;
    }
}

TEST(Semaphore, APostBeforeTheWaitIsKept)
{
    CoroutineSemaphore semaphore;
    semaphore.post();
    semaphore.post();
    semaphore.wait();
    semaphore.wait();
    std::thread poster([&semaphore] { semaphore.post(); });
    semaphore.wait();
    poster.join();
    SUCCEED();
}

} // namespace
