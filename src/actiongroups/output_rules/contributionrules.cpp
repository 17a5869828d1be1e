/*
 * Applies sets, bumps and on/off switches to a group of contributions in two passes: the first
 * converts and checks all bindings, the second writes, so a refusal comes before the second pass
 * has begun. Limits are tested and values written in the primary unit, while a bump starts from
 * the number in the unit on display. The limit rule keeps, per device guid, the value and total
 * left by its last bump. IsNewValueWithinLimits prefers these to a fresh read; a bump renews them
 * and a set drops them.
 */
#include "contributionrules.h"

#include "actiongroupbinding.h"
#include "actiongroupclock.h"
#include "contributiongrouputils.h"
#include "outofrangepush.h"

#include "controlapi/caslogging.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace CGU = ContributionGroupUtils;

namespace {

constexpr char LimitRule[] = "ContributionLimitOutputRule::";

void Log(CASLogging::LogLevel level, const char* function, const std::string& message)
{
    const std::string caller = std::string(LimitRule) + function;
    CASLogging::Log(level, message, caller.c_str(), __LINE__, __FILE__);
}

// Returns the type code for the option's name, or -1 after handing the name to the callback, which
// lets each rule log in its own way. A missing or non-text option arrives as an empty name.
int32_t TypeOption(const QJsonObject& ruleOptions, const std::function<void(const QString&)>& unknown)
{
    const QString name = ruleOptions.value("contribution_group_type").toString();
    if (const std::optional<int32_t> type = CGU::TypeFromName(name))
        return *type;
    unknown(name);
    return -1;
}

// Through the binding's model, to the binding's device.
bool WriteNumber(const ActionGroupBinding& binding, const QString& path, double value)
{
    IModelInterface* model = binding.GetModel();
    const QString guid = binding.GetGuid();
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return model && !path.isEmpty() && model->SetParameter(guid.toStdString(), path.toStdString(), text, "number");
}

} // namespace

// ---------------------------------------------------------------- contribution limit

ContributionLimitOutputRule::ContributionLimitOutputRule(const QJsonObject& ruleOptions)
{
    type = TypeOption(ruleOptions, [](const QString& name) {
        Log(CASLogging::Critical, "ContributionLimitOutputRule",
            "ContributionLimitOutputRule failed with unhandled group type: " + name.toStdString());
    });
}

bool ContributionLimitOutputRule::SetValue(const QString& value, const BindingTable& bindings, bool& republishValue)
{
    return SetValueInternal(value, bindings, republishValue);
}

// The limits are in the primary unit whichever delay type is shown, so a value must be converted
// before it is tested. Widening moves both ends out by 0.001: a gain then passes from -120.001 to
// 120.001, a delay from -0.001 to 2000.001.
bool ContributionLimitOutputRule::GetIndividualValueLimits(double& minimum, double& maximum, bool widen) const
{
    const double extra = widen ? 0.001 : 0;
    if (type == static_cast<int32_t>(ContributionGroupType::GAIN)) {
        minimum = -120 - extra;
        maximum = 120 + extra;
        return true;
    }
    // The range test relies on the delay codes standing together in the enum: a code added between
    // DELAY_MS and DELAY_FEET would take the delay limits here and the delay step in
    // GetPrimaryUnitBumpStepSize.
    if (type >= static_cast<int32_t>(ContributionGroupType::DELAY_MS) &&
        type <= static_cast<int32_t>(ContributionGroupType::DELAY_FEET)) {
        minimum = 0 - extra;
        maximum = 2000 + extra;
        return true;
    }
    Log(CASLogging::Critical, "GetIndividualValueLimits", "GetIndividualValueLimits() failed for group type");
    return false;
}

double ContributionLimitOutputRule::GetPrimaryUnitBumpStepSize() const
{
    if (type == static_cast<int32_t>(ContributionGroupType::GAIN))
        return 0.1;
    if (type >= static_cast<int32_t>(ContributionGroupType::DELAY_MS) &&
        type <= static_cast<int32_t>(ContributionGroupType::DELAY_FEET))
        return 0.01;
    Log(CASLogging::Critical, "GetPrimaryUnitBumpStepSize", "GetPrimaryUnitBumpStepSize() failed for group");
    return 0;
}

