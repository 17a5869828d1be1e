#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Shared text and JSON helpers of the protocol messages. Stateless (per-thread reader and writer
// caches), so any thread may call them.
namespace Quenta {

// The JSON library's text conversion of a scalar: a string as it is, numbers in their text
// form, booleans "true"/"false", null "". Arrays and objects have no text form: false.
bool JsonToText(const Json::Value& value, std::string& out);

// Compact JSON text: no white space, object members in ascending byte order of their names.
std::string CompactJson(const Json::Value& value);

// Parses JSON with the reader's default settings, comments not collected. Never throws (a body
// nested too deep is refused like any other bad text). `end` receives where the value stopped.
bool ParseJsonText(const char* begin, const char* end, Json::Value& out, std::string* errors = nullptr);

// True only when ParseJsonText would surely accept the text: one value in a plain subset of
// JSON (no comments, trailing commas, \u escapes, exponents, raw control characters or long
// numbers; at most 64 levels deep), white space around it. False says nothing: the reader decides
// then. Reads the text once and allocates nothing, so a line can be checked before its tree is
// needed.
bool IsPlainJson(std::string_view text);

// ParseJsonText for a text IsPlainJson accepts, giving the same tree without the reader's
// streams (its numbers go through one each); any other text is handed to ParseJsonText.
bool ParsePlainJson(std::string_view text, Json::Value& out);

// Number texts: at least one character; optional sign, digits, optionally "." and at least one
// digit, optionally an exponent. A lone sign and a lone exponent also match (and read as 0).
bool IsNumberText(std::string_view text);

// Standard text-to-number conversions that never fail: leading white space and a sign allowed,
// trailing characters ignored, 0 when nothing is read or the value is out of range. Locale-free.
double TextToDouble(const char* text);
int32_t TextToInt32(const char* text);
int64_t TextToInt64(const char* text);

// Whole-text decimal integers: optional "+" or "-", then one or more digits, nothing else.
// The unsigned form negates a leading "-" modulo 2^64.
bool ParseWholeInt64(std::string_view text, int64_t& out);
bool ParseWholeUInt64(std::string_view text, uint64_t& out);

// A number read from a number text as a JSON value: an integral value as a signed integer when
// it fits `bits` (32 or 64), else as a 64-bit integer when it fits that, else as a double.
Json::Value NumberValue(double number, int bits);

// Lower-cases the ASCII letters only (the classic locale).
std::string AsciiLower(std::string_view text);

// The text without leading and trailing white space of the classic locale (blank, tab, line
// feed, vertical tab, form feed, carriage return).
std::string TrimSpaces(std::string_view text);

} // namespace Quenta
