/*
 * Joins texts with ":" into one key; an empty part still keeps its separator.
 */
#include "parameters/parameterkeys.h"

namespace handler_utils {

QString MakeParameterKey(const QString& a, const QString& b)
{
    return a + QLatin1Char(':') + b;
}

QString MakeAttributeKey(const QString& a, const QString& b, const QString& c)
{
    return a + QLatin1Char(':') + b + QLatin1Char(':') + c;
}

} // namespace handler_utils
