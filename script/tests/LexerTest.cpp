/*
 * Drives CScriptLexer over short sources and checks the token kinds, texts, positions and error
 * messages it produces. The table tests go through lexAll, which copies the tokens into a vector
 * up to and including the end marker, or through lexError, which turns a thrown exception into an
 * owned pointer. The last two tests work the lexer directly, because they look at state that
 * belongs to the current token only.
 */
#include "runtime/scriptexception.h"
#include "runtime/scriptregex.h"
#include "tokens/scriptlexer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A snapshot of one token, copied out because match overwrites the lexer's own fields.
struct Lexed {
    int kind;
    std::string text;
    int line;
    int column;
};

// The constructor has already read the first token, so each one is recorded before match moves on.
// The end marker is recorded too, which means the result is never empty. A lexing error leaves as
// a thrown CScriptException pointer that the caller must free.
std::vector<Lexed> lexAll(const std::string& source)
{
    CScriptLexer lexer(source.c_str(), "t.js");
    std::vector<Lexed> out;
    for (;;) {
        out.push_back({lexer.token, lexer.tokenString, lexer.line(), lexer.column()});
        if (lexer.token == LEX_EOF)
            return out;
        lexer.match(lexer.token);
    }
}

// The error of lexing source whole, or nullptr when it lexes.
std::unique_ptr<CScriptException> lexError(const std::string& source)
{
    try {
        lexAll(source);
    } catch (CScriptException* e) {
        return std::unique_ptr<CScriptException>(e);
    }
    return nullptr;
}

TEST(Lexer, KindsAndTextsOfSmallSources)
{
    struct Row {
        const char* source;
        // An empty text means that the text is not compared, only the kind.
        std::vector<std::pair<int, std::string>> tokens; // EOF left out
    };
    // The first rows show that a slash is read by what precedes it: after a name or ')' it
    // divides, while after '=', return or another regular expression it opens a literal. "019"
    // splits because 9 is no octal digit, giving "01" and "9". A byte outside the known tokens
    // becomes its own kind as a signed char, so 0xA7 is 167 - 256 = -89.
    const Row rows[] = {
        {"a/b/c", {{LEX_ID, "a"}, {'/', ""}, {LEX_ID, "b"}, {'/', ""}, {LEX_ID, "c"}}},
        {"x = /ab+c/gi", {{LEX_ID, "x"}, {'=', ""}, {LEX_REGEXP, "/ab+c/gi"}}},
        {"(a)/b", {{'(', ""}, {LEX_ID, "a"}, {')', ""}, {'/', ""}, {LEX_ID, "b"}}},
        {"return /a/", {{LEX_R_RETURN, "return"}, {LEX_REGEXP, "/a/"}}},
        {"/a/ /b/", {{LEX_REGEXP, "/a/"}, {LEX_REGEXP, "/b/"}}},
        {"a /= 2", {{LEX_ID, "a"}, {LEX_SLASHEQUAL, ""}, {LEX_INT, "2"}}},
        {"/a\\/b/", {{LEX_REGEXP, "/a\\/b/"}}},
        {".5", {{LEX_FLOAT, "0.5"}}},
        {"0x1F", {{LEX_INT, "0x1F"}}},
        {"017", {{LEX_INT, "017"}}},
        {"019", {{LEX_INT, "01"}, {LEX_INT, "9"}}},
        {"1.5e-3 1e+5", {{LEX_FLOAT, "1.5e-3"}, {LEX_FLOAT, "1e+5"}}},
        {"1e", {{LEX_FLOAT, "1e"}}},
        {"0x1g", {{LEX_INT, "0x1"}, {LEX_ID, "g"}}},
        {"'\\x41' \"\\101\" '\\q'", {{LEX_STR, "A"}, {LEX_STR, "A"}, {LEX_STR, "q"}}},
        {"'a\\\nb'", {{LEX_STR, "ab"}}},
        {"'\\n\\t\\a\\\"\"'", {{LEX_STR, "\n\t\a\"\""}}},
        {"'a\\0b'", {{LEX_STR, std::string("a\0b", 3)}}},
        {"a /* b", {{LEX_ID, "a"}}},
        {"a >>>= b", {{LEX_ID, "a"}, {LEX_RSHIFTUEQUAL, ""}, {LEX_ID, "b"}}},
        {"a === b !== c", {{LEX_ID, "a"}, {LEX_TYPEEQUAL, ""}, {LEX_ID, "b"}, {LEX_NTYPEEQUAL, ""}, {LEX_ID, "c"}}},
        {"a<<=b>>c", {{LEX_ID, "a"}, {LEX_LSHIFTEQUAL, ""}, {LEX_ID, "b"}, {LEX_RSHIFT, ""}, {LEX_ID, "c"}}},
        {"\xA7{", {{-89, ""}, {'{', ""}}},
        {"\f", {{12, ""}}},
        {"if of yield this", {{LEX_R_IF, "if"}, {LEX_ID, "of"}, {LEX_R_YIELD, "yield"}, {LEX_ID, "this"}}},
    };
    for (const Row& row : rows) {
        const auto lexed = lexAll(row.source);
        // One more than the row lists, for the end marker. It has to be an ASSERT, since the loop
        // below indexes lexed by the row's length.
        ASSERT_EQ(lexed.size(), row.tokens.size() + 1) << row.source;
        for (std::size_t i = 0; i < row.tokens.size(); ++i) {
            EXPECT_EQ(lexed[i].kind, row.tokens[i].first) << row.source << " #" << i;
            if (!row.tokens[i].second.empty()) {
                EXPECT_EQ(lexed[i].text, row.tokens[i].second) << row.source << " #" << i;
            }
        }
        EXPECT_EQ(lexed.back().kind, LEX_EOF) << row.source;
    }
}

