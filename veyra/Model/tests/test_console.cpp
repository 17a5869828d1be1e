// The text console over device models built from the project's files: path parsing in the
// console's own syntax and in the protocol's, listings, reads, writes, subscriptions and one-shot
// reads through the path elements, the path utilities, and secrets that never show in clear.

#include "classbuild_support.h"
#include "console/console.h"
#include "console/consolecallback.h"
#include "console/quentaconsole.h"
#include "console/quentapathutils.h"
#include "definitions/daparameterdefinition.h"
#include "devicemodel_test_support.h"
#include "exception_test_support.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractioninterface.h"
#include "objects/modelinterface.h"
#include "parameters/daparameterbase.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::DeviceModelTest;
using VeyraTest::thrownText;
using Listing = std::vector<std::pair<std::string, std::string>>;
using Lines = std::list<std::string>;

// The helpers work on one path member that parsePath refills on each call. They mirror what a
// console request does: parse the text, then act on the last element of the path.
class ConsoleTest : public DeviceModelTest {
protected:
    // The returned element belongs to the shared path, so use it before the next parse, including
    // one made through get, list or expectCopiesEqual.
    ConsolePathElement* parse(Console& console, const std::string& text)
    {
        console.parsePath(text, path);
        return path.top();
    }
    // The false asks for a direct answer in out. With true, as the tests of asynchronous gets use
    // it, the answer goes to the console's output lines instead.
    std::string get(Console& console, const std::string& text, const std::string& format = std::string())
    {
        std::string out;
        parse(console, text)->get("r", false, out, format);
        return out;
    }
    // Pairs names with values by position; at() throws if an element returns fewer values than
    // names.
    Listing list(Console& console, const std::string& text)
    {
        std::vector<std::string> names;
        std::vector<std::string> values;
        parse(console, text)->list(names, values);
        Listing listing;
        for (std::size_t i = 0; i < names.size(); ++i)
            listing.emplace_back(names[i], values.at(i));
        return listing;
    }
    static std::vector<std::string> names(const Listing& listing)
    {
        std::vector<std::string> out;
        for (const auto& [name, value] : listing)
            out.push_back(name);
        return out;
    }
    // "<absent>" tells a missing entry from one that is listed with an empty value, which is what
    // child objects have in this console.
    static std::string valueOf(const Listing& listing, const std::string& name)
    {
        for (const auto& [entry, value] : listing)
            if (entry == name)
                return value;
        return "<absent>";
    }
    std::string parseError(Console& console, const std::string& text)
    {
        return thrownText([&] { console.parsePath(text, path); });
    }
    // Copies the parsed path element by element into a second path and checks that each copy is
    // of the same class and names, addresses, lists and reads the same as its original.
    void expectCopiesEqual(Console& console, const std::string& text)
    {
        SCOPED_TRACE(text);
        parse(console, text);
        ConsolePath copy(&console);
        // Copies are made from the root downwards because each copied element takes the one before
        // it in the new path as its parent.
        for (std::size_t i = 0; i < path.size(); ++i)
            path.at(i)->copyInto(copy);
        // This has to stop the test on a mismatch, since the loop below indexes both paths with
        // the same i.
        ASSERT_EQ(copy.size(), path.size());
        for (std::size_t i = 0; i < path.size(); ++i) {
            const ConsolePathElement& original = *path.at(i);
            const ConsolePathElement& element = *copy.at(i);
            // typeid of a reference to a polymorphic object gives the dynamic type, so a copy that
            // came out as a base class would be noticed.
            EXPECT_EQ(typeid(element), typeid(original)) << i;
            EXPECT_EQ(element.getName(), original.getName()) << i;
            EXPECT_EQ(element.getAddress().objectId, original.getAddress().objectId) << i;
            EXPECT_EQ(element.getAddress().memberId, original.getAddress().memberId) << i;
            EXPECT_EQ(element.getDeviceId(), original.getDeviceId()) << i;
            // The parent must lie in the copy. A pointer back into the original path would dangle
            // once that path is parsed anew.
            EXPECT_EQ(element.getParent(), i == 0 ? nullptr : copy.at(i - 1)) << i;
        }
        if (const auto* value = dynamic_cast<const ParameterValuePathElement*>(path.top())) {
            // The cast to a reference throws if the copy has another class, so a wrong type cannot
            // slip through as a null pointer.
            EXPECT_EQ(dynamic_cast<const ParameterValuePathElement&>(*copy.top()).getKind(), value->getKind());
        }
        // Control elements carry state that neither name nor address shows, so it is compared
        // separately.
        if (const auto* control = dynamic_cast<const DAParamPathElement*>(path.top())) {
            const auto& copied = dynamic_cast<const DAParamPathElement&>(*copy.top());
            EXPECT_EQ(copied.getControlId(), control->getControlId());
            EXPECT_EQ(copied.getExtents(), control->getExtents());
            EXPECT_EQ(copied.getControlKind(), control->getControlKind());
        }
        std::vector<std::string> names, values, copiedNames, copiedValues;
        // Listing and reading are compared on the last element only, as the ones above it are
        // covered when their own paths are passed in.
        path.top()->list(names, values);
        copy.top()->list(copiedNames, copiedValues);
        EXPECT_EQ(copiedNames, names);
        EXPECT_EQ(copiedValues, values);
        std::string read, copiedRead;
        path.top()->get("r", false, read, "");
        copy.top()->get("r", false, copiedRead, "");
        EXPECT_EQ(copiedRead, read);
    }

    ConsolePath path;
};

// ---- vocabulary and splitting ----

TEST_F(ConsoleTest, VerbCodesAndReplyWords)
{
    auto device = build("B2");
    Console console(device->getModelInterface(), false);
    // 32 is the answer for a word that is no verb. "Set" shows that case matters, "gets" that a
    // known word followed by more letters is not accepted, and "" that an empty word is handled.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"set", 7},     {"asyncget", 6}, {"bump", 9},     {"get", 4},     {"sub", 10},     {"unsub", 14},
        {"setr", 8},    {"subt", 12},    {"subs", 16},    {"subr", 11},   {"subtr", 13},   {"unsubr", 15},
        {"exec", 30},   {"cd", 3},       {"lc", 2},       {"ls", 1},      {"readr", 25},   {"read", 24},
        {"writer", 23}, {"write", 22},   {"connect", 21}, {"?", 19},      {"play", 18},    {"pause", 17},
        {"exit", 0},    {"create", 26},  {"creater", 27}, {"delete", 28}, {"deleter", 29}, {"Set", 32},
        {"", 32},       {"gets", 32}};
    for (const auto& [word, code] : cases)
        EXPECT_EQ(console.verbCode(word), code) << word;
    // The reply words are not the inverse of the verb codes: the word "get" parses to 4, but the
    // reply word "get" belongs to 5, and 4 has none.
    const std::pair<std::uint32_t, const char*> replies[] = {{5, "get"},   {8, "setr"}, {10, "sub"},
                                                             {11, "subr"}, {4, ""},     {7, ""}};
    for (const auto& [code, word] : replies)
        EXPECT_EQ(console.verbWord(code), word) << code;
}

