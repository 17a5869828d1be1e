/*
 * Builds a model object from its class's definition tree, and later answers name lookups and reads
 * or writes parameter and attribute records against that same tree. expand numbers the definitions
 * and starts the walk; the visit methods then add parameters, ports, layouts, device abstractions
 * and child objects to the target. The visits share the build state: a begin call marks a member
 * as open, calls for nested values go to the open member, and the end call finishes it. One
 * structure can serve several objects, so a nested build sets the outer state aside and puts it
 * back afterwards.
 */
#include "definitions/modelobjectstructure.h"

#include "definitions/attributedefinitionbase.h"
#include "definitions/dadefinition.h"
#include "definitions/freeid.h"
#include "definitions/iattributedefinition.h"
#include "definitions/iparameterdefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinitionbase.h"
#include "definitions/portdefinitions.h"
#include "objects/device.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractionfactory.h"
#include "objects/modelobject.h"
#include "objects/modelobjectsettings.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "runtime/libcontext.h"
#include "values/modeladdress.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <optional>
#include <utility>
#include <vector>

namespace Veyra {

namespace {

// A device abstraction setting with this key makes visitDeviceAbstraction work with an abstraction
// held by the device under the given name, instead of creating one for the object.
const char* const DAPathKey = "Veyra.DAPath";

// The format version a build numbers the definitions with.
constexpr std::uint32_t BuildVersion = 14;

// Builds running on this thread, the outermost first: a child object builds inside its
// parent's.
thread_local int buildDepth = 0;

// Counts one build for as long as it is in scope. The limit is tested before the increment, so a
// refused build leaves the count as it was: the destructor does not run when the constructor
// throws.
struct BuildDepth {
    BuildDepth()
    {
        if (buildDepth >= ModelObjectStructure::MaxObjectDepth)
            throw VeyraException("Object classes nested deeper than " +
                                 std::to_string(ModelObjectStructure::MaxObjectDepth) + " levels");
        ++buildDepth;
    }
    ~BuildDepth() { --buildDepth; }
    BuildDepth(const BuildDepth&) = delete;
    BuildDepth& operator=(const BuildDepth&) = delete;
};

// A setting's value as the parameter's setting of that name wants it: as it is when the types
// agree, else through its text ("Min" and "Max" through the parameter's own text reading).
AnyValue settingFor(ParameterBase& parameter, const std::string& name, const AnyValue& value)
{
    // The current setting is read for its type; its value is replaced below.
    const AnyValue current = parameter.getAttributeByName(name);
    if (value.getType() == current.getType())
        return value;
    if (name == "Min" || name == "Max")
        return parameter.fromText(value.toString());
    // Starting from a copy of the current value keeps the parameter's type, so the text is parsed
    // as that type and not as the type the setting came in.
    AnyValue converted = current;
    converted.fromString(value.toString());
    return converted;
}

} // namespace

ModelObjectStructure::ModelObjectStructure(LibContext* context) : StructureMember(context) {}

// The object now being built, or the one attached by a read. Null once endBuild has reset the
// state.
ScriptVariableContext* ModelObjectStructure::getParent()
{
    return build.object;
}

// Copies by writing the record and reading it into a new structure. The copy gets the definitions
// and the nameless flag but no build state and no object; the caller owns it.
ModelObjectStructure* ModelObjectStructure::clone()
{
    MemoryStream stream(100);
    writeToStream(stream);
    auto copy = std::make_unique<ModelObjectStructure>(getContext());
    copy->readFromStream(stream);
    return copy.release();
}

// Runs one whole build of the object. The settings are kept as a bare pointer until endBuild, so
// they must outlive this call. The offsets and the naming state are passed on to the members.
void ModelObjectStructure::expand(ModelObject* object, const LocalObjectAddress&, ModelObjectSettings* buildSettings,
                                  ExpandOffsets offsets, MemberInfo& info)
{
    const BuildDepth depth;
    // Objects of one class share its structure: a class that holds an object of its own class
    // further down builds it inside its own build, which then goes on where it was.
    std::optional<BuildState> outer;
    // True here means this structure is already in the middle of a build further up the call
    // stack. Without saving, the inner build would overwrite the outer object, open flags and port
    // name.
    if (building)
        outer = saveBuild();
    building = true;
    build.object = object;
    builtObject = object;
    // Definition numbers start at 1 because writeParameter uses 0 for a parameter without a
    // definition.
    std::int32_t counter = 1;
    visitMembers(object, counter, BuildVersion);
    build.settings = buildSettings;
    try {
        expandMembers(offsets, info);
    } catch (...) {
        // The failed build is closed before the outer one returns: endBuild resets the very state
        // that restoreBuild fills, so the reverse order would wipe the outer build. The exception
        // then travels on to the outer build.
        endBuild();
        if (outer)
            restoreBuild(std::move(*outer));
        throw;
    }
    endBuild();
    if (outer)
        restoreBuild(std::move(*outer));
}

ModelObjectStructure::BuildState ModelObjectStructure::saveBuild()
{
    // Moves the state out and leaves a fresh one, so the inner build starts with no member open
    // and no collected texts.
    return std::exchange(build, BuildState());
}

void ModelObjectStructure::restoreBuild(BuildState state)
{
    // The inner endBuild cleared this flag. It must be set again, or a second nested build under
    // the same outer one would not save the state.
    building = true;
    build = std::move(state);
    // Name lookups after the outer build must refer to the outer object, not to the nested one
    // built last.
    builtObject = build.object;
    // The inner build numbered the definitions for its own object.
    std::int32_t counter = 1;
    visitMembers(build.object, counter, BuildVersion);
}

// Walks the definition tree, which calls back into the visit methods below. An error passing
// through gets this structure's alias added, so a failure in a nested object collects one alias
// for each level it leaves.
void ModelObjectStructure::expandMembers(ExpandOffsets offsets, MemberInfo& info)
{
    try {
        buildChildren(this, offsets, info, true);
    } catch (VeyraException& error) {
        error.addContext(getAlias());
        throw;
    }
}

// Resets the build state but leaves builtObject alone, so lookupTarget can still answer for the
// finished object.
void ModelObjectStructure::endBuild()
{
    building = false;
    build = BuildState();
}

// The object in the build state comes first, then the one built or attached last. Null when there
// has been none or it was forgotten.
ModelObject* ModelObjectStructure::lookupTarget() const
{
    return build.object ? build.object : builtObject;
}

// Guards the visits that change the object: called with no object set, they throw instead of using
// a null pointer.
ModelObject& ModelObjectStructure::requireObject()
{
    if (!build.object)
        throw ParentPoNotSetException();
    return *build.object;
}

// The number carried by the build settings, read as option bits; 0 without settings. visitObject
// copies it into each child's settings, so the options reach the whole object tree.
std::uint32_t ModelObjectStructure::getSkipMask() const
{
    return build.settings ? build.settings->getNumber() : 0;
}

// ---- names of nameless parameters ----

bool ModelObjectStructure::describeParameter(std::uint16_t id, MemberInfo& info)
{
    ModelObject* object = lookupTarget();
    return object && describeParameterOf(*object, id, info);
}

bool ModelObjectStructure::describeParameterOf(ModelObject& object, std::uint16_t id, MemberInfo& info)
{
    // The object is asked first, because the definitions can describe an id that this particular
    // object does not have.
    if (!object.hasParameter(id, internalCaller))
        return false;
    return StructureMember::describeParameter(id, info);
}

// Leaves the name untouched when there is no object, when parameters store their own names, or
// when the id is not described.
void ModelObjectStructure::getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller)
{
    if (ModelObject* object = lookupTarget())
        getParameterNameOf(*object, id, name, caller);
}