bool ContributionLimitOutputRule::ValueChangeWouldExceedIndividualLimits(double newValue, bool widen) const
{
    double minimum = 0;
    double maximum = 0;
    if (!GetIndividualValueLimits(minimum, maximum, widen)) {
        Log(CASLogging::Critical, "ValueChangeWouldExceedIndividualLimits",
            "ValueChangeWouldExceedIndividualLimits() failed to get limits");
        return false;
    }
    return newValue < minimum || newValue > maximum;
}

// Checks the contribution's own range first, then the device total that would follow from the
// change. Only the difference counts for the total: moving from 4 to 6.5 asks whether it can take
// 2.5 more. Both starting points come from the last bump if the cache holds this guid, otherwise
// from the model.
bool ContributionLimitOutputRule::IsNewValueWithinLimits(const ActionGroupBinding& binding, double newPrimaryValue,
                                                         bool widen) const
{
    const QString guid = binding.GetGuid();
    const auto lastValue = guidToLastPrimaryValueMap.find(guid);
    const double current = lastValue != guidToLastPrimaryValueMap.end()
                               ? lastValue->second
                               : CGU::GetBindingValueInPrimaryUnit(type, binding);
    if (ValueChangeWouldExceedIndividualLimits(newPrimaryValue, widen))
        return false;
    // A contribution that is off does not count toward the total.
    if (!CGU::IsBindingParameterEnabled(type, binding))
        return true;
    const double change = newPrimaryValue - current;
    // The cached total already contains the earlier bumps' changes, so it must be paired with the
    // cached value; mixing one of them with a model read could count a bump twice or not at all.
    const auto lastTotal = guidToLastTotalValueMap.find(guid);
    if (lastTotal != guidToLastTotalValueMap.end())
        return !CGU::ValueChangeWouldExceedLimits(type, change, lastTotal->second);
    return !CGU::ValueChangeWouldExceedLimits(type, binding.GetModel(), guid, change);
}

void ContributionLimitOutputRule::ClearCachedValues()
{
    guidToLastPrimaryValueMap.clear();
    guidToLastTotalValueMap.clear();
    lastBumpTime = 0;
}

bool ContributionLimitOutputRule::SetValueInternal(const QString& value, const BindingTable& bindings,
                                                   bool& republishValue)
{
    if (bindings.empty())
        return true;
    const ActionGroupBinding& first = *bindings.begin()->second;
    IModelInterface* model = first.GetModel();
    double number = 0;
    // The first binding's model turns the text into one number, taken for the whole group in the
    // unit on display. If that fails, the cache stays as it was.
    if (!model || !model->SetParameterChecked(first.GetGuid().toStdString(), first.GetPath().toStdString(),
                                              value.toStdString(), number)) {
        Log(CASLogging::Critical, "SetValueInternal", "GetNumericValueFromString() failed");
        return false;
    }
    // Cleared before the checks below, so that they measure against what the models report and not
    // against what earlier bumps wrote.
    ClearCachedValues();

    std::unordered_map<QString, double> guidToPrimaryUnitValueMap;
    const bool primary = CGU::IsCurrentUnitPrimary(type);
    // This pass converts and checks without writing, because a later device may refuse what an
    // earlier one accepts. The conversion is made per device: where it depends on temperature, the
    // same distance can give different times.
    for (const auto& [key, binding] : bindings) {
        const QString guid = binding->GetGuid();
        // A device whose temperature cannot be read has no conversion: nothing is written.
        const std::optional<double> converted =
            CGU::GetValueInPrimaryUnit(type, number, binding->GetModel(), guid, true);
        if (!converted) {
            Log(CASLogging::Critical, "SetValueInternal",
                "SetValueInternal() failed to convert value for " + guid.toStdString());
            return false;
        }
        const double v = *converted;
        guidToPrimaryUnitValueMap[guid] = v;
        if (!IsNewValueWithinLimits(*binding, v, false)) {
            republishValue = true;
            OutOfRangePush::Publish(false, false);
            return false;
        }
        if (!republishValue && !primary) {
            // The device would show the number it already shows: the page must hear it again.
            const std::optional<double> shown =
                CGU::GetPrimaryUnitValueInCurrentUnit(type, v, binding->GetModel(), guid, true);
            if (shown && std::fabs(*shown - binding->GetNumericValue()) < 0.001)
                republishValue = true;
        }
    }

    bool ok = true;
    for (const auto& [key, binding] : bindings) {
        const auto found = guidToPrimaryUnitValueMap.find(binding->GetGuid());
        if (found == guidToPrimaryUnitValueMap.end()) {
            Log(CASLogging::Critical, "SetValueInternal",
                "SetValueInternal() failed with guidToPrimaryUnitValueMap missing value");
            ok = false;
            continue;
        }
        // The path is the one of the primary unit, which can differ from the binding's own, since
        // the value was converted to that unit.
        if (!WriteNumber(*binding, CGU::GetBindingPathInPrimaryUnit(type, *binding), found->second)) {
            Log(CASLogging::Critical, "SetValueInternal", "SetValueInternal() failed to set value");
            ok = false;
        }
    }
    return ok;
}

