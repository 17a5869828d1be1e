/*
 * Walks a whole JSON tree and stops at the first place that exceeds a limit. Check resets the
 * count and starts CheckObject at the root; CheckObject and CheckValue then call each other down
 * the tree, handing on the depth and the path walked so far. A container's depth is tested before
 * its contents are visited, so maxDepth bounds the recursion as well.
 */
#include "VenueLogic/Capabilities/capabilitydocumentbounds.h"

#include <QJsonArray>

namespace {

// A key shown in an error is cut to this many characters: the error names the place, it does not
// repeat a long key.
constexpr qsizetype ShownKeyLength = 64;

} // namespace

bool CapabilityDocumentBounds::Check(const QJsonObject& root, QString& error)
{
    values = 0;
    return CheckObject(root, 1, QString(), error);
}

// The depth passed in is that of the container holding the value, so a nested container is tested
// at depth + 1. In {"a":[{}]} the root is at 1, the list at 2 and the inner object at 3; with
// maxDepth 2 the walk ends at /a/0.
bool CapabilityDocumentBounds::CheckValue(const QJsonValue& value, int depth, const QString& where, QString& error)
{
    // The root itself is not counted, and exactly maxValues values still pass.
    if (++values > limits.maxValues) {
        error = QStringLiteral("more than %1 values in all, at %2").arg(limits.maxValues).arg(where);
        return false;
    }
    if (value.isObject())
        return CheckObject(value.toObject(), depth + 1, where, error);
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (depth + 1 > limits.maxDepth)
            return Fail(error, QStringLiteral("nesting deeper than %1").arg(limits.maxDepth), where);
        if (array.size() > limits.maxArrayItems)
            return Fail(error,
                        QStringLiteral("a list of %1 items (limit %2)").arg(array.size()).arg(limits.maxArrayItems),
                        where);
        for (qsizetype i = 0; i < array.size(); ++i)
            if (!CheckValue(array.at(i), depth + 1, where + QLatin1Char('/') + QString::number(i), error))
                return false;
        return true;
    }
    if (value.isString() && value.toString().size() > limits.maxTextLength)
        return Fail(
            error,
            QStringLiteral("a text of %1 characters (limit %2)").arg(value.toString().size()).arg(limits.maxTextLength),
            where);
    return true;
}

bool CapabilityDocumentBounds::CheckObject(const QJsonObject& object, int depth, const QString& where, QString& error)
{
    if (depth > limits.maxDepth)
        return Fail(error, QStringLiteral("nesting deeper than %1").arg(limits.maxDepth), where);
    if (object.size() > limits.maxObjectMembers)
        return Fail(
            error, QStringLiteral("an object of %1 members (limit %2)").arg(object.size()).arg(limits.maxObjectMembers),
            where);
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString at = where + QLatin1Char('/') + it.key().left(ShownKeyLength);
        if (it.key().size() > limits.maxTextLength)
            return Fail(error, QStringLiteral("a key of %1 characters").arg(it.key().size()), at);
        if (!CheckValue(it.value(), depth, at, error))
            return false;
    }
    return true;
}

bool CapabilityDocumentBounds::Fail(QString& error, const QString& what, const QString& where)
{
    // The path is empty only for the root object.
    error = what + QStringLiteral(" at ") + (where.isEmpty() ? QStringLiteral("/") : where);
    return false;
}
