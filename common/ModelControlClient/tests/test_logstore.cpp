// The device log store over real SQLite files: device and own rows, the stored-log event, the CSV
// form of stored items, and the event and subscription types.

#include "devicelogstore/logstore/devicerecordlookup.h"
#include "devicelogstore/logstore/logcsv.h"
#include "devicelogstore/logstore/logstore.h"

#include "testsupport/tempfolder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

// The bridge's discovered devices, as far as the logs read them.
class RecordingRepository : public DeviceRecordLookup {
public:
    // Hands out a heap copy made under the lock, so a caller keeps a fixed snapshot that a later
    // Add does not change. An unknown GUID gives null, not an empty record.
    std::shared_ptr<const CNetDeviceInfo> FindDeviceRecord(const std::string& guid) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = devices.find(guid);
        if (found == devices.end())
            return nullptr;
        return std::make_shared<CNetDeviceInfo>(found->second);
    }
    // Adding a GUID a second time overwrites its whole record.
    void Add(const std::string& guid, const std::string& name, const std::string& model, bool connected = true)
    {
        std::lock_guard<std::mutex> guard(lock);
        CNetDeviceInfo info(guid);
        info.name = name;
        info.model = model;
        info.connected = connected;
        devices[guid] = info;
    }
    std::mutex lock;
    std::map<std::string, CNetDeviceInfo> devices;
};

// The fixed stamp lies far in the past, so a time near now in a stored row can only be the time of
// reception. GUID and sequence number come from the caller, because together they identify a row.
DeviceLogEntry Entry(const std::string& guid, uint64_t seq, uint32_t priority = 2, const std::string& event = "event")
{
    return DeviceLogEntry{guid, seq, 1700000000, priority, "DVC", event};
}

// Runs the test in UTC, so that the local time the CSV prints is known.
class UtcTime {
public:
    // TZ belongs to the whole process, so the earlier value is kept for the destructor. It is
    // copied into a string before setenv runs, since the pointer from getenv may not survive that
    // call. Without tzset the C library could go on using the old zone.
    UtcTime()
    {
        if (const char* tz = std::getenv("TZ"))
            previous = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcTime()
    {
        // A TZ that was not set must be removed again: an empty value is not the same as none.
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};

class LogStoreTest : public TestSupport::TempFolderTest {
protected:
    // Each call opens the same file in the test's folder, so two stores made in one test see each
    // other's rows. The store gets the address of the fixture's repository, which outlives the
    // stores local to a test body.
    std::shared_ptr<LogStore> Create(const std::string& ownGuid = "APP-GUID")
    {
        return LogStore::Create((folder / "qnlog.db").string(), &repository, ownGuid);
    }
    RecordingRepository repository;
};

TEST_F(LogStoreTest, ADeviceRowTakesItsQnidAndTypeFromTheDiscoveredRecordAndIsAnnounced)
{
    repository.Add("DEV-A", "Left Main", "T4");
    auto store = Create();
    std::vector<OnLogStoredEventArgs> announced;
    LogStore* sender = nullptr;
    // The returned subscription has to stay in a variable: destroying it removes the handler, and
    // nothing would be announced.
    auto subscription = store->OnLogStored().Do([&](LogStore* from, const OnLogStoredEventArgs& args) {
        sender = from;
        announced.push_back(args);
    });

    // The two clock readings bracket the call, so the time received can be checked without knowing
    // it exactly. The checks below need no wait either, because the handler has run by the time
    // StoreDeviceEntry returns.
    const int64_t before = NowMilliseconds();
    store->StoreDeviceEntry(Entry("DEV-A", 17, 1, "Amplifier warm"));
    const int64_t after = NowMilliseconds();

    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(sender, store.get());
    const auto& args = announced[0];
    EXPECT_TRUE(args.isNew);
    EXPECT_EQ(args.qnid, "Left Main");
    EXPECT_EQ(args.deviceType, "T4");
    EXPECT_EQ(args.event, "Amplifier warm");
    EXPECT_EQ(args.level, 3); // priority 1 is Information
    EXPECT_EQ(args.category, "DVC");
    EXPECT_EQ(args.seqNumber, 17);
    EXPECT_EQ(args.senderGuid, "DEV-A");
    // The time received, not the device's own stamp.
    EXPECT_GE(args.timeReceived, before);
    EXPECT_LE(args.timeReceived, after);

    const auto items = store->GetAll();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].qnid, "Left Main");
    // The announced time and the stored one must be equal to the millisecond, so a second clock
    // reading for the row would not do.
    EXPECT_EQ(items[0].timeReceived, args.timeReceived);
    EXPECT_EQ(store->GetMaxSeqNum("DEV-A"), 17);
}

