#pragma once

#include <charconv>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace TavrinShared {

namespace detail {

// Appends one value as a default-state std::ostringstream would write it. Texts, integers and
// doubles skip the stream (same bytes in the classic locale the program keeps, without the
// cost of building a stream); a null C string counts as empty.
template <typename T>
void AppendLogValue(std::string& out, const T& value)
{
    using Decayed = std::decay_t<T>;
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        out.append(value.data(), value.size());
    } else if constexpr (std::is_array_v<T> &&
                         (std::is_same_v<Decayed, const char*> || std::is_same_v<Decayed, char*>)) {
        out.append(value); // up to the first NUL
    } else if constexpr (std::is_same_v<Decayed, const char*> || std::is_same_v<Decayed, char*>) {
        if (value != nullptr)
            out.append(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out.push_back(value ? '1' : '0');
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> &&
                         !std::is_same_v<T, unsigned char> && !std::is_same_v<T, wchar_t> &&
                         !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        out.append(digits, result.ptr);
    } else if constexpr (std::is_same_v<T, double>) {
        char digits[32]; // "%.6g" at most needs 13
        const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
        out.append(digits, result.ptr);
    } else {
        std::ostringstream stream; // fresh per value, so no formatting carries over
        stream << value;
        out += std::move(stream).str();
    }
}

inline void FormatLogMessageInto(std::string& out, std::string_view pattern)
{
    out.append(pattern);
}

template <typename First, typename... Rest>
void FormatLogMessageInto(std::string& out, std::string_view pattern, const First& first, const Rest&... rest)
{
    // Only the pattern after a substitution is searched again, never a value's text.
    const auto at = pattern.find("{}");
    if (at == std::string_view::npos) {
        out.append(pattern);
        return;
    }
    out.append(pattern.substr(0, at));
    AppendLogValue(out, first);
    FormatLogMessageInto(out, pattern.substr(at + 2), rest...);
}

} // namespace detail

// Replaces each "{}" of the pattern, left to right, by the text of the next value. Surplus
// values are dropped, surplus placeholders stay; there is no escape or format specification.
// A null pattern gives an empty text. Any thread may call it; it touches no shared data.
template <typename... Values>
std::string FormatLogMessage(const char* pattern, const Values&... values)
{
    std::string result;
    if (pattern == nullptr)
        return result;
    if constexpr (sizeof...(Values) == 0) {
        result = pattern;
    } else {
        detail::FormatLogMessageInto(result, std::string_view(pattern), values...);
    }
    return result;
}

} // namespace TavrinShared

// Call sites use the formatter unqualified.
using TavrinShared::FormatLogMessage;
