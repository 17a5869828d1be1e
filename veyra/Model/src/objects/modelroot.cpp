/*
 * Acts as the top of an object tree: it finds objects by id, holds the main object under id 1, and
 * passes what happens in the tree on to the device, if there is one. The id table holds plain
 * pointers, so attaching, removing and renumbering objects must keep it in step with the tree.
 * Once the tree is built, finishInitialisation runs the start-up passes, marks parameters and
 * prepares the mute hold that holdDuringRecall later applies. Factory reset walks the same tree,
 * and a failure in one subtree does not stop its siblings.
 */
#include "objects/modelroot.h"

#include "console/quentapathutils.h"
#include "definitions/freeid.h"
#include "objects/device.h"
#include "objects/execcommand.h"
#include "parameters/parameterbase.h"
#include "parameters/parameterblocks.h"
#include "parameters/parameterflags.h"
#include "runtime/eventlog.h"
#include "runtime/libcontext.h"
#include "values/veyraexception.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Veyra {

namespace {

// The four root keys are read from the object named Node; the tuning key is asked of the objects
// throughout the tree.
const char* const MuteObjectKey = "veyra.root.muteobject";
const char* const MuteValueKey = "veyra.root.mutevalue";
const char* const MuteTimeKey = "veyra.root.mutetime";
const char* const UnmuteTimeKey = "veyra.root.unmutetime";
const char* const SpeakerTuningKey = "veyra.speaker.tuning";

// The children of an object other than itself, in id order.
std::vector<ModelObject*> childrenOf(ModelObject* object)
{
    std::vector<ModelObject*> children;
    object->appendReadableChildren(children, internalCaller);
    return children;
}

// Visits the children of an object other than itself, in id order, listed at the end of a list
// the walk keeps for all its depths (a child's walk lists its own after them and takes them off
// again): the start-up walks go over some 180 objects a device, and a new list for each was a heap
// block. The list is read by position, so a child's walk may grow it.
template <class Visit>
void forEachChild(ModelObject* object, std::vector<ModelObject*>& pending, Visit&& visit)
{
    // With 3 entries pending and 2 children, this level owns positions 3 and 4, and a child's walk
    // starts at 5. If a deeper walk throws and leaves entries behind, the resize of the level that
    // goes on removes them too.
    const std::size_t first = pending.size();
    object->appendReadableChildren(pending, internalCaller);
    const std::size_t last = pending.size();
    for (std::size_t i = first; i < last; ++i)
        visit(pending[i]);
    pending.resize(first);
}

// An object's parameters, into a list the caller keeps: the start-up walks list the parameters
// of some 180 objects a device, and a new list for each grew a few heap blocks.
const std::vector<ParameterBase*>& parametersOf(ModelObject* object, std::vector<ParameterBase*>& scratch)
{
    // The returned reference is the scratch list itself, so its contents last only until the next
    // call with the same list. A walk must finish its parameter loop before it goes down to the
    // children.
    scratch.clear();
    object->appendReadableParameters(scratch, internalCaller);
    return scratch;
}

// A null meta value becomes an empty text, which finishInitialisation takes as no path and the
// number parsers reject.
std::string metaText(ModelObject* object, const char* key)
{
    const AnyValue value = object->getMeta(key, AnyValue(MString()));
    return value.getValueType() == ValueType::Null ? std::string() : value.toString();
}

// The whole text as a decimal number; std::invalid_argument or std::out_of_range otherwise.
double parseDecimal(const std::string& text, const char* key)
{
    double number = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars ignores the locale and skips no leading blanks. "1.5" gives 1.5, while "1.5dB"
    // stops before the end and is rejected below. It also accepts "nan" and "inf", so callers can
    // get a value that is not finite.
    const auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range(std::string(key) + " out of range: " + text);
    if (first == last || error != std::errc() || end != last)
        throw std::invalid_argument(std::string(key) + " is not a number: " + text);
    return number;
}

// Parses into 64 bits so that the limit is checked before the value is narrowed; a number too
// large for 32 bits is refused instead of wrapping. "250" gives 250, while "-5", "2.5" and "250ms"
// are all invalid arguments.
std::uint32_t parseDelay(const std::string& text, const char* key)
{
    std::uint64_t number = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc::result_out_of_range || (error == std::errc() && number > ModelRoot::MaxHoldDelay))
        throw std::out_of_range(std::string(key) + " out of range: " + text);
    if (first == last || error != std::errc() || end != last)
        throw std::invalid_argument(std::string(key) + " is not a whole number: " + text);
    return static_cast<std::uint32_t>(number);
}