TEST_F(LogStoreTest, ASenderTheBridgeDoesNotKnowIsStoredWithEmptyQnidAndType)
{
    auto store = Create();
    store->StoreDeviceEntry(Entry("DEV-UNKNOWN", 1));
    // This store has no device lookup at all, whereas the first has one that finds nothing. Both
    // must give empty texts. A file of its own keeps it at one row.
    auto bare = LogStore::Create((folder / "other.db").string());
    bare->StoreDeviceEntry(Entry("DEV-A", 1));
    for (const auto& items : {store->GetAll(), bare->GetAll()}) {
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].qnid, "");
        EXPECT_EQ(items[0].deviceType, "");
    }
}

TEST_F(LogStoreTest, ARowReceivedTwiceIsStoredAndAnnouncedOnce)
{
    repository.Add("DEV-A", "Left", "T4");
    auto store = Create();
    int raised = 0;
    auto subscription = store->OnLogStored().Do([&](LogStore*, const OnLogStoredEventArgs&) { ++raised; });
    store->StoreDeviceEntry(Entry("DEV-A", 5, 2, "first"));
    // Only sender and sequence number repeat here; priority and text differ. The pair alone makes
    // it a duplicate, the first row stays unchanged, and the second is dropped without an event or
    // an error.
    store->StoreDeviceEntry(Entry("DEV-A", 5, 3, "second"));
    EXPECT_EQ(raised, 1);
    const auto items = store->GetAll();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].event, "first");
}

TEST_F(LogStoreTest, PrioritiesWithoutALevelOfTheirOwnReadBackAsError)
{
    auto store = Create();
    struct Case {
        uint32_t priority;
        int level;
        const char* name;
    };
    // Priorities 0 to 4 each have a level, though not in the same order: 0 becomes 4 and 4 becomes
    // 5. Values outside that range, here 255 and 9, fall back to level 1.
    const std::vector<Case> cases = {{0, 4, "Debug"}, {1, 3, "Information"}, {2, 2, "Warning"}, {3, 1, "Error"},
                                     {4, 5, "Audit"}, {255, 1, "Error"},     {9, 1, "Error"}};
    uint64_t seq = 0;
    for (const auto& c : cases)
        store->StoreDeviceEntry(Entry("DEV-A", ++seq, c.priority));
    const auto items = store->GetAll();
    // Sequence numbers start at 1 and follow the order of the cases, so items[i] belongs to
    // cases[i] as long as GetAll lists them in that order.
    ASSERT_EQ(items.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].priority);
        EXPECT_EQ(items[i].level, cases[i].level);
        EXPECT_EQ(LevelName(items[i].level), cases[i].name);
        // The commas on both sides make the name match as a column of its own, not as part of
        // another text.
        EXPECT_NE(items[i].ToCsvRow().find(std::string(",") + cases[i].name + ","), std::string::npos);
    }
}

