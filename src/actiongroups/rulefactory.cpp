/*
 * Turns a numeric type code into a newly made rule that the caller owns. Numeric and string input
 * rules share one numbering, but each method accepts only codes whose class implements its
 * interface; output and attribute rules have numberings of their own. A code outside the accepted
 * set is logged and yields a null pointer, so the result must be tested before use.
 */
#include "rulefactory.h"

#include "input_rules/inputrules.h"
#include "output_rules/contributionrules.h"
#include "output_rules/setalloutputrule.h"

#include "controlapi/caslogging.h"

#include <string>

namespace {
void Refuse(const char* function, const char* text, int32_t type)
{
    CAS_LOG(Debug, function, text + std::to_string(type));
}
} // namespace

std::unique_ptr<NumericInputRule> RuleFactory::CreateNumericInputRule(int32_t type,
                                                                      const QJsonObject& ruleOptions) const
{
    switch (type) {
    case 0:
        return std::make_unique<AverageInputRule>();
    case 1:
        return std::make_unique<ModeInputRule>();
    case 2:
        return std::make_unique<MaxInputRule>(ruleOptions);
    case 4:
        return std::make_unique<VoltageInputRule>();
    case 5:
        return std::make_unique<OrInputRule>();
    case 6:
        return std::make_unique<AndInputRule>();
    case 7:
        return std::make_unique<DNFInputRule>();
    // Code 3 ends up here: EqualInputRule folds text only and has no numeric form.
    default:
        Refuse("RuleFactory::CreateNumericInputRule", "Attempted to create invalid numeric input rule of type: ", type);
        return nullptr;
    }
}

std::unique_ptr<StringInputRule> RuleFactory::CreateStringInputRule(int32_t type, const QJsonObject& ruleOptions) const
{
    // Codes 0, 5, 6 and 7 are absent because their classes implement NumericInputRule alone.
    switch (type) {
    case 1:
        return std::make_unique<ModeInputRule>();
    case 2:
        return std::make_unique<MaxInputRule>(ruleOptions);
    case 3:
        return std::make_unique<EqualInputRule>(ruleOptions);
    case 4:
        return std::make_unique<VoltageInputRule>();
    default:
        Refuse("RuleFactory::CreateStringInputRule", "Attempted to create invalid string input rule of type: ", type);
        return nullptr;
    }
}

std::unique_ptr<OutputRule> RuleFactory::CreateOutputRule(int32_t type, const QJsonObject& ruleOptions) const
{
    // The options reach only the two contribution rules, whose constructors look up the group type
    // in them; code 0 ignores them.
    switch (type) {
    case 0:
        return std::make_unique<SetAllOutputRule>();
    case 1:
        return std::make_unique<ContributionLimitOutputRule>(ruleOptions);
    case 2:
        return std::make_unique<ContributionGroupEnableOutputRule>(ruleOptions);
    default:
        Refuse("RuleFactory::CreateOutputRule", "Attempted to create invalid output rule of type: ", type);
        return nullptr;
    }
}

std::unique_ptr<AttributeRule> RuleFactory::CreateAttributeRule(int32_t type) const
{
    if (type == 0)
        return std::make_unique<ArbitraryAttributeRule>();
    Refuse("RuleFactory::CreateAttributeRule", "Attempted to create invalid attribute rule of type: ", type);
    return nullptr;
}