void ModelObjectStructure::getParameterNameOf(ModelObject& object, std::uint16_t id, std::string& name,
                                              const GlobalAddress&)
{
    if (!namelessParameters)
        return;
    // The name is not stored anywhere: the definitions fill an empty naming state for this id, and
    // the name is composed from it.
    MemberInfo info;
    if (describeParameterOf(object, id, info))
        name = info.composeFullName();
}

// Turns a composed name back into an id. It throws for a name that does not resolve, where
// hasParameterName returns false for the same case.
std::uint16_t ModelObjectStructure::findParameterId(const std::string& name, const GlobalAddress& caller)
{
    if (!namelessParameters)
        throw BadParameterException(name);
    ModelObject* object = lookupTarget();
    if (!object)
        throw ParentPoNotSetException();
    return findParameterIdOf(*object, name, caller);
}

std::uint16_t ModelObjectStructure::findParameterIdOf(ModelObject& object, const std::string& name,
                                                      const GlobalAddress&)
{
    if (!namelessParameters)
        throw BadParameterException(name);
    // Resolved as a signed 32-bit number so that the range can be tested before narrowing. Without
    // the test, 65536 would become id 0 and could match the wrong parameter.
    std::int32_t id = 0;
    if (resolveParameterId(name, id) && id >= 0 && id <= 0xFFFF &&
        object.hasParameter(static_cast<std::uint16_t>(id), internalCaller))
        return static_cast<std::uint16_t>(id);
    throw BadParameterException(name);
}