TEST_F(LogStoreTest, OwnEntriesAreMalventRowsUnderTheOwnGuidWithConvertedLevels)
{
    auto store = Create("APP-GUID");
    // With no own rows the result is an empty optional, which differs from a highest number of 0.
    EXPECT_FALSE(store->GetOwnMaxSeqNum().has_value());
    store->StoreOwnEntry(LogEntry{4, "APP", "Debug line"});
    // Level 6 has no priority to convert to, so it is stored as 255 and comes back as level 1.
    // Level 4 survives the round trip: it is stored as priority 0, which reads back as 4.
    store->StoreOwnEntry(LogEntry{6, "APP", "Odd level"});
    store->StoreOwnEntry(LogEntry{1, "NET", "Failure"});

    const auto items = store->GetAll();
    ASSERT_EQ(items.size(), 3u);
    for (const auto& item : items) {
        EXPECT_EQ(item.qnid, "Malvent");
        EXPECT_EQ(item.deviceType, "");
        EXPECT_EQ(item.senderGuid, "APP-GUID");
    }
    EXPECT_EQ(items[0].seqNumber, 1);
    EXPECT_EQ(items[0].level, 4);
    EXPECT_EQ(items[1].level, 1); // stored with priority 255
    EXPECT_EQ(items[2].level, 1);
    EXPECT_EQ(store->GetOwnMaxSeqNum(), 3);

    // A second, read-only connection looks at the raw column, because the level cannot show the
    // difference: priorities 3 and 255 both read back as 1.
    SQLite::Database check((folder / "qnlog.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("SELECT priority FROM LogTbl WHERE seqnum = 1").getInt(), 0);
    EXPECT_EQ(check.execAndGet("SELECT priority FROM LogTbl WHERE seqnum = 2").getInt(), 255);
}

TEST_F(LogStoreTest, OwnSequenceNumbersContinueAcrossStoresOfOneDatabase)
{
    // Each temporary store is gone at the end of its statement, so the next number can only come
    // from the rows in the file, not from a counter in memory.
    Create("APP-GUID")->StoreOwnEntry(LogEntry{2, "APP", "one"});
    Create("APP-GUID")->StoreOwnEntry(LogEntry{2, "APP", "two"});
    // Without a configured GUID the empty sender continues its own numbers.
    Create("")->StoreOwnEntry(LogEntry{2, "APP", "three"});
    auto store = Create("");
    store->StoreOwnEntry(LogEntry{2, "APP", "four"});
    const auto items = store->GetAll();
    ASSERT_EQ(items.size(), 4u);
    // The four rows are numbered 1, 2, 1, 2: each sender GUID counts for itself, the empty one
    // included. The list is therefore not sorted by sequence number alone.
    EXPECT_EQ(items[1].seqNumber, 2);
    EXPECT_EQ(items[2].senderGuid, "");
    EXPECT_EQ(items[2].seqNumber, 1);
    EXPECT_EQ(items[3].seqNumber, 2);
}

TEST_F(LogStoreTest, ListingDeletingAndMarkingPassToTheDatabase)
{
    auto store = Create();
    for (uint64_t seq = 1; seq <= 4; ++seq)
        store->StoreDeviceEntry(Entry("DEV-A", seq));
    // Asked for 3 and then 1, the store answers with 1 and then 3: the order of the keys does not
    // carry over to the result.
    const auto some = store->Get({{"DEV-A", 3}, {"DEV-A", 1}});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].seqNumber, 1);
    EXPECT_EQ(some[1].seqNumber, 3);

    store->MarkAsRead({{"DEV-A", 2}}, true);
    EXPECT_FALSE(store->GetAll()[1].isNew);
    store->MarkAllAsRead(true);
    // Row 1 was not named in the MarkAsRead call above, so only MarkAllAsRead can have changed it.
    EXPECT_FALSE(store->GetAll()[0].isNew);
    store->MarkAllAsRead(false);
    EXPECT_TRUE(store->GetAll()[1].isNew);

    store->Delete({{"DEV-A", 1}});
    EXPECT_EQ(store->GetAll().size(), 3u);
    store->DeleteAll();
    EXPECT_TRUE(store->GetAll().empty());
}

TEST_F(LogStoreTest, DatabaseFailuresStayInsideTheStore)
{
    auto store = Create();
    store->StoreOwnEntry(LogEntry{2, "APP", "before"});
    {
        // The inner scope closes this connection before the store is used again, so the failures
        // below come from the missing table and not from a second open connection.
        SQLite::Database other((folder / "qnlog.db").string(), SQLite::OPEN_READWRITE);
        other.exec("DROP TABLE LogTbl");
    }
    int raised = 0;
    auto subscription = store->OnLogStored().Do([&](LogStore*, const OnLogStoredEventArgs&) { ++raised; });
    EXPECT_NO_THROW(store->StoreOwnEntry(LogEntry{2, "APP", "lost"}));
    EXPECT_NO_THROW(store->StoreDeviceEntry(Entry("DEV-A", 1)));
    // A row that could not be written must not be announced, or listeners would show an entry the
    // log does not hold.
    EXPECT_EQ(raised, 0);
    // A failed read gives the same result as an empty log, so callers cannot tell the two apart
    // from the return value.
    EXPECT_TRUE(store->GetAll().empty());
    EXPECT_TRUE(store->Get({{"DEV-A", 1}}).empty());
    EXPECT_FALSE(store->GetMaxSeqNum("DEV-A").has_value());
    EXPECT_NO_THROW(store->Delete({{"DEV-A", 1}}));
    EXPECT_NO_THROW(store->DeleteAll());
    EXPECT_NO_THROW(store->MarkAsRead({{"DEV-A", 1}}, true));
    EXPECT_NO_THROW(store->MarkAllAsRead(true));
}

