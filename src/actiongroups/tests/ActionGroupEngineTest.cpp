// The action-group engine: the input rules over tables of bound values, and the executor with its
// groups over real simulated loudspeakers (the object model built from the project's files behind
// the model interface), with an injected clock for the hold and "unequal" delays.
#include "actiongroupbinding.h"
#include "actiongroupclock.h"
#include "actiongroupexecutor.h"
#include "contributiongrouputils.h"
#include "deferredactiongroups.h"
#include "input_rules/inputrules.h"
#include "rulefactory.h"

#include "controller/actiongroupcontroller.h"
#include "venue/VenueLogic/actiongroupscopes.h"

#include "venue_testsupport/amptables.h"
#include "venue_testsupport/capabilitytestsupport.h"

#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include "controlapi_testsupport/memorymodel.h"
#include "venue_testsupport/followingmodel.h"
#include "venue_testsupport/loudspeakerstest.h"

#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The control API's log lines while a test runs.
class CapturedLog {
public:
    // The callback is process-wide, so a second CapturedLog made while one lives would take the
    // lines over from it. Make one at a time.
    CapturedLog()
    {
        // The lambda holds this object's address. Each line is kept as level number, space,
        // message, so a message "x" at level 2 becomes "2 x"; Count looks for a substring, so the
        // prefix doesn't disturb it.
        CASLogging::SetCasLogCallback([this](CASLogging::LogLevel level, const std::string& message, const std::string&,
                                             int, const std::string&) {
            // A line may be logged on another thread than the one that counts, so both sides take
            // the lock.
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(std::to_string(static_cast<int>(level)) + " " + message);
        });
    }
    // Without this the server would go on calling a lambda whose object is gone.
    ~CapturedLog() { CASLogging::SetCasLogCallback({}); }
    // Counts lines, not occurrences: a line that holds the text twice still adds one.
    int Count(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

// ---------------------------------------------------------------- rules over bound values

struct Bound {
    // Goes into the identifier twice, as its first and second argument, so two entries are on the
    // same device exactly when these texts match.
    QString device;
    QString path;
    QString value;
};

// Bindings that hold the values as if their parameters had reported them.
class BoundValues {
public:
    // The format decides which of the two lists is filled; the other stays empty. The lists keep
    // the order of the entries, which matters to rules that give the text seen first the lead.
    explicit BoundValues(const std::vector<Bound>& values, const char* format = "number")
    {
        for (const Bound& entry : values) {
            const ParameterIdentifier id(entry.device, entry.device, entry.path, format);
            // Wrapped because comparing the two const char pointers would compare addresses, not
            // texts.
            if (QLatin1String(format) == QLatin1String("string")) {
                // The binding is handed the server's model slot. Most rules work from the held
                // value alone, but the mode's tie break reads the device, so a test of ties must
                // install a model there first.
                auto binding = std::make_unique<StringActionGroupBinding>(
                    ControlApiServer::GetInstance().GetModelInterface(), id, [] {});
                // Called directly in place of a subscription, so the binding holds a value
                // although no engine or device has reported one.
                binding->OnParameterChanged(entry.path, entry.value);
                // The raw pointer has to be taken before the move on the next line; afterwards
                // binding is null.
                strings.push_back(binding.get());
                owned.push_back(std::move(binding));
            } else {
                auto binding = std::make_unique<NumericActionGroupBinding>(
                    ControlApiServer::GetInstance().GetModelInterface(), id, [] {});
                // The numeric binding turns the text into a number here, so "1e300" or "-0" in a
                // table goes through the same parsing as a device's report.
                binding->OnParameterChanged(entry.path, entry.value);
                numbers.push_back(binding.get());
                owned.push_back(std::move(binding));
            }
        }
    }
    // Borrowed pointers into the owning list below: they are good for as long as this object
    // lives.
    std::vector<NumericActionGroupBinding*> numbers;
    std::vector<StringActionGroupBinding*> strings;

private:
    // Held through the common base so that one list can own both kinds of binding.
    std::vector<std::unique_ptr<ActionGroupBinding>> owned;
};

// Puts every value on one device, "dev", under /p/0, /p/1 and so on, so each binding has its own
// path and the order of the values is kept.
std::vector<Bound> Values(const std::vector<QString>& values)
{
    std::vector<Bound> bound;
    for (std::size_t i = 0; i < values.size(); ++i)
        bound.push_back({"dev", "/p/" + QString::number(i), values[i]});
    return bound;
}

// Makes the rule by its number, binds the values and folds them. A rule name that the table lacks
// throws from at(), which fails the test instead of folding with a wrong rule.
double Fold(const char* rule, const QJsonObject& options, const std::vector<QString>& values)
{
    // Number 3 is left out because the factory makes no numeric rule for it.
    static const std::map<std::string, int> codes{{"AVERAGE", 0}, {"MODE", 1}, {"MAX", 2},
                                                  {"VOLTAGE", 4}, {"OR", 5},   {"AND", 6}};
    const std::unique_ptr<NumericInputRule> made = RuleFactory().CreateNumericInputRule(codes.at(rule), options);
    BoundValues bound(Values(values));
    return made->ApplyRule(bound.numbers);
}

// Text that isn't valid JSON gives an empty object, so a typo in a table's options behaves like
// "{}" instead of failing.
QJsonObject Options(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// One row of the table: rule name, options as JSON text, the values in binding order, and the
// exact result.
struct NumericCase {
    const char* rule;
    const char* options;
    std::vector<QString> values;
    double expected;
};

class NumericRules : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericRules, FoldTheBoundValues)
{
    const NumericCase& c = GetParam();
    // Compares doubles exactly: the average of 1, 2 and 4 must be the double nearest 7/3. As -0
    // equals 0 here, the row with "-0" can't tell which of the two came back.
    EXPECT_EQ(Fold(c.rule, Options(c.options), c.values), c.expected);
}

// MODE ties go to the greater number: 3, 5, 5, 3 gives 5. With reorder [0, 2, 1] the 1 ranks last
// and so highest, beating 2, yet the unlisted 3 beats them all. sigFigs counts decimals: 2 makes
// 1.234 into 1.23, while 2.5 acts like 0 and gives 1. VOLTAGE is neither a plain maximum nor a
// minimum: 270 wins over 80, but 70 wins over 270. OR ignores 1e-10 and takes 2e-9 as on; AND
// takes 0.6 as on but not 1.5. Without values AND gives 1 and the others 0.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericRules,
    ::testing::Values(
        NumericCase{"AVERAGE", "{}", {"1", "2", "4"}, 2.3333333333333335}, NumericCase{"AVERAGE", "{}", {}, 0},
        NumericCase{"MODE", "{}", {"3", "5", "5", "3"}, 5}, NumericCase{"MODE", "{}", {"1", "2", "2"}, 2},
        NumericCase{"MODE", "{}", {"-0", "0", "7"}, 0}, NumericCase{"MODE", "{}", {}, 0},
        NumericCase{"MAX", R"({"reorder": [0, 2, 1]})", {"0", "1", "2"}, 1},
        NumericCase{"MAX", R"({"reorder": [0, 2, 1]})", {"0", "1", "3"}, 3},
        NumericCase{"MAX", R"({"reorder": [0, 2, 1]})", {"-1", "0"}, 0},
        NumericCase{"MAX", R"({"sigFigs": 2})", {"1.234", "1.2"}, 1.23},
        NumericCase{"MAX", "{}", {"1.234", "1.2"}, 1.234},
        NumericCase{"MAX", R"({"sigFigs": 2.5})", {"1.234", "1.2"}, 1},
        NumericCase{"MAX", R"({"sigFigs": 0})", {"2.5"}, 3}, NumericCase{"MAX", R"({"sigFigs": 0})", {"-2.5"}, -3},
        NumericCase{"MAX", R"({"reorder": [5, 0, "x"]})", {"0", "1"}, 1}, NumericCase{"MAX", "{}", {}, 0},
        NumericCase{"MAX", R"({"sigFigs": 400})", {"1.5"}, 1.5}, NumericCase{"VOLTAGE", "{}", {"1e300"}, 1e300},
        NumericCase{"VOLTAGE", "{}", {"230", "231", "0"}, 230}, NumericCase{"VOLTAGE", "{}", {"120", "224"}, 120},
        NumericCase{"VOLTAGE", "{}", {"230", "255"}, 255}, NumericCase{"VOLTAGE", "{}", {"92", "255"}, 255},
        NumericCase{"VOLTAGE", "{}", {"80", "270"}, 270}, NumericCase{"VOLTAGE", "{}", {"70", "270"}, 70},
        NumericCase{"VOLTAGE", "{}", {"95", "300", "310"}, 310}, NumericCase{"VOLTAGE", "{}", {"50", "60"}, 50},
        NumericCase{"VOLTAGE", "{}", {"0.4", "-5"}, 0}, NumericCase{"VOLTAGE", "{}", {}, 0},
        NumericCase{"OR", "{}", {"0", "1e-10"}, 0}, NumericCase{"OR", "{}", {"0", "2e-9"}, 1},
        NumericCase{"OR", "{}", {}, 0}, NumericCase{"AND", "{}", {"1", "0.6"}, 1},
        NumericCase{"AND", "{}", {"1", "1.5"}, 0}, NumericCase{"AND", "{}", {}, 1}));

// Values that share a device and the path up to the last slash form one term, which holds when all
// of them are on; the result is 1 when at least one term holds.
TEST(DNFRule, OneTermPerDeviceAndPrefix)
{
    // In the first row /a has 1 and 0 and fails, but /b has 1, so the result is 1. In the third,
    // d1's lone 1 is a term of its own; were the device left out of the key, the 0 of d2 would
    // spoil it and give 0. A path without a slash makes no term, so "nopath" gives 0 despite its
    // value of 1.
    const std::vector<std::tuple<std::vector<Bound>, double>> cases{
        {{{"d", "/a/x", "1"}, {"d", "/a/y", "0"}, {"d", "/b/x", "1"}}, 1},
        {{{"d", "/a/x", "1"}, {"d", "/a/y", "0"}, {"d", "/b/x", "0"}}, 0},
        // The same paths on two devices: neither device's /a term is whole.
        {{{"d1", "/a/x", "1"}, {"d2", "/a/y", "1"}, {"d2", "/a/z", "0"}}, 1},
        {{{"d1", "/a/x", "0"}, {"d2", "/a/y", "1"}, {"d2", "/a/z", "0"}}, 0},
        {{{"d", "nopath", "1"}}, 0},
        {std::vector<Bound>{}, 0}};
    for (const auto& [values, expected] : cases) {
        BoundValues bound(values);
        // A failure prints the number of values in the row, which helps to find it.
        EXPECT_EQ(DNFInputRule().ApplyRule(bound.numbers), expected) << values.size();
    }
}

TEST(StringRules, EqualAndModeCompareTheStoredTexts)
{
    // Given as UTF-8 bytes so that the encoding the compiler assumes for this source doesn't
    // matter.
    const QString dash = QString::fromUtf8("\xE2\x80\x94");
    // The response option replaces the dash when it is a string. A value of another type, here 5,
    // gives an empty text, not the default dash. No values give an empty text as well.
    const std::vector<std::tuple<const char*, std::vector<QString>, QString>> cases{
        {"{}", {"On", "On"}, "On"},
        {"{}", {"On", "Off"}, dash},
        {R"({"inequalityResponse": "mixed"})", {"On", "Off"}, "mixed"},
        {R"({"inequalityResponse": 5})", {"On", "Off"}, ""},
        {"{}", {}, ""}};
    for (const auto& [options, values, expected] : cases) {
        BoundValues bound(Values(values), "string");
        EXPECT_EQ(EqualInputRule(Options(options)).ApplyRule(bound.strings), expected) << options;
    }
    // B leads two to one, so no tie break is needed and the server's empty model slot isn't a
    // problem here.
    BoundValues modal(Values({"A", "B", "B"}), "string");
    const ModeInputRule mode;
    // The rule has a numeric and a string form; the cast picks the string one.
    EXPECT_EQ(static_cast<const StringInputRule&>(mode).ApplyRule(modal.strings), "B");
}

// A binding reaches its device through the model slot it was handed, whatever model the slot holds
// at the moment of the call, and never through the server's slot.
TEST(Bindings, ReachTheirDeviceThroughTheSlotTheyAreHanded)
{
    // The test rests on this: with the server's slot empty, a write that succeeds can't have gone
    // through it. Tests that install a model there must take it out again.
    ASSERT_EQ(ControlApiServer::GetInstance().GetModelInterface(), nullptr);
    // Declared before the binding, which keeps referring to this slot: the assignments further
    // down take effect without the binding being told.
    std::unique_ptr<IModelInterface> slot;
    const ParameterIdentifier id("dev", "dev", "/Audio/Gain", "number");
    NumericActionGroupBinding binding(slot, id, [] {});
    EXPECT_FALSE(binding.SetValue("3")) << "an empty slot writes nothing";

    auto first = std::make_unique<ControlApiTest::MemoryModel>();
    first->AddDevice("dev", "dev", {{"/Audio/Gain", "0"}});
    // Taken before the move. The model itself stays where it is when its unique_ptr is moved, so
    // the reference remains good while the slot holds it.
    ControlApiTest::MemoryModel& firstModel = *first;
    slot = std::move(first);
    EXPECT_TRUE(binding.SetValue("3"));
    std::string value;
    ASSERT_TRUE(firstModel.GetParameter("dev", "/Audio/Gain", value, "string"));
    EXPECT_EQ(value, "3");

    auto second = std::make_unique<ControlApiTest::MemoryModel>();
    second->AddDevice("dev", "dev", {{"/Audio/Gain", "0"}});
    ControlApiTest::MemoryModel& secondModel = *second;
    // This destroys the first model, so firstModel must not be used from here on.
    slot = std::move(second);
    EXPECT_TRUE(binding.SetValue("-2"));
    // The second model started at "0", so "-2" shows that the write followed the slot to the new
    // model.
    ASSERT_TRUE(secondModel.GetParameter("dev", "/Audio/Gain", value, "string"));
    EXPECT_EQ(value, "-2");
    // The binding must not have filled the server's slot on the way either.
    EXPECT_EQ(ControlApiServer::GetInstance().GetModelInterface(), nullptr);
}

// A value's text reads as the number it starts with, as the C library reads it, whether it is
// short and plain or long or holds other characters; a text without one and one past the range
// are told apart.
TEST(Bindings, AValueReadsAsTheNumberItStartsWith)
{
    struct Case {
        QString text;
        NumberParse parse;
        double number;
    };
    // 80 spaces and 7 more characters, 87 in all, so the number starts far beyond what a short
    // text would hold.
    const QString longText = QString(80, u' ') + "7.25 dB";
    // Hexadecimal is read as the C library does: 0x1A is 26. An embedded null character ends the
    // number, so the text 4, null, 5 reads as 4 and not 45. 1e999 lies beyond the range of a
    // double. The last row starts with the typographic minus sign U+2212, which is not the ASCII
    // '-', so it has no number even though a 3 follows.
    const Case cases[] = {
        {"-6.000000", NumberParse::Ok, -6.0},
        {"  3.5 dB", NumberParse::Ok, 3.5},
        {"0x1A", NumberParse::Ok, 26.0},
        {"12abc", NumberParse::Ok, 12.0},
        {QString::fromUtf8("2.5\u00b0"), NumberParse::Ok, 2.5},
        {longText, NumberParse::Ok, 7.25},
        {QString("4") + QChar(u'\0') + "5", NumberParse::Ok, 4.0},
        {"1e999", NumberParse::OutOfRange, 0.0},
        {"abc", NumberParse::NoNumber, 0.0},
        {"", NumberParse::NoNumber, 0.0},
        {QString::fromUtf8("\u22123"), NumberParse::NoNumber, 0.0},
    };
    for (const Case& c : cases) {
        // A marker that no row parses to. On failure the function must leave the caller's number
        // as it was, which the second check sees by finding -99 again.
        double number = -99.0;
        EXPECT_EQ(ParseLeadingNumber(c.text, number), c.parse) << c.text.toStdString();
        EXPECT_EQ(number, c.parse == NumberParse::Ok ? c.number : -99.0) << c.text.toStdString();
    }
    // The throwing form takes the same leading number, but reports its two failures as different
    // exceptions: invalid_argument for no number and out_of_range for one too large, whatever its
    // sign.
    EXPECT_EQ(ConvertLeadingNumber("  -1.5x"), -1.5);
    EXPECT_THROW(ConvertLeadingNumber("x"), std::invalid_argument);
    EXPECT_THROW(ConvertLeadingNumber("-1e999"), std::out_of_range);
}

// Texts seen as often as each other: the one whose binding's device reads as the greater number
// wins. Where a device's text is no number the tie cannot be broken: a warning, and the text seen
// first keeps the lead.
TEST(StringRules, AModeTieGoesToTheGreaterNumberAndWarnsWhereThereIsNone)
{
    // The tie break asks the device for its number, so this test needs a model, unlike the other
    // rule tests.
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    // Kept before ownership goes to the server, so that devices can still be added for each row.
    ControlApiTest::MemoryModel& model = *owned;
    // Has to come before the rule is applied, since the bindings made by BoundValues read through
    // this slot.
    ControlApiServer::GetInstance().SetModelInterface(std::move(owned));
    // 3 and 12 twice each gives 12, which shows a numeric comparison: as texts "3" would sort
    // after "12". One text without a number is enough to leave the tie unbroken, as in "Alpha"
    // against "5", where the 5 doesn't win by being the only number.
    const struct {
        std::vector<QString> values;
        QString expected;
        int warnings;
    } cases[] = {
        {{"7 left", "12 right"}, "12 right", 0},
        {{"12 right", "7 left"}, "12 right", 0},
        {{"3", "12", "3", "12"}, "12", 0},
        {{"-1", "-2"}, "-1", 0},
        {{"A", "B", "B"}, "B", 0}, // no tie: nothing is read
        {{"Alpha", "Beta"}, "Alpha", 1},
        {{"Beta", "Alpha"}, "Beta", 1},
        {{"Alpha", "5"}, "Alpha", 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Made anew for each row so that its count starts at zero; the one before has already been
        // destroyed at the end of its pass.
        CapturedLog log;
        // A device of its own for each row, so no row can read values stored by an earlier one.
        const QString device = "tie-" + QString::number(++index);
        std::vector<Bound> bound;
        std::map<std::string, std::string> stored;
        // The same texts go to the bindings and to the model: the mode counts the texts the
        // bindings hold, but breaks a tie with what it reads from the device.
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            bound.push_back({device, "/p/" + QString::number(i), c.values[i]});
            stored["/p/" + std::to_string(i)] = c.values[i].toStdString();
        }
        model.AddDevice(device.toStdString(), device.toStdString(), stored);
        BoundValues bindings(bound, "string");
        const ModeInputRule mode;
        EXPECT_EQ(static_cast<const StringInputRule&>(mode).ApplyRule(bindings.strings), c.expected)
            << c.values.front().toStdString();
        // Exactly one warning is expected for an unbroken tie, and none where the numbers decide
        // or nothing is tied.
        EXPECT_EQ(log.Count("Failed to convert string parameters to numeric values for modal tie break"), c.warnings)
            << c.values.front().toStdString();
    }
    // The server outlives the test, and another test requires its slot to be empty. This also
    // destroys the model.
    ControlApiServer::GetInstance().SetModelInterface(nullptr);
}

// Numeric and string rules share one numbering, but not every number has both forms: 3 has no
// numeric form and 0 no string form. Asking for a missing form gives null and a log line.
TEST(RuleFactory, MakesOnlyTheFormsARuleHas)
{
    CapturedLog log;
    const RuleFactory factory;
    for (int code : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_NE(factory.CreateNumericInputRule(code, {}), nullptr) << code;
    for (int code : {1, 2, 3, 4})
        EXPECT_NE(factory.CreateStringInputRule(code, {}), nullptr) << code;
    EXPECT_EQ(factory.CreateNumericInputRule(3, {}), nullptr);
    EXPECT_EQ(factory.CreateStringInputRule(0, {}), nullptr);
    EXPECT_EQ(factory.CreateOutputRule(-1, {}), nullptr);
    EXPECT_EQ(factory.CreateAttributeRule(1), nullptr);
    EXPECT_NE(factory.CreateAttributeRule(0), nullptr);
    // The refused number is part of the message, so this also checks that the seven valid numbers
    // before it logged nothing for 3.
    EXPECT_EQ(log.Count("Attempted to create invalid numeric input rule of type: 3"), 1);
    EXPECT_EQ(log.Count("Attempted to create invalid output rule of type: -1"), 1);
}

// ---------------------------------------------------------------- groups on simulated loudspeakers

constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";
// A parameter that accepts arbitrary text, which lets a test feed a group values such as "12abc"
// that a gain would not keep.
constexpr const char* DeviceName = "/configuration/device/name";

// Binds groups to simulated speakers and drives the executor by hand: a write makes a speaker
// report, and nothing is folded until a test calls Tick.
class ActionGroupOnLoudspeakers : public VenueServicesTest::LoudspeakersTest {
protected:
    // More speakers than most groups here bind, which leaves some over to show that unbound ones
    // aren't touched.
    static constexpr int Speakers = 5;

    // The count is a parameter so that a derived fixture can ask for more speakers.
    explicit ActionGroupOnLoudspeakers(int count = Speakers) : LoudspeakersTest(count) {}
    void TearDown() override
    {
        // One test lowers the limits; reading them from the settings again keeps that from
        // reaching the tests that follow.
        executor().SetLimits(ActionGroupExecutor::Limits::FromSettings());
        LoudspeakersTest::TearDown();
    }

    // The full name is source id, colon, path. The deferred-group test takes it apart again by
    // cutting the length of the source id plus one character.
    static QString NameOf(const char* path) { return ActionGroupController::SourceId + ":" + path; }

    // A group named after the source id and path, bound to that path on the first `count` speakers.
    ActionGroup* MakeGroup(const char* agPath, const char* format, const char* input, int count, const char* boundPath,
                           bool checkUnequal = false, const QJsonObject& options = {})
    {
        const QString name = NameOf(agPath);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function must
        // return one. After a failure the pointer may be null, which is why some tests check it
        // before use.
        EXPECT_TRUE(executor().AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                              agPath, format, input, "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE",
                                              checkUnequal, options));
        QJsonArray failures;
        // A count of 0 passes an empty list, which has to succeed too: several tests start with a
        // group that has no bindings.
        EXPECT_TRUE(executor().AddToActionGroup(name, Bindings(count, boundPath, format), failures));
        EXPECT_TRUE(failures.isEmpty()) << QJsonDocument(failures).toJson().toStdString();
        // The executor keeps ownership. The pointer is good until the group is removed.
        return executor().FindActionGroup(name);
    }
    // Starts at speaker 0 each time, so a larger count gives the same identifiers plus more. Tests
    // use this to add or remove bindings that partly exist already.
    static std::vector<ParameterIdentifier> Bindings(int count, const char* path, const char* format)
    {
        std::vector<ParameterIdentifier> list;
        for (int i = 0; i < count; ++i)
            list.emplace_back(Guid(i), Guid(i), path, format);
        return list;
    }
    void Write(int speaker, const char* path, const std::string& value, const char* format = "number")
    {
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with the value unwritten.
        ASSERT_TRUE(model->SetParameter(Guid(speaker).toStdString(), path, value, format));
    }
    // The format decides the form of the text: a gain of -4 read as "string" is "-4.00 dB", with
    // its unit.
    std::string Read(int speaker, const char* path, const char* format = "string")
    {
        std::string value;
        model->GetParameter(Guid(speaker).toStdString(), path, value, format);
        return value;
    }
    // Time stands still except for this step, so delays can be tested to the millisecond. The
    // clock moves first, so the pass sees the new time.
    void Tick(int64_t advanceMs = 10)
    {
        now += advanceMs;
        executor().ProcessActionGroups();
    }

    // Part of the fixture, so it records from before the test body begins, and its counts cover
    // the whole test, not just the last step.
    CapturedLog log;
};

// The whole path of a value: the write goes to the model, the model's echo reaches the binding,
// and the tick folds, stores and publishes.
TEST_F(ActionGroupOnLoudspeakers, EchoesReachTheGroupAndATickPublishesTheFoldedValue)
{
    ActionGroup* group = MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", 3, Gain);
    ASSERT_NE(group, nullptr);
    std::vector<std::string> published;
    ASSERT_TRUE(executor().SubscribeActionGroup(
        NameOf("AG/Gain"), [&](const std::string&, const std::string& v) { published.push_back(v); }));
    Write(0, Gain, "-1");
    Write(1, Gain, "-2");
    Write(2, Gain, "-6");
    Tick();
    // (-1 - 2 - 6) / 3 = -3, written with six decimals.
    EXPECT_EQ(group->GetValue(), "-3.000000");
    ASSERT_FALSE(published.empty());
    // Looks at the last value alone, as earlier ones may have been published before the tick.
    EXPECT_EQ(published.back(), "-3.000000");
    // Read through the parameter service as the page reads it.
    EXPECT_EQ(GetParameterSource(ActionGroupController::SourceId.toStdString())
                  .GetParameter(ActionGroupController::SourceId.toStdString(), "AG/Gain", std::string("number")),
              "-3.000000");
}

} // namespace

