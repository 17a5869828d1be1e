// Texts a peer chose, made safe for one log line.

#include "util/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, ControlCharactersAreEscapedAndLongTextsCut)
{
    // The limit counts the kept text without the closing dots: 300 letters with a limit of 8 give
    // 8 letters and "...", 11 characters in all.
    struct Case {
        std::string in;
        std::size_t limit;
        std::string out;
    };
    // The text with a NUL needs its length, 11, or it would end at that byte. Some literals are
    // split because a hex escape would take in a following letter e as one more digit.
    const Case cases[] = {
        {"spk-1 Main L", 256, "spk-1 Main L"},
        {"a\nQN2000I forged", 256, "a\\x0AQN2000I forged"},
        {std::string("nul\0tab\tcr\r", 11), 256, "nul\\x00tab\\x09cr\\x0D"},
        {"back\\slash\x7f", 256, "back\\\\slash\\x7F"},
        {"\xe2\x80\xae"
         "evil",
         256, "\\u{202E}evil"}, // right-to-left override
        {"\xc2\x85"
         "next line",
         256, "\\u{0085}next line"}, // C1 next line
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         256,
         "Gr\xc3\xbc\xc3\x9f"
         "e"}, // ordinary UTF-8 stays
        {std::string(300, 'x'), 8, "xxxxxxxx..."},
        {"", 8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quenta::PrintableText(c.in, c.limit), c.out) << c.in;
}

} // namespace
