#pragma once

#include "actiongroupbinding.h"
#include "rules.h"

#include "modelcontract/interfaces/valuecallback.h"

#include "controlapi/parameters/iparametersource.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class InternalEventBus;
class ParameterSubscriptionEngine;

// A virtual parameter standing for many device parameters: reading folds the bindings' values with
// the input rule, setting and bumping spread through the output rule. The executor owns it and
// drives it once per tick; every call on the message-processing thread.
class ActionGroup {
public:
    virtual ~ActionGroup();
    ActionGroup(const ActionGroup&) = delete;
    ActionGroup& operator=(const ActionGroup&) = delete;

    // Per tick: drops an expired hold, then, when a binding reported and no set awaits its echoes,
    // computes and publishes the value. Never throws.
    void Recalculate();
    // Per tick: publishes an "unequal" change once it has settled.
    void PublishPendingAttributes();

    // Refusals and subscription failures go to `failures`; none is built when it is null, and the
    // subscriptions may then wait for the engine's subscribe batch.
    void AddParameters(const std::vector<ParameterIdentifier>& identifiers, QJsonArray* failures);
    // Failures of the unsubscribing go to `failures`; none is built when it is null.
    void RemoveParameters(const std::vector<ParameterIdentifier>& identifiers, QJsonArray* failures);
    void ClearBindings();
    bool SetValue(const QString& value);
    QString GetValue() const { return value; }
    bool Bump(int32_t steps);
    bool GetAttributeInfo(QJsonObject& attributeInfo);
    int GetBindingCount() const { return static_cast<int>(bindings.size()); }
    bool ChecksUnequal() const { return checkUnequal; }
    bool HasBinding(const QString& key) const { return bindings.count(key) != 0; }
    const BindingTable& GetBindings() const { return bindings; }
    void PrintBindings() const;

    void SetValueCallback(const ValueCallback& callback);
    void DeleteValueCallback();
    void SetAttributeCallback(const AttributeCallback& callback);
    void DeleteAttributeCallback();
    void OnBindingUpdated();

    // Nothing for a tick to do: no report to fold, no hold to time, no flag to publish.
    bool IsIdle() const { return !changed && holdCount == 0 && !unequalPending; }
    int32_t GetHoldCount() const { return holdCount; }
    bool IsUnequal() const { return unequal; }
    const ParameterIdentifier& GetIdentifier() const { return identifier; }

protected:
    // `modelSlot`: where the bindings reach their devices (the control API server's model slot);
    // `subscriptions`: what the bindings subscribe through; `bus`: where the group's deletion is
    // announced. All outlive the group.
    ActionGroup(std::unique_ptr<IModelInterface>& modelSlot, ParameterSubscriptionEngine& subscriptions,
                InternalEventBus& bus, ParameterIdentifier identifier, std::unique_ptr<OutputRule> outputRule,
                std::unique_ptr<AttributeRule> attributeRule, bool checkUnequal, QString defaultValue);

    virtual QString ComputeValue() = 0;
    virtual std::unique_ptr<ActionGroupBinding> CreateBinding(const ParameterIdentifier& identifier) = 0;
    QString GetDefaultValue() const { return defaultValue; }

private:
    void EvaluateHoldClear();
    void EvaluateUnequal();
    void AddHold();
    void PublishValue();
    void PublishAttributes();
    QString Describe() const;

protected:
    std::unique_ptr<IModelInterface>& modelSlot;

private:
    ParameterSubscriptionEngine& subscriptions;
    InternalEventBus& bus;

private:
    ParameterIdentifier identifier;
    QString defaultValue;
    QString value;
    QJsonObject attributeObject;
    QJsonArray attributeFlags;
    QString attributeSource; // the binding the flags were read from
    ValueCallback valueCallback;
    AttributeCallback attributeCallback;
    bool hasValueCallback = false;
    bool hasAttributeCallback = false;
    bool unequal = false;
    bool changed = false;
    int32_t holdCount = 0;
    int64_t holdStart = 0;
    bool unequalPending = false;
    int64_t lastChange = 0;
    bool folded = false;  // since the group was made
    int64_t lastFold = 0; // when it was last folded
    bool lastPublishedUnequal = false;
    bool checkUnequal;
    std::unique_ptr<OutputRule> outputRule;
    std::unique_ptr<AttributeRule> attributeRule;

protected:
    BindingTable bindings;
};

class StringActionGroup : public ActionGroup {
public:
    StringActionGroup(std::unique_ptr<IModelInterface>& modelSlot, ParameterSubscriptionEngine& subscriptions,
                      InternalEventBus& bus, ParameterIdentifier identifier, std::unique_ptr<StringInputRule> inputRule,
                      std::unique_ptr<OutputRule> outputRule, std::unique_ptr<AttributeRule> attributeRule,
                      bool checkUnequal);
    ~StringActionGroup() override;

private:
    QString ComputeValue() override;
    std::unique_ptr<ActionGroupBinding> CreateBinding(const ParameterIdentifier& identifier) override;
    std::unique_ptr<StringInputRule> inputRule;
};

class NumericActionGroup : public ActionGroup {
public:
    NumericActionGroup(std::unique_ptr<IModelInterface>& modelSlot, ParameterSubscriptionEngine& subscriptions,
                       InternalEventBus& bus, ParameterIdentifier identifier,
                       std::unique_ptr<NumericInputRule> inputRule, std::unique_ptr<OutputRule> outputRule,
                       std::unique_ptr<AttributeRule> attributeRule, bool checkUnequal);
    ~NumericActionGroup() override;

private:
    QString ComputeValue() override;
    std::unique_ptr<ActionGroupBinding> CreateBinding(const ParameterIdentifier& identifier) override;
    std::unique_ptr<NumericInputRule> inputRule;
};
