// NetworkRuleExclusionHandler over the library's own JSON storage in a temporary folder:
// loading the rules, matching devices, and adding and removing rules with their reports.

#include "runtime_test_support.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"
#include "transport/networkruleexclusionhandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using qlinktest::LogRecorder;
using Quenta::NetworkRuleExclusionHandler;
using Rule = NetworkRuleExclusionHandler::Rule;
using Results = NetworkRuleExclusionHandler::Results;

namespace {

// The two GUIDs differ in spelling, one bare in lower case and one in braces with upper case. The
// tests pass kGuid1 to Remove and kGuid2 to Add, and neither is reported as invalid.
const std::string kGuid1 = "0123abcd-4567-89ab-cdef-0123456789ab";
const std::string kGuid2 = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// One category of rules: its slots (a value, or nullopt for a slot missing from storage) and
// its ".size" text (nullopt: none).
struct Category {
    std::vector<std::optional<std::string>> slots;
    std::optional<std::string> size;
    const char* type = "string";

    // Writes the category as a storage object whose children are numbered from 1. A nullopt slot
    // is skipped without shifting the later ones: {"a", nullopt, "b"} yields children "1" and "3",
    // which leaves a real hole at 2.
    std::string Json() const
    {
        std::string text = "{\".kind\":\"obj\"";
        // The size is written as given and never compared with the slots, so a test can announce 7
        // slots and store only one.
        if (size)
            text += ",\".size\":\"" + *size + "\"";
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i])
                continue;
            // Only string values get quotes; with type "integer" the slot "7" becomes the bare
            // number 7. The text is not escaped, so slot values must hold no quotes or
            // backslashes.
            text += ",\"" + std::to_string(i + 1) + "\":{\".kind\":\"obj\",\"name\":{\".kind\":\"param\",\".type\":\"" +
                    type + "\",\".value\":" + (std::string(type) == "string" ? "\"" + *slots[i] + "\"" : *slots[i]) +
                    "}}";
        }
        return text + "}";
    }
};

struct Rules {
    // The index is the rule kind used in Rule and in the calls to the service: 0 is classname, 1
    // is name, 2 is guid. A category left untouched is still written, as an object without slots
    // or size.
    Category disco[3];
    Category list[3];

    std::string Document() const
    {
        auto group = [](const Category(&categories)[3]) {
            return "{\".kind\":\"obj\",\"classname\":" + categories[0].Json() + ",\"name\":" + categories[1].Json() +
                   ",\"guid\":" + categories[2].Json() + "}";
        };
        // The closing braces end exclude, rules, network, configuration and the document, in that
        // order. Each group closes its own object, so a new nesting level needs one more brace
        // here.
        return R"({"configuration":{".kind":"obj","network":{".kind":"obj","rules":{".kind":"obj","exclude":)"
               R"({".kind":"obj","disco":)" +
               group(disco) + ",\"list\":" + group(list) + "}}}}}";
    }
};

// The discovery service's part: remembers which devices it was told to close.
class ClosingRecorder : public Quenta::IExclusionTarget {
public:
    void ApplyExclusions(int32_t kind, const std::vector<std::string>& values) override
    {
        // Appends instead of overwriting, so a test can check the number of calls and their order
        // as well as the values.
        calls.emplace_back(kind, values);
    }
    std::vector<std::pair<int32_t, std::vector<std::string>>> calls;
};

// What one request reported.
struct Report {
    std::string message;
    bool success = false;
    Results results;
    // Each callback stores the earlier count plus one. A second report for the same request would
    // leave 2 here and fail the check in Add or Remove.
    int calls = 0;
};

class ExclusionTest : public ::testing::Test {
protected:
    // Must run before Add, Remove or Slot, which use the handler and storage set here. The
    // returned reference holds until the next call, which replaces the handler. Loading is part of
    // the setup, so a test starts with the rules of its document active.
    NetworkRuleExclusionHandler& Handler(const std::string& document)
    {
        storage = std::make_shared<Quenta::JsonModel>(document);
        handler = std::make_unique<NetworkRuleExclusionHandler>(storage, &service);
        handler->LoadAllNetworkExclusion();
        return *handler;
    }

