/*
 * Turns a full path into a node through two hash tables and passes the request on to that node; a
 * missing path is logged, or reported to the caller, and gets a fixed answer. The nodes fill and
 * leave the tables themselves, and the tables own neither nodes nor key texts, so a node has to
 * leave before its path text dies. Map operations search the second table only. Beside the tables
 * stands the dirty flag, whose signal tells of changes of state, not of each edit.
 */
#include "VenueDataModel/venuedatamodel.h"

#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"

#include "controlapi/internaleventbus.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

VenueDataModel& VenueDataModel::GetInstance()
{
    static VenueDataModel model;
    return model;
}

VenueDataModel::VenueDataModel()
{
    // The schema ":/venue-model.json" lives in this library; registering it here keeps it linked.
    Q_INIT_RESOURCE(venueschema);
    // Nodes announce their deletion on the bus, also while the program exits: the bus must be
    // built first, so that it is destroyed after the model and after every node.
    InternalEventBus::GetInstance();
}

namespace {

// Enters the node under a key that views the given path text (the node's own).
template <typename Node>
void Enter(std::unordered_map<std::string_view, Node*>& table, const std::string& path, Node* node)
{
    // One hash lookup serves both cases: a free path is entered here and the work is done, while a
    // taken path leaves the table as it was and yields the older entry.
    const auto [entry, added] = table.try_emplace(std::string_view(path), node);
    if (!added) {
        // The key views the older node's text, which goes with that node.
        table.erase(entry);
        // Overwriting only the pointer would keep the old key. Say node A holds "venue/name" and B
        // takes it over: the entry is now keyed by B's text, so the table stays valid when A and
        // its text are destroyed.
        table.emplace(std::string_view(path), node);
    }
}

// The node pointer is compared and never followed, so a node may call this from its own
// destructor. A path that is not in the table is passed over in silence, which makes a second call
// harmless.
template <typename Node>
void Leave(std::unordered_map<std::string_view, Node*>& table, const std::string& path, const Node* node)
{
    // The text converts to a view without a copy. Keys match by exact content, so "venue/name" and
    // "venue/name/" are two different paths.
    const auto found = table.find(path);
    if (found != table.end() && found->second == node)
        table.erase(found);
}

} // namespace

void VenueDataModel::RegisterParameter(const std::string& path, VirtualParameter* node)
{
    Enter(parameters, path, node);
}

void VenueDataModel::DeregisterParameter(const std::string& path, const VirtualParameter* node)
{
    Leave(parameters, path, node);
}

// This fills the map table alone. A map that should also answer to GetParameter, GetChildCount and
// the like has to be entered through RegisterParameter as well.
void VenueDataModel::RegisterMapParameter(const std::string& path, MapVirtualParameter* node)
{
    Enter(mapParameters, path, node);
}

void VenueDataModel::DeregisterMapParameter(const std::string& path, const MapVirtualParameter* node)
{
    Leave(mapParameters, path, node);
}

// The pointer is borrowed from the tree and dangles once the node is destroyed, so it must not be
// kept across a removal or a reload.
VirtualParameter* VenueDataModel::FindParameter(const std::string& path) const
{
    const auto found = parameters.find(path);
    return found == parameters.end() ? nullptr : found->second;
}

// Logs nothing, unlike the requests below, and so suits a caller for whom an absent path is
// normal.
bool VenueDataModel::HasParameter(const std::string& path) const
{
    return parameters.find(path) != parameters.end();
}

// The empty text may also be a node's real value; a caller that must tell the two apart asks
// HasParameter first.
std::string VenueDataModel::GetParameter(const std::string& path, int32_t format) const
{
    if (const VirtualParameter* node = FindParameter(path))
        return node->GetValue(format);
    TAVRIN_LOG(Warning, "VenueDataModel::GetParameter",
               FormatLogMessage("Failed to GET virtual parameter, could not find path {}", path));
    return std::string();
}

