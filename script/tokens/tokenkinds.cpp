/*
 * Maps token kinds to their texts and keyword texts back to kinds, and writes strings and property
 * names as source. Two record tables hold the texts; the first lookup sorts them by kind and
 * builds a keyword index sorted by text. Each kind or keyword lookup runs that setup before its
 * binary search, so the tables must not change afterwards. For names and strings,
 * identifierOrQuoted falls back to quotedString, which asks quotedEscape byte by byte.
 */
#include "tokens/tokenkinds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

struct KindRecord {
    int kind;
    const char* text;
    // Tells a printer to keep the text apart from a neighbouring word: "in" after "a" must give "a
    // in", while "+" needs no blank.
    bool word;
};

// The 30 texts the lexer takes for keywords ("of", "get" and "set" stay identifiers).
std::array<KindRecord, 30> keywords{{
    {LEX_R_IF, "if", true},
    {LEX_R_ELSE, "else", true},
    {LEX_R_DO, "do", true},
    {LEX_R_WHILE, "while", true},
    {LEX_R_FOR, "for", true},
    {LEX_R_IN, "in", true},
    {LEX_R_BREAK, "break", true},
    {LEX_R_CONTINUE, "continue", true},
    {LEX_R_RETURN, "return", true},
    {LEX_R_VAR, "var", true},
    {LEX_R_LET, "let", true},
    {LEX_R_CONST, "const", true},
    {LEX_R_WITH, "with", true},
    {LEX_R_TRUE, "true", true},
    {LEX_R_FALSE, "false", true},
    {LEX_R_NULL, "null", true},
    {LEX_R_NEW, "new", true},
    {LEX_R_TRY, "try", true},
    {LEX_R_CATCH, "catch", true},
    {LEX_R_FINALLY, "finally", true},
    {LEX_R_THROW, "throw", true},
    {LEX_R_TYPEOF, "typeof", true},
    {LEX_R_VOID, "void", true},
    {LEX_R_DELETE, "delete", true},
    {LEX_R_INSTANCEOF, "instanceof", true},
    {LEX_R_SWITCH, "switch", true},
    {LEX_R_CASE, "case", true},
    {LEX_R_DEFAULT, "default", true},
    {LEX_R_FUNCTION, "function", true},
    {LEX_R_YIELD, "yield", true},
}};

// Rows may stand in any order, because they are sorted before the first search. Texts may repeat,
// since keywordKind does not look here.
KindRecord otherKinds[] = {
    {LEX_EOF, "EOF", false},
    {LEX_EQUAL, "==", false},
    {LEX_TYPEEQUAL, "===", false},
    {LEX_NEQUAL, "!=", false},
    {LEX_NTYPEEQUAL, "!==", false},
    {LEX_LEQUAL, "<=", false},
    {LEX_GEQUAL, ">=", false},
    {LEX_LSHIFT, "<<", false},
    {LEX_RSHIFT, ">>", false},
    {LEX_RSHIFTU, ">>>", false},
    {LEX_PLUSPLUS, "++", false},
    {LEX_MINUSMINUS, "--", false},
    {LEX_ANDAND, "&&", false},
    {LEX_OROR, "||", false},
    {LEX_INT, "INT", true},
    {LEX_PLUSEQUAL, "+=", false},
    {LEX_MINUSEQUAL, "-=", false},
    {LEX_ASTERISKEQUAL, "*=", false},
    {LEX_SLASHEQUAL, "/=", false},
    {LEX_PERCENTEQUAL, "%=", false},
    {LEX_LSHIFTEQUAL, "<<=", false},
    {LEX_RSHIFTEQUAL, ">>=", false},
    {LEX_RSHIFTUEQUAL, ">>>=", false},
    {LEX_ANDEQUAL, "&=", false},
    {LEX_OREQUAL, "|=", false},
    {LEX_XOREQUAL, "^=", false},
    {LEX_ID, "ID", true},
    {LEX_STR, "STRING", true},
    {LEX_REGEXP, "REGEXP", true},
    {LEX_T_LABEL, "LABEL", true},
    {LEX_T_LOOP_LABEL, "LABEL", true},
    {LEX_FLOAT, "FLOAT", true},
    {LEX_T_OF, "of", true},
    {LEX_T_LOOP, "LEX_LOOP", true},
    {LEX_T_FOR_IN, "LEX_FOR_IN", true},
    {LEX_T_FUNCTION_OPERATOR, "function", true},
    {LEX_T_GET, "get", true},
    {LEX_T_SET, "set", true},
    {LEX_T_OBJECT_LITERAL, "LEX_OBJECT_LITERAL", false},
    {LEX_T_DESTRUCTURING_VAR, "Destructuring Var", false},
    {LEX_T_FORWARD, "LEX_T_FORWARD", false},
    {LEX_T_EXCEPTION_VAR, "LEX_T_EXCEPTION_VAR", false},
    {LEX_T_SKIP, "LEX_SKIP", false},
};