bool ModelObjectStructure::hasParameterName(const std::string& name, const GlobalAddress& caller)
{
    ModelObject* object = lookupTarget();
    return object && hasParameterNameOf(*object, name, caller);
}

bool ModelObjectStructure::hasParameterNameOf(ModelObject& object, const std::string& name, const GlobalAddress&)
{
    if (!namelessParameters)
        return false;
    std::int32_t id = 0;
    return resolveParameterId(name, id) && id >= 0 && id <= 0xFFFF &&
           object.hasParameter(static_cast<std::uint16_t>(id), internalCaller);
}

// ---- records ----

void ModelObjectStructure::writeToStream(ModelStream& stream) const
{
    // The nameless flag follows the member record; readFromStream must keep the same order.
    writeMemberRecord(stream);
    stream.writeBool(namelessParameters);
}

void ModelObjectStructure::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    namelessParameters = stream.readBool();
}

void ModelObjectStructure::read(ModelStream& stream, ModelObject* object)
{
    // The definitions must be in place before attachRead can number them. The stream's property 0
    // is its format version, which decides how they are numbered.
    readFromStream(stream);
    attachRead(object, static_cast<std::uint32_t>(stream.property(0)));
}

// Ties the structure to an object without building it. Numbering by the record's own version lets
// the definition keys in that record be looked up by readParameter and readAttribute. The building
// flag stays off, so a later expand treats this state as disposable.
void ModelObjectStructure::attachRead(ModelObject* object, std::uint32_t version)
{
    build.object = object;
    builtObject = object;
    std::int32_t counter = 1;
    visitMembers(object, counter, version);
}

// To be called before an object goes away, as both pointers are bare. Each is cleared only when it
// matches, since the shared structure may by now refer to another object of the class.
void ModelObjectStructure::forgetObject(const ModelObject* object)
{
    if (build.object == object)
        build.object = nullptr;
    if (builtObject == object)
        builtObject = nullptr;
    forgetOwner(object);
}

// Record order: definition number, parameter id, then the parameter's own data. The number is the
// one given by the latest numbering of the definitions, so it means something only together with
// this structure.
void ModelObjectStructure::writeParameter(ModelStream& stream, ParameterBase* parameter)
{
    const IParameterDefinitionBase* definition = parameter->getDefinition();
    stream.writeUInt(definition ? static_cast<std::uint32_t>(definition->getIndex()) : 0);
    stream.writeUShort(parameter->getId());
    parameter->writeToStream(stream);
}

std::unique_ptr<ParameterBase> ModelObjectStructure::readParameter(ModelStream& stream)
{
    const std::uint32_t key = stream.readUInt();
    // The key may also belong to a definition that is not a parameter; asParameterDefinition then
    // gives null and the record is refused like an unknown key.
    DefinitionBase* found = findDefinition(key);
    ParameterDefinitionBase* definition = found ? found->asParameterDefinition() : nullptr;
    if (!definition)
        throw VeyraException("Serialization error : SV definition not found.");
    const std::uint16_t id = stream.readUShort();
    // Held by a smart pointer before its data is read, so a failing read frees it.
    std::unique_ptr<ParameterBase> parameter(definition->createRecordParameter(id));
    parameter->readFromStream(stream);
    return parameter;
}

void ModelObjectStructure::writeAttribute(ModelStream& stream, const AttributeBase& attribute)
{
    const IAttributeDefinition* definition = attribute.getDefinition();
    // This flag tells readAttribute which of two layouts follows: a self-describing typed record,
    // or a definition number, an id and the data.
    stream.writeBool(definition != nullptr);
    if (!definition) {
        AttributeBase::writeTyped(stream, attribute);
        return;
    }
    stream.writeUInt(definition->getIndex());
    stream.writeUShort(static_cast<std::uint16_t>(attribute.getId()));
    attribute.writeToStream(stream);
}

