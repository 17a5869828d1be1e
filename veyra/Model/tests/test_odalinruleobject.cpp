// What the Odalin delay, EQ and gain share, over all three kinds: a repeated initialise looks up
// afresh and waits for the next start pass, a change that comes while the rules write (from a
// listener answering one of their writes) is followed or let pass as each kind says, and each
// numbered child (and filter) the lookups find is ruled as itself.

#include "definitions/memberinfo.h"
#include "objects/modelobject.h"
#include "objects/modelobjectsettings.h"
#include "odalin_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace OdalinTest;

using Change = std::function<void(ModelObject&)>;

class OdalinRuleObjectTest : public OdalinTest::OdalinTest {
protected:
    void SetUp() override
    {
        OdalinTest::SetUp();
        readProjectClasses();
    }

    // A number as the rules store it, to 0.01; a text as it is.
    static std::string shown(ModelObject& object, const std::string& path, bool numeric)
    {
        if (!numeric)
            return text(object, path);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", number(object, path));
        return buffer;
    }
};

struct Kind {
    const char* className;
    std::map<std::string, std::int32_t> attributes;
    // A change the rules derive something from, and the derived value before and after.
    Change change;
    std::string derived;
    bool numeric;
    std::string before;
    std::string after;
    // A second change, followed at once, and what it derives.
    Change next;
    std::string afterNext;
};

const std::map<std::string, std::int32_t> userDelay{{"UserDelay", 1}};
const std::map<std::string, std::int32_t> userEq{{"UserPEQ", 1}, {"NumBands", 24}};

TEST_F(OdalinRuleObjectTest, ARepeatedInitialiseWaitsForTheNextStartPassAndDerivesAgain)
{
    const Kind kinds[] = {
        {"tavrin.odalin.delay", userDelay, [](ModelObject& o) { set(o, group(1, "Actual ms"), 10); },
         group(1, "Actual Feet"), true, "0.00", "11.30", [](ModelObject& o) { set(o, group(1, "Actual ms"), 20); },
         "22.60"},
        {"tavrin.odalin.volumemute",
         {},
         [](ModelObject& o) {
             set(o, group(1, "Actual Level"), 6);
             setText(o, group(1, "Enable"), "Enabled");
         },
         "Desired Total Level",
         true,
         "0.00",
         "6.00",
         [](ModelObject& o) { set(o, group(1, "Actual Level"), 3); },
         "3.00"},
        {"tavrin.groupeq.eq", userEq, [](ModelObject& o) { setText(o, band(2, "Enable"), "Enabled"); },
         band(2, "Filter_Status"), false, "Disabled", "Enabled",
         [](ModelObject& o) { setText(o, band(2, "Group Enable"), "Disabled"); }, "Disabled"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.className);
        ModelObject& object = buildStarted(kind.className, kind.attributes);
        ModelObjectSettings settings;
        settings.setNumber(ClientSkipMask);
        MemberInfo info;
        object.initialise({}, info, &settings);

        kind.change(object);
        EXPECT_EQ(shown(object, kind.derived, kind.numeric), kind.before);
        runStartPasses(object);
        EXPECT_EQ(shown(object, kind.derived, kind.numeric), kind.after);
        kind.next(object);
        EXPECT_EQ(shown(object, kind.derived, kind.numeric), kind.afterNext);
    }
}

struct WhileWriting {
    const char* name;
    const char* className;
    std::map<std::string, std::int32_t> attributes;
    Change setUp;
    // The listener sits on the object at this path and answers the rules' write of this parameter.
    std::string listenOn;
    std::string heard;
    Change answer;
    // The change whose handling makes that write, and what shows whether the answer was followed.
    Change trigger;
    std::string shows;
    std::string expected;
};

TEST_F(OdalinRuleObjectTest, AChangeWhileTheRulesWriteIsFollowedOnlyWhereTheKindSaysSo)
{
    const WhileWriting cases[] = {
        {"a delay total set by hand is let pass", "tavrin.odalin.delay", userDelay,
         [](ModelObject& o) {
             set(o, group(1, "Actual ms"), 10);
             setText(o, group(1, "Enable"), "Enabled");
         },
         "", "Total Desired ms", [](ModelObject& o) { set(o, "Total Actual ms", 30); },
         [](ModelObject& o) { set(o, group(1, "Actual ms"), 20); }, "Groups Enabled", "Enabled"},
        {"a delay group changed below is let pass", "tavrin.odalin.delay", userDelay,
         [](ModelObject& o) { set(o, group(1, "Actual ms"), 10); }, "", "Total Desired ms",
         [](ModelObject& o) { set(o, group(2, "Actual ms"), 7); },
         [](ModelObject& o) { setText(o, group(1, "Enable"), "Enabled"); }, group(2, "Actual Feet"), "0"},
        {"a gain total set by hand is let pass",
         "tavrin.odalin.volumemute",
         {},
         [](ModelObject& o) {
             set(o, group(1, "Actual Level"), 3);
             setText(o, group(1, "Enable"), "Enabled");
         },
         "",
         "Desired Total Level",
         [](ModelObject& o) { set(o, "Actual Total Level", 5); },
         [](ModelObject& o) { set(o, group(1, "Actual Level"), 4); },
         "Groups Enabled",
         "Enabled"},
        {"the EQ's master enable is followed", "tavrin.groupeq.eq", userEq,
         [](ModelObject& o) { setText(o, band(3, "Enable"), "Enabled"); }, "Band 1", band(1, "Octave"),
         [](ModelObject& o) { setText(o, "Master Enable", "Disabled"); },
         [](ModelObject& o) { set(o, band(1, "Q"), 2); }, band(3, "Filter_Status"), "Disabled"},
        {"an EQ band enabled below is let pass", "tavrin.groupeq.eq", userEq, [](ModelObject&) {}, "Band 1",
         band(1, "Octave"), [](ModelObject& o) { setText(o, band(4, "Enable"), "Enabled"); },
         [](ModelObject& o) { set(o, band(1, "Q"), 2); }, band(4, "Filter_Status"), "Disabled"},
    };
    for (const WhileWriting& sample : cases) {
        SCOPED_TRACE(sample.name);
        ModelObject& object = buildStarted(sample.className, sample.attributes);
        sample.setUp(object);
        ParameterBase* heard = &parameter(object, sample.heard);
        bool answered = false;
        ChangeListener listener([&](ParameterBase* changed) {
            if (changed == heard && !answered) {
                answered = true;
                sample.answer(object);
            }
        });
        ModelObject& listened = objectAt(object, sample.listenOn);
        listened.addCallback(&listener);
        sample.trigger(object);
        listened.removeCallback(&listener);
        ASSERT_TRUE(answered);
        const bool numeric = sample.expected != "Enabled" && sample.expected != "Disabled";
        if (numeric)
            EXPECT_NEAR(number(object, sample.shows), std::stod(sample.expected), 1e-6);
        else
            EXPECT_EQ(text(object, sample.shows), sample.expected);
    }
}

