/*
 * Checks how MemberInfo turns the settings of repeated groups and a name template into one member
 * name. A category's value is either the entry its index picks from a name list, or its prefix,
 * space text and index plus start; Number uses the bare number. In the cases without markers,
 * numbered channel, band and group values stand before the name, while picked names and Number
 * values follow it. A helper fills one category at a time, and the results are read back through
 * getValue, expandName and composeFullName.
 */
#include "definitions/memberinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Veyra;

namespace {

// One repeated group's settings, as a group would put them into the info.
void group(MemberInfo& info, int category, const std::string& prefix, std::uint32_t index, std::uint32_t start,
           const std::string& space = "_", const std::string& delimiter = "_", const std::string& names = "")
{
    info.setPrefix(category, prefix);
    info.setSpace(category, space);
    info.setDelimiter(category, delimiter);
    info.setNames(category, names);
    // The index goes in last, when the prefix, space text and names that the value is formed from
    // are already in place.
    info.setIndex(category, index, start);
}

// One row of the table: setUp fills a fresh info, nameTemplate is expanded against it, and what is
// printed when the result differs.
struct NameCase {
    const char* what;
    std::function<void(MemberInfo&)> setUp;
    const char* nameTemplate;
    const char* expected;
};

} // namespace

TEST(MemberInfo, ExpandNameWorkedExamples)
{
    // In the first row index 1 plus start 1 gives Chan_2, and the delimiter joins it to Gain; with
    // an empty template that delimiter goes too. With a name list, index 2 counts from zero and
    // picks Sub, which follows the name.
    const NameCase cases[] = {
        {"channel group", [](MemberInfo& i) { group(i, MemberInfo::Channel, "Chan", 1, 1); }, "Gain", "Chan_2_Gain"},
        {"channel group, empty template", [](MemberInfo& i) { group(i, MemberInfo::Channel, "Chan", 1, 1); }, "",
         "Chan_2"},
        {"channel names", [](MemberInfo& i) { group(i, MemberInfo::Channel, "Chan", 2, 0, "_", "_", "L,R,Sub"); },
         "Gain", "Gain_Sub"},
        {"number group", [](MemberInfo& i) { group(i, MemberInfo::Number, "Loop", 0, 1); }, "Delay", "Delay_1"},
        {"band marker only",
         [](MemberInfo& i) {
             // A marker in the template selects the categories: only band:: is written, so the
             // channel value stays out although it is set. 3 + 1 gives Band_4.
             group(i, MemberInfo::Channel, "Chan", 0, 1);
             group(i, MemberInfo::Band, "Band", 3, 1);
         },
         "band::Gain", "Band_4_Gain"},
        {"group and slot markers",
         [](MemberInfo& i) {
             // Group shows 1 + 1 and Slot 2 + 0, so both read 2 by different sums. Channel and
             // Band have no marker here and are left out.
             group(i, MemberInfo::Channel, "Chan", 0, 1);
             group(i, MemberInfo::Band, "Band", 0, 1);
             group(i, MemberInfo::Group, "Grp", 1, 1);
             group(i, MemberInfo::Slot, "Slot", 2, 0);
         },
         "group::slot::Level", "Grp_2_Slot_2_Level"},
        {"no group, no marker", [](MemberInfo&) {}, "Plain Name", "Plain Name"},
        {"names past the end", [](MemberInfo& i) { group(i, MemberInfo::Channel, "Chan", 5, 0, "_", "_", "A,B"); },
         "Gain", "Gain"},
        {"marker without its group", [](MemberInfo&) {}, "band::Gain", " Gain"},
        {"two prefix-side delimiters",
         [](MemberInfo& i) {
             // Each value is followed by the delimiter of its own category: '-' after Chan_1, '+'
             // after Band_1.
             group(i, MemberInfo::Channel, "Chan", 0, 1, "_", "-");
             group(i, MemberInfo::Band, "Band", 0, 1, "_", "+");
         },
         "Gain", "Chan_1-Band_1+Gain"},
        {"number before channel name",
         [](MemberInfo& i) {
             // Behind the name the number precedes the channel name, whatever order they were set
             // in: 2 + 1 gives 3, then index 0 picks L.
             group(i, MemberInfo::Channel, "Chan", 0, 0, "_", "_", "L,R");
             group(i, MemberInfo::Number, "N", 2, 1);
         },
         "Gain", "Gain_3_L"},
        {"slot names", [](MemberInfo& i) { group(i, MemberInfo::Slot, "Slot", 1, 0, ".", ".", "In, Out"); }, "Level",
         "Level. Out"},
        {"band and group on the prefix side",
         [](MemberInfo& i) {
             // Band comes before Group although Group is set first. The space text sits inside a
             // value, as in "B 2", and the delimiter after it.
             group(i, MemberInfo::Group, "G", 0, 1, " ", "/");
             group(i, MemberInfo::Band, "B", 1, 1, " ", ":");
         },
         "Q", "B 2:G 1/Q"},
    };
    for (const NameCase& c : cases) {
        MemberInfo info;
        c.setUp(info);
        EXPECT_EQ(info.expandName(c.nameTemplate), c.expected) << c.what;
    }
}