std::unique_ptr<AttributeBase> ModelObjectStructure::readAttribute(ModelStream& stream)
{
    if (!stream.readBool())
        return std::unique_ptr<AttributeBase>(AttributeBase::readTyped(stream));
    const std::uint32_t key = stream.readUInt();
    DefinitionBase* found = findDefinition(key);
    AttributeDefinitionBase* definition = found ? found->asAttributeDefinition() : nullptr;
    if (!definition)
        throw VeyraException("Serialization error : Attribute definition not found.");
    // Records before version 9 hold no attribute id, so the definition's id is used and nothing is
    // read. Reading an id from a version 8 record would take two bytes of the attribute's data and
    // shift all that follows.
    const std::int32_t id = stream.property(0) < 9 ? definition->getId() : stream.readUShort();
    std::unique_ptr<AttributeBase> attribute(definition->createAttribute(id, std::string()));
    attribute->readFromStream(stream);
    return attribute;
}

// ---- the visits ----

void ModelObjectStructure::visitParameter(bool begin, std::uint16_t id, const std::string& name,
                                          const std::string& alias, ParameterDefinitionBase* definition,
                                          MemberInfo& info)
{
    // Called twice for each parameter. The begin call creates and registers it; the end call
    // applies texts and settings, after the values nested in the definition have been visited.
    ModelObject& object = requireObject();
    if (begin) {
        // While this is set, visitValueText and visitValueNumber send values to this parameter,
        // unless an attribute is open.
        build.inParameter = true;
        build.enumerationTexts.clear();
        // In nameless mode neither the parameter nor the object is given a name;
        // getParameterNameOf composes it on request.
        std::unique_ptr<ParameterBase> parameter(namelessParameters ? definition->createParameter(id)
                                                                    : definition->createParameter(id, name, alias));
        if (namelessParameters)
            object.addParameter(parameter.get());
        else
            object.addParameter(parameter.get(), name);
        // Released only after addParameter has returned, so an exception there still frees the
        // parameter. From here on the object owns it.
        ParameterBase* added = parameter.release();
        added->setOwner(&object);
        if (build.inInput)
            object.getInputPort(build.portName).addParameter(id, added->getName());
        else if (build.inOutput)
            object.getOutputPort(build.portName).addParameter(id, added->getName());
        // Stores the position at which this instance was built, as the naming state is changed
        // again for the next members.
        added->setMemberIndices(info.getIndex(MemberInfo::Channel), info.getIndex(MemberInfo::Band),
                                info.getIndex(MemberInfo::Slot), info.getIndex(MemberInfo::Number),
                                info.getIndex(MemberInfo::Group));
        build.parameterId = id;
        return;
    }
    build.inParameter = false;
    ParameterBase* parameter = object.getParameter(id, internalCaller);
    if (!build.enumerationTexts.empty() || definition->hasValueTexts()) {
        // The definition takes the texts only while it has none, so later instances do not replace
        // those of the first. Each parameter gets its own list as well.
        if (!definition->hasValueTexts())
            definition->setValueTexts(build.enumerationTexts);
        parameter->setValueTexts(build.enumerationTexts);
        build.enumerationTexts.clear();
    }
    if (!build.settings || !build.settings->hasParameterSettings(name))
        return;
    std::list<std::string> settingNames;
    ParameterBase::getBuiltinAttributeNames(settingNames);
    // The named settings go in before the plain value, so the value is set with its limits and
    // other settings already in force. Settings with no entry for this parameter are skipped.
    for (const std::string& settingName : settingNames) {
        AnyValue value;
        if (build.settings->getParameterSetting(name, settingName, value))
            parameter->setAttributeByName(settingName, settingFor(*parameter, settingName, value), internalCaller);
    }
    AnyValue value;
    if (build.settings->getParameterSetting(name, value))
        parameter->setAnyValue(value, internalCaller, true, false);
}

void ModelObjectStructure::visitAttribute(bool begin, std::uint16_t id, const std::string& fullName,
                                          AttributeDefinitionBase* definition)
{
    ModelObject& object = requireObject();
    if (begin) {
        // Attributes and parameters collect their texts in one shared list, so it is emptied
        // before an attribute starts and again after its texts are handed over.
        build.enumerationTexts.clear();
        build.inAttribute = true;
        std::unique_ptr<AttributeBase> attribute(definition->createAttribute(id, fullName));
        build.attributeId = id;
        object.addAttribute(attribute.get());
        // The object has taken the attribute by now; releasing earlier would leak it if
        // addAttribute threw.
        attribute.release();
        return;
    }
    build.inAttribute = false;
    AttributeBase* attribute = object.getAttribute(id);
    attribute->setTexts(build.enumerationTexts);
    build.enumerationTexts.clear();
    // Settings are looked up by attribute name and applied last, so they override a default from
    // the definition.
    AnyValue value;
    if (build.settings && build.settings->getAttributeSetting(attribute->getName(), value))
        attribute->setValue(value);
}