struct EachChild {
    const char* className;
    std::map<std::string, std::int32_t> attributes;
    // The children the rules look up, in the order they take them: every one the class has.
    std::vector<std::string> children;
    // Switches what the rules derive from on one child on or off again.
    std::function<void(ModelObject&, const std::string& child, bool on)> change;
    // What is derived from that child (a number to 0.01 or a text), off and on.
    std::function<std::string(ModelObject&, const std::string& child)> derived;
    std::string off;
    std::string on;
    // Whether it is the child's own (else the object's totals, which every child feeds).
    bool own;
};

std::vector<std::string> numbered(const std::string& prefix, int count, std::vector<std::string> more = {})
{
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n)
        names.push_back(prefix + std::to_string(n));
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// A change on one child derives on that child (or into the totals) and nowhere else: its
// object id and every parameter the lookups found belong to the same child.
TEST_F(OdalinRuleObjectTest, EachChildTheLookupsFindIsRuledAsItself)
{
    const EachChild kinds[] = {
        {"tavrin.odalin.delay", userDelay, numbered("Group ", 50),
         [](ModelObject& o, const std::string& child, bool on) { set(o, child + "/Actual ms", on ? 10 : 0); },
         [](ModelObject& o, const std::string& child) { return shown(o, child + "/Actual Feet", true); }, "0.00",
         "11.30", true},
        {"tavrin.odalin.delay", userDelay, numbered("Group ", 50),
         [](ModelObject& o, const std::string& child, bool on) {
             set(o, child + "/Actual ms", on ? 7 : 0);
             setText(o, child + "/Enable", on ? "Enabled" : "Disabled");
         },
         [](ModelObject& o, const std::string&) { return shown(o, "Total Desired ms", true); }, "0.00", "7.00", false},
        {"tavrin.odalin.volumemute",
         {},
         numbered("Group ", 50),
         [](ModelObject& o, const std::string& child, bool on) {
             set(o, child + "/Actual Level", on ? 6 : 0);
             setText(o, child + "/Enable", on ? "Enabled" : "Disabled");
         },
         [](ModelObject& o, const std::string&) { return shown(o, "Desired Total Level", true); },
         "0.00",
         "6.00",
         false},
        {"tavrin.groupeq.eq", userEq, numbered("Band ", 24, {"LPF", "HPF"}),
         [](ModelObject& o, const std::string& child, bool on) {
             setText(o, child + "/Enable", on ? "Enabled" : "Disabled");
         },
         [](ModelObject& o, const std::string& child) { return shown(o, child + "/Filter_Status", false); }, "Disabled",
         "Enabled", true},
        {"tavrin.groupeq.eq", userEq, numbered("Band ", 24, {"LPF", "HPF"}),
         [](ModelObject& o, const std::string& child, bool on) {
             setText(o, child + "/Enable", "Enabled");
             setText(o, child + "/Group Enable", on ? "Enabled" : "Disabled");
         },
         [](ModelObject& o, const std::string& child) { return shown(o, child + "/Filter_Status", false); }, "Disabled",
         "Enabled", true},
    };
    for (const EachChild& kind : kinds) {
        SCOPED_TRACE(kind.className);
        ModelObject& object = buildStarted(kind.className, kind.attributes);
        for (const std::string& child : kind.children)
            ASSERT_TRUE(object.hasObject(child, internalCaller)) << child;
        for (const std::string& child : kind.children) {
            SCOPED_TRACE(child);
            kind.change(object, child, false);
            ASSERT_EQ(kind.derived(object, child), kind.off);
            kind.change(object, child, true);
            EXPECT_EQ(kind.derived(object, child), kind.on);
            // Every other child's own value stays as it was.
            for (const std::string& other : kind.children) {
                if (kind.own && other != child) {
                    EXPECT_EQ(kind.derived(object, other), kind.off) << other;
                }
            }
            kind.change(object, child, false);
            EXPECT_EQ(kind.derived(object, child), kind.off);
        }
    }
}

} // namespace
