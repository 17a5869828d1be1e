/*
 * Keeps the action groups by name and is the way in for creating, binding, setting, subscribing
 * and ticking them. Calls in the parameter source form join device id and path into a group name
 * and pass to the calls by name. Those that use a group go through InUse, which lets a registered
 * owner make a deferred group on first use; queries, unsubscribing and removal look without
 * making. ProcessActionGroups walks a flat list of pointers into the group table, so whatever adds
 * or removes a group must mark that list stale.
 */
#include "actiongroupexecutor.h"

#include "controller/actiongroupcontroller.h"

#include "venue/VenueLogic/wiredinstance.h"

#include "controlapi/caslogging.h"
#include "controlapi/parameters/parametersourceregistry.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <unordered_set>

// `function` has to be a string literal, since it is joined to the class prefix by literal
// concatenation.
#define AGE_LOG(level, function, message) CAS_LOG(level, "ActionGroupExecutor::" function, (message))

namespace {
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A positive whole number from the environment setting, else the default.
int PositiveSetting(const char* name, int defaultValue)
{
    // An unset or unreadable variable leaves `valid` false, so "abc", "0" and "-5" all end in the
    // default and a limit from the settings is at least 1 when its default is.
    bool valid = false;
    const int setting = qEnvironmentVariableIntValue(name, &valid);
    return valid && setting > 0 ? setting : defaultValue;
}
} // namespace

ActionGroupExecutor::Limits ActionGroupExecutor::Limits::FromSettings()
{
    Limits limits;
    limits.maxGroups = PositiveSetting(MaxGroupsSetting, DefaultMaxGroups);
    limits.maxBindingsPerGroup = PositiveSetting(MaxBindingsPerGroupSetting, DefaultMaxBindingsPerGroup);
    return limits;
}

ActionGroupExecutor& ActionGroupExecutor::GetInstance()
{
    return WiredInstance<ActionGroupExecutor>::Get("ActionGroupExecutor");
}

void ActionGroupExecutor::Install(ActionGroupExecutor& executor)
{
    // Installing the same executor again does nothing, so its parameter source is not registered
    // twice. IsInstalled is asked first, so that GetInstance is reached only when there is an
    // instance to compare.
    if (WiredInstance<ActionGroupExecutor>::IsInstalled() && &GetInstance() == &executor)
        return;
    RegisterParameterSource(Utf8(ActionGroupController::SourceId), &executor);
    WiredInstance<ActionGroupExecutor>::Install(&executor);
}

// The tables turn the rule names passed to AddActionGroup into the type numbers the rule factory
// is called with, so a number changed here must match the factory. The limits are read once, at
// construction; a later change of the environment does not reach this executor.
ActionGroupExecutor::ActionGroupExecutor(std::unique_ptr<IModelInterface>& modelSlot,
                                         ParameterSubscriptionEngine& subscriptions, InternalEventBus& bus)
    : modelSlot(modelSlot),
      subscriptions(subscriptions),
      bus(bus),
      inputRuleTypes{{"AVERAGE_INPUT", 0}, {"MODE_INPUT", 1}, {"MAX_INPUT", 2}, {"EQUAL_INPUT", 3},
                     {"VOLTAGE_INPUT", 4}, {"OR_INPUT", 5},   {"AND_INPUT", 6}, {"DNF_INPUT", 7}},
      outputRuleTypes{{"SET_ALL_OUTPUT", 0}, {"CONTRIBUTION_LIMIT_OUTPUT", 1}, {"CONTRIBUTION_GROUP_ENABLE_OUTPUT", 2}},
      attributeRuleTypes{{"ARBITRARY_ATTRIBUTE", 0}},
      limits(Limits::FromSettings())
{}

// Device "abc" and path "gain" give "abc:gain". A group is reachable through the parameter source
// calls only if it was added under a name of this form.
QString ActionGroupExecutor::NameOf(const std::string& deviceId, const std::string& path)
{
    return QString::fromStdString(deviceId) + ":" + QString::fromStdString(path);
}