TEST_F(LogStoreTest, AHandlersExceptionLeavesToTheStoringThreadAndTheRowStays)
{
    auto store = Create();
    auto subscription = store->OnLogStored().Do(
        [](LogStore*, const OnLogStoredEventArgs&) { throw std::runtime_error("handler failed"); });
    // Database errors are kept inside the store, but a handler's exception is passed on to the
    // caller. The row is written before the handlers run, so it is still there afterwards.
    EXPECT_THROW(store->StoreDeviceEntry(Entry("DEV-A", 1)), std::runtime_error);
    EXPECT_EQ(store->GetAll().size(), 1u);
    // The store's lock was released on the way out.
    subscription.Unsubscribe();
    store->StoreDeviceEntry(Entry("DEV-A", 2));
    EXPECT_EQ(store->GetMaxSeqNum("DEV-A"), 2);
}

TEST(LogCsv, TheEventIsAlwaysQuotedWithItsQuotesDoubled)
{
    EXPECT_EQ(QuoteCsvField(R"(say "hi", twice)"), R"("say ""hi"", twice")");
    EXPECT_EQ(QuoteCsvField("plain"), "\"plain\"");
    EXPECT_EQ(QuoteCsvField(""), "\"\"");
}

TEST(LogCsv, RowsJoinTheSevenColumnsAndQuoteOnlyTextsThatNeedIt)
{
    UtcTime utc;
    StoredLogItem item;
    item.qnid = "Left";
    item.timeReceived = 1709647629123; // 2024-03-05 14:07:09.123 UTC
    item.event = R"(Fan "B", stalled)";
    item.level = 2;
    item.category = "DVC";
    item.deviceType = "T4";
    item.seqNumber = -5;
    // The number column is written bare: -5 gets no apostrophe, although a text starting with a
    // minus sign does.
    EXPECT_EQ(item.ToCsvRow(), R"(Left,2024-03-05 14:07:09,"Fan ""B"", stalled",Warning,DVC,T4,-5)");

    // Texts that would shift or split the columns are quoted; the others stay as they are.
    item.qnid = "Left, upper";
    item.category = "A,B";
    item.deviceType = "T\"4\"";
    item.event = "line\nbreak";
    // Levels 1 to 5 have names; 7 here and 0 below lie on either side of that range and print as
    // Unknown.
    item.level = 7;
    EXPECT_EQ(item.ToCsvRow(), "\"Left, upper\",2024-03-05 14:07:09,\"line\nbreak\",Unknown,\"A,B\",\"T\"\"4\"\"\",-5");
    // A lone carriage return is enough to need quotes, because readers may take it for the end of
    // a row.
    item.category = "cr\r";
    item.level = 0;
    EXPECT_NE(item.ToCsvRow().find(",Unknown,\"cr\r\","), std::string::npos);
}

TEST(LogCsv, TextsThatLookLikeFormulasAreWrittenAsText)
{
    struct Case {
        std::string_view text;
        std::string field;  // CsvTextField
        std::string quoted; // QuoteCsvField
    };
    // Two rules combine here. A leading =, @, +, -, tab or carriage return gets an apostrophe in
    // front, and CsvTextField adds quotes only if the text also needs them. So the tab case stays
    // unquoted, while the carriage return case gets both.
    const std::vector<Case> cases{
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
         "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"+1", "'+1", "\"'+1\""},
        {"-2+3", "'-2+3", "\"'-2+3\""},
        {"\tcmd", "'\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\"", "\"'\rcmd\""},
        // Only the first character counts.
        {"a=b", "a=b", "\"a=b\""},
        {" =1", " =1", "\" =1\""},
        {"", "", "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvTextField(c.text), c.field) << c.text;
        EXPECT_EQ(QuoteCsvField(c.text), c.quoted) << c.text;
    }
    // A whole row: the device's name and event cannot run as formulas.
    UtcTime utc;
    StoredLogItem item;
    item.qnid = "=cmd|' /C calc'!A0";
    item.timeReceived = 1709647629123;
    item.event = "@SUM(1,2)";
    item.level = 2;
    item.category = "DVC";
    item.deviceType = "T4";
    item.seqNumber = -5;
    // The raw string needs a delimiter of its own: the event column contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(item.ToCsvRow(), R"row('=cmd|' /C calc'!A0,2024-03-05 14:07:09,"'@SUM(1,2)",Warning,DVC,T4,-5)row");
}

