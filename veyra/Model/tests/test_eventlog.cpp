/*
 * Runs the event log from the JSON text handed to log() to the records in its SQLite database.
 * log() only puts the text into a ring of fixed slots; a worker thread takes it out, numbers it,
 * stores it and passes it to the subscribers. Tests therefore wait on lastSeqNo() before they look
 * at results. A failure met by the worker shows up as a false return from a later log() call.
 * Tests that seed or inspect the database directly do so while no log is open, and WorkerGate
 * stops the worker where a test needs a known number of waiting events.
 */
#include "runtime_test_support.h"

#include "runtime/eventlog.h"
#include "runtime/sqliteblockstore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

using namespace Veyra;
using VeyraTest::WaitFor;

namespace {

// The file that the log from openLog() writes to. The path is relative, so it depends on the
// working directory of the test.
const std::string DatabasePath = "./storage/EventLog.db";

// The text goes in without escaping, so it must not contain quotes or backslashes.
std::string event(int priority, const std::string& text = "x")
{
    return "{\"priority\":" + std::to_string(priority) + ",\"text\":\"" + text + "\"}";
}

// 64 slots of 256 bytes each. The tests of the limits rest on these numbers: 63 events can wait,
// and a text may have 255 characters.
std::unique_ptr<SqlEventLog> openLog()
{
    return std::make_unique<SqlEventLog>(64, 256, std::string());
}

// Keeps the worker inside a subscriber callback until released: while it waits, nothing
// leaves the ring.
class WorkerGate {
public:
    // The subscriber runs on the worker thread, so blocking in it stops the worker itself. Waiting
    // on the condition gives up the mutex, which lets waitEntered() and release() run meanwhile.
    // It captures this, so the gate has to live as long as the worker may call it.
    void attach(EventLog& log)
    {
        log.subscribe("gate", [this](const std::string&) {
            std::unique_lock lock(mutex);
            ++entered;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        });
    }
    // Returns true once the worker has entered the callback count times, and false after five
    // seconds, so a worker that never arrives fails the test instead of hanging it.
    bool waitEntered(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        // The gate stays open from here on: later events still count as entered but pass through
        // without waiting.
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
};

// Must run before the log is opened, because the log reads its last number when it starts. The
// provider is closed again when the function returns.
void presetLastNumber(const std::string& text)
{
    SQLiteDataBlockProvider provider(DatabasePath);
    ASSERT_TRUE(provider.writeBlockFromString("LastSeqNo", text));
}

// Logs events in batches that fit the ring and waits for each batch to be stored.
void logStored(EventLog& log, std::uint32_t count, int priority = 1)
{
    std::uint32_t done = 0;
    while (done < count) {
        // 50 stays below the 63 events the ring can hold, so no event is refused even if the
        // worker takes none out while the batch is being added.
        const std::uint32_t batch = std::min<std::uint32_t>(50, count - done);
        std::uint32_t target = log.lastSeqNo();
        // Works out the number the last event of the batch will get. From 4294967294 with four
        // events it runs 4294967295, 1, 2, 3, so the target is 3.
        for (std::uint32_t i = 0; i < batch; ++i)
            target = target == 4294967295u ? 1 : target + 1; // numbering skips 0
        for (std::uint32_t i = 0; i < batch; ++i)
            log.log(event(priority, "e" + std::to_string(done + i)));
        // Each event is its own transaction: on a busy disk a batch can take seconds.
        ASSERT_TRUE(WaitFor([&] { return log.lastSeqNo() == target; }, std::chrono::seconds(60)))
            << log.lastSeqNo() << " != " << target;
        done += batch;
    }
}

} // namespace

using EventLogTest = VeyraTest::TempFolderTest;

TEST_F(EventLogTest, FirstStoredRecordIsCompactSortedAndNumbered)
{
    auto log = openLog();
    // Priority 0 is below the minimum. The call still returns true, as the ring took the text; the
    // worker drops it later, and the next event gets number 1.
    EXPECT_TRUE(log->log(event(0, "dropped")));
    EXPECT_TRUE(log->log("{\"text\":\"x\",\"priority\":1}"));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 1; }));
    // Destroying the log ends its worker, so the database can be read directly without anything
    // still being written.
    log.reset();

    SQLiteDataBlockProvider provider(DatabasePath);
    std::string text;
    ASSERT_TRUE(provider.readBlockToString("Event.1", text));
    // The stored text is not the one passed in: the number has been added and the keys are in
    // alphabetical order, although "text" came first in the input.
    EXPECT_EQ(text, "{\"priority\":1,\"seqno\":1,\"text\":\"x\"}");
    ASSERT_TRUE(provider.readBlockToString("LastSeqNo", text));
    EXPECT_EQ(text, "1");
    EXPECT_FALSE(provider.hasDataBlock("Event.2"));
}