// Lines and columns count from zero and point at the start of the literal, not at the place where
// lexing gave up: in "x = /ab\n/" the error is at column 4, the opening slash.
TEST(Lexer, ErrorsCarryMessageAndPosition)
{
    struct Row {
        const char* source;
        std::string message;
        int line;
        int column;
    };
    const Row rows[] = {
        {"x = 'abc\n'", "unterminated string literal", 0, 4},
        {"\n  'abc", "unterminated string literal", 1, 2},
        {"'\\xg'", "malformed hexadezimal character escape sequence", 0, 0},
        {"x = /ab\n/", "unterminated regular expression literal", 0, 4},
        {"a;\n x = /(/", "x - " + regexErrorDescription(5), 1, 5},
    };
    for (const Row& row : rows) {
        auto error = lexError(row.source);
        ASSERT_TRUE(error) << row.source;
        EXPECT_EQ(error->type, CScriptException::SyntaxError) << row.source;
        // A leading "x - " marks a row where only the end of the message is compared. Dropping the
        // "x" leaves " - " and the description as the tail to look for.
        if (row.message.rfind("x - ", 0) == 0) {
            // The library's own text comes first; the description is ours.
            const std::string tail = row.message.substr(1);
            // Without this check a message shorter than the tail would make the unsigned
            // subtraction below wrap around.
            ASSERT_GE(error->message.size(), tail.size()) << row.source;
            EXPECT_EQ(error->message.substr(error->message.size() - tail.size()), tail) << row.source;
        } else {
            EXPECT_EQ(error->message, row.message) << row.source;
        }
        EXPECT_EQ(error->lineNumber, row.line) << row.source;
        EXPECT_EQ(error->column, row.column) << row.source;
        EXPECT_EQ(error->fileName, "t.js");
    }
}

TEST(Lexer, LineEndsOfEveryKindCountOnce)
{
    for (const char* source : {"a\nb\n\nc", "a\r\nb\r\n\r\nc", "a\rb\r\rc", "a\r\nb\n\rc"}) {
        const auto lexed = lexAll(source);
        ASSERT_EQ(lexed.size(), 4u) << source;
        EXPECT_EQ(lexed[0].line, 0) << source;
        EXPECT_EQ(lexed[1].line, 1) << source;
        EXPECT_EQ(lexed[1].column, 0) << source;
        EXPECT_EQ(lexed[2].line, 3) << source;
        EXPECT_EQ(lexed[2].column, 0) << source;
    }
}

TEST(Lexer, LineBreakBeforeIsSetAcrossLineComments)
{
    CScriptLexer lexer("a // note\nb c", "t.js");
    // Matching "a" reads ahead to "b", so the flag then tells of the break between those two
    // tokens. The next match resets it, because only a space lies before "c".
    lexer.match(LEX_ID);
    EXPECT_TRUE(lexer.lineBreakBefore);
    EXPECT_EQ(lexer.tokenString, "b");
    lexer.match(LEX_ID);
    EXPECT_FALSE(lexer.lineBreakBefore);
}

// The kind passed as expected picks the wording: LEX_EOF gives "Got unexpected", any other kind in
// the table gives "Got ... expected". An alternative of -1 means there is none.
TEST(Lexer, CheckNamesTheAlternativeInBothForms)
{
    CScriptLexer lexer("}", "t.js");
    struct Row {
        int expected;
        int alternative;
        const char* message;
    };
    const Row rows[] = {
        {LEX_R_CATCH, LEX_R_FINALLY, "Got '}' expected 'catch' or 'finally'"},
        {LEX_ID, -1, "Got '}' expected 'ID'"},
        {LEX_EOF, -1, "Got unexpected }"},
        {LEX_EOF, ';', "Got unexpected } or ';'"},
    };
    for (const Row& row : rows) {
        try {
            // A failed check consumes nothing, so the same lexer still stands on '}' for the next
            // row.
            lexer.check(row.expected, row.alternative);
            ADD_FAILURE() << row.message;
        } catch (CScriptException* e) {
            EXPECT_EQ(e->message, row.message);
            delete e;
        }
    }
    // The end of the source is accepted where a ';' is required, so a last statement needs none.
    CScriptLexer atEnd("", "t.js");
    EXPECT_NO_THROW(atEnd.check(';'));
}

} // namespace
