#include "file_access.h"

#include <QFile>

#include <unistd.h>

namespace FileAccess {

bool IsReadable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::access(native.constData(), R_OK) == 0;
}

} // namespace FileAccess
