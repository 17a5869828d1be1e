// The class structure as the visitor of a build: what each visit creates in the object, the
// settings it applies, device abstractions named by a path, nameless parameters, and the
// structure's records of the object stream form.
#include "classbuild_support.h"

#include "definitions/iattributedefinition.h"
#include "exception_test_support.h"
#include "libcontext_test_support.h"
#include "objects/deviceabstraction.h"
#include "objects/parameterbinding.h"
#include "parameters/attribute.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "parameters/parameterbase.h"
#include "stream_test_support.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace ClassBuildTest {
namespace {

using VeyraTest::BuildTarget;
using VeyraTest::thrownText;

class StructureTest : public VeyraTest::LibContextTest {
protected:
    static double number(ModelObject& object, const std::string& parameter)
    {
        return object.getParameter(parameter, internalCaller)->getNumeric(internalCaller, false, true);
    }
};

// A target whose device offers the test kinds of block.
class BlockTarget : public BuildTarget {
public:
    explicit BlockTarget(LibContext* context) : BuildTarget(context)
    {
        registerTestKinds(device.getDeviceAbstractionFactory());
    }
};

TEST_F(StructureTest, ParameterSettingsReplaceLimitsAndValue)
{
    ModelObjectStructure structure(context.get());
    adopt(structure, parameter<float>(context.get(), 1, "tavrin.common.float", "Gain", -10.0f, 10.0f, 0.0f, 0.5f));
    adopt(structure, parameter<int>(context.get(), 2, "tavrin.common.number", "Steps", 0, 10, 5, 1));
    adopt(structure, parameter<int>(context.get(), 3, "tavrin.common.number", "Untouched", 0, 10, 5, 1));
    ModelObjectSettings settings;
    // Of the parameter's own type: taken as it is; of another type: through its text.
    settings.setParameterSetting("Gain", "Max", AnyValue(MString("20")));
    settings.setParameterSetting("Gain", "Min", AnyValue(-20.0f));
    settings.setParameterSetting("Gain", AnyValue(MString("15")));
    settings.setParameterSetting("Steps", "StepSize", AnyValue(2.0));
    settings.setParameterSetting("Steps", "Default", AnyValue(8));
    BuildTarget target(context.get());
    MemberInfo info;
    target.expand(structure, settings, {}, info);

    ParameterBase* gain = target.object->getParameter("Gain", internalCaller);
    EXPECT_EQ(gain->getAttributeByName("Max"), AnyValue(20.0f));
    EXPECT_EQ(gain->getAttributeByName("Min"), AnyValue(-20.0f));
    EXPECT_EQ(number(*target.object, "Gain"), 15.0); // inside the new limits
    ParameterBase* steps = target.object->getParameter("Steps", internalCaller);
    EXPECT_EQ(steps->getAttributeByName("StepSize"), AnyValue(2));
    EXPECT_EQ(number(*target.object, "Steps"), 8.0); // a new default is the value
    EXPECT_EQ(number(*target.object, "Untouched"), 5.0);
}

TEST_F(StructureTest, AttributeSettingsValuesAndProperties)
{
    ModelObjectStructure structure(context.get());
    auto* level = adopt(structure, attribute<float>(context.get(), 0x10, "Level", -10.0f, 10.0f, 0.0f));
    add<AttributeValueDefinition>(*level, "Min", "-20");
    add<AttributeValueDefinition>(*level, "Max", "'40'");
    add<AttributeValueDefinition>(*level, "Default", "'not a number'"); // refused, ignored
    add<AttributeValueDefinition>(*level, "Other", "3");                // no such setting: nothing
    auto unit = std::make_unique<PropertyInstanceDefinition<MString>>(context.get());
    unit->init(context.get(), "Unit", AnyValue(MString()), true, "'dB'");
    level->addChild(std::move(unit));
    auto* mode = adopt(structure, attribute<std::uint32_t>(context.get(), 0x11, "Mode", 0u, 3u, 0u));
    for (const char* text : {"A", "B"})
        add<EnumDefinition>(*mode, text, false);
    ModelObjectSettings settings;
    settings.set("Mode", AnyValue(2u));
    BuildTarget target(context.get());
    MemberInfo info;
    target.expand(structure, settings, {}, info);

    AttributeBase* built = target.object->getAttribute(0x10);
    EXPECT_EQ(built->getMinimum(), AnyValue(-20.0f));
    EXPECT_EQ(built->getMaximum(), AnyValue(40.0f));
    EXPECT_EQ(built->getValue(), AnyValue(0.0f));
    EXPECT_EQ(built->getMetaValue("Unit", AnyValue()), AnyValue(MString("dB")));
    EXPECT_TRUE(target.object->getOwnMeta().empty());
    AttributeBase* builtMode = target.object->getAttribute(0x11);
    EXPECT_EQ(builtMode->getTexts(), (std::list<std::string>{"A", "B"}));
    EXPECT_EQ(builtMode->getValue(), AnyValue(2u));
}

TEST_F(StructureTest, PropertiesGoToTheInnermostOpenMember)
{
    ModelObjectStructure structure(context.get());
    auto property = [&](StructureMember& parent, const std::string& name, double value) {
        auto made = std::make_unique<PropertyInstanceDefinition<double>>(context.get());
        made->init(context.get(), name, AnyValue(0.0), true, std::to_string(value));
        parent.addChild(std::move(made));
    };
    auto* block = add<DeviceAbstractionDefinition>(structure, 5u, "PEQ", "EQ");
    property(*block, "bands", 4);
    auto* input = add<InputDefinition>(structure, "In", 1u);
    property(*input, "impedance", 10000);
    auto* output = add<OutputDefinition>(structure, "Out", 1u);
    property(*output, "load", 8);
    property(structure, "weight", 12.5);
    BlockTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(target.object->getDeviceAbstraction(5)->getMeta().at("bands"), AnyValue(4.0));
    EXPECT_EQ(target.object->getInputs().at(0).properties.at("impedance"), AnyValue(10000.0));
    EXPECT_EQ(target.object->getOutputs().at(0).properties.at("load"), AnyValue(8.0));
    EXPECT_EQ(target.object->getOwnMeta(), (ValueMap{{"weight", AnyValue(12.5)}}));
}

TEST_F(StructureTest, EnumerationTextsAreRecordedOnceAndAnEmptyListLeavesTheParameterAlone)
{
    ModelObjectStructure structure(context.get());
    auto* mode =
        adopt(structure, parameter<std::uint32_t>(context.get(), 1, "tavrin.common.enum", "Mode", 0u, 3u, 0u, 1u));
    auto* conditional = add<IfDefinition>(*mode);
    conditional->setCondition("Variant == 1");
    add<EnumDefinition>(*conditional, "One", false);
    add<EnumDefinition>(*mode, "Always", false);
    adopt(structure, parameter<std::uint32_t>(context.get(), 2, "tavrin.common.enum", "Plain", 0u, 3u, 0u, 1u));
    {
        BuildTarget target(context.get());
        target.object->setMeta("Variant", AnyValue(1));
        target.expand(structure);
        EXPECT_EQ(target.object->getParameter(1, internalCaller)->getValueTexts(),
                  (std::list<std::string>{"One", "Always"}));
        // Without texts of its own the parameter keeps its law's.
        EXPECT_TRUE(target.object->getParameter(2, internalCaller)->getValueTexts().empty());
    }
    // The definition keeps the texts of its first build; later builds still give each
    // parameter the texts collected then.
    EXPECT_EQ(mode->getRecordedValueTexts(), (std::list<std::string>{"One", "Always"}));
    BuildTarget other(context.get());
    other.object->setMeta("Variant", AnyValue(2));
    other.expand(structure);
    EXPECT_EQ(other.object->getParameter(1, internalCaller)->getValueTexts(), (std::list<std::string>{"Always"}));
    EXPECT_EQ(mode->getRecordedValueTexts(), (std::list<std::string>{"One", "Always"}));
}

TEST_F(StructureTest, ParametersRecordTheGroupIndicesTheyWereBuiltUnder)
{
    ModelObjectStructure structure(context.get());
    auto* channels = add<MemberGroup>(structure, MemberGroup::PerChannel, 0, "Ch", "", "", StartDelta(0, 10),
                                      StartDelta(), StartDelta(0, 0), StartDelta(0, 0));
    channels->setCount(2);
    auto* bands = add<MemberGroup>(*channels, MemberGroup::PerBand, 0, "Band", "", "", StartDelta(0, 1), StartDelta(),
                                   StartDelta(0, 0), StartDelta(0, 0));
    bands->setCount(3);
    adopt(*bands, parameter<int>(context.get(), 1, "tavrin.common.number", "Q", 0, 10, 0, 1));
    BuildTarget target(context.get());
    target.expand(structure);
    ParameterBase* last = target.object->getParameter(13, internalCaller);
    EXPECT_EQ(last->getName(), "Ch_2_Band_3_Q");
    // Channel, band, slot, number, group.
    EXPECT_EQ(last->getMemberIndices(), (std::array<std::uint32_t, 5>{1, 2, 0, 0, 0}));
}

TEST_F(StructureTest, ChildObjectsBuildUnderTheGroupsOfTheirParent)
{
    // A child class whose member names carry no markers takes the enclosing group's naming,
    // and its ids and indices take the group's offsets. "::EQ" names the block as it is.
    ModelObjectStructure band(context.get());
    adopt(band, parameter<int>(context.get(), 1, "tavrin.common.number", "Gain", 0, 10, 0, 1));
    add<BindingDefinition>(band, "Gain", "::EQ", "gain", 0u, DAParameterIndex(0, 0), "");
    context->getClassRegistry()->registerClass("test.band", band);
    ModelObjectStructure parent(context.get());
    add<DeviceAbstractionDefinition>(parent, 1u, "PEQ", "EQ");
    auto* bands = add<MemberGroup>(parent, MemberGroup::PerBand, 0, "Band", "", "", StartDelta(0, 5), StartDelta(),
                                   StartDelta(0, 1), StartDelta(0, 0));
    bands->setCount(3);
    add<ModelObjectDefinition>(*bands, "test.band", "Filter", "");
    BlockTarget target(context.get());
    target.expand(parent);
    ModelObject* third = target.object->getObject("Band_3_Filter", internalCaller);
    EXPECT_EQ(third->getObjectId(), 4u);
    EXPECT_EQ(third->getParameter(11, internalCaller)->getName(), "Band_3_Gain");
    // The child sees its parent's block (shared, under the first id from 0x80000000), and
    // its binding addresses the element of its band.
    DeviceAbstraction* shared = third->getDeviceAbstraction(0x80000000u);
    EXPECT_EQ(shared, target.object->getDeviceAbstraction(1));
    EXPECT_FALSE(shared->isOwnedBy(third));
    ASSERT_EQ(third->getBindings().size(), 1u);
    EXPECT_EQ(third->getBindings()[0]->getBinding().getInfo().index, DAParameterIndex(2, 0));
    third->getParameter(11, internalCaller)->setNumeric(7, internalCaller, true, false);
    EXPECT_EQ(shared->getControl(3)->getDouble(DAParameterIndex(2, 0)), 7.0);
}

TEST_F(StructureTest, AChildSeesItsParentsBlocksInTheParentsIdOrder)
{
    ModelObjectStructure parent(context.get());
    add<DeviceAbstractionDefinition>(parent, 9u, "Delay", "Late");
    add<DeviceAbstractionDefinition>(parent, 2u, "PEQ", "Early");
    add<ModelObjectDefinition>(parent, "tavrin.common.array", "Child", "");
    BlockTarget target(context.get());
    target.expand(parent);
    ModelObject* child = target.object->getObject("Child", internalCaller);
    std::vector<std::uint32_t> ids;
    child->listDeviceAbstractionIds(ids);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x80000000u, 0x80000001u}));
    EXPECT_EQ(child->getDeviceAbstraction(0x80000000u)->getName(), "Early");
    EXPECT_EQ(child->getDeviceAbstraction(0x80000001u)->getName(), "Late");
    // The child id: the first above its parent's that the device does not know.
    EXPECT_EQ(child->getObjectId(), 2u);
}

