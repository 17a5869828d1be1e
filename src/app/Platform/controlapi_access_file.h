#pragma once

#include <QByteArray>
#include <QString>

// The file through which the user's own programs (scripts, consoles, tests) find the running
// program's control API: its port, the page server's port and the access secret, as one JSON
// object {"port": n, "httpPort": n, "secret": "..."}. It lies in the user's own folder and only
// the user can read it. Main thread.
namespace ControlApiAccessFile {

inline constexpr const char* FileName = "malvent-control-api.json";

// The file in the user's own folder (see SingleInstanceLock::UserFolder).
QString Path();

// Replaces the file at path as a whole, readable and writable by its owner alone; false (with
// the reason) when it could not be written, and then no partial file is left.
bool Write(const QString& path, quint16 port, quint16 httpPort, const QByteArray& secret, QString& error);

} // namespace ControlApiAccessFile
