// The protocol's value-format names: each way of reading one, and the name each format goes out as.
#include "util/value_format.h"

#include <gtest/gtest.h>

using namespace Quenta;
using valueformat::Format;

TEST(ValueFormatNames, EachRuleReadsItsNames)
{
    struct Case {
        const char* name; // nullptr: no format given
        Format exact;     // FromName
        Format request;   // FromRequestName
        Format parameter; // FromParameter, "default" not allowed
        Format storage;   // FromParameter, "default" allowed
    };
    constexpr Format N = Format::Norm, U = Format::Number, S = Format::String, V = Format::Variant, X = Format::Invalid;
    const Case cases[] = {
        {"norm", N, N, N, N},    {"number", U, U, U, U},     {"string", S, S, S, S},     {"variant", V, V, V, V},
        {"default", X, V, X, V}, {"Default", X, X, X, X},    {"Number", X, X, X, X},     {"normalized", X, X, X, X},
        {"", X, X, X, X},        {"number(dB)", X, X, U, U}, {"default(x)", X, X, X, V}, {"(norm)", X, X, X, X},
        {"norm ", X, X, X, X},   {nullptr, X, X, V, V},
    };
    for (const Case& c : cases) {
        const char* label = c.name ? c.name : "(none)";
        if (c.name) {
            EXPECT_EQ(valueformat::FromName(c.name), c.exact) << label;
            EXPECT_EQ(valueformat::FromRequestName(c.name), c.request) << label;
        }
        EXPECT_EQ(valueformat::FromParameter(c.name, false), c.parameter) << label;
        EXPECT_EQ(valueformat::FromParameter(c.name, true), c.storage) << label;
    }
}

TEST(ValueFormatNames, DefaultInAnyCaseAndTheNamesGoingOut)
{
    for (const char* name : {"default", "DEFAULT", "dEfAuLt"})
        EXPECT_TRUE(valueformat::IsDefaultName(name)) << name;
    for (const char* name : {"defaults", "defaul", "", "variant"})
        EXPECT_FALSE(valueformat::IsDefaultName(name)) << name;

    for (const Format format : {Format::Norm, Format::Number, Format::String, Format::Variant})
        EXPECT_EQ(valueformat::FromName(valueformat::Name(format)), format);
    EXPECT_STREQ(valueformat::Name(Format::Invalid), "variant");

    EXPECT_TRUE(valueformat::IsNumericName("norm"));
    EXPECT_TRUE(valueformat::IsNumericName("number"));
    for (const char* name : {"string", "variant", "default", "Number", "number(dB)"})
        EXPECT_FALSE(valueformat::IsNumericName(name)) << name;
}
