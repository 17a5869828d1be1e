#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The desktop's light/dark preference kept as "AppsUseLightTheme" in an INI file (0 dark,
// anything else light) whose path is the setting MALVENT_SYSTEM_THEME_FILE. Answers a number or
// nothing; each caller applies its own default. Read afresh on every call; any thread.
namespace SystemThemeFile {

inline constexpr const char* PathSetting = "MALVENT_SYSTEM_THEME_FILE";
// Larger files are not read: the value is one short line.
inline constexpr qint64 MaxFileSize = 64 * 1024;

// The file the setting names; empty when unset.
QString ConfiguredPath();
// The value in the file, or none when the file, the key or a number is missing.
std::optional<quint32> AppsUseLightTheme(const QString& path);

} // namespace SystemThemeFile
