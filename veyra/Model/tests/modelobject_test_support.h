/*
 * Builds small object trees for tests and turns what happens in them into text a test can compare.
 * Events that reach a RecordingRoot end there as lines in its events list, while TestAbstraction
 * notes refresh and sync calls in a log the test supplies. The other functions make objects and
 * int parameters and hand them to their owners. Parameter definitions and logs stay with the test,
 * which must keep them alive longer than the trees and blocks that use them.
 */
#pragma once

#include "definitions/daparameterdefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractioninterface.h"
#include "objects/modelobject.h"
#include "objects/objectcallback.h"
#include "parameter_test_support.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ModelObjectTest {

using namespace Veyra;

// A caller from outside the library with the given user id.
inline LocalObjectAddress userAddress(std::uint16_t userId, std::int32_t objectId = 99)
{
    LocalObjectAddress caller(objectId);
    // The user id is not part of the constructor call, so it is set afterwards;
    // childExecuteCommand below prints it after "user".
    caller.setUserId(userId);
    return caller;
}

// The top of a test tree: ends every relay and writes one line per event that reaches it,
// naming the object it came from.
class RecordingRoot : public ModelObject {
public:
    RecordingRoot() : ModelObject(0, "QuentaRoot", "root", "root", nullptr) {}

    // Marks the top of the tree. The handlers below do not call their ModelObject versions either,
    // so an event goes no further than its line here.
    ModelObject* getParent() override { return nullptr; }

    void childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                               const GlobalAddress&) override
    {
        // A report without a change is recorded too, so a test can tell it from no report at all:
        // "parameterChanged amp gain same" against "parameterChanged amp gain changed".
        record("parameterChanged " + source->getInstanceName() + " " + parameter->getName() +
               (changed ? " changed" : " same"));
    }
    bool childAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase*, const GlobalAddress&) override
    {
        record("attributeChanged " + source->getInstanceName() + " " + std::to_string(id));
        // Like the other handlers here that return bool, this answers true whatever it is given,
        // so a test cannot bring about the false answer through this root.
        return true;
    }
    void childParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                    const GlobalAddress&) override
    {
        record("parameterStateChanged " + source->getInstanceName() + " " + parameter->getName() + " " +
               std::to_string(code));
    }
    void objectIdChanged(std::uint32_t oldId, std::uint32_t newId) override
    {
        // Old comes before new: going from 5 to 8 gives "objectIdChanged 5 8". No source object is
        // passed, so the line cannot say which one changed.
        record("objectIdChanged " + std::to_string(oldId) + " " + std::to_string(newId));
    }
    void objectRenamed(const std::string& oldName, const std::string& newName) override
    {
        record("objectRenamed " + oldName + " " + newName);
    }
    // Only the name is copied into the line, so the record stays readable after the child is
    // deleted.
    void objectAdded(ModelObject* child) override { record("objectAdded " + child->getInstanceName()); }
    void objectRemoved(ModelObject* child) override { record("objectRemoved " + child->getInstanceName()); }
    void childObjectEvent(ModelObject* source, std::uint32_t a, std::uint32_t b, void*) override
    {
        record("objectEvent " + source->getInstanceName() + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void childObjectNotice(ModelObject* source, std::uint32_t a, void*) override
    {
        record("objectNotice " + source->getInstanceName() + " " + std::to_string(a));
    }
    void childCallbackStateChanged(ModelObject* source, ObjectCallback*, bool enabled) override
    {
        record("callbackStateChanged " + source->getInstanceName() + (enabled ? " on" : " off"));
    }
    void childRequest(ModelObject* source, std::uint32_t a, void*) override
    {
        record("request " + source->getInstanceName() + " " + std::to_string(a));
    }
    bool childAskDevice(ModelObject* source, std::uint32_t a, std::uint32_t, std::uint32_t, void*) override
    {
        // Only the first number reaches the line. Requests that differ just in the later number or
        // the pointer record the same text.
        record("askDevice " + source->getInstanceName() + " " + std::to_string(a));
        return true;
    }
    bool childAskDeviceShort(ModelObject* source, std::uint32_t a, std::uint32_t, void*) override
    {
        record("askDeviceShort " + source->getInstanceName() + " " + std::to_string(a));
        return true;
    }
    bool childExecuteCommand(ModelObject* source, ExecCommand*, std::vector<AnyValue>& arguments, AnyValue& result,
                             const GlobalAddress& caller) override
    {
        // Writes how many arguments came, not their values: two arguments from user 7 to object
        // "amp" give "executeCommand amp 2 user 7".
        record("executeCommand " + source->getInstanceName() + " " + std::to_string(arguments.size()) + " user " +
               std::to_string(caller.getUserId()));
        // Overwrites whatever the result held with a fixed text, so a test can check that the
        // answer travels back to the one who asked.
        result = AnyValue(MString("done"));
        return true;
    }
    bool childCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t, void*) override
    {
        record("commandNotice " + source->getInstanceName() + " " + std::to_string(a));
        return true;
    }
    bool childControlChanged(ModelObject* source, std::uint32_t abstractionId, std::uint32_t controlId,
                             const DAParameterIndex&, DAParameterBase*) override
    {
        // The index within the control is not written, so changes to two cells of one control give
        // equal lines.
        record("controlChanged " + source->getInstanceName() + " " + std::to_string(abstractionId) + " " +
               std::to_string(controlId));
        return true;
    }
    bool childRefreshSensor(ModelObject* source, ParameterBase* parameter) override
    {
        record("refreshSensor " + source->getInstanceName() + " " + parameter->getName());
        return true;
    }

    void record(const std::string& line) { events.push_back(line); }

    // Lines in order of arrival. Nothing here empties the list, so a test interested only in later
    // events clears it first.
    std::vector<std::string> events;
};

