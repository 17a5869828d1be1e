// The settings record an object is built with, and initialise: members once, attributes and
// meta values and rights from the settings, and the values an object gives back.
#include "classbuild_support.h"

#include "exception_test_support.h"
#include "libcontext_test_support.h"
#include "objects/users.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ClassBuildTest {
namespace {

using VeyraTest::thrownText;

TEST(ModelObjectSettings, LookUpsAndSetters)
{
    ModelObjectSettings settings;
    AnyValue value;
    EXPECT_FALSE(settings.getAttributeSetting("Label", value));
    settings.set("Label", AnyValue(MString("left")));
    settings.set("Label", AnyValue(MString("right")));
    ASSERT_TRUE(settings.getAttributeSetting("Label", value));
    EXPECT_EQ(value, AnyValue(MString("right")));

    EXPECT_FALSE(settings.hasParameterSettings("Gain"));
    settings.setParameterSetting("Gain", "Max", AnyValue(6.0f));
    EXPECT_TRUE(settings.hasParameterSettings("Gain"));
    EXPECT_FALSE(settings.getParameterSetting("Gain", value)); // only a limit so far
    settings.setParameterSetting("Gain", AnyValue(-3.0f));
    ASSERT_TRUE(settings.getParameterSetting("Gain", value));
    EXPECT_EQ(value, AnyValue(-3.0f));
    ASSERT_TRUE(settings.getParameterSetting("Gain", "Max", value));
    EXPECT_EQ(value, AnyValue(6.0f));
    EXPECT_FALSE(settings.getParameterSetting("Gain", "Min", value));

    // An abstraction without settings: an empty map, and the name is not added.
    EXPECT_TRUE(settings.getDeviceAbstractionSettings("EQ").empty());
    EXPECT_TRUE(settings.getAllDeviceAbstractionSettings().empty());
    settings.setDeviceAbstractionSettings("EQ", {{"bands", AnyValue(4u)}});
    settings.setDeviceAbstractionSettings("EQ", {{"channels", AnyValue(2u)}});
    EXPECT_EQ(settings.getDeviceAbstractionSettings("EQ"), (ValueMap{{"channels", AnyValue(2u)}}));

    // Meta values are inserted; names already there keep their values.
    settings.copyFrom({{"a", AnyValue(1)}});
    settings.copyFrom({{"a", AnyValue(2)}, {"b", AnyValue(3)}});
    EXPECT_EQ(settings.getMeta(), (ValueMap{{"a", AnyValue(1)}, {"b", AnyValue(3)}}));

    settings.setUserRights("operator", RightsEntry{0, 3, 0});
    EXPECT_EQ(settings.getUserRights().at("operator"), (RightsEntry{0, 3, 0}));
    settings.setNumber(294);
    ModelObjectSettings copy = settings;
    EXPECT_EQ(copy.getNumber(), 294u);
    EXPECT_EQ(copy.getParameterSettings(), settings.getParameterSettings());
}

TEST(ModelObjectSettings, ChildSettingsComeFromTheProvider)
{
    ModelObjectSettings settings;
    EXPECT_FALSE(settings.hasChildSettings("Band"));
    const std::string text = thrownText([&] { settings.getChildSettings("Band"); });
    EXPECT_EQ(text.rfind("Settings not found", 0), 0u) << text;

    ChildSettings provider;
    provider.children["Band"].set("Label", AnyValue(MString("low")));
    settings.setParent(&provider);
    EXPECT_TRUE(settings.hasChildSettings("Band"));
    EXPECT_FALSE(settings.hasChildSettings("Other"));
    AnyValue value;
    ASSERT_TRUE(settings.getChildSettings("Band").getAttributeSetting("Label", value));
    EXPECT_EQ(value, AnyValue(MString("low")));
}

class InitialiseTest : public VeyraTest::LibContextTest {};

TEST_F(InitialiseTest, MembersAreBuiltOnceAndTheAddressOnEveryCall)
{
    ModelObjectStructure structure(context.get());
    adopt(structure, parameter<int>(context.get(), 1, "tavrin.common.number", "Gain", 0, 10, 4, 1));
    ModelObject object(12, "test.object", "Amp", "", &structure);
    MemberInfo info;
    ModelObjectSettings settings;
    object.initialise({}, info, &settings);
    object.initialise({}, info, &settings);
    std::vector<std::uint16_t> ids;
    object.listParameterIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{1}));
    object.listAttributeIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(object.getAddress().objectId, 12);
}

