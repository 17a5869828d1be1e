/*
 * Turns script text into tokens on demand, keeping one current token and a two-byte window,
 * currentChar and nextChar, over the text. readToken skips blanks and comments, then hands over by
 * the first character to the reader for names, numbers, strings, regular expressions or operators,
 * which moves the window on and leaves kind and text in token and tokenString. Parsers go forward
 * with match, which checks the current kind, reads the next token and notes whether a line ended
 * on the way. The pattern readers at the end work on that token level and flatten destructuring
 * targets into pairs.
 */
#include "tokens/scriptlexer.h"

#include "runtime/scriptexception.h"
#include "runtime/scriptregex.h"
#include "tokens/scripttoken.h"

namespace {

// Plain range tests keep the answer independent of the locale, unlike isalpha.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// Returns 0 to 15, or -1 for anything else, the closing NUL included, so callers can test a byte
// ahead with >= 0 before consuming it. 'c' gives 99 - 97 + 10 = 12.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// After these a slash divides; after anything else it opens a regular expression.
bool slashDivides(int previous)
{
    // Apart from '.', the kinds listed can end an operand, as in "a / b" or "f(x) / 2". The
    // keyword return and the brackets "(" and "}" fall to the default, so "return /x/" starts a
    // pattern.
    switch (previous) {
    case LEX_ID:
    case LEX_INT:
    case LEX_FLOAT:
    case LEX_STR:
    case LEX_R_TRUE:
    case LEX_R_FALSE:
    case LEX_R_NULL:
    case ']':
    case ')':
    case '.':
    case LEX_PLUSPLUS:
    case LEX_MINUSMINUS:
        return true;
    default:
        return false;
    }
}

} // namespace

CScriptLexer::CScriptLexer(const char* text, const std::string& fileName, int line, const char* lineStartAt)
    : currentFile(fileName),
      tokenStart(text),
      currentLine(line),
      lineStart(lineStartAt ? lineStartAt : text),
      readPosition(text),
      currentAt(text),
      nextAt(text)
{
    initTokenTables();
    // Two steps fill the empty window: the first puts text[0] in nextChar, the second moves it to
    // currentChar and loads the byte after it. readToken needs both.
    advanceChar();
    advanceChar();
    readToken();
}

void CScriptLexer::advanceChar()
{
    const char leaving = currentChar;
    currentChar = nextChar;
    currentAt = nextAt;
    // A line is counted when its line feed leaves the window, not when it enters, so a token that
    // ends right before a line end still reports its own line.
    if (leaving == '\n') {
        ++currentLine;
        lineStart = currentAt;
    }
    nextAt = readPosition;
    char c = *readPosition;
    // At the closing NUL readPosition stays put, so further calls keep delivering NUL and do not
    // read past the text.
    if (c) {
        ++readPosition;
        // Every line end counts as one line feed.
        if (c == '\r') {
            if (*readPosition == '\n') {
                nextAt = readPosition;
                ++readPosition;
            }
            c = '\n';
        }
    }
    nextChar = c;
}

// Throws a pointer to a heap object, so a handler has to catch CScriptException* and not a
// reference.
void CScriptLexer::fail(const std::string& message) const
{
    throw new CScriptException(CScriptException::SyntaxError, message, currentFile, currentLine, column());
}

void CScriptLexer::readToken()
{
    for (;;) {
        if (isBlank(currentChar)) {
            advanceChar();
        } else if (currentChar == '/' && nextChar == '/') {
            // The line feed stays in the window for the blank branch above, which consumes it and
            // so counts the line.
            while (currentChar && currentChar != '\n')
                advanceChar();
        } else if (currentChar == '/' && nextChar == '*') {
            advanceChar();
            advanceChar();
            while (currentChar && !(currentChar == '*' && nextChar == '/'))
                advanceChar();
            // An unclosed comment simply ends the input.
            if (currentChar) {
                advanceChar();
                advanceChar();
            }
        } else {
            break;
        }
    }
    // The old kind is kept for slashDivides. It is taken from token at this moment, so a caller
    // that rewrites token before match also changes how a following slash is read.
    previousToken = token;
    token = LEX_EOF;
    tokenString.clear();
    tokenStart = currentAt;

    if (!currentChar)
        return;
    if (isLetter(currentChar)) {
        while (isLetter(currentChar) || isDigit(currentChar))
            take();
        token = keywordKind(tokenString);
    } else if (isDigit(currentChar) || (currentChar == '.' && isDigit(nextChar))) {
        readNumber();
    } else if (currentChar == '"' || currentChar == '\'') {
        readString();
    } else if (currentChar == '/' && !slashDivides(previousToken)) {
        readRegExp();
    } else {
        readOperator();
    }
}

