#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ActionGroupBinding;
class NumericActionGroupBinding;
class StringActionGroupBinding;

// A group's bindings by binding key. Ordered, so every rule sees the bindings in one stable order.
using BindingTable = std::map<QString, std::unique_ptr<ActionGroupBinding>>;

// Folds the bindings' values into the group's value. Rules hold no state between evaluations.
class InputRule {
public:
    virtual ~InputRule() = default;
};

class NumericInputRule : public virtual InputRule {
public:
    virtual double ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const = 0;
};

class StringInputRule : public virtual InputRule {
public:
    // May read the devices; a reading that fails raises std::invalid_argument or std::out_of_range.
    virtual QString ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const = 0;
};

// Carries a set or bump of the group onto its bindings.
class OutputRule {
public:
    virtual ~OutputRule() = default;
    // Writes the value through the bindings; true when every write succeeded.
    virtual bool SetValue(const QString& value, const BindingTable& bindings, bool& republishValue) = 0;
    virtual bool HasCustomBumpBehavior() const { return false; }
    // Reached only through a rule that claims a custom bump without giving one.
    virtual bool Bump(int32_t steps, const BindingTable& bindings);
};

// Describes the group as a parameter.
class AttributeRule {
public:
    virtual ~AttributeRule() = default;
    virtual bool ApplyRule(QJsonObject& attributeInfo, const BindingTable& bindings) = 0;
};
