/*
 * Combines many bound parameters into one group value and passes writes to the group on to them
 * through its rules. A binding update only marks the group changed; Recalculate folds the value
 * later and compares the bindings, and PublishPendingAttributes then reports a lasting difference
 * as the flag "unequal". A write raises a hold that binding updates count down, so that a
 * half-applied write is not folded at once. The table owns the bindings while the subscription
 * engine gets plain pointers, so they are unsubscribed before they are erased. The string and
 * numeric kinds supply the binding type and the fold.
 */
#include "actiongroup.h"

#include "actiongroupclock.h"

#include "controlapi/caslogging.h"
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include <QJsonValue>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <unordered_set>
#include <vector>

namespace {
// Frees the group when the echoes of a write do not come: a hold older than this is dropped.
constexpr int64_t HoldLimitMs = 2000;
// A difference must outlast this time without a further binding update before it is published; a
// return to equality does not wait.
constexpr int64_t UnequalSettleMs = 400;
// A fold reads every binding. A group of more bindings than this (a system group's thousand
// speakers, whose sensors change hundreds of times a second between them) is folded at most once
// in a tenth of a millisecond per binding: about ten thousand binding reads a second, however
// often its bindings change and however large it is, and never more than a tenth of a second late.
constexpr std::size_t FoldedEveryTick = 100;
constexpr int64_t FoldPeriodMs(std::size_t bindings)
{
    // Whole division: 101 bindings wait 10 ms, 1000 wait 100 ms, and up to 100 bindings do not
    // wait.
    return bindings > FoldedEveryTick ? static_cast<int64_t>(bindings / 10) : 0;
}

// Stands in when the attribute rule finds nothing. Its _flags is an array because GetAttributeInfo
// adds "unequal" only to an array.
QJsonObject Placeholder()
{
    return QJsonObject{
        {"_name", ""},     {"_class", "orvex.placeholder"}, {"_access", "any"}, {"_min", "0"}, {"_max", "0"},
        {"_default", "0"}, {"_flags", QJsonArray()},        {"_step", "1"}};
}

QJsonObject IdentifierObject(const QString& guid, const QString& path, const QString& format)
{
    return QJsonObject{{"guid", guid}, {"path", path}, {"format", format}};
}
} // namespace

// The value starts as the default. The model slot is kept by reference, so the slot has to outlive
// the group.
ActionGroup::ActionGroup(std::unique_ptr<IModelInterface>& modelSlot, ParameterSubscriptionEngine& subscriptions,
                         InternalEventBus& bus, ParameterIdentifier identifier, std::unique_ptr<OutputRule> outputRule,
                         std::unique_ptr<AttributeRule> attributeRule, bool checkUnequal, QString defaultValue)
    : modelSlot(modelSlot),
      subscriptions(subscriptions),
      bus(bus),
      identifier(std::move(identifier)),
      defaultValue(defaultValue),
      value(defaultValue),
      checkUnequal(checkUnequal),
      outputRule(std::move(outputRule)),
      attributeRule(std::move(attributeRule))
{}

ActionGroup::~ActionGroup()
{
    // Whoever follows the group as a parameter lets go of it.
    bus.Publish(ParameterDeletedEvent(identifier));
}

QString ActionGroup::Describe() const
{
    return identifier.deviceGuid + " : " + identifier.path + " : " + identifier.format;
}

// The age counts from the write that began the hold, so further writes do not extend it: with
// writes at 0 ms and 1500 ms and no echoes, the first check past 2000 ms drops both.
void ActionGroup::EvaluateHoldClear()
{
    if (holdCount > 0 && ActionGroupClock::Now() - holdStart > HoldLimitMs) {
        CAS_LOG(Warning, "ActionGroup::EvaluateHoldClear",
                "Limit on action group recalculation hold time reached, dropping Hold");
        holdCount = 0;
    }
}

