#pragma once

#include "definitions/structuremember.h"
#include "objects/attributetable.h"
#include "objects/callbackregistry.h"
#include "objects/childtable.h"
#include "objects/classname.h"
#include "objects/deviceabstractiontable.h"
#include "objects/membernames.h"
#include "objects/modelobjectsettings.h"
#include "objects/namedmembers.h"
#include "objects/nameentry.h"
#include "objects/objectports.h"
#include "objects/objectrights.h"
#include "objects/parametertable.h"
#include "objects/userrights.h"
#include "runtime/scriptvariablecontext.h"
#include "values/anyvalue.h"
#include "values/daparameterindex.h"
#include "values/modeladdress.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veyra {

class AttributeBase;
class BindingCallback;
class DAParameterBase;
class Device;
class DeviceAbstraction;
class ExecCommand;
class LibContext;
class MemberInfo;
class ModelObject;
class ModelObjectSettings;
class ModelObjectStructure;
class ModelObjectStructureBase;
class ObjectCallback;
class ObjectEvent;
class ParameterBase;

// Walks the parameters of an object tree (visitParameters).
class ParameterVisitor {
public:
    virtual ~ParameterVisitor() = default;
    virtual void visit(ParameterBase* parameter) = 0;
};

// The node of a device model: attributes, parameters, child objects, device abstractions and
// exec commands by id and by one shared name index, ports, wires, layouts, meta values,
// per-user rights and parameter bindings; it reports changes to its callbacks, then up to the
// root. A parent owns its children, parameters, attributes, bindings and the abstractions it
// made; the tables, the name index, the rights, the connections and the callbacks are parts it
// owns and forwards to. One tree is used by one thread at a time (the model's thread); nothing
// here locks.
class ModelObject : public ScriptVariableContext {
public:
    static constexpr std::uint32_t ReadRight = Rights::Read;
    static constexpr std::uint32_t WriteRight = Rights::Write;

    // An empty object of the class, to be filled from a stream.
    explicit ModelObject(const ClassName& className = ClassName());
    // The object keeps its own deep copy of the structure (none for null).
    ModelObject(std::uint32_t id, const ClassName& className, const std::string& instanceName, const std::string& alias,
                ModelObjectStructureBase* structure);
    ModelObject(const ModelObject&) = delete;
    ModelObject& operator=(const ModelObject&) = delete;

    // Script variables: an attribute, else a parameter (its current value), else a meta
    // value; "Variable Not Found!" as text when nothing has the name.
    AnyValue getVariable(const std::string& name) override;
    bool hasVariable(const std::string& name) override;
    // The parent; ParentPoNotSetException when there is none (the root answers null).
    ModelObject* getParent() override;
    ~ModelObject() override;