bool ContributionLimitOutputRule::Bump(int32_t steps, const BindingTable& bindings)
{
    if (bindings.empty())
        return true;
    QJsonObject attributeInfo;
    if (!bindings.begin()->second->GetAttributeInfo(attributeInfo)) {
        Log(CASLogging::Critical, "Bump", "Bump() failed to get attribute info.");
        return false;
    }
    const QJsonValue quentaInfo = attributeInfo.value("quentaInfo");
    if (!quentaInfo.isObject()) {
        Log(CASLogging::Critical, "Bump", "Bump() failed with missing quentaInfo.");
        return false;
    }
    const QJsonValue stepValue = quentaInfo.toObject().value("_step");
    if (stepValue.isUndefined()) {
        Log(CASLogging::Critical, "Bump", "Bump() failed with missing _step.");
        return false;
    }
    if (steps == 0) {
        Log(CASLogging::Warning, "Bump", "Bump() called with mult of 0.");
        return true;
    }
    steps = std::clamp(steps, -MaxBumpSteps, MaxBumpSteps);
    // The age runs from the last bump that got as far as writing, so bumps at 0, 500 and 1000 ms
    // keep sharing the cache although the last comes more than 700 ms after the first. After a
    // longer pause the models' values are used again.
    if (lastBumpTime != 0 && ActionGroupClock::Now() - lastBumpTime > BumpCacheMs)
        ClearCachedValues();
    const double step = stepValue.isDouble() ? stepValue.toDouble() : ConvertLeadingNumber(stepValue.toString());
    const bool primary = CGU::IsCurrentUnitPrimary(type);
    const double primaryStep = GetPrimaryUnitBumpStepSize();

    // A refused bump is tried again one step shorter, down to a single step, which is pushed.
    std::unordered_map<QString, double> guidToPrimaryUnitValueMap;
    // Each binding's value before the bump is the same at every retry: read once, when first needed.
    std::unordered_map<const void*, double> currents;
    // The count moves toward zero from either side: with a step of 0.5, three steps try changes of
    // 1.5, 1 and 0.5, and -3 steps try -1.5, -1 and -0.5. A refused try at one step returns below,
    // so the retries never reach zero.
    for (;; steps += steps > 0 ? -1 : 1) {
        guidToPrimaryUnitValueMap.clear();
        const double change = steps * step;
        // Keyed by the converted value before adjustment: devices whose conversion gives the same
        // number share one search and get the same target.
        std::map<double, double> adjusted;
        bool fits = true;
        for (const auto& [key, binding] : bindings) {
            const QString guid = binding->GetGuid();
            auto known = currents.find(binding.get());
            if (known == currents.end()) {
                double value = binding->GetNumericValue();
                if (const auto last = guidToLastPrimaryValueMap.find(guid); last != guidToLastPrimaryValueMap.end()) {
                    value = last->second;
                    if (!primary) {
                        const std::optional<double> shown =
                            CGU::GetPrimaryUnitValueInCurrentUnit(type, last->second, binding->GetModel(), guid, true);
                        if (!shown) {
                            Log(CASLogging::Critical, "Bump",
                                "Bump() failed to convert value for " + guid.toStdString());
                            return false;
                        }
                        value = *shown;
                    }
                }
                known = currents.emplace(binding.get(), value).first;
            }
            const double current = known->second;
            // The sum is rounded in the unit on display before it is converted, so the target
            // starts from a number at the type's precision.
            const std::optional<double> converted =
                CGU::GetValueInPrimaryUnit(type, CGU::GetValueRoundedForParameterPrecision(type, current + change),
                                           binding->GetModel(), guid, true);
            if (!converted) {
                Log(CASLogging::Critical, "Bump", "Bump() failed to convert value for " + guid.toStdString());
                return false;
            }
            double v = *converted;
            if (!primary) {
                if (const auto memo = adjusted.find(v); memo != adjusted.end()) {
                    v = memo->second;
                } else {
                    // Move on in ms steps until the device would show another distance.
                    const double direction = change > 0 ? 1 : -1;
                    std::optional<double> found;
                    // The search starts at the converted value itself and moves in the bump's
                    // direction. With v at 2.91 and a primary step of 0.01, the ten candidates run
                    // from 2.91 to 3.00. The first that shows a number more than 0.001 away from
                    // the current one is taken; without this, a small bump could round back to the
                    // number it started from.
                    for (int i = 0; i < MaxBumpCandidates && !found; ++i) {
                        const double candidate =
                            CGU::GetValueRoundedForParameterPrecision(type, v + direction * i * primaryStep);
                        const std::optional<double> shown =
                            CGU::GetPrimaryUnitValueInCurrentUnit(type, candidate, binding->GetModel(), guid, true);
                        if (shown && std::fabs(*shown - current) > 0.001)
                            found = candidate;
                    }
                    if (!found) {
                        Log(CASLogging::Critical, "Bump", "Bump() failed to find value that would increment number.");
                        return false;
                    }
                    adjusted[v] = *found;
                    v = *found;
                }
            }
            guidToPrimaryUnitValueMap[guid] = v;
            // Bumps are checked against the widened range, so a delay of 2000.0005 left by
            // rounding passes here where a set would refuse it. The check of the total is not
            // widened.
            if (!IsNewValueWithinLimits(*binding, v, true)) {
                fits = false;
                break;
            }
        }
        if (fits)
            break;
        // Only the shortest try is reported to the page; the longer ones fail silently. No target
        // has been written yet, and lastBumpTime stays as it is.
        if (steps == 1 || steps == -1) {
            OutOfRangePush::Publish(false, false);
            return false;
        }
    }

    bool ok = true;
    for (const auto& [key, binding] : bindings) {
        const QString guid = binding->GetGuid();
        const auto found = guidToPrimaryUnitValueMap.find(guid);
        if (found == guidToPrimaryUnitValueMap.end()) {
            Log(CASLogging::Critical, "Bump", "Bump() failed with guidToPrimaryUnitValueMap missing value");
            ok = false;
            continue;
        }
        const double v = found->second;
        // The starting value and total are taken before the write, as a model read afterwards
        // might already include the change. For a second binding on the same device the cached
        // value is by then the new one, so its difference is zero and the total is not moved
        // twice.
        const auto lastValue = guidToLastPrimaryValueMap.find(guid);
        const double before = lastValue != guidToLastPrimaryValueMap.end()
                                  ? lastValue->second
                                  : CGU::GetBindingValueInPrimaryUnit(type, *binding);
        std::optional<double> total;
        if (const auto lastTotal = guidToLastTotalValueMap.find(guid); lastTotal != guidToLastTotalValueMap.end()) {
            total = lastTotal->second;
        } else {
            double read = 0;
            if (CGU::GetCurrentTotalValues(type, binding->GetModel(), guid, read))
                total = read;
            else
                Log(CASLogging::Warning, "Bump", "Bump() failed to get current total values");
        }
        if (!WriteNumber(*binding, CGU::GetBindingPathInPrimaryUnit(type, *binding), v)) {
            Log(CASLogging::Critical, "Bump", "Bump() failed to set value");
            ok = false;
            continue;
        }
        // Without a total neither value is cached, which keeps the two maps holding the same
        // guids; the next bump reads this device again.
        if (!total)
            continue;
        // The total moves by the change alone: going from 10 to 12.5 with a total of 100 gives
        // 102.5.
        if (CGU::IsBindingParameterEnabled(type, *binding))
            total = CGU::GetValueRoundedForParameterPrecision(type, v - before + *total);
        guidToLastPrimaryValueMap[guid] = v;
        guidToLastTotalValueMap[guid] = *total;
    }
    lastBumpTime = ActionGroupClock::Now();
    return ok;
}