    // The callback writes to a local variable by reference, so it has to run before
    // AddNetworkExclusions returns. The count of 1 checks that too: a report that came later would
    // leave it at 0.
    Report Add(std::vector<std::string> classes, std::vector<std::string> names, std::vector<std::string> guids)
    {
        Report report;
        handler->AddNetworkExclusions(classes, names, guids, [&](const std::string& m, bool ok, const Results& r) {
            report = Report{m, ok, r, report.calls + 1};
        });
        EXPECT_EQ(report.calls, 1) << "one report per request";
        return report;
    }

    Report Remove(std::vector<std::string> classes, std::vector<std::string> names, std::vector<std::string> guids)
    {
        Report report;
        handler->RemoveNetworkExclusions(classes, names, guids, [&](const std::string& m, bool ok, const Results& r) {
            report = Report{m, ok, r, report.calls + 1};
        });
        EXPECT_EQ(report.calls, 1) << "one report per request";
        return report;
    }

    // Reads straight from storage, past the handler's active rules, so a test can tell a stored
    // value from one that is only active. Slots count from 1. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::string Slot(const std::string& kind, int slot)
    {
        std::string value;
        const std::string path =
            std::string(NetworkRuleExclusionHandler::kDiscoRoot) + "/" + kind + "/" + std::to_string(slot) + "/name";
        EXPECT_EQ(storage->GetValueForPath(path.c_str(), "variant", value), Quenta::IStorage::PathOk) << path;
        return value;
    }

    // Declared first so that it is destroyed last: members go in reverse order, handler, storage,
    // service, then the folder. The handler holds a pointer to service, so service has to stay
    // above it.
    qlinktest::TempWorkDir dir; // the JSON model keeps its event file in the working folder
    ClosingRecorder service;
    std::shared_ptr<Quenta::JsonModel> storage;
    std::unique_ptr<NetworkRuleExclusionHandler> handler;
};

} // namespace

TEST_F(ExclusionTest, WithoutAnyCategoryNoRuleApplies)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    auto& rules = Handler(R"({"configuration":{".kind":"obj","device":{".kind":"obj"}}})");
    EXPECT_TRUE(log.Has("RULE QN5301I No network rules set found"));
    EXPECT_TRUE(rules.DiscoveryRules().empty());
    // Empty names are not excluded here, although they are as soon as a category exists. The two
    // empty rules come with loading a rule set, not with the handler itself.
    EXPECT_FALSE(rules.IsExcludedFromDiscovery("", "", ""));
    const Report report = Add({"x"}, {}, {});
    EXPECT_EQ(report.message, "Database not prepared for network rules");
    EXPECT_FALSE(report.success);
    EXPECT_EQ(Remove({"x"}, {}, {}).message, "Database not prepared for network rules");
    EXPECT_TRUE(service.calls.empty());
}

TEST_F(ExclusionTest, LoadsBothListsAndExcludesEmptyNamesOnceAnyRuleIsSet)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    Rules rules;
    // The empty second slot is a free place, not a rule, and loading goes on behind it to
    // "speaker.sub".
    rules.disco[0] = {{"ab", "", "speaker.sub"}, "3"};
    rules.disco[1] = {{"Stage Left"}, "1"};
    rules.disco[2] = {{kGuid1}, std::nullopt}; // no ".size": 32 slots, read until one is missing
    rules.list[0] = {{"ab"}, "1"};
    auto& handler = Handler(rules.Document());

    const auto loaded = handler.DiscoveryRules();
    // The two empty rules, for class name and name, come first. The stored ones follow by kind
    // and, within a kind, by slot.
    const std::vector<Rule> expected = {{0, ""},           {1, ""},    {0, "ab"}, {0, "speaker.sub"},
                                        {1, "Stage Left"}, {2, kGuid1}};
    EXPECT_EQ(loaded, expected);
    // The list for list requests gets no empty rules, which is why the case with an empty class
    // name below expects false for it.
    EXPECT_EQ(handler.ListRequestRules(), (std::vector<Rule>{{0, "ab"}}));
    EXPECT_TRUE(log.Has("RULE QN5316W Could not find the path in storage: "
                        "/configuration/network/rules/exclude/disco/guid/.size"));
    EXPECT_TRUE(
        log.Has("RULE QN5312I Path not found in storage (/configuration/network/rules/exclude/disco/guid/2/name)"));
    EXPECT_TRUE(log.Has("RULE QN5311I Exclusion added for (Stage Left)"));

    struct Case {
        const char *className, *name, *guid;
        bool discovery, listRequest;
    };
    // For discovery a class rule matches as a case-sensitive prefix: "ab" covers "abc" but not
    // "Ab", and "speaker.sub" covers "speaker.sub.2" but not "speaker". For list requests "ab"
    // matches "ab" and not "abc". The empty rule matches only an empty text; taken as a prefix it
    // would exclude every device, and "Ab" would come out true.
    const Case cases[] = {
        {"abc", "n", "g", true, false},
        {"ab", "n", "g", true, true},
        {"Ab", "n", "g", false, false},
        {"x", "Stage Left", "g", true, false},
        {"x", "stage left", "g", false, false},
        {"x", "n", kGuid1.c_str(), true, false},
        {"", "n", "g", true, false},
        {"x", "", "g", true, false},
        {"speaker.sub.2", "n", "g", true, false},
        {"speaker", "n", "g", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handler.IsExcludedFromDiscovery(c.className, c.name, c.guid), c.discovery)
            << c.className << "/" << c.name << "/" << c.guid;
        EXPECT_EQ(handler.IsExcludedFromListRequest(c.className, c.name, c.guid), c.listRequest)
            << c.className << "/" << c.name << "/" << c.guid;
    }
}