    // "/" for the top object (id 1); otherwise the parent's path, "/", the instance name.
    virtual void appendPath(std::string& path) const;
    virtual void changeObjectId(std::uint32_t oldId, std::uint32_t newId);
    virtual void renameObject(const std::string& oldName, const std::string& newName);
    virtual Device* getDevice() const { return device; }
    virtual LocalObjectAddress getAddress() const { return ownAddress; }
    // Builds the members once: "Class_Name" and "Instance_Name", the settings' meta values, the
    // structure's members and the settings' user rights. Every call refreshes the own address.
    // Settings may be null (none).
    virtual void initialise(ExpandOffsets offsets, MemberInfo& info, ModelObjectSettings* settings);
    virtual void refreshDeviceAbstractions(bool recursive);
    virtual void addAttribute(AttributeBase* attribute);
    virtual void parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller);
    virtual void sendObjectEvent(std::uint32_t a, std::uint32_t b, void* c)
    {
        toParent(&ModelObject::childObjectEvent, this, a, b, c);
    }
    // 0xffff for user 1 and for the object itself; else the user's effective rights.
    virtual std::uint32_t getRights(const GlobalAddress& caller);
    virtual bool hasRights(const GlobalAddress& caller, std::uint32_t wanted);
    // The enforcement marker; setMarker sets it on the whole subtree.
    virtual std::uint8_t getMarker() const { return marker; }
    virtual void setMarker(std::uint8_t value);
    virtual void reserved() {}
    virtual AnyValue getDeviceAbstractionControl(const std::string& abstractionName, const std::string& controlName,
                                                 const DAParameterIndex& index);
    virtual bool refreshSensor(ParameterBase* parameter);
    virtual bool attributeChanged(std::uint16_t id, AttributeBase* attribute, const GlobalAddress& caller);
    // Code 1 (the name changed) re-enters the parameter under its current name.
    virtual void parameterStateChanged(ParameterBase* parameter, std::uint32_t code, const GlobalAddress& caller);
    virtual void objectIdChanged(std::uint32_t oldId, std::uint32_t newId)
    {
        toParent(&ModelObject::objectIdChanged, oldId, newId);
    }
    virtual void objectRenamed(const std::string& oldName, const std::string& newName)
    {
        toParent(&ModelObject::objectRenamed, oldName, newName);
    }
    virtual void sendObjectNotice(std::uint32_t a, void* b);
    virtual void callbackStateChanged(ObjectCallback* callback, bool enabled)
    {
        toParent(&ModelObject::childCallbackStateChanged, this, callback, enabled);
    }
    virtual void objectAdded(ModelObject* child) { toParent(&ModelObject::objectAdded, child); }
    virtual void objectRemoved(ModelObject* child) { toParent(&ModelObject::objectRemoved, child); }
    virtual std::uint16_t getAttributeId(const std::string& name);
    // The attribute to change: one the object shares with its type is copied first, so that the
    // change stays the object's. BadAttributeException for an unknown id.
    virtual AttributeBase* getAttribute(std::uint16_t id);
    // The attribute to read, copied nowhere. BadAttributeException for an unknown id.
    const AttributeBase* peekAttribute(std::uint16_t id) const;
    // Whether the object holds its attribute table with the same object of its type's other devices.
    bool sharesAttributeTable() const { return attributes.sharesTable(); }
    virtual bool hasAttribute(const std::string& name);
    virtual bool hasAttribute(std::uint16_t id);
    virtual ModelObject* getObject(const std::string& name, const GlobalAddress& caller);
    virtual ModelObject* getObject(std::uint32_t id, const GlobalAddress& caller);
    virtual bool hasObject(const std::string& name, const GlobalAddress& caller);
    // The child of the name the caller may read, else null: hasObject and getObject in one look.
    ModelObject* findObject(const std::string& name, const GlobalAddress& caller);
    virtual bool hasObject(std::uint32_t id, const GlobalAddress& caller);
    virtual void visitParameters(ParameterVisitor& visitor);
    virtual std::uint16_t getParameterId(const std::string& name, const GlobalAddress& caller);
    virtual ParameterBase* getParameter(const std::string& name, bool quiet, const GlobalAddress& caller);
    virtual ParameterBase* getParameter(std::uint16_t id, const GlobalAddress& caller);
    virtual ParameterBase* getParameter(const std::string& name, const GlobalAddress& caller);
    virtual bool hasParameter(const std::string& name, const GlobalAddress& caller);
    virtual bool hasParameter(std::uint16_t id, const GlobalAddress& caller);
    // The name the structure gives a parameter it stores without name; name is left as it
    // is otherwise.
    virtual void getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller);
    // Nothing for a read control (flag bit 0); otherwise relayed up with this object as source.
    virtual bool controlChanged(std::uint32_t abstractionId, std::uint32_t controlId, const DAParameterIndex& index,
                                DAParameterBase* control);
    virtual bool childControlChanged(ModelObject* source, std::uint32_t abstractionId, std::uint32_t controlId,
                                     const DAParameterIndex& index, DAParameterBase* control)
    {
        return askParent(&ModelObject::childControlChanged, source, abstractionId, controlId, index, control);
    }
    // Own value, else the structure's, else the default.
    virtual AnyValue getMeta(const std::string& name, const AnyValue& defaultValue);
    // The structure's meta values, then the own ones under names the structure lacks.
    virtual void getMetaMap(ValueMap& map);
    // The object record, its children's records within it: class name, id, instance name, the
    // structure record, attributes, parameters, device abstractions, bindings, children, ports,
    // meta values, wires, own rights, address id, layouts.
    virtual void write(ModelStream& stream);
    // Fills an object made empty for the record's class (getClassObject). The creator's context
    // gives the structures and the creator the children; device abstractions come from the
    // object's own device, which must be set for a record that has any. Stream, structure and
    // member errors pass unchanged and leave the object partly filled.
    virtual void read(ModelStream& stream, Device* creator);
    virtual void read(ModelStream& stream);
    // Stores every parameter's value (empty setting name) and every attribute's value
    // under their names.
    virtual void collectValues(ModelObjectSettings& settings);
    virtual void notifyChildren(std::uint32_t code);
    virtual void sendRequest(std::uint32_t a, void* b) { toParent(&ModelObject::childRequest, this, a, b); }
    virtual void childRequest(ModelObject* source, std::uint32_t a, void* b)
    {
        toParent(&ModelObject::childRequest, source, a, b);
    }
    virtual bool askDevice(std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d)
    {
        return askParent(&ModelObject::childAskDevice, this, a, b, c, d);
    }
    virtual bool childAskDevice(ModelObject*, std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d)
    {
        return askParent(&ModelObject::childAskDevice, this, a, b, c, d);
    }
    virtual bool askDeviceShort(std::uint32_t a, std::uint32_t b, void* c)
    {
        return askParent(&ModelObject::childAskDeviceShort, this, a, b, c);
    }
    virtual bool childAskDeviceShort(ModelObject*, std::uint32_t a, std::uint32_t b, void* c)
    {
        return askParent(&ModelObject::childAskDeviceShort, this, a, b, c);
    }
    virtual void getCommands(std::map<std::string, ExecCommand*>& commands, const GlobalAddress& caller);
    virtual ExecCommand* getCommand(const std::string& name, const GlobalAddress& caller);
    virtual bool hasCommand(const std::string& name, const GlobalAddress& caller);
    // Relays a command's execution to the device; ParentPoNotSetException on a chain
    // without root.
    virtual bool executeCommand(ExecCommand* command, std::vector<AnyValue>& arguments, AnyValue& result,
                                const GlobalAddress& caller);
    virtual bool childExecuteCommand(ModelObject* source, ExecCommand* command, std::vector<AnyValue>& arguments,
                                     AnyValue& result, const GlobalAddress& caller);
    virtual void getEvents(std::map<std::string, ObjectEvent*>& events, const GlobalAddress& caller);
    virtual ObjectEvent* getEvent(const std::string& name, const GlobalAddress& caller);
    virtual bool hasEvent(const std::string& name, const GlobalAddress& caller);
    virtual bool commandNotice(std::uint32_t a, std::uint32_t b, void* p);
    virtual bool childCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p);
    virtual bool applyFactoryReset(const std::string&, std::string&) { return true; }
    virtual bool initialisePass(std::uint32_t) { return false; }
    virtual void childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                       const GlobalAddress& caller);
    virtual bool childRefreshSensor(ModelObject* source, ParameterBase* parameter)
    {
        return askParent(&ModelObject::childRefreshSensor, source, parameter);
    }
    virtual void childObjectEvent(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c)
    {
        toParent(&ModelObject::childObjectEvent, source, a, b, c);
    }
    virtual bool childAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase* attribute,
                                       const GlobalAddress& caller);
    virtual void childParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                            const GlobalAddress& caller);
    virtual void childObjectNotice(ModelObject* source, std::uint32_t a, void* b);
    virtual void childCallbackStateChanged(ModelObject* source, ObjectCallback* callback, bool enabled)
    {
        toParent(&ModelObject::childCallbackStateChanged, source, callback, enabled);
    }

    // Hooks a parameter runs on its owner around reads and writes. Each relays to the parent;
    // at the top they let the value pass unchanged.
    virtual void beforeParameterRead(std::uint16_t id, ParameterBase* parameter)
    {
        toParent(&ModelObject::beforeParameterRead, id, parameter);
    }
    // May replace the value a read returns; true when it did.
    virtual bool onParameterRead(ParameterBase* parameter, AnyValue& value, const GlobalAddress& caller)
    {
        return askParent(&ModelObject::onParameterRead, parameter, value, caller);
    }
    virtual void beforeParameterSet(ParameterBase* parameter, AnyValue& value, const GlobalAddress& caller)
    {
        toParent(&ModelObject::beforeParameterSet, parameter, value, caller);
    }
    // True when an object took the value and the parameter must not store it.
    virtual bool interceptParameterStore(ParameterBase* parameter, AnyValue& value, bool& changed,
                                         const GlobalAddress& caller)
    {
        return askParent(&ModelObject::interceptParameterStore, parameter, value, changed, caller);
    }
    virtual void adjustParameterFlags(ParameterBase* parameter, std::uint32_t& flags)
    {
        toParent(&ModelObject::adjustParameterFlags, parameter, flags);
    }

    // Identity and tree.
    std::uint32_t getObjectId() const { return objectId; }
    const std::string& getClassName() const { return className.str(); }
    const std::string& getInstanceName() const { return instanceName; }
    const std::string& getAlias() const { return alias; }
    bool isInitialised() const { return initialised; }
    bool hasParent() const { return parent != nullptr; }
    // The library context of the object's device; null without device.
    LibContext* getDeviceContext() const;
    ModelObjectStructure* getStructure() const { return structure; }
    // Builds and answers with the class's structure, shared with the other objects of the class
    // instead of a copy of its own (the class registry's objects).
    void shareStructure(std::shared_ptr<ModelObjectStructure> shared);
    // The path appendPath builds from an empty text.
    virtual std::string getPath() const;
    // The path, "/" unless the path is "/", and the parameter's name.
    std::string getParameterPath(std::uint16_t parameterId);
    // Sets the device on the object and every descendant.
    void setDevice(Device* newDevice);

    // The way every child enters a parent. Without reattach the child must not clash in id or
    // name with the parent's members and must have no other parent; nothing changes when a
    // check fails. The parent owns the child once it has entered.
    static void attachObject(ModelObject* parent, ModelObject* child, bool reattach);
    // Takes down and deletes the child's subtree, reporting the deepest removals first.
    void removeObject(std::uint32_t id);
    void listObjectIds(std::vector<std::uint32_t>& ids, const GlobalAddress& caller);
    // The member of the name as the caller may see it; kind 0 otherwise.
    NameEntry lookupMember(const std::string& name, const GlobalAddress& caller);

    // Rights.
    void applyUserRights(const UserRightsMap& userRights);
    // effective = own, then (parent AND NOT deny) OR grant per user of the parent's table;
    // then the same for every child with this object's effective table.
    void propagateRights(const RightsTable& parentRights);
    RightsTable& getOwnRights() { return rights.getOwn(); }
    const RightsTable& getEffectiveRights() const { return rights.getEffective(); }

    // Parameters; the object owns them once added (a refused one stays the caller's).
    void addParameter(ParameterBase* parameter);
    void addParameter(ParameterBase* parameter, const std::string& name);
    void listParameterIds(std::vector<std::uint16_t>& ids, const GlobalAddress& caller);
    // parameterChanged(parameter, true, library) for every parameter that is neither a
    // sensor nor NO_INITIAL_SET, the object's own first, then (recursive) each child's subtree.
    virtual void refreshParameters(bool recursive);
    // Tells this object's own callbacks the parameter's current value as an unchanged one;
    // nothing travels up.
    void reportParameterValue(ParameterBase* parameter, const GlobalAddress& caller);

    // Attributes. addAttributeFromSettings also gives the attribute the value the settings
    // hold under its name.
    void addAttributeFromSettings(AttributeBase* attribute, const ModelObjectSettings* settings);
    // Enters an attribute of the object's type without taking it: `keeper` keeps it alive, and the
    // object copies it when it changes it (getAttribute).
    void shareAttribute(const AttributeBase* attribute, std::shared_ptr<const void> keeper);
    void listAttributeIds(std::vector<std::uint16_t>& ids, const GlobalAddress& caller);
    // What listObjectIds and getObject, or listParameterIds and getParameter, give the caller, in
    // one walk of the tables: the readable children in id order (this object itself left out),
    // and every parameter in id order when the caller may read the object. Appended to out.
    void appendReadableChildren(std::vector<ModelObject*>& out, const GlobalAddress& caller);
    void appendReadableParameters(std::vector<ParameterBase*>& out, const GlobalAddress& caller);
    // SecurityException "User cannot change attribute" without the write right.
    bool setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& caller);

    // Device abstractions; owned ones are deleted with the object.
    void addDeviceAbstraction(std::uint32_t id, const std::string& name, DeviceAbstraction* abstraction, bool owned);
    virtual DeviceAbstraction* getDeviceAbstraction(std::uint32_t id);
    virtual std::uint32_t getDeviceAbstractionIndex(const std::string& name);
    DeviceAbstraction* getDeviceAbstractionByName(const std::string& name);
    virtual bool hasDeviceAbstraction(std::uint32_t id);
    virtual bool hasDeviceAbstractionName(const std::string& name);
    bool findDeviceAbstraction(const DeviceAbstraction* abstraction, std::uint32_t& id, std::string& name);
    void listDeviceAbstractionIds(std::vector<std::uint32_t>& ids);
    void syncDeviceAbstractions(bool recursive);
    // Makes the object the abstraction's owner and enters it under its own id and name, or,
    // for the id 0xFFFFFFFF, under the first id from 0x80000000 that the object does not use.
    // Returns the id.
    std::uint32_t adoptDeviceAbstraction(DeviceAbstraction* abstraction, bool owned);

    // Callbacks. A callback registers with one object; changes made while this object
    // delivers take effect when its outermost delivery ends. "Callback already part of a
    // OstraObject" for a callback registered anywhere already.
    void addCallback(ObjectCallback* callback);
    // Called by the callback's destructor; the callback is not touched.
    void removeCallback(ObjectCallback* callback);
    // Closes a delivery scope; the outermost one applies pending adds and removes.
    void endNotification();
    void resetCallbackRanges();
    // Live registrations (pending ones not yet counted).
    std::size_t getCallbackCount() const;

    // Bindings: the object owns them. BadParameterException or BadDeviceAbstractionException
    // for an unknown parameter or abstraction, BadDAParameterException for an unknown control.
    // A sensor parameter keeps the binding as its reading binding instead of a callback.
    BindingCallback* bindParameter(std::uint16_t parameterId, std::uint32_t abstractionId, std::uint32_t controlId,
                                   const std::string& script, std::uint32_t flags, const DAParameterIndex& index);
    BindingCallback* bindParameterByName(std::uint16_t parameterId, std::uint32_t abstractionId,
                                         const std::string& controlName, const std::string& script, std::uint32_t flags,
                                         const DAParameterIndex& index);
    const std::vector<std::unique_ptr<BindingCallback>>& getBindings() const { return bindings; }
    // Whether a callback was ever registered here (the registry comes with the first one).
    bool hasCallbacks() const { return callbacks != nullptr; }

    // Commands; the map does not own them.
    void addCommand(ExecCommand* command);

    // Ports, wires, layouts.
    void addInput(const ModelObjectPort& port) { ports.addInput(port); }
    void addOutput(const ModelObjectPort& port) { ports.addOutput(port); }
    // Position of the first port of the name; VeyraException "Input port not found: " +
    // name (or "Output port not found " + name) otherwise.
    std::size_t getInputIndex(const std::string& name) const;
    std::size_t getOutputIndex(const std::string& name) const;
    ModelObjectPort& getInputPort(const std::string& name);
    ModelObjectPort& getOutputPort(const std::string& name);
    void addWires(const std::vector<Wire>& newWires) { ports.addWires(newWires); }
    void addLayout(const DALayout& layout) { ports.addLayout(layout); }
    const std::vector<ModelObjectPort>& getInputs() const { return ports.inputs(); }
    const std::vector<ModelObjectPort>& getOutputs() const { return ports.outputs(); }
    const std::vector<Wire>& getWires() const { return ports.wires(); }
    const std::vector<DALayout>& getLayouts() const { return ports.layouts(); }

    // Meta values of the object itself.
    void setMeta(const std::string& name, const AnyValue& value);
    const ValueMap& getOwnMeta() const;

