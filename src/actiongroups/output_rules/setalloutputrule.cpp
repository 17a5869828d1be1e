/*
 * Writes one value to a whole group, reads attributes from its first binding, and fails bumps not
 * overridden.
 */
#include "setalloutputrule.h"

#include "actiongroupbinding.h"

#include <QtGlobal>

bool OutputRule::Bump(int32_t, const BindingTable&)
{
    qCritical("HasCustomBumpBehavior() set to true, but Bump() not overridden");
    return false;
}

bool SetAllOutputRule::SetValue(const QString& value, const BindingTable& bindings, bool&)
{
    bool all = true;
    // The write stands left of && so that an earlier failure does not skip it.
    for (const auto& [key, binding] : bindings)
        all = binding->SetValue(value) && all;
    return all;
}

bool ArbitraryAttributeRule::ApplyRule(QJsonObject& attributeInfo, const BindingTable& bindings)
{
    if (bindings.empty())
        return false;
    return bindings.begin()->second->GetAttributeInfo(attributeInfo);
}