// Blocks the calling thread; zero returns without giving up the time slice.
void sleepFor(std::uint32_t milliseconds)
{
    if (milliseconds != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// The root always has id 0, the id that getObject and hasObject answer without looking in the
// table.
ModelRoot::ModelRoot(const std::string& className, const std::string& instanceName, const std::string& alias,
                     ModelObjectStructureBase* structure)
    : ModelObject(0, className, instanceName, alias, structure)
{}

ModelRoot::~ModelRoot() = default;

// The root grants every right to every caller; restrictions come from the objects below, whose own
// hasRights is asked in getObject.
std::uint32_t ModelRoot::getRights(const GlobalAddress&)
{
    return 0xFFFFFFFF;
}

bool ModelRoot::hasRights(const GlobalAddress&, std::uint32_t)
{
    return true;
}

// ---- the object table ----

void ModelRoot::objectAdded(ModelObject* object)
{
    // Tested before the assignment, which would otherwise silently replace the object already
    // registered under the id.
    if (objectTable.count(object->getObjectId()) != 0)
        throw DuplicateObjectIdException();
    objectTable[object->getObjectId()] = object;
}

void ModelRoot::objectRemoved(ModelObject* object)
{
    // The pointer is compared as well as the id, so removing an object that was never registered
    // cannot drop another one that holds the same id.
    const auto found = objectTable.find(object->getObjectId());
    if (found != objectTable.end() && found->second == object)
        objectTable.erase(found);
    // A held parameter must not outlive its object: the hold ends with it.
    if (holdParameter && holdParameter->getOwner() == object) {
        // The saved value is not written back. With no parameter held, later calls of
        // holdDuringRecall return at once.
        holdParameter = nullptr;
        holdCount = 0;
    }
}

void ModelRoot::objectIdChanged(std::uint32_t oldId, std::uint32_t newId)
{
    // Both checks come before the table is touched: an unknown old id or a taken new one throws
    // and leaves the entries as they were. Passing the same registered id twice also throws,
    // because that id is taken. Only the table is changed here, not the id stored in the object.
    ModelObject* object = getObject(oldId, internalCaller);
    if (objectTable.count(newId) != 0)
        throw BadObjectException(static_cast<std::int32_t>(newId));
    objectTable.eraseKey(oldId);
    objectTable[newId] = object;
}

ModelObject* ModelRoot::getObject(std::uint32_t id, const GlobalAddress& caller)
{
    if (id == 0)
        return this;
    const auto found = objectTable.find(id);
    // An unknown id and a missing read right give the same exception, so a caller cannot tell a
    // hidden object from an absent one. hasObject applies the same test without throwing; keep the
    // two alike.
    if (found == objectTable.end() || !found->second->hasRights(caller, ReadRight))
        throw BadObjectException(static_cast<std::int32_t>(id));
    return found->second;
}

bool ModelRoot::hasObject(std::uint32_t id, const GlobalAddress& caller)
{
    if (id == 0)
        return true;
    const auto found = objectTable.find(id);
    return found != objectTable.end() && found->second->hasRights(caller, ReadRight);
}

std::uint32_t ModelRoot::nextFreeObjectId(std::uint32_t start)
{
    // The ids are tested as internalCaller, so the result does not depend on which user needs the
    // id. Id 0 always counts as taken.
    return findFreeId(
        start, 0xFFFFFFFF, [&](std::uint32_t id) { return hasObject(id, internalCaller); }, "object");
}

// ---- main object and root command ----

ModelObject* ModelRoot::getMainObject()
{
    // Throws BadObjectException when there is no main object, which is why setRootCommand and read
    // ask hasObject(1) first.
    return getObject(1, internalCaller);
}

namespace {

// Lists parents before their children and leaves out the starting object itself.
void collectDescendants(ModelObject* object, std::vector<ModelObject*>& out)
{
    for (ModelObject* child : childrenOf(object)) {
        out.push_back(child);
        collectDescendants(child, out);
    }
}

} // namespace

ModelObject* ModelRoot::setMainObject(std::unique_ptr<ModelObject> object)
{
    // The clash check runs before anything is removed, so on a duplicate id the old main object
    // stays in place and the new tree is destroyed with its unique_ptr.
    std::vector<ModelObject*> descendants;
    collectDescendants(object.get(), descendants);
    // Ids the new tree would clash with once the old main object is gone.
    std::vector<ModelObject*> oldTree;
    if (children.count(1) != 0) {
        oldTree.push_back(children.at(1).get());
        collectDescendants(oldTree.front(), oldTree);
    }
    // An id held by the old tree may be used again, since that tree is about to go. If id 5
    // belongs to a descendant of the old main object it is accepted; if it belongs to another
    // child of the root, the call throws.
    for (ModelObject* descendant : descendants) {
        const auto found = objectTable.find(descendant->getObjectId());
        if (found != objectTable.end() && std::find(oldTree.begin(), oldTree.end(), found->second) == oldTree.end())
            throw DuplicateObjectIdException();
    }

    if (children.count(1) != 0)
        removeObject(1);
    ModelObject* main = object.get();
    // Released only after attachObject has returned: if that throws, the unique_ptr still owns the
    // new object.
    attachObject(this, main, false);
    object.release();
    // The descendants came with the main object and are entered here one by one. Direct assignment
    // is enough because clashes with the remaining objects were ruled out above.
    for (ModelObject* descendant : descendants)
        objectTable[descendant->getObjectId()] = descendant;
    main->setDevice(getDevice());
    // A new main object does not have the root command yet. It gets a plain pointer, and the root
    // keeps ownership.
    if (rootCommand)
        main->addCommand(rootCommand.get());
    return main;
}

void ModelRoot::setRootCommand(std::unique_ptr<ExecCommand> command)
{
    rootCommand = std::move(command);
    // Without a main object the command just waits here; setMainObject or read adds it once there
    // is one.
    if (rootCommand && hasObject(1, internalCaller))
        getMainObject()->addCommand(rootCommand.get());
}

void ModelRoot::read(ModelStream& stream, Device* creator)
{
    // A tree read at once is freed at once: its parameters share a few blocks.
    ParameterBlocks::Scope blocks;
    ModelObject::read(stream, creator);
    // Shrunk after the whole tree has been read, when the table has taken in its objects.
    objectTable.shrink();
    if (rootCommand && hasObject(1, internalCaller))
        getMainObject()->addCommand(rootCommand.get());
}

// ---- relays ----

void ModelRoot::parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller)
{
    // The base class handles the change first, then the device hears of it. Sensors of the root
    // itself are not passed on, whereas childParameterChanged forwards sensors of the objects
    // below as well.
    ModelObject::parameterChanged(parameter, changed, caller);
    if (Device* owner = getDevice(); owner && !parameter->isSensor())
        owner->parameterChanged(this, parameter, changed ? 1 : 0, caller);
}

void ModelRoot::childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                      const GlobalAddress& caller)
{
    ModelObject::childParameterChanged(source, parameter, changed, caller);
    if (Device* owner = getDevice())
        owner->parameterChanged(source, parameter, changed ? 1 : 0, caller);
}