// The table keeps ownership; the pointer is good only until the group is removed.
ActionGroup* ActionGroupExecutor::FindActionGroup(const QString& name) const
{
    const auto group = actionGroups.find(name);
    return group == actionGroups.end() ? nullptr : group->second.get();
}

// Returns the group, having its owner make it if it is still deferred. Calls that need a real
// group to act on use this instead of FindActionGroup, and must still handle null.
ActionGroup* ActionGroupExecutor::InUse(const QString& name)
{
    if (ActionGroup* group = FindActionGroup(name))
        return group;
    if (IDeferredActionGroups* owner = DeferredOwnerOf(name)) {
        // The owner is expected to come back through AddActionGroup, which refuses a deferred name
        // unless it is listed here. The mark is taken off again right after, so the exemption
        // covers just this making.
        making.insert(name);
        owner->MakeDeferredActionGroup(name);
        making.remove(name);
    }
    // Looked up afresh because the owner reports no result: if it made nothing under this name,
    // the caller gets null.
    return FindActionGroup(name);
}

// Null once the group has been made, even if an owner still provides the name, so the made group's
// own state takes precedence over the deferred one.
IDeferredActionGroups* ActionGroupExecutor::DeferredOwnerOf(const QString& name) const
{
    return actionGroups.contains(name) ? nullptr : OwnerProviding(name);
}

// Owners are asked in the order they registered, and the first that provides the name wins.
IDeferredActionGroups* ActionGroupExecutor::OwnerProviding(const QString& name) const
{
    for (IDeferredActionGroups* owner : deferredOwners)
        if (owner->ProvidesActionGroup(name))
            return owner;
    return nullptr;
}

void ActionGroupExecutor::AddDeferredGroups(IDeferredActionGroups* owner)
{
    // Null and an owner already listed are ignored, so registering twice neither asks an owner
    // twice nor changes its place in the order.
    if (owner && std::find(deferredOwners.begin(), deferredOwners.end(), owner) == deferredOwners.end())
        deferredOwners.push_back(owner);
}

void ActionGroupExecutor::RemoveDeferredGroups(const IDeferredActionGroups* owner)
{
    std::erase(deferredOwners, owner);
}

std::vector<QString> ActionGroupExecutor::GroupNames() const
{
    std::vector<QString> names;
    names.reserve(actionGroups.size());
    for (const auto& [name, group] : actionGroups)
        names.push_back(name);
    return names;
}

