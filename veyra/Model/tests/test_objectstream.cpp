// The object stream form of whole subtrees: a device built from the project's files and the
// loudspeaker classes with blocks, bindings, ports, wires and layouts written and read back into
// fresh devices; the record of a bare object byte by byte; older stream versions; damaged input.

#include "classbuild_support.h"
#include "devicemodel_test_support.h"
#include "exception_test_support.h"
#include "objects/deviceabstraction.h"
#include "objects/parameterbinding.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "stream_test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::DeviceModelTest;
using VeyraTest::thrownText;

// Everything the stream form carries of a tree, one line per fact, depth first.
void describe(ModelObject& object, std::vector<std::string>& out)
{
    const StringFormat exact(17, StringFormat::Hexadecimal, 0);
    std::ostringstream head;
    head << object.getPath() << " #" << object.getObjectId() << " " << object.getClassName() << " "
         << object.getInstanceName() << " initialised " << object.isInitialised();
    out.push_back(head.str());
    std::vector<std::uint16_t> attributes;
    object.listAttributeIds(attributes, internalCaller);
    for (std::uint16_t id : attributes) {
        AttributeBase* attribute = object.getAttribute(id);
        out.push_back("  attribute " + std::to_string(id) + " " + attribute->getName() + " = " +
                      attribute->getValue().toString(exact));
    }
    std::vector<std::uint16_t> parameters;
    object.listParameterIds(parameters, internalCaller);
    for (std::uint16_t id : parameters) {
        ParameterBase* parameter = object.getParameter(id, internalCaller);
        std::ostringstream line;
        line << "  parameter " << id << " " << parameter->getName() << " = "
             << parameter->getAnyValue(internalCaller, false, true).toString(exact) << " flags "
             << parameter->getFlags(false) << " state " << parameter->getStateFlags() << " max "
             << parameter->getAttributeByName("Max").toString(exact);
        out.push_back(line.str());
    }
    std::vector<std::uint32_t> abstractions;
    object.listDeviceAbstractionIds(abstractions);
    for (std::uint32_t id : abstractions) {
        DeviceAbstraction* abstraction = object.getDeviceAbstraction(id);
        std::uint32_t found = 0;
        std::string name;
        object.findDeviceAbstraction(abstraction, found, name);
        std::ostringstream line;
        line << "  block " << id << " " << name << " " << abstraction->getTypeName() << " owned "
             << abstraction->isOwnedBy(&object) << " controls " << abstraction->getControls().size();
        for (const auto& [controlId, control] : abstraction->getControls())
            line << " " << controlId << ":" << control->getText(DAParameterIndex(control->getSizeX() - 1, 0));
        out.push_back(line.str());
    }
    for (const auto& binding : object.getBindings()) {
        const ParameterBindingInfo& info = binding->getBinding().getInfo();
        out.push_back("  binding " + std::to_string(info.parameterId) + " -> " + std::to_string(info.daId) + "." +
                      std::to_string(info.controlId));
    }
    for (const ModelObjectPort& port : object.getInputs())
        out.push_back("  input " + port.name + " " + port.label + " " + std::to_string(port.parameters.size()));
    for (const ModelObjectPort& port : object.getOutputs())
        out.push_back("  output " + port.name + " " + std::to_string(port.type));
    for (const Wire& wire : object.getWires())
        out.push_back("  wire " + wire.source.port + " -> " + wire.destination.object + "." + wire.destination.port);
    for (const DALayout& layout : object.getLayouts())
        out.push_back("  layout " + std::to_string(layout.elements.size()));
    for (const auto& [key, value] : object.getOwnMeta())
        out.push_back("  meta " + key + " = " + value.toString());
    const RightsTable& rights = object.getOwnRights();
    for (std::size_t user = 0; user < rights.size(); ++user) {
        const RightsEntry& entry = rights.entry(static_cast<std::uint16_t>(user));
        out.push_back("  rights " + std::to_string(user) + " " + std::to_string(entry.rights) + "/" +
                      std::to_string(entry.grant) + "/" + std::to_string(entry.deny));
    }
    std::vector<std::uint32_t> children;
    object.listObjectIds(children, internalCaller);
    for (std::uint32_t id : children)
        describe(*object.getObject(id, internalCaller), out);
}

