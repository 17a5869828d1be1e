/*
 * Gives each preset kind its content: the local kinds gather parameters by walking the model's
 * object tree, and the device and scene kinds keep a device list in their JSON text. For a local
 * kind, populate picks a selection class, collectParameters walks the tree with it, takenByClass
 * judges each parameter, and saveText turns the entries into text, after which the entries are
 * released. revalidate later compares held entries with a freshly loaded preset of the same kind.
 * A scene joins the device and parameter sides, which work on one shared text.
 */
#include "presets/presetkinds.h"

#include "objects/modelobject.h"
#include "objects/modelroot.h"
#include "parameters/parameterbase.h"
#include "parameters/parameterflags.h"
#include "presets/presetjson.h"
#include "presets/presetstorage.h"
#include "values/modeladdress.h"
#include "values/stringformat.h"
#include "values/valuetypes.h"

#include <json/value.h>

namespace Veyra {

namespace {

// Shared by the alias read from the metadata and the value text that writeAliases stores under it.
constexpr StringFormat aliasTextFormat(6, 1, 0);

// A mark counts only as the text "true".
bool isMarked(const AnyValue& value)
{
    return value.getValueType() == ValueType::String && value.get<MString>() == "true";
}

// The default handed to getMeta. It is null and not a text, so isMarked reads a missing mark as
// unmarked.
const AnyValue& noMark()
{
    static const AnyValue none{MNull()};
    return none;
}

const std::string& userDspMark()
{
    static const std::string key = "veyra.preset.userdsp";
    return key;
}

const std::string& tuningMark()
{
    static const std::string key = "veyra.speaker.tuning";
    return key;
}

bool objectMarked(ModelObject* object, const std::string& key)
{
    return isMarked(object->getMeta(key, noMark()));
}

bool parameterMarked(ParameterBase* parameter, const std::string& key)
{
    return isMarked(parameter->getMeta(key, noMark()));
}

// Decides by storage flags alone; sensors, write-only and read-only parameters are sorted out by
// collectParameters. Provisioning parameters belong to classes 5 and 6 only, and a parameter
// stored both in presets and in current goes to 2 and 4 but not to 3. Classes 2 and 4 share a test
// because they differ in which objects are walked, not in which flags count.
bool takenByClass(ParameterBase* parameter, int selection, bool userDsp)
{
    const bool inPreset = parameter->isStoredInPresets();
    const bool inCurrent = parameter->isStoredInCurrent();
    const bool provisioning = parameter->isProvisioning();
    switch (selection) {
    case 2:
    case 4:
        return inPreset && !provisioning;
    case 3:
        return inCurrent && !inPreset && !provisioning;
    case 5:
        return provisioning;
    case 6:
        return provisioning && parameter->isResettable();
    case 7:
        return userDsp && inPreset && !provisioning;
    case 8:
        return parameter->isInFaults() && !inCurrent && !inPreset && !provisioning;
    default:
        // populate lets only classes 2 to 8 through, so its walk does not get here.
        return true;
    }
}

} // namespace

// ---- LocalPreset ----

LocalPreset::LocalPreset(ModelRoot* root, const std::string& name) : Preset(root, name), ParameterPreset(root, name) {}

// Each local kind returns its own class here, so that revalidate compares against a preset of the
// same kind.
std::unique_ptr<Preset> LocalPreset::createEmpty()
{
    return std::make_unique<LocalPreset>(root, std::string());
}

bool LocalPreset::initText()
{
    text = "{}";
    return true;
}

// Fills the preset from the whole model and leaves the result in the text, with no entries held
// afterwards. A selection class outside 2 to 8, an exception during the walk or a failed save
// gives false.
bool LocalPreset::populate()
{
    const int selection = selectionClass();
    if (selection < 2 || selection > 8)
        return false;
    try {
        if (!collectParameters(this, root->getMainObject(), selection, false, false))
            return false;
    } catch (...) {
        return false;
    }
    // The flag is up for this one saveText only, and comes down before the result is looked at, so
    // a failure cannot leave it set for later saves.
    keepWrittenDocument = true;
    const bool saved = saveText();
    keepWrittenDocument = false;
    if (!saved) {
        writtenDocument.reset();
        // Swapping with a temporary gives the memory back, which clear() need not do.
        std::string().swap(writtenText);
        return false;
    }
    clearEntries();
    // The text holds what was collected; the room it took goes (a preset of the model's every
    // stored value is tens of kilobytes, held by each device).
    std::vector<ParameterEntry>().swap(entries);
    return true;
}

// Walks depth first, and both marks pass from an object to everything below it. Class 4 visits the
// whole tree but takes parameters only at or below an object marked for tuning; the other classes
// stop at such an object and skip its subtree. If only one child of the main object is marked,
// class 2 takes the main object's parameters and passes that child by, while class 4 takes nothing
// from the main object and starts at the child.
bool LocalPreset::collectParameters(LocalPreset* preset, ModelObject* object, int selection, bool tuningInherited,
                                    bool userDspInherited)
{
    try {
        const bool userDsp = userDspInherited || objectMarked(object, userDspMark());
        const bool tuning = tuningInherited || objectMarked(object, tuningMark());
        if (selection != 4 && tuning)
            return true;
        const bool take = selection != 4 || tuning;
        if (take) {
            std::vector<std::uint16_t> ids;
            object->listParameterIds(ids, internalCaller);
            for (const std::uint16_t id : ids) {
                ParameterBase* parameter = object->getParameter(id, internalCaller);
                // A parameter can carry the mark itself when no object above it does; only class 7
                // looks at the result.
                const bool parameterUserDsp = userDsp || parameterMarked(parameter, userDspMark());
                if (!takenByClass(parameter, selection, parameterUserDsp))
                    continue;
                if (parameter->isSensor() || parameter->isWriteOnly())
                    continue;
                // Classes 4, 5 and 6 also take read-only and constant parameters; for the others
                // these are left out.
                const bool readOnlyAllowed = selection == 4 || selection == 5 || selection == 6;
                if (!readOnlyAllowed && (parameter->isReadOnly() || parameter->isConst()))
                    continue;
                // One entry too many fails the whole collection, so populate never writes a preset
                // that was cut short. Exactly MaxPresetEntries entries still pass.
                if (preset->getEntries().size() >= MaxPresetEntries)
                    return false;
                preset->addEntry(ParameterEntry{parameter, preset->initialEntryValue(parameter)});
            }
        }
        const bool tuningPass = selection == 4 && take ? tuning : false;
        std::vector<std::uint32_t> children;
        object->listObjectIds(children, internalCaller);
        for (const std::uint32_t id : children)
            if (!collectParameters(preset, object->getObject(id, internalCaller), selection, tuningPass, userDsp))
                return false;
    } catch (...) {
        // An exception at any depth becomes false, and each level above returns false in turn.
        return false;
    }
    return true;
}

// Carries the held values over to a freshly loaded set of entries. An old entry whose parameter is
// gone is dropped, a new parameter keeps its fresh value, and so does one whose old value no
// longer fits its range. When nothing differs and the preset was not modified, the text stays as
// it is.
bool LocalPreset::revalidate()
{
    std::unique_ptr<Preset> made = createEmpty();
    // Preset is a virtual base, and only dynamic_cast can go down from one.
    auto* fresh = dynamic_cast<LocalPreset*>(made.get());
    if (!fresh || !fresh->loadText(false))
        return false;
    // The sizes reveal added parameters, which the loop over the old entries cannot see: with 3
    // old entries and 4 fresh ones all three may match, yet the preset has changed.
    bool changed = modified || fresh->entries.size() != entries.size();
    try {
        for (const ParameterEntry& old : entries) {
            ParameterEntry* match = nullptr;
            for (ParameterEntry& candidate : fresh->entries)
                if (candidate.parameter == old.parameter) {
                    match = &candidate;
                    break;
                }
            if (!match) {
                changed = true;
                continue;
            }
            if (match->value.isNumeric()) {
                const AnyValue minimum = old.parameter->getAttribute(ParameterAttribute::Min);
                const AnyValue maximum = old.parameter->getAttribute(ParameterAttribute::Max);
                // Both bounds are inclusive: with a maximum of 10, an old value of 10 is carried
                // over, while 11 gives way to the fresh value.
                if (old.value.toDouble() < minimum.toDouble() || old.value.toDouble() > maximum.toDouble()) {
                    changed = true;
                    continue;
                }
            }
            match->value = old.value;
        }
    } catch (...) {
        return false;
    }
    if (!changed)
        return true;
    // The fresh preset writes its text before this one is touched, so a failed save leaves the
    // held text and entries alone.
    if (!fresh->saveText())
        return false;
    // Entries are rebuilt by loading the new text, so that the two agree.
    text = fresh->getText();
    if (!loadText(false))
        return false;
    modified = true;
    return true;
}

// ---- the local kinds ----

GlobalsPreset::GlobalsPreset(ModelRoot* root, const std::string& name) : Preset(root, name), LocalPreset(root, name) {}

std::unique_ptr<Preset> GlobalsPreset::createEmpty()
{
    return std::make_unique<GlobalsPreset>(root, std::string());
}

// With Preset as a virtual base, the most derived class has to construct it itself; the call made
// inside LocalPreset's constructor is skipped here.
SpeakerPreset::SpeakerPreset(ModelRoot* root, const std::string& name) : Preset(root, name), LocalPreset(root, name) {}

std::unique_ptr<Preset> SpeakerPreset::createEmpty()
{
    return std::make_unique<SpeakerPreset>(root, std::string());
}

SystemPreset::SystemPreset(ModelRoot* root, const std::string& name) : Preset(root, name), LocalPreset(root, name) {}

std::unique_ptr<Preset> SystemPreset::createEmpty()
{
    return std::make_unique<SystemPreset>(root, std::string());
}

FaultsPreset::FaultsPreset(ModelRoot* root, const std::string& name) : Preset(root, name), LocalPreset(root, name) {}

std::unique_ptr<Preset> FaultsPreset::createEmpty()
{
    return std::make_unique<FaultsPreset>(root, std::string());
}

ProvisioningPreset::ProvisioningPreset(ModelRoot* root, const std::string& name, bool resettableOnly, bool keepTexts)
    : Preset(root, name),
      LocalPreset(root, name),
      resettableOnly(resettableOnly),
      keepTexts(keepTexts)
{}

std::unique_ptr<Preset> ProvisioningPreset::createEmpty()
{
    return std::make_unique<ProvisioningPreset>(root, std::string(), false, true);
}

// The entry starts from the parameter's type alone; its present value is not read here.
AnyValue ProvisioningPreset::initialEntryValue(ParameterBase* parameter)
{
    return AnyValue(static_cast<ValueType>(parameter->getType()));
}

// Notes the alias together with the entry's index, so entries must keep their positions for as
// long as the aliases are held. A parameter without an alias adds nothing to the list.
std::size_t ProvisioningPreset::addEntry(ParameterEntry entry)
{
    // Taken out before the entry is moved from.
    ParameterBase* const parameter = entry.parameter;
    const std::size_t index = ParameterPreset::addEntry(std::move(entry));
    const std::string alias =
        parameter->getMeta("veyra.provisioning.alias", AnyValue(MString())).toString(aliasTextFormat);
    if (!alias.empty())
        aliases.emplace_back(static_cast<std::uint32_t>(index), alias);
    return index;
}

// Aliases point into the entries by index and have to go with them; a kept index 2 would name
// whatever parameter came third in the next filling.
void ProvisioningPreset::clearEntries()
{
    ParameterPreset::clearEntries();
    aliases.clear();
}

// Saves each aliased value as plain text, not JSON, under type "Provisioning", an empty group and
// the alias as its name. The first failure ends the loop, and values saved before it stay written.
bool ProvisioningPreset::writeAliases(IPresetStorage& storage)
{
    for (const auto& [index, alias] : aliases) {
        if (index >= entries.size())
            return false;
        if (!storage.save("Provisioning", std::string(), alias, entries[index].value.toString(aliasTextFormat)))
            return false;
    }
    return true;
}

// ---- DevicePreset ----

DevicePreset::DevicePreset(ModelRoot* root, const std::string& name) : Preset(root, name) {}

std::unique_ptr<Preset> DevicePreset::createEmpty()
{
    return std::make_unique<DevicePreset>(root, std::string());
}

// Strict and tolerant loads are the same here, as the argument is ignored. An empty text, or one
// without "devices", gives an empty list and succeeds; a list that is too long or holds anything
// but strings fails.
bool DevicePreset::loadText(bool)
{
    devices.clear();
    if (text.empty())
        return true;
    Json::Value document;
    if (!parsePresetJson(text, document))
        return false;
    if (!document.isObject() || !document.isMember("devices"))
        return true;
    const Json::Value& list = document["devices"];
    if (!list.isArray() || list.size() > MaxPresetDevices)
        return false;
    for (const Json::Value& element : list) {
        if (!element.isString())
            return false;
        devices.push_back(element.asString());
    }
    return true;
}

// Replaces only the "devices" member and keeps the others, so {"a":1} with no devices becomes
// {"a":1,"devices":[]}. A scene depends on this, since its parameters live in the same text. A
// text that does not parse is left untouched and gives false.
bool DevicePreset::saveText()
{
    Json::Value document(Json::objectValue);
    if (!text.empty()) {
        if (!parsePresetJson(text, document))
            return false;
        if (!document.isObject())
            document = Json::Value(Json::objectValue);
    }
    Json::Value list(Json::arrayValue);
    for (const std::string& device : devices)
        list.append(device);
    document["devices"] = std::move(list);
    text = writePresetJson(document);
    return true;
}

// ---- ScenePreset ----

ScenePreset::ScenePreset(ModelRoot* root, const std::string& name)
    : Preset(root, name),
      DevicePreset(root, name),
      ParameterPreset(root, name)
{}

std::unique_ptr<Preset> ScenePreset::createEmpty()
{
    return std::make_unique<ScenePreset>(root, std::string());
}

// The parameter side runs only if the device side succeeded, and a failure there does not undo
// what the device side did. storePreset follows the same pattern.
bool ScenePreset::recallPreset(const std::string& type, const std::string& group, const std::string& name,
                               const GlobalAddress& caller)
{
    return DevicePreset::recallPreset(type, group, name, caller) &&
           ParameterPreset::recallPreset(type, group, name, caller);
}

bool ScenePreset::storePreset(const std::string& type, const std::string& group, const std::string& name,
                              std::string& versionOut, const GlobalAddress& caller)
{
    return DevicePreset::storePreset(type, group, name, versionOut, caller) &&
           ParameterPreset::storePreset(type, group, name, versionOut, caller);
}

// Add, delete and rename go through the device side alone, unlike recall and store, which run
// both.
bool ScenePreset::addPreset(const std::string& type, const std::string& group, const std::string& name,
                            std::string& versionOut, const GlobalAddress& caller)
{
    return DevicePreset::addPreset(type, group, name, versionOut, caller);
}

bool ScenePreset::deletePreset(const std::string& type, const std::string& group, const std::string& name,
                               std::string& versionOut, const GlobalAddress& caller)
{
    return DevicePreset::deletePreset(type, group, name, versionOut, caller);
}

bool ScenePreset::renamePreset(const std::string& type, const std::string& group, const std::string& name,
                               const std::string& newName, std::string& versionOut, const GlobalAddress& caller)
{
    return DevicePreset::renamePreset(type, group, name, newName, versionOut, caller);
}

bool ScenePreset::loadText(bool tolerant)
{
    return DevicePreset::loadText(tolerant) && ParameterPreset::loadText(tolerant);
}

// The order matters to the text: the device list is already in it when the parameter side starts
// its own save.
bool ScenePreset::saveText()
{
    return DevicePreset::saveText() && ParameterPreset::saveText();
}

} // namespace Veyra
