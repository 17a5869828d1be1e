// Parameter presets on a device model: content JSON and its value encodings, strict and
// tolerant loading, capture, recall order with the hold, and the periodic comparison.

#include "presets/preset.h"
#include "presets_test_support.h"
#include "values/valuetypes.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

using namespace PresetTest;

// Hears every parameter change of the device in order, with the value it then shows.
class ChangeRecorder : public DeviceListener {
public:
    void parameterChanged(Device*, ModelObject*, ParameterBase* parameter, std::uint8_t, const GlobalAddress&) override
    {
        changes.emplace_back(parameter->getPath(), parameter->getNumeric(internalCaller, false, true));
    }
    // Position of the first change of the path holding the value; -1 when there is none.
    int indexOf(const std::string& path, double value) const
    {
        // The values are compared exactly, which suits the whole numbers looked for here, such as
        // -6 or 1.
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i].first == path && changes[i].second == value)
                return static_cast<int>(i);
        return -1;
    }
    // Kept in the order of the calls, so comparing two positions tells which change came first. A
    // parameter changed twice, as the mute is during a hold, has two entries.
    std::vector<std::pair<std::string, double>> changes;
};

class ParameterPresetTest : public PresetDeviceTest {
protected:
    void SetUp() override
    {
        PresetDeviceTest::SetUp();
        build();
    }
    // Only sets the text; the entries come from loadText(), which is left to the test so that it
    // can choose strict or tolerant loading and check the result.
    std::unique_ptr<ParameterPreset> preset(const std::string& content)
    {
        auto made = std::make_unique<ParameterPreset>(device.get(), "P");
        made->setText(content);
        return made;
    }
};

TEST_F(ParameterPresetTest, EmptyObjectLoadsWithoutEntries)
{
    auto p = preset("{}");
    EXPECT_TRUE(p->loadText(false));
    EXPECT_TRUE(p->getEntries().empty());
    // An empty text counts as a preset without entries, just like an empty object.
    p->setText("");
    EXPECT_TRUE(p->loadText(false));
    // Tolerance does not reach the form of the content: broken JSON fails, and so does a
    // "parameters" member that is an object instead of an array.
    p->setText("{not json");
    EXPECT_FALSE(p->loadText(true));
    p->setText(R"({"parameters":{}})");
    EXPECT_FALSE(p->loadText(true));
}

