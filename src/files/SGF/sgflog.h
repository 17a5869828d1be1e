#pragma once

#include <QString>

#include <string>

// Pieces of the log texts of design-file import, which are joined without separators.
namespace SgfLog {

inline std::string S(const QString& text)
{
    return text.toStdString();
}

inline std::string N(double value)
{
    // The stream's default notation: up to six significant digits, 184.0 as "184".
    return QString::number(value, 'g', 6).toStdString();
}

inline std::string B(bool flag)
{
    return flag ? "1" : "0";
}

} // namespace SgfLog
