// The device model as a whole: the root's object table, the start passes, CONST and
// NOT_SYNCHRONIZED marking, the hold during recall, the factory-reset walk, the checksum over
// parameters, the "bump" command and the device's hooks, on devices built from the project's own
// files and on small probe classes.

#include "classbuild_support.h"
#include "definitions/modelobjectcreator.h"
#include "devicemodel_test_support.h"
#include "exception_test_support.h"
#include "objects/bumpexeccommand.h"
#include "objects/configobjectinstance.h"
#include "objects/modelinterface.h"
#include "objects/objectcallback.h"
#include "objects/objectshash.h"
#include "parameters/attributebase.h"
#include "presets/presettemplates.h"
#include "runtime/eventlog.h"
#include "values/hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::DeviceModelTest;

// What the root asked of the probe objects, in order.
struct ProbeLog {
    // Both halves are kept in one list, so its order is the order of visits across passes;
    // objectsOfPass cuts one pass out of it again.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> passes; // (pass, object id)
    std::vector<std::uint32_t> resets;
    std::vector<std::string> levels;
};
// The class registry makes probe objects by class name, so no log can be handed to them; they
// reach it through this pointer instead. SetUp aims it at the fixture's log and TearDown clears
// it. The probe methods use it unchecked, so a start pass or reset may reach a probe only between
// the two.
ProbeLog* probeLog = nullptr;

// An object whose answers to the start passes and the factory reset its meta values decide:
// "test.asks" (passes 0 .. asks-1 ask for another), "test.throwInPass", "test.resetFails",
// "test.resetThrows".
class ProbeObject : public ModelObject {
public:
    using ModelObject::ModelObject;

    // Notes the visit before the meta values are looked at, so a pass that throws is still in the
    // log. With "test.asks" at 2, passes 0 and 1 answer true and pass 2 answers false, which makes
    // three passes in all.
    bool initialisePass(std::uint32_t pass) override
    {
        probeLog->passes.emplace_back(pass, getObjectId());
        // The fallback of -1 equals no pass, because pass is unsigned; without the meta value the
        // object does not throw.
        if (number("test.throwInPass", -1) == static_cast<double>(pass))
            throw VeyraException("pass failed");
        return static_cast<double>(pass) < number("test.asks", 0);
    }
    // Logs the id and level and adds to the shared message before it can throw or fail, so the log
    // shows who was asked rather than who succeeded. The message is appended to, never replaced:
    // four objects leave "1;2;3;4;".
    bool applyFactoryReset(const std::string& level, std::string& message) override
    {
        probeLog->resets.push_back(getObjectId());
        probeLog->levels.push_back(level);
        message += std::to_string(getObjectId()) + ";";
        if (number("test.resetThrows", 0) != 0)
            throw VeyraException("reset failed");
        return number("test.resetFails", 0) == 0;
    }

private:
    // Meta values are read afresh at each call and compared as double, so an integer put in by a
    // test and the fallback given here go the same way.
    double number(const char* key, double fallback) { return getMeta(key, AnyValue(fallback)).toDouble(); }
};

// Every parameter change the device hears of.
class ChangeRecorder : public DeviceListener {
public:
    // Holds bare pointers to the device's own objects and parameters. They serve for comparing
    // with objects still in the tree and must not be followed once the design has been replaced.
    struct Change {
        ModelObject* source;
        ParameterBase* parameter;
        std::uint8_t flags;
    };
    void parameterChanged(Device*, ModelObject* source, ParameterBase* parameter, std::uint8_t flags,
                          const GlobalAddress&) override
    {
        changes.push_back({source, parameter, flags});
    }
    // Picks out one parameter's changes in the order they arrived, so a test can count writes to
    // it without regard to other parameters that changed along with it.
    std::vector<Change> of(ParameterBase* parameter) const
    {
        std::vector<Change> found;
        for (const Change& change : changes)
            if (change.parameter == parameter)
                found.push_back(change);
        return found;
    }
    std::vector<Change> changes;
};