TEST_F(ConsoleTest, PathsSplitAtTheSeparatorAfterAnOptionalRootToken)
{
    auto device = build("B2");
    Console console(device->getModelInterface(), false);
    QuentaConsole quenta(device->getModelInterface(), false);
    using Tokens = std::vector<std::string>;
    // Two leading backslashes form the root token, while a single one merely separates and leaves
    // an empty first token. A trailing separator adds nothing, but a doubled one in the middle
    // yields an empty token between its neighbours.
    const std::pair<const char*, Tokens> plain[] = {
        {R"(\\Amp\PA\Gain)", {R"(\\)", "Amp", "PA", "Gain"}},
        {R"(\\Amp\)", {R"(\\)", "Amp"}},
        {R"(\Amp)", {"", "Amp"}},
        {R"(Amp\\Gain)", {"Amp", "", "Gain"}},
        {R"(\\)", {R"(\\)"}},
        {"", {}},
    };
    for (const auto& [text, expected] : plain) {
        // A new vector for each text keeps tokens of the previous one out of the comparison.
        Tokens tokens;
        console.splitPath(text, tokens);
        EXPECT_EQ(tokens, expected) << text;
    }
    // Here one slash is both root token and separator, so "//Audio" splits into the root, an empty
    // token and "Audio".
    const std::pair<const char*, Tokens> slashes[] = {
        {"/Audio/User/", {"/", "Audio", "User"}},
        {"Audio/User", {"Audio", "User"}},
        {"/", {"/"}},
        {"//Audio", {"/", "", "Audio"}},
    };
    for (const auto& [text, expected] : slashes) {
        Tokens tokens;
        quenta.splitPath(text, tokens);
        EXPECT_EQ(tokens, expected) << text;
    }
}

// ---- the console's own syntax: categories and value elements ----

TEST_F(ConsoleTest, CategoryPathsResolveToTheirElements)
{
    auto device = build("T4");
    Console console(device->getModelInterface(), false);
    EXPECT_EQ(console.getMode(), 6u);

    ConsolePathElement* root = parse(console, R"(\\)");
    ASSERT_NE(dynamic_cast<ObjectPathElement*>(root), nullptr);
    EXPECT_EQ(root->getName(), "Root");
    EXPECT_EQ(root->getAddress().objectId, 1);

    auto* mute = dynamic_cast<ParameterPathElement*>(parse(console, R"(\\Audio\User\Gain\PA\Mute)"));
    ASSERT_NE(mute, nullptr);
    // The six elements are the root, Audio, User, Gain, PA and Mute. The category counts as an
    // element of its own, at index 4, with the object Gain before it at 3.
    EXPECT_EQ(path.size(), 6u);
    EXPECT_EQ(mute->getName(), "Mute");
    ParameterBase* parameter = parameterAt(*device, Mute);
    // The category adds nothing to the address: it is the id of the object Gain together with the
    // member id of Mute. The cast is there because addresses hold signed ids.
    EXPECT_EQ(mute->getAddress().objectId,
              static_cast<std::int32_t>(objectAt(*device, "/Audio/User/Gain")->getObjectId()));
    EXPECT_EQ(mute->getAddress().memberId, parameter->getId());
    EXPECT_NE(dynamic_cast<ParametersPathElement*>(path.at(4)), nullptr);
    EXPECT_EQ(path.at(3)->getName(), "Gain");
    EXPECT_EQ(path.at(3)->getParent(), path.at(2));
    // A trailing separator changes nothing; the root token is optional.
    EXPECT_EQ(parse(console, R"(\\Audio\User\)")->getName(), "User");
    EXPECT_EQ(parse(console, R"(Audio\User)")->getName(), "User");

    struct Failure {
        const char* path;
        const char* text;
    };
    // The message depends on the element that fails to find the next token, so the same word
    // "Nothing" gives different texts below an object, PA, AT or DA. An empty token from a doubled
    // separator is looked up as a child name, and attribute names are case-sensitive: "min" fails
    // where "Min" exists.
    const Failure failures[] = {
        {R"(\\Audio\\User)", "Child object not found"},
        {R"(\Audio)", "Child object not found"},
        {R"(\\Audio\Nothing)", "Child object not found"},
        {R"(\\Audio\User\Gain\Mute)", "Child object not found"}, // parameters only under "PA"
        {R"(\\Audio\User\Gain\PA\Nothing)", "Parameter not found. Parameter name = Nothing"},
        {R"(\\Audio\User\Gain\PA\Mute\Nothing)", "Error"},
        {R"(\\Audio\User\Gain\PA\Mute\AT\min)", "Attribute not found"},
        {R"(\\Audio\User\Gain\PA\Mute\EN\UnMuted)", "Enum not found"},
        {R"(\\Audio\User\Gain\PA\Mute\String\More)", "Child not found"},
        {R"(\\Audio\User\Gain\PA\*\Nothing)", "Child not found"},
        {R"(\\Audio\AT\Nothing)", "Attribute not found"},
        {R"(\\Audio\DA\Nothing)", "Parameter not found"},
    };
    for (const Failure& failure : failures)
        EXPECT_EQ(parseError(console, failure.path), failure.text) << failure.path;

    // Without category tokens, "PA" is just a name.
    console.setCategoryTokens(false);
    EXPECT_EQ(parseError(console, R"(\\Audio\PA)"), "Child object not found");
    // With the tokens off, the object itself resolves its parameters and attributes, so Mute and
    // Class_Name are found directly below it.
    EXPECT_NE(dynamic_cast<ParameterPathElement*>(parse(console, R"(\\Audio\User\Gain\Mute)")), nullptr);
    EXPECT_NE(dynamic_cast<AtPathElement*>(parse(console, R"(\\Audio\Class_Name)")), nullptr);
}

