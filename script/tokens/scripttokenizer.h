#pragma once

#include "tokens/scriptlexer.h"
#include "tokens/scripttoken.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The pre-parse of one function body (or of the whole program).
struct CScriptTokenizerState {
    TOKEN_VECT tokenVector;
    // Open scope tokens; the first is the root scope of this body. Copies share the records.
    std::vector<CScriptToken> scopes;
    std::vector<int> marks;
    std::vector<std::string> labels;
    std::vector<std::string> loopLabels;
    bool assignable = false;
    std::vector<bool> savedAssignable;
    bool yieldSeen = false;
    bool returnValueSeen = false;

    CScriptTokenDataForwards& innermost() { return scopes.back().as<CScriptTokenDataForwards>(); }
    CScriptTokenDataForwards& root() { return scopes.front().as<CScriptTokenDataForwards>(); }
};

// Reads a whole script once: checks its syntax, hoists its declarations into scope records and
// stores it as one token vector whose structured tokens carry their parts and skip counts.
class CScriptTokenizer {
public:
    enum Flags : unsigned {
        LabelAllowed = 0x1,
        BreakAllowed = 0x2,
        ContinueAllowed = 0x4,
        ReturnAllowed = 0x8,
        YieldAllowed = 0x10,
        StatementContext = 0x20,
        ForHead = 0x40,
        AccessorFunction = 0x80,
        NewCall = 0x100,
        ScopeOpen = 0x200,
        NestedLiteral = 0x400,
    };
    // Statements, operands and brackets nested deeper than this raise a SyntaxError instead of
    // exhausting the native stack (a bracket level counts about twice).
    static constexpr int kMaxNesting = 512;
    // The longest text read when the caller names no cap (the interpreter passes its memory cap).
    static constexpr std::size_t kDefaultLengthCap = std::size_t(256) << 20;

    // Tokenizes text; a CScriptException* leaves on the first error. The column is not used:
    // columns are counted per line.
    CScriptTokenizer(const char* text, const std::string& fileName = {}, int line = 0, int column = 0,
                     std::size_t lengthCap = kDefaultLengthCap);
    CScriptTokenizer(const CScriptTokenizer&) = delete;
    CScriptTokenizer& operator=(const CScriptTokenizer&) = delete;

    void tokenize(CScriptLexer& lexer);

    // The reader that execution walks the token vectors with. The vectors pushed must outlive
    // their entries; records keep them alive through the tokens that share them.
    struct ReaderEntry {
        const TOKEN_VECT* vector = nullptr;
        TOKEN_VECT::const_iterator position;
    };
    // Enters a nested vector at its first token; an empty vector is not entered.
    void pushTokenVector(const TOKEN_VECT& vector);
    // One token on; the end of a nested vector returns to the enclosing one. Stays at the end
    // of input.
    void nextToken();
    // Passes a construct by the skip count of its opening token (count >= 1).
    void skipTokens(int count);
    const CScriptToken& getToken() const { return *readerStack.back().position; }
    // The text of ID, STRING, REGEXP and label tokens; one shared empty text for the rest.
    const std::string& currentTokenText() const { return getToken().text(); }
    // False for an omitted ";" before "}" or the end of input; true for expected or
    // alternative; otherwise the SyntaxError at the current token.
    bool check(int expected, int alternative = -1) const;
    // check, then the next token when it accepted.
    void match(int expected, int alternative = -1);
    int currentLine() const { return getToken().line; }
    int currentColumn() const { return getToken().column; }

    int token = 0;
    std::string currentFile;
    TOKEN_VECT tokens;
    std::vector<ReaderEntry> readerStack;
    ReaderEntry previousPosition;

private:
    using State = CScriptTokenizerState;

    int pushToken(State& state, CScriptToken token);
    int pushCurrent(State& state, int expected = -1, int alternative = -1);
    void openMark(State& state, int index) { state.marks.push_back(index); }
    void openMark(State& state) { state.marks.push_back(static_cast<int>(state.tokenVector.size()) - 1); }
    void closeMark(State& state);
    void pushScope(State& state, bool withMark);
    void popScope(State& state, bool keepToken = false);
    void declareNames(State& state, const std::vector<std::string>& names, int keyword, int line, int column);
    void enterLetNames(CScriptTokenDataForwards& scope, const std::vector<std::string>& names, int line, int column);
    int takeLoopLabels(State& state, CScriptTokenDataLoop& loop);
    [[noreturn]] void fail(int type, const std::string& message, int line, int column) const;
    [[noreturn]] void fail(int type, const std::string& message) const;
    bool tokenIsOf() const;

    void parseStatement(State& state, unsigned flags);
    void parseNestedStatement(State& state, unsigned flags);
    void parseBlock(State& state, unsigned flags);
    void parseIfStatement(State& state, unsigned flags);
    void parseWithStatement(State& state, unsigned flags);
    void parseWhileOrDo(State& state, unsigned flags);
    void parseForStatement(State& state, unsigned flags);
    void parseTryStatement(State& state, unsigned flags);
    void parseSwitchStatement(State& state, unsigned flags);
    void parseJump(State& state, unsigned flags);
    void parseVarOrConst(State& state, unsigned flags);
    void parseLet(State& state, unsigned flags, int nested);
    // Reads declarations until the list ends; tells whether the list stopped at "in" or "of"
    // and whether it was one plain name without "=".
    bool parseDeclarations(State& state, unsigned flags, std::vector<std::string>& names, bool& single);
    CScriptToken readDestructuringVar(std::vector<std::string>* names, bool& isPattern);
    void parseFunction(State& state, unsigned flags, int nested);
    void parseExpression(State& state, unsigned flags);
    void parseAssignment(State& state, unsigned flags);
    void parseConditional(State& state, unsigned flags);
    void parseLogical(State& state, unsigned flags, int level);
    void parseOperators(State& state, unsigned flags);
    void parseCallChain(State& state, unsigned flags);
    void parseMemberAccess(State& state, unsigned flags);
    void parsePrimary(State& state, unsigned flags);
    void parseArrayLiteral(State& state, unsigned flags);
    void parseObjectLiteral(State& state, unsigned flags);
    void decideLiteral(State& state, unsigned flags, CScriptTokenDataObjectLiteral& literal);
    void readLiteralElement(State& state, unsigned flags, CScriptTokenDataObjectLiteral& literal,
                            CScriptTokenDataObjectLiteral::Element& element);

    struct NestingGuard {
        NestingGuard(CScriptTokenizer& owner);
        ~NestingGuard() { --tokenizer.nesting; }
        CScriptTokenizer& tokenizer;
    };

    CScriptLexer* lexer = nullptr;
    int nesting = 0;
};
