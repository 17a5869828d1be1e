/*
 * Checks the event log of JsonModel. StoreEvent gives a record the next sequence number,
 * RetrieveEvents reads records back, and event.log in the work folder keeps them as one JSON
 * object per line. The file is written shortly after a store and again by the time the model is
 * destroyed, so tests either wait for it or end the model's scope before reading it. A new model
 * continues from the numbers already in the file.
 */
#include "runtime_test_support.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Quenta;
using qlinktest::LogRecorder;
using qlinktest::TempWorkDir;

namespace {
Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// Splits at newlines and keeps empty lines, which the count for an empty bad line relies on. A
// final newline adds no extra line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
} // namespace

class JsonModelEvents : public ::testing::Test {
protected:
    // The models are given no folder, yet their event.log is found here, so this directory has to
    // be in place before a model is made.
    TempWorkDir dir;
    std::unique_ptr<JsonModel> NewModel() { return std::make_unique<JsonModel>(std::string("{}")); }
};

TEST_F(JsonModelEvents, StoredRecordsGetConsecutiveSequenceNumbers)
{
    auto model = NewModel();
    ASSERT_TRUE(model->StoreEvent(std::string(R"({"priority":3})")));
    // The caller's seqno 99 is overwritten with 2, the next number. A missing priority is stored
    // as null, and members come out sorted by name.
    ASSERT_TRUE(model->StoreEvent(std::string(R"({"seqno":99,"text":"x"})")));
    std::vector<std::string> events;
    ASSERT_TRUE(model->RetrieveEvents(1, 0, events));
    EXPECT_EQ(events,
              (std::vector<std::string>{R"({"priority":3,"seqno":1})", R"({"priority":null,"seqno":2,"text":"x"})"}));
}