TEST_F(ParameterPresetTest, CapturedValuesAreWrittenInTheirExactEncodings)
{
    // The values listed here only reserve the entries and are replaced by the capture. The member
    // "other" shows that saving keeps content the preset does not use.
    auto p = preset(R"({"other":[1],"parameters":[{"path":"/Ratio","value":0},{"path":"/Fine","value":0},)"
                    R"({"path":"/Count","value":0},{"path":"/Unsigned","value":0},{"path":"/Blob","value":""},)"
                    R"({"path":"/Label","value":""},{"path":"/Audio/User/Gain","value":0}]})");
    ASSERT_TRUE(p->loadText(false));
    ASSERT_EQ(p->getEntries().size(), 7u);
    // 0.1f and 0.1 are different numbers. Setting each in its own type lets the text below show
    // that neither passes through the precision of the other.
    parameterAt("/Ratio")->setAnyValue(AnyValue(0.1f), internalCaller, true, true);
    parameterAt("/Fine")->setAnyValue(AnyValue(0.1), internalCaller, true, true);
    set("/Count", -42);
    set("/Unsigned", 7);
    const unsigned char bytes[] = {0x00, 0xff, 0x10};
    parameterAt("/Blob")->setAnyValue(AnyValue(MBlock(bytes, 3)), internalCaller, true, true);
    setText("/Label", "a|b c");
    set("/Audio/User/Gain", 1.5);
    std::string version;
    // The order matters: storePreset() takes the values of the device into the entries, and
    // saveText() then writes the entries into the text that getText() returns.
    ASSERT_TRUE(p->storePreset("Parameter", "", "P", version, internalCaller));
    ASSERT_TRUE(p->saveText());
    // Floating point values are written as hexadecimal text, which loses no bits: 0x1.800000p+0 is
    // 1 + 8/16 = 1.5. A float gets six digits after the point and a double thirteen. The bytes 00
    // FF 10 become AP8Q in base64, and integers stay plain JSON numbers.
    EXPECT_EQ(p->getText(),
              R"({"other":[1],"parameters":[{"path":"/Ratio","value":"0x1.99999ap-4"},)"
              R"({"path":"/Fine","value":"0x1.999999999999ap-4"},{"path":"/Count","value":-42},)"
              R"({"path":"/Unsigned","value":7},{"path":"/Blob","value":"AP8Q"},)"
              R"({"path":"/Label","value":"a|b c"},{"path":"/Audio/User/Gain","value":"0x1.800000p+0"}]})");

    // Read back, every value is the very one captured.
    auto back = preset(p->getText());
    ASSERT_TRUE(back->loadText(false));
    const auto& entries = back->getEntries();
    ASSERT_EQ(entries.size(), 7u);
    // Plain equality, because a comparison with a tolerance would hide a lost last bit.
    EXPECT_EQ(entries[0].value.get<float>(), 0.1f);
    EXPECT_EQ(entries[1].value.get<double>(), 0.1);
    EXPECT_EQ(entries[2].value.toDouble(), -42);
    EXPECT_EQ(entries[3].value.toDouble(), 7);
    EXPECT_EQ(entries[4].value.get<MBlock>(), MBlock(bytes, 3));
    EXPECT_EQ(entries[5].value.get<MString>(), "a|b c");
    EXPECT_EQ(entries[6].value.get<float>(), 1.5f);
}

TEST_F(ParameterPresetTest, JsonNumbersAndBooleansConvertByTheParameterType)
{
    auto p = preset(R"({"parameters":[{"path":"/Count","value":2.6},{"path":"/Count","value":-2.5},)"
                    R"({"path":"/Count","value":true}]})");
    ASSERT_TRUE(p->loadText(false));
    const auto& entries = p->getEntries();
    // The same path three times gives three entries; duplicates are not merged.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].value.getValueType(), ValueType::Long);
    // 2.6 becomes 3 and -2.5 becomes -3, so values are rounded with halves going away from zero.
    // Cutting off the fraction would give 2 and -2.
    EXPECT_EQ(entries[0].value.toDouble(), 3);
    EXPECT_EQ(entries[1].value.toDouble(), -3);
    // A JSON boolean keeps its own type, although numbers for the same parameter become Long.
    EXPECT_EQ(entries[2].value.getValueType(), ValueType::Boolean);
}

TEST_F(ParameterPresetTest, UnusableValuesFailEvenTolerantLoads)
{
    for (const char* value : {"null", "[]", "{}", "[1]"}) {
        SCOPED_TRACE(value);
        auto p = preset(std::string(R"({"parameters":[{"path":"/Level","value":)") + value + "}]}");
        EXPECT_FALSE(p->loadText(true));
    }
    // In turn: a missing value, a missing path, a path that is not text, two elements that are not
    // objects, and two values that cannot be read as base64 text.
    for (const char* element : {R"({"path":"/Level"})", R"({"value":1})", R"({"path":3,"value":1})", "null", "[]",
                                R"({"path":"/Blob","value":"not base64!"})", R"({"path":"/Blob","value":3})"}) {
        SCOPED_TRACE(element);
        auto p = preset(std::string(R"({"parameters":[)") + element + "]}");
        EXPECT_FALSE(p->loadText(true));
    }
}