void ModelRoot::sendObjectEvent(std::uint32_t a, std::uint32_t b, void* c)
{
    ModelObject::sendObjectEvent(a, b, c);
    if (Device* owner = getDevice())
        owner->onObjectEvent(this, a, b, c);
}

void ModelRoot::childObjectEvent(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c)
{
    ModelObject::childObjectEvent(source, a, b, c);
    if (Device* owner = getDevice())
        owner->onObjectEvent(source, a, b, c);
}

bool ModelRoot::childAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase* attribute,
                                      const GlobalAddress& caller)
{
    // The result comes from the base class alone; the device is told but cannot change it.
    const bool answer = ModelObject::childAttributeChanged(source, id, attribute, caller);
    if (Device* owner = getDevice())
        owner->onAttributeChanged(source, id, attribute, caller);
    return answer;
}

void ModelRoot::childParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                           const GlobalAddress& caller)
{
    ModelObject::childParameterStateChanged(source, parameter, code, caller);
    if (Device* owner = getDevice())
        owner->onParameterStateChanged(source, parameter, code, caller);
}

bool ModelRoot::childControlChanged(ModelObject* source, std::uint32_t abstractionId, std::uint32_t controlId,
                                    const DAParameterIndex& index, DAParameterBase* control)
{
    // Unlike the neighbouring relays this one does not call the base class, and its answer is
    // false with or without a device.
    if (Device* owner = getDevice())
        owner->onControlChanged(source, abstractionId, controlId, index, control);
    return false;
}

void ModelRoot::childObjectNotice(ModelObject* source, std::uint32_t a, void* b)
{
    ModelObject::childObjectNotice(source, a, b);
    if (Device* owner = getDevice())
        owner->onObjectNotice(source, a, b);
}