// Folds only when something changed, no write is on hold and the fold period has passed; otherwise
// the change stays marked for a later call.
void ActionGroup::Recalculate()
{
    EvaluateHoldClear();
    if (!changed || holdCount != 0)
        return;
    const int64_t now = ActionGroupClock::Now();
    // The first fold does not wait, and a clock that went back does not block one either.
    if (folded && now >= lastFold && now - lastFold < FoldPeriodMs(bindings.size()))
        return; // still changed: folded at a later tick
    folded = true;
    lastFold = now;
    // Cleared before the fold, so an update that arrives during it marks the group again. After a
    // failure the old value stays, and the rule is tried again at the next change, not at every
    // tick.
    changed = false;
    // A rule's device read may fail; the tick goes on for the other groups either way.
    try {
        value = ComputeValue();
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, "ActionGroup::Recalculate",
                "Action group " + Describe().toStdString() + " not recalculated: " + failure.what());
        return;
    } catch (...) {
        CAS_LOG(Warning, "ActionGroup::Recalculate", "Action group " + Describe().toStdString() + " not recalculated");
        return;
    }
    PublishValue();
    EvaluateUnequal();
}

// Compares string values with the first binding's and stops at the first difference; fewer than
// two bindings count as equal.
void ActionGroup::EvaluateUnequal()
{
    if (!checkUnequal)
        return;
    bool differ = false;
    if (bindings.size() > 1) {
        auto it = bindings.begin();
        const QString reference = it->second->GetStringValue();
        for (++it; it != bindings.end() && !differ; ++it)
            differ = it->second->GetStringValue() != reference;
    }
    if (differ != unequal) {
        unequal = differ;
        // Back at the state last published there is nothing left to tell: equal, unequal and equal
        // again before publishing sends nothing.
        if (unequal == lastPublishedUnequal) {
            unequalPending = false;
        } else {
            unequalPending = true;
            lastChange = ActionGroupClock::Now();
        }
    }
}

void ActionGroup::PublishPendingAttributes()
{
    if (!checkUnequal || !unequalPending)
        return;
    // OnBindingUpdated moves lastChange on, so the wait starts anew with each update: after a last
    // change at 1000 ms, a difference is published past 1400 ms. Equality skips the wait.
    if (unequal && ActionGroupClock::Now() - lastChange <= UnequalSettleMs)
        return;
    PublishAttributes();
    lastPublishedUnequal = unequal;
    unequalPending = false;
}

void ActionGroup::PublishValue()
{
    if (hasValueCallback && valueCallback)
        valueCallback(identifier.path.toStdString(), value.toStdString());
}

void ActionGroup::PublishAttributes()
{
    if (!hasAttributeCallback || !attributeCallback)
        return;
    // Works on a copy, so the flag does not pile up in attributeFlags over repeated publishing.
    QJsonArray flags = attributeFlags;
    if (unequal)
        flags.append("unequal");
    attributeObject["_flags"] = flags;
    attributeCallback("Flags", attributeObject);
}

// Five bindings add 3 to the count. A second write before any echo adds another 3 but keeps the
// first start time.
void ActionGroup::AddHold()
{
    const int32_t count = static_cast<int32_t>(bindings.size());
    if (holdCount == 0)
        holdStart = ActionGroupClock::Now();
    // Enough echoes for a majority of the bindings.
    holdCount += count / 2 + 1;
}

// The hold goes up before the rule writes, so an echo that comes back during the write already
// counts against it. The group's own value is not set here; it follows from the bindings at a
// later fold.
bool ActionGroup::SetValue(const QString& newValue)
{
    AddHold();
    bool republish = false;
    const bool result = outputRule->SetValue(newValue, bindings, republish);
    if (republish) {
        PublishValue();
        PublishAttributes();
    }
    return result;
}

// Handed to each binding as its callback. Does no folding itself, so a burst of updates between
// two ticks costs one fold.
void ActionGroup::OnBindingUpdated()
{
    changed = true;
    if (holdCount > 0)
        --holdCount;
    lastChange = ActionGroupClock::Now();
}

