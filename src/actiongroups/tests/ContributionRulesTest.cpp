// The contribution output rules on simulated loudspeakers (the object model built from the
// project's files behind the model interface), whose gain and delay totals follow their enabled
// contribution slots: refusals by individual and total limits, step fitting, the bump cache with
// an injected clock, the feet search, the on/off rule, and the out-of-range pushes they send.
#include "output_rules/contributionrules.h"
#include "actiongroupclock.h"
#include "actiongroupexecutor.h"
#include "contributiongrouputils.h"
#include "outofrangepush.h"
#include "output_rules/setalloutputrule.h"
#include "rulefactory.h"

#include "controller/actiongroupcontroller.h"
#include "venue/VenueLogic/actiongroupscopes.h"

#include "venue_testsupport/amptables.h"
#include "venue_testsupport/capabilitytestsupport.h"
#include "venue_testsupport/loudspeakerstest.h"
#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"

#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace CGU = ContributionGroupUtils;

std::string GainSlot(int slot, const char* name)
{
    return "/Audio/User/Gain/Group " + std::to_string(slot) + "/" + name;
}
std::string DelaySlot(int slot, const char* name)
{
    return "/Audio/User/Delay/Group " + std::to_string(slot) + "/" + name;
}
constexpr const char* TotalGain = "/Audio/User/Gain/Actual Total Level";
constexpr int Bound = 3; // the slot the groups drive
constexpr int Other = 1; // a slot that makes up the rest of a total

// Holds one out-of-range push. The defaulted comparison lets a test compare the whole list at
// once, which checks the number and order of pushes as well as their flags. A refused level gives
// {false, false}; a refused switch gives {true, wanted value}.
struct Push {
    bool causedByEnableChange;
    bool attemptedEnableValue;
    bool operator==(const Push&) const = default;
};

// Three speakers exist but the groups here bind at most two, so speaker 2 is left to show that a
// rule stays within its bindings.
class ContributionRules : public VenueServicesTest::LoudspeakersTest {
protected:
    ContributionRules() : LoudspeakersTest(3) {}

    void SetUp() override
    {
        LoudspeakersTest::SetUp();
        // The callback captures this and writes into pushes, so it must not stay installed once
        // the fixture is destroyed. TearDown replaces it with an empty one.
        OutOfRangePush::Install([this](bool caused, bool attempted) { pushes.push_back({caused, attempted}); });
    }
    void TearDown() override
    {
        OutOfRangePush::Install({});
        LoudspeakersTest::TearDown();
    }

    // A group of the source id driving `path` on the first `count` speakers with this output rule.
    ActionGroup* MakeGroup(const char* output, const char* type, int count, const std::string& path,
                           const char* format = "number")
    {
        // The tests build the same name by hand, for example SourceId followed by
        // ":AG/CONTRIBUTION_LIMIT_OUTPUT/GAIN". Changing the pattern here means changing it in
        // those tests too, or their sets and bumps address a group that does not exist.
        const QString agPath = QString("AG/") + output + "/" + type;
        const QString name = ActionGroupController::SourceId + ":" + agPath;
        // The contribution type goes in as a rule option, while the output name picks the rule.
        // The path bound below has to suit that type, since nothing in this helper compares the
        // two.
        EXPECT_TRUE(executor().AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                              agPath, format, "MODE_INPUT", output, "ARBITRARY_ATTRIBUTE", false,
                                              QJsonObject{{"contribution_group_type", type}}));
        std::vector<ParameterIdentifier> list;
        for (int i = 0; i < count; ++i)
            list.emplace_back(Guid(i), Guid(i), QString::fromStdString(path), format);
        // A binding that cannot be added shows up in two ways, as a false result and as an entry
        // in this array, so both are checked and the entries are printed.
        QJsonArray failures;
        EXPECT_TRUE(executor().AddToActionGroup(name, list, failures));
        EXPECT_TRUE(failures.isEmpty()) << QJsonDocument(failures).toJson().toStdString();
        return executor().FindActionGroup(name);
    }
    // A failed ASSERT leaves this helper and not the test that called it. The test is marked as
    // failed but runs on with the old value in place.
    void Write(int speaker, const std::string& path, const std::string& value)
    {
        ASSERT_TRUE(model->SetParameter(Guid(speaker).toStdString(), path, value, "number")) << path;
    }
    double Number(int speaker, const std::string& path)
    {
        std::string value;
        // A failed read is recorded and the code goes on to std::stod, which throws on an empty
        // text. A path without a value therefore ends the test by exception instead of passing as
        // 0.
        EXPECT_TRUE(model->GetParameter(Guid(speaker).toStdString(), path, value, "number")) << path;
        return std::stod(value);
    }
    // The bound gain slot at `level`, on or off, and another enabled slot making the total `total`.
    void Gain(int speaker, double level, bool on, double total)
    {
        // The bound slot counts towards the total only while it is on, and the other slot is
        // computed from that. Level -10, on, total 15 puts 25 in the other slot; level -10, off,
        // total -95 puts the full -95 there.
        Write(speaker, GainSlot(Bound, "Enable"), on ? "1" : "0");
        Write(speaker, GainSlot(Bound, "Actual Level"), std::to_string(level));
        Write(speaker, GainSlot(Other, "Enable"), "1");
        Write(speaker, GainSlot(Other, "Actual Level"), std::to_string(total - (on ? level : 0)));
        // The device keeps levels as single floats.
        EXPECT_NEAR(Number(speaker, TotalGain), total, 1e-4) << "the device sums its enabled slots";
    }

    std::vector<Push> pushes;
};