TEST_F(ConsoleTest, ValueElementsReadWriteAndRefuseByKind)
{
    auto device = build("T4");
    Console console(device->getModelInterface(), false);
    // The raw string ends in a separator, so a parameter name can be appended as it is.
    const std::string band = R"(\\Audio\User\PEQ\Band 1\PA\)";
    const std::string frequency = band + "Frequency";

    struct Token {
        const char* token;
        std::int32_t kind;
        const char* name;
    };
    // "step" is a second spelling of "StepSize": both give kind 9 and the same name. No token in
    // this table leads to the kinds 12 to 17.
    const Token tokens[] = {
        {"String", 1, "String"},
        {"Number", 2, "Number"},
        {"Norm", 3, "Norm"},
        {"Variant", 4, "Variant"},
        {"*", 5, "*"},
        {"Min", 6, "Min"},
        {"Max", 7, "Max"},
        {"Enabled", 8, "Enabled"},
        {"step", 9, "StepSize"},
        {"StepSize", 9, "StepSize"},
        {"Type", 10, "Type"},
        {"Sensor", 11, "Sensor"},
        {"Developer", 18, "Developer"},
        {"Readonly", 19, "Readonly"},
    };
    for (const Token& token : tokens) {
        auto* element = dynamic_cast<ParameterValuePathElement*>(parse(console, frequency + "\\" + token.token));
        ASSERT_NE(element, nullptr) << token.token;
        EXPECT_EQ(element->getKind(), token.kind) << token.token;
        EXPECT_EQ(element->getName(), token.name) << token.token;
    }

    EXPECT_EQ(get(console, frequency), "\"1.00 kHz\"");
    EXPECT_EQ(get(console, frequency + "\\String"), "\"1.00 kHz\"");
    // A request may name its own format.
    EXPECT_EQ(get(console, band + "Gain"), "\"0.00 dB\"");
    // The format replaces the default one: ".3f" gives three decimals and no unit, while the
    // trailing U in the next format brings the unit back.
    EXPECT_EQ(get(console, band + "Gain", ".3f"), "\"0.000\"");
    EXPECT_EQ(get(console, band + "Gain\\String", ".1fU"), "\"0.0 dB\"");
    EXPECT_EQ(get(console, frequency + "\\Number"), "\"1000\"");
    EXPECT_EQ(get(console, frequency + "\\Variant"), "\"1000\"");
    EXPECT_EQ(get(console, frequency + "\\Min"), "\"20\"");
    EXPECT_EQ(get(console, frequency + "\\Max"), "\"20000\"");
    EXPECT_EQ(get(console, frequency + "\\Type"), "\"Float32\"");
    EXPECT_EQ(get(console, frequency + "\\Sensor"), "\"false\"");
    EXPECT_EQ(get(console, frequency + "\\Readonly"), "\"false\"");
    EXPECT_EQ(get(console, frequency + "\\Enabled"), "\"true\"");
    // Developer answers with nothing at all, not even the pair of quotes that the other forms
    // have.
    EXPECT_EQ(get(console, frequency + "\\Developer"), "");
    const std::string all = get(console, frequency + "\\*");
    // Searching backwards from position 0 is a test for a prefix. It checks the text, the number
    // and the start of the next form, and leaves the digits of the normalised value open.
    EXPECT_EQ(all.rfind("\"1.00 kHz\" \"1000\" \"", 0), 0u) << all;

    ParameterBase* parameter = parameterAt(*device, "/Audio/User/PEQ/Band 1/Frequency");
    // Reads the model directly, so the writes below are not judged by the console's own output.
    const auto numberNow = [&] { return parameter->getNumeric(internalCaller, false, true); };
    EXPECT_TRUE(parse(console, frequency + "\\Number")->set("2000"));
    EXPECT_EQ(numberNow(), 2000.0);
    // Text that is no number is refused, and the value must stay at 2000.
    EXPECT_FALSE(parse(console, frequency + "\\Number")->set("lots"));
    EXPECT_EQ(numberNow(), 2000.0);
    // Relative writes add to the current value: 2000 - 500 gives 1500.
    EXPECT_TRUE(parse(console, frequency + "\\Number")->setRelative("-500"));
    EXPECT_EQ(numberNow(), 1500.0);
    EXPECT_TRUE(parse(console, frequency + "\\String")->set("3000"));
    EXPECT_EQ(numberNow(), 3000.0);
    EXPECT_TRUE(parse(console, frequency)->set("4000"));
    EXPECT_EQ(numberNow(), 4000.0);
    EXPECT_TRUE(parse(console, frequency)->setRelative("100"));
    EXPECT_EQ(numberNow(), 4100.0);
    EXPECT_TRUE(parse(console, frequency + "\\Variant")->set("5000"));
    EXPECT_EQ(numberNow(), 5000.0);
    // The normalised form spans the range of the parameter, so 0 lands on the minimum 20 and 1 on
    // the maximum 20000.
    EXPECT_TRUE(parse(console, frequency + "\\Norm")->set("0"));
    EXPECT_EQ(numberNow(), 20.0);
    EXPECT_TRUE(parse(console, frequency + "\\Norm")->set("1"));
    EXPECT_EQ(numberNow(), 20000.0);
    EXPECT_FALSE(parse(console, frequency + "\\Norm")->setRelative("lots"));
    // The offset is in normalised units: from 1, which is 20000, minus 1 gives 0, which is 20.
    EXPECT_TRUE(parse(console, frequency + "\\Norm")->setRelative("-1"));
    EXPECT_EQ(numberNow(), 20.0);
    // An exponent without digits must be refused as a whole. Reading just the leading 1 would have
    // moved the value to 21.
    EXPECT_FALSE(parse(console, frequency + "\\Number")->setRelative("1e"));
    EXPECT_EQ(numberNow(), 20.0);
    const std::string gain = band + "Gain";
    // The text counts steps, not units: three steps of 0.1 from 0 give 0.3. The tolerance is
    // needed because 0.1 has no exact binary form.
    EXPECT_TRUE(parse(console, gain + "\\step")->set("3"));
    EXPECT_NEAR(parameterAt(*device, "/Audio/User/PEQ/Band 1/Gain")->getNumeric(internalCaller, false, true), 0.3,
                1e-6);
    EXPECT_TRUE(parse(console, gain + "\\StepSize")->setRelative("-1"));
    // Steps are whole numbers, so 1.5 is refused.
    EXPECT_FALSE(parse(console, gain + "\\step")->set("1.5"));
    EXPECT_TRUE(parse(console, gain + "\\Max")->set("12"));
    EXPECT_EQ(get(console, gain + "\\Max"), "\"12\"");
    // A minimum cannot be shifted by an offset, whereas the maximum above accepts an absolute
    // value.
    EXPECT_FALSE(parse(console, gain + "\\Min")->setRelative("1"));
    EXPECT_TRUE(parse(console, gain + "\\Enabled")->set("false"));
    EXPECT_FALSE(parameterAt(*device, "/Audio/User/PEQ/Band 1/Gain")->isEnabled());
    // Writing to "*" reports success for any text, unlike the four forms below, which refuse both
    // kinds of write.
    EXPECT_TRUE(parse(console, gain + "\\*")->set("anything"));
    for (const char* refused : {"Type", "Sensor", "Developer", "Readonly"}) {
        EXPECT_FALSE(parse(console, gain + "\\" + refused)->set("1")) << refused;
        EXPECT_FALSE(parse(console, gain + "\\" + refused)->setRelative("1")) << refused;
    }

    // The built-in attributes under "AT", with their model names.
    EXPECT_EQ(names(list(console, gain + "\\AT")),
              (std::vector<std::string>{"..", "StepSize", "Min", "Max", "Instance_Name", "Flags", "Default",
                                        "Instance_Flags"}));
    EXPECT_EQ(get(console, gain + "\\AT\\Instance_Name"), "\"Gain\"");
    // The write goes to the default of the parameter, and reading the same element back shows it.
    EXPECT_TRUE(parse(console, gain + "\\AT\\Default")->set("2"));
    EXPECT_EQ(get(console, gain + "\\AT\\Default"), "\"2\"");
}

