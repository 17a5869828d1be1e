#pragma once

#include <QString>

// The key joiners that the handlers and the subscription engine share.
namespace handler_utils {
// a ":" b: a parameter key (device id and path), an attribute subscription's key.
QString MakeParameterKey(const QString& a, const QString& b);
// a ":" b ":" c: a subscription key (device id, path and format name).
QString MakeAttributeKey(const QString& a, const QString& b, const QString& c);
} // namespace handler_utils