TEST_F(ContributionRules, ASetReachesEveryDeviceOnlyWhenEveryTotalStaysInside)
{
    struct Case {
        const char* name;
        double total0, total1;
        bool on;
        const char* value;
        bool written;
    };
    // The limits themselves are allowed: 19.5 + 0.5 = 20 is written. At the lower end -99.9 - 0.2
    // = -100.1 is refused. With the slot off its level does not enter the total, so 120 is written
    // beside a total of 19.8, and 120.1 then fails on the slot's own limit of 120.
    const std::vector<Case> cases{
        {"19.8 + 0.5 passes the maximum", 19.0, 19.8, true, "0.5", false},
        {"both stay inside", 19.0, 19.8, true, "0.2", true},
        {"exactly 20 passes", 19.5, 19.5, true, "0.5", true},
        {"an off slot ignores the total", 19.0, 19.8, false, "120", true},
        {"an off slot keeps its own limit", 0, 0, false, "120.1", false},
        {"-100 total minimum", -95, -99.9, true, "-0.2", false},
    };
    ASSERT_NE(MakeGroup("CONTRIBUTION_LIMIT_OUTPUT", "GAIN", 2, GainSlot(Bound, "Actual Level")), nullptr);
    const QString name = ActionGroupController::SourceId + ":AG/CONTRIBUTION_LIMIT_OUTPUT/GAIN";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both bound slots start at 0, so the value set is also the amount by which the total
        // moves, and a refused case must leave 0 behind.
        Gain(0, 0, c.on, c.total0);
        Gain(1, 0, c.on, c.total1);
        pushes.clear();
        EXPECT_EQ(executor().SetActionGroupValue(name, c.value), c.written);
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(Number(i, GainSlot(Bound, "Actual Level")), c.written ? std::stod(c.value) : 0, 1e-6) << i;
        // One refused set sends one push however many devices refuse. At 120.1 both speakers are
        // over their own limit and the list still holds a single entry.
        EXPECT_EQ(pushes, (c.written ? std::vector<Push>{} : std::vector<Push>{{false, false}}));
    }
    EXPECT_EQ(Number(2, GainSlot(Bound, "Actual Level")), 0) << "an unbound speaker is untouched";
}

// Unlike a set, a bump that asks for too much is shortened. It still succeeds, and without a push,
// as long as at least one step fits.
TEST_F(ContributionRules, ABumpFitsAsManyStepsAsTheTotalAllowsAndPushesWhenNoneFits)
{
    struct Case {
        const char* name;
        double total;
        int32_t steps;
        bool result;
        double level; // the bound slot afterwards
        bool pushed;
    };
    // From 19.0 there is room for 1.0, which is 10 steps of 0.1 out of the 15 asked for. From
    // -99.5 there is room for 0.5, so 5 of the 8 downward steps are taken. At 20.0 no step fits,
    // so the bump fails and pushes. Zero steps count as success and leave the level alone.
    const std::vector<Case> cases{
        {"15 steps of 0.1 where 10 fit", 19.0, 15, true, 1.0, false},
        {"down past the minimum", -99.5, -8, true, -0.5, false},
        {"a single step that does not fit", 20.0, 1, false, 0, true},
        {"no steps", 0, 0, true, 0, false},
        {"all fit", 0, 3, true, 0.3, false},
    };
    const std::string path = GainSlot(Bound, "Actual Level");
    MakeGroup("CONTRIBUTION_LIMIT_OUTPUT", "GAIN", 1, path);
    const QString name = ActionGroupController::SourceId + ":AG/CONTRIBUTION_LIMIT_OUTPUT/GAIN";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now += 10'000; // each case starts without the previous one's cache
        Gain(0, 0, true, c.total);
        // Emptied after the levels are prepared, so that the count below belongs to this case's
        // bump alone.
        pushes.clear();
        EXPECT_EQ(executor().BumpActionGroup(name, c.steps), c.result);
        EXPECT_NEAR(Number(0, path), c.level, 1e-6);
        EXPECT_EQ(pushes.size(), c.pushed ? 1u : 0u);
    }
}

