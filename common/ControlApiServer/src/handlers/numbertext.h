#pragma once

#include <QString>

#include <optional>

// Numbers between value texts and the wire, the same under every process locale (a '.' always).
// Any thread.

// A value text read as the decimal number it starts with: leading white space skipped, the longest
// leading number taken, the rest ignored. Nothing when no number starts the text, when it lies
// outside the range of a double (or is too small for one), or for "nan" and "inf", which JSON
// cannot carry as a number.
std::optional<double> ReadLeadingNumber(const QString& text);

// Whether values of that format name go out as JSON numbers (IsNumberFormatName: "number" and
// "norm", exactly).
bool IsNumberFormat(const QString& formatName);

// The number as "%f" writes it in the C locale: fixed notation, six decimals (0.1 is "0.100000").
QString FormatFixed(double number);