TEST_F(EventLogTest, BadPriorityClearsTheOkFlagForTheNextLogOnly)
{
    // Negative, text, fraction, not an object, no priority, not JSON, and 2^32, which is one more
    // than 32 bits can hold.
    for (const std::string bad : {"{\"priority\":-1}", "{\"priority\":\"1\"}", "{\"priority\":1.5}", "[1]",
                                  "{\"other\":1}", "not json", "{\"priority\":4294967296}"}) {
        SCOPED_TRACE(bad);
        WorkerGate gate; // outlives the log, whose worker calls it
        auto log = openLog();
        // All rounds share one database. Clearing restarts the numbering, so each round can wait
        // for the same numbers 2, 3 and 4.
        log->clear();
        gate.attach(*log);
        ASSERT_TRUE(log->log(event(1, "held")));
        ASSERT_TRUE(gate.waitEntered(1));
        // True, because the held worker has not looked at the text yet. The next call is true for
        // the same reason, and both are in the ring before the gate opens.
        EXPECT_TRUE(log->log(bad));
        EXPECT_TRUE(log->log("{\"priority\":1 /* comments are allowed */}"));
        gate.release();
        ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 2; }));
        // False speaks of the bad event before it, not of this one, which is stored as number 3.
        // Reporting the failure also clears it, so the following call is true again.
        EXPECT_FALSE(log->log(event(1, "after the bad one")));
        ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 3; }));
        EXPECT_TRUE(log->log(event(1, "ok again")));
        ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 4; }));
        log->unsubscribe("gate");
    }
}

TEST_F(EventLogTest, TextMustFitOneSlotWithItsTerminator)
{
    auto log = openLog();
    const std::string prefix = "{\"priority\":1,\"text\":\"";
    const std::string suffix = "\"}";
    // The fixed parts take 22 and 2 characters, so 231 letters make 255, which with the terminator
    // fills the slot of 256. One letter more is refused at once, and no later call reports it.
    const std::string fits = prefix + std::string(255 - prefix.size() - suffix.size(), 'a') + suffix;
    const std::string tooLong = prefix + std::string(256 - prefix.size() - suffix.size(), 'a') + suffix;
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_TRUE(log->log(fits));
    EXPECT_FALSE(log->log(tooLong));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 1; }));
    std::vector<std::string> events;
    ASSERT_TRUE(log->getEvents(-5, 0, events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(std::string(200, 'a')), std::string::npos);
}

// Storage that notes the thread of its first call and holds one last number.
class ThreadNotingStorage : public ILogStorage {
public:
    // Made on the thread that builds the log, so that thread's id is the one to compare with. The
    // flags belong to the test, because the storage itself is handed over to the log.
    explicit ThreadNotingStorage(std::atomic<bool>& calledOnBuilder, std::atomic<bool>& called)
        : builder(std::this_thread::get_id()),
          calledOnBuilder(calledOnBuilder),
          called(called)
    {}
    // Knows only the last number, 41, so the log has to go on with 42.
    bool read(const std::string& key, std::string& out) override
    {
        note();
        if (key != "LastSeqNo")
            return false;
        out = "41";
        return true;
    }
    bool write(const std::string&, const std::string&) override
    {
        note();
        return true;
    }
    bool remove(const std::string&) override
    {
        note();
        return false;
    }
    bool clearAll(std::uint32_t, const std::string&, const std::string&) override
    {
        note();
        return false;
    }

private:
    void note()
    {
        // exchange returns the value from before, so only the first call gets past this line and
        // later ones leave the answer alone.
        if (!called.exchange(true))
            calledOnBuilder = std::this_thread::get_id() == builder;
    }
    const std::thread::id builder;
    std::atomic<bool>& calledOnBuilder;
    std::atomic<bool>& called;
};