// With the echoes held back, the rule can learn its earlier writes from its own cache only. The
// expected levels therefore show whether the cache was used for a given bump.
TEST_F(ContributionRules, BumpsCloseTogetherContinueFromWhatTheRuleWroteAndLaterOnesFromTheDevice)
{
    const std::string path = GainSlot(Bound, "Actual Level");
    MakeGroup("CONTRIBUTION_LIMIT_OUTPUT", "GAIN", 1, path);
    const QString name = ActionGroupController::SourceId + ":AG/CONTRIBUTION_LIMIT_OUTPUT/GAIN";
    Gain(0, 0, true, 0);
    // The device's echoes stay away: only the rule's own cache knows what it wrote.
    model->holdEchoes = true;
    struct Step {
        int64_t after;
        double level;
    };
    // Gaps of 200 ms carry on from the cached level: 0.1, 0.2, 0.3. After 800 ms the cache has
    // lapsed and the bump starts again from the 0 the rule still sees on the device, giving 0.1.
    // The exact lifetime between those two gaps is not pinned here.
    for (const Step& step : std::vector<Step>{{0, 0.1}, {200, 0.2}, {200, 0.3}, {800, 0.1}}) {
        now += step.after;
        ASSERT_TRUE(executor().BumpActionGroup(name, 1));
        EXPECT_NEAR(Number(0, path), step.level, 1e-6) << "after " << step.after << " ms";
    }
}

TEST_F(ContributionRules, TheCacheAlsoKeepsTheTotalSoCloseBumpsStopAtTheMaximum)
{
    const std::string path = GainSlot(Bound, "Actual Level");
    MakeGroup("CONTRIBUTION_LIMIT_OUTPUT", "GAIN", 1, path);
    const QString name = ActionGroupController::SourceId + ":AG/CONTRIBUTION_LIMIT_OUTPUT/GAIN";
    // Two steps of room are left: the first bump brings the total to 19.9 and the second to
    // exactly 20.0. The third would need 20.1.
    Gain(0, 0, true, 19.8);
    // The total seen from the device stays at 19.8 from here on. A rule that cached the level but
    // not the total would work out 19.9 for the third bump and let it through.
    model->holdEchoes = true;
    EXPECT_TRUE(executor().BumpActionGroup(name, 1));
    now += 100;
    EXPECT_TRUE(executor().BumpActionGroup(name, 1));
    now += 100;
    pushes.clear();
    EXPECT_FALSE(executor().BumpActionGroup(name, 1)) << "19.8 + 0.3 leaves the total limit";
    // The refused bump keeps the level of the second one; it neither writes a further step nor
    // falls back to the device's value.
    EXPECT_NEAR(Number(0, path), 0.2, 1e-6);
    EXPECT_EQ(pushes, (std::vector<Push>{{false, false}}));
}

