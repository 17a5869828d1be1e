#pragma once

#include "runtime/fixed_size_object.h"
#include "tokens/tokenkinds.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CScriptLexer;

// Base of the records that structured tokens carry; counted by the tokens that share it.
class CScriptTokenData {
public:
    virtual ~CScriptTokenData() = default;
    int refs = 0;
};

// One token of a parsed script: position, kind, and by kind an int (INT value or skip count),
// an owned double (FLOAT) or a shared record.
class CScriptToken {
public:
    CScriptToken() = default;
    // A made-up token: kinds with a record get an empty one (ID, STRING… included) from the
    // pools given, the rest keep the integer as their value or skip count.
    CScriptToken(int kind, int value = 0, scriptpool::BlockPools& pools = scriptpool::BlockPools::processWide());
    CScriptToken(int kind, const std::string& text,
                 scriptpool::BlockPools& pools = scriptpool::BlockPools::processWide());
    // The lexer's current token with its position and data, then consumed with
    // check(expected, alternative); a negative expected takes any kind.
    explicit CScriptToken(CScriptLexer& lexer, int expected = -1, int alternative = -1);
    CScriptToken(const CScriptToken& other);
    CScriptToken(CScriptToken&& other) noexcept;
    CScriptToken& operator=(const CScriptToken& other);
    CScriptToken& operator=(CScriptToken&& other) noexcept;
    ~CScriptToken();

    static bool carriesRecord(int kind);
    bool hasRecord() const { return carriesRecord(kind); }
    // The integer of an INT token, or the skip count of the rest (0 for record kinds).
    int intData() const { return hasRecord() || kind == LEX_FLOAT ? 0 : intValue; }
    double floatData() const { return kind == LEX_FLOAT ? *floatValue : 0.0; }
    CScriptTokenData* record() const { return hasRecord() ? data : nullptr; }
    // Sets the skip count of a token that carries no record.
    void setSkipCount(int count)
    {
        if (!hasRecord() && kind != LEX_FLOAT)
            intValue = count;
    }
    template <typename T>
    T& as() const
    {
        return *static_cast<T*>(data);
    }
    // Text of ID, STRING, REGEXP and the label kinds; empty for the rest.
    const std::string& text() const;

    uint16_t line = 0;
    uint16_t column = 0;
    int16_t kind = 0;

private:
    void clear();
    void copyFrom(const CScriptToken& other);
    union {
        int32_t intValue = 0;
        double* floatValue;
        CScriptTokenData* data;
    };
};

using TOKEN_VECT = std::vector<CScriptToken>;

class CScriptTokenDataString : public fixed_size_object<CScriptTokenDataString>, public CScriptTokenData {
public:
    explicit CScriptTokenDataString(std::string value = {}) : text(std::move(value)) {}
    std::string text;
};

class CScriptTokenDataFnc : public fixed_size_object<CScriptTokenDataFnc>, public CScriptTokenData {
public:
    std::string fileName;
    int line = 0;
    std::string name;
    TOKEN_VECT parameters;
    TOKEN_VECT body;
    bool isGenerator = false;
    // "(a, b) " with the trailing blank.
    std::string parameterListText() const;
};

class CScriptTokenDataLoop : public fixed_size_object<CScriptTokenDataLoop>, public CScriptTokenData {
public:
    enum { FOR_EACH = 0, FOR_IN, FOR_OF, FOR, WHILE, DO };
    int kind = FOR;
    std::vector<std::string> labelNames;
    TOKEN_VECT init;
    TOKEN_VECT condition;
    TOKEN_VECT step;
    TOKEN_VECT body;
    std::string toSourceText() const;
};

class CScriptTokenDataDestructuringVar : public fixed_size_object<CScriptTokenDataDestructuringVar>,
                                         public CScriptTokenData {
public:
    std::vector<std::pair<std::string, std::string>> pattern;
    std::string toSourceText() const;
};

class CScriptTokenDataTry : public fixed_size_object<CScriptTokenDataTry>, public CScriptTokenData {
public:
    struct CatchClause {
        CatchClause() = default;
        CatchClause(const CatchClause& other);
        CatchClause& operator=(const CatchClause& other);
        ~CatchClause();
        CScriptTokenDataDestructuringVar* variable = nullptr;
        TOKEN_VECT guard;
        TOKEN_VECT block;
    };
    TOKEN_VECT tryBlock;
    std::vector<CatchClause> catchClauses;
    TOKEN_VECT finallyBlock;
    std::string toSourceText(const std::string& indent, const std::string& indentStep) const;
};

class CScriptTokenDataObjectLiteral : public fixed_size_object<CScriptTokenDataObjectLiteral>, public CScriptTokenData {
public:
    enum { ARRAY = 0, OBJECT = 1 };
    struct Element {
        std::string key;
        TOKEN_VECT value;
    };
    // Decides this literal and every undecided literal nested at the start of an element.
    void setDestructuring(bool destructuring);
    int kind = ARRAY;
    bool isDestructuring = true;
    bool isLiteral = true;
    std::vector<Element> elements;
    std::string toSourceText() const;
};

class CScriptTokenDataForwards : public fixed_size_object<CScriptTokenDataForwards>, public CScriptTokenData {
public:
    struct FunctionLess {
        bool operator()(const CScriptToken& a, const CScriptToken& b) const;
    };
    std::set<std::string> letNames;
    std::set<std::string> varNames;
    std::set<std::string> constNames;
    std::set<std::string> extraNames;
    std::set<CScriptToken, FunctionLess> functions;
};

// Source text of a token range, built from the tokens alone. An empty step prints one line;
// otherwise blocks open new lines indented by the step.
std::string printTokens(TOKEN_VECT::const_iterator begin, TOKEN_VECT::const_iterator end,
                        const std::string& indent = {}, const std::string& indentStep = {});
std::string printTokenVector(const TOKEN_VECT& tokens, const std::string& indent = {},
                             const std::string& indentStep = {});