TEST(MemberInfo, SetIndexChoosesTheValue)
{
    MemberInfo info;
    // Both texts start as a blank. That is why the band marker without a band in the table above
    // still leaves a blank in front of Gain.
    EXPECT_EQ(info.getSpace(MemberInfo::Channel), " ");
    EXPECT_EQ(info.getDelimiter(MemberInfo::OwnName), " ");

    info.setPrefix(MemberInfo::Band, "Band");
    info.setIndex(MemberInfo::Band, 4, 1);
    EXPECT_EQ(info.getValue(MemberInfo::Band), "Band 5");
    // The stored index stays as given; the start is added only in the value, 4 + 1 = 5.
    EXPECT_EQ(info.getIndex(MemberInfo::Band), 4u);

    info.setPrefix(MemberInfo::Number, "ignored");
    info.setIndex(MemberInfo::Number, 9, 1);
    EXPECT_EQ(info.getValue(MemberInfo::Number), "10");

    // A picked name is cut to 199 characters, so the 250 given here lose 51.
    const std::string longName(250, 'x');
    info.setNames(MemberInfo::Slot, "a," + longName + ",c");
    info.setIndex(MemberInfo::Slot, 1, 0);
    EXPECT_EQ(info.getValue(MemberInfo::Slot), std::string(199, 'x'));
    // Index 3 is one past the three names: the value becomes empty, yet the index itself is kept.
    info.setIndex(MemberInfo::Slot, 3, 0);
    EXPECT_EQ(info.getValue(MemberInfo::Slot), "");
    EXPECT_EQ(info.getIndex(MemberInfo::Slot), 3u);

    info.setIndex(7, 1, 1); // not a category: ignored
    info.setPrefix(-1, "x");
    EXPECT_EQ(info.getPrefix(7), "");
}

TEST(MemberInfo, CopiesAreIndependent)
{
    MemberInfo outer;
    group(outer, MemberInfo::Channel, "Chan", 0, 1);
    // The copy starts with the channel settings of outer; the band added to it afterwards must not
    // show up in outer's names.
    MemberInfo inner(outer);
    group(inner, MemberInfo::Band, "Band", 2, 1);
    EXPECT_EQ(outer.expandName("Gain"), "Chan_1_Gain");
    EXPECT_EQ(inner.expandName("Gain"), "Chan_1_Band_3_Gain");
}

TEST(MemberInfo, ComposeFullNameUsesTheOwnName)
{
    MemberInfo info;
    group(info, MemberInfo::Channel, "Chan", 1, 1);
    // The own name is stored as the prefix of its own category, and composeFullName puts it where
    // expandName would put the template.
    info.setPrefix(MemberInfo::OwnName, "Gain");
    EXPECT_EQ(info.composeFullName(), "Chan_2_Gain");

    // Without an own name the separators next to it go: suffix-side band and group values
    // join without a space, a prefix-side value ends without a delimiter.
    MemberInfo nameless;
    group(nameless, MemberInfo::Band, "Band", 0, 0, "_", "_", "Lo,Hi");
    group(nameless, MemberInfo::Group, "Grp", 1, 0, "_", "_", "A,B");
    EXPECT_EQ(nameless.composeFullName(), "LoB");
    group(nameless, MemberInfo::Channel, "Chan", 0, 1, "_", "#");
    EXPECT_EQ(nameless.composeFullName(), "Chan_1LoB");
    // With an own name the separators return: '#' after Chan_1, and '_' before both Lo and B.
    nameless.setPrefix(MemberInfo::OwnName, "Q");
    EXPECT_EQ(nameless.composeFullName(), "Chan_1#Q_Lo_B");
}
