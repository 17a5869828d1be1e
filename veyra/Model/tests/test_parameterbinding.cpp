// Parameter bindings: a parameter and one control element following each other, in the
// direction the control's kind gives, through scripts and the block's full-scale hooks.
#include "definitions/daparameterdefinition.h"
#include "definitiontree_support.h"
#include "exception_test_support.h"
#include "libcontext_test_support.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractioninterface.h"
#include "objects/objectcallback.h"
#include "objects/parameterbinding.h"
#include "parameter_test_support.h"
#include "parameters/parameterflags.h"
#include "values/modelstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
using DefinitionTreeTest::ControlLog;
using ParameterTest::DefinitionSpec;
using VeyraTest::thrownText;

constexpr std::uint32_t Out = 1;   // write control, float, 3 by 2
constexpr std::uint32_t Meter = 2; // read control, float, 3 by 2
constexpr std::uint32_t Name = 3;  // write control, text
constexpr std::uint32_t Label = 4; // read control, text

// A block whose full scale is the parameter's number plus 1000.
class ScaledBlock : public DeviceAbstraction {
public:
    explicit ScaledBlock(const DeviceAbstractionInterface& kind) : DeviceAbstraction(8, "Scaled", kind, nullptr) {}
    double convertToFS(double value) override { return value + 1000.0; }
    double convertFromFS(double value) override { return value - 1000.0; }
};

std::unique_ptr<DeviceAbstractionInterface> scaledKind()
{
    auto kind = std::make_unique<DeviceAbstractionInterface>("Scaled");
    kind->addDefinition(
        std::make_unique<DAParameterDefinition<float>>(Out, "out", 0, -5000.0f, 5000.0f, 0.0f, 3, 2, "", ""));
    kind->addDefinition(std::make_unique<DAParameterDefinition<float>>(Meter, "meter", DAParameterBase::ReadControl,
                                                                       -5000.0f, 5000.0f, 0.0f, 3, 2, "", ""));
    kind->addDefinition(std::make_unique<DAParameterDefinition<MString>>(Name, "name", 0, MString(), MString(),
                                                                         MString(), 1, 1, "", ""));
    kind->addDefinition(std::make_unique<DAParameterDefinition<MString>>(
        Label, "label", DAParameterBase::ReadControl, MString(), MString(), MString(), 1, 1, "", ""));
    return kind;
}

// A callback that counts the parameter changes reaching an object.
class ChangeCounter : public ObjectCallback {
public:
    void onParameterChanged(ModelObject*, ParameterBase* parameter, bool changed, const GlobalAddress&) override
    {
        lines.push_back(parameter->getName() + (changed ? " changed" : " same"));
    }
    std::vector<std::string> lines;
};

// A device (over a started context) whose object 1 owns the scaled block and float parameters.
class BindingTest : public VeyraTest::LibContextTest {
protected:
    void SetUp() override
    {
        LibContextTest::SetUp();
        target = std::make_unique<VeyraTest::BuildTarget>(context.get());
        object = target->object;
        auto made = std::make_unique<ScaledBlock>(*kind);
        made->setParent(object);
        object->addDeviceAbstraction(8, "Scaled", made.get(), true);
        block = made.release();
        block->sync();
    }
    void TearDown() override
    {
        target.reset();
        LibContextTest::TearDown();
    }

    ParameterBase* addFloat(std::uint16_t id, const std::string& name, std::uint32_t flags = ParameterFlags::Default)
    {
        DefinitionSpec spec{""};
        spec.name = name;
        spec.flags = flags;
        floats.push_back(ParameterTest::makeDefinition<float>(object, spec, -3000.0f, 3000.0f, 0.0f, 0.0f));
        ParameterBase* parameter = floats.back()->createParameter(id, name, "");
        object->addParameter(parameter, name);
        return parameter;
    }
    ParameterBase* addText(std::uint16_t id, const std::string& name)
    {
        DefinitionSpec spec{""};
        spec.name = name;
        texts.push_back(
            ParameterTest::makeDefinition<MString>(object, spec, MString(), MString(), MString(), MString()));
        ParameterBase* parameter = texts.back()->createParameter(id, name, "");
        object->addParameter(parameter, name);
        return parameter;
    }
    void set(ParameterBase* parameter, double value) { parameter->setNumeric(value, internalCaller, true, false); }
    double valueOf(ParameterBase* parameter) { return parameter->getNumeric(internalCaller, false, true); }
    double element(std::uint32_t control, const DAParameterIndex& index)
    {
        return block->getControl(control)->getDouble(index);
    }

    std::unique_ptr<DeviceAbstractionInterface> kind = scaledKind();
    std::vector<std::unique_ptr<ParameterTest::TestDefinition<float>>> floats;
    std::vector<std::unique_ptr<ParameterTest::TestDefinition<MString>>> texts;
    std::unique_ptr<VeyraTest::BuildTarget> target;
    ModelObject* object = nullptr;
    ScaledBlock* block = nullptr;
};

