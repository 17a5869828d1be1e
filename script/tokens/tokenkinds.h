#pragma once

#include <string>
#include <string_view>

// Token kinds of the whole engine: single characters are their byte read as a signed 8-bit
// number, 0 is the end of input, and the named kinds run from 256 to 329.
enum LexTypes : int {
    LEX_EOF = 0,
    LEX_EQUAL = 256,
    LEX_TYPEEQUAL,
    LEX_NEQUAL,
    LEX_NTYPEEQUAL,
    LEX_LEQUAL,
    LEX_GEQUAL,
    LEX_LSHIFT,
    LEX_RSHIFT,
    LEX_RSHIFTU,
    LEX_PLUSPLUS,
    LEX_MINUSMINUS,
    LEX_ANDAND,
    LEX_OROR,
    LEX_INT,
    LEX_PLUSEQUAL,
    LEX_MINUSEQUAL,
    LEX_ASTERISKEQUAL,
    LEX_SLASHEQUAL,
    LEX_PERCENTEQUAL,
    LEX_LSHIFTEQUAL,
    LEX_RSHIFTEQUAL,
    LEX_RSHIFTUEQUAL,
    LEX_ANDEQUAL,
    LEX_OREQUAL,
    LEX_XOREQUAL,
    LEX_ID,
    LEX_STR,
    LEX_REGEXP,
    LEX_T_LABEL,
    LEX_T_LOOP_LABEL,
    LEX_FLOAT,
    // keywords 287..315
    LEX_R_IF,
    LEX_R_ELSE,
    LEX_R_DO,
    LEX_R_WHILE,
    LEX_R_FOR,
    LEX_R_IN,
    LEX_T_OF,
    LEX_R_BREAK,
    LEX_R_CONTINUE,
    LEX_R_RETURN,
    LEX_R_VAR,
    LEX_R_LET,
    LEX_R_CONST,
    LEX_R_WITH,
    LEX_R_TRUE,
    LEX_R_FALSE,
    LEX_R_NULL,
    LEX_R_NEW,
    LEX_R_TRY,
    LEX_R_CATCH,
    LEX_R_FINALLY,
    LEX_R_THROW,
    LEX_R_TYPEOF,
    LEX_R_VOID,
    LEX_R_DELETE,
    LEX_R_INSTANCEOF,
    LEX_R_SWITCH,
    LEX_R_CASE,
    LEX_R_DEFAULT,
    LEX_T_LOOP,                 // 316
    LEX_T_FOR_IN,               // 317
    LEX_R_FUNCTION,             // 318
    LEX_T_FUNCTION_PLACEHOLDER, // 319
    LEX_T_FUNCTION_OPERATOR,    // 320
    LEX_T_GET,                  // 321
    LEX_T_SET,                  // 322
    LEX_T_TRY,                  // 323
    LEX_T_OBJECT_LITERAL,       // 324
    LEX_T_DESTRUCTURING_VAR,    // 325
    LEX_T_FORWARD,              // 326
    LEX_T_EXCEPTION_VAR,        // 327
    LEX_T_SKIP,                 // 328
    LEX_R_YIELD,                // 329
};

// Prepares the kind tables once per process (thread-safe); every lookup below calls it.
void initTokenTables();
// The printing text of any kind, and whether it prints as a word.
std::string tokenText(int kind, bool* isWord = nullptr);
// The kind of a keyword text, or LEX_ID when the text is no keyword.
int keywordKind(const std::string& text);
// The text of a keyword kind, or null when the kind is no keyword.
const char* keywordText(int kind);

// Texts as printed source writes them. A string in double quotes: the bytes 7 to 13, the quote
// and the backslash escaped by letter, every other byte outside 32..127 as "\x" and two
// upper-case hex digits.
std::string quotedString(std::string_view text);
// The escape quotedString writes for one byte (in `buffer` where it needs one); empty for a byte
// that stands for itself.
std::string_view quotedEscape(unsigned char c, char (&buffer)[4]);
// A property name bare when it is an identifier and no keyword, else quoted.
std::string identifierOrQuoted(const std::string& name);