void ModelObjectStructure::visitEnumText(const std::string& text)
{
    // Kept in visiting order until the open parameter or attribute ends, when the whole list is
    // handed over.
    build.enumerationTexts.push_back(text);
}

void ModelObjectStructure::visitValueText(const std::string& text, AttributeValueDefinition* definition)
{
    ModelObject& object = requireObject();
    const std::string& name = definition->getName();
    // The innermost open member takes the value: an attribute may sit inside a parameter.
    if (build.inAttribute) {
        AttributeBase* attribute = object.getAttribute(build.attributeId);
        try {
            // Other names are ignored for an attribute, while a parameter looks up any name among
            // its settings.
            if (name == "Min")
                attribute->setMinimumText(text);
            else if (name == "Max")
                attribute->setMaximumText(text);
            else if (name == "Default")
                attribute->setValueText(text);
        } catch (const BadAttributeException&) {
            // A text the attribute cannot take leaves it as it was.
        }
    } else if (build.inParameter) {
        ParameterBase* parameter = object.getParameter(build.parameterId, internalCaller);
        try {
            // Reading the current setting first gives the value its type, and the text is then
            // parsed as that type. An unknown name fails here, before anything has changed.
            AnyValue value = parameter->getAttributeByName(name);
            value.fromString(text);
            parameter->setAttributeByName(name, value, internalCaller);
        } catch (const BadParameterException&) {
        } catch (const BadAttributeException&) {
            // Not a setting of the parameter, or a text it cannot take: left as it was.
        }
    }
}

// The numeric counterpart of visitValueText, with the same choice of target. Nothing is caught
// here, so an exception from the parameter or attribute goes to the caller.
void ModelObjectStructure::visitValueNumber(double number, AttributeValueDefinition* definition)
{
    ModelObject& object = requireObject();
    const std::string& name = definition->getName();
    if (build.inAttribute) {
        AttributeBase* attribute = object.getAttribute(build.attributeId);
        if (name == "Min")
            attribute->setMinimumDouble(number);
        else if (name == "Max")
            attribute->setMaximumDouble(number);
        else if (name == "Default")
            attribute->setValueDouble(number);
    } else if (build.inParameter) {
        ParameterBase* parameter = object.getParameter(build.parameterId, internalCaller);
        AnyValue value = parameter->getAttributeByName(name);
        value.fromDouble(number);
        parameter->setAttributeByName(name, value, internalCaller);
    }
}

void ModelObjectStructure::visitProperty(const std::string& name, const AnyValue& value)
{
    ModelObject& object = requireObject();
    // The order of these tests decides who gets the property when several members are open: an
    // attribute inside an input port leaves it with the port. With none of the four open it goes
    // to the object itself.
    if (build.inDeviceAbstraction)
        object.getDeviceAbstraction(build.deviceAbstractionId)->setMeta(name, value);
    else if (build.inInput)
        object.getInputPort(build.portName).properties[name] = value;
    else if (build.inOutput)
        object.getOutputPort(build.portName).properties[name] = value;
    else if (build.inAttribute)
        object.getAttribute(build.attributeId)->setMetaValue(name, value);
    else
        object.setMeta(name, value);
}

void ModelObjectStructure::visitInput(bool begin, const std::string& name, InputDefinition* definition)
{
    ModelObject& object = requireObject();
    // The end call just lowers the flag. The port name stays behind but is not used until a port
    // is opened again.
    build.inInput = begin;
    if (!begin)
        return;
    build.portName = name;
    object.addInput(ModelObjectPort(name, static_cast<std::int32_t>(definition->getPortType()), definition));
}

void ModelObjectStructure::visitOutput(bool begin, const std::string& name, OutputDefinition* definition)
{
    ModelObject& object = requireObject();
    // Inputs and outputs share build.portName; the two flags tell which of the object's port lists
    // the name belongs to.
    build.inOutput = begin;
    if (!begin)
        return;
    build.portName = name;
    object.addOutput(ModelObjectPort(name, static_cast<std::int32_t>(definition->getPortType()), definition));
}