void ModelRoot::childCallbackStateChanged(ModelObject* source, ObjectCallback* callback, bool enabled)
{
    ModelObject::childCallbackStateChanged(source, callback, enabled);
    // Forwarded only when the device asks for callback states through getForwardCallbackState.
    if (Device* owner = getDevice(); owner && owner->getForwardCallbackState())
        owner->onCallbackStateChanged(source, callback, enabled, 0);
}

bool ModelRoot::askDevice(std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d)
{
    // Without a device the question is answered with false, as in the three methods that follow.
    Device* owner = getDevice();
    return owner ? owner->onAskDevice(this, a, b, c, d) : false;
}

bool ModelRoot::childAskDevice(ModelObject* source, std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d)
{
    Device* owner = getDevice();
    return owner ? owner->onAskDevice(source, a, b, c, d) : false;
}

bool ModelRoot::askDeviceShort(std::uint32_t a, std::uint32_t b, void* c)
{
    Device* owner = getDevice();
    return owner ? owner->onAskDeviceShort(this, a, b, c) : false;
}

bool ModelRoot::childAskDeviceShort(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c)
{
    Device* owner = getDevice();
    return owner ? owner->onAskDeviceShort(source, a, b, c) : false;
}

bool ModelRoot::executeCommand(ExecCommand*, std::vector<AnyValue>&, AnyValue&, const GlobalAddress&)
{
    // The root has no parent to hand a command to, so a command that gets this far ends in an
    // exception.
    throw ParentPoNotSetException();
}

bool ModelRoot::childExecuteCommand(ModelObject*, ExecCommand*, std::vector<AnyValue>&, AnyValue&, const GlobalAddress&)
{
    throw ParentPoNotSetException();
}

bool ModelRoot::commandNotice(std::uint32_t a, std::uint32_t b, void* p)
{
    return childCommandNotice(this, a, b, p);
}

bool ModelRoot::childCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p)
{
    // Delivery comes first because the throw ends the call: receivers have had the notice by the
    // time the caller sees the exception, and no bool is ever returned.
    deliverCommandNotice(source, a, b, p);
    throw ParentPoNotSetException();
}

// ---- finishing the tree ----

void ModelRoot::finishInitialisation()
{
    ModelObject* node = ModelObject::getObject(std::string("Node"), internalCaller);
    const std::string mutePath = metaText(node, MuteObjectKey);
    if (!mutePath.empty()) {
        // Path and numbers are all resolved into locals before any member is set, so a malformed
        // entry throws without leaving a half-configured hold. The exception leaves the method,
        // and the passes below then do not run.
        QuentaPathUtils paths(this);
        ParameterBase* parameter = paths.findParameter(mutePath);
        const double value = parseDecimal(metaText(node, MuteValueKey), MuteValueKey);
        const std::uint32_t delay = parseDelay(metaText(node, MuteTimeKey), MuteTimeKey);
        const std::uint32_t release = parseDelay(metaText(node, UnmuteTimeKey), UnmuteTimeKey);
        holdParameter = parameter;
        holdValue = value;
        holdDelay = delay;
        releaseDelay = release;
    }
    std::vector<ModelObject*> pending;
    // Repeats while some object asks for another pass, ten at most. If objects answer true in
    // passes 0 and 1 and none does in pass 2, pass 2 is the last.
    for (std::uint32_t pass = 0; pass < 10; ++pass)
        if (!runPass(this, pass, pending))
            break;
    std::vector<ParameterBase*> scratch;
    // Constants must be marked before speaker tuning, because the tuning walk skips parameters
    // that carry the Const flag. Both walks start at the children, so the root's own parameters
    // are not marked.
    forEachChild(this, pending, [&](ModelObject* child) { markConstants(child, scratch, pending); });
    forEachChild(this, pending, [&](ModelObject* child) { markSpeakerTuning(child, false, scratch, pending); });
}

bool ModelRoot::runPass(ModelObject* object, std::uint32_t pass, std::vector<ModelObject*>& pending)
{
    bool again = false;
    forEachChild(object, pending, [&](ModelObject* child) {
        try {
            // The call stands left of the || on purpose: with again first, one true answer would
            // short-circuit and skip the pass for all later objects. A throw leaves again as it
            // was.
            again = child->initialisePass(pass) || again;
            again = runPass(child, pass, pending) || again;
        } catch (const std::exception&) {
            // A failing object ends its own subtree's walk; its siblings go on.
        }
    });
    return again;
}

