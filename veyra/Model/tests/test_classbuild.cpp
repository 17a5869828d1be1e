// A class expanded into a whole object tree: the loudspeaker classes of classbuild_support.h
// built through the registry with settings, and the same classes under the skip masks.
#include "classbuild_support.h"

#include "exception_test_support.h"
#include "libcontext_test_support.h"
#include "objects/deviceabstraction.h"
#include "objects/parameterbinding.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "parameters/parameterbase.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace ClassBuildTest {
namespace {

using Ids = std::vector<std::uint32_t>;
using ParameterIds = std::vector<std::uint16_t>;

// Each test gets its own context and device, and buildMain places the tree under test on the
// device. A test that needs a second tree beside the first makes another device for it.
class ClassBuild : public VeyraTest::LibContextTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next two lines already use context.
        LibContextTest::SetUp();
        registerSpeakerClasses(context.get());
        device = makeDevice(context.get());
    }
    void TearDown() override
    {
        // The device was made from context, so it is released before the base class tears down.
        device.reset();
        LibContextTest::TearDown();
    }

    // Returns the children's full paths in the order of the id listing, so comparing with a
    // literal list checks order as well as names.
    static std::vector<std::string> childNames(ModelObject& object)
    {
        std::vector<std::uint32_t> ids;
        object.listObjectIds(ids, internalCaller);
        std::vector<std::string> names;
        for (std::uint32_t id : ids)
            names.push_back(object.getObject(id, internalCaller)->getPath());
        return names;
    }
    static double number(ModelObject& object, const std::string& parameter)
    {
        return object.getParameter(parameter, internalCaller)->getNumeric(internalCaller, false, true);
    }

    std::unique_ptr<Device> device;
};