TEST_F(StructureTest, APathNamesTheDevicesBlockOrMakesOneTheDeviceAdopts)
{
    ModelObjectStructure structure(context.get());
    add<DeviceAbstractionDefinition>(structure, 3u, "PEQ", "EQ");
    ModelObjectSettings settings;
    settings.setDeviceAbstractionSettings("EQ", {{"Veyra.DAPath", AnyValue(MString("x"))}});

    // Without 0x40000 the device must offer a block of that name.
    {
        BlockTarget target(context.get());
        MemberInfo info;
        // Then the member's and the structure's aliases, both empty.
        EXPECT_EQ(thrownText([&] { target.expand(structure, settings, {}, info); }),
                  "Incorrect device abstraction. Id = 3. Required STATIC. Actual NOT FOUND.\n\n");
    }
    {
        BlockTarget target(context.get());
        std::unique_ptr<DeviceAbstraction> offered =
            target.device.getDeviceAbstractionFactory().create("PEQ", 0x80000000u, "x", nullptr, nullptr, {});
        target.device.adoptDeviceAbstraction(offered.get(), true);
        DeviceAbstraction* deviceBlock = offered.release();
        MemberInfo info;
        target.expand(structure, settings, {}, info);
        EXPECT_EQ(target.object->getDeviceAbstraction(3), deviceBlock);
        EXPECT_EQ(target.object->getDeviceAbstractionIndex("EQ"), 3u);
        EXPECT_TRUE(deviceBlock->isOwnedBy(&target.device));
    }
    // With 0x40000 the block is made under the path's name, and the device owns it.
    {
        BlockTarget target(context.get());
        settings.setNumber(ModelObjectStructure::CreatePathAbstractions);
        settings.setDeviceAbstractionSettings("EQ",
                                              {{"Veyra.DAPath", AnyValue(MString("x"))}, {"bands", AnyValue(6u)}});
        MemberInfo info;
        target.expand(structure, settings, {}, info);
        DeviceAbstraction* made = target.device.getDeviceAbstractionByName("x");
        EXPECT_EQ(made->getId(), 3u);
        EXPECT_TRUE(made->isOwnedBy(&target.device));
        EXPECT_EQ(made->getMeta().at("bands"), AnyValue(6u));
        EXPECT_EQ(target.object->getDeviceAbstraction(3), made);
        EXPECT_FALSE(made->isOwnedBy(target.object));
    }
}