TEST_F(BindingTest, AWriteBindingCopiesChangesOnlyWithOnChange)
{
    ParameterBase* gain = addFloat(5, "Gain");
    ParameterBase* trim = addFloat(6, "Trim");
    object->bindParameter(5, 8, Out, "", ParameterBindingInfo::OnChange, DAParameterIndex(2, 1));
    object->bindParameterByName(6, 8, "out", "", 0, DAParameterIndex(0, 0));
    ControlLog log;
    block->getControl(Out)->addListener(&log);

    set(gain, 12.5);
    set(gain, 12.5); // unchanged: not copied
    set(trim, -4);
    set(trim, -4); // copied although unchanged
    EXPECT_EQ(element(Out, DAParameterIndex(2, 1)), 12.5);
    EXPECT_EQ(element(Out, DAParameterIndex(0, 0)), -4.0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"1 [2,1] changed", "1 [0,0] changed", "1 [0,0] same"}));
    block->getControl(Out)->removeListener(&log);
}

TEST_F(BindingTest, AReadBindingCopiesEverySetOfItsElement)
{
    ParameterBase* level = addFloat(5, "Level");
    ChangeCounter changes;
    object->addCallback(&changes);
    object->bindParameter(5, 8, Meter, "", ParameterBindingInfo::OnChange, DAParameterIndex(1, 1));

    block->setControlValue(Meter, -20.0, DAParameterIndex(1, 1));
    block->setControlValue(Meter, -20.0, DAParameterIndex(1, 1)); // again, though unchanged
    block->setControlValue(Meter, -30.0, DAParameterIndex(2, 1)); // another element: nothing
    EXPECT_EQ(valueOf(level), -20.0);
    EXPECT_EQ(changes.lines, (std::vector<std::string>{"Level changed", "Level same"}));
    // A set of the parameter is not copied back into a read control.
    set(level, 7);
    EXPECT_EQ(element(Meter, DAParameterIndex(1, 1)), -20.0);
}

TEST_F(BindingTest, ScriptsAndFullScaleHooksShapeTheNumberBothWays)
{
    ParameterBase* gain = addFloat(5, "Gain");
    ParameterBase* boost = addFloat(6, "Boost");
    ParameterBase* level = addFloat(7, "Level");
    object->setMeta("Offset", AnyValue(5.0));
    object->bindParameter(5, 8, Out, "parameter * 2", 0, DAParameterIndex(0, 0));
    object->bindParameter(6, 8, Out, "parameter * 2", ParameterBindingInfo::ConvertToFS, DAParameterIndex(1, 0));
    // A name the binding does not have is looked up on its object.
    object->bindParameter(7, 8, Meter, "parameter / 2 + Offset", ParameterBindingInfo::ConvertFromFS,
                          DAParameterIndex(0, 1));

    set(gain, 3);
    set(boost, 3);
    EXPECT_EQ(element(Out, DAParameterIndex(0, 0)), 6.0);
    EXPECT_EQ(element(Out, DAParameterIndex(1, 0)), 1006.0);
    block->setControlValue(Meter, 2040.0, DAParameterIndex(0, 1));
    EXPECT_EQ(valueOf(level), 25.0); // 2040 / 2 + 5 - 1000

    // A script that cannot be evaluated leaves the number as it is.
    ParameterBase* plain = addFloat(9, "Plain");
    object->bindParameter(9, 8, Out, "this is not lua", 0, DAParameterIndex(2, 0));
    set(plain, 8);
    EXPECT_EQ(element(Out, DAParameterIndex(2, 0)), 8.0);
}

TEST_F(BindingTest, ARawCopyMovesTheTypedValueAndIgnoresTheScript)
{
    ParameterBase* title = addText(5, "Title");
    ParameterBase* caption = addText(6, "Caption");
    object->bindParameter(5, 8, Name, "parameter * 2", ParameterBindingInfo::RawCopy, DAParameterIndex());
    object->bindParameter(6, 8, Label, "parameter * 2", ParameterBindingInfo::RawCopy, DAParameterIndex());
    title->setText("Left main", internalCaller, true, false);
    EXPECT_EQ(block->getControl(Name)->getText(DAParameterIndex()), "Left main");
    block->setControlText(Label, "from device", DAParameterIndex());
    EXPECT_EQ(caption->getAnyValue(internalCaller, false, true), AnyValue(MString("from device")));
}

TEST_F(BindingTest, TheScriptSeesOnlyTheVariableParameter)
{
    ParameterBase* gain = addFloat(5, "Gain");
    BindingCallback* callback = object->bindParameter(5, 8, Out, "", 0, DAParameterIndex());
    ParameterBinding& binding = callback->getBinding();
    set(gain, 4);
    EXPECT_TRUE(binding.hasVariable("parameter"));
    EXPECT_FALSE(binding.hasVariable("Gain"));
    EXPECT_EQ(binding.getVariable("anything").toDouble(), 4.0);
    EXPECT_EQ(binding.getParent(), object);
    EXPECT_FALSE(binding.isReadBinding());
    std::string text;
    callback->describe(text);
    EXPECT_EQ(text, "Binding callback to 5");
    EXPECT_EQ(callback->getKind(), 1u);
    EXPECT_EQ(callback->getParameterId(), 5);
}