// The kind of the test blocks: a write control "gain" (id 3, float) and a text control
// "mute" (id 4), both 2 by 3.
inline const DeviceAbstractionInterface& testBlockKind()
{
    // Built once, on the first call, and kept until the program ends. TestAbstraction hands this
    // reference to its base, so all test blocks share one kind and none of them owns it.
    static const std::unique_ptr<DeviceAbstractionInterface> kind = [] {
        auto made = std::make_unique<DeviceAbstractionInterface>("Test");
        made->addDefinition(
            std::make_unique<DAParameterDefinition<float>>(3, "gain", 0, -10.0f, 10.0f, 0.0f, 2, 3, "", ""));
        made->addDefinition(std::make_unique<DAParameterDefinition<MString>>(4, "mute", 0, MString(), MString(),
                                                                             MString("-"), 2, 3, "", ""));
        return made;
    }();
    return *kind;
}

// A block of the test kind that writes what the owner walks ask of it.
class TestAbstraction : public DeviceAbstraction {
public:
    // The block does not own the log, which must outlive it. Without a log the block works the
    // same but leaves no lines.
    TestAbstraction(std::uint32_t id, const std::string& name, std::vector<std::string>* log = nullptr)
        : DeviceAbstraction(id, name, testBlockKind(), nullptr),
          log(log)
    {}

    // Takes the place of the base refresh altogether, unlike sync below, so a refresh does nothing
    // but write its line.
    void refresh() override { note("refresh " + getName()); }
    void sync() override
    {
        // The base work runs first, so the line means that it finished; if it throws, nothing is
        // noted.
        DeviceAbstraction::sync();
        note("sync " + getName());
    }

    void note(const std::string& line)
    {
        if (log)
            log->push_back(line);
    }

    std::vector<std::string>* log;
};

// Definitions of test parameters, kept by the test: declare them before the tree, so they
// outlive the parameters the tree deletes.
using IntDefinitions = std::vector<std::unique_ptr<ParameterTest::TestDefinition<int>>>;

// A named int parameter of the object, 0..100 on the plain number law, starting at the default.
inline ParameterBase* addIntParameter(IntDefinitions& definitions, ModelObject* object, std::uint16_t id,
                                      const std::string& name, std::uint32_t flags = ParameterFlags::Default,
                                      int defaultValue = 10)
{
    ParameterTest::DefinitionSpec spec{"tavrin.common.number"};
    spec.flags = flags;
    spec.name = name;
    definitions.push_back(ParameterTest::makeDefinition<int>(object, spec, 0, 100, defaultValue, 0));
    // Made by the definition just stored. The vector holds pointers, so when it grows the
    // definitions stay at the addresses that earlier parameters may rely on.
    ParameterBase* parameter = definitions.back()->createParameter(id, name, "");
    // From here the object owns the parameter; the pointer returned below is for use only and must
    // not be deleted.
    object->addParameter(parameter, name);
    return parameter;
}

// A plain object of a test class, built without structure and initialised.
inline std::unique_ptr<ModelObject> makeObject(std::uint32_t id, const std::string& name,
                                               ModelObjectStructureBase* structure = nullptr)
{
    auto object = std::make_unique<ModelObject>(id, "test.object", name, name, structure);
    MemberInfo info;
    // Done here so that callers get an object ready to be attached or given parameters. No
    // settings are passed.
    object->initialise({}, info, nullptr);
    return object;
}

// Hands a new child to its parent (which then owns it) and returns it.
inline ModelObject* attachNew(ModelObject* parent, std::uint32_t id, const std::string& name)
{
    auto child = makeObject(id, name);
    // Attached before it is released: release gives the child up without deleting it. Were the
    // unique_ptr left to delete it at the end of the function, the parent would hold a dangling
    // pointer.
    ModelObject::attachObject(parent, child.get(), false);
    return child.release();
}

} // namespace ModelObjectTest