TEST_F(StructureTest, BlockSettingsBecomeTheBlocksMeta)
{
    ModelObjectStructure structure(context.get());
    add<DeviceAbstractionDefinition>(structure, 3u, "SystemSinks", "Sinks");
    ModelObjectSettings settings;
    settings.setDeviceAbstractionSettings("Sinks", {{"channels", AnyValue(6u)}});
    BlockTarget target(context.get());
    MemberInfo info;
    target.expand(structure, settings, {}, info);
    DeviceAbstraction* sinks = target.object->getDeviceAbstraction(3);
    EXPECT_EQ(sinks->getControl(1)->getElementCount(), 6u);
    EXPECT_TRUE(sinks->isOwnedBy(target.object));
}

TEST_F(StructureTest, BlocksNeedADeviceWithAFactory)
{
    ModelObjectStructure structure(context.get());
    add<DeviceAbstractionDefinition>(structure, 3u, "PEQ", "EQ");
    // A device that has given its factory up.
    class BareDevice : public Device {
    public:
        explicit BareDevice(LibContext* context) : Device(context, 1, "QuentaRoot", "Bare") { factory = nullptr; }
    };
    BareDevice bare(context.get());
    ModelObject* attached = bare.setMainObject(std::make_unique<ModelObject>(1, "test.object", "Object", "", nullptr));
    MemberInfo info;
    EXPECT_EQ(thrownText([&] { structure.expand(attached, attached->getAddress(), nullptr, {}, info); }),
              "Device has no device abstraction factory\n\n");
    ModelObject loose(2, "test.object", "Loose", "", nullptr);
    EXPECT_THROW(structure.expand(&loose, loose.getAddress(), nullptr, {}, info), NoDAFactoryException);
}