namespace {

// Each set adds half the number of bindings, rounded down, plus one to the hold; each echo takes
// one off. While the hold is above zero the group isn't recalculated, so half-applied sets aren't
// published.
TEST_F(ActionGroupOnLoudspeakers, ASetHoldsRecalculationUntilAMajorityHasEchoed)
{
    // The step is n / 2 + 1 in whole numbers: 0 gives 1, 1 gives 1, 4 gives 3 and 5 gives 3.
    for (const auto& [bindings, step] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {4, 3}, {5, 3}}) {
        ActionGroup* group = MakeGroup("AG/Hold", "number", "AVERAGE_INPUT", bindings, Gain);
        // The model applies writes but queues their echoes, which freezes the hold at its full
        // height for the check.
        model->holdEchoes = true;
        ASSERT_TRUE(executor().SetActionGroupValue(NameOf("AG/Hold"), "-2"));
        EXPECT_EQ(group->GetHoldCount(), step) << bindings << " bindings";
        // Echoes still queued belong to this round's group, so they are dropped before the next
        // round. The group has to go as well, because the name is used again and a duplicate would
        // be refused.
        model->holdEchoes = false;
        model->held.clear();
        executor().RemoveActionGroup(NameOf("AG/Hold"));
    }

    ActionGroup* group = MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", 4, Gain);
    std::vector<std::string> published;
    executor().SubscribeActionGroup(NameOf("AG/Gain"),
                                    [&](const std::string&, const std::string& v) { published.push_back(v); });
    // Folds what the new bindings reported first, so that this value isn't mistaken for one
    // published during the hold.
    Tick();
    model->holdEchoes = true;
    ASSERT_TRUE(executor().SetActionGroupValue(NameOf("AG/Gain"), "-1"));
    ASSERT_TRUE(executor().SetActionGroupValue(NameOf("AG/Gain"), "-4"));
    // Two sets on four bindings add up: 3 + 3 = 6. Eight echoes are queued, so two aren't needed
    // to end the hold.
    EXPECT_EQ(group->GetHoldCount(), 6);
    EXPECT_EQ(Read(3, Gain), "-4.00 dB"); // the writes went out; only their echoes wait
    // Subscribing and the first tick may already have published, so the checks compare with this
    // count and not with zero.
    const std::size_t before = published.size();
    // Five of the six echoes needed. The five ticks take 50 ms together, far below the two seconds
    // after which a hold is dropped, so just the echoes lower it.
    for (int echo = 0; echo < 5; ++echo) {
        ASSERT_TRUE(model->ReleaseEcho());
        Tick();
    }
    EXPECT_EQ(group->GetHoldCount(), 1);
    EXPECT_EQ(published.size(), before) << "no value while the set awaits its echoes";
    ASSERT_TRUE(model->ReleaseEcho());
    Tick();
    EXPECT_EQ(group->GetHoldCount(), 0);
    // Exactly one value for both sets, published by the tick that follows the sixth echo.
    ASSERT_EQ(published.size(), before + 1);
}