// Collects the literal's text and gives only a first kind; the CScriptToken constructor parses
// that text and settles INT or FLOAT by its value.
void CScriptLexer::readNumber()
{
    token = LEX_INT;
    bool octal = false;
    bool hex = false;
    if (currentChar == '.') {
        // ".5" is stored as "0.5": the digit loop takes nothing, and the fraction branch then adds
        // ".5".
        tokenString = "0";
    } else if (currentChar == '0') {
        take();
        // A zero before an octal digit starts an octal number, so "017" is octal while "08" and
        // "0.5" go on as decimal.
        octal = isOctalDigit(currentChar);
        if (currentChar == 'x' || currentChar == 'X') {
            take();
            hex = true;
        }
    }
    for (;;) {
        const bool fits = octal ? isOctalDigit(currentChar) : hex ? hexValue(currentChar) >= 0 : isDigit(currentChar);
        if (!fits)
            break;
        take();
    }
    // Octal and hexadecimal numbers take no fraction or exponent; the e in "0x1e" was already read
    // as a digit by the loop above.
    if (octal || hex)
        return;
    if (currentChar == '.') {
        token = LEX_FLOAT;
        take();
        while (isDigit(currentChar))
            take();
    }
    if (currentChar == 'e' || currentChar == 'E') {
        token = LEX_FLOAT;
        take();
        if (currentChar == '+' || currentChar == '-')
            take();
        while (isDigit(currentChar))
            take();
    }
}

// Appends the decoded characters to tokenString without the quotes. In the switch an escape leaves
// currentChar on its own last character, and the one advanceChar after the switch steps past it.
void CScriptLexer::readString()
{
    const char quote = currentChar;
    advanceChar();
    while (currentChar != quote) {
        if (!currentChar || currentChar == '\n')
            fail("unterminated string literal");
        if (currentChar != '\\') {
            take();
            continue;
        }
        advanceChar();
        switch (currentChar) {
        case 'n':
            tokenString += '\n';
            break;
        case 't':
            tokenString += '\t';
            break;
        case 'r':
            tokenString += '\r';
            break;
        case 'b':
            tokenString += '\b';
            break;
        case 'f':
            tokenString += '\f';
            break;
        case 'v':
            tokenString += '\v';
            break;
        case 'a':
            tokenString += '\a';
            break;
        // A backslash before a line end joins the two lines and adds nothing to the text.
        case '\n':
            break;
        case 0:
            fail("unterminated string literal");
        case 'x': {
            int value = hexValue(nextChar);
            if (value < 0)
                fail("malformed hexadezimal character escape sequence");
            advanceChar();
            // The second digit is optional: "\x41" gives 4 * 16 + 1 = 65, while "\x4g" gives 4 and
            // leaves g as ordinary text.
            if (hexValue(nextChar) >= 0) {
                advanceChar();
                value = value * 16 + hexValue(currentChar);
            }
            tokenString += static_cast<char>(value);
            break;
        }
        default:
            if (isOctalDigit(currentChar)) {
                int value = currentChar - '0';
                // Up to three octal digits are read, so "\101" gives 65. Three digits can reach
                // 511, hence the mask below: "\777" becomes 255.
                for (int i = 1; i < 3 && isOctalDigit(nextChar); ++i) {
                    advanceChar();
                    value = value * 8 + (currentChar - '0');
                }
                tokenString += static_cast<char>(value & 0xff);
            } else {
                tokenString += currentChar;
            }
            break;
        }
        advanceChar();
    }
    advanceChar();
    token = LEX_STR;
}

// Keeps the literal as written, slashes and flags included, so tokenString ends up as, say,
// "/ab+/gi".
void CScriptLexer::readRegExp()
{
    take();
    for (;;) {
        if (!currentChar || currentChar == '\n')
            fail("unterminated regular expression literal");
        if (currentChar == '\\' && nextChar == '/') {
            take();
            take();
        } else if (currentChar == '/') {
            break;
        } else {
            take();
        }
    }
    try {
        // Compiled only for its errors; the object is dropped at once. The closing slash is not
        // yet in tokenString, so substr(1) is the bare pattern.
        CScriptRegex check(tokenString.substr(1), false);
    } catch (const CScriptRegexError& error) {
        fail(error.message());
    }
    take();
    while (currentChar == 'g' || currentChar == 'i' || currentChar == 'm' || currentChar == 'y')
        take();
    token = LEX_REGEXP;
}