TEST_F(ExclusionTest, TheSlotCountComesFromTheSizeEntry)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    Rules rules;
    // One slot is stored in each category, so the expected counts can only come from the size
    // text: 7 and 0 are taken as they stand, while "twelve" and "-3" fall back to 32.
    rules.disco[0] = {{"a"}, "7"};
    rules.disco[1] = {{"a"}, "0"};
    rules.disco[2] = {{"a"}, "twelve"};
    rules.list[0] = {{"a"}, "-3"};
    auto& handler = Handler(rules.Document());
    const std::string root = NetworkRuleExclusionHandler::kDiscoRoot;
    EXPECT_EQ(handler.GetMaxElement(root + "/classname"), 7u);
    EXPECT_EQ(handler.GetMaxElement(root + "/name"), 0u);
    EXPECT_TRUE(log.Has("RULE QN5318I Size parameter is 0, path: " + root + "/name"));
    EXPECT_EQ(handler.GetMaxElement(root + "/guid"), 32u);
    EXPECT_TRUE(log.Has("RULE QN5317E Invalid parameter in storage: " + root + "/guid/.size"));
    EXPECT_EQ(handler.GetMaxElement(std::string(NetworkRuleExclusionHandler::kListRoot) + "/classname"), 32u);
    // A path that does not exist at all gets the same default of 32 as an unusable size.
    EXPECT_EQ(handler.GetMaxElement(root + "/nothing"), 32u);
    EXPECT_TRUE(log.Has("RULE QN5315I GetValueForPath(" + root + "/classname/.size) returned 7"));
}

TEST_F(ExclusionTest, AddingStoresInFreeSlotsAndClosesTheExcludedDevices)
{
    Rules rules;
    // Slots 2 and 4 are free. New values take free slots from the lowest up, so "c" goes to 2 and
    // "d" to 4, while "a" and "b" stay where they are.
    rules.disco[0] = {{"a", "", "b", ""}, "4"};
    rules.disco[1] = {{"", ""}, "2"};
    rules.disco[2] = {{""}, "1"};
    auto& handler = Handler(rules.Document());

    const Report report = Add({"c", "d"}, {"Main L"}, {kGuid2, kGuid2});
    EXPECT_EQ(report.message, "No error occurred");
    EXPECT_TRUE(report.success);
    // The report joins the three kinds into one list, class names before names before GUIDs,
    // whatever kind a value belongs to.
    EXPECT_EQ(report.results.at("Added to active exclusion list"),
              (std::vector<std::string>{"c", "d", "Main L", kGuid2}));
    EXPECT_EQ(report.results.at("Added to storage"), (std::vector<std::string>{"c", "d", "Main L", kGuid2}));
    EXPECT_EQ(Slot("classname", 2), "c");
    EXPECT_EQ(Slot("classname", 4), "d");
    EXPECT_EQ(Slot("name", 1), "Main L");
    EXPECT_EQ(Slot("guid", 1), kGuid2) << "the same GUID twice in a row is stored once";
    // The new rules act at once, without another load: "dx" starts with the added class "d".
    EXPECT_TRUE(handler.IsExcludedFromDiscovery("dx", "n", "g"));
    EXPECT_TRUE(handler.IsExcludedFromDiscovery("x", "n", kGuid2));

    // The service hears once per kind, not once per value, and gets only what this request added:
    // "a" and "b" were active before and are not sent again.
    ASSERT_EQ(service.calls.size(), 3u);
    EXPECT_EQ(service.calls[0], (std::pair<int32_t, std::vector<std::string>>{0, {"c", "d"}}));
    EXPECT_EQ(service.calls[1], (std::pair<int32_t, std::vector<std::string>>{1, {"Main L"}}));
    EXPECT_EQ(service.calls[2], (std::pair<int32_t, std::vector<std::string>>{2, {kGuid2}}));
}