std::vector<std::string> describe(ModelObject& object)
{
    std::vector<std::string> lines;
    describe(object, lines);
    return lines;
}

// Reads the main object written to the stream into a fresh device the way a model is restored.
ModelObject* readMain(Device& device, MemoryStream& stream, const std::string& className)
{
    std::unique_ptr<ModelObject> main = device.getClassObject(className);
    main->setDevice(&device);
    main->read(stream);
    return device.setMainObject(std::move(main));
}

class ObjectStream : public DeviceModelTest {};

TEST_F(ObjectStream, AWholeDesignedDeviceComesBackAsItWas)
{
    auto original = build("T4");
    parameterAt(*original, "/Audio/User/Gain/Polarity")->setText("Inverted", internalCaller, true, false);
    parameterAt(*original, "/Audio/User/PEQ/Band 7/Frequency")->setNumeric(2500.0, internalCaller, true, false);
    parameterAt(*original, "/configuration/device/serialnumber")->setText("SN-7", internalCaller, true, false);
    objectAt(*original, "/Audio")->setMeta("note", AnyValue("front"));
    objectAt(*original, "/Audio")->getOwnRights().setRightsEntry(3, 1, 2, 0);

    MemoryStream stream;
    original->getMainObject()->write(stream);
    Device copy(context.get(), 2, "QuentaRoot", "DefaultClient");
    ModelObject* main = readMain(copy, stream, original->getMainObject()->getClassName());
    EXPECT_EQ(stream.getPosition(), stream.size());

    EXPECT_EQ(describe(*main), describe(*original->getMainObject()));
    // Every object is known to the new root, and the new tree finishes like the first.
    for (ModelObject* object : {objectAt(copy, "/Audio/User/PEQ/Band 24"), objectAt(copy, "/Meters")})
        EXPECT_EQ(copy.getObject(object->getObjectId(), internalCaller), object);
    copy.finishInitialisation();
    EXPECT_EQ(copy.getHoldParameter(), parameterAt(copy, Mute));
    EXPECT_EQ(textAt(copy, "/Audio/User/PEQ/Band 7/Frequency"), textAt(*original, "/Audio/User/PEQ/Band 7/Frequency"));

    // A whole device (the root with its main object) reads into another device too.
    MemoryStream rootStream;
    original->write(rootStream);
    Device whole(context.get(), 3, "QuentaRoot", "DefaultClient");
    whole.read(rootStream);
    EXPECT_EQ(describe(*whole.getMainObject()), describe(*original->getMainObject()));
    EXPECT_TRUE(whole.hasCommand("bump", internalCaller));
}

TEST_F(ObjectStream, DevicesOfOneDesignShareTheirClassesAndKeepTheirOwnValues)
{
    const std::string band = "/Audio/User/PEQ/Band 7";
    const std::string frequency = band + "/Frequency";
    auto first = build("T4");
    auto second = build("T4", true, 2);
    // Built on the registry's classes: one structure per class, whatever the device or object.
    EXPECT_EQ(objectAt(*first, band)->getStructure(), objectAt(*second, band)->getStructure());
    EXPECT_EQ(objectAt(*first, band)->getStructure(), objectAt(*first, "/Audio/User/PEQ/Band 8")->getStructure());
    parameterAt(*first, frequency)->setNumeric(2500.0, internalCaller, true, false);
    EXPECT_EQ(textAt(*second, frequency), "1.00 kHz");
    EXPECT_EQ(parameterAt(*first, frequency)->getOwner(), objectAt(*first, band));
    EXPECT_EQ(parameterAt(*second, frequency)->getOwner(), objectAt(*second, band));

    // Read from one stream: the objects of a class share the structure read for the first.
    MemoryStream stream;
    first->getMainObject()->write(stream);
    auto third = std::make_unique<Device>(context.get(), 3, "QuentaRoot", "DefaultClient");
    readMain(*third, stream, first->getMainObject()->getClassName());
    stream.clear();
    Device fourth(context.get(), 4, "QuentaRoot", "DefaultClient");
    readMain(fourth, stream, first->getMainObject()->getClassName());
    EXPECT_EQ(objectAt(*third, band)->getStructure(), objectAt(fourth, band)->getStructure());
    EXPECT_EQ(describe(*third->getMainObject()), describe(*first->getMainObject()));
    EXPECT_EQ(describe(*fourth.getMainObject()), describe(*first->getMainObject()));

    // The devices that built or read a shared structure first go; the others carry on with it.
    first.reset();
    third.reset();
    ParameterBase* kept = parameterAt(*second, frequency);
    kept->setNumeric(4000.0, internalCaller, true, false);
    EXPECT_EQ(kept->getPath(), frequency);
    EXPECT_EQ(kept->getOwner(), objectAt(*second, band));
    EXPECT_EQ(textAt(*second, frequency), "4.00 kHz");
    parameterAt(fourth, frequency)->setNumeric(8000.0, internalCaller, true, false);
    EXPECT_EQ(textAt(fourth, frequency), "8.00 kHz");
    EXPECT_EQ(parameterAt(fourth, frequency)->getOwner(), objectAt(fourth, band));
    // And they write what a device with structures of its own writes.
    MemoryStream again;
    fourth.getMainObject()->write(again);
    Device fifth(context.get(), 5, "QuentaRoot", "DefaultClient");
    readMain(fifth, again, fourth.getMainObject()->getClassName());
    EXPECT_EQ(describe(*fifth.getMainObject()), describe(*fourth.getMainObject()));
}