TEST_F(ParameterPresetTest, UnknownOrIneligiblePathsAreSkippedOnlyWhenTolerant)
{
    // The mute exists on the device but is not eligible for presets; the other two paths lead to
    // no parameter. All three are treated alike.
    const std::vector<std::string> paths = {"/Gone", "/Audio/User/Mute", "/Audio/Nothing/Here"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string content =
            R"({"parameters":[{"path":")" + path + R"(","value":1},{"path":"/Level","value":-6}]})";
        auto strict = preset(content);
        EXPECT_FALSE(strict->loadText(false));
        auto tolerant = preset(content);
        ASSERT_TRUE(tolerant->loadText(true));
        // Leaving out an entry marks the preset as modified at once, before anything changes on
        // the device.
        EXPECT_TRUE(tolerant->isModified());
        ASSERT_EQ(tolerant->getEntries().size(), 1u);
        EXPECT_EQ(tolerant->getEntries()[0].parameter, parameterAt("/Level"));
    }
}

// The object form names parameters by member; each must pass the same eligibility test as a
// parameter path, so a stored object entry cannot set what presets never hold.
TEST_F(ParameterPresetTest, ObjectPathEntriesApplyOnlyEligibleParameters)
{
    const std::string content = R"({"parameters":[{"path":"/Audio/User","value":{"Gain":-3,"Mute":1}}]})";
    auto strict = preset(content);
    EXPECT_FALSE(strict->loadText(false));
    auto tolerant = preset(content);
    ASSERT_TRUE(tolerant->loadText(true));
    // The object is taken apart on loading: the member Gain below /Audio/User becomes an entry of
    // its own for /Audio/User/Gain, and Mute is dropped.
    ASSERT_EQ(tolerant->getEntries().size(), 1u);
    EXPECT_EQ(tolerant->getEntries()[0].parameter, parameterAt("/Audio/User/Gain"));
    EXPECT_TRUE(tolerant->isModified());
    ASSERT_TRUE(tolerant->recallPreset("Parameter", "", "P", internalCaller));
    EXPECT_EQ(number("/Audio/User/Gain"), -3);
    // Would be 1 if the recall had applied the object as it is written in the text.
    EXPECT_EQ(number("/Audio/User/Mute"), 0);

    auto eligible = preset(R"({"parameters":[{"path":"/Audio/User","value":{"Gain":-4}}]})");
    EXPECT_TRUE(eligible->loadText(false));
    EXPECT_FALSE(preset(R"({"parameters":[{"path":"/Audio/User","value":{}}]})")->loadText(true));
}

TEST_F(ParameterPresetTest, PresetOfReadOnlyParametersNeverStoresOrPolls)
{
    auto p = preset(R"({"parameters":[{"path":"/Locked","value":1}]})");
    // Even strict loading accepts a read-only parameter; it is the capture that fails.
    ASSERT_TRUE(p->loadText(false));
    std::string version;
    EXPECT_FALSE(p->storePreset("Parameter", "", "P", version, internalCaller));
    // With a single entry, five polls are enough to reach it if read-only entries were compared.
    for (int i = 0; i < 5; ++i)
        p->pollChanges(100);
    EXPECT_FALSE(p->isModified());
}