// Checks the name, the group limit and the rules before the table is touched, so a refused call
// leaves no half-made group behind. The new group has no bindings yet; they come through
// AddToActionGroup.
bool ActionGroupExecutor::AddActionGroup(const QString& name, const std::pair<QString, QString>& deviceRefAndGuid,
                                         const QString& path, const QString& format, const QString& input,
                                         const QString& output, const QString& attribute, bool checkUnequal,
                                         const QJsonObject& ruleOptions)
{
    // A group the owner of deferred groups makes itself when first used holds its name already;
    // the owner's own making passes.
    if (actionGroups.count(name) || (IsDeferred(name) && !making.contains(name))) {
        AGE_LOG(Warning, "AddActionGroup", "Attempted to create an action group which already exists " + Utf8(name));
        return false;
    }
    // Only made groups count. With a limit of 100, the hundredth is created while 99 exist and the
    // next is refused; a deferred group meets the limit when it is made, not when its owner is
    // registered.
    if (static_cast<int>(actionGroups.size()) >= limits.maxGroups) {
        AGE_LOG(Warning, "AddActionGroup",
                "Action group " + Utf8(name) + " not created: the limit of " + std::to_string(limits.maxGroups) +
                    " groups is reached");
        return false;
    }
    const auto inputType = inputRuleTypes.find(input);
    const auto outputType = outputRuleTypes.find(output);
    const auto attributeType = attributeRuleTypes.find(attribute);
    if (inputType == inputRuleTypes.end() || outputType == outputRuleTypes.end() ||
        attributeType == attributeRuleTypes.end()) {
        AGE_LOG(Debug, "AddActionGroup", "[AddActionGroup] Rule type not found in map, returning false");
        return false;
    }
    std::unique_ptr<OutputRule> outputRule = ruleFactory.CreateOutputRule(outputType->second, ruleOptions);
    std::unique_ptr<AttributeRule> attributeRule = ruleFactory.CreateAttributeRule(attributeType->second);
    if (!outputRule || !attributeRule) {
        AGE_LOG(Debug, "AddActionGroup", "[AddActionGroup] Output or attribute rule creation failed, returning false");
        return false;
    }
    ParameterIdentifier identifier(deviceRefAndGuid.first, deviceRefAndGuid.second, path, format);
    std::unique_ptr<ActionGroup> group;
    // The comparison is exact: "string" selects a text group, and any other format, an empty one
    // included, a numeric group. The same input type number goes to a different factory call in
    // each branch, and either may give no rule.
    if (format == QLatin1String("string")) {
        std::unique_ptr<StringInputRule> inputRule = ruleFactory.CreateStringInputRule(inputType->second, ruleOptions);
        if (!inputRule) {
            AGE_LOG(Debug, "AddActionGroup", "[AddActionGroup] String input rule creation failed, returning false");
            return false;
        }
        group = std::make_unique<StringActionGroup>(modelSlot, subscriptions, bus, std::move(identifier),
                                                    std::move(inputRule), std::move(outputRule),
                                                    std::move(attributeRule), checkUnequal);
    } else {
        std::unique_ptr<NumericInputRule> inputRule =
            ruleFactory.CreateNumericInputRule(inputType->second, ruleOptions);
        if (!inputRule) {
            AGE_LOG(Debug, "AddActionGroup", "[AddActionGroup] Numeric input rule creation failed, returning false");
            return false;
        }
        group = std::make_unique<NumericActionGroup>(modelSlot, subscriptions, bus, std::move(identifier),
                                                     std::move(inputRule), std::move(outputRule),
                                                     std::move(attributeRule), checkUnequal);
    }
    actionGroups.emplace(name, std::move(group));
    // The tick list holds addresses of names and groups in this table, so it must be rebuilt
    // before the next walk; without this the new group would not be ticked.
    tickOrderStale = true;
    return true;
}

bool ActionGroupExecutor::HasActionGroup(const QString& name) const
{
    // One lookup of the made groups: a structure edit asks this for every per-band group it records.
    return actionGroups.contains(name) || OwnerProviding(name) != nullptr;
}

// Lets an owner ask whether a name it provides itself is also taken elsewhere. A made group counts
// whoever made it, including one this owner made; only the deferred names of `owner` are passed
// over.
bool ActionGroupExecutor::HasActionGroupBesides(const QString& name, const IDeferredActionGroups* owner) const
{
    if (actionGroups.contains(name))
        return true;
    for (const IDeferredActionGroups* other : deferredOwners)
        if (other != owner && other->ProvidesActionGroup(name))
            return true;
    return false;
}

bool ActionGroupExecutor::AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                                           QJsonArray& failures)
{
    return AddToActionGroup(name, parameters, &failures);
}

// All or nothing as to the limit: either the whole list is handed to the group or none of it. True
// means the group was found and the list handed over; single parameters may still have been
// refused, which shows only in `failures`.
bool ActionGroupExecutor::AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                                           QJsonArray* failures)
{
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "AddToActionGroup", "[AddToActionGroup] Action group not found, returning false");
        return false;
    }
    // Count what would be new before anything is bound; the list itself is the caller's. A list
    // that fits even if every entry were new needs no count.
    const bool fits = static_cast<std::size_t>(group->GetBindingCount()) + parameters.size() <=
                      static_cast<std::size_t>(std::max(limits.maxBindingsPerGroup, 0));
    // A set, so that a key repeated in the list counts once. With a limit of 10 and 8 bound, the
    // new keys a, a, b reach 9, 9 and 10 and pass; a further new key c would make 11 and refuse
    // the whole list.
    std::unordered_set<QString> fresh;
    for (std::size_t i = 0; !fits && i < parameters.size(); ++i) {
        const ParameterIdentifier& parameter = parameters[i];
        if (!group->HasBinding(parameter.key)) {
            fresh.insert(parameter.key);
            if (group->GetBindingCount() + static_cast<int>(fresh.size()) > limits.maxBindingsPerGroup) {
                AGE_LOG(Warning, "AddToActionGroup",
                        "Nothing bound to action group " + Utf8(name) + ": more than " +
                            std::to_string(limits.maxBindingsPerGroup) + " bindings");
                return false;
            }
        }
    }
    group->AddParameters(parameters, failures);
    return true;
}

