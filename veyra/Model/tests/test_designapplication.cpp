// Applying a design to a device: the root instance becomes "Node", child instances update the
// objects the class structures made or create their own, the design's number reaches every
// level, and failures name the chain of instances they happened in.

#include "classbuild_support.h"
#include "devicemodel_test_support.h"
#include "exception_test_support.h"
#include "objects/configobjectinstance.h"
#include "objects/deviceabstraction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::DeviceModelTest;
using VeyraTest::thrownText;

class DesignApplication : public DeviceModelTest {
protected:
    void SetUp() override
    {
        DeviceModelTest::SetUp();
        ModelObjectStructure box(context.get());
        context->getClassRegistry()->registerClass("test.box", box);
    }

    static ConfigObjectInstance instance(std::int32_t id, const std::string& className, const std::string& name,
                                         const std::string& location = std::string())
    {
        ConfigObjectInstance made(id, className, name, "", ModelObjectSettings());
        made.setSourceLocation(location);
        return made;
    }
    // The child instance of that name (a path of names below the root instance).
    static ConfigObjectInstance& childAt(ConfigObjectInstance& root, const std::vector<std::string>& names)
    {
        ConfigObjectInstance* current = &root;
        for (const std::string& name : names) {
            ConfigObjectInstance* next = nullptr;
            for (ConfigObjectInstance& child : current->getChildren())
                if (child.getInstanceName() == name)
                    next = &child;
            if (!next)
                throw std::runtime_error("no instance " + name);
            current = next;
        }
        return *current;
    }
    static std::size_t objectCount(ModelObject& object)
    {
        std::vector<std::uint32_t> ids;
        object.listObjectIds(ids, internalCaller);
        std::size_t count = 1;
        for (std::uint32_t id : ids)
            count += objectCount(*object.getObject(id, internalCaller));
        return count;
    }
};

TEST_F(DesignApplication, InstancesOfObjectsTheClassesMadeUpdateThemEvenWhenCreatingIsNotAllowed)
{
    DesignDevice t4 = design("T4");
    t4.allowCreate = false;
    Device device(context.get(), 1, "QuentaRoot", "DefaultClient");
    applyDesignRoot(t4, device, ClientMask);
    ModelObject* main = device.getMainObject();
    EXPECT_EQ(main->getInstanceName(), "Node");
    EXPECT_EQ(main->getClassName(), "tavrin.odalin.linearray.pole");
    EXPECT_EQ(textAt(device, "/configuration/device/model"), "ARRAY-MODEL-A");
    EXPECT_EQ(textAt(device, "/Audio/Speaker/Output Trim"), "-1.50 dB");

    // Every instance named an object its parent's class made: had one needed creating, the
    // application would have failed.
    EXPECT_EQ(objectAt(device, "/Audio/User/PEQ")->getClassName(), "tavrin.groupeq.eq");
    // The design itself is left as it was.
    EXPECT_EQ(t4.instance.getSettings().getNumber(), 0u);
}

TEST_F(DesignApplication, NewInstancesTakeTheirIdOrTheFirstFreeOneAboveTheirParent)
{
    DesignDevice boxes;
    boxes.instance = instance(1, "test.box", "ignored");
    boxes.instance.addChild(instance(6, "test.box", "Six"));
    boxes.instance.addChild(instance(7, "test.box", "Seven"));
    boxes.instance.addChild(instance(5, "test.box", "Five"))
        .addChild(instance(ConfigObjectInstance::AnyId, "test.box", "Eight"));
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    applyDesignRoot(boxes, device);
    EXPECT_EQ(objectAt(device, "/Five")->getObjectId(), 5u);
    EXPECT_EQ(objectAt(device, "/Five/Eight")->getObjectId(), 8u);
    EXPECT_EQ(device.getObject(8, internalCaller)->getPath(), "/Five/Eight");
    EXPECT_EQ(objectAt(device, "/Seven")->getClassName(), "test.box");
}

