#pragma once
// Helpers shared by the file system interface's sources; not for other modules.

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"
#include "logging/QStringLogStream.h"

#include <QString>

#define FS_LOG(Level, callerName, ...) TAVRIN_LOG(Level, callerName, ::TavrinShared::FormatLogMessage(__VA_ARGS__))

namespace FileSystemInternal {

inline const QString ProjectExtension = QStringLiteral(".malv");
inline const QString OkText = QStringLiteral("OK");
// A file that exists but does not open: not readable for lack of rights, or any other failure.
inline const QString OpenPermissionText =
    QStringLiteral("Failed to open the file. Insufficient file access permissions.");
inline const QString OpenInternalErrorText =
    QStringLiteral("Failed to open the file. An internal error occurred while trying to open.");
inline const QString FileGoneText =
    QStringLiteral("The file you are trying to open is no longer available and cannot be opened.");

// A name that came with a request must stay one path component: no separators, no NUL, not "."
// or "..". Otherwise the operation fails as it would for a file it cannot use.
inline bool IsSingleComponent(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

// A name and an extension that together stay one component of the folder. An empty name would
// make a hidden dot-file that no list shows again.
inline bool IsSafeFileName(const QString& name, const QString& extension)
{
    return !name.isEmpty() && IsSingleComponent(name) && !extension.contains(QLatin1Char('/')) &&
           !extension.contains(QLatin1Char('\\')) && !extension.contains(QChar(0));
}

// A folder a request names must be a full path: a relative one would resolve against whatever the
// program's working folder happens to be, and an empty one against the root.
inline bool IsFullFolderPath(const QString& folder)
{
    return !folder.isEmpty() && folder.startsWith(QLatin1Char('/')) && !folder.contains(QChar(0));
}

inline QString ExtensionOrProject(const QString& extension)
{
    return extension.isEmpty() ? ProjectExtension : extension;
}

// Sizes and whole seconds as decimal text, as the file records carry them.
inline QString DecimalText(qint64 seconds)
{
    return QString::number(seconds);
}

} // namespace FileSystemInternal