TEST_F(ObjectStream, ObjectsOfAClassHoldOneTextOfItsNameAndARecordNamingAnotherClassIsFollowed)
{
    const std::string band = "/Audio/User/PEQ/Band 7";
    auto built = build("T4");
    EXPECT_EQ(&objectAt(*built, band)->getClassName(), &objectAt(*built, "/Audio/User/PEQ/Band 8")->getClassName());
    MemoryStream stream;
    built->getMainObject()->write(stream);
    // Read from a stream: the same text as the built device's, as its objects' records name it.
    Device read(context.get(), 2, "QuentaRoot", "DefaultClient");
    readMain(read, stream, built->getMainObject()->getClassName());
    EXPECT_EQ(&objectAt(read, band)->getClassName(), &objectAt(*built, band)->getClassName());
    EXPECT_EQ(describe(*read.getMainObject()), describe(*built->getMainObject()));

    // An object made of another class than its record names takes the record's name.
    ModelObject* source = objectAt(*built, band);
    MemoryStream one;
    source->write(one);
    Device other(context.get(), 3, "QuentaRoot", "DefaultClient");
    std::unique_ptr<ModelObject> object = other.getClassObject("tavrin.common.array");
    object->setDevice(&other);
    object->read(one);
    EXPECT_EQ(object->getClassName(), source->getClassName());
    EXPECT_EQ(&object->getClassName(), &source->getClassName());
    EXPECT_EQ(object->getInstanceName(), source->getInstanceName());
    ASSERT_NE(object->getParameter("Frequency", internalCaller), nullptr);
    EXPECT_EQ(object->getParameter("Frequency", internalCaller)->getAnyValue(internalCaller, false, true).toString(),
              source->getParameter("Frequency", internalCaller)->getAnyValue(internalCaller, false, true).toString());
}