TEST_F(ContributionRules, AFeetBumpMovesOnInMillisecondsUntilTheShownDistanceChanges)
{
    // Converting between distance and time needs the speed of sound, which is worked out from the
    // device's ambient temperature. The conversions below are dereferenced without a check, so the
    // temperature has to be in place first.
    Write(0, TemperatureKeys::DeviceAmbientCelsius, "20");
    const std::string feet = DelaySlot(Bound, "Actual Feet");
    const std::string ms = DelaySlot(Bound, "Actual ms");
    MakeGroup("CONTRIBUTION_LIMIT_OUTPUT", "DELAY_FEET", 1, feet);
    const QString name = ActionGroupController::SourceId + ":AG/CONTRIBUTION_LIMIT_OUTPUT/DELAY_FEET";
    // The bound slot is switched on, so the bumps are also held to the limits of the total delay.
    Write(0, DelaySlot(Bound, "Enable"), "1");
    int searched = 0;
    // Every start over the first few milliseconds, both ways: a bump always changes the distance.
    for (int start = 1; start <= 120; ++start) {
        // At 20 degrees sound covers about 0.0113 feet in 0.01 ms, slightly more than one 0.01
        // feet step. Rounding can therefore swallow a step or not depending on the start, and
        // possibly in one direction only, which is why each start is tried both ways.
        for (int32_t steps : {1, -1}) {
            SCOPED_TRACE(std::to_string(start) + " hundredths of a ms, " + std::to_string(steps));
            // The next line changes the delay behind the rule's back. Without this jump in time
            // the rule could go on from the cached result of the previous bump.
            now += 10'000;
            Write(0, ms, std::to_string(start / 100.0));
            // The start is written in ms and read back in feet, so this relies on the simulated
            // device keeping its feet value in line with its ms value.
            const double shownBefore = Number(0, feet);
            // Repeats the plain calculation with the shared helpers: shown distance plus one step
            // of 0.01, rounded to the precision of the parameter, converted to ms. It serves as
            // the reference for what the rule writes.
            const double naive = *CGU::GetValueInPrimaryUnit(
                3, CGU::GetValueRoundedForParameterPrecision(3, shownBefore + steps * 0.01), model, Guid(0), true);
            // Converts the plain result back to feet. A difference of at most 0.001 from the start
            // counts as no visible change, which is the case where the rule has to search further.
            const bool naiveShowsNoChange =
                std::fabs(*CGU::GetPrimaryUnitValueInCurrentUnit(3, naive, model, Guid(0), true) - shownBefore) <=
                0.001;
            searched += naiveShowsNoChange ? 1 : 0;
            ASSERT_TRUE(executor().BumpActionGroup(name, steps));
            const double written = Number(0, ms);
            // The outcome that matters to the user: after the bump the distance shown differs from
            // the one before, whichever way the value was found.
            EXPECT_GT(std::fabs(*CGU::GetPrimaryUnitValueInCurrentUnit(3, written, model, Guid(0), true) - shownBefore),
                      0.001);
            // Moved on from the naive value in the bump's direction only when it showed no change.
            EXPECT_NEAR(written, naiveShowsNoChange ? naive + steps * 0.01 : naive, 1e-6);
        }
    }
    // Guards the test itself. If no start needed the search, the checks above would pass for a
    // rule that has none.
    EXPECT_GT(searched, 0) << "the table holds starts where the naive step shows no change";
}

TEST_F(ContributionRules, SettingAFeetGroupToTheDistanceItShowsAsksForARepublish)
{
    Write(0, TemperatureKeys::DeviceAmbientCelsius, "20");
    const std::string feet = DelaySlot(Bound, "Actual Feet");
    MakeGroup("CONTRIBUTION_LIMIT_OUTPUT", "DELAY_FEET", 1, feet);
    // At 20 degrees 29.14 ms is roughly 32.8 feet, a distance that does not come out as a round
    // number and so depends on how the value is shown.
    Write(0, DelaySlot(Bound, "Actual ms"), "29.14");
    // The rule is called directly on the group's bindings because the republish flag is an output
    // argument of SetValue, which the executor's set call does not hand back.
    ContributionLimitOutputRule rule(QJsonObject{{"contribution_group_type", "DELAY_FEET"}});
    const BindingTable& bindings =
        executor()
            .FindActionGroup(ActionGroupController::SourceId + ":AG/CONTRIBUTION_LIMIT_OUTPUT/DELAY_FEET")
            ->GetBindings();
    // The value is taken from the binding and cut to two decimals, so the first set repeats the
    // text of the distance shown without hard-coding the result of the conversion.
    const QString shown = QString::number(bindings.begin()->second->GetNumericValue(), 'f', 2);
    // The shown value has to come first: setting 40 moves the delay, after which the text in shown
    // would no longer match the device. Both sets succeed; the flag alone tells them apart.
    for (const auto& [value, republish] : std::vector<std::pair<QString, bool>>{{shown, true}, {"40", false}}) {
        // Starts at false in each round, so a true left by the first value cannot leak into the
        // second.
        bool republishValue = false;
        EXPECT_TRUE(rule.SetValue(value, bindings, republishValue)) << value.toStdString();
        EXPECT_EQ(republishValue, republish) << value.toStdString();
    }
}