TEST_F(ClassBuild, AClassBecomesAWholeObjectTree)
{
    // settings is linked to children by address, so children is declared first and destroyed last.
    // Its map is keyed by object name, which lets values be given for a channel that does not
    // exist until the build.
    ChildSettings children;
    ModelObjectSettings settings;
    settings.setParent(&children);
    // A build without settings yields two channels; with 3 here, both the list of children and the
    // element count of the input block below must follow.
    settings.set("NumChannels", AnyValue(3));
    settings.setParameterSetting("Master Gain", AnyValue(-6.0f));
    ModelObjectSettings& second = children.children["Ch_2_Amp"];
    // The gain is given as text and is read back below as the number -12.0, so the build has to
    // convert a setting to the parameter's own type.
    second.setParameterSetting("Ch_2_Gain", AnyValue(MString("-12")));
    // The form with three arguments addresses an attribute of the parameter, here its maximum,
    // instead of its value.
    second.setParameterSetting("Ch_2_Delay", "Max", AnyValue(MString("100")));
    second.set("Ch_2_Label", AnyValue(MString("sub")));
    ModelObject* main = buildMain(*device, "test.speaker", &settings);

    // The tree: the main object and one channel object per configured channel.
    EXPECT_EQ(main->getPath(), "/");
    EXPECT_EQ(childNames(*main), (std::vector<std::string>{"/Ch_1_Amp", "/Ch_2_Amp", "/Ch_3_Amp"}));
    // The main object has id 1 and the channels take 2, 3 and 4 in build order. Id 4 therefore
    // proves the third channel, and Ch_2_Amp is expected at 3.
    EXPECT_TRUE(device->hasObject(4, internalCaller));
    ModelObject* amp2 = main->getObject("Ch_2_Amp", internalCaller);
    EXPECT_EQ(amp2->getObjectId(), 3u);
    EXPECT_EQ(amp2->getAlias(), "Ch_2_Amplifier");
    EXPECT_EQ(amp2->getClassName(), "test.speaker.channel");
    EXPECT_EQ(amp2->getDevice(), device.get());

    // Main: attributes, parameters with their laws, settings and enumeration texts.
    AttributeBase* count = main->getAttribute(0x10);
    EXPECT_EQ(count->getValue(), AnyValue(3));
    EXPECT_EQ(count->getMaximum(), AnyValue(4));
    EXPECT_EQ(main->getAttribute(0)->getValueText(), "test.speaker");
    EXPECT_EQ(main->getAttribute(1)->getValueText(), "Node");
    // -6 is exact in binary floating point, so the float setting can be compared with a double
    // without a tolerance.
    EXPECT_EQ(number(*main, "Master Gain"), -6.0);
    ParameterBase* mode = main->getParameter("Mode", internalCaller);
    EXPECT_EQ(mode->getValueTexts(), (std::list<std::string>{"Off", "Music", "Speech"}));
    EXPECT_EQ(mode->getText(internalCaller, ControlLawStringFormat(6, 0x38001, 5, 0), false, true), "Off");
    EXPECT_EQ(main->getParameter("Mute", internalCaller)->getClassName(), "tavrin.common.mute");

    // The input block follows the attribute; its port and the layout around it.
    DeviceAbstraction* inputs = main->getDeviceAbstractionByName("Inputs");
    EXPECT_EQ(inputs->getTypeName(), "SystemSinks");
    // The element count of control 1 follows NumChannels, so it is 3 here.
    EXPECT_EQ(inputs->getControl(1)->getElementCount(), 3u);
    EXPECT_TRUE(inputs->isOwnedBy(main));
    ASSERT_EQ(main->getInputs().size(), 1u);
    // Parameter 4 of the main object arrives with this port. That is why masking out the ports in
    // the mask table further down also lowers the number of main parameters from 4 to 3.
    EXPECT_EQ(main->getInputs()[0].parameters,
              (std::vector<ModelObjectPort::ParameterEntry>{{4, "Input Sensitivity"}}));
    EXPECT_EQ(main->getOutputs().at(0).name, "Amp Out");
    ASSERT_EQ(main->getLayouts().size(), 1u);
    EXPECT_EQ(main->getLayouts()[0].elements.size(), 3u);

    // A channel: its parameters named under the channel and band groups, and the settings of
    // its own.
    std::vector<std::uint16_t> ids;
    amp2->listParameterIds(ids, internalCaller);
    // Ids 1 to 4 are the channel's own parameters, while 10 and 11 belong to its two bands and
    // carry both the channel and the band number in their names.
    EXPECT_EQ(ids, (ParameterIds{1, 2, 3, 4, 10, 11}));
    EXPECT_EQ(amp2->getParameter(11, internalCaller)->getName(), "Ch_2_Band_2_Freq");
    EXPECT_EQ(number(*amp2, "Ch_2_Band_1_Freq"), 500.0);
    EXPECT_EQ(number(*amp2, "Ch_2_Band_2_Freq"), 1000.0);
    EXPECT_EQ(number(*amp2, "Ch_2_Gain"), -12.0);
    EXPECT_EQ(amp2->getParameter("Ch_2_Delay", internalCaller)->getAttributeByName("Max"), AnyValue(100.0f));
    EXPECT_EQ(amp2->getAttribute(0x20)->getName(), "Ch_2_Label");
    EXPECT_EQ(amp2->getAttribute(0x20)->getValueText(), "sub");
    // Channel 1 was given no settings, so it must show the defaults. This proves that the values
    // meant for Ch_2_Amp do not spill over to a sibling.
    ModelObject* amp1 = main->getObject("Ch_1_Amp", internalCaller);
    EXPECT_EQ(number(*amp1, "Ch_1_Gain"), 0.0);
    EXPECT_EQ(amp1->getAttribute(0x20)->getValueText(), "channel");

    // Each channel owns its EQ block and sees the parent's input block.
    DeviceAbstraction* eq = amp2->getDeviceAbstraction(0x20);
    EXPECT_TRUE(eq->isOwnedBy(amp2));
    EXPECT_EQ(eq->getControl(3)->getDouble(DAParameterIndex(1, 0)), -3.0);
    // The id with the top bit set leads to the parent's block and returns the very pointer that
    // main holds, not a copy. The channel's own block has a plain id, 0x20.
    EXPECT_EQ(amp2->getDeviceAbstraction(0x80000000u), inputs);
    EXPECT_EQ(amp2->getDeviceAbstractionIndex("Inputs"), 0x80000000u);
    EXPECT_EQ(eq->getName(), "Ch_2_EQ");

    // The bindings work: the gain drives the block, the block's level drives the sensor.
    ASSERT_EQ(amp2->getBindings().size(), 2u);
    EXPECT_EQ(eq->getControl(3)->getDouble(DAParameterIndex(0, 0)), 0.0); // bindings copy changes only
    // The gain was built as -12 while the block still held 0. This write is a change, so the
    // binding carries it over and the block reads -20.
    amp2->getParameter(1, internalCaller)->setNumeric(-20, internalCaller, true, false);
    EXPECT_EQ(eq->getControl(3)->getDouble(DAParameterIndex(0, 0)), -20.0);
    ParameterBase* level = amp2->getParameter(4, internalCaller);
    EXPECT_NE(level->sensorBinding, nullptr);
    EXPECT_TRUE(level->requestUpdate());
    // The sensor runs the other way: the value is put into control 4 of the block, and reading
    // parameter 4 afterwards must fetch -42 from there.
    eq->setControlValue(4, -42.0, DAParameterIndex(0, 0));
    EXPECT_EQ(number(*amp2, "Ch_2_Level"), -42.0);

    // Every parameter's owner is the object that holds it.
    EXPECT_EQ(level->getOwner(), amp2);
    EXPECT_EQ(amp1->getParameter(4, internalCaller)->getOwner(), amp1);
    EXPECT_EQ(amp1->getParameterPath(1), "/Ch_1_Amp/Ch_1_Gain");
}

