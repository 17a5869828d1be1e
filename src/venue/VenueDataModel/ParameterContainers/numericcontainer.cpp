#include "VenueDataModel/ParameterContainers/numericcontainer.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// strtod in the C locale whatever the process's locale: the decimal point is always '.'.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

NumericContainer::NumericContainer(std::string path, double step, double defaultValue, std::string parentName,
                                   std::string parentClassName)
    : ParamContainer(std::move(path), std::move(parentName), std::move(parentClassName)),
      value(defaultValue),
      step(step),
      defaultValue(defaultValue)
{}

std::optional<double> NumericContainer::ReadNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double number = strtod_l(begin, &end, CLocale());
    // Out of range (ERANGE) covers overflow and underflow; a venue value is never infinite or
    // not-a-number, which "%f" could not write back as a number.
    if (end == begin || errno == ERANGE || !std::isfinite(number))
        return std::nullopt;
    return number;
}

void NumericContainer::SetValue(const std::string& text, int32_t)
{
    if (const auto number = ReadNumber(text))
        value = *number;
    else
        TAVRIN_LOG(Warning, "NumericContainer::SetValue",
                   FormatLogMessage("Malformed value received for Virtual Parameter {}, value: {}", GetPath(), text));
    NotifySubscribers();
}

std::string NumericContainer::GetValue(int32_t) const
{
    return FormatVenueNumber(value);
}

void NumericContainer::BumpValue(int32_t steps)
{
    value += steps * step;
    NotifySubscribers();
}

void NumericContainer::ResetToDefault()
{
    value = defaultValue;
    NotifySubscribers();
}

QString NumericContainer::ClassText() const
{
    return QStringLiteral("number");
}

QString NumericContainer::DefaultText() const
{
    return QString::fromStdString(FormatVenueNumber(defaultValue));
}

QString NumericContainer::StepText() const
{
    return QString::fromStdString(FormatVenueNumber(step));
}