TEST_F(BindingTest, TheInfoRecordRoundTrips)
{
    const ParameterBindingInfo info(0x1234, 0x80000002u, 7, "parameter * 2", 0xD, DAParameterIndex(3, 9));
    MemoryStream stream;
    info.writeToStream(stream);
    const std::vector<unsigned char> expected = {0x12, 0x34, 0x80, 0,   0,   2,   0,   0,   0,   7,   0,   0,   0,
                                                 3,    0,    0,    0,   9,   0,   0,   0,   13,  'p', 'a', 'r', 'a',
                                                 'm',  'e',  't',  'e', 'r', ' ', '*', ' ', '2', 0,   0,   0,   0xD};
    EXPECT_EQ(stream.getData(), expected);
    ParameterBindingInfo read;
    EXPECT_EQ(read, ParameterBindingInfo(0, 0, 0, "", 0, DAParameterIndex()));
    read.readFromStream(stream);
    EXPECT_EQ(read, info);
    EXPECT_EQ(stream.getPosition(), stream.size());
}

TEST_F(BindingTest, ASensorReadsThroughItsBindingAndStaysInItsObject)
{
    ParameterBase* level = addFloat(5, "Level", ParameterFlags::Default | ParameterFlags::Sensor);
    ChangeCounter mainChanges;
    target->device.addCallback(&mainChanges); // hears every change that leaves an object
    BindingCallback* callback = object->bindParameter(5, 8, Meter, "", 0, DAParameterIndex(2, 0));
    EXPECT_EQ(level->sensorBinding, &callback->getBinding());
    EXPECT_EQ(object->getCallbackCount(), 0u); // kept by the parameter, not registered
    ASSERT_EQ(object->getBindings().size(), 1u);

    EXPECT_TRUE(level->requestUpdate());
    EXPECT_TRUE(block->getControl(Meter)->isPending(DAParameterIndex(2, 0)));
    block->setControlValue(Meter, -12.0, DAParameterIndex(2, 0));
    EXPECT_EQ(valueOf(level), -12.0);
    EXPECT_TRUE(mainChanges.lines.empty());
}

TEST_F(BindingTest, BindingsAreRefusedForUnknownMembers)
{
    addFloat(5, "Gain");
    EXPECT_EQ(thrownText([&] { object->bindParameter(5, 8, 99, "", 0, DAParameterIndex()); }),
              "Control not found. Control ID = 99");
    EXPECT_EQ(thrownText([&] { object->bindParameterByName(5, 8, "none", "", 0, DAParameterIndex()); }),
              "Control not found. Control ID = 0");
    EXPECT_EQ(thrownText([&] { object->bindParameter(6, 8, Out, "", 0, DAParameterIndex()); }),
              "Parameter not found. Parameter id = 6");
    EXPECT_EQ(thrownText([&] { object->bindParameter(5, 3, Out, "", 0, DAParameterIndex()); }),
              "Incorrect device abstraction. Id = 3. Required . Actual .");
    EXPECT_TRUE(object->getBindings().empty());
    EXPECT_EQ(object->getCallbackCount(), 0u);
    EXPECT_EQ(block->getControl(Out)->getListenerCount(), 0u);
}

TEST_F(BindingTest, FailuresOfTheCopyReachTheCallerOfTheSet)
{
    ParameterBase* gain = addFloat(5, "Gain");
    object->bindParameter(5, 8, Out, "", 0, DAParameterIndex(9, 9));
    EXPECT_THROW(set(gain, 1), BadDAParameterIndexException);
}

TEST_F(BindingTest, ABindingLeavesItsControlWithItsObject)
{
    // A child binds to the block its parent shares with it; the child goes first.
    auto child = std::make_unique<ModelObject>(2, "test.child", "Child", "Child", nullptr);
    ModelObject::attachObject(object, child.get(), false);
    ModelObject* shared = child.release();
    shared->addDeviceAbstraction(0x80000000u, "Scaled", block, false);
    DefinitionSpec spec{""};
    floats.push_back(ParameterTest::makeDefinition<float>(shared, spec, -10.0f, 10.0f, 0.0f, 0.0f));
    shared->addParameter(floats.back()->createParameter(1, "Gain", ""), "Gain");
    shared->bindParameter(1, 0x80000000u, Out, "", 0, DAParameterIndex());
    EXPECT_EQ(block->getControl(Out)->getListenerCount(), 1u);
    object->removeObject(2);
    EXPECT_EQ(block->getControl(Out)->getListenerCount(), 0u);
}

} // namespace