// Fixture for devices of both kinds: the project's designs through build(), and the four-object
// probe tree through buildProbes(). SetUp registers "test.probe" in the test's own context, so a
// probe design can be applied only inside these tests.
class DeviceModel : public DeviceModelTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the registration below already uses the context.
        DeviceModelTest::SetUp();
        probeLog = &log;
        // The probe class: a "Mute" parameter to hold, made by ProbeObject.
        ModelObjectStructure probe(context.get());
        // The parameter gets id 1 and the name "Mute", so the path "/Mute" on the main probe can
        // serve as the hold parameter in the tests of the hold values.
        ClassBuildTest::adopt(probe, ClassBuildTest::parameter<bool>(context.get(), 1, "tavrin.common.mute", "Mute",
                                                                     false, true, false, true));
        context->getClassRegistry()->registerClass("test.probe", probe);
        // Ties the class name to ProbeObject. Without a creator a class name yields a plain
        // ModelObject, which would ignore the "test." meta values and log nothing.
        new ModelObjectCreator<ProbeObject, ModelObjectStructure>(context.get(), "test.probe", 1);
    }
    void TearDown() override
    {
        // The devices are locals of the test bodies and are gone by now, so no probe is left that
        // could use the pointer.
        probeLog = nullptr;
        DeviceModelTest::TearDown();
    }

    // AnyId leaves the choice of id to the building of the tree. The meta values travel as
    // settings of the instance, where ProbeObject and the root's hold setup both find them.
    static ConfigObjectInstance probe(const std::string& name, const ValueMap& meta = {})
    {
        ModelObjectSettings settings;
        settings.copyFrom(meta);
        return ConfigObjectInstance(ConfigObjectInstance::AnyId, "test.probe", name, "", settings);
    }
    // Node (1) with A (2) holding A1 (3), and B (4).
    static DesignDevice probeDesign(const ValueMap& node = {}, const ValueMap& a = {}, const ValueMap& b = {})
    {
        // A1 is added through the reference to A before B joins the same parent. That order also
        // gives the ids: the tree is numbered depth first, so A1 gets 3 and B gets 4.
        DesignDevice design;
        design.instance = probe("Node", node);
        ConfigObjectInstance& first = design.instance.addChild(probe("A", a));
        first.addChild(probe("A1"));
        design.instance.addChild(probe("B", b));
        return design;
    }
    // Applies the design but does not finish the device, so a test can look at the tree first or
    // expect finishing to throw. The design's main instance takes the place of the one the
    // constructor made, and its name becomes "Node".
    std::unique_ptr<Device> buildProbes(const DesignDevice& design)
    {
        auto device = std::make_unique<Device>(context.get(), 3, "QuentaRoot", "Probe");
        applyDesignRoot(design, *device);
        return device;
    }
    // Keeps the visiting order within the pass, so comparing with a list of ids checks both who
    // was visited and when.
    static std::vector<std::uint32_t> objectsOfPass(const ProbeLog& log, std::uint32_t pass)
    {
        std::vector<std::uint32_t> ids;
        for (const auto& [number, id] : log.passes)
            if (number == pass)
                ids.push_back(id);
        return ids;
    }

    // Tests start over by assigning a new ProbeLog to this member. Its address stays the same, so
    // probeLog needs no new setting.
    ProbeLog log;
};

// ---- construction and the object table ----

TEST_F(DeviceModel, ADeviceIsBuiltWithItsMainObjectModelInterfaceAndBump)
{
    Device device(context.get(), 5, "QuentaRoot", "Dev");
    ModelObject* main = device.getMainObject();
    EXPECT_EQ(main->getInstanceName(), "Dev");
    EXPECT_EQ(main->getClassName(), "QuentaRoot");
    EXPECT_EQ(main->getPath(), "/");
    EXPECT_EQ(main->getDevice(), &device);
    // Id 0 is the device itself, as root of the tree; the main object is a separate object below
    // it, although its path is "/".
    EXPECT_EQ(device.getObject(0, internalCaller), &device);
    EXPECT_EQ(device.getModelInterface()->getDeviceId(), 5u);
    EXPECT_EQ(device.getModelInterface()->getDevice(), &device);
    EXPECT_TRUE(device.hasCommand("bump", internalCaller));
    EXPECT_EQ(device.getCommand("bump", internalCaller)->describe(false), "(String parameter, Long mult)");

    // The constructor refuses a main class it does not know, whereas getClassObject below answers
    // an unknown name with a plain object that carries that name.
    EXPECT_THROW(Device(context.get(), 6, "no.such.class", "X"), BadProcessingObjectTypeException);

    // The stream reader's objects: new, unattached, of the class asked for.
    std::unique_ptr<ModelObject> made = device.getClassObject("test.probe");
    EXPECT_NE(dynamic_cast<ProbeObject*>(made.get()), nullptr);
    EXPECT_FALSE(made->hasParent());
    EXPECT_EQ(device.getClassObject("some.plain.class")->getClassName(), "some.plain.class");
}

// Compares two ways to each object: from parent to child by the parent's own list, and straight
// from the root by id. An object entered in only one of the two places would show up here.
TEST_F(DeviceModel, TheRootKnowsEveryObjectOfADesignedTreeById)
{
    auto device = build("T4", false);
    std::size_t count = 0;
    // A work list instead of recursion. Each object's children are fetched through that object, so
    // the walk itself does not lean on the root's table it is checking.
    std::vector<ModelObject*> pending{device->getMainObject()};
    while (!pending.empty()) {
        ModelObject* object = pending.back();
        pending.pop_back();
        ++count;
        EXPECT_EQ(device->getObject(object->getObjectId(), internalCaller), object);
        std::vector<std::uint32_t> ids;
        object->listObjectIds(ids, internalCaller);
        for (std::uint32_t id : ids)
            pending.push_back(object->getObject(id, internalCaller));
    }
    // A lower bound only, to prove that the walk really went through a large tree and did not end
    // after a few objects.
    EXPECT_GT(count, 150u);
    // The search starts at the number given and includes it: the result is an id nobody uses, and
    // a start that is itself free comes straight back, as 1 << 30 does in the next check.
    EXPECT_FALSE(device->hasObject(device->nextFreeObjectId(2), internalCaller));
    EXPECT_EQ(device->nextFreeObjectId(1u << 30), 1u << 30);

    // An id the tree uses already is refused, and the table keeps the first object.
    ModelObject* audio = objectAt(*device, "/Audio");
    // The unique_ptr keeps ownership here because the attach is expected to fail; a refused object
    // still belongs to its caller.
    auto clash = std::make_unique<ModelObject>(audio->getObjectId(), "x", "Clash", "", nullptr);
    ModelObject* meters = objectAt(*device, "/Meters");
    EXPECT_EQ(VeyraTest::thrownText([&] { ModelObject::attachObject(meters, clash.get(), false); }),
              "Duplicate Object ID.");
    EXPECT_EQ(device->getObject(audio->getObjectId(), internalCaller), audio);
    // The refusal must leave no half-made link: the parent does not list the object by name, and
    // the object has no parent.
    EXPECT_FALSE(meters->hasObject("Clash", internalCaller));
    EXPECT_FALSE(clash->hasParent());
    EXPECT_THROW(device->getObject(1u << 30, internalCaller), BadObjectException);
}