TEST_F(ConsoleTest, ListingsShowWhatLiesBelowEachElement)
{
    auto device = build("T4");
    Console console(device->getModelInterface(), false);
    const Listing gain = list(console, R"(\\Audio\User\Gain)");
    EXPECT_EQ(gain.front(), (std::pair<std::string, std::string>{"..", ""}));
    EXPECT_EQ(valueOf(gain, "Group 1"), "");
    // The names are kept in a variable because the two iterators below must come from the same
    // vector.
    const std::vector<std::string> gainNames = names(gain);
    EXPECT_EQ(std::vector<std::string>(gainNames.end() - 3, gainNames.end()),
              (std::vector<std::string>{"PA", "EX", "AT"}));
    // The DA category shows up in listings once this is switched on, and then as the last entry.
    console.setShowDeviceAbstractions(true);
    EXPECT_EQ(names(list(console, R"(\\Audio\User\Gain)")).back(), "DA");

    const Listing parameters = list(console, R"(\\Audio\User\Gain\PA)");
    EXPECT_EQ(valueOf(parameters, "Polarity"), "Not Inverted");
    EXPECT_EQ(valueOf(parameters, "Mute"), "UnMuted");
    EXPECT_EQ(parameters.back().first, "*");
    parameterAt(*device, "/Audio/User/Gain/Polarity")->setEnabled(false, internalCaller);
    // Disabled parameters get their mark only with this setting; the value in front of the mark
    // stays the same.
    console.setMarkDisabled(true);
    EXPECT_EQ(valueOf(list(console, R"(\\Audio\User\Gain\PA)"), "Polarity"), "Not Inverted *DISABLED*");

    const Listing mute = list(console, R"(\\Audio\User\Gain\PA\Mute)");
    EXPECT_EQ(names(mute),
              (std::vector<std::string>{"..", "String", "Number", "Norm", "Variant", "*", "StepSize", "Min", "Max",
                                        "Sensor", "Readonly", "Enabled", "Type", "EN", "AT"}));
    EXPECT_EQ(valueOf(mute, "String"), "UnMuted");
    // The combined entry is the four forms joined by single spaces, in the order text, number,
    // normalised value and variant.
    EXPECT_EQ(valueOf(mute, "*"), valueOf(mute, "String") + " " + valueOf(mute, "Number") + " " +
                                      valueOf(mute, "Norm") + " " + valueOf(mute, "Variant"));

    const Listing enums = list(console, R"(\\Audio\User\PEQ\Band 1\PA\Type\EN)");
    // Index 0 is the ".." entry, so the enumeration texts start at 1, with their number as the
    // value.
    EXPECT_EQ(enums.at(1), (std::pair<std::string, std::string>{"Bell", "0"}));
    EXPECT_EQ(enums.at(2).second, "1");

    const Listing all = list(console, R"(\\Audio\User\Gain\PA\*)");
    EXPECT_EQ(names(all), (std::vector<std::string>{"..", "String", "Number", "Norm", "Variant", "*"}));

    const Listing attributes = list(console, R"(\\Audio\AT)");
    EXPECT_EQ(valueOf(attributes, "Class_Name"), "tavrin.odalin.audio2ch");
    EXPECT_EQ(get(console, R"(\\Audio\AT\Instance_Name)"), "\"Audio\"");
    // The next read uses the same path, so writing this attribute does not change the name under
    // which the path finds the object.
    EXPECT_TRUE(parse(console, R"(\\Audio\AT\Instance_Name)")->set("Sound"));
    EXPECT_EQ(get(console, R"(\\Audio\AT\Instance_Name)"), "\"Sound\"");
}

