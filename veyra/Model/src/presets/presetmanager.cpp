/*
 * Carries out preset commands on a device by checking the request, passing it to the group that
 * fits its type and group name, and telling the listener only once the group has succeeded. Beside
 * these command groups it keeps special groups for the running state, which are set up in
 * initialise, bypass the command checks and are stored again by poll when their values change.
 * Stored texts are upgraded before the special groups are recalled, because recalling reads those
 * texts. Factory resets remove and rewrite files in the same storage and then run the special
 * set-up again, which replaces the special groups.
 */
#include "presets/presetmanager.h"

#include "objects/device.h"
#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "presets/presetcollection.h"
#include "presets/presetgroup.h"
#include "presets/presetkinds.h"
#include "presets/presetstorage.h"
#include "values/modeladdress.h"

namespace Veyra {

namespace {

const std::string emptyText;

bool isInternalCaller(const GlobalAddress& caller)
{
    return internalCaller.equals(caller);
}

// One special preset: its bit, name, stored type and group kind.
struct SpecialPreset {
    // The bit is tested against specialPresets and also passed as the mask to
    // createDefaultPresets, so one entry drives both the choice and the creation of a preset.
    std::uint32_t bit;
    const char* name;
    const char* type;
    PresetKind kind;
};

// Set-up follows this order. The names and types must match those written by createDefaultPresets:
// set-up looks for a file under the type and name given here, and a mismatch would make it create
// the preset again at each start.
constexpr SpecialPreset specialOrder[] = {
    {PresetManager::CurrentBit, "Current", "System", PresetKindLocal},
    {PresetManager::GlobalsBit, "Globals", "System", PresetKindGlobals},
    {PresetManager::FaultsBit, "Faults", "System", PresetKindFaults},
    {PresetManager::ProvisioningBit, "mfg.provisioning", "Provisioning", PresetKindProvisioning},
};

} // namespace

// Only keeps its arguments; no storage is read and no group is made until initialise. Device and
// storage are held as plain pointers and handed on to the groups, so both must outlive the
// manager.
PresetManager::PresetManager(Device* device, IPresetsPO* listener, IPresetStorage* storage,
                             std::uint32_t specialPresets, std::uint32_t localPresetCount)
    : device(device),
      storage(storage),
      listener(listener),
      localPresetCount(localPresetCount),
      specialPresets(specialPresets)
{}

PresetManager::~PresetManager()
{
    // The command groups go first, then the special groups in the reverse of the order in which
    // they were set up.
    for (auto& group : groups)
        group.reset();
    groups.clear();
    provisioningGroup.reset();
    faultsGroup.reset();
    globalsGroup.reset();
    currentGroup.reset();
}

// The text is a function-local static, so it is built on first use and the returned reference
// stays valid for later callers.
const std::string& PresetManager::localTypeName()
{
    static const std::string text = "Local";
    return text;
}

const std::string& PresetManager::provisioningTypeName()
{
    static const std::string text = "Provisioning";
    return text;
}

const std::string& PresetManager::sceneTypeName()
{
    static const std::string text = "Scene";
    return text;
}

const std::string& PresetManager::speakerTypeName()
{
    static const std::string text = "Speaker";
    return text;
}

const std::string& PresetManager::systemTypeName()
{
    static const std::string text = "System";
    return text;
}

bool PresetManager::initialise()
{
    // Has to come before setUpSpecialPresets, which recalls the stored texts that this step may
    // rewrite.
    checkFirmwareVersion();
    // A first start's files go into their folder at once, whatever setting them up stopped at
    // (a throw included).
    struct HeldSaves {
        IPresetStorage* storage;
        bool held;
        ~HeldSaves()
        {
            // True only when an exception left initialise before the normal path ended the first
            // start itself.
            if (!held)
                return;
            // A destructor that lets an exception out ends the program, so a second failure is
            // swallowed here.
            try {
                storage->endFirstStart();
            } catch (...) {
                // Already unwinding from the first failure.
            }
        }
    } saves{storage, storage->beginFirstStart()};
    // While this is set, setUpSpecialPresets gives the groups the templates and the shared
    // start-up walk; the same method called from resetSystem gives them neither.
    startingUp = true;
    bool ok = setUpSpecialPresets();
    startingUp = false;
    if (saves.held) {
        // Cleared before the call, so that a throw from endFirstStart does not make the destructor
        // call it a second time.
        saves.held = false;
        // endFirstStart stands left of the && so that it runs even when the set-up has failed; the
        // result is true only if both succeeded.
        ok = storage->endFirstStart() && ok;
    }
    startUpWalk.finish();
    // Only the start-up is the one the type's first device had: what is made after it, on a model
    // that may have changed since, fills itself.
    for (PresetGroup* group : {currentGroup.get(), globalsGroup.get(), faultsGroup.get(), provisioningGroup.get()})
        if (group)
            group->setTemplates(nullptr);
    return ok;
}

// Gate shared by the commands that name a single preset. It is run before findOrCreateGroup, so a
// refused request neither creates a group nor reaches the listener.
bool PresetManager::admits(const std::string& type, const std::string& group, const std::string& name,
                           const GlobalAddress& caller) const
{
    if (!isSafePresetName(type) || !isSafePresetName(group) || !isSafePresetName(name))
        return false;
    // Only scenes have groups: a group folder among a type's presets would break its listings.
    if (!group.empty() && type != sceneTypeName())
        return false;
    // With protection on, type "Speaker" from an outside caller gives false, while the same
    // request from the internal caller passes. With protection off the caller does not matter.
    return !(speakerProtected && type == speakerTypeName() && !isInternalCaller(caller));
}

// A group is identified by its kind and name, not by the type text, so types that map to the same
// kind share one group. The special groups are not in this list and cannot be found here. The
// returned pointer stays valid when the list grows, because the vector holds pointers to the
// groups.
PresetGroup* PresetManager::findOrCreateGroup(const std::string& type, const std::string& groupName)
{
    const PresetKind kind = presetKindFromName(type);
    for (const auto& group : groups)
        if (group->getKind() == kind && group->getName() == groupName)
            return group.get();
    groups.push_back(std::make_unique<PresetGroup>(device, storage, groupName, kind));
    // The unnamed group of a kind is an internal holder and is not announced.
    if (!groupName.empty())
        listener->groupAdded(groupName);
    return groups.back().get();
}

bool PresetManager::recallPreset(const std::string& type, const std::string& group, const std::string& name,
                                 const GlobalAddress& caller)
{
    if (!admits(type, group, name, caller))
        return false;
    const bool isSpeaker = type == speakerTypeName();
    PresetGroup* target = findOrCreateGroup(type, group);
    // The hold must be released on each way out: after a normal return, whether or not the recall
    // succeeded, and in the handler before the exception is passed on. The listener is told only
    // after the release.
    if (isSpeaker)
        device->holdDuringRecall(true);
    bool ok = false;
    try {
        ok = target->recallPreset(type, group, name, caller);
    } catch (...) {
        if (isSpeaker)
            device->holdDuringRecall(false);
        throw;
    }
    if (isSpeaker)
        device->holdDuringRecall(false);
    if (!ok)
        return false;
    listener->presetRecalled(target->getKind(), group, name);
    listener->recalledChanged(target->getKind(), group, false);
    return true;
}

bool PresetManager::storePreset(const std::string& type, const std::string& group, const std::string& name,
                                std::string& versionOut, const GlobalAddress& caller)
{
    if (!admits(type, group, name, caller))
        return false;
    PresetGroup* target = findOrCreateGroup(type, group);
    if (!target->storePreset(type, group, name, versionOut, caller))
        return false;
    // The group has just been stored, so it is reported as unmodified. No presetRecalled is sent
    // here, unlike after an add.
    listener->recalledChanged(target->getKind(), group, false);
    listener->presetsChanged();
    return true;
}

bool PresetManager::addPreset(const std::string& type, const std::string& group, const std::string& name,
                              std::string& versionOut, const GlobalAddress& caller)
{
    // admits has no test of its own for an empty name, and a new preset needs one.
    if (!admits(type, group, name, caller) || name.empty())
        return false;
    PresetGroup* target = findOrCreateGroup(type, group);
    if (!target->addPreset(type, group, name, versionOut, caller))
        return false;
    // An added preset is reported as the recalled one of its group, in addition to the change of
    // the list.
    listener->presetRecalled(target->getKind(), group, name);
    listener->recalledChanged(target->getKind(), group, false);
    listener->presetsChanged();
    return true;
}

bool PresetManager::deletePreset(const std::string& type, const std::string& group, const std::string& name,
                                 std::string& versionOut, const GlobalAddress& caller)
{
    if (!admits(type, group, name, caller))
        return false;
    PresetGroup* target = findOrCreateGroup(type, group);
    // Read before the deletion, since afterwards the group may no longer name the deleted preset
    // as its current one.
    const bool wasCurrent = target->currentPresetName() == name;
    if (!target->deletePreset(type, group, name, versionOut, caller))
        return false;
    if (wasCurrent) {
        // The empty name tells the listener that the group has no recalled preset now. Deleting
        // "B" while "A" is current skips this and reports only the changed list.
        listener->presetRecalled(target->getKind(), group, std::string());
        listener->recalledChanged(target->getKind(), group, false);
    }
    listener->presetsChanged();
    return true;
}

bool PresetManager::renamePreset(const std::string& type, const std::string& group, const std::string& name,
                                 const std::string& newName, std::string& versionOut, const GlobalAddress& caller)
{
    // admits covers the old name only, so the new one gets the same name check here and must not
    // be empty.
    if (!admits(type, group, name, caller) || !isSafePresetName(newName) || newName.empty())
        return false;
    PresetGroup* target = findOrCreateGroup(type, group);
    const bool wasCurrent = target->currentPresetName() == name;
    if (!target->renamePreset(type, group, name, newName, versionOut, caller))
        return false;
    // Only the name of the recalled preset changes; its modified state is not reported, as
    // renaming leaves the values alone.
    if (wasCurrent)
        listener->presetRecalled(target->getKind(), group, newName);
    listener->presetsChanged();
    return true;
}

bool PresetManager::sendPresets(const std::string& request, const std::string& version, std::string& answer,
                                const GlobalAddress&)
{
    PresetCollection collection(storage, speakerProtected);
    // The steps depend on each other and stop at the first failure: the request selects what fill
    // reads, and the answer is written from what was filled.
    return collection.parse(request, version) && collection.fill() && collection.writeAnswer(answer);
}

// Builds a full listing with all metadata, leaving out the speaker type while it is protected. The
// result is null if reading fails or if a single entry could not be read back, so a caller never
// gets a partial listing.
std::unique_ptr<PresetCollection> PresetManager::listAll()
{
    PresetCollection listing(storage, speakerProtected);
    listing.setComplete(true);
    listing.setTypes(speakerProtected ? PresetCollection::AllTypes & ~PresetCollection::SpeakerBit
                                      : PresetCollection::AllTypes);
    listing.setMetadata(PresetCollection::AllMetadata);
    if (!listing.fill())
        return nullptr;
    // What reading such an answer back refuses.
    for (const auto& [key, entry] : listing.getEntries()) {
        // Scenes need a group as well as a name. A scene with an empty group rejects the listing,
        // while a local preset with an empty group passes.
        const bool scene = key.type == sceneTypeName();
        if (key.name.empty() || !isSafePresetName(key.name) ||
            (scene && (key.group.empty() || !isSafePresetName(key.group))) || !entry.text.isObject() ||
            entry.checksum.empty())
            return nullptr;
    }
    // The entries move into a collection built with a null storage, so the object handed to the
    // caller carries the data without a pointer to the manager's storage.
    auto holder = std::make_unique<PresetCollection>(nullptr, false);
    holder->setComplete(true);
    holder->setTypes(listing.getTypes());
    holder->setMetadata(listing.getMetadata());
    holder->getEntries() = std::move(listing.getEntries());
    return holder;
}

bool PresetManager::receivePresets(const std::string& text, const std::string& version, std::string&,
                                   const GlobalAddress&)
{
    PresetCollection collection(storage, speakerProtected);
    // Text that fails to parse never reaches the storage, and the listener hears of a change only
    // after the whole application succeeded.
    if (!collection.parse(text, version) || !collection.applyToStorage())
        return false;
    listener->presetsChanged();
    return true;
}

bool PresetManager::writePreset(const std::string& type, Preset& preset)
{
    return storage->save(type, std::string(), preset.getName(), preset.getText());
}

// Writes fresh presets in a fixed order and stops at the first failure, leaving the files already
// written. With count 2 and the Default and Globals bits it writes "Preset 1", "Preset 2",
// "Default" and "Globals".
bool PresetManager::createDefaultPresets(std::uint32_t count, std::uint32_t mask, std::string* written)
{
    const auto write = [this, written](const std::string& type, std::unique_ptr<Preset> preset) {
        preset->initText();
        if (!writePreset(type, *preset))
            return false;
        // Each write replaces the text, so the caller gets the last one. It is meaningful for a
        // single preset, as in setUpSpecialPresets, which passes count 0 and one bit.
        if (written)
            *written = preset->getText();
        return true;
    };
    for (std::uint32_t i = 1; i <= count; ++i)
        if (!write(localTypeName(), std::make_unique<LocalPreset>(device, "Preset " + std::to_string(i))))
            return false;
    // "Default" and "Current" are both plain LocalPreset objects and so select the same
    // parameters; only their names differ.
    if ((mask & DefaultBit) && !write(systemTypeName(), std::make_unique<LocalPreset>(device, "Default")))
        return false;
    if ((mask & CurrentBit) && !write(systemTypeName(), std::make_unique<LocalPreset>(device, "Current")))
        return false;
    if ((mask & GlobalsBit) && !write(systemTypeName(), std::make_unique<GlobalsPreset>(device, "Globals")))
        return false;
    if ((mask & FaultsBit) && !write(systemTypeName(), std::make_unique<FaultsPreset>(device, "Faults")))
        return false;
    if ((mask & ProvisioningBit) &&
        !write(provisioningTypeName(), std::make_unique<ProvisioningPreset>(device, "mfg.provisioning", false, true)))
        return false;
    return true;
}

bool PresetManager::setUpSpecialPresets()
{
    // "Default" gets a file but no group of its own; resetSystem recalls it later.
    if (!storage->exists(systemTypeName(), std::string(), "Default") && !createDefaultPresets(0, DefaultBit))
        return false;
    for (const SpecialPreset& special : specialOrder) {
        if (!(specialPresets & special.bit))
            continue;
        // The last branch takes any other bit, so a new entry in specialOrder also needs its own
        // branch here or it would replace the provisioning group.
        std::unique_ptr<PresetGroup>& field = special.bit == CurrentBit   ? currentGroup
                                              : special.bit == GlobalsBit ? globalsGroup
                                              : special.bit == FaultsBit  ? faultsGroup
                                                                          : provisioningGroup;
        bool retried = false;
        while (true) {
            // A preset written at a first start is recalled from the text written, not read back
            // (the five files of a device's first start would be read right after being written);
            // one made afresh after a stored one failed is read back, so that a storage that keeps
            // something else fails.
            std::string written;
            // Evaluated again on each pass: after a failed stored preset has been removed, the
            // second pass finds no file and creates one.
            const bool made = !storage->exists(special.type, std::string(), special.name);
            if (made && !createDefaultPresets(0, special.bit, &written))
                return false;
            // On a later run, from resetSystem, this destroys the previous special group, so
            // pointers to it must not be kept across a reset.
            field = std::make_unique<PresetGroup>(device, storage, special.name, special.kind);
            field->setTemplates(startingUp ? templates : nullptr, startingUp ? &startUpWalk : nullptr);
            // A stored preset that fails goes through recallPreset, removal, creation and
            // recallPreset again. A newly made one goes through recallText first and, if that
            // fails, takes the same second pass.
            if (made && !retried ? field->recallText(special.type, std::string(), special.name, written, internalCaller)
                                 : field->recallPreset(special.type, std::string(), special.name, internalCaller))
                break;
            // A stored special preset that cannot be recalled is made afresh, once.
            field.reset();
            // The second failure ends the set-up, which bounds the loop to two passes. The field
            // is already empty then, and poll skips empty fields.
            if (retried || !storage->remove(special.type, std::string(), special.name))
                return false;
            retried = true;
        }
    }
    return true;
}

// Runs the upgrade when the firmware version differs in any way from the one last recorded, so
// going back to an older version triggers it too. The record is kept in the U-Boot environment,
// apart from the preset storage.
bool PresetManager::checkFirmwareVersion()
{
    std::string version;
    try {
        ModelObject* deviceInfo =
            device->getMainObject()->getObject("configuration", internalCaller)->getObject("device", internalCaller);
        version =
            deviceInfo->getParameter("version", internalCaller)->getAnyValue(internalCaller, false, true).toString();
    } catch (...) {
        // A model without a firmware version counts as one with an empty version.
        version.clear();
    }
    PresetStorageUbootEnv environment;
    std::string lastRun;
    environment.load(std::string(), std::string(), "LastVersionRun", lastRun);
    if (version == lastRun)
        return true;
    if (!upgradeStoredPresets())
        return false;
    // Written only after the upgrade succeeded; after a failure the old value remains and the next
    // start tries again.
    environment.save(std::string(), std::string(), "LastVersionRun", version);
    return true;
}

// Brings one stored text in line with the current model. The caller must pass a preset object of
// the kind that belongs to the type, because that object decides which parameters are selected.
bool PresetManager::upgradePreset(Preset& preset, const std::string& type, const std::string& group,
                                  const std::string& name)
{
    std::string text;
    if (!storage->load(type, group, name, text))
        return false;
    preset.setText(text);
    if (!preset.loadText(true) || !preset.revalidate())
        return false;
    // An unmodified preset is not written back, which spares the storage a write. Otherwise
    // saveText must come first, as it renews the text that getText returns.
    if (preset.isModified()) {
        if (!preset.saveText())
            return false;
        return storage->save(type, group, name, preset.getText());
    }
    return true;
}

bool PresetManager::upgradeStoredPresets()
{
    std::vector<std::string> groupNames;
    // A type whose listing fails is passed over, but once the scene groups are listed, a group
    // that cannot be listed stops the upgrade.
    if (storage->list(sceneTypeName(), std::string(), groupNames, true)) {
        for (const std::string& group : groupNames) {
            std::vector<std::string> names;
            if (!storage->list(sceneTypeName(), group, names, false))
                return false;
            for (const std::string& name : names) {
                ScenePreset preset(device, name);
                // Presets upgraded before a failure stay upgraded. As the version is then not
                // recorded, the next start goes through them again.
                if (!upgradePreset(preset, sceneTypeName(), group, name))
                    return false;
            }
        }
    }
    std::vector<std::string> names;
    if (storage->list(localTypeName(), std::string(), names, false)) {
        for (const std::string& name : names) {
            LocalPreset preset(device, name);
            if (!upgradePreset(preset, localTypeName(), std::string(), name))
                return false;
        }
    }
    if (storage->exists(systemTypeName(), std::string(), "Current")) {
        LocalPreset preset(device, "Current");
        if (!upgradePreset(preset, systemTypeName(), std::string(), "Current"))
            return false;
    }
    if (storage->exists(systemTypeName(), std::string(), "Globals")) {
        GlobalsPreset preset(device, "Globals");
        if (!upgradePreset(preset, systemTypeName(), std::string(), "Globals"))
            return false;
    }
    if (storage->exists(systemTypeName(), std::string(), "Faults")) {
        FaultsPreset preset(device, "Faults");
        return upgradePreset(preset, systemTypeName(), std::string(), "Faults");
    }
    return true;
}

// An unknown level returns false without touching anything, and an empty level means "system". The
// two provisioning levels differ in reach: "provisioningClear" takes all provisioning parameters
// and is refused under speaker protection, "provisioningReset" takes only the resettable ones.
bool PresetManager::factoryReset(const std::string& level)
{
    if (level == "provisioningClear")
        return !speakerProtected && resetProvisioning(true);
    if (level == "provisioningReset")
        return resetProvisioning(false);
    if (level == "system" || level.empty())
        return resetSystem(true);
    if (level == "config")
        return resetSystem(false);
    return false;
}

bool PresetManager::resetSystem(bool resetGlobals)
{
    std::vector<std::string> sceneGroups;
    if (storage->list(sceneTypeName(), std::string(), sceneGroups, true)) {
        for (const std::string& group : sceneGroups) {
            std::vector<std::string> names;
            if (!storage->list(sceneTypeName(), group, names, false))
                return false;
            for (const std::string& name : names)
                if (!storage->remove(sceneTypeName(), group, name))
                    return false;
        }
    }
    std::vector<std::string> names;
    if (storage->list(localTypeName(), std::string(), names, false))
        for (const std::string& name : names)
            if (!storage->remove(localTypeName(), std::string(), name))
                return false;
    if (storage->list(speakerTypeName(), std::string(), names, false))
        for (const std::string& name : names)
            storage->remove(speakerTypeName(), std::string(), name);
    // The results are not checked here, since a device without the matching special bit need not
    // have these files.
    storage->remove(systemTypeName(), std::string(), "Current");
    if (resetGlobals)
        storage->remove(systemTypeName(), std::string(), "Globals");
    storage->remove(systemTypeName(), std::string(), "Faults");
    storage->remove(systemTypeName(), std::string(), "Default");
    // The command groups outlive the reset, so they must let go of current presets whose files
    // have just been removed.
    for (const auto& group : groups)
        group->clearCurrent();
    // Provisioning is left out in both cases and its file survives. With all bits set and
    // resetGlobals false, the mask keeps only Current, and Default is added below; the removed
    // "Faults" is then created by setUpSpecialPresets, which finds no file for it.
    std::uint32_t mask =
        resetGlobals ? specialPresets & ~ProvisioningBit : specialPresets & ~(GlobalsBit | ProvisioningBit | FaultsBit);
    mask |= DefaultBit;
    if (!createDefaultPresets(localPresetCount, mask) || !setUpSpecialPresets())
        return false;
    PresetGroup defaults(device, storage, std::string(), PresetKindLocal);
    if (!defaults.recallPreset(systemTypeName(), std::string(), "Default", internalCaller))
        return false;
    // Goes through the command path, so the listener also learns that "Default" is now recalled.
    if (!recallPreset(systemTypeName(), std::string(), "Default", internalCaller))
        return false;
    listener->presetsChanged();
    return true;
}

bool PresetManager::resetProvisioning(bool clear)
{
    if (!(specialPresets & ProvisioningBit))
        return false;
    // This temporary preset starts without stored values: its entries are zero or empty, and
    // recalling it writes those into the model. The flag is inverted because clearing must reach
    // all parameters, not just the resettable ones.
    ProvisioningPreset preset(device, "mfg.provisioning", !clear, false);
    if (!preset.loadText(false))
        return false;
    return preset.recallPreset(std::string(), std::string(), std::string(), internalCaller);
}

void PresetManager::poll(std::uint32_t periodMs)
{
    for (const auto& group : groups) {
        // The state is compared across the poll so that the listener is told only when it flips,
        // not on each period.
        const bool before = group->isCurrentModified();
        group->pollCurrent(periodMs);
        const bool after = group->isCurrentModified();
        if (before != after)
            listener->recalledChanged(group->getKind(), group->getName(), after);
    }
    // Special presets save themselves instead of reporting a modified state. Storing goes straight
    // to the group, without the command checks or listener calls.
    const auto keep = [&](PresetGroup* group, const std::string& type) {
        if (!group)
            return;
        group->pollCurrent(periodMs);
        // saveRetryDue is asked only while there is something to save, and it decides whether this
        // period may try.
        if (!group->isCurrentModified() || !group->saveRetryDue(periodMs))
            return;
        std::string scratch;
        // The group name serves as the preset name, because setUpSpecialPresets creates each
        // special group under the name of its preset.
        group->storePreset(type, std::string(), group->getName(), scratch, internalCaller);
        if (type == provisioningTypeName())
            if (auto* provisioning = dynamic_cast<ProvisioningPreset*>(group->currentPreset()))
                provisioning->writeAliases(*storage);
    };
    keep(currentGroup.get(), systemTypeName());
    keep(globalsGroup.get(), systemTypeName());
    keep(faultsGroup.get(), systemTypeName());
    keep(provisioningGroup.get(), provisioningTypeName());
}

} // namespace Veyra
