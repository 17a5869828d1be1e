#include "handlers/numbertext.h"

#include "modelcontract/formats/valueformats.h"
#include "qlink/util/leading_number.h"

#include <QLatin1String>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

bool IsNumberFormat(const QString& formatName)
{
    return std::any_of(NumberFormatNames.begin(), NumberFormatNames.end(), [&](std::string_view name) {
        return formatName == QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
    });
}

std::optional<double> ReadLeadingNumber(const QString& text)
{
    constexpr double largest = std::numeric_limits<double>::max();
    const auto number = Quenta::ReadLeadingNumber<double>(text.toStdString(), -largest, largest);
    if (number.read != Quenta::LeadingRead::Number)
        return std::nullopt;
    return number.value;
}

QString FormatFixed(double number)
{
    // Wide enough for the largest double written out in full.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 6);
    return QString::fromLatin1(text, static_cast<qsizetype>(result.ptr - text));
}