// The layout is put together in the build state and given to the object at the end call, once its
// elements have been added.
void ModelObjectStructure::visitLayout(bool begin, LayoutDefinition* definition)
{
    ModelObject& object = requireObject();
    if (begin)
        build.layout = DALayout(static_cast<std::int32_t>(definition->getLayoutType()));
    else
        object.addLayout(build.layout);
}

void ModelObjectStructure::visitFromInput(const std::string& name, FromInputDefinition* definition)
{
    // This and the next four visits append to the layout started by visitLayout, so they make
    // sense only between its begin and end calls.
    build.layout.addElement(name, definition);
}

void ModelObjectStructure::visitToOutput(const std::string& name, ToOutputDefinition* definition)
{
    build.layout.addElement(name, definition);
}

void ModelObjectStructure::visitLayoutDA(const std::string& name, LayoutDADefinition* definition,
                                         DAParameterIndex index)
{
    build.layout.addElement(name, definition, index);
}

void ModelObjectStructure::visitToDA(const std::string& name, ToDADefinition* definition, DAParameterIndex index)
{
    build.layout.addElement(name, definition, index);
}

void ModelObjectStructure::visitFromDA(const std::string& name, FromDADefinition* definition, DAParameterIndex index)
{
    build.layout.addElement(name, definition, index);
}

void ModelObjectStructure::visitBinding(std::uint16_t parameterId, std::uint32_t abstractionId, DAParameterIndex index,
                                        BindingDefinition* definition)
{
    // The control is named by text in the definition; the object resolves it against the
    // abstraction with this id.
    requireObject().bindParameterByName(parameterId, abstractionId, definition->getDAParameterName(),
                                        definition->getScript(), definition->getFlags(), index);
}

void ModelObjectStructure::visitDAParameterValue(std::uint32_t abstractionId, DAParameterIndex index,
                                                 DAParameterValueDefinition* definition)
{
    ModelObject& object = requireObject();
    try {
        DeviceAbstraction* abstraction = object.getDeviceAbstraction(abstractionId);
        // The definition names the control by text, and its id is looked up on the actual
        // abstraction, since blocks of different types have different controls.
        const std::uint32_t controlId = abstraction->findControlId(definition->getParameterName());
        definition->applyValue(getContext(), abstraction, controlId, index);
    } catch (const VeyraException&) {
        // A value the block cannot take (no such control, element or type) is left out.
    }
}

// Attaches one abstraction to the object in one of three ways: created for the object, created
// under a path name and handed to the device, or found on the device by that name.
void ModelObjectStructure::visitDeviceAbstraction(bool begin, std::uint32_t id, const std::string& name,
                                                  DeviceAbstractionDefinition* definition)
{
    ModelObject& object = requireObject();
    if (!begin) {
        // Done at the end call because visitProperty has delivered the block's properties by then,
        // and dimensions may be among them.
        object.getDeviceAbstraction(id)->applyMetaDimensions();
        build.inDeviceAbstraction = false;
        build.deviceAbstractionId = 0;
        return;
    }
    // Static, so the reference below stays valid when the build has no settings.
    static const ValueMap noSettings;
    const ValueMap& abstractionSettings =
        build.settings ? build.settings->getDeviceAbstractionSettings(name) : noSettings;
    Device* device = object.getDevice();
    const auto path = abstractionSettings.find(DAPathKey);
    if (path == abstractionSettings.end()) {
        if (!device)
            throw NoDAFactoryException();
        std::unique_ptr<DeviceAbstraction> abstraction = device->getDeviceAbstractionFactory().create(
            definition->getTypeName(), id, name, definition, &object, abstractionSettings);
        abstraction->setParent(&object);
        abstraction->applyMeta(abstractionSettings);
        // The object takes ownership here, and the pointer is released only once it has. The other
        // two branches pass false, as there the device holds the abstraction.
        object.addDeviceAbstraction(id, name, abstraction.get(), true);
        abstraction.release();
    } else if ((getSkipMask() & CreatePathAbstractions) != 0) {
        if (!device)
            throw NoDAFactoryException();
        const std::string pathName = path->second.toString();
        std::unique_ptr<DeviceAbstraction> abstraction = device->getDeviceAbstractionFactory().create(
            definition->getTypeName(), id, pathName, definition, &object, abstractionSettings);
        abstraction->applyMeta(abstractionSettings);
        // The device takes the abstraction before the object refers to it. It was created under
        // its path name, while the object lists it under the member's own name.
        device->adoptDeviceAbstraction(abstraction.get(), true);
        DeviceAbstraction* adopted = abstraction.release();
        object.addDeviceAbstraction(id, name, adopted, false);
    } else {
        const std::string pathName = path->second.toString();
        // Nothing is created in this case, so the named abstraction must already be on the device;
        // a missing one ends the visit with an exception.
        if (!device || !device->hasDeviceAbstractionName(pathName))
            throw BadDeviceAbstractionException(id, "STATIC", "NOT FOUND");
        object.addDeviceAbstraction(id, name, device->getDeviceAbstractionByName(pathName), false);
    }
    // Set only after one of the branches succeeded, so properties never go to an abstraction that
    // was not added.
    build.inDeviceAbstraction = true;
    build.deviceAbstractionId = id;
}

