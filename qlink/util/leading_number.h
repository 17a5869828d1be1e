#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <type_traits>

// The decimal number a text starts with, as settings, protocol values and value texts write it:
// blanks skipped, an optional sign, the digits (for a floating-point type also a fraction and an
// exponent), and the rest of the text ignored. Every caller names the range it accepts. The same
// under every process locale; header only, so that the program's modules read numbers as the
// library does without linking it. Stateless; any thread.
namespace Quenta {

enum class LeadingRead {
    Number,     // a number within the bounds
    NoDigits,   // the text does not start with a number
    OutOfRange, // a number outside the bounds, or one the type cannot hold
};

template <typename T>
struct LeadingNumber {
    LeadingRead read = LeadingRead::NoDigits;
    // The number; 0 without one; past a bound, the bound on its side; 0 for a floating-point
    // number too large or too small for the type.
    T value = 0;
};

namespace leading_number_detail {

constexpr bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace leading_number_detail

// The leading number of `text` within [lowest, highest]. Signed integers and floating-point types
// only; "inf", "nan" and hexadecimal forms are no decimal numbers and read NoDigits (or the "0"
// before an "x").
template <typename T>
LeadingNumber<T> ReadLeadingNumber(std::string_view text, T lowest, T highest)
{
    static_assert(std::is_signed_v<T>, "a signed integer or a floating-point type");
    using leading_number_detail::IsBlank;
    using leading_number_detail::IsDigit;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const std::size_t sign = i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t digits = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    std::size_t mantissa = i - digits;
    if constexpr (std::is_floating_point_v<T>) {
        if (i < text.size() && text[i] == '.') {
            const std::size_t fraction = ++i;
            while (i < text.size() && IsDigit(text[i]))
                ++i;
            mantissa += i - fraction;
        }
        // An exponent without digits is not part of the number ("2e" reads 2).
        if (mantissa > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            std::size_t exponent = i + 1;
            if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
                ++exponent;
            const std::size_t exponentDigits = exponent;
            while (exponent < text.size() && IsDigit(text[exponent]))
                ++exponent;
            if (exponent > exponentDigits)
                i = exponent;
        }
    }
    if (mantissa == 0)
        return {};
    // from_chars takes a '-' but no '+'.
    const char* first = text.data() + (negative ? sign : digits);
    const char* last = text.data() + i;
    T value = 0;
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>)
        result = std::from_chars(first, last, value, std::chars_format::general);
    else
        result = std::from_chars(first, last, value, 10);
    if (result.ec == std::errc::result_out_of_range) {
        if constexpr (std::is_floating_point_v<T>)
            return {LeadingRead::OutOfRange, T(0)};
        else
            return {LeadingRead::OutOfRange, negative ? lowest : highest};
    }
    if (result.ec != std::errc())
        return {};
    if (value < lowest)
        return {LeadingRead::OutOfRange, lowest};
    if (value > highest)
        return {LeadingRead::OutOfRange, highest};
    return {LeadingRead::Number, value};
}

} // namespace Quenta