TEST_F(DeviceModel, TheObjectTableKeepsEveryIdThroughAttachRenumberAndRemovalOutOfOrder)
{
    // Left unfinished, since only the table matters here. The pointers gathered below are the
    // reference for every later check, so none of these objects may be removed during the test.
    auto device = build("T4", false);
    std::vector<ModelObject*> all;
    std::vector<ModelObject*> pending{device->getMainObject()};
    while (!pending.empty()) {
        ModelObject* object = pending.back();
        pending.pop_back();
        all.push_back(object);
        std::vector<std::uint32_t> ids;
        object->listObjectIds(ids, internalCaller);
        for (std::uint32_t id : ids)
            pending.push_back(object->getObject(id, internalCaller));
    }
    // Looks up each original object by its present id and compares addresses. A table that moved
    // or overwrote a neighbour's entry while inserting or erasing would hand back another object.
    auto everyOldObjectFound = [&] {
        for (ModelObject* object : all)
            if (device->getObject(object->getObjectId(), internalCaller) != object)
                return false;
        return true;
    };
    // Ids entered below, between and above the ones read, then moved across them and taken out.
    ModelObject* meters = objectAt(*device, "/Meters");
    // low is the first gap from 2 upwards and high lies far above the ids of the design, so the
    // two inserts land at different places in the table.
    const std::uint32_t low = device->nextFreeObjectId(2);
    const std::uint32_t high = 1u << 30;
    // The parent owns an object once it is attached.
    auto highObject = std::make_unique<ModelObject>(high, "x", "High", "", nullptr);
    // Attach first, release after: if the attach threw, the unique_ptr would still free the
    // object, and once it has succeeded a second owner would delete it twice.
    ModelObject::attachObject(meters, highObject.get(), false);
    highObject.release();
    auto lowObject = std::make_unique<ModelObject>(low, "x", "Low", "", nullptr);
    ModelObject::attachObject(meters, lowObject.get(), false);
    lowObject.release();
    ASSERT_TRUE(device->hasObject(low, internalCaller));
    ASSERT_TRUE(device->hasObject(high, internalCaller));
    EXPECT_TRUE(everyOldObjectFound());

    // The search begins at low + 1, as low itself is taken by now. The result lies between the two
    // added ids, so the renumbering has to carry the entry across others.
    const std::uint32_t middle = device->nextFreeObjectId(low + 1);
    // Renumbering has to take out the old key as well as enter the new one; a stale entry under
    // high would make the next check fail.
    meters->changeObjectId(high, middle);
    EXPECT_FALSE(device->hasObject(high, internalCaller));
    EXPECT_EQ(device->getObject(middle, internalCaller)->getInstanceName(), "High");
    EXPECT_EQ(device->getObject(low, internalCaller)->getInstanceName(), "Low");
    EXPECT_TRUE(everyOldObjectFound());

    // Removed in a different order from the one they were entered in: High came first and is the
    // last to go. The entry of the other object must survive each removal.
    meters->removeObject(low);
    EXPECT_FALSE(device->hasObject(low, internalCaller));
    EXPECT_EQ(device->getObject(middle, internalCaller)->getInstanceName(), "High");
    meters->removeObject(middle);
    EXPECT_FALSE(device->hasObject(middle, internalCaller));
    EXPECT_TRUE(everyOldObjectFound());
    // A freed id is handed out again, so the table is back where it stood when low was chosen.
    EXPECT_EQ(device->nextFreeObjectId(2), low);
}

// ---- finishing the tree ----

