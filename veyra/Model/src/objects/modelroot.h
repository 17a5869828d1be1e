#pragma once

#include "objects/modelobject.h"
#include "objects/sortedtable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class ExecCommand;

// The top of a device model (object 0): the table of every object of its tree by id, which
// answers the id look-ups of the whole tree; the end of every relay, which hands each event to
// the device's hooks; the tree-wide start passes and factory reset; and the parameter held while
// presets are recalled. Grants every right. Owns its tree like any model object; the objects in
// the table belong to their parents. The model's thread only.
class ModelRoot : public ModelObject {
public:
    // Longest wait the hold may take before or after a recall, in milliseconds: a definition
    // asking for more is refused rather than stalling every recall.
    static constexpr std::uint32_t MaxHoldDelay = 10000;

    ModelRoot(const std::string& className, const std::string& instanceName, const std::string& alias,
              ModelObjectStructureBase* structure);
    ~ModelRoot() override;

    // The root has no parent and answers none.
    ModelObject* getParent() override { return nullptr; }
    std::uint32_t getRights(const GlobalAddress& caller) override;
    bool hasRights(const GlobalAddress& caller, std::uint32_t wanted) override;
    // Enters the object in the table; DuplicateObjectIdException ("Duplicate Object ID.") when
    // its id is taken, and the table keeps the first.
    void objectAdded(ModelObject* object) override;
    // Also ends the hold when the object owns the hold parameter.
    void objectRemoved(ModelObject* object) override;
    // BadObjectException (new id) when an object has it already.
    void objectIdChanged(std::uint32_t oldId, std::uint32_t newId) override;
    void objectRenamed(const std::string&, const std::string&) override {}
    using ModelObject::getObject;
    using ModelObject::hasObject;
    // Id 0 is the root; any other id is looked up in the table (BadObjectException when it
    // is not there or the caller may not see it).
    ModelObject* getObject(std::uint32_t id, const GlobalAddress& caller) override;
    bool hasObject(std::uint32_t id, const GlobalAddress& caller) override;

    // The relays end here: callbacks of the root first (where the object model notifies), then
    // the device's hook.
    void parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller) override;
    void childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                               const GlobalAddress& caller) override;
    void sendObjectEvent(std::uint32_t a, std::uint32_t b, void* c) override;
    void childObjectEvent(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c) override;
    bool childAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase* attribute,
                               const GlobalAddress& caller) override;
    void childParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                    const GlobalAddress& caller) override;
    bool childControlChanged(ModelObject* source, std::uint32_t abstractionId, std::uint32_t controlId,
                             const DAParameterIndex& index, DAParameterBase* control) override;
    void childObjectNotice(ModelObject* source, std::uint32_t a, void* b) override;
    void childCallbackStateChanged(ModelObject* source, ObjectCallback* callback, bool enabled) override;
    bool askDevice(std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d) override;
    bool childAskDevice(ModelObject* source, std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d) override;
    bool askDeviceShort(std::uint32_t a, std::uint32_t b, void* c) override;
    bool childAskDeviceShort(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c) override;
    // A command's execution has nowhere further to go: ParentPoNotSetException.
    bool executeCommand(ExecCommand* command, std::vector<AnyValue>& arguments, AnyValue& result,
                        const GlobalAddress& caller) override;
    bool childExecuteCommand(ModelObject* source, ExecCommand* command, std::vector<AnyValue>& arguments,
                             AnyValue& result, const GlobalAddress& caller) override;
    // The root's callbacks hear of it, then ParentPoNotSetException.
    bool commandNotice(std::uint32_t a, std::uint32_t b, void* p) override;
    bool childCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p) override;

    // The factory reset of the whole tree: the root, then every object depth first in id order;
    // the event log is cleared at each, every object but the root resets itself. True when every
    // object succeeded; a failing subtree ends there and the result so far stands.
    bool applyFactoryReset(const std::string& level, std::string& message) override;
    // Reading a whole device keeps the root command on the main object it reads.
    void read(ModelStream& stream, Device* creator) override;
    using ModelObject::read;

    // The first id from start on that no object of the tree has.
    std::uint32_t nextFreeObjectId(std::uint32_t start);
    // The object of id 1, the top of the device's content (its path is "/").
    ModelObject* getMainObject();
    // Replaces the main object (the old one is deleted) and makes the root command reachable on
    // it. An object that comes with descendants (read from a stream) has them entered in the
    // table too. DuplicateObjectIdException, before anything changes, when one of its ids is
    // already in use outside the old main object.
    ModelObject* setMainObject(std::unique_ptr<ModelObject> object);
    // The command the device gives the root (the factory reset); registered on the main object.
    void setRootCommand(std::unique_ptr<ExecCommand> command);
    ExecCommand* getRootCommand() const { return rootCommand.get(); }

    // Once the tree is built: the hold parameter from the "Node" object's meta values, the start
    // passes (0 to 9, while any object asks for another), CONST on provisioning parameters that
    // left their default, NOT_SYNCHRONIZED below speaker tuning. BadObjectException without a
    // "Node" child; std::invalid_argument or std::out_of_range for a bad hold number; the path's
    // error when the hold path names no parameter.
    void finishInitialisation();
    // Enter (true) and leave (false) a recall: the outermost enter sets the hold value (after
    // saving the current one) and waits the hold delay; the outermost leave waits the release
    // delay and restores. Nothing without a hold parameter.
    void holdDuringRecall(bool enter);
    ParameterBase* getHoldParameter() const { return holdParameter; }
    double getHoldValue() const { return holdValue; }
    std::uint32_t getHoldDelay() const { return holdDelay; }
    std::uint32_t getReleaseDelay() const { return releaseDelay; }
    std::int32_t getHoldCount() const { return holdCount; }

private:
    // Runs a start pass over the children of the object; true when one asked for another. The
    // walks list each object's children at the end of `pending`, one list for all their depths.
    bool runPass(ModelObject* object, std::uint32_t pass, std::vector<ModelObject*>& pending);
    // Each object's parameters are listed into `scratch`, done with before the walk goes down.
    void markConstants(ModelObject* object, std::vector<ParameterBase*>& scratch, std::vector<ModelObject*>& pending);
    void markSpeakerTuning(ModelObject* object, bool inherited, std::vector<ParameterBase*>& scratch,
                           std::vector<ModelObject*>& pending);
    bool resetTree(ModelObject* object, const std::string& level, std::string& message);

    // One sorted vector: a device's some 180 objects, entered in id order as the stream is read,
    // cost a heap block each as map nodes, and freeing a thousand trees walked them all.
    SortedTable<std::uint32_t, ModelObject*> objectTable;
    std::unique_ptr<ExecCommand> rootCommand;
    ParameterBase* holdParameter = nullptr;
    double holdValue = 0.0;
    double savedValue = 0.0;
    std::uint32_t holdDelay = 0;
    std::uint32_t releaseDelay = 0;
    std::int32_t holdCount = 0;
};

} // namespace Veyra
