#include "handlers/requestfields.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace RequestFields {

bool Has(const QJsonObject& data, const char* key)
{
    return data.contains(QLatin1String(key));
}

QString ReadText(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toString();
}

double ReadNumber(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toDouble();
}

std::optional<std::int32_t> ReadInteger(const QJsonObject& data, const QString& key)
{
    const auto found = data.constFind(key);
    if (found == data.constEnd())
        return std::nullopt;
    const QJsonValue value = found.value();
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        number > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(number);
}

std::optional<std::uint16_t> ReadPort(const QJsonObject& data, const QString& key)
{
    const std::optional<std::int32_t> number = ReadInteger(data, key);
    if (!number)
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(*number) & 0xffffu);
}

BooleanField ReadBoolean(bool& value, const QJsonObject& data, const QString& key)
{
    const auto found = data.constFind(key);
    if (found == data.constEnd())
        return BooleanField::Missing;
    if (!found.value().isBool())
        return BooleanField::Malformed;
    value = found.value().toBool();
    return BooleanField::Valid;
}

} // namespace RequestFields