TEST_F(StructureTest, AFailingBuildNamesTheAliasesAndKeepsWhatItMade)
{
    ModelObjectStructure structure(context.get());
    structure.setAlias("test.class");
    adopt(structure, parameter<int>(context.get(), 1, "tavrin.common.number", "First", 0, 10, 0, 1));
    auto* group = add<MemberGroup>(structure, MemberGroup::PerChannel, 0, "Ch", "", "", StartDelta(0, 0), StartDelta(),
                                   StartDelta(0, 0), StartDelta(0, 0));
    group->setCount(2);
    group->setAlias("channels");
    auto* clash = adopt(*group, parameter<int>(context.get(), 2, "tavrin.common.number", "Same", 0, 10, 0, 1));
    clash->setAlias("same id twice");
    BuildTarget target(context.get());
    EXPECT_EQ(thrownText([&] { target.expand(structure); }),
              "Parameter already exists. Parameter id = 2\nsame id twice\nchannels\ntest.class");
    EXPECT_TRUE(target.object->hasParameter(1, internalCaller));
    EXPECT_TRUE(target.object->hasParameter("Ch_1_Same", internalCaller));
    // The structure is ready for the next build: nothing open, no object.
    EXPECT_THROW(structure.requireObject(), ParentPoNotSetException);
    EXPECT_EQ(structure.getSkipMask(), 0u);
    EXPECT_EQ(structure.getParent(), nullptr);
}