TEST_F(InitialiseTest, SettingsGiveAttributesMetaValuesAndRights)
{
    ModelObjectStructure structure(context.get());
    structure.setMeta("Color", AnyValue(MString("blue")));
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    UsersTable users{{0, User("guest")}, {1, User("administrator")}, {7, User("operator")}};
    device.setUsers(&users);
    ModelObject* amp = device.setMainObject(std::make_unique<ModelObject>(1, "test.object", "Amp", "", &structure));

    ModelObjectSettings settings;
    settings.set("Instance_Name", AnyValue(MString("Left amp")));
    settings.copyFrom({{"Color", AnyValue(MString("red"))}, {"Position", AnyValue(2)}});
    settings.setUserRights("operator", RightsEntry{0, 3, 0});
    settings.setUserRights("nobody", RightsEntry{0, 3, 0}); // not a user of the device: skipped
    MemberInfo info;
    amp->initialise({}, info, &settings);

    // The attribute takes the configured name; the object keeps its own.
    EXPECT_EQ(amp->getAttribute(1)->getValueText(), "Left amp");
    EXPECT_EQ(amp->getInstanceName(), "Amp");
    EXPECT_EQ(amp->getAttribute(0)->getValueText(), "test.object");
    // The object's own meta values come before the structure's.
    EXPECT_EQ(amp->getMeta("Color", AnyValue()), AnyValue(MString("red")));
    EXPECT_EQ(amp->getMeta("Position", AnyValue()), AnyValue(2));
    EXPECT_EQ(amp->getOwnRights().getEntries().size(), 8u);
    EXPECT_EQ(amp->getOwnRights().getEntries()[7], (RightsEntry{0, 3, 0}));
}

TEST_F(InitialiseTest, AddingAnAttributeFromSettingsGivesItTheConfiguredValue)
{
    ModelObject object(3, "test.object", "Amp", "", nullptr);
    ModelObjectSettings settings;
    settings.set("Bands", AnyValue(6));
    object.addAttributeFromSettings(new Attribute<int>(5, "Bands", 1, 8, 4, nullptr), &settings);
    object.addAttributeFromSettings(new Attribute<int>(6, "Other", 1, 8, 4, nullptr), &settings);
    object.addAttributeFromSettings(new Attribute<int>(7, "Plain", 1, 8, 4, nullptr), nullptr);
    EXPECT_EQ(object.getAttribute(5)->getValue(), AnyValue(6));
    EXPECT_EQ(object.getAttribute(6)->getValue(), AnyValue(4));
    EXPECT_EQ(object.getAttribute(7)->getValue(), AnyValue(4));
}

TEST_F(InitialiseTest, CollectValuesGivesEveryParameterAndAttributeByName)
{
    ModelObjectStructure structure(context.get());
    adopt(structure, parameter<float>(context.get(), 1, "tavrin.common.float", "Gain", -10.0f, 10.0f, 0.0f, 0.5f));
    adopt(structure, attribute<int>(context.get(), 0x10, "Bands", 1, 8, 4));
    ModelObject object(4, "test.object", "Amp", "", &structure);
    MemberInfo info;
    object.initialise({}, info, nullptr);
    object.getParameter("Gain", internalCaller)->setNumeric(2.5, internalCaller, false, false);

    ModelObjectSettings values;
    object.collectValues(values);
    EXPECT_EQ(values.getParameterSettings(),
              (ModelObjectSettings::SettingMap{{"Gain", ValueMap{{"", AnyValue(2.5f)}}}}));
    EXPECT_EQ(values.getAttributeSettings(), (ValueMap{{"Bands", AnyValue(4)},
                                                       {"Class_Name", AnyValue(MString("test.object"))},
                                                       {"Instance_Name", AnyValue(MString("Amp"))}}));

    // What one object gives, another of the class takes.
    ModelObject other(5, "test.object", "Other", "", &structure);
    other.initialise({}, info, &values);
    EXPECT_EQ(other.getParameter("Gain", internalCaller)->getNumeric(internalCaller, false, true), 2.5);
    EXPECT_EQ(other.getAttribute(1)->getValueText(), "Amp");
}

} // namespace
} // namespace ClassBuildTest
