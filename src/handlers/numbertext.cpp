/*
 * Parses with std::stod and turns its two exceptions and non-finite results into nullopt: "12.5
 * dB" gives 12.5.
 */
#include "handlers/numbertext.h"

#include <cmath>
#include <stdexcept>
#include <string>

std::optional<double> ReadLeadingNumber(const QString& text)
{
    try {
        const double number = std::stod(text.toStdString());
        if (std::isfinite(number))
            return number;
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {}
    return std::nullopt;
}
