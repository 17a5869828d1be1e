// The stream form of one object through its record on its own: what a record carries comes back
// into an object made for its class, children built by the creator; a record of a class the
// registry does not know is refused before anything of it is taken.
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "devicemodel_test_support.h"
#include "exception_test_support.h"
#include "objects/objectrecord.h"
#include "parameters/attributebase.h"
#include "stream_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::DeviceModelTest;
using VeyraTest::thrownText;

class ObjectRecordTest : public DeviceModelTest {
protected:
    void SetUp() override
    {
        DeviceModelTest::SetUp();
        structure = std::make_unique<ModelObjectStructure>(context.get());
        context->getClassRegistry()->registerClass("test.box", *structure);
    }
    void TearDown() override
    {
        structure.reset();
        DeviceModelTest::TearDown();
    }

    std::unique_ptr<ModelObjectStructure> structure;
};

TEST_F(ObjectRecordTest, ARecordComesBackWithItsChildrenPortsWiresMetaAndRights)
{
    ModelObject box(7, "test.box", "Box", "", structure.get());
    MemberInfo info;
    box.initialise({}, info, nullptr);
    box.setMeta("colour", AnyValue(MString("red")));
    box.addInput(ModelObjectPort("In", 1));
    box.addOutput(ModelObjectPort("Out", 2));
    box.addWires({Wire(WireEnd("A", "Out", 0, false), WireEnd("B", "In", 0, true))});
    box.getOwnRights().setRightsEntry(3, Rights::Read, 0, 0);
    auto child = std::make_unique<ModelObject>(8, "test.box", "Inner", "", structure.get());
    child->initialise({}, info, nullptr);
    ModelObject::attachObject(&box, child.get(), false);
    child.release();

    MemoryStream stream;
    ObjectRecord(box).write(stream);

    Device device(context.get(), 1, "QuentaRoot", "Dev");
    auto copy = device.getClassObject("test.box");
    copy->setDevice(&device);
    ObjectRecord(*copy).read(stream, &device);
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_EQ(copy->getObjectId(), 7u);
    EXPECT_EQ(copy->getInstanceName(), "Box");
    EXPECT_TRUE(copy->isInitialised());
    EXPECT_EQ(copy->getMeta("colour", AnyValue(MNull())), AnyValue(MString("red")));
    ASSERT_EQ(copy->getInputs().size(), 1u);
    EXPECT_EQ(copy->getInputIndex("In"), 0u);
    EXPECT_EQ(copy->getOutputPort("Out").type, 2);
    ASSERT_EQ(copy->getWires().size(), 1u);
    EXPECT_EQ(copy->getWires()[0].destination.object, "B");
    EXPECT_EQ(copy->getOwnRights().getRights(3, 0xffffffffu), Rights::Read);
    ModelObject* inner = copy->getObject("Inner", internalCaller);
    EXPECT_EQ(inner, copy->getObject(8, internalCaller));
    EXPECT_EQ(inner->getParent(), copy.get());
    EXPECT_EQ(copy->getAttribute(1)->getValueText(), "Box");
}

TEST_F(ObjectRecordTest, AnUnknownClassIsRefusedBeforeItsDefinitionIsRead)
{
    MemoryStream stream;
    stream.writeString("test.unknown");
    stream.writeUInt(4);
    stream.writeString("Stranger");
    const auto head = stream.size();
    stream.writeUInt(12345); // what a structure record would start with

    ModelObject target("test.box");
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    target.setDevice(&device);
    EXPECT_EQ(thrownText([&] { ObjectRecord(target).read(stream, &device); }),
              "Unknown processing object type = test.unknown");
    EXPECT_EQ(stream.getPosition(), head);
    std::vector<std::uint16_t> attributes;
    target.listAttributeIds(attributes, internalCaller);
    EXPECT_TRUE(attributes.empty());
    EXPECT_FALSE(target.isInitialised());
}

} // namespace