TEST_F(DeviceModel, FinishingBindsTheHoldAndMarksConstantsAndSpeakerTuning)
{
    // The second argument leaves finishing to the test. The serial number and the extra flags must
    // be in place beforehand, because finishing decides the marking from the values and flags it
    // finds.
    auto device = build("T4", false);
    parameterAt(*device, "/configuration/device/serialnumber")->setText("SN-0042", internalCaller, true, false);
    // Read-only, sensor and constant parameters below speaker tuning keep synchronising.
    const std::pair<const char*, std::uint32_t> kept[] = {{"/Audio/Speaker/PEQ/Band 2/Gain", ParameterFlags::ReadOnly},
                                                          {"/Audio/Speaker/PEQ/Band 3/Q", ParameterFlags::Sensor},
                                                          {"/Audio/Speaker/Delay/ms", ParameterFlags::Const}};
    // The flag is added to those already set, so each parameter differs from its neighbours only
    // in the flag under test.
    for (const auto& [path, flag] : kept)
        parameterAt(*device, path)->setFlags(flagsAt(*device, path) | flag, false);
    device->finishInitialisation();

    // The hold is bound at finishing from meta values of the design: the parameter by its path,
    // then the value to write and the two delays.
    EXPECT_EQ(device->getHoldParameter(), parameterAt(*device, Mute));
    EXPECT_EQ(device->getHoldValue(), 1.0);
    EXPECT_EQ(device->getHoldDelay(), 20u);
    EXPECT_EQ(device->getReleaseDelay(), 20u);

    // A provisioning value that left its default is constant from now on.
    EXPECT_TRUE(flagsAt(*device, "/configuration/device/serialnumber") & ParameterFlags::Const);
    // Below speaker tuning everything writable is kept out of synchronisation, at every depth.
    for (const char* path :
         {"/Audio/Speaker/Output Trim", "/Audio/Speaker/PEQ/Band 1/Gain", "/Audio/Speaker/PEQ/Band 12/Frequency"})
        EXPECT_TRUE(flagsAt(*device, path) & ParameterFlags::NotSynchronized) << path;
    // The first three are exempt through the flags set above although they lie below speaker
    // tuning; the last three lie in the user branch, which the marking does not touch.
    for (const char* path :
         {"/Audio/Speaker/PEQ/Band 2/Gain", "/Audio/Speaker/PEQ/Band 3/Q", "/Audio/Speaker/Delay/ms",
          "/Audio/User/PEQ/Band 1/Gain", "/Audio/User/Gain/Mute", "/Audio/User/Delay/Group 1/Actual ms"})
        EXPECT_FALSE(flagsAt(*device, path) & ParameterFlags::NotSynchronized) << path;

    // A device whose provisioning value stayed at its default has nothing constant.
    auto untouched = build("B2");
    // Finishing alone does not make the parameter constant; it takes a value that differs from the
    // default. The speaker marking in the next line does not depend on any value.
    EXPECT_FALSE(flagsAt(*untouched, "/configuration/device/serialnumber") & ParameterFlags::Const);
    EXPECT_TRUE(flagsAt(*untouched, "/Audio/Speaker/Output Trim") & ParameterFlags::NotSynchronized);
}

TEST_F(DeviceModel, StartPassesRunDepthFirstInIdOrderWhileAnyObjectAsks)
{
    // Only Node asks, yet the whole tree gets the further passes: one object that asks is enough
    // to start another round for everybody.
    auto device = buildProbes(probeDesign({{"test.asks", AnyValue(2)}}));
    EXPECT_EQ(objectAt(*device, "/A")->getObjectId(), 2u);
    EXPECT_EQ(objectAt(*device, "/A/A1")->getObjectId(), 3u);
    EXPECT_EQ(objectAt(*device, "/B")->getObjectId(), 4u);
    device->finishInitialisation();
    // Passes 0 and 1 were asked for; pass 2 asked for nothing more.
    const std::vector<std::uint32_t> order{1, 2, 3, 4};
    // Three passes over four objects. Pass 2 still runs because Node asked for it in pass 1, and
    // it is the last because nobody asks in it.
    ASSERT_EQ(log.passes.size(), 12u);
    for (std::uint32_t pass = 0; pass < 3; ++pass)
        EXPECT_EQ(objectsOfPass(log, pass), order) << pass;
    EXPECT_EQ(device->getHoldParameter(), nullptr); // no hold meta: no hold
}