TEST_F(DesignApplication, AnInstanceOfAnotherClassReplacesTheObjectOnlyWhenCreatingIsAllowed)
{
    DesignDevice t4 = design("T4");
    // The instance names the existing object by its id.
    const std::uint32_t id = objectAt(*build("T4", false), "/configuration")->getObjectId();
    ConfigObjectInstance& configuration = childAt(t4.instance, {"configuration"});
    configuration = instance(static_cast<std::int32_t>(id), "test.box", "configuration", "@ LINE : 5");
    {
        Device device(context.get(), 1, "QuentaRoot", "DefaultClient");
        applyDesignRoot(t4, device, ClientMask);
        ModelObject* replaced = objectAt(device, "/configuration");
        EXPECT_EQ(replaced->getClassName(), "test.box");
        // The old object's subtree left the root's table with it.
        std::vector<std::uint32_t> ids;
        replaced->listObjectIds(ids, internalCaller);
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(replaced->getObjectId(), id);
        EXPECT_EQ(device.getObject(id, internalCaller), replaced);
    }
    t4.allowCreate = false;
    Device device(context.get(), 1, "QuentaRoot", "DefaultClient");
    const std::string root = t4.instance.getSourceLocation();
    EXPECT_EQ(thrownText([&] { applyDesignRoot(t4, device, ClientMask); }),
              "Cannot create object in config\n@ LINE : 5\n Failed on child: configuration\n" + root);
    EXPECT_EQ(objectAt(device, "/configuration")->getClassName(), "tavrin.common.configuration");
}

TEST_F(DesignApplication, AnErrorDeepDownNamesEveryInstanceOnTheWayUp)
{
    DesignDevice t4 = design("T4");
    t4.allowCreate = false;
    ConfigObjectInstance& peq = childAt(t4.instance, {"Audio", "User", "PEQ"});
    peq.addChild(instance(ConfigObjectInstance::AnyId, "test.box", "Extra", "@ LINE : 99"));
    Device device(context.get(), 1, "QuentaRoot", "DefaultClient");
    std::string expected = "Cannot create object in config\n@ LINE : 99\n Failed on child: Extra";
    for (const std::vector<std::string>& path :
         {std::vector<std::string>{"Audio", "User", "PEQ"}, {"Audio", "User"}, {"Audio"}})
        expected += "\n" + childAt(t4.instance, path).getSourceLocation() + "\n Failed on child: " + path.back();
    expected += "\n" + t4.instance.getSourceLocation();
    EXPECT_NE(childAt(t4.instance, {"Audio"}).getSourceLocation(), "");
    EXPECT_EQ(thrownText([&] { applyDesignRoot(t4, device, ClientMask); }), expected);
    // What was applied before the failure stays.
    EXPECT_EQ(textAt(device, "/configuration/device/model"), "ARRAY-MODEL-A");
}

