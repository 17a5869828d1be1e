/*
 * Connects a device's object tree to its preset engine. The object builds seven exec commands when
 * constructed, reads two attributes in initialise, and in start pass 0 makes the storage and the
 * manager. From then on commands go down to the manager, while the manager reports back through
 * the listener calls, which write the results into parameters of child objects. The version text
 * ties both directions together: presetsChanged renews it, and successful changing commands return
 * it. Before pass 0 there is no manager, and every preset command answers false.
 */
#include "presets/presetspo.h"

#include "definitions/memberinfo.h"
#include "definitions/modelobjectcreator.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "objects/device.h"
#include "objects/modelobjectsettings.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "presets/presetexeccommands.h"
#include "presets/presetmanager.h"
#include "presets/presetstorage.h"
#include "runtime/libcontext.h"
#include "values/modeladdress.h"
#include "values/veyraexception.h"

#include <mutex>
#include <random>

namespace Veyra {

namespace {

// One generator serves all presets objects. It is seeded once from the random device, because a
// default-constructed mt19937 yields the same sequence in every run and version texts would then
// repeat after a restart.
std::mt19937& versionGenerator()
{
    static std::once_flag once;
    static std::mt19937 generator;
    std::call_once(once, [] { generator.seed(std::random_device{}()); });
    return generator;
}

} // namespace

PresetsPO::PresetsPO(const ClassName& className) : ModelObject(className)
{
    createCommands();
}

PresetsPO::PresetsPO(std::uint32_t id, const ClassName& className, const std::string& instanceName,
                     const std::string& alias, ModelObjectStructureBase* structure)
    : ModelObject(id, className, instanceName, alias, structure)
{
    createCommands();
}

PresetsPO::~PresetsPO()
{
    // Teardown runs against the order of creation: first the commands, which were given a pointer
    // to this object, then the manager, and the storage last because the manager borrows it.
    receiveExec.reset();
    sendExec.reset();
    renameExec.reset();
    deleteExec.reset();
    addExec.reset();
    storeExec.reset();
    recallExec.reset();
    manager.reset();
    storage.reset();
}

void PresetsPO::createCommands()
{
    recallExec = std::make_unique<PresetRecallExecCommand>(this);
    storeExec = std::make_unique<PresetStoreExecCommand>(this);
    addExec = std::make_unique<PresetAddExecCommand>(this);
    deleteExec = std::make_unique<PresetDeleteExecCommand>(this);
    renameExec = std::make_unique<PresetRenameExecCommand>(this);
    sendExec = std::make_unique<PresetSendExecCommand>(this);
    receiveExec = std::make_unique<PresetReceiveExecCommand>(this);
    // The base class receives plain pointers; the unique_ptr members keep ownership, so a command
    // has to stay alive as long as it is registered.
    addCommand(recallExec.get());
    addCommand(storeExec.get());
    addCommand(addExec.get());
    addCommand(deleteExec.get());
    addCommand(renameExec.get());
    addCommand(sendExec.get());
    addCommand(receiveExec.get());
}

// Call it before start pass 0, since the manager built there keeps a plain pointer to the storage
// of that moment.
void PresetsPO::setPresetStorage(std::unique_ptr<IPresetStorage> newStorage)
{
    storage = std::move(newStorage);
}

void PresetsPO::setDeviceInfo(const std::string& storage, const std::string& fallback)
{
    // Here storage is the folder parameter, which hides the member of that name. Both folders are
    // read only in pass 0, and only when no storage was set.
    storageFolder = storage;
    fallbackFolder = fallback;
}

std::uint32_t PresetsPO::readUInt32Attribute(std::uint16_t id)
{
    const AttributeBase* attribute = peekAttribute(id);
    try {
        return attribute->getValue().get<std::uint32_t>();
    } catch (const AnyValueTypeException&) {
        // The value's own type error does not say which attribute was read, so it is replaced by
        // one that carries the id.
        throw BadAttributeTypeException(id);
    }
}

void PresetsPO::initialise(ExpandOffsets offsets, MemberInfo& info, ModelObjectSettings* settings)
{
    ModelObject::initialise(offsets, info, settings);
    // Both values are only kept here; the manager takes them in its constructor in pass 0, so this
    // has to run before that.
    specialPresets = readUInt32Attribute(getAttributeId("SpecialPresets"));
    localPresetCount = readUInt32Attribute(getAttributeId("LocalPresets"));
}

// Drives the manager's periodic check: the code is handed on as the poll period in milliseconds,
// after the base class has handled it.
void PresetsPO::notifyChildren(std::uint32_t code)
{
    ModelObject::notifyChildren(code);
    if (manager)
        manager->poll(code);
}

bool PresetsPO::applyFactoryReset(const std::string& level, std::string& message)
{
    if (!manager)
        return false;
    const bool ok = manager->factoryReset(level);
    // The caller gets the version as it stands after the reset, including a renewal made through
    // presetsChanged on the way. On failure the message stays untouched.
    if (ok)
        message = version;
    return ok;
}

bool PresetsPO::initialisePass(std::uint32_t pass)
{
    const bool again = ModelObject::initialisePass(pass);
    if (pass != 0)
        return again;
    // The parameter is looked up before presetsChanged, which would otherwise renew the text
    // without publishing it.
    versionParameter = getParameter("Version", internalCaller);
    presetsChanged();
    if (!storage)
        storage = std::make_unique<PresetStorage>(storageFolder, fallbackFolder);
    // The old manager goes before the new one is built. A plain assignment would construct the
    // second while the first still worked on the same storage.
    manager.reset();
    manager = std::make_unique<PresetManager>(getDevice(), this, storage.get(), specialPresets, localPresetCount);
    // Templates must be set before initialise, which is when the special presets use them.
    manager->setTemplates(templates.get());
    manager->initialise();
    // Protection follows from the speaker object's rights: if internal address 0 may not read it,
    // speaker presets are protected. It is set after initialise, so the manager's own start-up
    // runs with the flag still false.
    ModelObject* speaker = getParent()->getObject("Audio", internalCaller)->getObject("Speaker", internalCaller);
    manager->setSpeakerProtected(!speaker->hasRights(InternalAddress(0), ReadRight));
    return again;
}

// Local and system presets share the "Local" object. A kind that is neither of these nor speaker
// is taken as a scene, so group "Main" leads to "Scene"/"Main", the object groupAdded attaches.
ModelObject* PresetsPO::objectOfKind(std::int32_t kind, const std::string& group)
{
    if (kind == PresetKindLocal || kind == PresetKindSystem)
        return getObject("Local", internalCaller);
    if (kind == PresetKindSpeaker)
        return getObject("Speaker", internalCaller);
    return getObject("Scene", internalCaller)->getObject(group, internalCaller);
}

void PresetsPO::presetRecalled(std::int32_t kind, const std::string& group, const std::string& name)
{
    objectOfKind(kind, group)->getParameter("Last recalled", internalCaller)->setText(name, internalCaller, true, true);
}

void PresetsPO::recalledChanged(std::int32_t kind, const std::string& group, bool changed)
{
    objectOfKind(kind, group)
        ->getParameter("Last recalled changed", internalCaller)
        ->setNumeric(changed ? 1.0 : 0.0, internalCaller, true, true);
}

void PresetsPO::groupAdded(const std::string& group)
{
    Device* device = getDevice();
    LibContext* context = device ? device->getContext() : nullptr;
    if (!context || !context->getClassRegistry())
        throw BadProcessingObjectTypeException("tavrin.common.PresetGroup");
    std::unique_ptr<ModelObject> object = context->getClassRegistry()->createObject(
        device->nextFreeObjectId(1), "tavrin.common.PresetGroup", group, std::string(), std::string(), true);
    // The new object is owned here until it is attached, so an exception in setDevice or
    // initialise still destroys it. The release afterwards leaves it to the object tree.
    object->setDevice(device);
    MemberInfo info;
    ModelObjectSettings settings;
    object->initialise({}, info, &settings);
    ModelObject::attachObject(getObject("Scene", internalCaller), object.get(), false);
    static_cast<void>(object.release());
}

std::string PresetsPO::newVersionText()
{
    static constexpr char digits[] = "0123456789abcdef";
    std::mt19937& generator = versionGenerator();
    std::uniform_int_distribution<int> digit(0, 15);
    std::uniform_int_distribution<int> variant(8, 11);
    std::string text;
    text.reserve(36);
    const auto append = [&](int count) {
        for (int i = 0; i < count; ++i)
            text += digits[digit(generator)];
    };
    // The parts add up to 8+1+4+1+4+1+4+1+12 = 36 characters. The fixed 4 is the UUID version, and
    // the digit drawn from 8 to 11 gives 8, 9, a or b, the variant.
    append(8);
    text += "-";
    append(4);
    text += "-4";
    append(3);
    text += "-";
    text += digits[variant(generator)];
    append(3);
    text += "-";
    append(12);
    return text;
}

void PresetsPO::presetsChanged()
{
    version = newVersionText();
    if (versionParameter)
        versionParameter->setText(version, internalCaller, true, true);
}

// Reads the parameter rather than the version member, so an exchange is checked against what
// clients can see. Empty until pass 0 has found the parameter.
std::string PresetsPO::publishedVersion()
{
    if (!versionParameter)
        return std::string();
    return versionParameter->getAnyValue(internalCaller, false, true).toString();
}

bool PresetsPO::recallPreset(const std::string& type, const std::string& group, const std::string& name,
                             const GlobalAddress& caller)
{
    return manager && manager->recallPreset(type, group, name, caller);
}

bool PresetsPO::storePreset(const std::string& type, const std::string& group, const std::string& name,
                            std::string& versionOut, const GlobalAddress& caller)
{
    if (!manager || !manager->storePreset(type, group, name, versionOut, caller))
        return false;
    // Whatever the manager put into versionOut is replaced by this object's current version. The
    // address test skips the copy when the caller passed that very member.
    if (&versionOut != &version)
        versionOut = version;
    return true;
}

bool PresetsPO::addPreset(const std::string& type, const std::string& group, const std::string& name,
                          std::string& versionOut, const GlobalAddress& caller)
{
    if (!manager || !manager->addPreset(type, group, name, versionOut, caller))
        return false;
    if (&versionOut != &version)
        versionOut = version;
    return true;
}

bool PresetsPO::deletePreset(const std::string& type, const std::string& group, const std::string& name,
                             std::string& versionOut, const GlobalAddress& caller)
{
    if (!manager || !manager->deletePreset(type, group, name, versionOut, caller))
        return false;
    if (&versionOut != &version)
        versionOut = version;
    return true;
}

bool PresetsPO::renamePreset(const std::string& type, const std::string& group, const std::string& name,
                             const std::string& newName, std::string& versionOut, const GlobalAddress& caller)
{
    if (!manager || !manager->renamePreset(type, group, name, newName, versionOut, caller))
        return false;
    if (&versionOut != &version)
        versionOut = version;
    return true;
}

bool PresetsPO::sendPresets(const std::string& request, const std::string&, std::string& answer,
                            const GlobalAddress& caller)
{
    // The version given by the caller is ignored in favour of the published one.
    return manager && manager->sendPresets(request, publishedVersion(), answer, caller);
}

bool PresetsPO::receivePresets(const std::string& collection, const std::string&, std::string& versionOut,
                               const GlobalAddress& caller)
{
    if (!manager || !manager->receivePresets(collection, publishedVersion(), versionOut, caller))
        return false;
    versionOut = version;
    return true;
}

void registerPresetCreators(LibContext* context)
{
    if (!context || !context->getClassRegistry())
        return;
    auto creator =
        std::make_unique<ModelObjectCreator<PresetsPO, ModelObjectStructure>>(context, PresetsPO::className(), 1);
    // The creator must outlive this function; the registry owns it, so the pointer is let go
    // without deleting.
    static_cast<void>(creator.release());
}

} // namespace Veyra