// Creates, attaches and fully builds a child object in the begin call, so the end call has nothing
// left to do.
void ModelObjectStructure::visitObject(bool begin, const std::string& instanceName, const std::string& alias,
                                       ModelObjectDefinition* definition, ExpandOffsets offsets, MemberInfo& info)
{
    ModelObject& parent = requireObject();
    if (!begin)
        return;
    // The first id above the parent's that the device (or, without one, the parent) does not
    // know yet.
    ModelObject* knower = parent.getDevice() ? static_cast<ModelObject*>(parent.getDevice()) : &parent;
    const std::uint32_t parentId = parent.getObjectId();
    // The search starts at parentId + 1, which would wrap to 0 for this id.
    if (parentId == 0xFFFFFFFF)
        throw VeyraException("No free object id left");
    // With parent id 5 and ids 6 and 7 already known, the child gets 8. Asking the device, when
    // there is one, keeps ids from clashing across its whole tree and not just under this parent.
    const std::uint32_t id = findFreeId(
        parentId + 1, 0xFFFFFFFF, [&](std::uint32_t n) { return knower->hasObject(n, internalCaller); }, "object");

    ModelObjectSettings childSettings;
    if (build.settings && build.settings->hasChildSettings(instanceName))
        childSettings = build.settings->getChildSettings(instanceName);
    // Set after the child's settings are copied, so the parent's option bits replace whatever
    // number those held.
    childSettings.setNumber(getSkipMask());

    // A structure without a context of its own falls back to the one of the parent's device.
    LibContext* context = getContext() ? getContext() : parent.getDeviceContext();
    ObjectClassRegistry* registry = context ? context->getClassRegistry() : nullptr;
    if (!registry)
        throw BadProcessingObjectTypeException("Unknown processing object type = " + definition->getClassName());
    std::unique_ptr<ModelObject> child =
        registry->createObject(id, definition->getClassName(), instanceName, alias, std::string(), true);
    // Attached before it is built, so that the child has its parent, and its id counts as taken,
    // when its own children look for ids.
    ModelObject::attachObject(&parent, child.get(), false);
    ModelObject* attached = child.release();

    // The child sees every abstraction of its parent, in the parent's id order.
    std::vector<std::uint32_t> abstractionIds;
    parent.listDeviceAbstractionIds(abstractionIds);
    for (const std::uint32_t abstractionId : abstractionIds) {
        DeviceAbstraction* abstraction = parent.getDeviceAbstraction(abstractionId);
        const std::uint32_t sharedId = findFreeId(
            DeviceAbstractionDefinition::FirstFreeId, 0xFFFFFFFF,
            [&](std::uint32_t n) { return attached->hasDeviceAbstraction(n); }, "device abstraction");
        // Shared under the same name but a new id, the first free one from FirstFreeId up. The
        // false flag leaves ownership where it was.
        attached->addDeviceAbstraction(sharedId, abstraction->getName(), abstraction, false);
    }
    // Comes last because the child's members may refer to the shared abstractions. This can
    // re-enter expand on this same structure when the child is of the same class. childSettings is
    // local, so the child must not use it after this call.
    attached->initialise(offsets, info, &childSettings);
}

std::unique_ptr<ModelObjectStructure> createEmptyStructure(LibContext* context)
{
    // The new structure has no members and no object until it is filled or read.
    return std::make_unique<ModelObjectStructure>(context);
}

} // namespace Veyra