TEST_F(DeviceModel, AnObjectThatAlwaysAsksGetsTenPassesAndAFailingOneLosesItsSubtree)
{
    // A throws in pass 0 only, while B would ask for a hundred passes. B's asking also brings
    // about pass 1, where A and A1 get their turn after all.
    auto device = buildProbes(probeDesign({}, {{"test.throwInPass", AnyValue(0)}}, {{"test.asks", AnyValue(100)}}));
    device->finishInitialisation();
    ASSERT_FALSE(log.passes.empty());
    // Passes count from 0, so 9 is the tenth and last one, however long B goes on asking.
    EXPECT_EQ(log.passes.back().first, 9u);
    // Pass 0: A fails, so A1 is not visited; B still is.
    EXPECT_EQ(objectsOfPass(log, 0), (std::vector<std::uint32_t>{1, 2, 4}));
    // A failure costs the subtree just that one pass: A is visited again, and A1 here for the
    // first time.
    EXPECT_EQ(objectsOfPass(log, 1), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(objectsOfPass(log, 10).empty());
}

TEST_F(DeviceModel, FinishingWithoutNodeOrWithBadHoldValuesFails)
{
    // No design is applied, so the main object keeps the constructor's name instead of "Node", and
    // finishing fails with BadObjectException.
    Device bare(context.get(), 9, "QuentaRoot", "NotNode");
    EXPECT_THROW(bare.finishInitialisation(), BadObjectException);
    EXPECT_TRUE(log.passes.empty());

    // A complete set of hold values that works. Each case below replaces one entry, so a failure
    // can come only from that entry.
    const ValueMap good{{"veyra.root.muteobject", AnyValue("/Mute")},
                        {"veyra.root.mutevalue", AnyValue("1")},
                        {"veyra.root.mutetime", AnyValue("0")},
                        {"veyra.root.unmutetime", AnyValue("5")}};
    {
        auto device = buildProbes(probeDesign(good));
        device->finishInitialisation();
        EXPECT_EQ(device->getHoldParameter(), device->getMainObject()->getParameter("Mute", internalCaller));
        EXPECT_EQ(device->getReleaseDelay(), 5u);
    }
    struct Case {
        const char* key;
        const char* text;
        const char* error; // "path", "argument" or "range"
    };
    // "/A" exists but is an object, not a parameter. "1x" shows that the whole text has to be a
    // number, not just its start. 1e999 is too large for a double and 99999999999 for 32 bits;
    // 10001 would fit easily but is beyond the delay allowed, and it ends in the same
    // out_of_range.
    const Case cases[] = {
        {"veyra.root.muteobject", "/Nothing/Here", "path"}, {"veyra.root.muteobject", "/A", "path"},
        {"veyra.root.mutevalue", "loud", "argument"},       {"veyra.root.mutevalue", "1x", "argument"},
        {"veyra.root.mutevalue", "", "argument"},           {"veyra.root.mutevalue", "1e999", "range"},
        {"veyra.root.mutetime", "-1", "argument"},          {"veyra.root.mutetime", "2.5", "argument"},
        {"veyra.root.mutetime", "99999999999", "range"},    {"veyra.root.unmutetime", "10001", "range"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::string(entry.key) + " = " + entry.text);
        ValueMap meta = good;
        meta[entry.key] = AnyValue(entry.text);
        auto device = buildProbes(probeDesign(meta));
        const std::string error = entry.error;
        if (error == "argument")
            EXPECT_THROW(device->finishInitialisation(), std::invalid_argument);
        else if (error == "range")
            EXPECT_THROW(device->finishInitialisation(), std::out_of_range);
        else
            EXPECT_ANY_THROW(device->finishInitialisation());
        // Whichever value was bad, no hold stays bound, so a device that failed to finish cannot
        // write to a parameter through it.
        EXPECT_EQ(device->getHoldParameter(), nullptr);
    }
}

// ---- hold during recall ----

TEST_F(DeviceModel, NestedHoldsWriteOnceAndRestoreOnce)
{
    auto device = build("T4");
    ParameterBase* mute = parameterAt(*device, Mute);
    ChangeRecorder recorder;
    device->addListener(&recorder);

    // The first enter saves the present value and writes the hold value; the second only raises
    // the count. On the way back only the leave that brings the count to 0 writes, so four calls
    // give two writes.
    device->holdDuringRecall(true);
    device->holdDuringRecall(true);
    EXPECT_EQ(textAt(*device, Mute), "Muted");
    EXPECT_EQ(device->getHoldCount(), 2);
    device->holdDuringRecall(false);
    EXPECT_EQ(textAt(*device, Mute), "Muted"); // still held by the outer recall
    device->holdDuringRecall(false);
    EXPECT_EQ(textAt(*device, Mute), "UnMuted");
    EXPECT_EQ(device->getHoldCount(), 0);
    const auto writes = recorder.of(mute);
    ASSERT_EQ(writes.size(), 2u);
    // A flag of 1 marks a write that changed the value. The same write with an equal value arrives
    // with 0, as the next block shows.
    EXPECT_EQ(writes[0].flags, 1);
    EXPECT_EQ(writes[1].flags, 1);
    EXPECT_EQ(writes[0].source, objectAt(*device, "/Audio/User/Gain"));

    // Already at the hold value: no write on enter; the leave still writes the saved value.
    mute->setText("Muted", internalCaller, true, false);
    // Drops the change made by the setText just above, so that only writes by the hold are counted
    // from here on.
    recorder.changes.clear();
    device->holdDuringRecall(true);
    EXPECT_TRUE(recorder.of(mute).empty());
    device->holdDuringRecall(false);
    ASSERT_EQ(recorder.of(mute).size(), 1u);
    EXPECT_EQ(recorder.of(mute)[0].flags, 0);
    EXPECT_EQ(textAt(*device, Mute), "Muted");

    // A leave without an enter writes the saved value too.
    mute->setText("UnMuted", internalCaller, true, false);
    // The value saved by the last enter was "Muted", and it is still kept. The unmatched leave
    // therefore writes "Muted" over "UnMuted", and the count stays at 0 instead of going negative.
    device->holdDuringRecall(false);
    EXPECT_EQ(textAt(*device, Mute), "Muted");
    EXPECT_EQ(device->getHoldCount(), 0);
    // The recorder is taken off before the design is replaced, so it does not gather pointers to
    // objects that are about to go.
    device->removeListener(&recorder);

    // The hold ends with the object of its parameter; a new design needs finishing again.
    device->holdDuringRecall(true);
    // Applying a design to a device in use replaces its tree, and the held parameter goes with it.
    // The hold has to forget both the parameter and the count, or the leave below would write to a
    // deleted object.
    applyDesignRoot(design("T4"), *device, ClientMask);
    EXPECT_EQ(device->getHoldParameter(), nullptr);
    EXPECT_EQ(device->getHoldCount(), 0);
    device->holdDuringRecall(false); // nothing to restore
    device->finishInitialisation();
    EXPECT_EQ(device->getHoldParameter(), parameterAt(*device, Mute));
    // Removing just the object that owns the parameter must have the same effect as a new design:
    // the root lets go of the parameter when its object leaves the tree.
    objectAt(*device, "/Audio/User")->removeObject(objectAt(*device, "/Audio/User/Gain")->getObjectId());
    EXPECT_EQ(device->getHoldParameter(), nullptr);
}

TEST_F(DeviceModel, WithoutHoldParameterTheHoldDoesNothing)
{
    // The design carries no hold meta values, so finishing succeeds without binding a parameter.
    // Enter and leave then write nothing, and the count is 0 after the pair.
    auto device = buildProbes(probeDesign());
    device->finishInitialisation();
    ChangeRecorder recorder;
    device->addListener(&recorder);
    device->holdDuringRecall(true);
    device->holdDuringRecall(false);
    EXPECT_EQ(device->getHoldCount(), 0);
    EXPECT_TRUE(recorder.changes.empty());
}

// ---- checksum ----

TEST_F(DeviceModel, TheChecksumListLeavesOutWhatIsNotSynchronisedAndTheHashFollowsTheValues)
{
    auto device = build("T7");
    std::vector<ParameterBase*> list;
    // The last argument is a mask of flags: a parameter with one or more of these bits set is left
    // out of the list. A mask of 0 leaves out nothing.
    collectParameters(list, device->getMainObject(), 0x80062);
    // Makes sure the loop below has parameters to check; on an empty list it would pass without
    // testing anything.
    ASSERT_GT(list.size(), 500u);
    for (ParameterBase* parameter : list)
        EXPECT_EQ(parameter->getFlags(true) & 0x80062, 0u) << parameter->getPath();
    std::vector<ParameterBase*> everything;
    collectParameters(everything, device->getMainObject(), 0);
    EXPECT_GT(everything.size(), list.size());
    EXPECT_EQ(everything.front(), parameterAt(*device, "/version")); // the main object's own first
    // Every parameter at every depth, each object's before its children's, children in id order.
    EXPECT_EQ(everything, PresetTemplates::walk(device->getMainObject()));

    const AnyValue fnv = computeObjectsHash(list, "fnv1a");
    ASSERT_EQ(fnv.getValueType(), ValueType::Block);
    EXPECT_EQ(fnv.get<MBlock>().size(), 4u);
    const AnyValue md5 = computeObjectsHash(list, "md5");
    EXPECT_EQ(md5.get<MBlock>().size(), 16u);
    EXPECT_EQ(computeObjectsHash(list, "FNV1A"), md5); // only the exact name picks FNV-1a
    EXPECT_EQ(computeObjectsHash(list, "fnv1a"), fnv);

    // Only synchronised values move the checksum.
    parameterAt(*device, "/Audio/Speaker/Output Trim")->setNumeric(-3.0, internalCaller, true, false);
    EXPECT_EQ(computeObjectsHash(list, "fnv1a"), fnv);
    parameterAt(*device, "/Audio/User/Gain/Polarity")->setText("Inverted", internalCaller, true, false);
    EXPECT_NE(computeObjectsHash(list, "fnv1a"), fnv);

    // The hash is over each value's stream form in list order.
    const std::vector<ParameterBase*> two{parameterAt(*device, "/Audio/User/Gain/Polarity"),
                                          parameterAt(*device, "/configuration/device/model")};
    // Rebuilds the hash by hand: the values are written one after another to a single stream, and
    // the digest is taken over all its bytes at once. No names or ids go in.
    MemoryStream expected;
    for (ParameterBase* parameter : two)
        parameter->getAnyValue(internalCaller, false, true).writeToStream(expected);
    const auto digest = Hashfnv1a::digest(expected.getData().data(), expected.getData().size());
    EXPECT_EQ(computeObjectsHash(two, "fnv1a"), AnyValue(MBlock(digest.data(), 4)));
    // The same two values in the other order give another stream and so another hash. Two sides
    // that compare checksums have to list their parameters in the same order.
    const std::vector<ParameterBase*> reversed{two[1], two[0]};
    EXPECT_NE(computeObjectsHash(reversed, "fnv1a"), computeObjectsHash(two, "fnv1a"));
}

// With no bytes fed in, FNV-1a gives back its starting value and MD5 its digest of empty input. An
// empty list is therefore a valid case with a fixed result, not an error.
TEST(ObjectsHash, AnEmptyListHashesTheEmptyStream)
{
    const std::vector<ParameterBase*> none;
    const unsigned char basis[] = {0x81, 0x1c, 0x9d, 0xc5};
    EXPECT_EQ(computeObjectsHash(none, "fnv1a"), AnyValue(MBlock(basis, 4)));
    // A block turns to text as base64: three of the four bytes fill the first four characters, and
    // the remaining one gives two more and the padding "==".
    EXPECT_EQ(computeObjectsHash(none, "fnv1a").toString(), "gRydxQ==");
    const unsigned char emptyMd5[] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                      0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    EXPECT_EQ(computeObjectsHash(none, "md5"), AnyValue(MBlock(emptyMd5, 16)));
}

// ---- factory reset ----

TEST_F(DeviceModel, TheFactoryResetVisitsEveryObjectAndClearsTheEventLog)
{
    SqlEventLog* events = context->getEventLog();
    ASSERT_TRUE(events->log("{\"text\":\"before reset\",\"priority\":1}"));
    // Events are stored by a worker thread, so log() returning true is not enough. Without the
    // wait the event could be stored after the reset and spoil the check on the number.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return events->lastSeqNo() == 1; }));

    auto device = buildProbes(probeDesign());
    std::string message;
    // One message string goes through the whole walk and each object adds to it, so its text shows
    // the order of the visits: parent first, children by id.
    EXPECT_TRUE(device->applyFactoryReset("config", message));
    EXPECT_EQ(log.resets, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(log.levels, std::vector<std::string>(4, "config"));
    EXPECT_EQ(message, "1;2;3;4;");
    // A last number of 0 means that the log was cleared and its numbering starts again.
    EXPECT_EQ(events->lastSeqNo(), 0u);

    // One failing object fails the reset; the others still reset.
    log = ProbeLog();
    // A answers false without throwing. Its child A1 is still visited, unlike in the throwing case
    // below, where 3 is absent from the list.
    auto failing = buildProbes(probeDesign({}, {{"test.resetFails", AnyValue(1)}}));
    message.clear();
    EXPECT_FALSE(failing->applyFactoryReset("", message));
    EXPECT_EQ(log.resets, (std::vector<std::uint32_t>{1, 2, 3, 4}));

    // An object that throws ends its subtree's walk, and the reset is not a success.
    log = ProbeLog();
    auto throwing = buildProbes(probeDesign({}, {{"test.resetThrows", AnyValue(1)}}));
    message.clear();
    EXPECT_FALSE(throwing->applyFactoryReset("system", message));
    EXPECT_EQ(log.resets, (std::vector<std::uint32_t>{1, 2, 4}));
}

// ---- bump ----

TEST_F(DeviceModel, BumpStepsANamedParameterOfItsTarget)
{
    auto device = build("T4");
    // The command belongs to the root, but execOn is given the object to work on, so the parameter
    // name is looked up in the gain object.
    ExecCommand* bump = device->getCommand("bump", internalCaller);
    ModelObject* gain = objectAt(*device, "/Audio/User/Gain");
    AnyValue result;
    std::vector<AnyValue> arguments{AnyValue("Actual Total Level"), AnyValue(3)};
    ASSERT_TRUE(bump->execOn(gain, arguments, result, internalCaller));
    // Three steps give 0.30 dB, so one step is 0.1 dB. The next call goes five steps down from
    // there: 0.30 - 0.50 = -0.20 dB.
    EXPECT_EQ(textAt(*device, "/Audio/User/Gain/Actual Total Level"), "0.30 dB");
    // A successful bump returns the parameter's new value, not the number of steps.
    EXPECT_EQ(result,
              parameterAt(*device, "/Audio/User/Gain/Actual Total Level")->getAnyValue(internalCaller, false, true));
    arguments[1] = AnyValue(-5);
    ASSERT_TRUE(bump->execOn(gain, arguments, result, internalCaller));
    EXPECT_EQ(textAt(*device, "/Audio/User/Gain/Actual Total Level"), "-0.20 dB");

    struct Case {
        std::vector<AnyValue> arguments;
        const char* reason;
    };
    // Arguments are not converted: the text "3" is refused where a number is due, and the number 7
    // where a name is due. The last case lacks the step count; its empty reason matches any text,
    // so only the common prefix is checked for it.
    const Case cases[] = {
        {{AnyValue("Actual Total Level"), AnyValue("3")}, "AnyValue type missmatch"},
        {{AnyValue(7), AnyValue(3)}, "AnyValue type missmatch"},
        {{AnyValue("No Such"), AnyValue(3)}, "Parameter not found. Parameter name = No Such"},
        {{AnyValue("Actual Total Level")}, ""},
    };
    for (const Case& entry : cases) {
        std::vector<AnyValue> bad = entry.arguments;
        // The command catches the exception itself, prints it and returns false. The printed text
        // is the one place where the particular reason can be seen, as the result holds just the
        // general message.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(bump->execOn(gain, bad, result, internalCaller));
        const std::string printed = testing::internal::GetCapturedStdout();
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(printed.rfind("Exception thrown, Invalid parameter or value; ", 0), 0u) << printed;
        EXPECT_NE(printed.find(entry.reason), std::string::npos) << printed;
        EXPECT_EQ(result, AnyValue("Invalid parameter or value"));
        // A refused bump must not have moved the value; it is still where the second good call
        // left it.
        EXPECT_EQ(textAt(*device, "/Audio/User/Gain/Actual Total Level"), "-0.20 dB");
    }
    // Its own target is the root, which has no parameters.
    testing::internal::CaptureStdout();
    // The arguments are the good ones from before, so the failure comes from the target alone.
    EXPECT_FALSE(bump->exec(arguments, result, internalCaller));
    // The output is not checked, but the capture has to be ended here, or the printing of later
    // tests would be swallowed.
    testing::internal::GetCapturedStdout();
}

// ---- hooks and listeners ----

TEST_F(DeviceModel, EveryParameterChangeReachesTheListenersOnceWithItsObject)
{
    auto device = build("P6");
    ChangeRecorder first;
    ChangeRecorder second;
    device->addListener(&first);
    device->addListener(&second);
    ParameterBase* polarity = parameterAt(*device, "/Audio/User/Gain/Polarity");
    polarity->setText("Inverted", internalCaller, true, false);
    // Writing the value that is already set still reaches the listeners, with flags 0 instead of
    // 1. A listener that cares for real changes only has to look at the flags.
    polarity->setText("Inverted", internalCaller, true, false);
    ASSERT_EQ(first.changes.size(), 2u);
    EXPECT_EQ(first.changes[0].source, objectAt(*device, "/Audio/User/Gain"));
    EXPECT_EQ(first.changes[0].flags, 1);
    EXPECT_EQ(first.changes[1].flags, 0);
    EXPECT_EQ(second.changes.size(), 2u);
    // A sensor's change stays in its object.
    parameterAt(*device, "/Meters/Input Level")->setNumeric(-10.0, internalCaller, true, true);
    // The count is still 2, so the sensor's write did not reach the root at all, not even with
    // flags 0.
    EXPECT_EQ(first.changes.size(), 2u);
    device->removeListener(&first);
    polarity->setText("Not Inverted", internalCaller, true, false);
    // The removed listener stays at 2 while the other one goes on to 3, so removing one leaves the
    // rest in place.
    EXPECT_EQ(first.changes.size(), 2u);
    EXPECT_EQ(second.changes.size(), 3u);
}

// A device that counts what its hooks hear.
class HookDevice : public Device {
public:
    using Device::Device;
    // Like the other hooks here, this adds one line of text to the same list, so a single
    // comparison checks which hooks ran, with what, and in what order.
    void onAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase*, const GlobalAddress&) override
    {
        heard.push_back("attribute " + source->getInstanceName() + " " + std::to_string(id));
    }
    void onParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                 const GlobalAddress&) override
    {
        heard.push_back("state " + source->getInstanceName() + " " + parameter->getName() + " " + std::to_string(code));
    }
    void onObjectNotice(ModelObject* source, std::uint32_t a, void*) override
    {
        heard.push_back("notice " + source->getInstanceName() + " " + std::to_string(a));
    }
    void onCallbackStateChanged(ModelObject* source, ObjectCallback*, bool enabled, std::uint32_t) override
    {
        heard.push_back("callback " + source->getInstanceName() + " " + std::to_string(enabled));
    }
    // The answer depends on the request, so the test can tell that the device's own answer travels
    // back to the object that asked: 7 gives true, 8 gives false.
    bool onAskDevice(ModelObject* source, std::uint32_t a, std::uint32_t, std::uint32_t, void*) override
    {
        heard.push_back("ask " + source->getInstanceName() + " " + std::to_string(a));
        return a == 7;
    }
    bool onAskDeviceShort(ModelObject* source, std::uint32_t a, std::uint32_t, void*) override
    {
        heard.push_back("askShort " + source->getInstanceName() + " " + std::to_string(a));
        return true;
    }
    void onObjectEvent(ModelObject* source, std::uint32_t a, std::uint32_t, void*) override
    {
        heard.push_back("event " + source->getInstanceName() + " " + std::to_string(a));
    }
    // The device passes callback state changes on only while this switch, inherited from Device,
    // is set; the test turns it on halfway.
    void forward(bool on) { forwardCallbackState = on; }

    std::vector<std::string> heard;
};

