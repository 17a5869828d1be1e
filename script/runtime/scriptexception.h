#pragma once

#include <string>

// An error leaving the engine towards its host. Thrown by pointer; the catcher deletes it. Below
// everything else of the engine: the lexer and the tokenizer throw it as well as the interpreter.
class CScriptException {
public:
    enum Type { Error = 0, EvalError, RangeError, ReferenceError, SyntaxError, TypeError };

    CScriptException(int errorType, std::string text, std::string file = {}, int atLine = -1, int atColumn = -1)
        : type(errorType),
          message(std::move(text)),
          fileName(std::move(file)),
          lineNumber(atLine),
          column(atColumn)
    {}

    // "TypeError: message at Line:12 Column:5 in file"
    std::string fullText() const;
    static const char* typeName(int errorType);
    // The error type of a name ("RangeError"); Error for any other name.
    static int typeOfName(const std::string& name);

    int type;
    std::string message;
    std::string fileName;
    int lineNumber;
    int column;
};