// Points into keywords, ordered by text. Its size has to equal the number of rows there: a missing
// row would leave a zeroed record whose null text strcmp would read.
std::array<const KindRecord*, 30> keywordsByText;
std::once_flag tablesReady;

bool byKind(const KindRecord& a, const KindRecord& b)
{
    return a.kind < b.kind;
}

const KindRecord* findKind(int kind)
{
    auto search = [kind](auto& table) -> const KindRecord* {
        auto it = std::lower_bound(std::begin(table), std::end(table), kind,
                                   [](const KindRecord& r, int k) { return r.kind < k; });
        return (it != std::end(table) && it->kind == kind) ? &*it : nullptr;
    };
    if (const KindRecord* r = search(keywords))
        return r;
    return search(otherKinds);
}

} // namespace

void initTokenTables()
{
    std::call_once(tablesReady, [] {
        std::sort(keywords.begin(), keywords.end(), byKind);
        std::sort(std::begin(otherKinds), std::end(otherKinds), byKind);
        // The pointers name slots of keywords, so the sort by kind has to come first; sorting that
        // array later would put other records into the slots and break the order by text.
        for (std::size_t i = 0; i < keywords.size(); ++i)
            keywordsByText[i] = &keywords[i];
        std::sort(keywordsByText.begin(), keywordsByText.end(),
                  [](const KindRecord* a, const KindRecord* b) { return std::strcmp(a->text, b->text) < 0; });
    });
}

std::string tokenText(int kind, bool* isWord)
{
    initTokenTables();
    if (const KindRecord* r = findKind(kind)) {
        if (isWord)
            *isWord = r->word;
        return r->text;
    }
    if (isWord)
        *isWord = false;
    // Single-character tokens have no rows: kind 43 gives "+". Anything left over, such as 32, a
    // negative kind or 1000, prints as its number, "?[1000]".
    if (kind >= 33 && kind <= 127)
        return std::string(1, static_cast<char>(kind));
    return "?[" + std::to_string(kind) + "]";
}

int keywordKind(const std::string& text)
{
    initTokenTables();
    auto it =
        std::lower_bound(keywordsByText.begin(), keywordsByText.end(), text,
                         [](const KindRecord* r, const std::string& t) { return std::strcmp(r->text, t.c_str()) < 0; });
    // strcmp stops at a NUL byte but this test covers the whole string, so a keyword followed by a
    // NUL and more text is rejected. For "iff" the search stops at "in", and the result is LEX_ID.
    if (it != keywordsByText.end() && text == (*it)->text)
        return (*it)->kind;
    return LEX_ID;
}

const char* keywordText(int kind)
{
    initTokenTables();
    auto it =
        std::lower_bound(keywords.begin(), keywords.end(), kind, [](const KindRecord& r, int k) { return r.kind < k; });
    return (it != keywords.end() && it->kind == kind) ? it->text : nullptr;
}

// ---- texts as source ----

std::string_view quotedEscape(unsigned char c, char (&buffer)[4])
{
    static const char hex[] = "0123456789ABCDEF";
    switch (c) {
    case 7:
        return "\\a";
    case 8:
        return "\\b";
    case 9:
        return "\\t";
    case 10:
        return "\\n";
    case 11:
        return "\\v";
    case 12:
        return "\\f";
    case 13:
        return "\\r";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    if (c >= 32 && c <= 127)
        return {};
    // Byte 0xE9 splits into 14 and 9 and becomes \xE9. No terminator is written, so the view
    // carries its length; it holds only until the buffer is used again.
    buffer[0] = '\\';
    buffer[1] = 'x';
    buffer[2] = hex[c >> 4];
    buffer[3] = hex[c & 15];
    return {buffer, 4};
}

std::string quotedString(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    char buffer[4];
    for (const char c : text) {
        // Escaping goes by bytes, not characters: the UTF-8 pair C3 A9 comes out as \xC3\xA9.
        const std::string_view escape = quotedEscape(static_cast<unsigned char>(c), buffer);
        if (escape.empty())
            out += c;
        else
            out += escape;
    }
    out += '"';
    return out;
}

std::string identifierOrQuoted(const std::string& name)
{
    auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    // The empty test keeps name[0] from being read for an empty name, which ends up quoted. "a1"
    // stays bare; "1a", "a-b" and names with non-ASCII bytes are quoted.
    bool bare = !name.empty() && isStart(name[0]);
    for (std::size_t i = 1; bare && i < name.size(); ++i)
        bare = isStart(name[i]) || (name[i] >= '0' && name[i] <= '9');
    // "if" has only identifier letters but is quoted as a keyword; "of" and "get" stay bare.
    if (bare && keywordKind(name) == LEX_ID)
        return name;
    return quotedString(name);
}