TEST_F(JsonModelEvents, RejectedRecordsStoreNothing)
{
    LogRecorder log;
    auto model = NewModel();
    // Three kinds of input are refused: text that is not JSON, JSON that is not an object, and an
    // object whose priority is not an unsigned number. Each gives one log line, seven in all.
    for (const char* bad : {"not json", "", "5", "\"text\"", "[1,2]", R"({"priority":-1})", R"({"priority":"high"})"}) {
        EXPECT_FALSE(model->StoreEvent(std::string(bad))) << bad;
    }
    EXPECT_EQ(log.Count("JMOD QN6019E Invalid JSON event string"), 7u);
    // However long the text, its log line shows a short, masked start of it.
    log.Clear();
    // The text lacks its closing quote and brace, so it is refused, although more than a million
    // characters must be handled first.
    EXPECT_FALSE(model->StoreEvent("{\"code\":\"c2VjcmV0\",\"x\":\"" + std::string(1 << 20, 'x')));
    ASSERT_EQ(log.Count("JMOD QN6019E Invalid JSON event string ({\"code\":\"***\",\"x\":\"xxx"), 1u);
    EXPECT_LT(log.Lines().back().size(), 400u);
    std::vector<std::string> events;
    // A refused record leaves nothing behind, so asking for the last ten finds none.
    model->RetrieveEvents(-10, 0, events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(model->StoreEvent(std::string("null"))) << "null is an empty record";
}

TEST_F(JsonModelEvents, LogRowsAreStoredWithSortedMembersAndGetTheirNumber)
{
    auto model = NewModel();
    // Takes number 1, so that the row below gets 2 and the test can tell an assigned number from a
    // default.
    model->StoreEvent(std::string("{}"));
    LOGROW row;
    row.category = "amp";
    row.event = "clip";
    row.priority = 4;
    row.time = -7;
    ASSERT_TRUE(model->StoreEvent(row));
    // The number is written into the caller's row, not just into the stored record.
    EXPECT_EQ(row.seqno, 2u);
    std::vector<std::string> events;
    model->RetrieveEvents(2, 0, events);
    EXPECT_EQ(events,
              (std::vector<std::string>{R"({"category":"amp","event":"clip","priority":4,"seqno":2,"time":-7})"}));
}

TEST_F(JsonModelEvents, RetrieveBySequenceNumberAndFromTheEnd)
{
    auto model = NewModel();
    const int priorities[] = {1, 5, 1, 5, 1};
    for (int p : priorities)
        model->StoreEvent("{\"priority\":" + std::to_string(p) + "}");
    auto seqnos = [](const std::vector<std::string>& events) {
        std::vector<int> out;
        for (const auto& e : events)
            out.push_back(Parse(e)["seqno"].asInt());
        return out;
    };
    struct Case {
        int64_t seqno;
        uint32_t priority;
        std::vector<int> expected;
    };
    // The priorities 1, 5, 1, 5, 1 belong to numbers 1 to 5. A positive start reads from that
    // number on, a negative one takes that many from the end, and 0 gives nothing. The count is
    // taken before the filter: {-3, 5} looks at 3, 4 and 5 and keeps only 4, where filtering first
    // would also have returned 2.
    const Case cases[] = {
        {2, 0, {2, 3, 4, 5}},       {7, 0, {}}, {-2, 0, {4, 5}}, {1, 5, {2, 4}}, {-3, 5, {4}}, {0, 0, {}},
        {-100, 0, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> events;
        // Finding nothing is still success, so the result cannot be used to tell whether events
        // exist.
        EXPECT_TRUE(model->RetrieveEvents(c.seqno, c.priority, events));
        EXPECT_EQ(seqnos(events), c.expected) << c.seqno << "/" << c.priority;
    }
    // The output list is not cleared: two records are added in front of the one entry, which makes
    // three.
    std::vector<std::string> events{"kept"};
    model->RetrieveEvents(-2, 0, events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.back(), "kept") << "records from the end go in front of what is there";
}

TEST_F(JsonModelEvents, LogSurvivesARestartAndContinuesItsNumbers)
{
    {
        auto model = NewModel();
        for (int i = 0; i < 3; ++i)
            model->StoreEvent(std::string("{}"));
    }
    // The first model is gone by now, so its final write is complete and no waiting is needed.
    EXPECT_EQ(Lines(dir.Read("event.log")).size(), 3u);
    auto model = NewModel();
    model->StoreEvent(std::string("{}"));
    std::vector<std::string> events;
    // The numbers 1 to 3 come from the file, so the first record of the second model is 4.
    model->RetrieveEvents(4, 0, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Parse(events[0])["seqno"], Json::Value(4));
}

TEST_F(JsonModelEvents, BadLineStopsLoadingButItsRemainderIsKept)
{
    struct Case {
        const char* badLine;
        const char* why;
    };
    const Case cases[] = {
        {"not json", "not JSON"},
        {"", "empty line"},
        {"[1,2]", "not an object"},
        {R"({"seqno":-4})", "negative seqno"},
        {R"({"seqno":1,"priority":"high"})", "priority text"},
    };
    for (const auto& c : cases) {
        // A good record follows the bad line on purpose: it is not loaded, but it must neither get
        // lost nor have its number given out again.
        const std::string tail = std::string(c.badLine) + "\n{\"seqno\":3}\n";
        dir.Write("event.log", "{\"seqno\":1}\n" + tail);
        LogRecorder log;
        {
            std::unique_ptr<JsonModel> model;
            ASSERT_NO_THROW(model = NewModel()) << c.why;
            EXPECT_TRUE(log.Has("JMOD QN6002E JsonModel load failed")) << c.why;
            std::vector<std::string> events;
            model->RetrieveEvents(-10, 0, events);
            // Only the line before the bad one is loaded, and it comes back as it was written,
            // without the null priority that a new record gets.
            EXPECT_EQ(events, (std::vector<std::string>{"{\"seqno\":1}"})) << c.why;
            model->StoreEvent(std::string("{\"new\":1}"));
        }
        // Read after the inner block, when the model has been destroyed and has written the file.
        // The order is loaded records, new records, then the unread remainder.
        const auto lines = Lines(dir.Read("event.log"));
        ASSERT_EQ(lines.size(), 4u) << c.why;
        EXPECT_EQ(lines[0], "{\"seqno\":1}");
        EXPECT_EQ(lines[1], "{\"new\":1,\"priority\":null,\"seqno\":4}")
            << "new records continue after the highest number, unread lines included";
        EXPECT_EQ(lines[2], c.badLine) << "the unread remainder is written back unchanged";
        EXPECT_EQ(lines[3], "{\"seqno\":3}");
    }
}

TEST_F(JsonModelEvents, FailedDocumentKeepsTheEventFile)
{
    dir.Write("event.log", "{\"seqno\":1}\n{\"seqno\":2}\n");
    {
        // When the document itself fails, no events are loaded, and destroying such a model must
        // not replace the file with an empty one.
        JsonModel model{std::string("{broken")};
        std::vector<std::string> events;
        model.RetrieveEvents(-10, 0, events);
        EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(dir.Read("event.log"), "{\"seqno\":1}\n{\"seqno\":2}\n");
    {
        JsonModel model{std::string("{broken")};
        model.StoreEvent(std::string("{}"));
    }
    // The whole file counts as unread here, so the new record goes in front of it. Its number
    // still follows the highest one in the file, 2.
    EXPECT_EQ(dir.Read("event.log"), "{\"priority\":null,\"seqno\":3}\n{\"seqno\":1}\n{\"seqno\":2}\n");
}

TEST_F(JsonModelEvents, UnwritableEventFileIsReported)
{
    LogRecorder log;
    {
        auto model = NewModel();
        // In the way before the first record, so that the timed write meets it too.
        std::filesystem::create_directory(dir.Path() / "event.log.tmp");
        // New content goes to event.log.tmp first, and a directory of that name cannot be opened
        // as a file. Both the timed write and the one at destruction fail, and event.log never
        // appears.
        model->StoreEvent(std::string("{}"));
    }
    EXPECT_TRUE(log.Has("JMOD QN6003 Output event log file not opened"));
    EXPECT_FALSE(dir.Exists("event.log"));
}

// A crash loses at most the last moment's records: stored records reach the file while the
// model still lives, in whole lines (the file is replaced, never written in place).
TEST_F(JsonModelEvents, StoredRecordsReachTheFileShortlyAfter)
{
    auto model = NewModel();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(model->StoreEvent(std::string("{\"n\":") + std::to_string(i) + "}"));
    // An earlier write may hold just one or two of the records, so the wait is for the full count.
    ASSERT_TRUE(qlinktest::WaitFor([&] { return Lines(dir.Read("event.log")).size() == 3; }));
    EXPECT_EQ(Lines(dir.Read("event.log")),
              (std::vector<std::string>{R"({"n":0,"priority":null,"seqno":1})", R"({"n":1,"priority":null,"seqno":2})",
                                        R"({"n":2,"priority":null,"seqno":3})"}));
    LOGROW row;
    row.event = "later";
    // A store after the first write has finished must start another one; a write that happens once
    // would leave this row out.
    ASSERT_TRUE(model->StoreEvent(row));
    ASSERT_TRUE(qlinktest::WaitFor([&] { return Lines(dir.Read("event.log")).size() == 4; }));
    EXPECT_EQ(Parse(Lines(dir.Read("event.log"))[3])["event"], Json::Value("later"));
    EXPECT_FALSE(dir.Exists("event.log.tmp"));
}

// Two models on one folder share the file: each adds its records to what the file holds, and
// numbers never repeat between them.
TEST_F(JsonModelEvents, TwoModelsOnOneFolderKeepEachOthersRecords)
{
    dir.Write("event.log", "{\"seqno\":1}\n");
    // Both models start from a file that ends at number 1. If each counted on from what it had
    // loaded, both would give out 2.
    auto first = NewModel();
    auto second = NewModel();
    ASSERT_TRUE(first->StoreEvent(std::string(R"({"from":"first"})")));
    ASSERT_TRUE(second->StoreEvent(std::string(R"({"from":"second"})")));
    ASSERT_TRUE(first->StoreEvent(std::string(R"({"from":"first"})")));
    ASSERT_TRUE(qlinktest::WaitFor([&] { return Lines(dir.Read("event.log")).size() == 4; }));
    // The second model is replaced while the first still lives, so the new one must respect
    // records written by both.
    second.reset();
    second = NewModel();
    ASSERT_TRUE(second->StoreEvent(std::string(R"({"from":"third"})")));
    first.reset();
    second.reset();

    std::map<std::string, int> from;
    // A set drops duplicates, so five numbers from five lines prove that none was used twice.
    std::set<uint64_t> numbers;
    const auto lines = Lines(dir.Read("event.log"));
    for (const auto& line : lines) {
        const Json::Value record = Parse(line);
        ++from[record["from"].asString()];
        numbers.insert(record["seqno"].asUInt64());
    }
    EXPECT_EQ(lines.size(), 5u);
    // The empty key is the line written at the start: it has no "from" member, and jsoncpp turns
    // null into an empty string.
    EXPECT_EQ(from, (std::map<std::string, int>{{"", 1}, {"first", 2}, {"second", 1}, {"third", 1}}));
    EXPECT_EQ(numbers, (std::set<uint64_t>{1, 2, 3, 4, 5}));
}

// The last sequence number is the last: a record after it is refused, not numbered 0.
TEST_F(JsonModelEvents, SequenceNumbersDoNotWrapAround)
{
    // This is two below 2 to the power of 64, which leaves exactly one number,
    // 18446744073709551615, to give out.
    dir.Write("event.log", "{\"seqno\":18446744073709551614}\n");
    LogRecorder log;
    {
        auto model = NewModel();
        ASSERT_TRUE(model->StoreEvent(std::string("{}")));
        EXPECT_FALSE(model->StoreEvent(std::string("{}")));
        LOGROW row;
        // Both forms of StoreEvent must refuse, which is why the message is expected twice.
        EXPECT_FALSE(model->StoreEvent(row));
        EXPECT_EQ(log.Count("JMOD QN6021E Event sequence numbers used up"), 2u);
        std::vector<std::string> events;
        model->RetrieveEvents(-10, 0, events);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(Parse(events[1])["seqno"].asUInt64(), 18446744073709551615ull);
    }
    // The refused records are absent from the file as well: the line from the start and the last
    // accepted record remain.
    EXPECT_EQ(Lines(dir.Read("event.log")).size(), 2u);
}

TEST_F(JsonModelEvents, ConcurrentWritersGetUniqueNumbers)
{
    auto model = NewModel();
    std::vector<std::thread> writers;
    // Four threads store 200 records each, 800 in all. They alternate between text and rows so
    // that both ways in compete for numbers, and they read between stores so that reading overlaps
    // with writing.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (i % 2)
                    model->StoreEvent(std::string("{\"priority\":1}"));
                else {
                    LOGROW row;
                    model->StoreEvent(row);
                }
                std::vector<std::string> sink;
                model->RetrieveEvents(-3, 0, sink);
            }
        });
    for (auto& w : writers)
        w.join();
    std::vector<std::string> events;
    model->RetrieveEvents(1, 0, events);
    ASSERT_EQ(events.size(), 800u);
    // Stronger than uniqueness: position i must hold number i + 1, so the numbers have no gaps and
    // the records are in order.
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(Parse(events[i])["seqno"].asUInt64(), i + 1);
}
