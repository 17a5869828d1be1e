/*
 * Checks how JsonEventLog numbers records, holds them in memory and brings them to its file. Store
 * takes the next number from a counter tied to the file, Retrieve answers from the records of that
 * one log object, and Flush writes what is pending. Load takes in an existing file and moves the
 * counter past the numbers in it. The tests compare sequence numbers and the exact file text, so a
 * change to the record layout shows up here.
 */
#include "runtime_test_support.h"
#include "storage/jsoneventlog.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Quenta;
using qlinktest::LogRecorder;
using qlinktest::TempWorkDir;

namespace {
// A record without a sequence number gives 0, which cannot pass for a real one because counting
// starts at 1.
uint64_t SeqnoOf(const std::string& record)
{
    Json::Value v;
    Json::Reader().parse(record, v);
    return v["seqno"].asUInt64();
}

std::vector<uint64_t> AllSeqnos(JsonEventLog& log)
{
    std::vector<std::string> events;
    // The reach of 1000 exceeds the largest log in these tests, 300 records, so the whole list
    // comes back.
    log.Retrieve(-1000, 0, events);
    std::vector<uint64_t> out;
    for (const auto& e : events)
        out.push_back(SeqnoOf(e));
    return out;
}
} // namespace

class JsonEventLogTest : public ::testing::Test {
protected:
    TempWorkDir dir;
    // Creates the folder but not the file, so a log can write there while Load still finds
    // nothing.
    std::filesystem::path FileIn(const std::string& folder)
    {
        std::filesystem::create_directories(dir.Path() / folder);
        return dir.Path() / folder / "event.log";
    }
};

// The log keeps its records in the file it was given, wherever that is, and Flush writes them
// there at once, without waiting for the writer thread.
TEST_F(JsonEventLogTest, FlushWritesToTheGivenFileAtOnce)
{
    const auto file = FileIn("a");
    JsonEventLog log(file);
    EXPECT_EQ(log.File(), file);
    EXPECT_FALSE(log.Load()) << "a missing file has nothing to load";
    ASSERT_TRUE(log.Store(std::string(R"({"x":1})")));
    LOGROW row;
    row.event = "clip";
    ASSERT_TRUE(log.Store(row));
    // Store writes the number it assigned back into the row; it is 2 because the JSON record
    // before it took 1.
    EXPECT_EQ(row.seqno, 2u);
    ASSERT_TRUE(log.Flush());
    EXPECT_EQ(dir.Read("a/event.log"),
              "{\"priority\":null,\"seqno\":1,\"x\":1}\n"
              "{\"category\":\"\",\"event\":\"clip\",\"priority\":0,\"seqno\":2,\"time\":0}\n");
    EXPECT_FALSE(dir.Exists("event.log")) << "nothing is written to the working folder";
    ASSERT_TRUE(log.Flush()) << "nothing left to write is no failure";
}