// Keeps a lost echo from freezing a group for good.
TEST_F(ActionGroupOnLoudspeakers, AHoldWithoutEchoesIsDroppedAfterTwoSeconds)
{
    ActionGroup* group = MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", 4, Gain);
    model->holdEchoes = true;
    executor().SetActionGroupValue(NameOf("AG/Gain"), "-1");
    executor().SetActionGroupValue(NameOf("AG/Gain"), "-2");
    // Exactly 2000 ms is still within the limit; the hold is dropped at 2001.
    Tick(2000);
    EXPECT_EQ(group->GetHoldCount(), 6);
    EXPECT_EQ(log.Count("Limit on action group recalculation hold time reached, dropping Hold"), 0);
    Tick(1);
    // The whole hold of 6 goes at once, not one set's share of 3, and the log tells of it once.
    EXPECT_EQ(group->GetHoldCount(), 0);
    EXPECT_EQ(log.Count("Limit on action group recalculation hold time reached, dropping Hold"), 1);
}

// A difference between the speakers has to last before the flag goes out, while the return to
// equal is told without delay. This keeps a set that reaches the speakers one after another from
// making the flag flicker.
TEST_F(ActionGroupOnLoudspeakers, UnequalIsPublishedOnceItSettlesAndARevertPublishesNothing)
{
    MakeGroup("AG/Name", "string", "MODE_INPUT", 2, DeviceName, true);
    std::vector<QJsonArray> flags;
    // The callback gets the attribute's name and an object whose "_flags" list holds "unequal"
    // while the flag is set.
    executor().SubscribeActionGroupAttributes(NameOf("AG/Name"), [&](QString name, QJsonObject attribute) {
        EXPECT_EQ(name, "Flags");
        flags.push_back(attribute.value("_flags").toArray());
    });
    Write(0, DeviceName, "1", "string");
    Write(1, DeviceName, "2", "string");
    // The tick that first sees the difference; the delay is measured after it.
    Tick();
    Tick(400);
    EXPECT_TRUE(flags.empty()) << "not before 400 ms without reports";
    // 401 ms in total, the first millisecond past the delay.
    Tick(1);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_TRUE(flags.back().contains("unequal"));
    QJsonObject info;
    ASSERT_TRUE(executor().GetActionGroupAttributeInfo(info, NameOf("AG/Name")));
    // A caller that asks for the attributes gets the same flag as the subscribers were told.
    EXPECT_TRUE(info.value("quentaInfo").toObject().value("_flags").toArray().contains("unequal"));

    Write(1, DeviceName, "1", "string");
    Tick();
    ASSERT_EQ(flags.size(), 2u) << "the return to equal goes out at once";
    EXPECT_FALSE(flags.back().contains("unequal"));

    // Different at one tick and equal again 10 ms later, well before the 400 ms are over.
    Write(1, DeviceName, "2", "string");
    Tick();
    Write(1, DeviceName, "1", "string");
    Tick();
    // Long enough for a pending flag to have gone out, had the revert not cancelled it.
    Tick(1000);
    EXPECT_EQ(flags.size(), 2u) << "a revert before publication publishes nothing";
}

