#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// What one capability library document may cost, checked over the whole document before anything
// is built from it: nesting depth, members of an object, items of a list, length of a text or a
// key, and the number of values in all. Keeps only the count of one walk; any thread, one walk at
// a time per object.
class CapabilityDocumentBounds {
public:
    struct Limits {
        int maxDepth = 0;
        int maxObjectMembers = 0;
        int maxArrayItems = 0;
        int maxTextLength = 0;
        int maxValues = 0;
    };

    explicit CapabilityDocumentBounds(const Limits& limits) : limits(limits) {}

    // True when the document stays within every limit; else false, with `error` saying which
    // limit the first excess passed and where ("/speakers/X/features", "/" for the root).
    bool Check(const QJsonObject& root, QString& error);

private:
    bool CheckValue(const QJsonValue& value, int depth, const QString& where, QString& error);
    bool CheckObject(const QJsonObject& object, int depth, const QString& where, QString& error);
    static bool Fail(QString& error, const QString& what, const QString& where);

    const Limits limits;
    int values = 0;
};