TEST_F(ConsoleTest, DevicesModeNamesTheOwnDeviceAndOthersByName)
{
    auto device = build("T4");
    auto second = std::make_unique<Device>(context.get(), 2, "QuentaRoot", "Second");
    // The second device needs a tree of its own, because the paths below "Second" are resolved in
    // it.
    applyDesignRoot(design("B2"), *second, ClientMask);
    Console console(device->getModelInterface(), false);
    console.setDevicesMode(true);
    // In this mode an empty path stands for the list of devices, and the console's own device is
    // called "this" whatever its real name is.
    EXPECT_EQ(names(list(console, "")), (std::vector<std::string>{"this"}));
    console.addDevice(second->getModelInterface());
    EXPECT_EQ(names(list(console, "")), (std::vector<std::string>{"this", "Second"}));

    auto* own = dynamic_cast<RootPathElement*>(parse(console, "this"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getName(), "this");
    // The own device starts above its main object, at object id 0, so its paths name "Node" before
    // anything else. Another device starts at its main object, id 1, and the paths below "Second"
    // skip that name.
    EXPECT_EQ(own->getAddress().objectId, 0);
    EXPECT_EQ(names(list(console, R"(this\EX)")), (std::vector<std::string>{"..", "bump"}));
    EXPECT_EQ(valueOf(list(console, R"(this\EX)"), "bump"), "Null (String parameter, Long mult)");
    EXPECT_EQ(get(console, R"(this\Node\configuration\device\PA\model)"), "\"ARRAY-MODEL-A\"");

    auto* other = dynamic_cast<RootPathElement*>(parse(console, "Second"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getAddress().objectId, 1);
    EXPECT_EQ(other->getDeviceId(), 2u);
    EXPECT_EQ(get(console, R"(Second\configuration\device\PA\model)"), "\"SUB-MODEL-A\"");
    EXPECT_EQ(parseError(console, "Nobody"), "Device not found");
    // Looking up a device by id fails with the same text as looking it up by name.
    EXPECT_EQ(thrownText([&] { console.findDevice(99); }), "Device not found");
}

// ---- copies and leaves ----

TEST_F(ConsoleTest, EveryElementKindCopiesIntoAnotherPathAsAnEqualElement)
{
    auto device = build("T4");
    Console console(device->getModelInterface(), false);
    const std::string gain = R"(\\Audio\User\PEQ\Band 1\PA\Gain)";
    // The paths cover the root, a nested object, the categories, a parameter, its value forms,
    // enumeration texts, and attributes of both objects and parameters, so that each of these
    // elements passes through copyInto.
    const std::string copied[] = {
        R"(\\)",
        R"(\\Audio\User)",
        R"(\\Audio\User\Gain\PA)",
        R"(\\Audio\User\Gain\PA\*)",
        R"(\\Audio\User\Gain\PA\*\Number)",
        gain,
        gain + "\\Number",
        gain + "\\StepSize",
        gain + "\\AT",
        gain + "\\AT\\Default",
        R"(\\Audio\User\PEQ\Band 1\PA\Type\EN)",
        R"(\\Audio\AT)",
        R"(\\Audio\AT\Class_Name)",
    };
    for (const std::string& text : copied)
        expectCopiesEqual(console, text);

    // The devices, a device's root and its commands.
    Console devices(device->getModelInterface(), false);
    devices.setDevicesMode(true);
    // The empty text is a real case here: in devices mode it still leaves an element on the path,
    // the list of devices.
    for (const char* text : {"", "this", R"(this\EX)", R"(this\EX\bump)"})
        expectCopiesEqual(devices, text);

    // Without categories the members sit right below their object.
    console.setCategoryTokens(false);
    expectCopiesEqual(console, R"(\\Audio\User\Gain\Mute)");
    expectCopiesEqual(console, R"(\\Audio\Class_Name)");
}

TEST_F(ConsoleTest, LeafElementsRefuseEveryChild)
{
    auto device = build("T4");
    Console console(device->getModelInterface(), false);
    Console devices(device->getModelInterface(), false);
    devices.setDevicesMode(true);
    // A leaf carries its console because the same text resolves differently in devices mode.
    struct Leaf {
        Console* console;
        const char* path;
    };
    // The leaves are an object attribute, a parameter attribute, a value form, a form below "*"
    // and a command. Each path adds one token to a valid one, so the failure must come from the
    // leaf itself.
    const Leaf leaves[] = {
        {&console, R"(\\Audio\AT\Class_Name\More)"},
        {&console, R"(\\Audio\User\PEQ\Band 1\PA\Gain\AT\Default\More)"},
        {&console, R"(\\Audio\User\PEQ\Band 1\PA\Gain\Number\More)"},
        {&console, R"(\\Audio\User\Gain\PA\*\String\More)"},
        {&devices, R"(this\EX\bump\More)"},
    };
    for (const Leaf& leaf : leaves)
        EXPECT_EQ(parseError(*leaf.console, leaf.path), "Child not found") << leaf.path;
}

// ---- subscriptions and one-shot reads ----

TEST_F(ConsoleTest, SubscriptionsReportChangesOnceEach)
{
    auto device = build("T4");
    // The true makes the console keep its output lines, which takeOutput returns below.
    Console console(device->getModelInterface(), true);
    ParameterBase* polarity = parameterAt(*device, "/Audio/User/Gain/Polarity");
    // This local name hides the fixture's path inside the test, but parse still fills the member.
    const std::string path = R"(\\Audio\User\Gain\PA\Polarity)";
    parse(console, path)->subscribe("pol", false, "");
    parse(console, path)->subscribe("again", false, ""); // the same key: no second callback
    // Subscriptions are keyed by the element and not by the name given, so "again" neither adds an
    // entry nor replaces "pol".
    EXPECT_EQ(console.getSubscriptions().size(), 1u);
    std::string described;
    console.getSubscriptions().begin()->second->describe(described);
    EXPECT_EQ(described, "Console callback pol");

    polarity->setText("Inverted", internalCaller, true, false);
    polarity->setText("Inverted", internalCaller, true, false);                // unchanged: not reported
    parameterAt(*device, Mute)->setText("Muted", internalCaller, true, false); // another parameter
    // takeOutput also empties the list, so each comparison in this test sees just the lines added
    // since the one before.
    EXPECT_EQ(console.takeOutput(), (Lines{"pub \"pol\" \"Inverted\"\n"}));

    // A change of the enabled state arrives as a "set" line with the full path of the Enabled
    // element, not under the name "pol".
    polarity->setEnabled(false, internalCaller);
    EXPECT_EQ(console.takeOutput(), (Lines{R"(set "\\Audio\User\Gain\PA\Polarity\Enabled" "false")"
                                           "\n"}));

    // A value element reports its own form; all parameters report with their paths.
    parse(console, path + R"(\Number)")->subscribe("n", false, "");
    // A subscription to "*" does not report under its own name "all". Its lines carry the path of
    // the parameter that changed, since many parameters share one callback.
    parse(console, R"(\\Audio\User\Gain\PA\*)")->subscribe("all", false, "");
    polarity->setText("Not Inverted", internalCaller, true, false);
    // Callbacks of every parameter hear of a change before those of the one parameter.
    EXPECT_EQ(console.takeOutput(), (Lines{R"(pub "\\Audio\User\Gain\PA\Polarity" "Not Inverted")"
                                           "\n",
                                           "pub \"pol\" \"Not Inverted\"\n", "pub \"n\" \"0\"\n"}));
    parse(console, R"(\\Audio\User\Gain\PA\*\Number)")->subscribe("numbers", false, "");
    // The parameter lies in Group 3, a child of Gain, so this shows that "*" also covers the
    // objects below the one it was subscribed on. Both "*" subscriptions report, the second with
    // "\Number" added to the path.
    parameterAt(*device, "/Audio/User/Gain/Group 3/Actual Level")->setNumeric(-2.0, internalCaller, true, false);
    EXPECT_EQ(console.takeOutput(), (Lines{R"(pub "\\Audio\User\Gain\Group 3\PA\Actual Level" "-2.00 dB")"
                                           "\n",
                                           R"(pub "\\Audio\User\Gain\Group 3\PA\Actual Level\Number" "-2")"
                                           "\n"}));

    // Ending a subscription needs no name: an element parsed from the same path finds the entry by
    // its key.
    parse(console, path)->unsubscribe();
    parse(console, path + R"(\Number)")->unsubscribe();
    parse(console, R"(\\Audio\User\Gain\PA\*)")->unsubscribe();
    parse(console, R"(\\Audio\User\Gain\PA\*\Number)")->unsubscribe();
    EXPECT_TRUE(console.getSubscriptions().empty());
    // A real change after the last unsubscribe proves that no callback is left on the parameter.
    polarity->setText("Inverted", internalCaller, true, false);
    EXPECT_TRUE(console.takeOutput().empty());
}

TEST_F(ConsoleTest, HeldSubscriptionsLetTheFirstChangeOutAndKeepTheLatestForTheFlush)
{
    auto device = build("T4");
    Console console(device->getModelInterface(), true);
    ParameterBase* frequency = parameterAt(*device, "/Audio/User/PEQ/Band 2/Frequency");
    ConsolePathElement* element = parse(console, R"(\\Audio\User\PEQ\Band 2\PA\Frequency)");
    // The true asks for holding: the first change goes out and later ones wait for flush. The
    // element is kept across the test, which works because nothing else is parsed in between.
    element->subscribe("f", true, ".0fU");
    // 100 is sent at once, 200 is held and then overwritten by 300, so the flush has a single
    // value to send.
    for (double value : {100.0, 200.0, 300.0})
        frequency->setNumeric(value, internalCaller, true, false);
    EXPECT_EQ(console.takeOutput(), (Lines{"pub \"f\" \"100.00 Hz\"\n"}));
    element->flush();
    EXPECT_EQ(console.takeOutput(), (Lines{"pub \"f\" \"300.00 Hz\"\n"}));
    element->flush(); // nothing held: the next change goes out at once
    EXPECT_TRUE(console.takeOutput().empty());
    frequency->setNumeric(400.0, internalCaller, true, false);
    EXPECT_EQ(console.takeOutput(), (Lines{"pub \"f\" \"400.00 Hz\"\n"}));
}

TEST_F(ConsoleTest, AsynchronousGetsReportOnceEachTime)
{
    auto device = build("T4");
    Console console(device->getModelInterface(), true);
    ParameterBase* polarity = parameterAt(*device, "/Audio/User/Gain/Polarity");
    std::string out;
    // An asynchronous get leaves out empty and answers with a "get" line under the given name.
    parse(console, R"(\\Audio\User\Gain\PA\Polarity)")->get("p", true, out, "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(console.takeOutput(), (Lines{"get \"p\" \"Not Inverted\"\n"}));
    // The request has been answered, so a later change must not produce another line.
    polarity->setText("Inverted", internalCaller, true, false);
    EXPECT_TRUE(console.takeOutput().empty());
    parse(console, R"(\\Audio\User\Gain\PA\Polarity)")->get("p", true, out, "");
    EXPECT_EQ(console.takeOutput(), (Lines{"get \"p\" \"Inverted\"\n"}));
    // Both requests were for the same element and share one entry, so repeated reads do not pile
    // up.
    EXPECT_EQ(console.getPendingGets().size(), 1u);
    parse(console, R"(\\Audio\User\Gain\PA\Polarity\Number)")->get("n", true, out, "");
    EXPECT_EQ(console.takeOutput(), (Lines{"get \"n\" \"1\"\n"}));
    // A subscriber with changes only does not hear the report.
    parse(console, R"(\\Audio\User\Gain\PA\Polarity)")->subscribe("s", false, "");
    // Asking for a report makes the parameter notify, but the subscription "s" waits for changes
    // and must stay silent.
    parse(console, R"(\\Audio\User\Gain\PA\Polarity)")->get("p", true, out, "");
    EXPECT_EQ(console.takeOutput(), (Lines{"get \"p\" \"Inverted\"\n"}));
}