bool VenueDataModel::SetParameter(const std::string& path, int32_t format, const std::string& value)
{
    if (VirtualParameter* node = FindParameter(path)) {
        node->SetValue(value, format);
        return true;
    }
    TAVRIN_LOG(Warning, "VenueDataModel::SetParameter",
               FormatLogMessage("Failed to SET virtual parameter, could not find path {}", path));
    return false;
}

bool VenueDataModel::BumpParameter(const std::string& path, int32_t steps)
{
    if (VirtualParameter* node = FindParameter(path)) {
        node->BumpValue(steps);
        return true;
    }
    TAVRIN_LOG(Warning, "VenueDataModel::BumpParameter",
               FormatLogMessage("Failed to BUMP virtual parameter, could not find path {}", path));
    return false;
}

bool VenueDataModel::SubscribeParameter(const std::string& path, int32_t format, const ValueCallback& callback)
{
    if (VirtualParameter* node = FindParameter(path))
        return node->Subscribe(format, callback);
    TAVRIN_LOG(Warning, "VenueDataModel::SubscribeParameter",
               FormatLogMessage("Failed to SUBSCRIBE virtual parameter, could not find path {}", path));
    return false;
}

bool VenueDataModel::SubscribeParameter(const std::string& path, const std::string& formatName,
                                        const ValueCallback& callback)
{
    if (VirtualParameter* node = FindParameter(path))
        return node->Subscribe(formatName, callback);
    TAVRIN_LOG(Warning, "VenueDataModel::SubscribeParameter",
               FormatLogMessage("Failed to SUBSCRIBE virtual parameter, could not find path {}", path));
    return false;
}

// Cancelling for a node that has already gone counts as done, since no subscription can be left on
// it. The result therefore does not prove that there was one.
bool VenueDataModel::UnsubscribeParameter(const std::string& path, int32_t format)
{
    if (VirtualParameter* node = FindParameter(path))
        node->Unsubscribe(format);
    else
        TAVRIN_LOG(Debug, "VenueDataModel::UnsubscribeParameter",
                   FormatLogMessage("Failed to UNSUBSCRIBE virtual parameter, could not find path {}", path));
    return true;
}

bool VenueDataModel::UnsubscribeParameter(const std::string& path, const std::string& formatName)
{
    if (VirtualParameter* node = FindParameter(path))
        node->Unsubscribe(formatName);
    else
        TAVRIN_LOG(Debug, "VenueDataModel::UnsubscribeParameter",
                   FormatLogMessage("Failed to UNSUBSCRIBE virtual parameter, could not find path {}", path));
    return true;
}

bool VenueDataModel::SubscribeAttributes(const std::string& path, const ParamAttributeCallback& callback)
{
    if (VirtualParameter* node = FindParameter(path)) {
        node->SubscribeAttributes(callback);
        return true;
    }
    TAVRIN_LOG(Warning, "VenueDataModel::SubscribeAttributes",
               FormatLogMessage("Failed to SUBSCRIBE ATTRIBUTES virtual parameter, could not find path {}", path));
    return false;
}

bool VenueDataModel::UnsubscribeAttributes(const std::string& path)
{
    if (VirtualParameter* node = FindParameter(path))
        node->UnsubscribeAttributes();
    else
        TAVRIN_LOG(
            Debug, "VenueDataModel::UnsubscribeAttributes",
            FormatLogMessage("Failed to UNSUBSCRIBE ATTRIBUTES virtual parameter, could not find path {}", path));
    return true;
}

bool VenueDataModel::GetAttributeInfo(const std::string& path, QJsonObject& out) const
{
    if (const VirtualParameter* node = FindParameter(path)) {
        node->GetAttributeInfo(out);
        return true;
    }
    TAVRIN_LOG(Warning, "VenueDataModel::GetAttributeInfo",
               FormatLogMessage("Failed to GetAttributeInfo for virtual parameter, could not find path {}", path));
    return false;
}

// A node without children gives 0 too, so the number alone does not show whether the path exists.
uint32_t VenueDataModel::GetChildCount(const std::string& path) const
{
    if (const VirtualParameter* node = FindParameter(path))
        return node->GetChildCount();
    TAVRIN_LOG(Warning, "VenueDataModel::GetChildCount",
               "Failed to Get Child Count for virtual parameter, could not find path " + path);
    return 0;
}