void ModelRoot::markConstants(ModelObject* object, std::vector<ParameterBase*>& scratch,
                              std::vector<ModelObject*>& pending)
{
    try {
        // Only provisioning parameters that differ from their default become constant. The loop
        // ends before the children are visited, as their walks refill the same scratch list.
        for (ParameterBase* parameter : parametersOf(object, scratch)) {
            const std::uint32_t flags = parameter->getFlags(false);
            // A write-only value cannot be compared, not even by the library: left unmarked.
            if ((flags & ParameterFlags::Provisioning) != 0 && !parameter->isWriteOnly() && !parameter->isDefault())
                parameter->setFlags(flags | ParameterFlags::Const, false);
        }
        forEachChild(object, pending, [&](ModelObject* child) { markConstants(child, scratch, pending); });
    } catch (const std::exception&) {
        // Left unmarked from the failure down.
    }
}

void ModelRoot::markSpeakerTuning(ModelObject* object, bool inherited, std::vector<ParameterBase*>& scratch,
                                  std::vector<ModelObject*>& pending)
{
    try {
        // Made once: the walk asks every object of a device, and each made afresh was a heap block.
        static const std::string tuningKey(SpeakerTuningKey);
        static const AnyValue tuningOn("true");
        // Tuning is inherited: once an object has it, everything below has it too, and a
        // descendant's own meta value is no longer asked for, so it cannot switch tuning off.
        const bool tuning = inherited || object->getMeta(tuningKey, AnyValue(MNull())) == tuningOn;
        if (tuning) {
            constexpr std::uint32_t keep = ParameterFlags::Sensor | ParameterFlags::ReadOnly | ParameterFlags::Const;
            for (ParameterBase* parameter : parametersOf(object, scratch)) {
                const std::uint32_t flags = parameter->getFlags(false);
                // One of the three flags is enough to leave a parameter alone. The others get
                // NotSynchronized added to the flags they already have.
                if ((flags & keep) == 0)
                    parameter->setFlags(flags | ParameterFlags::NotSynchronized, false);
            }
        }
        forEachChild(object, pending, [&](ModelObject* child) { markSpeakerTuning(child, tuning, scratch, pending); });
    } catch (const std::exception&) {
        // Left unmarked from the failure down.
    }
}

// ---- hold during recall ----

void ModelRoot::holdDuringRecall(bool enter)
{
    if (!holdParameter)
        return;
    if (enter) {
        // Only the outermost enter saves and writes. A nested one would read the hold value back
        // and lose the original.
        if (holdCount == 0) {
            savedValue = holdParameter->getNumeric(internalCaller, true, false);
            // When the parameter already has the hold value, both the write and its delay are
            // skipped. NaN on either side counts as different.
            if (savedValue != holdValue || std::isnan(savedValue) || std::isnan(holdValue)) {
                holdParameter->setNumeric(holdValue, internalCaller, true, false);
                sleepFor(holdDelay);
            }
        }
        // Counted after the write, so if reading or setting the parameter throws, the hold is not
        // taken as entered.
        ++holdCount;
        return;
    }
    // After two enters, the first leave lowers the count to 1 and stops here; the second brings it
    // to 0, waits the release delay and puts the saved value back.
    if (holdCount > 0 && --holdCount > 0)
        return;
    sleepFor(releaseDelay);
    holdParameter->setNumeric(savedValue, internalCaller, true, false);
}

// ---- factory reset ----

bool ModelRoot::applyFactoryReset(const std::string& level, std::string& message)
{
    // Starts at the root, which is not reset itself but leads the walk to its children.
    return resetTree(this, level, message);
}

bool ModelRoot::resetTree(ModelObject* object, const std::string& level, std::string& message)
{
    bool ok = true;
    try {
        if (LibContext* context = getDeviceContext(); context && context->getEventLog())
            context->getEventLog()->clear();
        if (object != this)
            ok = object->applyFactoryReset(level, message);
        // The children are listed after the object's own reset and visited even if that returned
        // false. The recursive call stands before && ok so that an earlier failure does not skip
        // the remaining subtrees.
        for (ModelObject* child : childrenOf(object))
            ok = resetTree(child, level, message) && ok;
    } catch (const std::exception&) {
        // The failing subtree ends here; what the others did stands, but the reset as a whole
        // did not succeed.
        ok = false;
    }
    return ok;
}

} // namespace Veyra