TEST_F(ExclusionTest, RefusedValuesAreReportedAndNotStored)
{
    Rules rules;
    rules.disco[0] = {{"active", ""}, "2"};
    // A size of 0 leaves no name slot at all, so "full" cannot be stored however empty the
    // category looks.
    rules.disco[1] = {{}, "0"};
    rules.disco[2] = {{""}, "1"};
    auto& handler = Handler(rules.Document());

    // Two class-name slots: "new" takes the free one, "twice" finds none.
    const Report report = Add({"active", "new", "twice", "new"}, {"full"}, {"not-a-guid"});
    EXPECT_EQ(report.message, "Error occurred");
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.results.at("Guid not valid"), std::vector<std::string>{"not-a-guid"});
    // The second "new" is refused because the first one became active earlier in the same request.
    // Repeats are thus caught against the active rules, not only against storage.
    EXPECT_EQ(report.results.at("Network rule already active"), (std::vector<std::string>{"active", "new"}));
    // A value without a free slot is still active for this run. That is why the count below is 6:
    // two empty rules, "active" from storage, and "new", "twice" and "full" from the request.
    EXPECT_EQ(report.results.at("Database full"), (std::vector<std::string>{"twice", "full"}));
    EXPECT_EQ(report.results.at("Added to storage"), (std::vector<std::string>{"new"}));
    EXPECT_EQ(Slot("classname", 1), "active");
    EXPECT_EQ(Slot("classname", 2), "new");
    EXPECT_EQ(handler.DiscoveryRules().size(), 2u + 1u + 3u) << "the two empty rules, the stored one, the added";

    // Only refusals left: nothing to set.
    const Report nothing = Add({"active"}, {}, {"bad"});
    // A request whose values are all refused ends with the same message as an empty one, but its
    // results still name the refused values.
    EXPECT_EQ(nothing.message, "No parameter to set");
    EXPECT_EQ(nothing.results.at("Network rule already active"), std::vector<std::string>{"active"});
    EXPECT_EQ(Add({}, {}, {}).message, "No parameter to set");
}

TEST_F(ExclusionTest, AFailedWriteIsReported)
{
    LogRecorder log(Quenta::LogLevel::Error);
    Rules rules;
    rules.disco[1] = {{"x", std::nullopt}, "2"}; // slot 2 is missing: free to read, impossible to write
    auto& handler = Handler(rules.Document());
    // Slot 1 is taken by "x", so "y" is sent to slot 2, where the write fails.
    const Report report = Add({}, {"y"}, {});
    EXPECT_EQ(report.message, "Error occurred");
    EXPECT_EQ(report.results.at("Could not write parameter to storage"), std::vector<std::string>{"y"});
    EXPECT_TRUE(log.Has("RULE QN5320E Error writing parameter to path: "
                        "/configuration/network/rules/exclude/disco/name/2/name"));
    EXPECT_TRUE(handler.IsExcludedFromDiscovery("c", "y", "g")) << "the rule holds until the next start";
}