bool ActionGroupExecutor::AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                                           const QJsonArray&)
{
    // The caller keeps its array as it was: the failures would be appended to a copy nobody reads.
    return AddToActionGroup(name, parameters, nullptr);
}

void ActionGroupExecutor::BeginBinding()
{
    // Batches form a stack, so begin and end pairs may nest. Each one lives until its matching
    // EndBinding, and a begin without an end would keep its batch open for as long as the executor
    // lives.
    binding.push_back(std::make_unique<ParameterSubscriptionEngine::SubscribeBatch>(subscriptions));
}

void ActionGroupExecutor::EndBinding()
{
    // Destroys the innermost batch; a call without a matching begin is harmless.
    if (!binding.empty())
        binding.pop_back();
}

bool ActionGroupExecutor::RemoveFromActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                                                QJsonArray& failures)
{
    // A deferred group is made first, because its bindings do not exist as objects until then and
    // there would be nothing to take out.
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "RemoveFromActionGroup", "[RemoveFromActionGroup] Action group not found, returning false");
        return false;
    }
    group->RemoveParameters(parameters, &failures);
    return true;
}

bool ActionGroupExecutor::RemoveFromActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                                                const QJsonArray&)
{
    // The caller keeps its array as it was: the failures would be appended to a copy nobody reads.
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "RemoveFromActionGroup", "[RemoveFromActionGroup] Action group not found, returning false");
        return false;
    }
    group->RemoveParameters(parameters, nullptr);
    return true;
}

// Counting does not make a group: a made one is asked directly, a deferred one through its owner.
// Zero therefore means either no bindings or an unknown name, and HasActionGroup tells the two
// apart.
int ActionGroupExecutor::GetBindingCount(const QString& name) const
{
    const ActionGroup* group = FindActionGroup(name);
    if (group)
        return group->GetBindingCount();
    if (const IDeferredActionGroups* owner = DeferredOwnerOf(name))
        return owner->DeferredBindingCount(name);
    AGE_LOG(Debug, "GetBindingCount", "[GetBindingCount] Action group not found, returning 0");
    return 0;
}

// Works on made groups only. A name that is merely deferred returns false, and its owner goes on
// providing it.
bool ActionGroupExecutor::RemoveActionGroup(const QString& name)
{
    const auto group = actionGroups.find(name);
    if (group == actionGroups.end()) {
        AGE_LOG(Debug, "RemoveActionGroup", "[RemoveActionGroup] Action group not found, returning false");
        return false;
    }
    // The bindings go while the group is still in the table, so a lookup by name during the
    // unsubscribing still finds it.
    group->second->ClearBindings();
    // Out of the map before it is destroyed: its deletion event may reach code that looks it up.
    std::unique_ptr<ActionGroup> removed = std::move(group->second);
    actionGroups.erase(group);
    // Set before the group is destroyed: code reached by the deletion event may run inside a tick,
    // and the tick list still points at this group.
    tickOrderStale = true;
    removed.reset();
    return true;
}

void ActionGroupExecutor::BeginUnbinding()
{
    // Kept apart from the binding stack, so the two kinds of batch can overlap without one's end
    // closing the other.
    unbinding.push_back(std::make_unique<ParameterSubscriptionEngine::UnsubscribeBatch>(subscriptions));
}

void ActionGroupExecutor::EndUnbinding()
{
    if (!unbinding.empty())
        unbinding.pop_back();
}