std::vector<std::string> VenueDataModel::GetChildNames(const std::string& path) const
{
    if (const VirtualParameter* node = FindParameter(path))
        return node->GetChildNames();
    TAVRIN_LOG(Warning, "VenueDataModel::GetChildNames",
               FormatLogMessage("Failed to Get Child Names for virtual parameter, could not find path {}", path));
    return {};
}

VirtualParameterDetails VenueDataModel::GetDetails(const std::string& path, int32_t format) const
{
    if (const VirtualParameter* node = FindParameter(path))
        return node->GetDetails(format);
    TAVRIN_LOG(Warning, "VenueDataModel::GetDetails",
               FormatLogMessage("Failed to Get Details for virtual parameter, could not find path {}", path));
    return VirtualParameterDetails{"INVALID", "INVALID", false, {}};
}

namespace {

// Shared by the insertion and by its advance check, and both log under the name InsertMapEntry:
// such a line may come from a mere CanInsertMapEntry call.
void LogNoMapToAppendTo(const std::string& mapPath, const std::string& entryName)
{
    TAVRIN_LOG(Warning, "VenueDataModel::InsertMapEntry",
               FormatLogMessage("Failed to append map virtual parameter {}, could not find parent object {}", entryName,
                                mapPath));
}

} // namespace

bool VenueDataModel::InsertMapEntry(const std::string& mapPath, const std::string& entryName, std::string* refusal)
{
    const auto found = mapParameters.find(mapPath);
    if (found != mapParameters.end())
        return found->second->InsertEntry(entryName, refusal);
    // A caller that passes `refusal` takes over the reporting, so nothing is logged here. For the
    // map path "venue/x" it receives "no map venue/x".
    if (refusal)
        *refusal = "no map " + mapPath;
    else
        LogNoMapToAppendTo(mapPath, entryName);
    return false;
}

bool VenueDataModel::CanInsertMapEntry(const std::string& mapPath, const std::string& entryName) const
{
    const auto found = mapParameters.find(mapPath);
    if (found != mapParameters.end())
        return found->second->AcceptsEntry(entryName);
    LogNoMapToAppendTo(mapPath, entryName);
    return false;
}

// Nothing is returned: a caller that needs to know whether the entry has gone must look its path
// up afterwards.
void VenueDataModel::RemoveMapEntry(const std::string& mapPath, const std::string& entryName)
{
    const auto found = mapParameters.find(mapPath);
    if (found != mapParameters.end()) {
        found->second->RemoveEntry(entryName);
        return;
    }
    TAVRIN_LOG(Warning, "VenueDataModel::RemoveMapEntry",
               FormatLogMessage("Failed to remove map virtual parameter {}, could not find parent object {}", entryName,
                                mapPath));
}

void VenueDataModel::MarkDirty(const std::string&)
{
    // A change made under the lock is dropped, not remembered: unlocking later does not make the
    // venue dirty for it. The second test keeps a run of edits down to one signal.
    if (dirtyLocked || dirty)
        return;
    // Set before the signal, so that a directly connected slot already reads IsDirty() as true,
    // and a slot that changes the venue again stops at the test above instead of signalling in a
    // circle.
    dirty = true;
    emit DirtyFlagUpdated(true);
}

// The lock is a plain flag, not a counter: after two calls a single UnlockDirtyFlag opens it. A
// venue that is already dirty stays dirty.
void VenueDataModel::LockDirtyFlag()
{
    dirtyLocked = true;
}

void VenueDataModel::UnlockDirtyFlag()
{
    dirtyLocked = false;
}

// Works under the lock too, since the lock holds back only the setting of the flag.
void VenueDataModel::ResetDirtyFlag()
{
    if (!dirty)
        return;
    // Cleared before the signal, so a slot that edits the unlocked venue in response makes it
    // dirty anew and that mark is not lost.
    dirty = false;
    emit DirtyFlagUpdated(false);
}