TEST_F(ObjectStream, BlocksBindingsPortsWiresAndLayoutsComeBack)
{
    ClassBuildTest::registerSpeakerClasses(context.get());
    auto original = ClassBuildTest::makeDevice(context.get());
    ClassBuildTest::ChildSettings children;
    ModelObjectSettings settings;
    settings.setParent(&children);
    settings.set("NumChannels", AnyValue(2));
    ModelObject* main = ClassBuildTest::buildMain(*original, "test.speaker", &settings);
    main->addWires({Wire(WireEnd("", "Analog In", 0, true), WireEnd("Ch_1_Amp", "In", 0, true))});
    ModelObject* amp1 = main->getObject("Ch_1_Amp", internalCaller);
    amp1->getParameter("Ch_1_Gain", internalCaller)->setNumeric(-12.0, internalCaller, true, false);

    MemoryStream stream;
    main->write(stream);
    auto copy = ClassBuildTest::makeDevice(context.get());
    ModelObject* read = readMain(*copy, stream, "test.speaker");
    EXPECT_EQ(stream.getPosition(), stream.size());

    // The channels' shared input block comes back only where the device knows its name.
    std::vector<std::string> expected = describe(*main);
    std::vector<std::string> withoutShared;
    for (const std::string& line : expected)
        if (line.find(" Inputs SystemSinks owned 0") == std::string::npos)
            withoutShared.push_back(line);
    ASSERT_NE(withoutShared.size(), expected.size());
    EXPECT_EQ(describe(*read), withoutShared);

    // The bindings work again: the gain drives its block.
    ModelObject* amp = read->getObject("Ch_1_Amp", internalCaller);
    DeviceAbstraction* eq = amp->getDeviceAbstraction(0x20);
    EXPECT_EQ(eq->getControl(3)->getDouble(DAParameterIndex(1, 0)), -3.0);
    amp->getParameter("Ch_1_Gain", internalCaller)->setNumeric(-6.0, internalCaller, true, false);
    EXPECT_EQ(eq->getControl(3)->getDouble(DAParameterIndex(0, 0)), -6.0);

    // A device that offers the shared block by name gives it back to the channels.
    auto knowing = ClassBuildTest::makeDevice(context.get());
    std::unique_ptr<DeviceAbstraction> inputs =
        knowing->getDeviceAbstractionFactory().create("SystemSinks", 0xFFFFFFFF, "Inputs", nullptr, knowing.get(), {});
    knowing->adoptDeviceAbstraction(inputs.get(), true);
    DeviceAbstraction* offered = inputs.release();
    MemoryStream again;
    main->write(again);
    ModelObject* reread = readMain(*knowing, again, "test.speaker");
    EXPECT_EQ(reread->getObject("Ch_2_Amp", internalCaller)->getDeviceAbstraction(0x80000000u), offered);
}

TEST_F(ObjectStream, ABareObjectWritesItsFixedRecord)
{
    ModelObjectStructure structure(context.get());
    context->getClassRegistry()->registerClass("test.box", structure);
    ModelObject object(7, "test.box", "Box", "", &structure);
    MemoryStream stream;
    object.write(stream);

    MemoryStream expected;
    expected.writeString("test.box");
    expected.writeUInt(7);
    expected.writeString("Box");
    structure.write(expected);
    for (int count = 0; count < 7; ++count)
        expected.writeUInt(0); // attributes, parameters, blocks, bindings, children, inputs, outputs
    expected.writeUInt(0);     // meta values
    expected.writeUInt(0);     // wires
    expected.writeUInt(2);     // rights: guest and administrator
    for (std::uint32_t word : {0u, 0u, 0u, 0u, 0xffffu, 0u})
        expected.writeUInt(word);
    expected.writeUInt(7); // address id: an object's address is its id from construction on
    expected.writeUInt(0); // layouts
    EXPECT_EQ(stream.getData(), expected.getData());

    // Once initialised it answers its class and instance name as attributes, and its address.
    MemberInfo info;
    object.initialise({}, info, nullptr);
    MemoryStream initialised;
    object.write(initialised);
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    auto copy = device.getClassObject("test.box");
    copy->setDevice(&device);
    copy->read(initialised);
    EXPECT_TRUE(copy->isInitialised());
    EXPECT_EQ(copy->getAttribute(0)->getValueText(), "test.box");
    EXPECT_EQ(copy->getAttribute(1)->getValueText(), "Box");
    EXPECT_EQ(copy->getAddress().objectId, 7);
}

TEST_F(ObjectStream, AnObjectListingItselfWritesOnlyItsRealChildren)
{
    ModelObjectStructure structure(context.get());
    context->getClassRegistry()->registerClass("test.box", structure);
    ModelObject self(0, "test.box", "Self", "", &structure);
    ModelObject::attachObject(&self, &self, false);
    auto child = std::make_unique<ModelObject>(3, "test.box", "Child", "", &structure);
    ModelObject::attachObject(&self, child.get(), false);
    child.release();
    MemoryStream stream;
    self.write(stream);

    Device device(context.get(), 1, "QuentaRoot", "Dev");
    auto copy = device.getClassObject("test.box");
    copy->setDevice(&device);
    copy->read(stream, &device);
    std::vector<std::uint32_t> ids;
    copy->listObjectIds(ids, internalCaller);
    EXPECT_EQ(ids, std::vector<std::uint32_t>{3});
    EXPECT_EQ(stream.getPosition(), stream.size());
}