TEST_F(ClassBuild, TheDesignMask294LeavesOutBlocksBindingsAndLayoutsAllTheWayDown)
{
    ModelObjectSettings settings;
    // 294 is 0x126, that is the bits 0x2, 0x4, 0x20 and 0x100. The table in the next test shows
    // 0x20 alone removing the bindings.
    settings.setNumber(294);
    ModelObject* main = buildMain(*device, "test.speaker", &settings);
    std::vector<std::uint32_t> blocks;
    main->listDeviceAbstractionIds(blocks);
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(main->getLayouts().empty());
    // Everything else is there.
    EXPECT_EQ(childNames(*main), (std::vector<std::string>{"/Ch_1_Amp", "/Ch_2_Amp"}));
    EXPECT_EQ(main->getInputs().size(), 1u);
    EXPECT_EQ(main->getParameter("Mode", internalCaller)->getValueTexts().size(), 3u);
    for (const char* name : {"Ch_1_Amp", "Ch_2_Amp"}) {
        ModelObject* amp = main->getObject(name, internalCaller);
        amp->listDeviceAbstractionIds(blocks);
        EXPECT_TRUE(blocks.empty()) << name;
        EXPECT_TRUE(amp->getBindings().empty()) << name;
        std::vector<std::uint16_t> ids;
        amp->listParameterIds(ids, internalCaller);
        EXPECT_EQ(ids, (ParameterIds{1, 2, 3, 4, 10, 11})) << name;
        // The sensor parameter itself survives the mask, but with no bindings built nothing is
        // attached to it.
        EXPECT_EQ(amp->getParameter(4, internalCaller)->sensorBinding, nullptr);
    }
}

TEST_F(ClassBuild, EachMaskBitLeavesOutItsKindInEveryObject)
{
    struct Case {
        std::uint32_t mask;
        std::size_t children;
        std::size_t mainParameters;
        std::size_t channelParameters;
        std::size_t mainAttributes;
        std::size_t bindings;
    };
    // The row with mask 0 is the baseline for the others. In rows that expect no children the last
    // check is skipped, so their zeros for channel parameters and bindings are never compared.
    const Case cases[] = {
        {0, 2, 4, 6, 3, 2},
        // Bindings name parameters, so they go with them.
        {0x1 | 0x20, 2, 0, 0, 3, 0},
        {0x8, 0, 4, 0, 3, 0},
        {0x20, 2, 4, 6, 3, 0},
        // Without the attribute the channel count script finds nothing: no channels.
        {0x8000, 0, 4, 0, 2, 0},
        {0x2 | 0x20, 2, 4, 6, 3, 0},
        // The sensitivity parameter sits inside the input port.
        {0x40 | 0x80 | 0x100, 2, 3, 6, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        auto fresh = makeDevice(context.get());
        ModelObjectSettings settings;
        settings.setNumber(c.mask);
        ModelObject* main = buildMain(*fresh, "test.speaker", &settings);
        std::vector<std::uint32_t> children;
        main->listObjectIds(children, internalCaller);
        EXPECT_EQ(children.size(), c.children);
        std::vector<std::uint16_t> ids;
        main->listParameterIds(ids, internalCaller);
        EXPECT_EQ(ids.size(), c.mainParameters);
        // ids still holds the parameter ids here. The exact count below relies on the listing
        // replacing the content: 4 parameters followed by 3 attributes must give 3, not 7.
        main->listAttributeIds(ids, internalCaller);
        EXPECT_EQ(ids.size(), c.mainAttributes);
        if (!children.empty()) {
            ModelObject* amp = main->getObject(children.front(), internalCaller);
            amp->listParameterIds(ids, internalCaller);
            EXPECT_EQ(ids.size(), c.channelParameters);
            EXPECT_EQ(amp->getBindings().size(), c.bindings);
        }
    }
}

TEST_F(ClassBuild, AStructureClonedThroughTheStreamBuildsTheSameTree)
{
    std::shared_ptr<ModelObjectStructure> registered = context->getClassRegistry()->getStructure("test.speaker");
    // clone returns a raw pointer, which this unique_ptr takes over.
    std::unique_ptr<ModelObjectStructure> copy(registered->clone());
    MemoryStream original;
    registered->write(original);
    MemoryStream copied;
    copy->write(copied);
    // Comparing the written bytes covers whatever the stream format stores, without naming the
    // members one by one.
    EXPECT_EQ(copied.getData(), original.getData());

    // Registered under another name, the copy builds the same members and values.
    context->getClassRegistry()->registerClass("test.speaker.copy", *copy);
    ModelObject* first = buildMain(*device, "test.speaker", nullptr);
    // The copy is built on a device of its own, so both trees have the same object names and can
    // be compared directly.
    auto other = makeDevice(context.get());
    ModelObject* second = buildMain(*other, "test.speaker.copy", nullptr);
    ModelObjectSettings firstValues;
    first->collectValues(firstValues);
    ModelObjectSettings secondValues;
    second->collectValues(secondValues);
    EXPECT_EQ(firstValues.getParameterSettings(), secondValues.getParameterSettings());
    ModelObjectSettings firstChannel;
    first->getObject("Ch_2_Amp", internalCaller)->collectValues(firstChannel);
    ModelObjectSettings secondChannel;
    second->getObject("Ch_2_Amp", internalCaller)->collectValues(secondChannel);
    EXPECT_EQ(firstChannel.getParameterSettings(), secondChannel.getParameterSettings());
    // Six is the number of parameters in a channel. Without this check, two empty collections
    // would also count as equal.
    EXPECT_EQ(firstChannel.getParameterSettings().size(), 6u);
}

} // namespace
} // namespace ClassBuildTest
