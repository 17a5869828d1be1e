#include "jsoncomparer.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"
#include "logging/QStringLogStream.h"

#include <QJsonDocument>
#include <QSet>

namespace {

QString Compact(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool IsEntry(const QJsonValue& entry)
{
    return entry.isArray() && entry.toArray().size() >= 2;
}

// A key's identity as a JSON value: its compact text, which differs between 1 and "1".
QString KeyOf(const QJsonValue& entry)
{
    return Compact(QJsonArray{entry.toArray().at(0)});
}

QSet<QString> KeysOf(const QJsonArray& entries)
{
    QSet<QString> keys;
    for (const QJsonValue& entry : entries)
        if (IsEntry(entry))
            keys.insert(KeyOf(entry));
    return keys;
}

} // namespace

void JsonComparer::compare(const QJsonArray& local, const QJsonArray& received, QJsonArray& merged) const
{
    TAVRIN_LOG(Debug, "JsonComparer::compare", TavrinShared::FormatLogMessage("Array Obj1: {}", Compact(local)));
    TAVRIN_LOG(Debug, "JsonComparer::compare", TavrinShared::FormatLogMessage("Array Obj2: {}", Compact(received)));
    updateJsonData(local, received, merged);
}

void JsonComparer::updateJsonData(const QJsonArray& local, const QJsonArray& received, QJsonArray& merged) const
{
    const QSet<QString> receivedKeys = KeysOf(received);
    const QSet<QString> localKeys = KeysOf(local);
    for (const QJsonValue& entry : local) {
        if (!IsEntry(entry))
            continue;
        const QJsonArray pair = entry.toArray();
        if (receivedKeys.contains(KeyOf(entry)))
            merged.append(QJsonArray{pair.at(0), pair.at(1)});
    }
    for (const QJsonValue& entry : received) {
        if (!IsEntry(entry))
            continue;
        const QJsonArray pair = entry.toArray();
        if (!localKeys.contains(KeyOf(entry)))
            merged.append(QJsonArray{pair.at(0), pair.at(1)});
    }
    TAVRIN_LOG(Debug, "JsonComparer::updateJsonData",
               TavrinShared::FormatLogMessage(" Merged Array : {}", Compact(merged)));
}