TEST_F(ContributionRules, ADistanceOnADeviceWithoutTemperatureWritesNothing)
{
    // A speaker that is not there has no temperature: no conversion, nothing infinite written.
    const ParameterIdentifier id("gone", "gone", QString::fromStdString(DelaySlot(Bound, "Actual Meter")), "number");
    // The binding table is filled by hand, without the executor, because the device named here
    // does not exist among the speakers.
    BindingTable bindings;
    bindings.emplace(id.key, std::make_unique<NumericActionGroupBinding>(
                                 ControlApiServer::GetInstance().GetModelInterface(), id, [] {}));
    ContributionLimitOutputRule rule(QJsonObject{{"contribution_group_type", "DELAY_METERS"}});
    std::vector<std::pair<int, std::string>> lines;
    // Log lines may arrive from another thread, so the vector is filled under a lock.
    std::mutex linesLock;
    CASLogging::SetCasLogCallback(
        [&](CASLogging::LogLevel level, const std::string& message, const std::string&, int, const std::string&) {
            std::lock_guard<std::mutex> guard(linesLock);
            lines.emplace_back(static_cast<int>(level), message);
        });
    // The conversion's own line goes to Qt's message output.
    static std::vector<std::pair<QtMsgType, std::string>> qtLines;
    // Qt takes a plain function pointer as its handler, so the lambda cannot capture and the lines
    // must live in a static. A static outlasts the test body, hence the clearing in case the test
    // runs more than once in a process.
    qtLines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            qtLines.emplace_back(type, text.toStdString());
        });
    bool republishValue = false;
    EXPECT_FALSE(rule.SetValue("10", bindings, republishValue));
    // Both hooks are taken out before the checks. The log callback refers to locals of this test
    // and must not be called after they are gone.
    qInstallMessageHandler(previous);
    CASLogging::SetCasLogCallback({});
    // A value that cannot be converted is an error and not a limit violation, so it is logged and
    // no out-of-range push is sent.
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(std::count(qtLines.begin(), qtLines.end(),
                         std::make_pair(QtCriticalMsg,
                                        std::string("GetSpeedOfSoundForDevice() failed to read ambient temperature"))),
              1);
    // The counts must be exactly one: the failure is reported once by the conversion and once by
    // the rule, with the device named in the second line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::make_pair(static_cast<int>(CASLogging::Critical),
                                        std::string("SetValueInternal() failed to convert value for gone"))),
              1);
}

// Switching changes the total by the slot's level in either direction, so turning a negative slot
// off can break the maximum just as turning it on can break the minimum.
TEST_F(ContributionRules, SwitchingASlotIsRefusedWhenTheTotalWouldLeaveItsLimits)
{
    struct Case {
        const char* name;
        double level;
        bool on;
        double total;
        const char* value;
        bool allowed;
    };
    // On at -95 with -10 would give -105, below -100. Off at 15 with -10 would give 25, above 20,
    // whereas off at 15 with +10 gives 5. The last case is already on at -99: adding its -10 once
    // more would give -109, so the rule must see that nothing changes.
    const std::vector<Case> cases{
        {"on at -95 with -10", -10, false, -95, "1", false},
        {"off at 15 with -10", -10, true, 15, "false", false},
        {"on at -95 with -10, as a word", -10, false, -95, "true", false},
        {"on at 0 with -10", -10, false, 0, "1", true},
        {"off at 15 with +10", 10, true, 15, "0", true},
        {"already on", -10, true, -99, "1", true},
    };
    ASSERT_NE(MakeGroup("CONTRIBUTION_GROUP_ENABLE_OUTPUT", "GAIN", 2, GainSlot(Bound, "Enable")), nullptr);
    const QString name = ActionGroupController::SourceId + ":AG/CONTRIBUTION_GROUP_ENABLE_OUTPUT/GAIN";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Speaker 0 gets a total of 0, from which each switch in the table is possible. A refusal
        // therefore comes from speaker 1 alone and must still hold speaker 0 back.
        for (int i = 0; i < 2; ++i)
            Gain(i, c.level, c.on, i == 0 ? 0 : c.total);
        pushes.clear();
        EXPECT_EQ(executor().SetActionGroupValue(name, c.value), c.allowed);
        // The same reading of the text as the rule is expected to make. It gives both the state of
        // the slots after an allowed switch and the second flag of the push after a refused one.
        const bool wanted = QString(c.value) == "true" || QString(c.value) == "1";
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Number(i, GainSlot(Bound, "Enable")) != 0, c.allowed ? wanted : c.on) << i;
        EXPECT_EQ(pushes, (c.allowed ? std::vector<Push>{} : std::vector<Push>{{true, wanted}}));
    }
    // Words are matched with their case: "true" was accepted above and "TRUE" is not. The
    // exception passes through the executor to whoever set the value.
    EXPECT_THROW(executor().SetActionGroupValue(name, "TRUE"), std::invalid_argument)
        << "neither a word it knows nor a number";
}

