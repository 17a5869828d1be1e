#pragma once

#include "rules.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <unordered_map>

class ActionGroupBinding;

// Drives the gain or delay contributions of a contribution group: a set or bump goes to every
// bound device in milliseconds (or dB) only when each contribution stays inside its own limits
// and each device total inside the total limits; one refusal refuses the whole change and is
// pushed to the page. Owned by its action group; message-processing thread only.
class ContributionLimitOutputRule : public OutputRule {
public:
    explicit ContributionLimitOutputRule(const QJsonObject& ruleOptions);

    bool SetValue(const QString& value, const BindingTable& bindings, bool& republishValue) override;
    bool HasCustomBumpBehavior() const override { return true; }
    bool Bump(int32_t steps, const BindingTable& bindings) override;

    bool GetIndividualValueLimits(double& minimum, double& maximum, bool widen) const;
    double GetPrimaryUnitBumpStepSize() const;
    bool ValueChangeWouldExceedIndividualLimits(double newValue, bool widen) const;
    bool IsNewValueWithinLimits(const ActionGroupBinding& binding, double newPrimaryValue, bool widen) const;
    void ClearCachedValues();

    // Bumps closer together than this reuse what the rule itself wrote, since the devices may not
    // have reported it back yet.
    static constexpr int64_t BumpCacheMs = 700;
    // Candidates tried when a distance step shows no change after the round trip through ms.
    static constexpr int MaxBumpCandidates = 10;
    // A bump of more steps is taken as this many; each step less is one more try when it does not fit.
    static constexpr int32_t MaxBumpSteps = 100000;

private:
    bool SetValueInternal(const QString& value, const BindingTable& bindings, bool& republishValue);

    int32_t type = -1;
    std::unordered_map<QString, double> guidToLastPrimaryValueMap;
    std::unordered_map<QString, double> guidToLastTotalValueMap;
    int64_t lastBumpTime = 0;
};

// Drives the on/off partners of a contribution group, refusing a switch that would take a device
// total out of its limits. Owned by its action group; message-processing thread only.
class ContributionGroupEnableOutputRule : public OutputRule {
public:
    explicit ContributionGroupEnableOutputRule(const QJsonObject& ruleOptions);

    // A text that is neither "true", "false" nor a number raises std::invalid_argument (or
    // std::out_of_range), left to the caller.
    bool SetValue(const QString& value, const BindingTable& bindings, bool& republishValue) override;

    bool IsNewEnabledStateWithinLimits(const ActionGroupBinding& binding, bool newEnabled) const;

private:
    int32_t type = -1;
};