TEST_F(ExclusionTest, RemovingClearsEverySlotAndFreesItForTheNextAdd)
{
    Rules rules;
    // The class "a" is stored twice, in slots 1 and 3. Both copies have to go, or the rule would
    // return at the next load.
    rules.disco[0] = {{"a", "b", "a"}, "3"};
    rules.disco[1] = {{"n"}, "1"};
    rules.disco[2] = {{kGuid1}, "1"};
    rules.list[0] = {{"a"}, "1"};
    auto& handler = Handler(rules.Document());

    const Report report = Remove({"a"}, {}, {kGuid1, "junk"});
    // One bad value turns the whole message into an error, yet the valid values of the same
    // request are still removed, as the next checks show.
    EXPECT_EQ(report.message, "Error occurred") << "the invalid GUID";
    EXPECT_EQ(report.results.at("Guid not valid"), std::vector<std::string>{"junk"});
    // The list has one entry per removed rule, not per requested value, so "a" appears twice.
    EXPECT_EQ(report.results.at("Removed from active exclusion list"), (std::vector<std::string>{"a", "a", kGuid1}));
    EXPECT_EQ(report.results.at("Removed from storage"), (std::vector<std::string>{"a", "a", kGuid1}));
    EXPECT_EQ(Slot("classname", 1), "");
    EXPECT_EQ(Slot("classname", 2), "b");
    EXPECT_EQ(Slot("classname", 3), "");
    EXPECT_FALSE(handler.IsExcludedFromDiscovery("a", "x", kGuid1));
    EXPECT_TRUE(handler.IsExcludedFromDiscovery("", "x", "g")) << "the empty rules stay unless named";
    EXPECT_TRUE(handler.IsExcludedFromListRequest("a", "x", "g")) << "list rules are never changed";

    // Slots 1 and 3 are free now, and the lower one is taken.
    const Report again = Add({"c"}, {}, {});
    EXPECT_TRUE(again.success);
    EXPECT_EQ(Slot("classname", 1), "c") << "the cleared slot is used again";

    // Naming the empty text drops the two empty rules. No name slot is empty here, yet the request
    // succeeds, so a rule without a stored slot does not count as a failure.
    const Report empties = Remove({""}, {""}, {});
    EXPECT_TRUE(empties.success);
    EXPECT_FALSE(handler.IsExcludedFromDiscovery("", "x", "g"));
}

TEST_F(ExclusionTest, AFailedClearIsReported)
{
    Rules rules;
    // The number 7 is loaded as the text "7" and matches like any other name rule, so only the
    // write back can go wrong.
    rules.disco[1] = {{"7"}, "1", "integer"}; // reads as "7", cannot hold the empty text
    auto& handler = Handler(rules.Document());
    const Report report = Remove({}, {"7"}, {});
    EXPECT_EQ(report.message, "Error occurred");
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.results.at("Remove from storage failed"), std::vector<std::string>{"7"});
    // The active rule is gone although storage still holds it. Removing from the active list does
    // not wait for the write to succeed.
    EXPECT_FALSE(handler.IsExcludedFromDiscovery("c", "7", "g"));
}

TEST_F(ExclusionTest, RepliesAreMatchedWhileRulesAreAdded)
{
    Rules rules;
    // The slots hold empty strings, not nullopt: they must exist to be writable. With 64 of them
    // each of the 64 names finds a place, and none adds a rule while loading.
    rules.disco[1] = {std::vector<std::optional<std::string>>(64, std::string()), "64"};
    auto& handler = Handler(rules.Document());
    // Discovery replies are matched on the I/O thread while the program adds rules.
    std::atomic<bool> stop{false};
    std::atomic<int> checks{0};
    std::thread io([&] {
        while (!stop.load()) {
            // The result is ignored because it depends on timing: false until "device 63" has been
            // added, true afterwards.
            handler.IsExcludedFromDiscovery("c", "device 63", "g");
            ++checks;
        }
    });
    // EXPECT and not ASSERT, since an early return would destroy a thread that is still joinable
    // and end the whole program.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(Add({}, {"device " + std::to_string(i)}, {}).success);
    // The 64 adds may be over before the thread has made its first check. Waiting for one makes
    // sure that matching ran at all before the thread is stopped.
    TestSupport::WaitFor([&] { return checks.load() > 0; });
    stop = true;
    // The thread uses local variables by reference, so it has to end before the test returns.
    io.join();
    EXPECT_TRUE(handler.IsExcludedFromDiscovery("c", "device 63", "g"));
    EXPECT_EQ(handler.DiscoveryRules().size(), 2u + 64u);
}
