#pragma once

#include "rules.h"

// Writes the one value to every binding, each in its own format.
class SetAllOutputRule : public OutputRule {
public:
    // Tries every binding; true only when every write succeeded.
    bool SetValue(const QString& value, const BindingTable& bindings, bool& republishValue) override;
};

// Describes the group as its first binding's parameter; false without bindings.
class ArbitraryAttributeRule : public AttributeRule {
public:
    bool ApplyRule(QJsonObject& attributeInfo, const BindingTable& bindings) override;
};
