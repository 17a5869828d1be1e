#pragma once

#include <QJsonArray>

// Merges the entries of an older application settings file with the web page's current
// defaults. Stateless; owned by the file system interface, used on its caller's thread.
class JsonComparer {
public:
    // Logs both inputs and merges them (updateJsonData).
    void compare(const QJsonArray& local, const QJsonArray& received, QJsonArray& merged) const;
    // Entries are [key, value, ...] arrays. The merged array holds, in the local order, each local
    // [key, value] whose key the defaults still have, then, in the defaults' order, each default
    // whose key the local entries lack. Keys compare as JSON values (type and value); entries that
    // are not arrays of at least two elements are skipped; duplicates are not folded.
    void updateJsonData(const QJsonArray& local, const QJsonArray& received, QJsonArray& merged) const;
};