bool ActionGroup::Bump(int32_t steps)
{
    if (outputRule->HasCustomBumpBehavior())
        return outputRule->Bump(steps, bindings);
    bool all = true;
    // The call stands left of the &&, so the remaining bindings are still bumped after one has
    // failed.
    for (const auto& [key, binding] : bindings)
        all = binding->Bump(steps) && all;
    return all;
}

bool ActionGroup::GetAttributeInfo(QJsonObject& attributeInfo)
{
    if (!attributeRule->ApplyRule(attributeInfo, bindings))
        attributeInfo["quentaInfo"] = Placeholder();
    // Shown only once the difference is no longer pending, so a query does not run ahead of the
    // attribute callback.
    if (unequal && !unequalPending && attributeInfo.value("quentaInfo").isObject()) {
        QJsonObject info = attributeInfo.value("quentaInfo").toObject();
        if (info.value("_flags").isArray()) {
            QJsonArray flags = info.value("_flags").toArray();
            flags.append("unequal");
            // Qt's JSON types are values: the changed copies have to be stored back, the flags
            // into info and info into the result.
            info["_flags"] = flags;
            attributeInfo["quentaInfo"] = info;
        }
    }
    return true;
}

// Refused parameters are skipped and the rest still added. A wrong format is reported in failures,
// which may be null; a duplicate is only logged.
void ActionGroup::AddParameters(const std::vector<ParameterIdentifier>& identifiers, QJsonArray* failures)
{
    std::vector<ParameterListener*> added;
    for (const ParameterIdentifier& parameter : identifiers) {
        // Built only for a refusal's message: a group's members are added by the hundred.
        const auto parameterText = [&parameter] {
            return parameter.deviceGuid + " : " + parameter.path + " : " + parameter.format;
        };
        if (parameter.format != identifier.format) {
            const QString message = "Error occurred while adding " + parameterText() + " to Action Group " +
                                    Describe() + ", formats don't match";
            CAS_LOG(Warning, "ActionGroup::AddParameters", message.toStdString());
            if (failures)
                failures->append(QJsonObject{
                    {"parameter", IdentifierObject(parameter.deviceGuid, parameter.path, parameter.format)},
                    {"actiongroup", IdentifierObject(identifier.deviceGuid, identifier.path, identifier.format)},
                    {"message", message}});
            continue;
        }
        // One search: where the key is, or where it goes.
        const auto place = bindings.lower_bound(parameter.key);
        // Also catches a parameter named twice in one call, as the first one is in the table by
        // then.
        if (place != bindings.end() && place->first == parameter.key) {
            CAS_LOG(Warning, "ActionGroup::AddParameters",
                    ("Attempted to add binding which already exists " + parameterText() + " to Action Group " +
                     Describe() + ", skipping")
                        .toStdString());
            continue;
        }
        std::unique_ptr<ActionGroupBinding> binding = CreateBinding(parameter);
        added.push_back(binding.get());
        bindings.emplace_hint(place, parameter.key, std::move(binding));
    }
    // The flags come from the first binding: read again only when another binding is first, not
    // for every parameter added one by one (each read asks the model for the parameter's details).
    if (!bindings.empty() && bindings.begin()->first != attributeSource) {
        QJsonObject fresh;
        // When the rule fails, attributeSource stays as it was, so the next call tries again.
        if (attributeRule->ApplyRule(fresh, bindings)) {
            attributeSource = bindings.begin()->first;
            const QJsonValue info = fresh.value("quentaInfo");
            if (info.isObject() && info.toObject().value("_flags").isArray())
                attributeFlags = info.toObject().value("_flags").toArray();
        }
    }
    subscriptions.SubscribeParameters(added, failures);
}