TEST_F(ConsoleTest, AttributeSubscriptionsAndCallbacksOfObjectsThatGo)
{
    auto device = build("T4");
    // The console is held by pointer because the end of the test destroys it while the device
    // lives on.
    auto console = std::make_unique<Console>(device->getModelInterface(), true);
    parse(*console, R"(\\Audio\AT\Instance_Name)")->subscribe("name", false, "");
    parse(*console, R"(\\Audio\AT\Class_Name)")->subscribe("class", false, "");
    ModelObject* audio = objectAt(*device, "/Audio");
    // Attribute 1 is the instance name, so "name" reports and "class", on another attribute of the
    // same object, does not.
    audio->setAttribute(1, AnyValue("Renamed"), internalCaller);
    objectAt(*device, "/Audio/User")->setAttribute(1, AnyValue("Other"), internalCaller); // another object
    EXPECT_EQ(console->takeOutput(), (Lines{R"(set "\\Audio\AT\Instance_Name" "Renamed")"
                                            "\n"}));

    // The watched object goes: the subscriptions end, each saying so.
    std::string nothing;
    // The finished request leaves its entry on Mute, which the removal of Gain below has to clear
    // away.
    parse(*console, R"(\\Audio\User\Gain\PA\Mute)")->get("m", true, nothing, "");
    // Drops the answer to the get, so that the lines compared later come from the removals alone.
    console->takeOutput();
    objectAt(*device, "/Audio/User")->removeObject(objectAt(*device, "/Audio/User/Gain")->getObjectId());
    EXPECT_TRUE(console->getPendingGets().empty());
    // Both subscriptions watch Audio itself, so they end with it, in the order they were made. The
    // comparison also shows that the removal of Gain before it wrote no line.
    device->getMainObject()->removeObject(audio->getObjectId());
    EXPECT_EQ(console->takeOutput(), (Lines{"unsub \"name\"\n", "unsub \"class\"\n"}));
    EXPECT_TRUE(console->getSubscriptions().empty());

    // Without kept output they end silently; a console that goes first takes its callbacks along.
    QuentaConsole quiet(device->getModelInterface(), false);
    parse(quiet, "/Speaker/Class_Name")->subscribe("c", false, "");
    // The count proves that the callback is registered with the object, which is what the removal
    // below has to undo.
    EXPECT_EQ(objectAt(*device, "/Speaker")->getCallbackCount(), 1u);
    device->getMainObject()->removeObject(objectAt(*device, "/Speaker")->getObjectId());
    EXPECT_TRUE(quiet.getSubscriptions().empty());
    EXPECT_TRUE(quiet.getOutputLines().empty());
    parse(*console, R"(\\Meters\PA\Input Level)")->subscribe("level", false, "");
    // Destroying the console must take its callback off the model; otherwise the next change on
    // Meters would call into a console that is gone.
    console.reset();
    EXPECT_EQ(objectAt(*device, "/Meters")->getCallbackCount(), 0u);
}

// ---- the protocol console and the path utilities ----

TEST(ConsoleValueKindTest, EveryKindHasItsElementNameAndTheCallbackKindsNone)
{
    // The forms below "*" have the same names as those of a single parameter, so a name alone does
    // not identify a kind. The last two rows lie just outside the range and must give an empty
    // name.
    const std::pair<std::int32_t, const char*> kinds[] = {
        {ConsoleValueKind::Attribute, ""},
        {ConsoleValueKind::Parameter, ""},
        {ConsoleValueKind::String, "String"},
        {ConsoleValueKind::Number, "Number"},
        {ConsoleValueKind::Norm, "Norm"},
        {ConsoleValueKind::Variant, "Variant"},
        {ConsoleValueKind::All, "*"},
        {ConsoleValueKind::Min, "Min"},
        {ConsoleValueKind::Max, "Max"},
        {ConsoleValueKind::Enabled, "Enabled"},
        {ConsoleValueKind::Step, "StepSize"},
        {ConsoleValueKind::Type, "Type"},
        {ConsoleValueKind::Sensor, "Sensor"},
        {ConsoleValueKind::AllParameters, ""},
        {ConsoleValueKind::AllString, "String"},
        {ConsoleValueKind::AllNumber, "Number"},
        {ConsoleValueKind::AllNorm, "Norm"},
        {ConsoleValueKind::AllVariant, "Variant"},
        {ConsoleValueKind::AllForms, "*"},
        {ConsoleValueKind::Developer, "Developer"},
        {ConsoleValueKind::Readonly, "Readonly"},
        {ConsoleValueKind::Readonly + 1, ""},
        {-2, ""},
    };
    for (const auto& [kind, name] : kinds)
        EXPECT_EQ(ParameterValuePathElement::kindName(kind), name) << kind;
}

// The same elements as above are used through the protocol's syntax. It has no category tokens or
// value forms: parameters and attributes sit directly below their owner, and "min" replaces "Min".
TEST_F(ConsoleTest, TheProtocolConsoleUsesSlashesLowerCaseAttributesAndNoQuotes)
{
    auto device = build("P8");
    QuentaConsole console(device->getModelInterface(), true);
    console.setShowDeviceAbstractions(true);
    EXPECT_EQ(console.getMode(), 8u);

    EXPECT_EQ(parse(console, "/")->getName(), "Root");
    EXPECT_NE(dynamic_cast<ParameterPathElement*>(parse(console, "/Audio/User/Gain/Polarity")), nullptr);
    EXPECT_NE(dynamic_cast<ParameterPathElement*>(parse(console, "Audio/User/Gain/Polarity")), nullptr);
    auto* minimum =
        dynamic_cast<ParameterAttribValuePathElement*>(parse(console, "/Audio/User/Gain/Actual Total Level/min"));
    ASSERT_NE(minimum, nullptr);
    EXPECT_EQ(minimum->getName(), "min");
    // The two refusals mark the border to the other syntax: the capitalised attribute and the
    // value form "String" both exist there but not here.
    EXPECT_EQ(parseError(console, "/Audio/User/Gain/Polarity/Min"), "Attribute not found");
    EXPECT_EQ(parseError(console, "/Audio/User/Gain/Polarity/String"), "Attribute not found");

    const Listing level = list(console, "/Audio/User/Gain/Actual Total Level");
    EXPECT_EQ(names(level), (std::vector<std::string>{"..", "stepsize", "min", "max", "flags"}));
    EXPECT_EQ(valueOf(level, "min"), "-100");
    EXPECT_EQ(valueOf(level, "max"), "20");
    EXPECT_EQ(valueOf(level, "stepsize"), "0.1");
    EXPECT_EQ(get(console, "/Audio/User/Gain/Actual Total Level/max"), "20");
    EXPECT_TRUE(parse(console, "/Audio/User/Gain/Actual Total Level/min")->set("-50"));
    EXPECT_EQ(get(console, "/Audio/User/Gain/Actual Total Level/min"), "-50");
    const std::string sensorFlags = get(console, "/Meters/Input Level/flags");
    EXPECT_EQ(sensorFlags.front(), '[');
    EXPECT_EQ(sensorFlags.back(), ']');
    // A sensor's flags start with "sen" and "ro". Only this prefix is fixed, so further flags may
    // follow without breaking the test.
    EXPECT_EQ(sensorFlags.rfind("[sen,ro,", 0), 0u) << sensorFlags;
    // The flags are the model's; a write changes nothing.
    parse(console, "/Meters/Input Level/flags")->set("[]");
    EXPECT_EQ(get(console, "/Meters/Input Level/flags"), sensorFlags);

    // An object lists its children, attributes, parameters and commands side by side.
    const Listing gain = list(console, "/Audio/User/Gain");
    // Child objects are marked with "<CHILD>" because they share one listing with attributes and
    // parameters; the other console leaves their value empty.
    EXPECT_EQ(valueOf(gain, "Group 1"), "<CHILD>");
    EXPECT_EQ(valueOf(gain, "Class_Name"), "tavrin.odalin.volumemute");
    EXPECT_EQ(valueOf(gain, "Polarity"), "Not Inverted");
    EXPECT_EQ(valueOf(gain, ".."), "");

    EXPECT_EQ(get(console, "/Audio/User/Gain/Polarity"), "Not Inverted");
    EXPECT_TRUE(parse(console, "/Audio/User/Gain/Polarity")->set("Inverted"));
    EXPECT_EQ(textAt(*device, "/Audio/User/Gain/Polarity"), "Inverted");
    parse(console, "/Audio/User/Gain/Polarity")->subscribe("pol", false, "");
    parse(console, "/Audio/User/Gain/Polarity")->set("Not Inverted");
    // Neither the name nor the value is quoted, although the value contains a space.
    EXPECT_EQ(console.takeOutput(), (Lines{"pub pol Not Inverted\n"}));
}

