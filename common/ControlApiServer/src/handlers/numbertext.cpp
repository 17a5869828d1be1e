#include "handlers/numbertext.h"

#include "modelcontract/formats/valueformats.h"

#include <QLatin1String>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace {

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

bool IsNumberFormat(const QString& formatName)
{
    return std::any_of(NumberFormatNames.begin(), NumberFormatNames.end(), [&](std::string_view name) {
        return formatName == QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
    });
}

std::optional<double> ReadLeadingNumber(const QString& text)
{
    const std::string utf8 = text.toStdString();
    char* end = nullptr;
    errno = 0;
    const double number = strtod_l(utf8.c_str(), &end, CLocale());
    // No number read, or out of range (also a result too small to hold), as std::stod refuses them.
    if (end == utf8.c_str() || errno == ERANGE || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QString FormatFixed(double number)
{
    // Wide enough for the largest double written out in full.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 6);
    return QString::fromLatin1(text, static_cast<qsizetype>(result.ptr - text));
}
