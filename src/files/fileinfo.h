#pragma once

#include <QString>

#include <cstdint>

// One file as the file operations describe it: seven texts. Sizes and times are decimal text
// (bytes; whole seconds since 1970-01-01T00:00:00Z). Two records denote the same file when their
// path and name are equal; a plain value, copied freely between threads.
struct FileInfo {
    QString path;      // the folder, without a trailing "/"
    QString name;      // the file name without its extension
    QString extension; // with its dot; empty means ".malv" to the project-file operations
    QString size;
    QString dateCreated;
    QString dateModified;
    QString dateOpened;

    bool SameFile(const FileInfo& other) const { return path == other.path && name == other.name; }
};

// The outcome of a file operation: an HTTP-like code and its message. Callers preset {200, "OK"};
// a failing operation overwrites it. A plain value.
struct FileSystemError {
    std::uint32_t code = 200;
    QString message = QStringLiteral("OK");

    void Set(std::uint32_t newCode, const QString& newMessage)
    {
        code = newCode;
        message = newMessage;
    }
};