TEST_F(ConsoleTest, PathUtilitiesFindParametersAndTellPathKinds)
{
    auto device = build("F6");
    QuentaPathUtils paths(device.get());
    EXPECT_EQ(paths.findParameter(Mute), parameterAt(*device, Mute));
    EXPECT_EQ(paths.findParameter("/configuration/device/model"), parameterAt(*device, "/configuration/device/model"));
    // The path resolves, but to an object, and the cast to a parameter element fails with
    // bad_cast. A path that does not resolve ends in ConsoleException instead, so a caller can
    // tell the two apart.
    EXPECT_THROW(paths.findParameter("/Audio/User"), std::bad_cast);
    EXPECT_THROW(paths.findParameter("/Audio/Nothing"), ConsoleException);
    // 2 means a parameter, 1 an object and 0 anything else. Paths that cannot be resolved give 0
    // here rather than an exception, and the leading slash is optional.
    const std::pair<const char*, int> kinds[] = {
        {"/Audio/User/Gain/Mute", 2},
        {"/Audio/User", 1},
        {"/", 1},
        {"/Audio/Nothing", 0},
        {"/Audio/User/Gain/Mute/min", 0},
        {"/Audio//User", 0},
        {"Audio/User/Gain/Mute", 2},
    };
    for (const auto& [text, kind] : kinds)
        EXPECT_EQ(paths.getPathKind(text), kind) << text;
}

// ---- the model interface ----

// Records the operations a model interface hands it.
class RecordingHook : public ModelInterfaceDebugAssertion {
public:
    void check(const char* operation, const LocalObjectAddress& address) override
    {
        // Only the object id is noted, so the expected texts have the form "lookupMember 1" and
        // say nothing about the member.
        calls.push_back(std::string(operation) + " " + std::to_string(address.objectId));
    }
    std::vector<std::string> calls;
};

TEST_F(ConsoleTest, AHookSeesEveryModelInterfaceCallAndControlsHaveTheirSizes)
{
    ClassBuildTest::registerSpeakerClasses(context.get());
    auto device = ClassBuildTest::makeDevice(context.get());
    ModelObject* main = ClassBuildTest::buildMain(*device, "test.speaker", nullptr);
    // The block is created by hand with eight channels, to have a control whose size is known and
    // differs from the default of one element.
    std::unique_ptr<DeviceAbstraction> sinks = device->getDeviceAbstractionFactory().create(
        "SystemSinks", 0x30, "Sinks", nullptr, main, {{"channels", AnyValue(8u)}});
    // The channel count is applied before the dimensions, as the size of 8 by 1 expected below
    // depends on it.
    sinks->applyMeta({{"channels", AnyValue(8u)}});
    sinks->applyMetaDimensions();
    sinks->setParent(main);
    // The true hands the block over to main. The unique_ptr lets go only afterwards with release,
    // so that the block is not deleted twice.
    main->addDeviceAbstraction(0x30, "Sinks", sinks.get(), true);
    sinks.release();

    RecordingHook hook;
    ModelInterface model(device.get(), &hook);
    EXPECT_EQ(model.getControlSize(LocalObjectAddress(LocalObjectAddress(1), 0x30), 1, internalCaller),
              DAParameterIndex(8, 1));
    // This console works through the hooked interface, so its lookups are recorded too. It is
    // declared after the model and the hook and is therefore destroyed before them.
    QuentaConsole console(&model, false);
    parse(console, "/Master Gain");
    // Resolving "/Master Gain" costs a single call, a member lookup on object 1, and it follows
    // the size query made directly.
    EXPECT_EQ(hook.calls, (std::vector<std::string>{"getControlSize 1", "lookupMember 1"}));

    // The default hook changes nothing.
    ModelInterface plain(device.get());
    EXPECT_EQ(plain.getParameterName(LocalObjectAddress(LocalObjectAddress(1), 1), internalCaller), "Master Gain");
}

TEST_F(ConsoleTest, BlocksAndTheirControlsListByElement)
{
    ClassBuildTest::registerSpeakerClasses(context.get());
    auto device = ClassBuildTest::makeDevice(context.get());
    auto grid = std::make_unique<DeviceAbstractionInterface>("Grid");
    // The row has 4 by 1 elements that start at 0.5. The square below has 2 by 2 starting at 1,
    // and the single control one element at 2.5, which covers the three ways a control is listed.
    grid->addDefinition(std::make_unique<DAParameterDefinition<float>>(1, "row", 0, -10.0f, 10.0f, 0.5f, 4, 1, "", ""));
    grid->addDefinition(
        std::make_unique<DAParameterDefinition<float>>(2, "square", 0, -10.0f, 10.0f, 1.0f, 2, 2, "", ""));
    grid->addDefinition(
        std::make_unique<DAParameterDefinition<float>>(3, "single", 0, -10.0f, 10.0f, 2.5f, 1, 1, "", ""));
    device->getDeviceAbstractionFactory().registerInterface(std::move(grid));
    ModelObject* main = ClassBuildTest::buildMain(*device, "test.speaker", nullptr);
    std::unique_ptr<DeviceAbstraction> block =
        device->getDeviceAbstractionFactory().create("Grid", 0x40, "Grid", nullptr, main, {});
    block->setParent(main);
    main->addDeviceAbstraction(0x40, "Grid", block.get(), true);
    // One element gets a value different from the rest, so a listing that mixed up the indices
    // would show the 7 in the wrong place.
    block->setControlValue(2, 7.0, DAParameterIndex(1, 1));
    block.release();

    Console console(device->getModelInterface(), false);
    console.setShowDeviceAbstractions(true);
    EXPECT_EQ(names(list(console, R"(\\DA)")), (std::vector<std::string>{"..", "Inputs", "Grid"}));
    // A control with several elements shows its extents, while one with a single element shows the
    // value directly. Unlike the other listings, this one has no ".." entry.
    EXPECT_EQ(list(console, R"(\\DA\Grid)"), (Listing{{"row", "[4][1]"}, {"square", "[2][2]"}, {"single", "2.5"}}));
    EXPECT_EQ(list(console, R"(\\DA\Grid\row)"),
              (Listing{{"[0]", "0.5"}, {"[1]", "0.5"}, {"[2]", "0.5"}, {"[3]", "0.5"}}));
    auto* square = dynamic_cast<DAParamPathElement*>(parse(console, R"(\\DA\Grid\square)"));
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->getExtents(), DAParameterIndex(2, 2));
    // The first index runs fastest, and the second, in braces, appears only when the control has
    // two dimensions. The 7 written at (1, 1) is therefore the last entry.
    EXPECT_EQ(list(console, R"(\\DA\Grid\square)"),
              (Listing{{"[0]{0}", "1"}, {"[1]{0}", "1"}, {"[0]{1}", "1"}, {"[1]{1}", "7"}}));
    // Unknown controls and anything below a control push nothing.
    EXPECT_EQ(parse(console, R"(\\DA\Grid\nothing)")->getName(), "Grid");
    // A surplus token is ignored without an exception, so the last element stays the control. Code
    // that needs an exact match has to look at the element it gets.
    EXPECT_EQ(parse(console, R"(\\DA\Grid\square\anything)")->getName(), "square");
    for (const char* text : {R"(\\DA)", R"(\\DA\Grid)", R"(\\DA\Grid\row)", R"(\\DA\Grid\square)"})
        expectCopiesEqual(console, text);

    // Without categories a block is a member of its object like any other.
    QuentaConsole quenta(device->getModelInterface(), false);
    quenta.setShowDeviceAbstractions(true);
    EXPECT_NE(dynamic_cast<DaPathElement*>(parse(quenta, "/Grid")), nullptr);
    expectCopiesEqual(quenta, "/Grid");
    EXPECT_EQ(valueOf(list(quenta, "/"), "Grid"), "");
    EXPECT_EQ(valueOf(list(quenta, "/"), "Ch_1_Amp"), "<CHILD>");
}