TEST_F(ActionGroupOnLoudspeakers, ANumericBindingTakesTheNumericPrefixAndKeepsItsNumberOnGarbage)
{
    // "default" reads as text but makes a numeric group.
    ActionGroup* group = MakeGroup("AG/Num", "default", "MAX_INPUT", 1, DeviceName);
    // Written as text, yet the binding takes the leading 12 because the group is numeric.
    Write(0, DeviceName, "12abc", "string");
    Tick();
    EXPECT_EQ(group->GetValue(), "12.000000");
    std::vector<std::string> published;
    executor().SubscribeActionGroup(NameOf("AG/Num"),
                                    [&](const std::string&, const std::string& v) { published.push_back(v); });
    // Drops what subscribing may have delivered, so that the list holds just the value of the next
    // tick.
    published.clear();
    Write(0, DeviceName, "abc", "string");
    // Logged when the report arrives, before a tick runs: the binding parses the text on receipt.
    EXPECT_EQ(log.Count("Malformed value received in Action Group for /configuration/device/name, value: abc"), 1);
    Tick();
    // The report still marks the group as changed, so it is folded and published again although
    // the value is the same.
    EXPECT_EQ(published, std::vector<std::string>{"12.000000"}) << "recalculated with the number kept";
}

// Without bindings the group falls back to its default, and it does so inside the removal call,
// before a tick.
TEST_F(ActionGroupOnLoudspeakers, RemovingTheLastBindingPublishesTheDefaultAtOnce)
{
    ActionGroup* group = MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", 1, Gain);
    Write(0, Gain, "-3");
    Tick();
    ASSERT_EQ(group->GetValue(), "-3.000000");
    std::vector<std::string> published;
    executor().SubscribeActionGroup(NameOf("AG/Gain"),
                                    [&](const std::string&, const std::string& v) { published.push_back(v); });
    QJsonArray failures;
    // Named twice in one request, removed once.
    std::vector<ParameterIdentifier> twice = Bindings(1, Gain, "number");
    // The second entry names a binding that is already gone by the time it is handled; the request
    // must still succeed.
    twice.push_back(twice.front());
    ASSERT_TRUE(executor().RemoveFromActionGroup(NameOf("AG/Gain"), twice, failures));
    // "0" is the default text, whereas folding an empty set gives "0.000000". The different
    // spelling shows which of the two steps set the value.
    EXPECT_EQ(group->GetValue(), "0");
    EXPECT_EQ(published.back(), "0");
    EXPECT_EQ(executor().GetBindingCount(NameOf("AG/Gain")), 0);
    // The next tick folds the empty set; the device subscription went, so a later value changes nothing.
    Tick();
    EXPECT_EQ(group->GetValue(), "0.000000");
    Write(0, Gain, "-9");
    Tick();
    EXPECT_EQ(group->GetValue(), "0.000000");
}

