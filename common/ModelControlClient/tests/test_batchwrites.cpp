// A device's writes handed over as one list end where the same writes made one by one end: the
// user delay's and gain's totals (derived once after the list) and every group's values, whatever
// the list mixes in (their own totals, their groups switch, the temperature, a refused entry).

#include "impl_test_support.h"

#include <string>
#include <vector>

namespace {

using namespace Veyra;
using ImplTest::ImplFixture;

const std::string Delay = "/Audio/User/Delay";
const std::string Gain = "/Audio/User/Gain";

// Groups are numbered from 1 in these tests: Group(Delay, 2, "ID") gives "/Audio/User/Delay/Group
// 2/ID".
std::string Group(const std::string& object, int group, const std::string& name)
{
    return object + "/Group " + std::to_string(group) + "/" + name;
}

// One slot made live as the venue's contribution groups do: id, name, enable, active (and a value).
ParameterRequests Activation(int group, const std::string& id, const std::string& ms)
{
    // The entries are written as format name, value, path. The list has nine of them: four for the
    // gain group, the same four for the delay group, and the delay's milliseconds last, when the
    // group is already enabled and active.
    ParameterRequests writes;
    for (const std::string& object : {Gain, Delay}) {
        writes.push_back({"string", id, Group(object, group, "ID")});
        writes.push_back({"string", "Group " + id, Group(object, group, "Name")});
        writes.push_back({"number", "1", Group(object, group, "Enable")});
        writes.push_back({"number", "1", Group(object, group, "Active")});
    }
    writes.push_back({"number", ms, Group(Delay, group, "Actual ms")});
    return writes;
}

// Keeps the order of the lists and of the entries in them, which matters because a later write to
// the same path replaces an earlier one.
ParameterRequests Joined(std::vector<ParameterRequests> lists)
{
    ParameterRequests all;
    for (ParameterRequests& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

// The name only labels a failure through SCOPED_TRACE; the writes are applied in the order given.
struct Case {
    const char* name;
    ParameterRequests writes;
};

class BatchWritesTest : public ImplFixture {
protected:
    void SetUp() override
    {
        ImplFixture::SetUp();
        // Both devices come from the same default design, so they start out alike and any later
        // difference stems from the way the writes were made.
        ASSERT_TRUE(add("One by one", "ONE"));
        ASSERT_TRUE(add("Batch", "BATCH"));
    }
    // Every parameter of the user delay and gain and of their first groups, as the device shows them.
    std::string state(const std::string& guid)
    {
        // Dumps 14 parents into one text: for delay and for gain the object itself and its groups
        // 1 to 6. A single string comparison then covers every parameter below them.
        std::string all;
        for (const std::string& object : {Delay, Gain}) {
            std::vector<std::string> parents{object};
            for (int group = 1; group <= 6; ++group)
                parents.push_back(object + "/Group " + std::to_string(group));
            for (const std::string& parent : parents) {
                std::string dump;
                EXPECT_TRUE(impl->DumpParameters(guid, parent, dump)) << parent;
                const std::string quotedGuid = "\"" + guid + "\"";
                // The two devices differ in their guid, so it is replaced by a neutral word before
                // comparing. The quotes limit the match to the whole guid. Searching from the
                // start again ends because the replacement does not contain the quoted guid.
                for (auto at = dump.find(quotedGuid); at != std::string::npos; at = dump.find(quotedGuid))
                    dump.replace(at, quotedGuid.size(), "\"device\"");
                all += dump + "\n";
            }
        }
        return all;
    }
};

TEST_F(BatchWritesTest, AListEndsWhereTheSameWritesOneByOneEnd)
{
    // Several cases put a write in the middle that changes what the group writes around it lead
    // to. With group 1 at 5 ms, the total set to 40 and then group 2 at 6 ms, a list that merely
    // summed the groups at its end could miss the effect of the 40. Keep the order of entries
    // inside a case.
    const std::vector<Case> cases = {
        {"one slot made live", Activation(1, "VENUE", "12.5")},
        {"three slots, one after the other",
         Joined({Activation(1, "VENUE", "3"), Activation(2, "SG", "4.25"), Activation(3, "POS", "10")})},
        {"a slot released", Joined({Activation(2, "SG", "7"),
                                    {{"string", "", Group(Delay, 2, "ID")},
                                     {"string", "", Group(Delay, 2, "Name")},
                                     {"number", "0", Group(Delay, 2, "Enable")},
                                     {"number", "0", Group(Delay, 2, "Active")},
                                     {"number", "0", Group(Gain, 2, "Enable")}}})},
        {"the total written between two groups",
         {{"number", "5", Group(Delay, 1, "Actual ms")},
          {"number", "1", Group(Delay, 1, "Enable")},
          {"number", "40", Delay + "/Total Actual ms"},
          {"number", "1", Group(Delay, 2, "Enable")},
          {"number", "6", Group(Delay, 2, "Actual ms")}}},
        {"the groups switched off and on",
         {{"number", "1", Group(Delay, 1, "Enable")},
          {"number", "8", Group(Delay, 1, "Actual ms")},
          {"number", "0", Delay + "/Groups Enabled"},
          {"number", "9", Group(Delay, 1, "Actual ms")},
          {"number", "1", Delay + "/Groups Enabled"},
          {"number", "2", Group(Delay, 3, "Actual ms")}}},
        {"the temperature between group distances",
         {{"number", "1", Group(Delay, 1, "Enable")},
          {"number", "20", Group(Delay, 1, "Actual ms")},
          {"number", "30", Delay + "/Actual Ambient TempC"},
          {"number", "1", Group(Delay, 2, "Enable")},
          {"number", "12", Group(Delay, 2, "Actual Feet")}}},
        {"the delay switched off, then a group",
         {{"number", "0", Delay + "/Enable"},
          {"number", "1", Group(Delay, 4, "Enable")},
          {"number", "15", Group(Delay, 4, "Actual ms")}}},
        {"gain levels of two groups",
         {{"number", "1", Group(Gain, 1, "Enable")},
          {"number", "3.5", Group(Gain, 1, "Actual Level")},
          {"number", "-1.25", Group(Gain, 2, "Actual Level")},
          {"number", "1", Group(Gain, 2, "Enable")}}},
        {"the gain total written between two groups",
         {{"number", "2", Group(Gain, 1, "Actual Level")},
          {"number", "1", Group(Gain, 1, "Enable")},
          {"number", "10", Gain + "/Actual Total Level"},
          {"number", "1", Group(Gain, 3, "Enable")},
          {"number", "4", Group(Gain, 3, "Actual Level")}}},
        {"the gain's groups switched on again past the maximum",
         {{"number", "18", Group(Gain, 4, "Actual Level")},
          {"number", "1", Group(Gain, 4, "Enable")},
          {"number", "1", Gain + "/Groups Enabled"},
          {"number", "-6", Group(Gain, 2, "Actual Level")}}},
        {"a refused entry among them",
         {{"number", "1", Group(Delay, 1, "Enable")},
          {"number", "not a number", Group(Delay, 1, "Actual ms")},
          {"number", "3", "/Audio/No/Such"},
          {"number", "11", Group(Delay, 1, "Actual ms")}}},
    };
    // The devices are not reset between cases. Each case starts from the state the earlier ones
    // left, the same on both devices as long as the comparisons hold, so a first failure can cause
    // the later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is not checked here because the last case contains entries that are meant to
        // be refused; only the end state counts.
        for (const ParameterRequest& write : c.writes)
            impl->SetParameterByFormatName("ONE", write.path, write.value, write.formatName, false);
        // The list reports success even in the case with refused entries, and the valid entry
        // after them, 11 ms for group 1, has to take effect as it does one by one.
        EXPECT_TRUE(impl->SetDeviceValues("BATCH", c.writes));
        EXPECT_EQ(state("BATCH"), state("ONE"));
    }
    // The list did reach the totals: the last case's group adds up with the earlier ones.
    EXPECT_NE(read("BATCH", Delay + "/Total Desired ms", "number"), "0.000000");
    // Writes to simulated devices stay inside the implementation, in a list as well as one by one.
    EXPECT_TRUE(bridge.calls().empty());
}

TEST_F(BatchWritesTest, AListDerivesTheTotalsBeforeItReturns)
{
    EXPECT_TRUE(impl->SetDeviceValues("BATCH", Joined({Activation(1, "VENUE", "2.5"), Activation(2, "SG", "4")})));
    // 2.5 ms in group 1 plus 4 ms in group 2 gives 6.5. The reads follow the call directly, so
    // totals derived at some later moment would show up here as old values.
    EXPECT_EQ(read("BATCH", Delay + "/Total Desired ms", "number"), "6.500000");
    EXPECT_EQ(read("BATCH", Delay + "/Total Actual ms", "number"), "6.500000");
    EXPECT_EQ(read("BATCH", Delay + "/Active"), "On");
    // These two entries only set levels. The gain groups 1 and 2 are enabled already by the
    // activation lists above, so the total is 1.5 - 4 = -2.5.
    EXPECT_TRUE(impl->SetDeviceValues("BATCH", {{"number", "1.5", Group(Gain, 1, "Actual Level")},
                                                {"number", "-4", Group(Gain, 2, "Actual Level")}}));
    EXPECT_EQ(read("BATCH", Gain + "/Desired Total Level", "number"), "-2.500000");
    EXPECT_EQ(read("BATCH", Gain + "/Actual Total Level", "number"), "-2.500000");
    // A write one by one afterwards is followed at once again.
    EXPECT_TRUE(impl->SetParameterByFormatName("BATCH", Group(Delay, 2, "Actual ms"), "1", "number", false));
    // Group 2 went from 4 ms to 1 ms, so the total is 2.5 + 1 = 3.5. A list that left the
    // derivation switched off would still show 6.500000.
    EXPECT_EQ(read("BATCH", Delay + "/Total Desired ms", "number"), "3.500000");
}

} // namespace