protected:
    // The parameter-change delivery: the kind-0 registrations, and for the object's own
    // parameter the kind-1 registrations of its id.
    void deliverParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                 const GlobalAddress& caller);
    // Tells every callback of the parent that the child was added.
    void announceObjectAdded(ModelObject* child);
    // Tells this object's callbacks of a command notice from the source.
    void deliverCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p);
    // Hands every registered callback back to its owner; the object is going.
    void releaseCallbacks();

    // Whether the caller may read both this object and the child.
    bool mayReadChild(ModelObject* child, const GlobalAddress& caller);
    // Deletes the child's subtree, reporting each removal from its parent (deepest first).
    static void detachTree(ModelObject* object);

    std::uint32_t objectId = 0;
    ClassName className;
    std::string instanceName;
    std::string alias;
    DeviceAbstractionTable abstractions;
    ParameterTable parameters;
    AttributeTable attributes;
    std::vector<std::unique_ptr<BindingCallback>> bindings;
    ObjectPorts ports;
    // A root may list itself under id 0, an entry never deleted or visited.
    ChildTable children;
    // Its own copy, or the class's structure shared with the other objects of the class.
    std::shared_ptr<ModelObjectStructureBase> ownedStructure;
    ModelObjectStructure* structure = nullptr; // the whole of ownedStructure, when it is one
    bool initialised = false;
    ModelObject* parent = nullptr;
    std::uint8_t marker = 0;
    // Made with the first meta value of the object's own; null while it has none.
    std::unique_ptr<ValueMap> meta;
    ObjectRights rights;
    LocalObjectAddress ownAddress;
    Device* device = nullptr;
    NamedMembers<ExecCommand> commands;
    NamedMembers<ObjectEvent> events;
    MemberNames names;
    // Made with the first callback; null while the object has none.
    std::unique_ptr<CallbackRegistry> callbacks;

private:
    // The stream form of an object reads and writes its members.
    friend class ObjectRecord;

    // Hands the call on to the parent; nothing happens at the top.
    template <class... Params, class... Args>
    void toParent(void (ModelObject::*relay)(Params...), Args&&... args)
    {
        if (parent)
            (parent->*relay)(std::forward<Args>(args)...);
    }
    // The parent's answer; false at the top.
    template <class... Params, class... Args>
    bool askParent(bool (ModelObject::*relay)(Params...), Args&&... args)
    {
        return parent ? (parent->*relay)(std::forward<Args>(args)...) : false;
    }
};

} // namespace Veyra