TEST_F(DeviceModel, TheRootHandsEveryRelayToTheDeviceHooks)
{
    // Used without finishing: the relays work as soon as the design is applied and the objects
    // have their parents.
    HookDevice device(context.get(), 4, "QuentaRoot", "Hooks");
    applyDesignRoot(probeDesign(), device);
    ModelObject* a1 = objectAt(device, "/A/A1");
    a1->setAttribute(1, AnyValue("Renamed"), internalCaller);
    a1->getParameter("Mute", internalCaller)->setEnabled(false, internalCaller);
    a1->sendObjectNotice(3, nullptr);
    EXPECT_TRUE(a1->askDevice(7, 0, 0, nullptr));
    EXPECT_FALSE(a1->askDevice(8, 0, 0, nullptr));
    EXPECT_TRUE(a1->askDeviceShort(2, 0, nullptr));
    a1->sendObjectEvent(5, 0, nullptr);
    // Requests name the object just below the root that passed them on.
    EXPECT_EQ(device.heard, (std::vector<std::string>{"attribute A1 1", "state A1 Mute 65535", "notice A1 3",
                                                      "ask Node 7", "ask Node 8", "askShort Node 2", "event A1 5"}));

    // Commands have nowhere to go past the root.
    std::vector<AnyValue> none;
    AnyValue result;
    // A command is passed from parent to parent, and the root, having no parent of its own, ends
    // the chain with this exception instead of dropping the command silently.
    EXPECT_THROW(a1->executeCommand(nullptr, none, result, internalCaller), ParentPoNotSetException);
    EXPECT_THROW(a1->commandNotice(1, 2, nullptr), ParentPoNotSetException);

    // Callback state changes reach the device only while it forwards them.
    device.heard.clear();
    ObjectCallback listener;
    a1->addCallback(&listener);
    // This change comes before forwarding is switched on. It is not delivered later either: the
    // list at the end holds only the change to enabled.
    listener.setEnabled(false);
    EXPECT_TRUE(device.heard.empty());
    device.forward(true);
    listener.setEnabled(true);
    EXPECT_EQ(device.heard, (std::vector<std::string>{"callback A1 1"}));
}

} // namespace