// Opening the database can take several disk syncs: the thread that builds the log does not wait
// for them, and the number it goes on from is the stored one all the same.
TEST_F(EventLogTest, TheWorkerReadsTheStorageFirstNotTheBuilder)
{
    std::atomic<bool> calledOnBuilder{true};
    std::atomic<bool> called{false};
    EventLog log(std::make_unique<ThreadNotingStorage>(calledOnBuilder, called), 64, 256);
    ASSERT_TRUE(WaitFor([&] { return called.load(); }));
    EXPECT_FALSE(calledOnBuilder.load());
    EXPECT_EQ(log.lastSeqNo(), 41u);
    ASSERT_TRUE(log.log(event(1)));
    EXPECT_TRUE(WaitFor([&] { return log.lastSeqNo() == 42u; }));
}

TEST_F(EventLogTest, TheSqlStorageMakesItsDatabaseAtItsFirstCall)
{
    SqlLogStorage storage(DatabasePath);
    EXPECT_FALSE(std::filesystem::exists(DatabasePath));
    std::string text;
    // Nothing is stored yet, so the read fails, but it has opened the storage and thereby made the
    // file.
    EXPECT_FALSE(storage.read("LastSeqNo", text));
    EXPECT_TRUE(std::filesystem::exists(DatabasePath));
    ASSERT_TRUE(storage.write("LastSeqNo", "7"));
    ASSERT_TRUE(storage.read("LastSeqNo", text));
    EXPECT_EQ(text, "7");
}

TEST_F(EventLogTest, RingHoldsSixtyThreePendingWhileTheWorkerIsHeld)
{
    WorkerGate gate; // outlives the log, whose worker calls it
    auto log = openLog();
    gate.attach(*log);
    // This event is out of the ring when the gate reports it, as the worker is already handing it
    // to the subscriber. All 63 places are therefore free for the loop below.
    ASSERT_TRUE(log->log(event(1, "first")));
    ASSERT_TRUE(gate.waitEntered(1));

    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(log->log(event(1, "pending" + std::to_string(i)))) << i;
    // The ring takes one event fewer than it has slots. A refused event is gone: it is not stored,
    // gets no number and does not make a later call return false.
    EXPECT_FALSE(log->log(event(1, "refused")));
    EXPECT_FALSE(log->log(event(1, "refused again")));

    gate.release();
    // One held event and 63 waiting ones make 64.
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 64; }));
    EXPECT_TRUE(log->log(event(1, "accepted")));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 65; }));

    std::vector<std::string> events;
    ASSERT_TRUE(log->getEvents(-65, 0, events));
    ASSERT_EQ(events.size(), 65u);
    // Index 0 is "first", so "pending" with number i stands at i + 1, up to pending62 at 63.
    EXPECT_NE(events[1].find("pending0"), std::string::npos);
    EXPECT_NE(events[63].find("pending62"), std::string::npos);
    EXPECT_NE(events[64].find("accepted"), std::string::npos);
    for (const std::string& record : events)
        EXPECT_EQ(record.find("refused"), std::string::npos);
}