TEST_F(ContributionRules, TheFactoryMakesBothRulesAndAnUnknownTypeNeverRefusesALimit)
{
    const RuleFactory factory;
    // The type "X" is not a known one, yet both rules are created: the factory does not check the
    // option. The custom bump is what tells the two rules apart here.
    for (int code : {1, 2}) {
        std::unique_ptr<OutputRule> made =
            factory.CreateOutputRule(code, QJsonObject{{"contribution_group_type", "X"}});
        ASSERT_NE(made, nullptr) << code;
        EXPECT_EQ(made->HasCustomBumpBehavior(), code == 1);
    }
    // Type names are matched with their case, so "gain" is unknown although "GAIN" exists. Such a
    // rule reports no limits, lets even 1e9 pass as an individual value and has a bump step of 0.
    const ContributionLimitOutputRule unknown(QJsonObject{{"contribution_group_type", "gain"}});
    double minimum = 0;
    double maximum = 0;
    EXPECT_FALSE(unknown.GetIndividualValueLimits(minimum, maximum, false));
    EXPECT_FALSE(unknown.ValueChangeWouldExceedIndividualLimits(1e9, false));
    EXPECT_EQ(unknown.GetPrimaryUnitBumpStepSize(), 0);
    struct Limit {
        const char* type;
        bool widen;
        double minimum, maximum, step;
    };
    // Widening moves both limits outwards by 0.001 and leaves the step alone. The feet type has
    // the same 0 to 2000 range and 0.01 step as the ms type, because these limits apply to the
    // primary unit, the ms value, and not to the distance shown.
    for (const Limit& l : std::vector<Limit>{{"GAIN", false, -120, 120, 0.1},
                                             {"GAIN", true, -120.001, 120.001, 0.1},
                                             {"DELAY_MS", false, 0, 2000, 0.01},
                                             {"DELAY_FEET", true, -0.001, 2000.001, 0.01}}) {
        const ContributionLimitOutputRule rule(QJsonObject{{"contribution_group_type", l.type}});
        ASSERT_TRUE(rule.GetIndividualValueLimits(minimum, maximum, l.widen)) << l.type;
        // The limits are compared exactly and without a tolerance, so a change in how the widening
        // is calculated can fail here through rounding alone.
        EXPECT_EQ(minimum, l.minimum) << l.type;
        EXPECT_EQ(maximum, l.maximum) << l.type;
        EXPECT_EQ(rule.GetPrimaryUnitBumpStepSize(), l.step) << l.type;
    }
}

TEST_F(ContributionRules, SetAllGoesOnPastAFailedWrite)
{
    const std::string path = GainSlot(Bound, "Actual Level");
    // The keys are chosen by hand and not taken from the identifiers, since the position of the
    // failing binding between the others is the point of the test.
    BindingTable bindings;
    // Keys in this order: the failing one sits between two that succeed.
    for (const auto& [key, guid] :
         std::vector<std::pair<QString, QString>>{{"a", Guid(0)}, {"b", "gone"}, {"c", Guid(1)}})
        bindings.emplace(key, std::make_unique<NumericActionGroupBinding>(
                                  ControlApiServer::GetInstance().GetModelInterface(),
                                  ParameterIdentifier(guid, guid, QString::fromStdString(path), "number"), [] {}));
    SetAllOutputRule rule;
    bool republishValue = false;
    // The result is false because one write failed, even though the other two went through.
    // Nothing is rolled back, unlike the contribution rules, which refuse before they write.
    EXPECT_FALSE(rule.SetValue("-4", bindings, republishValue));
    EXPECT_NEAR(Number(0, path), -4, 1e-6);
    EXPECT_NEAR(Number(1, path), -4, 1e-6);
}