// Logs of different files count on their own; logs of one file share one counter.
TEST_F(JsonEventLogTest, SequenceCountersArePerFile)
{
    JsonEventLog first(FileIn("a"));
    JsonEventLog same(FileIn("a"));
    JsonEventLog other(FileIn("b"));
    // The order matters: first gets 1, same gets 2, first gets 3, other starts its own count with
    // 1, and same gets 4.
    for (JsonEventLog* log : {&first, &same, &first, &other, &same})
        ASSERT_TRUE(log->Store(std::string("{}")));
    EXPECT_EQ(AllSeqnos(first), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(AllSeqnos(same), (std::vector<uint64_t>{2, 4}));
    EXPECT_EQ(AllSeqnos(other), (std::vector<uint64_t>{1}));
}

// The counter of a file ends with its last log: a later log starts from what the file holds.
TEST_F(JsonEventLogTest, CounterEndsWithTheLastLogOfAFile)
{
    const auto file = FileIn("a");
    {
        JsonEventLog log(file);
        for (int i = 0; i < 3; ++i)
            log.Store(std::string("{}"));
        // Left unwritten: the destructor writes it.
    }
    // The file may be removed only after the block has ended, because the destructor writes it;
    // removed earlier, it would come back with three records.
    std::filesystem::remove(file);
    JsonEventLog log(file);
    EXPECT_FALSE(log.Load());
    ASSERT_TRUE(log.Store(std::string("{}")));
    // Had the counter outlived the first log, this number would be 4.
    EXPECT_EQ(AllSeqnos(log), (std::vector<uint64_t>{1}));
}

TEST_F(JsonEventLogTest, LoadStopsAtABadLineAndKeepsTheRest)
{
    const auto file = FileIn("a");
    // The second line has a text where the number belongs, so loading stops there. The third line
    // is not loaded, but its 9 still counts, and the next record gets 10.
    dir.Write("a/event.log", "{\"seqno\":1}\n{\"seqno\":\"two\"}\n{\"seqno\":9}\n");
    LogRecorder recorder;
    JsonEventLog log(file);
    EXPECT_FALSE(log.Load());
    EXPECT_TRUE(recorder.Has("JMOD QN6002E JsonModel load failed"));
    EXPECT_EQ(AllSeqnos(log), (std::vector<uint64_t>{1}));
    ASSERT_TRUE(log.Store(std::string("{}")));
    EXPECT_EQ(AllSeqnos(log), (std::vector<uint64_t>{1, 10})) << "numbers continue after the unread lines";
    ASSERT_TRUE(log.Flush());
    // The new record goes behind the loaded one and before the unread lines, which are kept as
    // they were.
    EXPECT_EQ(dir.Read("a/event.log"),
              "{\"seqno\":1}\n{\"priority\":null,\"seqno\":10}\n{\"seqno\":\"two\"}\n{\"seqno\":9}\n");
}

TEST_F(JsonEventLogTest, KeepFileUnreadForgetsTheLoadedRecordsButNotTheFile)
{
    const auto file = FileIn("a");
    // The last line has no line end on purpose: the text expected below shows that the old content
    // is carried over unchanged.
    dir.Write("a/event.log", "{\"seqno\":1}\n{\"seqno\":2}");
    JsonEventLog log(file);
    ASSERT_TRUE(log.Load());
    EXPECT_EQ(AllSeqnos(log), (std::vector<uint64_t>{1, 2}));
    log.KeepFileUnread();
    EXPECT_TRUE(AllSeqnos(log).empty());
    ASSERT_TRUE(log.Store(std::string("{}")));
    // Forgetting the records does not reset the counter, so the next number is 3 and not 1.
    EXPECT_EQ(AllSeqnos(log), (std::vector<uint64_t>{3}));
    ASSERT_TRUE(log.Flush());
    EXPECT_EQ(dir.Read("a/event.log"), "{\"priority\":null,\"seqno\":3}\n{\"seqno\":1}\n{\"seqno\":2}");
}

TEST_F(JsonEventLogTest, FlushReportsAFileThatCannotBeWrittenAndKeepsTheRecords)
{
    const auto file = FileIn("a");
    LogRecorder recorder;
    JsonEventLog log(file);
    // A folder with the name of the temporary file keeps that file from being opened, which makes
    // Flush fail without touching access rights.
    std::filesystem::create_directory(dir.Path() / "a" / "event.log.tmp");
    ASSERT_TRUE(log.Store(std::string("{}")));
    EXPECT_FALSE(log.Flush());
    EXPECT_TRUE(recorder.Has("JMOD QN6003 Output event log file not opened"));
    std::filesystem::remove(dir.Path() / "a" / "event.log.tmp");
    ASSERT_TRUE(log.Flush()) << "the record waited for the next write";
    EXPECT_EQ(dir.Read("a/event.log"), "{\"priority\":null,\"seqno\":1}\n");
}

// Storing, retrieving and flushing from several threads at once: every record is kept once,
// numbered without gaps, and the file ends up holding all of them.
TEST_F(JsonEventLogTest, ThreadsStoreRetrieveAndFlushTogether)
{
    const auto file = FileIn("a");
    std::vector<uint64_t> expected;
    for (uint64_t n = 1; n <= 300; ++n)
        expected.push_back(n);
    {
        JsonEventLog log(file);
        std::vector<std::thread> threads;
        // Three threads store 100 records each, which gives the 300 expected numbers. The small
        // Retrieve after each Store makes reading overlap with the writing of the others.
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    log.Store(std::string("{}"));
                    std::vector<std::string> sink;
                    log.Retrieve(-2, 0, sink);
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                log.Flush();
        });
        // The threads use log by reference, so they must be joined before the block ends and
        // destroys it.
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(AllSeqnos(log), expected);
    }
    // Opened only after the first log is gone, whose destructor has written whatever the 20
    // flushes had not. A record written twice would appear here as a repeated number.
    JsonEventLog again(file);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(AllSeqnos(again), expected) << "each record is in the file once";
}
