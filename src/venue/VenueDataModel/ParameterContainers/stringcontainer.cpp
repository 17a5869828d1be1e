/*
 * Keeps a text unchanged in every format, together with its default and the class text given at
 * construction. Writes and resets notify the subscribers even when the text stays the same.
 */
#include "VenueDataModel/ParameterContainers/stringcontainer.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

// The value is declared before defaultValue and so copies the parameter before it is moved;
// swapping the two members would make it copy a moved-from text.
StringContainer::StringContainer(std::string path, std::string defaultValue, std::string parentName,
                                 std::string parentClassName, std::string classText)
    : ParamContainer(std::move(path), std::move(parentName), std::move(parentClassName)),
      value(defaultValue),
      defaultValue(std::move(defaultValue)),
      classText(std::move(classText))
{}

void StringContainer::SetValue(const std::string& text, int32_t)
{
    value = text;
    NotifySubscribers();
}

std::string StringContainer::GetValue(int32_t) const
{
    return value;
}

void StringContainer::BumpValue(int32_t)
{
    TAVRIN_LOG(Warning, "StringContainer::BumpValue",
               FormatLogMessage("Attempted to bump a string parameter {}", GetPath()));
}

void StringContainer::ResetToDefault()
{
    value = defaultValue;
    NotifySubscribers();
}

QString StringContainer::ClassText() const
{
    return QString::fromStdString(classText);
}

QString StringContainer::DefaultText() const
{
    return QString::fromStdString(defaultValue);
}