TEST_F(StructureTest, VisitsOutsideABuildHaveNoObject)
{
    ModelObjectStructure structure(context.get());
    MemberInfo info;
    auto definition = parameter<int>(context.get(), 1, "tavrin.common.number", "P", 0, 10, 0, 1);
    EXPECT_EQ(thrownText([&] { structure.visitParameter(true, 1, "P", "", definition.get(), info); }),
              "PO parent not set.");
    EXPECT_THROW(structure.visitProperty("x", AnyValue(1)), ParentPoNotSetException);
    EXPECT_THROW(structure.visitAttribute(true, 1, "A", nullptr), ParentPoNotSetException);
}

TEST_F(StructureTest, NamelessParametersAreNamedByTheStructureAfterTheBuild)
{
    ModelObjectStructure structure(context.get());
    structure.setNamelessParameters(true);
    auto* bands = add<MemberGroup>(structure, MemberGroup::PerBand, 0, "Band", "", "", StartDelta(20, 1), StartDelta(),
                                   StartDelta(0, 0), StartDelta(0, 0));
    bands->setCount(2);
    adopt(*bands, parameter<int>(context.get(), 0, "tavrin.common.number", "Gain", 0, 10, 3, 1));
    context->getClassRegistry()->registerClass("test.nameless", structure);
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    ModelObject* main = buildMain(device, "test.nameless", nullptr);
    EXPECT_FALSE(main->getParameter("Band 2 Gain", true, internalCaller)); // not in the name index
    EXPECT_EQ(main->getParameterId("Band 2 Gain", internalCaller), 21);
    EXPECT_EQ(main->getParameterId("Band_1_Gain", internalCaller), 20);
    EXPECT_EQ(main->getParameter(21, internalCaller)->getName(), "Band 2 Gain");
    EXPECT_EQ(main->getVariable("Band 1 Gain"), AnyValue(3));
    EXPECT_EQ(thrownText([&] { main->getParameterId("Band 3 Gain", internalCaller); }),
              "Parameter not found. Parameter name = Band 3 Gain");
    // A structure that names its parameters itself has nothing to add: the object's
    // look-up fails with the name, as for any missing parameter.
    ModelObject* named = device.getObject(1, internalCaller);
    ASSERT_NE(named->getStructure(), nullptr);
    ModelObjectStructure plain(context.get());
    EXPECT_EQ(thrownText([&] { plain.findParameterId("Gain", internalCaller); }),
              "Parameter not found. Parameter name = Gain");
    EXPECT_FALSE(plain.hasParameterName("Gain", internalCaller));
    // Nameless, before any object: nobody to ask.
    ModelObjectStructure unbuilt(context.get());
    unbuilt.setNamelessParameters(true);
    EXPECT_EQ(thrownText([&] { unbuilt.findParameterId("Gain", internalCaller); }), "PO parent not set.");
}