// Looks up, unsubscribes, then erases, in that order: the engine is given pointers to bindings
// that the table owns.
void ActionGroup::RemoveParameters(const std::vector<ParameterIdentifier>& identifiers, QJsonArray* failures)
{
    std::vector<BindingTable::iterator> places;
    places.reserve(identifiers.size());
    for (const ParameterIdentifier& parameter : identifiers) {
        const auto binding = bindings.find(parameter.key);
        if (binding == bindings.end()) {
            CAS_LOG(Warning, "ActionGroup::RemoveParameters",
                    ("Attempted to remove binding which doesn't exist " + parameter.deviceGuid + " : " +
                     parameter.path + " : " + parameter.format + " from Action Group " + Describe() + ", skipping")
                        .toStdString());
            continue;
        }
        places.push_back(binding);
    }
    // One binding named twice is still removed once, where it was first named. Names seldom
    // repeat: one sort of the bindings found tells, instead of a table filled entry by entry.
    std::vector<const ActionGroupBinding*> sorted;
    sorted.reserve(places.size());
    for (const BindingTable::iterator& place : places)
        sorted.push_back(place->second.get());
    std::sort(sorted.begin(), sorted.end());
    // A binding named twice would otherwise be erased twice through the same place. Sorting puts
    // equal pointers side by side: a, b, a becomes a, a, b.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        std::unordered_set<const ActionGroupBinding*> named;
        // insert reports false for a binding seen before, so its first place stays and the order
        // is kept.
        std::erase_if(places, [&named](const BindingTable::iterator& place) {
            return !named.insert(place->second.get()).second;
        });
    }
    std::vector<ParameterListener*> found;
    found.reserve(places.size());
    for (const BindingTable::iterator& place : places)
        found.push_back(place->second.get());
    std::vector<QString> removedKeys;
    subscriptions.RemoveSubscriptions(found, removedKeys, failures);
    // By the places found: the unsubscribing leaves the table as it was.
    for (const BindingTable::iterator& place : places)
        bindings.erase(place);
    changed = true;
    if (holdCount > 0)
        --holdCount;
    lastChange = ActionGroupClock::Now();
    // An emptied group falls back to the default at once instead of waiting for a tick.
    if (bindings.empty() && value != GetDefaultValue()) {
        value = GetDefaultValue();
        PublishValue();
    }
}

// Ends the subscriptions only; the bindings themselves stay in the table.
void ActionGroup::ClearBindings()
{
    // All of them in one call: a group deleted with a structure edit holds a binding per speaker.
    std::vector<ParameterListener*> listeners;
    listeners.reserve(bindings.size());
    for (const auto& [key, binding] : bindings)
        listeners.push_back(binding.get());
    std::vector<ParameterListener*> failed;
    subscriptions.DropSubscriptions(listeners, failed);
    if (failed.empty())
        return;
    // The group's part of the line once: a refusing model refuses every binding of the group.
    const std::string group =
        (" during destruction of AG " + identifier.deviceGuid + ":" + identifier.path + ":" + identifier.format)
            .toStdString();
    for (const ParameterListener* binding : failed)
        CAS_LOG(Warning, "ActionGroup::ClearBindings",
                "Unable to unsubscribe from binding " + binding->GetIdentifier().key.toStdString() + group);
}

void ActionGroup::PrintBindings() const
{
    for (const auto& [key, binding] : bindings)
        CAS_LOG(Debug, "ActionGroup::PrintBindings", key.toStdString());
}

// A new follower gets the current value at once; an earlier callback is replaced with a warning.
void ActionGroup::SetValueCallback(const ValueCallback& callback)
{
    if (hasValueCallback)
        CAS_LOG(Warning, "ActionGroup::SetValueCallback",
                ("Replaced value callback binding for Action Group: " + Describe()).toStdString());
    valueCallback = callback;
    hasValueCallback = true;
    PublishValue();
}

void ActionGroup::DeleteValueCallback()
{
    if (!hasValueCallback)
        CAS_LOG(
            Warning, "ActionGroup::DeleteValueCallback",
            ("Attempted to delete non-existent value callback binding for Action Group: " + Describe()).toStdString());
    valueCallback = nullptr;
    hasValueCallback = false;
}

