/*
 * Hands out the setter in force, an installed one or else a built-in recorder that keeps values in
 * a map keyed by window and attribute.
 */
#include "Platform/title_bar_attributes.h"

namespace {
TitleBarAttributes* installedSetter = nullptr;
}

TitleBarAttributes& TitleBarAttributes::Current()
{
    static RecordedTitleBarAttributes recorder;
    // The recorder stays alive behind an installed setter, so its earlier values are there again
    // after null is installed.
    return installedSetter ? *installedSetter : recorder;
}

void TitleBarAttributes::Install(TitleBarAttributes* setter)
{
    installedSetter = setter;
}

qint32 RecordedTitleBarAttributes::DwmSetWindowAttribute(WId window, quint32 attribute, quint32 value)
{
    values[{window, attribute}] = value;
    return 0;
}

std::optional<quint32> RecordedTitleBarAttributes::Value(WId window, quint32 attribute) const
{
    const auto found = values.find({window, attribute});
    if (found == values.end())
        return std::nullopt;
    return found->second;
}