TEST_F(ObjectStream, OlderStreamsLeaveOutTheFieldsTheyDidNotHaveYet)
{
    ModelObjectStructure structure(context.get());
    context->getClassRegistry()->registerClass("test.box", structure);
    ModelObject object(4, "test.box", "Old", "", &structure);
    MemoryStream full;
    object.write(full);
    std::vector<unsigned char> bytes = full.getData();
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    // Each step back drops the fields at the end that the older versions lacked: layouts (12),
    // rights and address (8), wires (6), meta values (4).
    const std::pair<std::uint32_t, std::size_t> versions[] = {{11, 4}, {7, 4 + 2 * 12 + 4}, {5, 4}, {3, 4}};
    for (const auto& [version, dropped] : versions) {
        SCOPED_TRACE(version);
        bytes.resize(bytes.size() - dropped);
        VeyraTest::VersionedStream stream(version, bytes);
        auto copy = device.getClassObject("test.box");
        copy->setDevice(&device);
        copy->read(stream);
        EXPECT_EQ(stream.getPosition(), stream.size());
        EXPECT_EQ(copy->getInstanceName(), "Old");
    }
}

TEST_F(ObjectStream, DamagedStreamsFailWithTheirReason)
{
    auto original = build("B5");
    MemoryStream stream;
    original->write(stream);
    // Cut short anywhere: a read error. Inside the main object's record the device keeps its own
    // main object and no entry of what it read; at the very end the tree read stands, and every
    // object the root knows is the one its path leads to.
    const std::size_t size = stream.getData().size();
    for (std::size_t keep : {std::size_t(3), size / 3, size / 2, size - 1}) {
        SCOPED_TRACE(keep);
        std::vector<unsigned char> bytes(stream.getData().begin(), stream.getData().begin() + keep);
        MemoryStream cut;
        cut.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        Device device(context.get(), 2, "QuentaRoot", "DefaultClient");
        EXPECT_THROW(device.read(cut), ModelStreamReadException);
        const bool inside = keep != size - 1;
        EXPECT_EQ(device.getMainObject()->getInstanceName(), inside ? "DefaultClient" : "Node");
        for (std::uint32_t id = 2; id < 400; ++id) {
            if (inside) {
                EXPECT_FALSE(device.hasObject(id, internalCaller)) << id;
            } else if (device.hasObject(id, internalCaller)) {
                EXPECT_EQ(objectAt(device, device.getObject(id, internalCaller)->getPath())->getObjectId(), id);
            }
        }
    }

    // An unregistered class.
    MemoryStream unknown;
    ModelObjectStructure structure(context.get());
    ModelObject(5, "test.never.registered", "X", "", &structure).write(unknown);
    Device device(context.get(), 3, "QuentaRoot", "Dev");
    auto target = device.getClassObject("test.never.registered");
    target->setDevice(&device);
    EXPECT_THROW(target->read(unknown), BadProcessingObjectTypeException);

    // An owned block whose definition the structure does not know.
    ClassBuildTest::registerSpeakerClasses(context.get());
    auto speaker = ClassBuildTest::makeDevice(context.get());
    ModelObject* main = ClassBuildTest::buildMain(*speaker, "test.speaker", nullptr);
    DeviceAbstractionDefinition stray(context.get(), 0x55u, "Delay", "Stray");
    std::unique_ptr<DeviceAbstraction> block =
        speaker->getDeviceAbstractionFactory().create("Delay", 0x55, "Stray", &stray, main, {});
    block->setParent(main);
    main->addDeviceAbstraction(0x55, "Stray", block.get(), true);
    block.release();
    MemoryStream strayStream;
    main->write(strayStream);
    auto reader = ClassBuildTest::makeDevice(context.get());
    auto object = reader->getClassObject("test.speaker");
    object->setDevice(reader.get());
    EXPECT_EQ(thrownText([&] { object->read(strayStream); }), "Serialization error : DA definition not found.");
}

} // namespace