void CScriptLexer::readOperator()
{
    const char c = currentChar;
    // A single character is its own kind. The cast makes bytes from 0x80 on negative whatever the
    // sign of char: 0xA7 becomes 167 - 256 = -89, a value that tokenize tests for.
    token = static_cast<signed char>(c);
    advanceChar();
    // Consumes the next character only if it matches, so chained calls build the longest operator.
    // For ">>>=" the calls take ">", ">" and "=" after the first ">" and end at LEX_RSHIFTUEQUAL.
    auto follows = [this](char next) {
        if (currentChar != next)
            return false;
        advanceChar();
        return true;
    };
    switch (c) {
    case '=':
        if (follows('='))
            token = follows('=') ? LEX_TYPEEQUAL : LEX_EQUAL;
        break;
    case '!':
        if (follows('='))
            token = follows('=') ? LEX_NTYPEEQUAL : LEX_NEQUAL;
        break;
    case '<':
        if (follows('='))
            token = LEX_LEQUAL;
        else if (follows('<'))
            token = follows('=') ? LEX_LSHIFTEQUAL : LEX_LSHIFT;
        break;
    case '>':
        if (follows('=')) {
            token = LEX_GEQUAL;
        } else if (follows('>')) {
            if (follows('='))
                token = LEX_RSHIFTEQUAL;
            else if (follows('>'))
                token = follows('=') ? LEX_RSHIFTUEQUAL : LEX_RSHIFTU;
            else
                token = LEX_RSHIFT;
        }
        break;
    case '+':
        if (follows('+'))
            token = LEX_PLUSPLUS;
        else if (follows('='))
            token = LEX_PLUSEQUAL;
        break;
    case '-':
        if (follows('-'))
            token = LEX_MINUSMINUS;
        else if (follows('='))
            token = LEX_MINUSEQUAL;
        break;
    case '&':
        if (follows('&'))
            token = LEX_ANDAND;
        else if (follows('='))
            token = LEX_ANDEQUAL;
        break;
    case '|':
        if (follows('|'))
            token = LEX_OROR;
        else if (follows('='))
            token = LEX_OREQUAL;
        break;
    case '*':
        if (follows('='))
            token = LEX_ASTERISKEQUAL;
        break;
    case '%':
        if (follows('='))
            token = LEX_PERCENTEQUAL;
        break;
    case '^':
        if (follows('='))
            token = LEX_XOREQUAL;
        break;
    // readToken sends a slash here only where it divides, so "/=" is an operator after an operand,
    // while after "(" it opens a pattern.
    case '/':
        if (follows('='))
            token = LEX_SLASHEQUAL;
        break;
    default:
        break;
    }
}

void CScriptLexer::check(int expected, int alternative) const
{
    if (expected == ';' && token == LEX_EOF)
        return;
    if (token == expected || (alternative != -1 && token == alternative))
        return;
    std::string message = expected == LEX_EOF ? "Got unexpected " + tokenText(token)
                                              : "Got '" + tokenText(token) + "' expected '" + tokenText(expected) + "'";
    if (alternative != -1)
        message += " or '" + tokenText(alternative) + "'";
    fail(message);
}

void CScriptLexer::match(int expected, int alternative)
{
    check(expected, alternative);
    // Taken after the current token was read, so a difference later means that a line feed was
    // passed on the way, one inside a block comment included. The tokenizer's semicolon insertion
    // rests on this flag.
    const int lineBefore = currentLine;
    readToken();
    lineBreakBefore = currentLine != lineBefore;
}

// Calls itself for nested patterns and puts bracket entries around their members. "[a, {b: c}]"
// with an empty path gives ("", "["), ("0", "a"), ("1", "{"), ("b", "c"), ("", "}"), ("", "]").
// names may be null when the caller has no use for the bound names.
void CScriptLexer::readDestructuringTarget(CScriptTokenDataDestructuringVar& out, const std::string& path,
                                           std::vector<std::string>* names)
{
    if (token == '[' || token == '{') {
        if (++patternDepth > kMaxPatternDepth)
            fail("destructuring pattern nested too deeply");
        const bool array = token == '[';
        out.pattern.emplace_back(path, array ? "[" : "{");
        if (array)
            readArrayPattern(out, names);
        else
            readObjectPattern(out, names);
        out.pattern.emplace_back(std::string(), array ? "]" : "}");
        --patternDepth;
        return;
    }
    // The name is recorded before match, which overwrites tokenString with the next token.
    check(LEX_ID);
    if (names)
        names->push_back(tokenString);
    out.pattern.emplace_back(path, tokenString);
    match(LEX_ID);
}

void CScriptLexer::readArrayPattern(CScriptTokenDataDestructuringVar& out, std::vector<std::string>* names)
{
    match('[');
    for (int index = 0; token != ']'; ++index) {
        if (token == ',') {
            // A hole leaves an entry with both strings empty and still uses up an index: "[, b]"
            // gives ("", "") and then ("1", "b").
            out.pattern.emplace_back(std::string(), std::string());
            match(',');
            continue;
        }
        readDestructuringTarget(out, std::to_string(index), names);
        if (token != ']')
            match(',');
    }
    match(']');
}

void CScriptLexer::readObjectPattern(CScriptTokenDataDestructuringVar& out, std::vector<std::string>* names)
{
    match('{');
    while (token != '}') {
        // Only the token after the key shows whether this is a shorthand, so the whole lexer is
        // copied and put back if no colon follows. The copy stays usable because it points into
        // the same text.
        const CScriptLexer atKey = *this;
        const std::string key = tokenString;
        match(LEX_ID, LEX_STR);
        if (token == ':') {
            match(':');
            readDestructuringTarget(out, key, names);
        } else {
            // Shorthand: the key is the bound name, so it must be an identifier.
            *this = atKey;
            if (names && token == LEX_ID)
                names->push_back(key);
            // After the rewind a string key without a colon fails here, and the error is placed at
            // the key itself.
            check(LEX_ID);
            out.pattern.emplace_back(key, key);
            match(LEX_ID);
        }
        if (token != '}')
            match(',');
    }
    match('}');
}