// ---------------------------------------------------------------- on slots the venue assigned

// The simulated loudspeakers, noting every text written to them.
class WriteNotingModel : public VenueServicesTest::FollowingModel {
public:
    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      const std::string& formatName) override
    {
        {
            // The inner block ends before the base class is called, so the lock is not held while
            // the model does its work. The mutex is not recursive, and a write or a call to
            // Written() made from within that work would otherwise block.
            std::lock_guard<std::mutex> guard(lock);
            // Noted before the base class decides, so the list also holds writes that the model
            // goes on to refuse.
            written.emplace_back(guid, path, value);
        }
        return FollowingModel::SetParameter(guid, path, value, formatName);
    }
    // Returns a copy taken under the lock. Entries are only ever appended, so a size remembered
    // earlier still marks the same place in a later copy.
    std::vector<std::tuple<std::string, std::string, std::string>> Written()
    {
        std::lock_guard<std::mutex> guard(lock);
        return written;
    }

private:
    std::mutex lock;
    std::vector<std::tuple<std::string, std::string, std::string>> written;
};

// The venue with its contribution-group service, over simulated loudspeakers that the abstract
// layer creates: every slot's id, name and enable as the service writes them. The venue model
// executor registers itself for the life of the process, so each case runs in a process of its own.
class ContributionRulesOnVenue : public VenueServicesTest::VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        ActionGroupClock::Set([this] { return now; });
        // The server takes ownership of the model, so the plain pointer must be fetched before the
        // move. It is usable only as long as the server keeps this model.
        auto owned = std::make_unique<WriteNotingModel>();
        devices = owned.get();
        ControlApiServer::GetInstance().SetModelInterface(std::move(owned));
        model = nullptr; // the fixture's own model is gone
        devices->SetModelStorageRoot((temp.Path() / "storage").string());
        OutOfRangePush::Install([this](bool caused, bool attempted) { pushes.push_back({caused, attempted}); });
    }
    void TearDown() override
    {
        OutOfRangePush::Install({});
        // The groups go while the simulated devices they are bound to have not yet been torn down
        // by the base class.
        ActionGroupExecutor::GetInstance().RemoveAllActionGroups();
        // The clock callback captures this, just like the push callback, so it is removed before
        // the fixture ends.
        ActionGroupClock::Set({});
        VenueServicesFixture::TearDown();
    }

    // A gain contribution-limit group over the slot of `index` on the circuits named.
    QString MakeGainGroup(const QString& agPath, const std::vector<std::pair<QString, int32_t>>& targets)
    {
        // The caller chooses the path, so several gain groups can exist side by side in one test,
        // and the slot index may differ from circuit to circuit.
        ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
        const QString name = ActionGroupController::SourceId + ":" + agPath;
        EXPECT_TRUE(executor.AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                            agPath, "number", "MODE_INPUT", "CONTRIBUTION_LIMIT_OUTPUT",
                                            "ARBITRARY_ATTRIBUTE", false,
                                            QJsonObject{{"contribution_group_type", "GAIN"}}));
        std::vector<ParameterIdentifier> list;
        for (const auto& [circuit, index] : targets)
            list.emplace_back(circuit, circuit, QString::fromStdString(GainSlot(index, "Actual Level")), "number");
        QJsonArray failures;
        EXPECT_TRUE(executor.AddToActionGroup(name, list, failures));
        EXPECT_TRUE(failures.isEmpty()) << QJsonDocument(failures).toJson().toStdString();
        return name;
    }
    double Number(const QString& circuit, const std::string& path)
    {
        std::string value;
        EXPECT_TRUE(devices->GetParameter(circuit.toStdString(), path, value, "number")) << path;
        // An empty text counts as 0 here, so a slot level that nobody has written yet can be read
        // without an exception.
        return value.empty() ? 0 : std::stod(value);
    }
    // The texts written to the path of a circuit since `from`.
    std::vector<std::string> WrittenTo(const QString& circuit, const std::string& path, std::size_t from)
    {
        // The position given in from is an index into the whole list of writes, across all
        // circuits and paths. The filter is applied after it.
        std::vector<std::string> texts;
        const auto written = devices->Written();
        for (std::size_t i = from; i < written.size(); ++i)
            if (std::get<0>(written[i]) == circuit.toStdString() && std::get<1>(written[i]) == path)
                texts.push_back(std::get<2>(written[i]));
        return texts;
    }

    // Nothing in this fixture advances the time, so the rules see a standing clock.
    int64_t now = 1'000'000;
    WriteNotingModel* devices = nullptr;
    std::vector<Push> pushes;
};