TEST_F(StructureTest, NamelessParametersOfASharedStructureAreNamedForTheirOwnObject)
{
    ModelObjectStructure structure(context.get());
    structure.setNamelessParameters(true);
    auto* bands = add<MemberGroup>(structure, MemberGroup::PerBand, 0, "Band", "", "", StartDelta(20, 1), StartDelta(),
                                   StartDelta(0, 0), StartDelta(0, 0));
    bands->setCount(2);
    adopt(*bands, parameter<int>(context.get(), 0, "tavrin.common.number", "Gain", 0, 10, 3, 1));
    context->getClassRegistry()->registerClass("test.nameless", structure);
    auto first = std::make_unique<Device>(context.get(), 1, "QuentaRoot", "First");
    buildMain(*first, "test.nameless", nullptr);
    Device second(context.get(), 2, "QuentaRoot", "Second");
    ModelObject* kept = buildMain(second, "test.nameless", nullptr);
    EXPECT_EQ(kept->getStructure(), first->getMainObject()->getStructure());
    // The first device, whose build the structure saw first, goes; the second asks on.
    first.reset();
    EXPECT_EQ(kept->getParameter(21, internalCaller)->getName(), "Band 2 Gain");
    EXPECT_EQ(kept->getParameterId("Band 1 Gain", internalCaller), 20);
    EXPECT_TRUE(kept->hasParameter("Band 2 Gain", internalCaller));
    EXPECT_EQ(kept->getParameter(20, internalCaller)->getOwner(), kept);
}

TEST_F(StructureTest, AClassHoldingItsOwnClassFurtherDownBuildsEveryLevelWhole)
{
    // Each level goes one deeper while its "Deeper" holds, and has a member after the child.
    ModelObjectStructure nest(context.get());
    adopt(nest, parameter<int>(context.get(), 1, "tavrin.common.number", "Deeper", 0, 1, 1, 1));
    auto* deeper = add<IfDefinition>(nest);
    deeper->setCondition("Deeper");
    add<ModelObjectDefinition>(*deeper, "test.nest", "Inner", "");
    adopt(nest, parameter<int>(context.get(), 2, "tavrin.common.number", "After", 0, 10, 7, 1));
    context->getClassRegistry()->registerClass("test.nest", nest);
    ChildSettings top;
    ChildSettings middle;
    ModelObjectSettings settings;
    settings.setParent(&top);
    top.children["Inner"].setParent(&middle);
    middle.children["Inner"].setParameterSetting("Deeper", AnyValue(0));
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    ModelObject* object = buildMain(device, "test.nest", &settings);

    std::vector<std::string> paths;
    for (;;) {
        EXPECT_EQ(object->getStructure(), device.getMainObject()->getStructure());
        for (const char* name : {"Deeper", "After"}) {
            ParameterBase* parameter = object->getParameter(name, internalCaller);
            EXPECT_EQ(parameter->getOwner(), object) << name;
            paths.push_back(parameter->getPath());
        }
        if (!object->hasObject("Inner", internalCaller))
            break;
        object = object->getObject("Inner", internalCaller);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/Deeper", "/After", "/Inner/Deeper", "/Inner/After",
                                               "/Inner/Inner/Deeper", "/Inner/Inner/After"}));
}