TEST_F(ActionGroupOnLoudspeakers, CreationsThatFailLeaveNoGroupAndADuplicateKeepsTheOld)
{
    ActionGroup* group = MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", 2, Gain);
    // The name alone decides: the source, format and rule differ from the first group's and it is
    // still refused.
    EXPECT_FALSE(executor().AddActionGroup(NameOf("AG/Gain"), {"x", "x"}, "AG/Gain", "string", "MODE_INPUT",
                                           "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", false, {}));
    // The same object with both of its bindings, so pointers held by callers stay good.
    EXPECT_EQ(executor().FindActionGroup(NameOf("AG/Gain")), group);
    EXPECT_EQ(executor().GetBindingCount(NameOf("AG/Gain")), 2);
    EXPECT_EQ(log.Count("Attempted to create an action group which already exists "), 1);

    struct Refused {
        const char *format, *input, *output, *attribute, *why;
    };
    // The first two rows name rules that exist but lack the form the format needs. The third shows
    // that rule names are case-sensitive, and the fourth that an unknown attribute rule also stops
    // the creation.
    for (const Refused& r : std::vector<Refused>{
             {"number", "EQUAL_INPUT", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", "Numeric input rule creation failed"},
             {"string", "AVERAGE_INPUT", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", "String input rule creation failed"},
             {"number", "average_input", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", "Rule type not found in map"},
             {"number", "MODE_INPUT", "SET_ALL_OUTPUT", "NO_ATTRIBUTE", "Rule type not found in map"}}) {
        EXPECT_FALSE(
            executor().AddActionGroup("new", {"x", "x"}, "p", r.format, r.input, r.output, r.attribute, false, {}))
            << r.why;
        // A creation that fails part of the way must not leave a half-made group under the name.
        EXPECT_FALSE(executor().HasActionGroup("new"));
        // At least one and not exactly one, because two rows expect the same message and the log
        // isn't emptied between them.
        EXPECT_GE(log.Count(r.why), 1) << r.why;
    }
    EXPECT_EQ(executor().GroupCount(), 1);
}

TEST_F(ActionGroupOnLoudspeakers, GroupsAndBindingsAreBoundedBeforeAnythingIsMade)
{
    // Two groups, with three bindings each.
    executor().SetLimits({2, 3});
    // Fills the group to its limit; three is allowed, four is not.
    MakeGroup("AG/A", "number", "AVERAGE_INPUT", 3, Gain);
    MakeGroup("AG/B", "number", "AVERAGE_INPUT", 0, Gain);
    EXPECT_FALSE(executor().AddActionGroup(NameOf("AG/C"), {"x", "x"}, "AG/C", "number", "AVERAGE_INPUT",
                                           "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", false, {}));
    EXPECT_EQ(executor().GroupCount(), 2);
    QJsonArray failures;
    // Three of the four are bound already and one is new: 3 + 1 = 4 is over the limit, so nothing
    // is added.
    EXPECT_FALSE(executor().AddToActionGroup(NameOf("AG/A"), Bindings(4, Gain, "number"), failures));
    EXPECT_EQ(executor().GetBindingCount(NameOf("AG/A")), 3);
    // Bindings already there do not count twice.
    EXPECT_TRUE(executor().AddToActionGroup(NameOf("AG/A"), Bindings(3, Gain, "number"), failures));
    // The request is refused as a whole. The group stays empty and doesn't take the first three.
    EXPECT_FALSE(executor().AddToActionGroup(NameOf("AG/B"), Bindings(4, Gain, "number"), failures));
    EXPECT_EQ(executor().GetBindingCount(NameOf("AG/B")), 0);
}

// The two limits are settings: a positive whole number replaces the default, anything else leaves it.
TEST(ActionGroupLimits, AreSettingsWithTheirDefaults)
{
    using Limits = ActionGroupExecutor::Limits;
    // A null pointer stands for an unset variable. "12x" is refused entirely, although the parsing
    // of device values would read it as 12. 99999999999 doesn't fit an int and falls back as well.
    // Each setting is judged by itself: in the last row the bad one takes its default and the
    // other its 3.
    const struct {
        const char* groups;
        const char* bindings;
        int maxGroups;
        int maxBindings;
    } cases[] = {
        {nullptr, nullptr, 200000, 20000}, {"12", "7", 12, 7},
        {"0", "-5", 200000, 20000},        {"abc", "12x", 200000, 20000},
        {"99999999999", "3", 200000, 3},
    };
    for (const auto& c : cases) {
        if (c.groups)
            qputenv(Limits::MaxGroupsSetting, c.groups);
        else
            qunsetenv(Limits::MaxGroupsSetting);
        if (c.bindings)
            qputenv(Limits::MaxBindingsPerGroupSetting, c.bindings);
        else
            qunsetenv(Limits::MaxBindingsPerGroupSetting);
        const Limits limits = Limits::FromSettings();
        EXPECT_EQ(limits.maxGroups, c.maxGroups) << (c.groups ? c.groups : "unset");
        EXPECT_EQ(limits.maxBindingsPerGroup, c.maxBindings) << (c.bindings ? c.bindings : "unset");
    }
    // The environment belongs to the process, and the fixture's TearDown reads these settings
    // again, so leftovers would change later tests.
    qunsetenv(Limits::MaxGroupsSetting);
    qunsetenv(Limits::MaxBindingsPerGroupSetting);
    EXPECT_EQ(Limits::FromSettings().maxGroups, Limits::DefaultMaxGroups);
    EXPECT_EQ(Limits::FromSettings().maxBindingsPerGroup, Limits::DefaultMaxBindingsPerGroup);
}

// For string groups these rules read each speaker's number from the model. A reading that can't be
// converted takes that speaker out of the fold instead of ending the tick.
TEST_F(ActionGroupOnLoudspeakers, StringMaxAndVoltageSkipAReadingThatIsNoNumber)
{
    MakeGroup("AG/Max", "string", "MAX_INPUT", 2, DeviceName);
    MakeGroup("AG/Volt", "string", "VOLTAGE_INPUT", 2, DeviceName);
    // Overrides what the model answers to a numeric read of this speaker's parameter, keyed by
    // guid and path joined. The text stays whatever is written below.
    model->numberReadings[Guid(0).toStdString() + DeviceName] = "n/a";
    model->numberReadings[Guid(1).toStdString() + DeviceName] = "230";
    // The overrides alone report nothing; these writes are what make the groups read them.
    Write(0, DeviceName, "first", "string");
    Write(1, DeviceName, "second", "string");
    EXPECT_NO_THROW(Tick());
    QString value;
    executor().GetActionGroupValue(NameOf("AG/Max"), value);
    // Speaker 0 has no number, so speaker 1 wins with 230, and the maximum returns the winner's
    // text, not its number.
    EXPECT_EQ(value, "second");
    executor().GetActionGroupValue(NameOf("AG/Volt"), value);
    // The voltage rule builds its text from the number and adds the unit, so "second" doesn't show
    // up here.
    EXPECT_EQ(value, "230 V");
    // A reading far past any integer is written out, not cast.
    model->numberReadings[Guid(1).toStdString() + DeviceName] = "1e300";
    // A new text is needed so that the binding counts as changed; a reading is kept until then.
    Write(1, DeviceName, "third", "string");
    Tick();
    executor().GetActionGroupValue(NameOf("AG/Volt"), value);
    // Only the leading digits are checked, as a double holds about 17 significant ones and those
    // after them aren't zeros.
    EXPECT_TRUE(value.startsWith("1000000000000000") && value.endsWith(" V")) << value.toStdString();
    EXPECT_GE(log.Count("Failed to convert string parameter to a numeric value"), 2);
}

// The number decides which speaker wins, then the digits inside its text are rounded and the rest
// of the text is kept: -3.456 beats -5, and one decimal gives "-3.5 dB".
TEST_F(ActionGroupOnLoudspeakers, StringMaxRoundsTheWinningTextKeepingItsUnit)
{
    MakeGroup("AG/Max", "string", "MAX_INPUT", 2, Gain, false, Options(R"({"sigFigs": 1})"));
    Write(0, Gain, "-5");
    Write(1, Gain, "-3.456");
    Tick();
    QString value;
    executor().GetActionGroupValue(NameOf("AG/Max"), value);
    EXPECT_EQ(value, "-3.5 dB") << Read(1, Gain);
}

// A group recalculated at every tick one of its speakers changed in reads again only the bindings
// that changed since they were last read (each read of the model takes the lock the devices' values
// are written under, and a system group binds a thousand speakers), and still folds the newest
// value of each: a change, the group's own write and a garbled reading all reach the next fold.
TEST_F(ActionGroupOnLoudspeakers, ATickReadsAgainOnlyTheBindingsThatChanged)
{
    MakeGroup("AG/Max", "string", "MAX_INPUT", Speakers, Gain, false, Options(R"({"sigFigs": 1})"));
    MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", Speakers, Gain, true);
    // Gives the speakers -10 to -14, so the maximum is -10 and the average -12.
    for (int i = 0; i < Speakers; ++i)
        Write(i, Gain, std::to_string(-10 - i));
    Tick();
    QString value;
    executor().GetActionGroupValue(NameOf("AG/Max"), value);
    EXPECT_EQ(value, "-10.0 dB");
    // Sets the model's read counter to zero, runs the step and returns the number of reads it
    // caused.
    const auto readsOver = [&](auto&& step) {
        model->reads = 0;
        step();
        return model->reads;
    };
    EXPECT_EQ(readsOver([&] { Tick(); }), 0) << "nothing changed since the last fold";
    // The max reads every speaker's rank, the unequal check the texts of the first two (they
    // differ): of those only speaker 3's rank is read again, not every binding of both groups.
    EXPECT_EQ(readsOver([&] {
                  // Speaker 3 goes from -13 to -2 and takes the lead from -10.
                  Write(3, Gain, "-2");
                  Tick();
              }),
              1);
    executor().GetActionGroupValue(NameOf("AG/Max"), value);
    EXPECT_EQ(value, "-2.0 dB");
    // (-10 - 11 - 12 - 2 - 14) / 5 = -49 / 5 = -9.8. The average works from reported values and
    // needs no read of the model.
    EXPECT_EQ(executor().FindActionGroup(NameOf("AG/Gain"))->GetValue(), "-9.800000");

    // The group's own write is read back, not the value before it.
    ASSERT_TRUE(executor().SetActionGroupValue(NameOf("AG/Max"), "-1"));
    // Ten ticks of 10 ms give the set's hold time to end by its echoes. They stay far below two
    // seconds, so a dropped hold can't be what lets the value through.
    for (int n = 0; n < 2 * Speakers; ++n)
        Tick();
    executor().GetActionGroupValue(NameOf("AG/Max"), value);
    EXPECT_EQ(value, "-1.0 dB");
    // The rank of a speaker that changed is read after the change, never kept from before it.
    model->numberReadings[Guid(4).toStdString() + Gain] = "5";
    Write(4, Gain, "-7");
    Tick();
    executor().GetActionGroupValue(NameOf("AG/Max"), value);
    // By its text speaker 4 would be last with -7 against -1, but its numeric reading of 5 ranks
    // it first.
    EXPECT_EQ(value, "-7.0 dB") << "the garbled reading ranks the speaker first";
    model->numberReadings.clear();
}

class ActionGroupOfManySpeakers : public ActionGroupOnLoudspeakers {
protected:
    // Above the hundred from which folds are spaced out; at a tenth of a millisecond each, 120
    // bindings give a period of 12 ms.
    static constexpr int Many = 120;
    ActionGroupOfManySpeakers() : ActionGroupOnLoudspeakers(Many) {}
};

// A group of more than a hundred speakers is folded at most once in a tenth of a millisecond per
// speaker (its fold reads every binding, and a system group's sensors change hundreds of times a
// second between them); what changed meanwhile is folded at the first tick after that, so that
// the group still ends at its speakers' newest values. A small group is folded at every tick.
TEST_F(ActionGroupOfManySpeakers, ALargeGroupIsFoldedOnceInItsPeriodAndEndsAtTheNewestValues)
{
    ActionGroup* large = MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", Many, Gain);
    // Shares speaker 0 with the large group, so one write shows both behaviours in the same tick.
    ActionGroup* small = MakeGroup("AG/Small", "number", "AVERAGE_INPUT", 2, Gain);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    for (int i = 0; i < Many; ++i)
        Write(i, Gain, "-20");
    Tick();
    EXPECT_EQ(large->GetValue(), "-20.000000");
    // The new average is (119 * -20 - 8) / 120 = -2388 / 120 = -19.9, while the small group goes
    // to (-8 - 20) / 2 = -14.
    Write(0, Gain, "-8"); // the period of 120 bindings: 12 ms from the last fold
    Tick(1);
    EXPECT_EQ(small->GetValue(), "-14.000000");
    EXPECT_EQ(large->GetValue(), "-20.000000") << "1 ms after its last fold";
    Tick(5);
    EXPECT_EQ(large->GetValue(), "-20.000000") << "6 ms after its last fold";
    // 1 + 5 + 6 = 12 ms: the period is over at exactly 12. No new write is needed, as the group
    // has remembered that it is out of date.
    Tick(6);
    EXPECT_EQ(large->GetValue(), "-19.900000") << "12 ms after its last fold: the change is folded";
    Tick(100);
    // The late fold left nothing pending, so the value holds.
    EXPECT_EQ(large->GetValue(), "-19.900000");
}

// Goes through the parameter source, which finds the group by source id and path and hands the
// call to the executor.
TEST_F(ActionGroupOnLoudspeakers, TheSourceSetsEveryBoundSpeakerAndIgnoresTheFormat)
{
    MakeGroup("AG/Gain", "number", "AVERAGE_INPUT", 3, Gain);
    IParameterSource& source = GetParameterSource(ActionGroupController::SourceId.toStdString());
    const std::string id = ActionGroupController::SourceId.toStdString();
    // The group is numeric and the call says "string", yet the value is still written to the
    // speakers.
    EXPECT_TRUE(source.SetParameter(id, "AG/Gain", std::string("string"), "-7"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(i, Gain), "-7.00 dB") << i;
    // The fourth speaker isn't bound and keeps its gain.
    EXPECT_EQ(Read(3, Gain), "0.00 dB");
    Tick();
    EXPECT_EQ(source.GetParameter(id, "AG/Gain", std::string("number")), "-7.000000");
    // An unknown path gives an empty text, which a caller can tell from a group whose value is
    // zero.
    EXPECT_EQ(source.GetParameter(id, "AG/None", std::string("number")), "");
    EXPECT_TRUE(source.BumpParameter(id, "AG/Gain", 1));
    // Checks that the gain moved, without fixing the size of one step.
    EXPECT_NE(Read(0, Gain), "-7.00 dB");
    QJsonObject info;
    ASSERT_TRUE(source.GetAttributeInfo(id, "AG/Gain", info));
    // The name comes from the bound parameter: it is the last part of its path.
    EXPECT_EQ(info.value("quentaInfo").toObject().value("_name").toString(), "Actual Level");
    ASSERT_TRUE(executor().AddActionGroup("empty", {"x", "x"}, "p", "number", "AVERAGE_INPUT", "SET_ALL_OUTPUT",
                                          "ARBITRARY_ATTRIBUTE", false, {}));
    ASSERT_TRUE(executor().GetActionGroupAttributeInfo(info, "empty"));
    // With no bound parameter to describe, the group answers with a placeholder description
    // instead of failing.
    EXPECT_EQ(info.value("quentaInfo").toObject().value("_class").toString(), "orvex.placeholder");
}

TEST_F(ActionGroupOnLoudspeakers, ARemovedGroupLetsGoOfItsDevicesAndAGroupSharingThemStaysFed)
{
    ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
    // The speakers may have records of their own from the fixture, so the checks compare with
    // these counts.
    std::vector<int> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(engine.RecordCount(Guid(i)));
    MakeGroup("AG/A", "number", "AVERAGE_INPUT", 3, Gain);
    ActionGroup* shared = MakeGroup("AG/B", "number", "AVERAGE_INPUT", 2, Gain);
    ASSERT_NE(shared, nullptr);
    // One more and not two for speakers 0 and 1, although both groups bind them: groups on the
    // same parameter share a record.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.RecordCount(Guid(i)), before[i] + 1) << i;

    // A shared record may go only with its last user; dropped too early, it would leave the other
    // group deaf.
    ASSERT_TRUE(executor().RemoveActionGroup(NameOf("AG/A")));
    // The speakers the other group binds keep their one record; the third is let go of.
    EXPECT_EQ(engine.RecordCount(Guid(0)), before[0] + 1);
    EXPECT_EQ(engine.RecordCount(Guid(1)), before[1] + 1);
    EXPECT_EQ(engine.RecordCount(Guid(2)), before[2]);
    Write(0, Gain, "-4");
    Write(1, Gain, "-2");
    Write(2, Gain, "-9");
    Tick();
    // (-4 - 2) / 2 = -3. The -9 of speaker 2 doesn't count, as this group doesn't bind it.
    EXPECT_EQ(shared->GetValue(), "-3.000000");

    ASSERT_TRUE(executor().RemoveActionGroup(NameOf("AG/B")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.RecordCount(Guid(i)), before[i]) << i;
    EXPECT_EQ(log.Count("Unable to unsubscribe from binding"), 0);
    // A group bound again to the same parameters is fed afresh.
    ActionGroup* again = MakeGroup("AG/C", "number", "AVERAGE_INPUT", 3, Gain);
    Write(2, Gain, "-6");
    Tick();
    // (-4 - 2 - 6) / 3 = -4. The -4 and -2 were written before this group was made, so a new
    // binding also receives the value its speaker already has.
    EXPECT_EQ(again->GetValue(), "-4.000000");
}

// Bindings removed while an unbinding is open leave their groups at once, and their devices are
// let go of together when the outermost unbinding ends.
TEST_F(ActionGroupOnLoudspeakers, BindingsRemovedInAnUnbindingAreLetGoOfAtItsEnd)
{
    ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
    std::vector<int> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(engine.RecordCount(Guid(i)));
    ActionGroup* gains = MakeGroup("AG/G", "number", "AVERAGE_INPUT", 3, Gain);
    ActionGroup* names = MakeGroup("AG/N", "string", "MODE_INPUT", 3, DeviceName);
    ASSERT_TRUE(gains && names);
    // Opened twice to check the nesting: the first EndUnbinding must not let anything go.
    executor().BeginUnbinding();
    executor().BeginUnbinding();
    // The failures go into a temporary and are ignored; the return value tells enough here.
    EXPECT_TRUE(executor().RemoveFromActionGroup(NameOf("AG/G"), Bindings(3, Gain, "number"), QJsonArray()));
    executor().EndUnbinding();
    EXPECT_TRUE(executor().RemoveFromActionGroup(NameOf("AG/N"), Bindings(2, DeviceName, "string"), QJsonArray()));
    EXPECT_EQ(gains->GetBindingCount(), 0);
    // Speaker 2 keeps its name binding, so its record for the name has to survive the end of the
    // scope.
    EXPECT_EQ(names->GetBindingCount(), 1);
    // One record for the gain and one for the name on each speaker, even though the inner scope
    // has ended and five of the six bindings are gone.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.RecordCount(Guid(i)), before[i] + 2) << i; // still subscribed, unheard
    executor().EndUnbinding();
    EXPECT_EQ(engine.RecordCount(Guid(0)), before[0]);
    EXPECT_EQ(engine.RecordCount(Guid(1)), before[1]);
    // Both of speaker 2's records were there; the gain goes, the name stays.
    EXPECT_EQ(engine.RecordCount(Guid(2)), before[2] + 1);

    // Bound again, the gains are fed afresh.
    QJsonArray failures;
    ASSERT_TRUE(executor().AddToActionGroup(NameOf("AG/G"), Bindings(2, Gain, "number"), failures));
    Write(0, Gain, "-4");
    Write(1, Gain, "-8");
    Tick();
    // (-4 - 8) / 2 = -6. The group itself was kept while empty, so the pointer taken before the
    // unbinding is still good.
    EXPECT_EQ(gains->GetValue(), "-6.000000");
}

// Groups removed while an unbinding is open go at once, and the devices their bindings leave are
// let go of together when it ends: a record another group still shares stays, and so does one a
// group made meanwhile joined, which is fed from then on.
TEST_F(ActionGroupOnLoudspeakers, GroupsRemovedInAnUnbindingAreLetGoOfAtItsEnd)
{
    ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
    std::vector<int> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(engine.RecordCount(Guid(i)));
    ASSERT_NE(MakeGroup("AG/G", "number", "AVERAGE_INPUT", 3, Gain), nullptr);
    ASSERT_NE(MakeGroup("AG/N", "string", "MODE_INPUT", 3, DeviceName), nullptr);
    // Shares the gain record of speaker 0 with AG/G, which is about to be removed.
    ActionGroup* kept = MakeGroup("AG/K", "number", "AVERAGE_INPUT", 1, Gain);
    ASSERT_NE(kept, nullptr);
    executor().BeginUnbinding();
    ASSERT_TRUE(executor().RemoveActionGroup(NameOf("AG/G")));
    ASSERT_TRUE(executor().RemoveActionGroup(NameOf("AG/N")));
    EXPECT_FALSE(executor().HasActionGroup(NameOf("AG/G")));
    // AG/K adds nothing to speaker 0's count, as it uses the gain record that is already there.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.RecordCount(Guid(i)), before[i] + 2) << i; // still subscribed, unheard
    ActionGroup* joined = MakeGroup("AG/J", "number", "AVERAGE_INPUT", 0, Gain);
    ASSERT_NE(joined, nullptr);
    QJsonArray failures;
    // Joins a record whose last other user has just gone and which is waiting to be let go of. At
    // the end of the scope it must be judged by its users at that time, not by those at the
    // removal.
    ASSERT_TRUE(
        executor().AddToActionGroup(NameOf("AG/J"), {ParameterIdentifier(Guid(2), Guid(2), Gain, "number")}, failures));
    executor().EndUnbinding();
    EXPECT_EQ(engine.RecordCount(Guid(0)), before[0] + 1); // AG/K's gain
    // Nobody uses speaker 1 any more, so both of its records go.
    EXPECT_EQ(engine.RecordCount(Guid(1)), before[1]);
    EXPECT_EQ(engine.RecordCount(Guid(2)), before[2] + 1); // AG/J's gain
    EXPECT_EQ(log.Count("Unable to unsubscribe from binding"), 0);
    Write(0, Gain, "-4");
    Write(2, Gain, "-7");
    Tick();
    EXPECT_EQ(kept->GetValue(), "-4.000000");
    // Shows that the record which was kept also delivers; its count alone wouldn't tell.
    EXPECT_EQ(joined->GetValue(), "-7.000000");
}

// Bindings added while a binding scope is open are in their groups at once and subscribed when
// the outermost scope ends: the devices' values reach them from then on.
TEST_F(ActionGroupOnLoudspeakers, BindingsAddedInABindingScopeAreSubscribedAtItsEnd)
{
    ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
    std::vector<int> before;
    for (int i = 0; i < 2; ++i)
        before.push_back(engine.RecordCount(Guid(i)));
    ActionGroup* gains = MakeGroup("AG/G", "number", "AVERAGE_INPUT", 0, Gain);
    ASSERT_NE(gains, nullptr);
    // Written before anything is bound, so the group can learn these values only from the
    // subscription.
    Write(0, Gain, "-4");
    Write(1, Gain, "-8");
    executor().BeginBinding();
    // Nested, so that the inner end can be seen to subscribe nothing yet: speaker 0 is added
    // inside it and speaker 1 after it.
    executor().BeginBinding();
    EXPECT_TRUE(executor().AddToActionGroup(NameOf("AG/G"), Bindings(1, Gain, "number"), QJsonArray()));
    executor().EndBinding();
    EXPECT_TRUE(executor().AddToActionGroup(NameOf("AG/G"), {ParameterIdentifier(Guid(1), Guid(1), Gain, "number")},
                                            QJsonArray()));
    EXPECT_EQ(gains->GetBindingCount(), 2);
    // The engine already counts a record for each speaker while the scope is open, yet no value
    // has come through it.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(engine.RecordCount(Guid(i)), before[i] + 1) << i;
    Tick();
    // "0" is the text of a group not yet folded; a fold of nothing would give "0.000000".
    EXPECT_EQ(gains->GetValue(), "0"); // nothing heard yet
    executor().EndBinding();
    Tick();
    // (-4 - 8) / 2 = -6, from values older than the bindings: the end of the scope delivers what
    // the speakers hold at that time.
    EXPECT_EQ(gains->GetValue(), "-6.000000");
    Write(1, Gain, "-2");
    Tick();
    // (-4 - 2) / 2 = -3, so later changes arrive too.
    EXPECT_EQ(gains->GetValue(), "-3.000000");
}

TEST_F(ActionGroupOnLoudspeakers, AnExecutorsBindingsSubscribeThroughTheEngineItIsHanded)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    ParameterSubscriptionEngine& process = ParameterSubscriptionEngine::GetInstance();
    // Uses the same source registry, model and event bus as the process's engine, but keeps
    // records of its own. It is declared before the executor that uses it, so it is destroyed
    // after it.
    ParameterSubscriptionEngine own{ParameterSourceRegistry::GetInstance(), server.GetModelInterface(), server,
                                    InternalEventBus::GetInstance()};
    const int before = process.RecordCount(Guid(0));
    {
        // In a block of its own, so that the executor is gone before the last check of the
        // process's engine.
        ActionGroupExecutor separate{server.GetModelInterface(), own, InternalEventBus::GetInstance()};
        const QString name = NameOf("AG/Own");
        ASSERT_TRUE(separate.AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                            "AG/Own", "number", "AVERAGE_INPUT", "SET_ALL_OUTPUT",
                                            "ARBITRARY_ATTRIBUTE", false, {}));
        QJsonArray failures;
        ASSERT_TRUE(separate.AddToActionGroup(name, Bindings(2, Gain, "number"), failures));
        EXPECT_TRUE(failures.isEmpty());
        // Exactly 1 and not a difference: this engine is new and has no other users.
        EXPECT_EQ(own.RecordCount(Guid(0)), 1);
        EXPECT_EQ(own.RecordCount(Guid(1)), 1);
        EXPECT_EQ(process.RecordCount(Guid(0)), before);
        // The values come in through that engine.
        Write(0, Gain, "-4");
        Write(1, Gain, "-2");
        // Tick would run the fixture's executor, so the clock is moved and this one is run by
        // hand.
        now += 10;
        separate.ProcessActionGroups();
        ActionGroup* group = separate.FindActionGroup(name);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetValue(), "-3.000000");
        ASSERT_TRUE(separate.RemoveActionGroup(name));
        EXPECT_EQ(own.RecordCount(Guid(0)), 0);
        EXPECT_EQ(own.RecordCount(Guid(1)), 0);
    }
    EXPECT_EQ(process.RecordCount(Guid(0)), before);
}

// A callback may change the set of groups while the executor is going through it. The pass must
// not touch a group removed under it.
TEST_F(ActionGroupOnLoudspeakers, ASubscriberRemovingGroupsDuringATickEndsThatTickSafely)
{
    MakeGroup("AG/A", "number", "AVERAGE_INPUT", 2, Gain);
    MakeGroup("AG/B", "number", "AVERAGE_INPUT", 2, Gain);
    MakeGroup("AG/C", "number", "AVERAGE_INPUT", 2, Gain);
    int told = 0;
    for (const char* path : {"AG/A", "AG/B", "AG/C"}) {
        // The path is captured by value because each callback needs its own; the counter is
        // captured by reference and shared.
        executor().SubscribeActionGroup(NameOf(path), [&, path](const std::string&, const std::string&) {
            ++told;
            // The first group told removes every other one, mid-pass.
            for (const char* other : {"AG/A", "AG/B", "AG/C"})
                if (std::string(other) != path)
                    executor().RemoveActionGroup(NameOf(other));
        });
    }
    // Counts from here on just what the ticks cause.
    told = 0;
    // The three groups share this speaker's gain, so one write makes each of them due in the same
    // pass.
    Write(0, Gain, "-1");
    Tick();
    // The first callback removed the other two before their turn, so theirs must not run.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(executor().GroupCount(), 1);
    Tick();
    EXPECT_EQ(told, 1);
}

// Groups that exist by name and that their owner makes, three speakers bound, when first used.
class LaterGroups : public IDeferredActionGroups {
public:
    explicit LaterGroups(std::function<void(const QString&)> make) : make(std::move(make)) {}
    // Still answers true once the group has been made, so the executor has to look at its own
    // groups first and ask the owner afterwards.
    bool ProvidesActionGroup(const QString& name) const override { return names.contains(name); }
    void MakeDeferredActionGroup(const QString& name) override
    {
        // Counted before the call, so that a second request shows even if making the group fails.
        ++made[name];
        make(name);
    }
    // Has to match what the owner really binds; the test makes its groups with three speakers.
    int DeferredBindingCount(const QString& name) const override { return names.contains(name) ? 3 : 0; }

    // The test fills this set and doesn't shrink it when a group is made.
    QSet<QString> names;
    // How often each group was asked for; 1 is right for a used group.
    std::map<QString, int> made;

private:
    std::function<void(const QString&)> make;
};

TEST_F(ActionGroupOnLoudspeakers, AGroupPutOffIsMadeOnceAtItsFirstUse)
{
    // Called by the executor in the middle of a use, and calls back into it to add the group and
    // its bindings. The name is cut back to the path because MakeGroup puts the source id in front
    // again.
    LaterGroups later([&](const QString& name) {
        const std::string path = name.mid(ActionGroupController::SourceId.size() + 1).toStdString();
        MakeGroup(path.c_str(), "number", "AVERAGE_INPUT", 3, Gain);
    });
    // The executor holds a plain pointer to the local owner, so it has to be withdrawn even when
    // an ASSERT ends the test early. Declared after the owner, this guard is destroyed before it.
    struct Owned {
        LaterGroups& owner;
        ~Owned() { ActionGroupExecutor::GetInstance().RemoveDeferredGroups(&owner); }
    } owned{later};
    // One entry for each way to use a group, each with a name of its own, so that no entry finds a
    // group that another has made.
    const std::vector<std::pair<const char*, std::function<bool(const QString&)>>> uses = {
        {"AG/Read",
         [&](const QString& n) {
             QString v;
             return executor().GetActionGroupValue(n, v);
         }},
        {"AG/Set", [&](const QString& n) { return executor().SetActionGroupValue(n, "-4"); }},
        {"AG/Bump", [&](const QString& n) { return executor().BumpActionGroup(n, 1); }},
        {"AG/Info",
         [&](const QString& n) {
             QJsonObject i;
             return executor().GetActionGroupAttributeInfo(i, n);
         }},
        {"AG/Subscribe",
         [&](const QString& n) {
             return executor().SubscribeActionGroup(n, [](const std::string&, const std::string&) {});
         }},
        {"AG/Attributes",
         [&](const QString& n) { return executor().SubscribeActionGroupAttributes(n, [](QString, QJsonObject) {}); }},
        {"AG/Add",
         [&](const QString& n) {
             QJsonArray failures;
             // Asks for four speakers, three of which the newly made group already binds, so the
             // group ends with 4.
             return executor().AddToActionGroup(n, Bindings(4, Gain, "number"), failures);
         }},
        {"AG/Remove",
         [&](const QString& n) {
             QJsonArray failures;
             // Runs twice as well: the second time the binding is no longer there, and the call
             // still has to succeed.
             return executor().RemoveFromActionGroup(n, Bindings(1, Gain, "number"), failures);
         }},
    };
    for (const auto& [path, use] : uses)
        later.names.insert(NameOf(path));
    later.names.insert(NameOf("AG/Unused"));
    executor().AddDeferredGroups(&later);
    executor().AddDeferredGroups(&later); // one owner once

    // By name every one exists and counts the bindings it would have; none is made, not even by
    // printing its bindings, and nobody else may make one under its name.
    for (const QString& name : later.names) {
        EXPECT_TRUE(executor().HasActionGroup(name)) << name.toStdString();
        EXPECT_EQ(executor().GetBindingCount(name), 3) << name.toStdString();
        executor().PrintAGBindings(name);
    }
    // The name is taken although no group exists yet; otherwise the owner could no longer make its
    // own.
    EXPECT_FALSE(executor().AddActionGroup(NameOf("AG/Unused"), {"x", "x"}, "AG/Unused", "number", "AVERAGE_INPUT",
                                           "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", false, {}));
    // Asking whether a group exists, counting its bindings and printing them must all leave it
    // unmade.
    EXPECT_EQ(executor().GroupCount(), 0);
    EXPECT_TRUE(later.made.empty());

    // Each use makes its group, bound, then acts on it; a second use makes nothing again.
    for (const auto& [path, use] : uses) {
        // Names the entry in any failure inside the loop, as the checks are the same for each.
        SCOPED_TRACE(path);
        EXPECT_TRUE(use(NameOf(path)));
        // The second call finds the group made and must not go to the owner again.
        EXPECT_TRUE(use(NameOf(path)));
        EXPECT_EQ(later.made[NameOf(path)], 1);
        EXPECT_NE(executor().FindActionGroup(NameOf(path)), nullptr);
    }
    // Once made, the group's real count is reported, not the owner's 3: one was added here, and
    // one taken away from AG/Remove, 3 - 1 = 2.
    EXPECT_EQ(executor().GetBindingCount(NameOf("AG/Add")), 4);
    EXPECT_EQ(executor().GetBindingCount(NameOf("AG/Remove")), 2);
    // One group for each use; AG/Unused isn't among them.
    EXPECT_EQ(executor().GroupCount(), static_cast<int>(uses.size()));

    // A made group folds its speakers like any other.
    Write(0, Gain, "-1");
    Write(1, Gain, "-2");
    Write(2, Gain, "-6");
    Tick();
    QString value;
    ASSERT_TRUE(executor().GetActionGroupValue(NameOf("AG/Read"), value));
    // (-1 - 2 - 6) / 3 = -3.
    EXPECT_EQ(value, "-3.000000");

    // The owner gone, its groups not made yet go with it; those made stay.
    executor().RemoveDeferredGroups(&later);
    EXPECT_FALSE(executor().HasActionGroup(NameOf("AG/Unused")));
    EXPECT_EQ(executor().GetBindingCount(NameOf("AG/Unused")), 0);
    EXPECT_TRUE(executor().HasActionGroup(NameOf("AG/Read")));
    // Looked up with contains, because the index operator would insert the name.
    EXPECT_FALSE(later.made.contains(NameOf("AG/Unused")));
}

// ---------------------------------------------------------------- contribution units and limits

TEST(ContributionGroupUtils, RoundsHalvesAwayFromZeroAndTestsOnlyTheDirectionOfAChange)
{
    namespace CGU = ContributionGroupUtils;
    // Type 0 keeps one decimal, types 1 and 3 keep two, and the unknown type 9 leaves the value
    // alone. 1.25 and 0.125 have exact binary forms, so they are true halves: 1.25 * 10 = 12.5
    // goes to 13, giving 1.3.
    const std::vector<std::tuple<int32_t, double, double>> rounding{
        {0, 1.25, 1.3}, {0, -1.25, -1.3}, {1, 0.125, 0.13}, {3, 0.125, 0.13}, {9, 0.125, 0.125}};
    for (const auto& [type, value, expected] : rounding)
        EXPECT_EQ(CGU::GetValueRoundedForParameterPrecision(type, value), expected) << type << " " << value;
    // The sum of change and total is tested against the limit in the direction of the change. For
    // type 0, 19.5 + 0.5 = 20 is allowed and 20.1 is not. From -150 a change of +1 is allowed
    // although -149 is still too low, since it leads back; a change of 0 counts as exceeding
    // there. Type 1 allows 1999 + 1 = 2000 but not 2000.01, and 0.5 - 0.51 falls below zero for
    // type 2. An unknown type has no limits.
    const std::vector<std::tuple<int32_t, double, double, bool>> limits{
        {0, 0.5, 19.5, false}, {0, 0.6, 19.5, true}, {1, -0.5, 0.5, false}, {2, -0.51, 0.5, true}, {0, 0, -150, true},
        {0, 1, -150, false},   {1, 1, 1999, false},  {1, 1.01, 1999, true}, {0, -200, 30, true},   {9, 1000, 0, false}};
    for (const auto& [type, change, total, exceeds] : limits)
        EXPECT_EQ(CGU::ValueChangeWouldExceedLimits(type, change, total), exceeds)
            << type << " " << change << " on " << total;
    EXPECT_EQ(CGU::TypeFromName("DELAY_METERS"), 2);
    EXPECT_EQ(CGU::TypeFromName("DELAY_FEET"), 3);
    // Names must match exactly, including case; an unknown one gives no value rather than a
    // default type.
    EXPECT_EQ(CGU::TypeFromName("delay_feet"), std::nullopt);
    // An unknown type counts as being in its primary unit, so nothing would be converted for it.
    EXPECT_TRUE(CGU::IsCurrentUnitPrimary(9));
}

TEST(ContributionGroupUtils, PathsChangeAtTheFirstNameOnly)
{
    namespace CGU = ContributionGroupUtils;
    // An empty slot is enough, as these functions work on the path in the identifier.
    std::unique_ptr<IModelInterface> noModel;
    const NumericActionGroupBinding feet(noModel, ParameterIdentifier("d", "d", "/D/Actual Feet/Actual Feet", "number"),
                                         [] {});
    // Both parts of the path carry the name, and just the first is replaced.
    EXPECT_EQ(CGU::GetBindingPathInPrimaryUnit(3, feet), "/D/Actual ms/Actual Feet");
    const NumericActionGroupBinding metres(noModel, ParameterIdentifier("d", "d", "/D/Group 1/Actual ms", "number"),
                                           [] {});
    // Type 2 looks for its own unit's name, which this path lacks as it is already in
    // milliseconds. The path comes back empty, and the value 0.
    EXPECT_EQ(CGU::GetBindingPathInPrimaryUnit(2, metres), "");
    EXPECT_EQ(CGU::GetBindingValueInPrimaryUnit(2, metres), 0);
    EXPECT_EQ(CGU::GetValuePathFromEnablePath(0, "/G/Group 2/Enable"), "/G/Group 2/Actual Level");
    // The value path is in the primary unit even for feet: "Actual ms", not "Actual Feet".
    EXPECT_EQ(CGU::GetValuePathFromEnablePath(3, "/D/Group 2/Enable"), "/D/Group 2/Actual ms");
    // A path that doesn't end in the enable parameter has no value path, and the empty text says
    // so.
    EXPECT_EQ(CGU::GetValuePathFromEnablePath(1, "/D/Group 2/On"), "");
    EXPECT_FALSE(CGU::IsBindingParameterEnabled(9, metres));
}

TEST_F(ActionGroupOnLoudspeakers, DelaysConvertAtTheSpeedOfSoundOfTheDevicesTemperature)
{
    namespace CGU = ContributionGroupUtils;
    const QString speaker = Guid(0);
    // Fixed because the speed of sound depends on it; the read on the next line makes sure the
    // speaker took it.
    Write(0, TemperatureKeys::DeviceAmbientCelsius, "20");
    ASSERT_EQ(Read(0, TemperatureKeys::DeviceAmbientCelsius, "number").substr(0, 4), "20.0");
    // In metres per millisecond, that is 343.216 m/s at 20 degrees. For feet it is divided by
    // 0.3048, the metres in a foot.
    EXPECT_NEAR(CGU::GetSpeedOfSoundForDevice(2, model, speaker), 0.343216, 1e-12);
    EXPECT_NEAR(CGU::GetSpeedOfSoundForDevice(3, model, speaker), 0.343216 / 0.3048, 1e-12);
    const std::optional<double> ms = CGU::GetValueInPrimaryUnit(2, 10, model, speaker, true);
    ASSERT_TRUE(ms);
    // 10 / 0.343216 = 29.136, which rounds to 29.14.
    EXPECT_EQ(*ms, 29.14);
    const std::optional<double> metres = CGU::GetPrimaryUnitValueInCurrentUnit(2, *ms, model, speaker, true);
    ASSERT_TRUE(metres);
    // 29.14 * 0.343216 = 10.0013. Rounding brings it back to exactly 10, so going there and back
    // doesn't make a value drift.
    EXPECT_EQ(*metres, 10.0);
    EXPECT_EQ(CGU::GetValueInPrimaryUnit(1, 10, model, speaker, false), 10.0) << "milliseconds stay";

    // No temperature, no conversion: nothing infinite reaches a device.
    EXPECT_EQ(CGU::GetValueInPrimaryUnit(2, 10, model, "no-such-speaker", true), std::nullopt);
    EXPECT_EQ(CGU::GetPrimaryUnitValueInCurrentUnit(3, 10, model, "no-such-speaker", true), std::nullopt);

    double total = 0;
    ASSERT_TRUE(CGU::GetCurrentTotalValues(0, model, speaker, total));
    EXPECT_FALSE(CGU::GetCurrentTotalValues(0, model, "no-such-speaker", total));
    // When the totals can't be read, the answer is that the limits aren't exceeded, even for a
    // change of 1000. It therefore doesn't prove that the change fits.
    EXPECT_FALSE(CGU::ValueChangeWouldExceedLimits(0, model, "no-such-speaker", 1000));
    // The form that takes a speaker reads its total first and must then agree with the form that
    // takes the total directly.
    EXPECT_EQ(CGU::ValueChangeWouldExceedLimits(0, model, speaker, 1000),
              CGU::ValueChangeWouldExceedLimits(0, 1000, total));

    // The model it is handed is the one read: with none, nothing is, and nothing converts.
    EXPECT_EQ(CGU::GetSpeedOfSoundForDevice(2, nullptr, speaker), 0);
    EXPECT_EQ(CGU::GetValueInPrimaryUnit(2, 10, nullptr, speaker, true), std::nullopt);
    EXPECT_FALSE(CGU::GetCurrentTotalValues(0, nullptr, speaker, total));
    EXPECT_FALSE(CGU::ValueChangeWouldExceedLimits(0, nullptr, speaker, 1000));
}

} // namespace
