/*
 * Finds one key by scanning a small text file line by line, without regard to section headers, so
 * the key counts wherever it stands.
 */
#include "system_theme_file.h"

#include <QFile>
#include <QFileInfo>

namespace SystemThemeFile {

QString ConfiguredPath()
{
    return qEnvironmentVariable(PathSetting);
}

std::optional<quint32> AppsUseLightTheme(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Read straight from the file each time: a settings cache would miss a quick change of one digit.
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > MaxFileSize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(MaxFileSize).split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        const qsizetype equals = line.indexOf('=');
        if (line.startsWith(';') || line.startsWith('#') || equals < 0)
            continue;
        // The key must match in case, and its first line decides: "AppsUseLightTheme = 0" gives 0,
        // while "AppsUseLightTheme=dark" gives none even if a number follows further down.
        if (line.left(equals).trimmed() != "AppsUseLightTheme")
            continue;
        bool number = false;
        const quint32 value = line.mid(equals + 1).trimmed().toUInt(&number);
        return number ? std::optional<quint32>(value) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace SystemThemeFile