TEST_F(EventLogTest, StopStoresEverythingStillQueued)
{
    WorkerGate gate; // outlives the log, whose worker calls it
    auto log = openLog();
    gate.attach(*log);
    ASSERT_TRUE(log->log(event(1, "first")));
    ASSERT_TRUE(gate.waitEntered(1));
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(log->log(event(1, "queued" + std::to_string(i))));

    // stop() waits until the worker has stored what is queued, and the worker is held by the gate.
    // Called on the test's own thread it would never return, as nobody could open the gate.
    std::thread stopper([&] { log->stop(); });
    // Opening the gate only after the stop has begun makes sure that the 63 events are still
    // queued when it does.
    ASSERT_TRUE(WaitFor([&] { return log->isStopping(); }));
    gate.release();
    stopper.join();
    EXPECT_FALSE(log->log(event(1, "after stop")));
    log.reset();

    auto reopened = openLog();
    EXPECT_EQ(reopened->lastSeqNo(), 64u);
    std::vector<std::string> events;
    ASSERT_TRUE(reopened->getEvents(-100, 0, events));
    ASSERT_EQ(events.size(), 64u);
    EXPECT_NE(events.back().find("queued62"), std::string::npos);
}

// Four threads offer 400 events, more than the ring holds, so some may be refused. The number
// accepted is not fixed; what must agree are the true returns, the last number and the records
// found after reopening.
TEST_F(EventLogTest, ManyProducersLoseNothingThatWasAccepted)
{
    auto log = openLog();
    std::atomic<std::uint32_t> accepted{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                if (log->log(event(1, std::to_string(t) + "-" + std::to_string(i))))
                    ++accepted;
        });
    for (std::thread& producer : producers)
        producer.join();
    // Ends with everything accepted being stored, so the number can be compared at once without
    // waiting.
    log->stop();
    EXPECT_EQ(log->lastSeqNo(), accepted.load());
    EXPECT_GT(accepted.load(), 0u);
    log.reset();
    auto reopened = openLog();
    std::vector<std::string> events;
    ASSERT_TRUE(reopened->getEvents(-1000, 0, events));
    EXPECT_EQ(events.size(), accepted.load());
}