// ---------------------------------------------------------------- contribution group enable

ContributionGroupEnableOutputRule::ContributionGroupEnableOutputRule(const QJsonObject& ruleOptions)
{
    type = TypeOption(ruleOptions, [](const QString& name) {
        qCritical("ContributionGroupEnableOutputRule failed with unhandled group type: %s", qUtf8Printable(name));
    });
}

// Checks all bindings before writing to one of them. Text other than "true" or "false" is read as
// a number, where only zero means off: "0.0" switches off, "2" switches on. The bindings are then
// handed the text as it came, not the boolean.
bool ContributionGroupEnableOutputRule::SetValue(const QString& value, const BindingTable& bindings,
                                                 bool& republishValue)
{
    if (bindings.empty())
        return true;
    bool newEnabled = false;
    if (value == QLatin1String("true"))
        newEnabled = true;
    else if (value == QLatin1String("false"))
        newEnabled = false;
    else
        newEnabled = ConvertLeadingNumber(value) != 0;

    for (const auto& [key, binding] : bindings) {
        if (!IsNewEnabledStateWithinLimits(*binding, newEnabled)) {
            republishValue = true;
            OutOfRangePush::Publish(true, newEnabled);
            return false;
        }
    }
    bool ok = true;
    for (const auto& [key, binding] : bindings) {
        if (!binding->SetValue(value)) {
            qCritical("SetValueInternal() failed to set value");
            ok = false;
        }
    }
    return ok;
}

