// The running operations on their own: each under its id, each abort called once on a reset.
#include "runningoperations.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RunningOperationsTest, EachAbortRunsOnceWhileTheAbortsTakeTheirOwnEntriesOut)
{
    RunningOperations running;
    std::vector<QString> aborted;
    for (const QString id : {"a", "b", "c"})
        running.Put(id, [&running, &aborted, id] {
            aborted.push_back(id);
            running.Remove(id);
            // One abort may end another operation too: that one is still called, once.
            if (id == "a")
                running.Remove("c");
        });
    EXPECT_TRUE(running.Has("b"));
    EXPECT_EQ(running.Count(), 3);
    running.AbortAll();
    EXPECT_EQ(aborted, (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(running.Count(), 0);
    // Nothing left: a second reset calls nothing.
    running.AbortAll();
    EXPECT_EQ(aborted.size(), 3u);
}

TEST(RunningOperationsTest, AnIdHoldsOneOperationAndClearForgetsThemAll)
{
    RunningOperations running;
    int first = 0, second = 0;
    running.Put("x", [&] { ++first; });
    running.Put("x", [&] { ++second; });
    EXPECT_EQ(running.Count(), 1);
    running.AbortAll();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    running.Clear();
    EXPECT_FALSE(running.Has("x"));
    running.AbortAll();
    EXPECT_EQ(second, 1);
}

} // namespace
