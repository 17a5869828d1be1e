#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

// Readers of the fields of a request's "data", or of any JSON object read the same way (design
// files among them), where a field's type decides between a value, a default and a refusal. Any
// thread.
namespace RequestFields {

// Whether the key is there, whatever its value (null included).
bool Has(const QJsonObject& data, const char* key);
// The text under the key; empty when it is absent or of another type.
QString ReadText(const QJsonObject& data, const char* key);
// The number under the key; 0 when it is absent or of another type.
double ReadNumber(const QJsonObject& data, const char* key);

// Absent: nothing. Present: the JSON number when it is a whole number within the 32-bit signed
// range, else 0 (a text, a fraction, a boolean, null, an object all read 0).
std::optional<std::int32_t> ReadInteger(const QJsonObject& data, const QString& key);

// An integer field of which the low 16 bits are the port: 70000 reads 4464, -1 reads 65535 and
// the text "4197" reads 0.
std::optional<std::uint16_t> ReadPort(const QJsonObject& data, const QString& key);

enum class BooleanField { Missing, Malformed, Valid };
// Valid only for a JSON boolean, whose value goes to `value`; the text "true" is Malformed.
BooleanField ReadBoolean(bool& value, const QJsonObject& data, const QString& key);

} // namespace RequestFields