void ActionGroupExecutor::RemoveAllActionGroups()
{
    // Every group drops its bindings before the first one is destroyed. The callbacks this may
    // reach must not add or remove groups, since that would change the table under the loop.
    for (const auto& [name, group] : actionGroups)
        group->ClearBindings();
    ActionGroupTable removed;
    // After the swap the table is already empty, so code reached by a deletion event finds no
    // half-destroyed group. Deferred owners stay registered, and their names can be made again on
    // next use.
    removed.swap(actionGroups);
    tickOrderStale = true;
    removed.clear();
}

void ActionGroupExecutor::PrintAGBindings(const QString& name) const
{
    const ActionGroup* group = FindActionGroup(name);
    // A dump makes nothing: a group waiting for its first use says so.
    if (const IDeferredActionGroups* owner = group ? nullptr : DeferredOwnerOf(name)) {
        AGE_LOG(Debug, "PrintAGBindings",
                "[PrintAGBindings] " + std::to_string(owner->DeferredBindingCount(name)) +
                    " bindings made on first use");
        return;
    }
    if (!group) {
        AGE_LOG(Debug, "PrintAGBindings", "[PrintAGBindings] Action group not found: " + Utf8(name));
        return;
    }
    group->PrintBindings();
}

bool ActionGroupExecutor::BumpActionGroup(const QString& name, int32_t steps)
{
    // Bumping is a use, so a deferred group is made before it is bumped. The result is the group's
    // own, so false can mean an unknown name or a bump that the group reported as failed.
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "BumpActionGroup", "[BumpActionGroup] Action group not found, returning false");
        return false;
    }
    return group->Bump(steps);
}

bool ActionGroupExecutor::SetActionGroupValue(const QString& name, const QString& value)
{
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "SetActionGroupValue", "[SetActionGroupValue] Action group not found, returning false");
        return false;
    }
    return group->SetValue(value);
}

// `value` is written only on success. The text is the one the group holds; asking for it here does
// not fold the bindings again, though a deferred group is made first.
bool ActionGroupExecutor::GetActionGroupValue(const QString& name, QString& value)
{
    const ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "GetActionGroupValue", "[GetActionGroupValue] Action group not found, returning false");
        return false;
    }
    value = group->GetValue();
    return true;
}

bool ActionGroupExecutor::GetActionGroupAttributeInfo(QJsonObject& attributeInfo, const QString& name)
{
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "GetActionGroupAttributeInfo",
                "[GetActionGroupAttributeInfo] Action group not found, returning false");
        return false;
    }
    return group->GetAttributeInfo(attributeInfo);
}

bool ActionGroupExecutor::SubscribeActionGroup(const QString& name, const ValueCallback& callback)
{
    // A subscriber needs a real group to hold its callback and to be ticked, so a deferred group
    // is made here.
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "SubscribeActionGroup", "[SubscribeActionGroup] Action group not found, returning false");
        return false;
    }
    group->SetValueCallback(callback);
    return true;
}

bool ActionGroupExecutor::UnsubscribeActionGroup(const QString& name)
{
    // Looks without making: a group not made yet holds no callback, so making one just to clear it
    // would be wasted. Such a name returns false, like an unknown one.
    ActionGroup* group = FindActionGroup(name);
    if (!group) {
        AGE_LOG(Debug, "UnsubscribeActionGroup", "[UnsubscribeActionGroup] Action group not found, returning false");
        return false;
    }
    group->DeleteValueCallback();
    return true;
}

bool ActionGroupExecutor::SubscribeActionGroupAttributes(const QString& name, const AttributeCallback& callback)
{
    ActionGroup* group = InUse(name);
    if (!group) {
        AGE_LOG(Debug, "SubscribeActionGroupAttributes",
                "[SubscribeActionGroupAttributes] Action group not found, returning false");
        return false;
    }
    group->SetAttributeCallback(callback);
    return true;
}

