#pragma once

#include "tokens/tokenkinds.h"

#include <string>
#include <vector>

class CScriptTokenDataDestructuringVar;

// Cuts a NUL-terminated byte text into tokens, one current token at a time. It does not own
// the text, which must outlive it. Bytes 0x80 and above are never letters, digits or blanks.
class CScriptLexer {
public:
    // The tokenizer passes the start of the text as both position and line start.
    CScriptLexer(const char* text, const std::string& fileName = {}, int line = 0, const char* lineStartAt = nullptr);

    void advanceChar();
    void readToken();
    // Raises the expected-token SyntaxError unless the current kind is expected or alternative
    // (-1: none); an expected ";" also accepts the end of input. Does not advance.
    void check(int expected, int alternative = -1) const;
    // check, then the next token; lineBreakBefore tells whether a line ended in between.
    void match(int expected, int alternative = -1);
    int line() const { return currentLine; }
    int column() const { return static_cast<int>(tokenStart - lineStart); }

    // Destructuring targets: (path, name) pairs in pre-order; bound names go to names.
    void readDestructuringTarget(CScriptTokenDataDestructuringVar& out, const std::string& path,
                                 std::vector<std::string>* names);
    void readArrayPattern(CScriptTokenDataDestructuringVar& out, std::vector<std::string>* names);
    void readObjectPattern(CScriptTokenDataDestructuringVar& out, std::vector<std::string>* names);

    // Patterns nested deeper than this raise a SyntaxError instead of exhausting the stack.
    static constexpr int kMaxPatternDepth = 256;

    int token = 0;
    int previousToken = 0;
    std::string tokenString;
    std::string currentFile;
    const char* tokenStart = nullptr;
    int currentLine = 0;
    const char* lineStart = nullptr;
    bool lineBreakBefore = false;
    const char* readPosition = nullptr;
    char currentChar = 0;
    char nextChar = 0;

private:
    [[noreturn]] void fail(const std::string& message) const;
    void readNumber();
    void readString();
    void readRegExp();
    void readOperator();
    void take()
    {
        tokenString += currentChar;
        advanceChar();
    }

    // Positions of the two window bytes in the text.
    const char* currentAt = nullptr;
    const char* nextAt = nullptr;
    int patternDepth = 0;
};