TEST_F(DesignApplication, TheNumberIsTheSkipMaskOfEveryLevel)
{
    // The design's own number when none is given, at every depth: no blocks anywhere.
    DesignDevice t4 = design("T4");
    t4.exclusionMask = ClientMask;
    Device device(context.get(), 1, "QuentaRoot", "DefaultClient");
    applyDesignRoot(t4, device);
    std::vector<std::uint32_t> abstractions;
    objectAt(device, "/Audio/Speaker/PEQ")->listDeviceAbstractionIds(abstractions);
    EXPECT_TRUE(abstractions.empty());
    objectAt(device, "/Audio/User/Gain")->listDeviceAbstractionIds(abstractions);
    EXPECT_TRUE(abstractions.empty());

    // A number given replaces the design's: 0 asks for the blocks, which this device's factory
    // does not offer, and the root's location is named.
    Device other(context.get(), 2, "QuentaRoot", "DefaultClient");
    const std::string text = thrownText([&] { applyDesignRoot(t4, other, 0u); });
    EXPECT_EQ(text.rfind("Unknown device abstraction type = ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), t4.instance.getSourceLocation());
}

TEST_F(DesignApplication, AnUnknownRootClassStillGivesANodeOfTheRootStructure)
{
    DesignDevice strange;
    strange.instance = instance(1, "no.such.class", "Whatever");
    Device device(context.get(), 1, "QuentaRoot", "Dev");
    applyDesignRoot(strange, device);
    ModelObject* main = device.getMainObject();
    EXPECT_EQ(main->getInstanceName(), "Node");
    std::vector<std::uint16_t> parameters;
    main->listParameterIds(parameters, internalCaller);
    EXPECT_TRUE(parameters.empty());
    std::vector<std::uint16_t> attributes;
    main->listAttributeIds(attributes, internalCaller);
    EXPECT_EQ(attributes, (std::vector<std::uint16_t>{0, 1}));
    // A created child of an unknown class fails.
    strange.instance.addChild(instance(ConfigObjectInstance::AnyId, "no.such.child", "Child", "@ LINE : 3"));
    Device other(context.get(), 2, "QuentaRoot", "Dev");
    EXPECT_THROW(applyDesignRoot(strange, other), BadProcessingObjectTypeException);
}

TEST_F(DesignApplication, ValuesLimitsRightsAndBlockSettingsReachTheObjectsTheyName)
{
    ClassBuildTest::registerSpeakerClasses(context.get());
    auto device = ClassBuildTest::makeDevice(context.get());
    UsersTable users{{0, User("guest")}, {1, User("administrator")}, {5, User("tech")}};
    device->setUsers(&users);

    DesignDevice speaker;
    speaker.instance = instance(1, "test.speaker", "Node");
    speaker.instance.getSettings().setParameterSetting("Master Gain", AnyValue(-9.0f));
    ModelObjectSettings channel;
    channel.setParameterSetting("Ch_1_Gain", AnyValue(-3.0f));
    channel.setParameterSetting("Ch_1_Delay", "Max", AnyValue(10.0f));
    channel.set("Ch_1_Label", AnyValue("updated"));
    channel.setDeviceAbstractionSettings("Ch_1_EQ", {{"colour", AnyValue("red")}});
    channel.setUserRights("tech", RightsEntry{0, 1, 0});
    channel.setUserRights("guest", RightsEntry{0, 1, 0});
    speaker.instance.addChild(
        ConfigObjectInstance(ConfigObjectInstance::AnyId, "test.speaker.channel", "Ch_1_Amp", "", channel));
    applyDesignRoot(speaker, *device);

    ModelObject* amp = objectAt(*device, "/Ch_1_Amp");
    EXPECT_EQ(parameterAt(*device, "/Master Gain")->getNumeric(internalCaller, false, true), -9.0);
    EXPECT_EQ(amp->getParameter("Ch_1_Gain", internalCaller)->getNumeric(internalCaller, false, true), -3.0);
    // Limits and attributes come with the class build, which takes the instance's settings.
    EXPECT_EQ(amp->getParameter("Ch_1_Delay", internalCaller)->getAttributeByName("Max"), AnyValue(10.0f));
    EXPECT_EQ(amp->getAttribute(amp->getAttributeId("Ch_1_Label"))->getValueText(), "updated");
    EXPECT_EQ(amp->getDeviceAbstractionByName("Ch_1_EQ")->getMeta(), (ValueMap{{"colour", AnyValue("red")}}));
    EXPECT_EQ(amp->getOwnRights().entry(5), (RightsEntry{0, 1, 0}));
    // The effective rights were worked out again for the whole tree: the guest, whom the
    // default table knows, may now read the channel and nothing else.
    EXPECT_EQ(amp->getEffectiveRights().getRights(0, 0xffffffff), 1u);
    EXPECT_EQ(objectAt(*device, "/Ch_2_Amp")->getEffectiveRights().getRights(0, 0xffffffff), 0u);

    // A numeric key names the block by id: only the update knows it, and replaces the block's
    // meta values with it.
    auto again = ClassBuildTest::makeDevice(context.get());
    ModelObjectSettings byId;
    byId.setDeviceAbstractionSettings(std::to_string(0x20), {{"shape", AnyValue(2)}});
    speaker.instance.getChildren().front() =
        ConfigObjectInstance(ConfigObjectInstance::AnyId, "test.speaker.channel", "Ch_1_Amp", "", byId);
    applyDesignRoot(speaker, *again);
    EXPECT_EQ(objectAt(*again, "/Ch_1_Amp")->getDeviceAbstraction(0x20)->getMeta(), (ValueMap{{"shape", AnyValue(2)}}));
}

} // namespace