TEST(LogCsv, TimesAreLocalNineteenCharacters)
{
    UtcTime utc;
    EXPECT_EQ(FormatLogTime(0), "1970-01-01 00:00:00");
    // Milliseconds are cut off, not rounded: 999 of them still leave second 09.
    EXPECT_EQ(FormatLogTime(1709647629999), "2024-03-05 14:07:09");
    EXPECT_EQ(LogCsvHeader, "Device,Time,Event,Priority,Category,Device Type,Sequence Number");
}

struct Args {
    int value = 0;
};
using TestEvent = Event<int, Args>;

TEST(LogEvent, HandlersRunInSubscriptionOrderAndReleaseRemovesThemOnce)
{
    auto event = TestEvent::Create();
    std::vector<std::string> calls;
    auto first = event->Do([&](int*, const Args& a) { calls.push_back("first" + std::to_string(a.value)); });
    auto second = event->Do([&](int*, const Args& a) { calls.push_back("second" + std::to_string(a.value)); });
    {
        auto third = event->Do([&](int*, const Args&) { calls.push_back("third"); });
        event->Raise(nullptr, Args{1});
    } // destroyed without Unsubscribe
    first.Unsubscribe();
    first.Unsubscribe();
    event->Raise(nullptr, Args{2});
    EXPECT_EQ(calls, (std::vector<std::string>{"first1", "second1", "third", "second2"}));

    // A moved subscription releases once, from its new owner.
    Subscription moved = std::move(second);
    // Reading the moved-from subscription is intended: it must test as false, so that its
    // destructor releases nothing a second time.
    EXPECT_FALSE(second);
    moved.Unsubscribe();
    calls.clear();
    event->Raise(nullptr, Args{3});
    EXPECT_TRUE(calls.empty());
}

TEST(LogEvent, AHandlerAddedOrRemovedDuringARaiseChangesOnlyLaterRaises)
{
    auto event = TestEvent::Create();
    int late = 0;
    int removable = 0;
    // Both subscriptions are declared ahead of the handler that captures them by reference, and
    // are filled in later.
    Subscription added;
    Subscription toRemove;
    auto adder = event->Do([&](int*, const Args&) {
        // The check keeps the handler from subscribing again on the second raise, so late can
        // count exactly one new handler.
        if (!added)
            added = event->Do([&](int*, const Args&) { ++late; });
        toRemove.Unsubscribe();
    });
    toRemove = event->Do([&](int*, const Args&) { ++removable; });
    // A raise works with the handlers present when it began. The first one removes a handler that
    // still runs once and adds one that does not run yet; the second raise shows the reverse, late
    // at 1 and removable still at 1.
    event->Raise(nullptr, Args{});
    EXPECT_EQ(late, 0);
    EXPECT_EQ(removable, 1);
    event->Raise(nullptr, Args{});
    EXPECT_EQ(late, 1);
    EXPECT_EQ(removable, 1);
}

TEST(LogEvent, AnEmptyHandlerIsSkippedAndASubscriptionOutlivingItsEventDoesNothing)
{
    Subscription outliving;
    int called = 0;
    {
        auto event = TestEvent::Create();
        auto empty = event->Do(TestEvent::Handler());
        outliving = event->Do([&](int*, const Args&) { ++called; });
        EXPECT_NO_THROW(event->Raise(nullptr, Args{}));
        EXPECT_EQ(called, 1);
    }
    // The event went out of use with the inner scope, so the release has to notice that its event
    // is gone instead of reaching into it.
    EXPECT_NO_THROW(outliving.Unsubscribe());
}

} // namespace