TEST_F(ContributionRulesOnVenue, TotalsOnTheServicesSlotsRefuseWhatPassesTheMaximumOnAnyCircuit)
{
    // MakeGroup here belongs to the venue fixture and adds a system group to the venue; the action
    // groups come from MakeGainGroup.
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr left = AddSpeaker(position, "S1", "Left 1");
    const VALSpeakerPtr right = AddSpeaker(position, "S2", "Left 2");
    const VALUserGroupPtr front = MakeUserGroup("U1", "Front fill");
    front->AddSpeaker(left, true, false);
    front->AddSpeaker(right, true, false);
    // The service's slots: venue, system group, position, the circuit itself, then the user group.
    ASSERT_EQ(cg().GetAssignedIndex("S1", "S1"), 4);
    // The indices are asserted because the rest of the test writes slots 4 and 5 directly. If the
    // service assigned others, the groups would drive the wrong slots.
    ASSERT_EQ(cg().GetAssignedIndex("S2", "S2"), 4);
    ASSERT_EQ(cg().GetAssignedIndex("S1", "U1"), 5);
    ASSERT_EQ(cg().GetAssignedIndex("S2", "U1"), 5);
    // A slot that is off would drop out of the total, so the sums below hold only if slots 1 to 5
    // are enabled on both circuits.
    for (const QString circuit : {"S1", "S2"})
        for (int32_t index = 1; index <= 5; ++index)
            ASSERT_EQ(Number(circuit, GainSlot(index, "Enable")), 1) << circuit.toStdString() << " slot " << index;

    // Each circuit's own slot makes up its total: 19.0 and 19.8.
    ASSERT_TRUE(ActionGroupExecutor::GetInstance().SetActionGroupValue(MakeGainGroup("AG/S1", {{"S1", 4}}), "19"));
    ASSERT_TRUE(ActionGroupExecutor::GetInstance().SetActionGroupValue(MakeGainGroup("AG/S2", {{"S2", 4}}), "19.8"));
    // The remaining slots are still at 0, so the total equals the circuit's own slot.
    EXPECT_NEAR(Number("S1", TotalGain), 19.0, 1e-4);
    EXPECT_NEAR(Number("S2", TotalGain), 19.8, 1e-4);

    const QString user = MakeGainGroup("AG/U1", {{"S1", 5}, {"S2", 5}});
    const std::string level = GainSlot(5, "Actual Level");
    // Remembers where the list of writes stands, so that the writes made while preparing the
    // totals are left out of the checks.
    std::size_t from = devices->Written().size();
    pushes.clear();
    // S1 would reach 19.5 and fit, S2 would reach 20.3. The refusal on S2 has to keep S1 from
    // being written as well.
    EXPECT_FALSE(ActionGroupExecutor::GetInstance().SetActionGroupValue(user, "0.5"));
    EXPECT_EQ(pushes, (std::vector<Push>{{false, false}}));
    for (const QString circuit : {"S1", "S2"}) {
        // Stricter than comparing levels: writing the old 0 again, or writing and then undoing,
        // would also be caught.
        EXPECT_TRUE(WrittenTo(circuit, level, from).empty()) << circuit.toStdString();
        EXPECT_EQ(Number(circuit, level), 0) << circuit.toStdString();
    }

    from = devices->Written().size();
    pushes.clear();
    EXPECT_TRUE(ActionGroupExecutor::GetInstance().SetActionGroupValue(user, "0.2"));
    EXPECT_TRUE(pushes.empty());
    for (const QString circuit : {"S1", "S2"}) {
        // One write per circuit, with the value formatted to six decimals. The comparison is on
        // the text, so a different number format fails here even where the level is right.
        EXPECT_EQ(WrittenTo(circuit, level, from), std::vector<std::string>{"0.200000"}) << circuit.toStdString();
        EXPECT_NEAR(Number(circuit, level), 0.2, 1e-6) << circuit.toStdString();
    }
    // 19.8 + 0.2 lands on the maximum itself, which is still allowed; the tolerance covers the
    // device's single-precision sum.
    EXPECT_NEAR(Number("S2", TotalGain), 20.0, 1e-4);
}

} // namespace
