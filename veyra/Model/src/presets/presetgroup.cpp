/*
 * Runs the preset commands for one type and group in three steps: a Preset object is built for the
 * group's kind and loaded from stored text, that object carries out its own half of the command,
 * and the storage then makes the change lasting. The current preset is the shared state: recall
 * and add replace it, store works only on it, and delete and rename load a separate copy and touch
 * it only when its name matches. A failed save leaves it modified and starts a pause that
 * saveRetryDue counts down.
 */
#include "presets/presetgroup.h"

#include "presets/presetkinds.h"
#include "presets/presetstorage.h"

#include <vector>

namespace Veyra {

namespace {

// Static storage lets currentPresetName return a reference even when there is no current preset.
const std::string emptyName;

// Relies on the order of the enum: kinds 4 to 8 count as local and Faults (9) does not, so a new
// kind numbered inside that span would join them.
bool isLocalKind(PresetKind kind)
{
    return kind >= PresetKindLocal && kind <= PresetKindProvisioning;
}

} // namespace

PresetGroup::PresetGroup(ModelRoot* root, IPresetStorage* storage, const std::string& groupName, PresetKind kind)
    : name(groupName),
      root(root),
      storage(storage),
      kind(kind)
{}

PresetGroup::~PresetGroup() = default;

const std::string& PresetGroup::currentPresetName() const
{
    return current ? current->getName() : emptyName;
}

void PresetGroup::pollCurrent(std::uint32_t periodMs)
{
    if (current)
        current->pollChanges(periodMs);
}

bool PresetGroup::createPreset(const std::string& presetName, std::unique_ptr<Preset>& holder)
{
    std::unique_ptr<Preset> made;
    switch (kind) {
    case PresetKindParameter:
        made = std::make_unique<ParameterPreset>(root, presetName);
        break;
    case PresetKindDevice:
        made = std::make_unique<DevicePreset>(root, presetName);
        break;
    case PresetKindScene:
        made = std::make_unique<ScenePreset>(root, presetName);
        break;
    case PresetKindLocal:
        made = std::make_unique<LocalPreset>(root, presetName);
        break;
    case PresetKindGlobals:
        made = std::make_unique<GlobalsPreset>(root, presetName);
        break;
    case PresetKindSystem:
        made = std::make_unique<SystemPreset>(root, presetName);
        break;
    case PresetKindSpeaker:
        made = std::make_unique<SpeakerPreset>(root, presetName);
        break;
    case PresetKindProvisioning:
        made = std::make_unique<ProvisioningPreset>(root, presetName, false, true);
        break;
    case PresetKindFaults:
        made = std::make_unique<FaultsPreset>(root, presetName);
        break;
    default:
        return false;
    }
    // The templates go in before the preset reaches the holder, so that a load that follows
    // already has them.
    made->setTemplates(templates, startUpWalk);
    holder = std::move(made);
    return true;
}

bool PresetGroup::loadPreset(const std::string& type, const std::string& group, const std::string& presetName,
                             std::unique_ptr<Preset>& holder)
{
    // Emptied first, so a failed read cannot leave the previous preset in the holder. When the
    // holder is current, as in recallPreset, the group then has no current preset.
    holder.reset();
    std::string stored;
    if (!storage->load(type, group, presetName, stored))
        return false;
    return loadText(presetName, stored, holder);
}

bool PresetGroup::loadText(const std::string& presetName, const std::string& stored, std::unique_ptr<Preset>& holder)
{
    holder.reset();
    if (!createPreset(presetName, holder))
        return false;
    holder->setText(stored);
    // False asks for the strict load; a text it refuses costs the holder its preset, so the caller
    // does not get a half-loaded one.
    if (holder->loadText(false))
        return true;
    holder.reset();
    return false;
}

bool PresetGroup::recallPreset(const std::string& type, const std::string& group, const std::string& presetName,
                               const GlobalAddress& caller)
{
    if (!loadPreset(type, group, presetName, current))
        return false;
    return current->recallPreset(type, group, presetName, caller);
}

// Differs from recallPreset only in taking the text from the caller, with no storage read; a
// refused text likewise leaves no current preset.
bool PresetGroup::recallText(const std::string& type, const std::string& group, const std::string& presetName,
                             const std::string& text, const GlobalAddress& caller)
{
    if (!loadText(presetName, text, current))
        return false;
    return current->recallPreset(type, group, presetName, caller);
}

bool PresetGroup::storePreset(const std::string& type, const std::string& group, const std::string& presetName,
                              std::string& versionOut, const GlobalAddress& caller)
{
    // Only the current preset can be stored, and only under its own name: with "A" current, a
    // store to "B" is refused.
    if (!current || current->getName() != presetName)
        return false;
    if (!current->storePreset(type, group, presetName, versionOut, caller))
        return false;
    current->setModified(false);
    if (current->saveText() && storage->save(type, group, presetName, current->getText())) {
        retryPauseMs = 0;
        return true;
    }
    // What is kept is not what is stored: the preset stays modified, so the periodic keep tries
    // again, after a pause that spares a failing disk a write on every poll.
    current->setModified(true);
    retryPauseMs = RetryPauseMs;
    return false;
}

bool PresetGroup::saveRetryDue(std::uint32_t periodMs)
{
    if (retryPauseMs == 0)
        return true;
    // The comparison keeps the unsigned subtraction from wrapping. With 3000 pending and a period
    // of 1000, the polls leave 2000, 1000 and 0, and the third returns true; a period of 5000 ends
    // the pause on its first poll.
    retryPauseMs = periodMs >= retryPauseMs ? 0 : retryPauseMs - periodMs;
    return retryPauseMs == 0;
}

bool PresetGroup::addPreset(const std::string& type, const std::string& group, const std::string& presetName,
                            std::string& versionOut, const GlobalAddress& caller)
{
    if (storage->exists(type, group, presetName))
        return false;
    if (isLocalKind(kind)) {
        // A local kind needs no template: it starts from a newly made preset, and current is
        // replaced only after that one has loaded.
        std::unique_ptr<Preset> fresh;
        if (!createPreset(presetName, fresh) || !fresh->loadText(false))
            return false;
        current = std::move(fresh);
    } else {
        // A copy and not a reference, because loadPreset destroys the current preset before it
        // uses the name. The template is read back from the storage, so changes held only in the
        // current preset are dropped.
        std::string templateName = currentPresetName();
        if (templateName.empty()) {
            std::vector<std::string> names;
            if (!storage->list(type, group, names, false) || names.empty())
                return false;
            templateName = names.front();
        }
        if (!loadPreset(type, group, templateName, current))
            return false;
    }
    if (!current->addPreset(type, group, presetName, versionOut, caller))
        return false;
    // Must come before the store, since storePreset refuses any name other than the current
    // preset's.
    current->setName(presetName);
    return storePreset(type, group, presetName, versionOut, QuentaAddressDummy());
}

bool PresetGroup::deletePreset(const std::string& type, const std::string& group, const std::string& presetName,
                               std::string& versionOut, const GlobalAddress& caller)
{
    // Loaded apart from current, so that a delete that fails at any step leaves the current preset
    // in place.
    std::unique_ptr<Preset> doomed;
    if (!loadPreset(type, group, presetName, doomed))
        return false;
    if (!doomed->deletePreset(type, group, presetName, versionOut, caller))
        return false;
    if (!storage->remove(type, group, presetName))
        return false;
    if (presetName == currentPresetName())
        current.reset();
    return true;
}

// Works on a separate copy, and renames in the storage before the current preset takes the new
// name, so a failed storage rename leaves current under its old one. Renaming a stored preset to
// its own name is refused as well, since that name already exists.
bool PresetGroup::renamePreset(const std::string& type, const std::string& group, const std::string& presetName,
                               const std::string& newName, std::string& versionOut, const GlobalAddress& caller)
{
    // A rename never replaces a preset, whatever the storage's own rename would do.
    if (newName.empty() || storage->exists(type, group, newName))
        return false;
    std::unique_ptr<Preset> renamed;
    if (!loadPreset(type, group, presetName, renamed))
        return false;
    if (!renamed->renamePreset(type, group, presetName, newName, versionOut, caller))
        return false;
    if (!storage->rename(type, group, presetName, newName))
        return false;
    if (presetName == currentPresetName())
        current->setName(newName);
    return true;
}

} // namespace Veyra
