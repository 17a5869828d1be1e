#pragma once

#include "rules.h"

#include <QJsonObject>

#include <cstdint>
#include <memory>

// Makes rules from their type codes; none (logged) for a code the form does not offer. Stateless.
class RuleFactory {
public:
    std::unique_ptr<NumericInputRule> CreateNumericInputRule(int32_t type, const QJsonObject& ruleOptions) const;
    std::unique_ptr<StringInputRule> CreateStringInputRule(int32_t type, const QJsonObject& ruleOptions) const;
    std::unique_ptr<OutputRule> CreateOutputRule(int32_t type, const QJsonObject& ruleOptions) const;
    std::unique_ptr<AttributeRule> CreateAttributeRule(int32_t type) const;
};