// ---- secrets ----

TEST_F(ConsoleTest, APasswordNeverShowsInClear)
{
    ModelObjectStructure secret(context.get());
    // The factory value is a secret of its own. Together with the value set below and the one
    // written through the console, three different words must stay hidden.
    ClassBuildTest::adopt(secret,
                          ClassBuildTest::parameter<MString>(context.get(), 1, "tavrin.common.password", "Password",
                                                             MString(), MString(), MString("factory-word"), MString()));
    ClassBuildTest::adopt(secret,
                          ClassBuildTest::parameter<MString>(context.get(), 2, "tavrin.common.string", "Name",
                                                             MString(), MString(), MString("plain"), MString()));
    context->getClassRegistry()->registerClass("test.secret", secret);
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    DesignDevice design;
    design.instance = ConfigObjectInstance(1, "test.secret", "Node", "", ModelObjectSettings());
    applyDesignRoot(design, device);
    ParameterBase* password = device.getMainObject()->getParameter("Password", internalCaller);
    password->setText("hunter2", internalCaller, true, false);

    Console console(device.getModelInterface(), true);
    // Collects what the consoles return or report, so that one loop at the end can search all of
    // it for the three words.
    std::vector<std::string> shown;
    // The forms include the limits and the default attribute, because the default would give away
    // the factory value even when the current value is masked.
    for (const char* form :
         {"", R"(\String)", R"(\Number)", R"(\Norm)", R"(\Variant)", R"(\*)", R"(\Min)", R"(\Max)", R"(\AT\Default)"})
        shown.push_back(get(console, std::string(R"(\\PA\Password)") + form));
    for (const auto& [name, value] : list(console, R"(\\PA)"))
        shown.push_back(name + "=" + value);
    for (const auto& [name, value] : list(console, R"(\\PA\Password)"))
        shown.push_back(name + "=" + value);
    for (const auto& [name, value] : list(console, R"(\\PA\Password\AT)"))
        shown.push_back(name + "=" + value);
    QuentaConsole quenta(device.getModelInterface(), true);
    shown.push_back(get(quenta, "/Password"));
    for (const auto& [name, value] : list(quenta, "/"))
        shown.push_back(name + "=" + value);

    // The subscriptions are made before the write further down, so the new password passes through
    // each kind of report.
    parse(console, R"(\\PA\Password)")->subscribe("p", false, "");
    parse(console, R"(\\PA\Password\Variant)")->subscribe("v", false, "");
    parse(console, R"(\\PA\*)")->subscribe("all", false, "");
    parse(console, R"(\\PA\*\*)")->subscribe("forms", false, "");
    parse(quenta, "/Password")->subscribe("q", false, "");
    std::string out;
    parse(console, R"(\\PA\Password)")->get("once", true, out, "");
    // Writing through the console works; only showing is masked.
    EXPECT_TRUE(parse(console, R"(\\PA\Password)")->set("swordfish"));
    // The model itself still returns the real text to an internal caller, which proves that the
    // write arrived and was not replaced by the mask.
    EXPECT_EQ(password->getText(internalCaller, Console::defaultValueFormat(), false, true), "swordfish");
    for (const std::string& line : console.takeOutput())
        shown.push_back(line);
    for (const std::string& line : quenta.takeOutput())
        shown.push_back(line);

    // Guards against an empty collection, on which the loop below would pass without checking
    // anything.
    ASSERT_GT(shown.size(), 20u);
    for (const std::string& text : shown) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("swordfish"), std::string::npos) << text;
        EXPECT_EQ(text.find("factory-word"), std::string::npos) << text;
    }
    // The mask has a fixed length, so it does not reveal how long the password is. The quotes
    // around it come from the syntax of this console.
    EXPECT_EQ(get(console, R"(\\PA\Password)"), "\"***\"");
    EXPECT_EQ(get(quenta, "/Password"), "***");
    // Other texts show as they are.
    EXPECT_EQ(get(quenta, "/Name"), "plain");
}

TEST_F(ConsoleTest, AWriteOnlyParameterReportsWithoutFailingItsSet)
{
    ModelObjectStructure hidden(context.get());
    // WriteOnly is added to the default flags, so the parameter accepts values but refuses to show
    // them.
    ClassBuildTest::adopt(hidden,
                          ClassBuildTest::parameter<int>(context.get(), 1, "tavrin.common.number", "Code", 0, 100, 0, 1,
                                                         ParameterFlags::Default | ParameterFlags::WriteOnly));
    context->getClassRegistry()->registerClass("test.hidden", hidden);
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    DesignDevice design;
    design.instance = ConfigObjectInstance(1, "test.hidden", "Node", "", ModelObjectSettings());
    applyDesignRoot(design, device);

    QuentaConsole console(device.getModelInterface(), true);
    // The listing puts a fixed text in place of the value, so one unreadable parameter does not
    // make the whole listing fail.
    EXPECT_EQ(valueOf(list(console, "/"), "Code"), "Write Only");
    Console plain(device.getModelInterface(), true);
    parse(plain, R"(\\PA\*)")->subscribe("all", false, "");
    // The subscription turns this write into a report that cannot show the value. The set must
    // still succeed, and the report carries "Write Only" instead of 42.
    EXPECT_TRUE(parse(plain, R"(\\PA\Code)")->set("42"));
    EXPECT_EQ(plain.takeOutput(), (Lines{R"(pub "\\PA\Code" "Write Only")"
                                         "\n"}));
    // An internal caller may read the value, which confirms that 42 was stored.
    EXPECT_EQ(device.getMainObject()->getParameter("Code", internalCaller)->getNumeric(internalCaller, false, true),
              42.0);
}

} // namespace
