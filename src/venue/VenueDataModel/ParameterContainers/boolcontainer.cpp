/*
 * Keeps one flag and its default for a venue node; a write, a non-zero step or a reset stores the
 * new flag before notifying, so callbacks are handed the changed value.
 */
#include "VenueDataModel/ParameterContainers/boolcontainer.h"

BoolContainer::BoolContainer(std::string path, bool defaultValue, std::string parentName, std::string parentClassName)
    : ParamContainer(std::move(path), std::move(parentName), std::move(parentClassName)),
      value(defaultValue),
      defaultValue(defaultValue)
{}

void BoolContainer::SetValue(const std::string& text, int32_t)
{
    // "1", "True" and "TRUE" are false: the web page writes exactly "true".
    value = text == "true";
    NotifySubscribers();
}

std::string BoolContainer::GetValue(int32_t) const
{
    return value ? "true" : "false";
}

void BoolContainer::BumpValue(int32_t steps)
{
    // Leaving here also skips the notification, so a step of 0 is silent.
    if (steps == 0)
        return;
    value = true;
    NotifySubscribers();
}

void BoolContainer::ResetToDefault()
{
    value = defaultValue;
    NotifySubscribers();
}

QString BoolContainer::ClassText() const
{
    return QStringLiteral("boolean");
}

QString BoolContainer::DefaultText() const
{
    // The default goes out as "1" or "0", while the value and both limits use "false" and "true".
    return defaultValue ? QStringLiteral("1") : QStringLiteral("0");
}

QString BoolContainer::MinText() const
{
    return QStringLiteral("false");
}

QString BoolContainer::MaxText() const
{
    return QStringLiteral("true");
}