TEST_F(ParameterPresetTest, RecallAppliesMuteRequiringValuesLastInsideOneHold)
{
    ChangeRecorder recorder;
    device->addListener(&recorder);
    // The value that needs the mute is listed first, so applying the entries in plain list order
    // would fail the checks below.
    auto p = preset(R"({"parameters":[{"path":"/Audio/Muted Level","value":-10},{"path":"/Level","value":-6},)"
                    R"({"path":"/Audio/User/Gain","value":-3}]})");
    ASSERT_TRUE(p->loadText(false));
    device->getMainObject()->setMarker(1);
    ASSERT_TRUE(p->recallPreset("Parameter", "", "P", internalCaller));
    device->removeListener(&recorder);

    const int level = recorder.indexOf("/Level", -6);
    const int gain = recorder.indexOf("/Audio/User/Gain", -3);
    const int muted = recorder.indexOf("/Audio/User/Mute", 1);
    const int mutedLevel = recorder.indexOf("/Audio/Muted Level", -10);
    const int released = recorder.indexOf("/Audio/User/Mute", 0);
    // indexOf() gives -1 for a change that never came, and -1 would pass as "earlier" in the
    // comparisons below. Once level and gain are known to be present, the chain forces the later
    // positions above zero as well.
    ASSERT_GE(level, 0);
    ASSERT_GE(gain, 0);
    // Expected sequence: /Level to -6, the gain to -3, the mute to 1, the muted level to -10, the
    // mute back to 0.
    EXPECT_LT(level, gain);
    EXPECT_LT(gain, muted);
    EXPECT_LT(muted, mutedLevel);
    EXPECT_LT(mutedLevel, released);
    EXPECT_EQ(device->getHoldCount(), 0);
    EXPECT_EQ(number("/Audio/User/Mute"), 0);
    // The enforcement marker is back as it was.
    EXPECT_EQ(device->getMainObject()->getMarker(), 1);
}

TEST_F(ParameterPresetTest, RecallWithoutMuteRequiringValuesTakesNoHold)
{
    ChangeRecorder recorder;
    device->addListener(&recorder);
    auto p = preset(R"({"parameters":[{"path":"/Level","value":-6}]})");
    ASSERT_TRUE(p->loadText(false));
    ASSERT_TRUE(p->recallPreset("Parameter", "", "P", internalCaller));
    device->removeListener(&recorder);
    // The mute going to 1 is the visible trace of a hold, so its absence shows that none was
    // taken.
    EXPECT_EQ(recorder.indexOf("/Audio/User/Mute", 1), -1);
    EXPECT_EQ(number("/Level"), -6);
}

// The whole list is looked at about once every three seconds: the count per call is the
// entries divided by the polls in 3000 ms.
TEST_F(ParameterPresetTest, PollingExaminesASliceOfTheEntriesPerCall)
{
    // Builds a preset of count entries that all name /Level, except the one at changedIndex, which
    // names /Count. Then /Count is changed and the polls of 100 ms are counted until the preset
    // notices. As /Count occurs once, only the poll that reaches that position can find the
    // difference.
    const auto callsUntilModified = [&](std::size_t count, std::size_t changedIndex) {
        std::string content = R"({"parameters":[)";
        for (std::size_t i = 0; i < count; ++i)
            content += std::string(i ? "," : "") + R"({"path":")" + (i == changedIndex ? "/Count" : "/Level") +
                       R"(","value":0})";
        content += "]}";
        auto p = preset(content);
        EXPECT_TRUE(p->loadText(false));
        set("/Count", 0);
        set("/Level", 0);
        // Device and preset agree during these calls, so they only move the cursor. 3000 ms hold
        // 30 polls: 90 entries give three per call and a cursor at 9, while 10 entries still give
        // one per call and a cursor at 3.
        for (int i = 0; i < 3; ++i)
            p->pollChanges(100);
        EXPECT_FALSE(p->isModified());
        set("/Count", 5);
        int calls = 0;
        // The limit ends the loop when the change is never noticed; the result is then 200 and the
        // caller's comparison fails.
        while (!p->isModified() && calls < 200) {
            p->pollChanges(100);
            ++calls;
        }
        set("/Count", 0);
        return calls;
    };
    // 90 entries: three per call. After three quiet calls the cursor stands at entry 9.
    EXPECT_EQ(callsUntilModified(90, 11), 1);
    // The first call looks at entries 9 to 11, so entry 12 has to wait for the second.
    EXPECT_EQ(callsUntilModified(90, 12), 2);
    // Entry 5 has just been passed. 27 calls cover entries 9 to 89, the 28th starts over with 0 to
    // 2, and the 29th reaches 3 to 5.
    EXPECT_EQ(callsUntilModified(90, 5), 29);
    // 10 entries: one per call.
    EXPECT_EQ(callsUntilModified(10, 4), 2);
}

} // namespace