// Unlike the value callback, this one is not called on being set; it hears of the next published
// attributes.
void ActionGroup::SetAttributeCallback(const AttributeCallback& callback)
{
    if (hasAttributeCallback)
        CAS_LOG(Warning, "ActionGroup::SetAttributeCallback",
                ("Replaced attribute callback binding for Action Group: " + Describe()).toStdString());
    attributeCallback = callback;
    hasAttributeCallback = true;
}

void ActionGroup::DeleteAttributeCallback()
{
    if (!hasAttributeCallback)
        CAS_LOG(Warning, "ActionGroup::DeleteAttributeCallback",
                ("Attempted to delete non-existent attribute callback binding for Action Group: " + Describe())
                    .toStdString());
    attributeCallback = nullptr;
    hasAttributeCallback = false;
}

// ---------------------------------------------------------------- the two kinds

StringActionGroup::StringActionGroup(std::unique_ptr<IModelInterface>& modelSlot,
                                     ParameterSubscriptionEngine& subscriptions, InternalEventBus& bus,
                                     ParameterIdentifier identifier, std::unique_ptr<StringInputRule> inputRule,
                                     std::unique_ptr<OutputRule> outputRule,
                                     std::unique_ptr<AttributeRule> attributeRule, bool checkUnequal)
    : ActionGroup(modelSlot, subscriptions, bus, std::move(identifier), std::move(outputRule), std::move(attributeRule),
                  checkUnequal, QString()),
      inputRule(std::move(inputRule))
{}

StringActionGroup::~StringActionGroup() = default;

QString StringActionGroup::ComputeValue()
{
    std::vector<StringActionGroupBinding*> sequence;
    sequence.reserve(bindings.size());
    // The cast holds because this class's CreateBinding makes the bindings of the table. The rule
    // gets them in key order.
    for (const auto& [key, binding] : bindings)
        sequence.push_back(static_cast<StringActionGroupBinding*>(binding.get()));
    return inputRule->ApplyRule(sequence);
}

std::unique_ptr<ActionGroupBinding> StringActionGroup::CreateBinding(const ParameterIdentifier& parameter)
{
    // The callback captures this group's address, so the group must stay in place while its
    // bindings can report.
    return std::make_unique<StringActionGroupBinding>(modelSlot, parameter, [this] { OnBindingUpdated(); });
}

NumericActionGroup::NumericActionGroup(std::unique_ptr<IModelInterface>& modelSlot,
                                       ParameterSubscriptionEngine& subscriptions, InternalEventBus& bus,
                                       ParameterIdentifier identifier, std::unique_ptr<NumericInputRule> inputRule,
                                       std::unique_ptr<OutputRule> outputRule,
                                       std::unique_ptr<AttributeRule> attributeRule, bool checkUnequal)
    : ActionGroup(modelSlot, subscriptions, bus, std::move(identifier), std::move(outputRule), std::move(attributeRule),
                  checkUnequal, QStringLiteral("0")),
      inputRule(std::move(inputRule))
{}

NumericActionGroup::~NumericActionGroup() = default;

QString NumericActionGroup::ComputeValue()
{
    std::vector<NumericActionGroupBinding*> sequence;
    sequence.reserve(bindings.size());
    for (const auto& [key, binding] : bindings)
        sequence.push_back(static_cast<NumericActionGroupBinding*>(binding.get()));
    // The largest double needs a sign, 309 digits, the point and six decimals: 317 characters and
    // a terminator.
    char text[400]; // room for the widest double in fixed notation
    // Writes six decimals even for a whole number, so a computed zero differs as text from the
    // default "0".
    std::snprintf(text, sizeof text, "%f", inputRule->ApplyRule(sequence));
    return QString::fromLatin1(text);
}

std::unique_ptr<ActionGroupBinding> NumericActionGroup::CreateBinding(const ParameterIdentifier& parameter)
{
    return std::make_unique<NumericActionGroupBinding>(modelSlot, parameter, [this] { OnBindingUpdated(); });
}