TEST_F(EventLogTest, PrunesToTheNewestThousand)
{
    {
        // The first thousand as the log stores them, in one transaction: one by one they take
        // a thousand syncs of the disk.
        SQLiteDataBlockProvider provider(DatabasePath);
        ASSERT_EQ(sqlite3_exec(provider.getConnection(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        for (int number = 1; number <= 1000; ++number)
            ASSERT_TRUE(provider.writeBlockFromString("Event." + std::to_string(number),
                                                      "{\"priority\":1,\"seqno\":" + std::to_string(number) +
                                                          ",\"text\":\"e" + std::to_string(number) + "\"}"));
        ASSERT_TRUE(provider.writeBlockFromString("LastSeqNo", "1000"));
        ASSERT_EQ(sqlite3_exec(provider.getConnection(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    auto log = openLog();
    ASSERT_EQ(log->lastSeqNo(), 1000u);
    std::vector<std::string> events;
    ASSERT_TRUE(log->getEvents(-1000, 0, events));
    ASSERT_EQ(events.size(), 1000u);
    // Numbers 1001 to 1005 push out 1 to 5, so Event.6 is the oldest one left.
    logStored(*log, 5);
    log.reset();

    SQLiteDataBlockProvider provider(DatabasePath);
    EXPECT_FALSE(provider.hasDataBlock("Event.5"));
    EXPECT_TRUE(provider.hasDataBlock("Event.6"));
    EXPECT_TRUE(provider.hasDataBlock("Event.1005"));
    std::list<std::string> names;
    provider.listBlocks(names);
    // The thousand events and the block with the last number.
    EXPECT_EQ(names.size(), 1001u);
}

TEST_F(EventLogTest, SetMaxEventsPrunesAtOnce)
{
    auto log = openLog();
    logStored(*log, 12);
    // With 12 events and room for 5, numbers 8 to 12 remain, without another event being needed to
    // start the pruning.
    ASSERT_TRUE(log->setMaxEvents(5));
    std::vector<std::string> events;
    ASSERT_TRUE(log->getEvents(-12, 0, events));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_NE(events.front().find("\"seqno\":8"), std::string::npos);
    // 0 means no limit: the three new events are added to the five kept, which makes eight.
    ASSERT_TRUE(log->setMaxEvents(0));
    logStored(*log, 3);
    ASSERT_TRUE(log->getEvents(-100, 0, events));
    EXPECT_EQ(events.size(), 8u);
}

TEST_F(EventLogTest, SequenceWrapsFromTheLastNumberToOne)
{
    presetLastNumber("4294967295");
    auto log = openLog();
    EXPECT_EQ(log->lastSeqNo(), 4294967295u);
    logStored(*log, 1);
    // 0 is left out of the numbering, since it is what an empty log reports as its last number.
    EXPECT_EQ(log->lastSeqNo(), 1u);
    std::vector<std::string> events;
    ASSERT_TRUE(log->getEvents(-1, 0, events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("\"seqno\":1"), std::string::npos);
}

TEST_F(EventLogTest, ReadsBackAcrossTheWrapAndClearsBothSides)
{
    presetLastNumber("4294967294");
    auto log = openLog();
    logStored(*log, 4); // 4294967295, 1, 2, 3
    std::vector<std::string> events;
    // Counting four back from 3 has to pass over the missing 0 to reach 4294967295, and the
    // records must come oldest first although their numbers fall in between.
    ASSERT_TRUE(log->getEvents(-4, 0, events));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_NE(events[0].find("\"seqno\":4294967295"), std::string::npos);
    EXPECT_NE(events[3].find("\"seqno\":3"), std::string::npos);
    EXPECT_TRUE(log->clear());
    EXPECT_EQ(log->lastSeqNo(), 0u);
    log.reset();
    SQLiteDataBlockProvider provider(DatabasePath);
    std::list<std::string> names;
    provider.listBlocks(names);
    // Clearing takes the records on both sides of the wrap and the stored last number as well.
    EXPECT_TRUE(names.empty());
}

TEST_F(EventLogTest, LastNumberThatIsNotANumberInRangeStartsAgain)
{
    // Leading blanks and trailing text are tolerated as long as a number is found. Without one, or
    // with a number below 0 or above 4294967295, the log starts from 0.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"  42 trailing", 42}, {"abc", 0}, {"-1", 0}, {"4294967296", 0}, {"99999999999999999999", 0}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        presetLastNumber(text);
        auto log = openLog();
        EXPECT_EQ(log->lastSeqNo(), expected);
    }
}

TEST_F(EventLogTest, GetEventsRanges)
{
    auto log = openLog();
    for (int i = 1; i <= 10; ++i)
        log->log(event(i % 2 == 0 ? 5 : 1, "n" + std::to_string(i)));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 10; }));

    struct Case {
        std::int64_t range;
        std::uint32_t minPriority;
        std::vector<int> numbers;
    };
    // A negative range asks for that many of the latest events, a positive one for everything from
    // that number on. Asking for more than there are, or starting beyond the last, gives all. In
    // the case of -4 with priority 5 the range is applied first: of 7 to 10 only the even numbers
    // have that priority, so two are left.
    const Case cases[] = {
        {-3, 0, {8, 9, 10}},
        {9, 0, {9, 10}},
        {-10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {-100, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {20, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {10, 0, {10}},
        {-4, 5, {8, 10}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // Filled beforehand to show that a successful read replaces the contents instead of adding
        // to them.
        std::vector<std::string> events{"stale"};
        ASSERT_TRUE(log->getEvents(c.range, c.minPriority, events));
        ASSERT_EQ(events.size(), c.numbers.size());
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_NE(events[i].find("\"seqno\":" + std::to_string(c.numbers[i]) + ","), std::string::npos)
                << events[i];
    }
    std::vector<std::string> untouched{"kept"};
    // One step beyond 32 bits in either direction is refused before the list is touched.
    EXPECT_FALSE(log->getEvents(4294967296LL, 0, untouched));
    EXPECT_FALSE(log->getEvents(-4294967296LL, 0, untouched));
    EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

TEST_F(EventLogTest, CorruptStoredRecordFailsTheRead)
{
    auto log = openLog();
    logStored(*log, 3);
    // The log is closed before its record is overwritten, and opened again to read it.
    log.reset();
    {
        SQLiteDataBlockProvider provider(DatabasePath);
        ASSERT_TRUE(provider.writeBlockFromString("Event.2", "{broken"));
    }
    log = openLog();
    std::vector<std::string> events;
    EXPECT_FALSE(log->getEvents(-3, 0, events));
    // Reading goes in order and stops at the broken record, so Event.1 is already in the list when
    // the call fails. A caller must not take the list as complete after false.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(EventLogTest, ClearWithoutRecordsIsFalseAndNumberingRestarts)
{
    auto log = openLog();
    // False means here that there was nothing to remove.
    EXPECT_FALSE(log->clear());
    logStored(*log, 3);
    EXPECT_TRUE(log->clear());
    EXPECT_EQ(log->lastSeqNo(), 0u);
    logStored(*log, 1);
    EXPECT_EQ(log->lastSeqNo(), 1u);
}

TEST_F(EventLogTest, MinimumPriorityDecidesWhatIsStored)
{
    auto log = openLog();
    log->setMinPriority(3);
    log->log(event(2, "low"));
    // Equal to the minimum is enough. The low event takes no number, so this one becomes 1.
    log->log(event(3, "high"));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 1; }));
    std::vector<std::string> events;
    ASSERT_TRUE(log->getEvents(-5, 0, events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("high"), std::string::npos);
}

TEST_F(EventLogTest, SubscribersGetStoredRecordsInOrderAndCanBeReplacedOrRemoved)
{
    auto log = openLog();
    std::mutex mutex;
    std::vector<std::string> seen;
    log->subscribe("a", [&](const std::string& record) {
        std::lock_guard lock(mutex);
        seen.push_back("a:" + record);
    });
    // A subscriber that throws must not keep the record from those after it: "c" still gets it.
    log->subscribe("b", [&](const std::string&) { throw std::runtime_error("subscriber fault"); });
    log->subscribe("c", [&](const std::string& record) {
        std::lock_guard lock(mutex);
        seen.push_back("c:" + record);
    });
    logStored(*log, 1);
    // logStored waits only for the number, and the subscribers may still be running then. The list
    // is filled on the worker thread, so it is read under the mutex.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 2;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen[0], "a:{\"priority\":1,\"seqno\":1,\"text\":\"e0\"}");
        EXPECT_EQ(seen[1], "c:{\"priority\":1,\"seqno\":1,\"text\":\"e0\"}");
        seen.clear();
    }
    // Subscribing again under a name in use replaces the old function, so one event gives just one
    // entry, "a2".
    log->subscribe("a", [&](const std::string&) {
        std::lock_guard lock(mutex);
        seen.push_back("a2");
    });
    log->unsubscribe("c");
    // Removing a name nobody uses changes nothing.
    log->unsubscribe("unknown");
    logStored(*log, 1);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 1;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[0], "a2");
}

TEST_F(EventLogTest, FailedStoreReachesTheOkFlag)
{
    {
        // Opening and closing the provider makes the database with its Blocks table, which the
        // trigger below needs.
        SQLiteDataBlockProvider provider(DatabasePath);
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath.c_str(), &raw), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    // Refuses only the event records. The last number lives in the same table under another name
    // and can still be written.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TRIGGER refuse BEFORE INSERT ON Blocks WHEN NEW.Name LIKE 'Event.%' "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    auto log = openLog();
    EXPECT_TRUE(log->log(event(1, "lost")));
    // The number moves on although the record could not be stored, so a lost event leaves a gap in
    // the numbering.
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 1; }));
    // Reports the first loss and is itself lost, as the trigger is still there. The trigger goes
    // only after number 2 is reached, so this store has been tried by then.
    EXPECT_FALSE(log->log(event(1, "reports the loss")));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 2; }));

    ASSERT_EQ(sqlite3_exec(raw, "DROP TRIGGER refuse;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    // This event is stored, yet the call returns false, because it reports the loss of the one
    // before. Only the next call finds nothing left to report.
    EXPECT_FALSE(log->log(event(1, "stored")));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 3; }));
    EXPECT_TRUE(log->log(event(1, "all well")));
    ASSERT_TRUE(WaitFor([&] { return log->lastSeqNo() == 4; }));
    std::vector<std::string> events;
    ASSERT_TRUE(log->getEvents(-1, 0, events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("all well"), std::string::npos);
}