bool ContributionGroupEnableOutputRule::IsNewEnabledStateWithinLimits(const ActionGroupBinding& binding,
                                                                      bool newEnabled) const
{
    IModelInterface* model = binding.GetModel();
    std::string text;
    if (!model ||
        !model->GetParameter(binding.GetGuid().toStdString(), binding.GetPath().toStdString(), text, "number")) {
        qCritical("IsNewEnabledStateWithinLimits() failed to read current enabled state");
        return false;
    }
    double number = 0;
    // A text that is no number counts as on.
    const bool current = ParseLeadingNumber(QString::fromStdString(text), number) != NumberParse::Ok || number != 0;
    // No switch means no change to the total, so the present state can be repeated even where the
    // total leaves no room.
    if (current == newEnabled)
        return true;
    const QString valuePath = CGU::GetValuePathFromEnablePath(type, binding.GetPath());
    if (valuePath.isEmpty()) {
        qCritical("IsNewEnabledStateWithinLimits() failed to get value path");
        return false;
    }
    const std::optional<double> value = CGU::ReadNumber(binding.GetModel(), binding.GetGuid(), valuePath);
    if (!value) {
        qCritical("IsNewEnabledStateWithinLimits() failed to read value");
        return false;
    }
    // Switching on adds the whole contribution and switching off takes it away. A gain of -12 that
    // goes off therefore raises the total by 12, so switching off can be refused too.
    return !CGU::ValueChangeWouldExceedLimits(type, binding.GetModel(), binding.GetGuid(),
                                              newEnabled ? *value : -*value);
}