TEST_F(StructureTest, CopiesWriteTheSameRecordAndKeepTheNamelessFlag)
{
    registerSpeakerClasses(context.get());
    std::shared_ptr<ModelObjectStructure> speaker = context->getClassRegistry()->getStructure("test.speaker");
    speaker->setNamelessParameters(true);
    std::unique_ptr<ModelObjectStructure> copy(speaker->clone());
    EXPECT_TRUE(copy->hasNamelessParameters());
    EXPECT_EQ(copy->getContext(), context.get());
    MemoryStream first;
    speaker->write(first);
    MemoryStream second;
    copy->write(second);
    EXPECT_EQ(first.getData(), second.getData());
    // The last byte is the nameless flag.
    EXPECT_EQ(first.getData().back(), 1);
    std::unique_ptr<ModelObjectStructure> copyOfCopy(copy->clone());
    MemoryStream third;
    copyOfCopy->write(third);
    EXPECT_EQ(third.getData(), first.getData());
}

TEST_F(StructureTest, ParameterAndAttributeRecordsGoThroughTheDefinitions)
{
    ModelObjectStructure structure(context.get());
    adopt(structure, parameter<float>(context.get(), 1, "tavrin.common.float", "Gain", -10.0f, 10.0f, 0.0f, 0.5f));
    adopt(structure, attribute<int>(context.get(), 0x10, "Bands", 1, 8, 4));
    BuildTarget target(context.get());
    target.expand(structure);
    ParameterBase* gain = target.object->getParameter("Gain", internalCaller);
    gain->setNumeric(-2.5, internalCaller, false, false);

    MemoryStream stream;
    structure.writeParameter(stream, gain);
    structure.writeAttribute(stream, *target.object->getAttribute(0x10));
    structure.writeAttribute(stream, *target.object->getAttribute(1)); // no definition: typed record
    std::unique_ptr<ParameterBase> parameterCopy = structure.readParameter(stream);
    EXPECT_EQ(parameterCopy->getId(), 1);
    EXPECT_EQ(parameterCopy->getName(), "Gain");
    EXPECT_EQ(parameterCopy->getNumeric(internalCaller, false, true), -2.5);
    EXPECT_EQ(parameterCopy->getDefinition(), gain->getDefinition());
    std::unique_ptr<AttributeBase> bands = structure.readAttribute(stream);
    EXPECT_EQ(bands->getId(), 0x10);
    EXPECT_EQ(bands->getValue(), AnyValue(4));
    EXPECT_NE(bands->getDefinition(), nullptr);
    std::unique_ptr<AttributeBase> plain = structure.readAttribute(stream);
    EXPECT_EQ(plain->getName(), "Instance_Name");
    EXPECT_EQ(plain->getDefinition(), nullptr);
    EXPECT_EQ(stream.getPosition(), stream.size());

    // Keys that name no definition of the kind.
    MemoryStream unknown;
    unknown.writeUInt(99);
    EXPECT_EQ(thrownText([&] {
                  structure.readParameter(unknown);
              }).rfind("Serialization error : SV definition not found.", 0),
              0u);
    MemoryStream wrongKind;
    wrongKind.writeUInt(static_cast<std::uint32_t>(
        dynamic_cast<DefinitionBase&>(*structure.getChildren()[1]).getIndex())); // the attribute's
    EXPECT_THROW(structure.readParameter(wrongKind), VeyraException);
    MemoryStream unknownAttribute;
    unknownAttribute.writeBool(true);
    unknownAttribute.writeUInt(99);
    EXPECT_EQ(thrownText([&] {
                  structure.readAttribute(unknownAttribute);
              }).rfind("Serialization error : Attribute definition not found.", 0),
              0u);

    // Before version 9 the attribute record has no id: the definition's own is used.
    VeyraTest::VersionedStream old(8);
    old.writeBool(true);
    old.writeUInt(static_cast<std::uint32_t>(dynamic_cast<DefinitionBase&>(*structure.getChildren()[1]).getIndex()));
    target.object->getAttribute(0x10)->writeToStream(old);
    EXPECT_EQ(structure.readAttribute(old)->getId(), 0x10);
}

