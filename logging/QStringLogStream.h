#pragma once

#include <QString>

#include <ostream>
#include <string>

// Writes a Qt string into a standard stream as UTF-8, honouring the stream's width and fill.
// Used by call sites that build log texts by chaining insertions.
inline std::ostream& operator<<(std::ostream& stream, const QString& text)
{
    return stream << text.toStdString();
}
