#pragma once

#include <QString>

#include <optional>

// A value text read as a number the way the standard text-to-double conversion reads it: leading
// white space skipped, the longest leading number taken, the rest ignored. Nothing when no number
// starts the text, when it lies outside the range of a double, or when it is not finite ("nan",
// "inf"), which JSON cannot carry as a number. Any thread.
std::optional<double> ReadLeadingNumber(const QString& text);