bool ActionGroupExecutor::UnsubscribeActionGroupAttributes(const QString& name)
{
    ActionGroup* group = FindActionGroup(name);
    if (!group) {
        AGE_LOG(Debug, "UnsubscribeActionGroupAttributes",
                "[UnsubscribeActionGroupAttributes] Action group not found, returning false");
        return false;
    }
    group->DeleteAttributeCallback();
    return true;
}

void ActionGroupExecutor::ProcessActionGroups()
{
    // Rebuilt only after groups were added or removed; other ticks walk the flat list as it is.
    // The entries are addresses into the table, not copies, which is why the stale mark must never
    // be missed.
    if (tickOrderStale) {
        tickOrder.clear();
        tickOrder.reserve(actionGroups.size());
        for (const auto& [name, group] : actionGroups)
            tickOrder.emplace_back(&name, group.get());
        tickOrderStale = false;
    }
    for (const auto& [name, group] : tickOrder) {
        // Cheap way past groups with no new report, no hold running and no unequal change waiting,
        // so a tick costs little when few groups are active.
        if (group->IsIdle())
            continue;
        // A failure inside one group must not end the tick, let alone the program.
        try {
            // The value is computed before the attributes, so a change of the unequal flag found
            // now can be considered in this same tick. If the first call throws, the second is
            // skipped for this group and the walk goes on with the next.
            group->Recalculate();
            group->PublishPendingAttributes();
        } catch (const std::exception& failure) {
            AGE_LOG(Warning, "ProcessActionGroups",
                    "Action group " + Utf8(*name) + " failed in its tick: " + failure.what());
        } catch (...) {
            AGE_LOG(Warning, "ProcessActionGroups", "Action group " + Utf8(*name) + " failed in its tick");
        }
        // A subscriber told of a value may have added or removed groups: the rest wait a tick.
        if (tickOrderStale)
            break;
    }
}

// ---------------------------------------------------------------- the parameter source

bool ActionGroupExecutor::SetParameter(std::string deviceId, std::string path, int32_t, std::string value)
{
    // The number argument is unused: device id and path alone select the group.
    return SetActionGroupValue(NameOf(deviceId, path), QString::fromStdString(value));
}

std::string ActionGroupExecutor::GetParameter(std::string deviceId, std::string path, int32_t)
{
    QString value;
    // The result of the lookup is dropped, so an unknown group reads as an empty text, the same as
    // a group whose value is empty.
    GetActionGroupValue(NameOf(deviceId, path), value);
    return Utf8(value);
}

bool ActionGroupExecutor::SubscribeParameter(std::string deviceId, std::string path, int32_t,
                                             const ValueCallback& callback)
{
    return SubscribeActionGroup(NameOf(deviceId, path), callback);
}

bool ActionGroupExecutor::UnsubscribeParameter(std::string deviceId, std::string path, int32_t)
{
    // False for a group that was never made, as the lookup beneath does not make it.
    return UnsubscribeActionGroup(NameOf(deviceId, path));
}

bool ActionGroupExecutor::BumpParameter(std::string deviceId, std::string path, int32_t steps)
{
    return BumpActionGroup(NameOf(deviceId, path), steps);
}

bool ActionGroupExecutor::GetAttributeInfo(std::string deviceId, std::string path, QJsonObject& info)
{
    // The arguments swap places here: the call by name takes the object to fill first.
    return GetActionGroupAttributeInfo(info, NameOf(deviceId, path));
}

bool ActionGroupExecutor::SubscribeAttributes(std::string deviceId, std::string path, const AttributeCallback& callback)
{
    return SubscribeActionGroupAttributes(NameOf(deviceId, path), callback);
}

bool ActionGroupExecutor::UnsubscribeAttributes(std::string deviceId, std::string path)
{
    return UnsubscribeActionGroupAttributes(NameOf(deviceId, path));
}

// The additional text is ignored, so this overload reaches the same group and the same attribute
// callback as the one without it.
bool ActionGroupExecutor::SubscribeAttributes(std::string deviceId, std::string path, std::string,
                                              const AttributeCallback& callback)
{
    return SubscribeActionGroupAttributes(NameOf(deviceId, path), callback);
}