TEST_F(StructureTest, AStructureReadForAnObjectNumbersItsDefinitionsForIt)
{
    ModelObjectStructure structure(context.get());
    auto* gain = adopt(structure, parameter<int>(context.get(), 1, "tavrin.common.number", "Gain", 0, 10, 0, 1));
    MemoryStream stream;
    structure.write(stream);
    ModelObjectStructure read(context.get());
    ModelObject object(5, "test.object", "Object", "", nullptr);
    read.read(stream, &object);
    auto* copy = dynamic_cast<ParameterDefinitionBase*>(read.getChildren().at(0).get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getOwner(), &object);
    EXPECT_EQ(copy->getIndex(), 1);
    EXPECT_EQ(read.requireObject().getObjectId(), 5u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gain->getOwner(), nullptr); // the original was never built
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OwnerNotSetException");
}

TEST_F(StructureTest, ADevicesChildIdsSkipEveryIdTheDeviceKnows)
{
    ModelObjectStructure structure(context.get());
    add<ModelObjectDefinition>(structure, "tavrin.common.array", "A", "");
    add<ModelObjectDefinition>(structure, "tavrin.common.array", "B", "");
    BuildTarget target(context.get());
    // Objects elsewhere in the device hold 2 and 4.
    for (std::uint32_t id : {2u, 4u}) {
        auto other = std::make_unique<ModelObject>(id, "test.object", "Other" + std::to_string(id), "", nullptr);
        ModelObject::attachObject(&target.device, other.get(), false);
        other.release();
    }
    target.expand(structure);
    EXPECT_EQ(target.object->getObject("A", internalCaller)->getObjectId(), 3u);
    EXPECT_EQ(target.object->getObject("B", internalCaller)->getObjectId(), 5u);
    EXPECT_EQ(target.device.getObject(5, internalCaller)->getInstanceName(), "B");
    EXPECT_EQ(target.device.nextFreeObjectId(2), 6u);
}

TEST_F(StructureTest, AClassContainingItselfIsRefusedInsteadOfOverflowingTheStack)
{
    ModelObjectStructure looping(context.get());
    looping.setAlias("test.loop");
    add<ModelObjectDefinition>(looping, "test.loop", "Inner", "");
    context->getClassRegistry()->registerClass("test.loop", looping);
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    const std::string text = thrownText([&] { buildMain(device, "test.loop", nullptr); });
    EXPECT_EQ(text.rfind("Object classes nested deeper than 64 levels", 0), 0u) << text;
    // What was built up to the limit stays: one object per level, and the one that would have
    // built below it, attached but not initialised.
    ModelObject* object = device.getObject(1, internalCaller);
    int levels = 1;
    while (object->hasObject("Inner", internalCaller)) {
        object = object->getObject("Inner", internalCaller);
        ++levels;
    }
    EXPECT_EQ(levels, ModelObjectStructure::MaxObjectDepth + 1);
    EXPECT_FALSE(object->isInitialised());

    // A structure built afterwards on the same thread starts again at the top.
    BuildTarget target(context.get());
    ModelObjectStructure plain(context.get());
    add<ModelObjectDefinition>(plain, "tavrin.common.array", "Child", "");
    target.expand(plain);
    EXPECT_TRUE(target.object->hasObject("Child", internalCaller));
}

} // namespace
} // namespace ClassBuildTest
