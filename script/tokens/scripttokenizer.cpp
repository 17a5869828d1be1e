/*
 * Parses a script in one pass into a flat token vector, then lets execution read it back. The
 * parse methods take the lexer's current token, append to state.tokenVector and move on; loops,
 * try statements, functions and literals gather their parts in separate vectors inside a shared
 * record. A mark remembers a token's index, and closing it stores how many tokens to skip from
 * there. A State holds what one function or the script collects: scopes, labels, marks and whether
 * the last expression can be assigned to. The lexer serves only during tokenize; afterwards the
 * reader stack feeds nextToken and skipTokens.
 */
#include "tokens/scripttokenizer.h"

#include "runtime/scriptexception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool isAssignmentOperator(int kind)
{
    return kind == '=' || (kind >= LEX_PLUSEQUAL && kind <= LEX_XOREQUAL && kind != LEX_ID);
}

// The binary operators stored flat for execution to order by precedence.
bool isBinaryOperator(int kind)
{
    // binary_search needs this table in ascending order: the single characters by code, then the
    // LEX_ kinds as numbered in tokenkinds.h. && and || are absent because parseLogical stores
    // them with skip counts.
    static const int sorted[] = {
        '%',        '&',        '*',        '+',        '-',           '/',        '<',
        '>',        '^',        '|',        LEX_EQUAL,  LEX_TYPEEQUAL, LEX_NEQUAL, LEX_NTYPEEQUAL,
        LEX_LEQUAL, LEX_GEQUAL, LEX_LSHIFT, LEX_RSHIFT, LEX_RSHIFTU,   LEX_R_IN,   LEX_R_INSTANCEOF};
    return std::binary_search(std::begin(sorted), std::end(sorted), kind);
}

// + and - are binary operators too; parseOperators tells the two uses apart by testing for a
// prefix only where an operand is due.
bool isPrefixOperator(int kind)
{
    return kind == '!' || kind == '~' || kind == '+' || kind == '-' || kind == LEX_R_TYPEOF || kind == LEX_R_VOID ||
           kind == LEX_R_DELETE;
}

} // namespace

// Counts one level of recursion, so deeply nested input ends in a SyntaxError. A constructor that
// throws gets no destructor call, so the count is taken back by hand before fail.
CScriptTokenizer::NestingGuard::NestingGuard(CScriptTokenizer& owner) : tokenizer(owner)
{
    if (++tokenizer.nesting > kMaxNesting) {
        --tokenizer.nesting;
        tokenizer.fail(CScriptException::SyntaxError, "script nested too deeply");
    }
}

CScriptTokenizer::CScriptTokenizer(const char* text, const std::string& fileName, int line, int /*column*/,
                                   std::size_t lengthCap)
{
    // strnlen looks at lengthCap + 1 bytes at most, so a huge text is not measured in full. A text
    // of exactly lengthCap bytes passes.
    if (strnlen(text, lengthCap + 1) > lengthCap)
        throw new CScriptException(CScriptException::RangeError, "script exceeds the memory cap", fileName, line, 0);
    CScriptLexer source(text, fileName, line, text);
    tokenize(source);
}

// Needs a live lexer for the file name, so it serves only during tokenize. The constructor and
// check, which run without one, build their exceptions themselves.
void CScriptTokenizer::fail(int type, const std::string& message, int line, int column) const
{
    throw new CScriptException(type, message, lexer->currentFile, line, column);
}

void CScriptTokenizer::fail(int type, const std::string& message) const
{
    fail(type, message, lexer->line(), lexer->column());
}

// "of" is no keyword for the lexer: it arrives as an identifier, and parseForStatement relabels it
// as LEX_T_OF.
bool CScriptTokenizer::tokenIsOf() const
{
    return (lexer->token == LEX_ID && lexer->tokenString == "of") || lexer->token == LEX_T_OF;
}

void CScriptTokenizer::tokenize(CScriptLexer& source)
{
    lexer = &source;
    tokens.clear();
    nesting = 0;
    try {
        State state;
        pushScope(state, true);
        // With this leading token the text is parsed as one primary expression instead of a list
        // of statements; the end of input must follow it.
        if (lexer->token == -89) {
            lexer->match(-89);
            parsePrimary(state, 0);
        } else {
            while (lexer->token != LEX_EOF)
                parseStatement(state, 0);
        }
        // Raises an error if anything is left over. It also ensures that tokens is not empty,
        // which front() below relies on.
        pushToken(state, CScriptToken(*lexer, LEX_EOF));
        popScope(state);
        tokens = std::move(state.tokenVector);
        readerStack.clear();
        // The iterator is taken after the move, from the vector in its final place.
        readerStack.push_back({&tokens, tokens.begin()});
        previousPosition = readerStack.back();
        token = tokens.front().kind;
        currentFile = lexer->currentFile;
    } catch (...) {
        lexer = nullptr;
        throw;
    }
    lexer = nullptr;
}

// Reading goes on in the given vector and returns to the outer one at its end. Only the address is
// kept, so the vector must outlive the reading and stay unchanged. An empty one is ignored because
// an entry has to point at a real token.
void CScriptTokenizer::pushTokenVector(const TOKEN_VECT& vector)
{
    if (vector.empty())
        return;
    readerStack.push_back({&vector, vector.begin()});
    token = vector.front().kind;
}

void CScriptTokenizer::nextToken()
{
    ReaderEntry& top = readerStack.back();
    previousPosition = top;
    // The final LEX_EOF of the bottom vector is not passed, so reading on at the end keeps
    // delivering it.
    if (top.position->kind == LEX_EOF && readerStack.size() == 1)
        return;
    ++top.position;
    // The outer entry still stands on the token it had when the inner vector was pushed, so after
    // the pop that token is current again.
    if (top.position == top.vector->end()) {
        readerStack.pop_back();
        // A nested vector pushed at the very end of the stream has nothing left to return to.
        if (readerStack.empty())
            readerStack.push_back({&tokens, tokens.end() - 1});
    }
    token = readerStack.back().position->kind;
}

// A skip count starts from the marked token itself, so one step fewer is taken here and nextToken
// makes the last one, which also leaves a vector that ends there. From position 2 a count of 5
// moves to 6, and nextToken goes on to 7.
void CScriptTokenizer::skipTokens(int count)
{
    ReaderEntry& top = readerStack.back();
    const auto left = top.vector->end() - top.position;
    // A skip count never passes its vector; a corrupt one stops at the vector's last token.
    top.position += std::max<std::ptrdiff_t>(0, std::min<std::ptrdiff_t>(count - 1, left - 1));
    nextToken();
}

bool CScriptTokenizer::check(int expected, int alternative) const
{
    const int current = getToken().kind;
    // A statement may end without a semicolon before "}" or at the end. The false result tells
    // match to leave that token unread.
    if (expected == ';' && (current == LEX_EOF || current == '}'))
        return false;
    if (current == expected || (alternative != -1 && current == alternative))
        return true;
    std::string message;
    if (expected == LEX_EOF) {
        message = "Got unexpected " + tokenText(current);
    } else {
        message = "Got '" + tokenText(current) + "' expected '" + tokenText(expected) + "'";
        if (alternative != -1)
            message += " or '" + tokenText(alternative) + "'";
    }
    throw new CScriptException(CScriptException::SyntaxError, message, currentFile, currentLine(), currentColumn());
}

void CScriptTokenizer::match(int expected, int alternative)
{
    if (check(expected, alternative))
        nextToken();
}

// Returns an index and not a reference, because a growing vector moves its tokens.
int CScriptTokenizer::pushToken(State& state, CScriptToken newToken)
{
    state.tokenVector.push_back(std::move(newToken));
    return static_cast<int>(state.tokenVector.size()) - 1;
}

// Stores the current token and advances. Where a semicolon is expected but absent, one is made up
// after a line break, before "}" or at the end of input, and nothing is consumed; elsewhere check
// raises the error. "a = 1" and "b" on two lines are thus stored with a semicolon between them.
int CScriptTokenizer::pushCurrent(State& state, int expected, int alternative)
{
    if (expected == ';' && lexer->token != ';') {
        if (!lexer->lineBreakBefore && lexer->token != '}' && lexer->token != LEX_EOF)
            lexer->check(';', alternative);
        return pushToken(state, CScriptToken(';'));
    }
    return pushToken(state, CScriptToken(*lexer, expected, alternative));
}

// The count includes the marked token: with the mark at 3 and 8 tokens stored it is 5, which leads
// from 3 to 8, just past the range. Marks close in reverse order, while the vector they index is
// still in place.
void CScriptTokenizer::closeMark(State& state)
{
    const int index = state.marks.back();
    state.marks.pop_back();
    state.tokenVector[static_cast<std::size_t>(index)].setSkipCount(static_cast<int>(state.tokenVector.size()) - index);
}

// The token in the vector and the entry in state.scopes share one record, so names declared later
// show in the stored token too. A scope pushed without a mark must be taken off by hand, since
// popScope also pops a mark.
void CScriptTokenizer::pushScope(State& state, bool withMark)
{
    CScriptToken scope(LEX_T_FORWARD);
    scope.line = static_cast<uint16_t>(lexer->line());
    scope.column = static_cast<uint16_t>(lexer->column());
    state.scopes.push_back(scope);
    pushToken(state, std::move(scope));
    if (withMark)
        openMark(state);
}

void CScriptTokenizer::popScope(State& state, bool keepToken)
{
    CScriptTokenDataForwards& scope = state.innermost();
    // extraNames serves only the checks made while the block is being parsed.
    scope.extraNames.clear();
    const int index = state.marks.back();
    state.marks.pop_back();
    const bool empty =
        scope.letNames.empty() && scope.varNames.empty() && scope.constNames.empty() && scope.functions.empty();
    // Removing the token shifts those after it down by one. Counts stored inside stay right
    // because they are distances, and the marks still open lie before index and will measure the
    // shortened vector.
    if (empty && !keepToken)
        state.tokenVector.erase(state.tokenVector.begin() + index);
    state.scopes.pop_back();
}

// A name is entered as soon as it is checked, so a repeat within one list, as in "{ let a, a; }",
// is caught too.
void CScriptTokenizer::enterLetNames(CScriptTokenDataForwards& scope, const std::vector<std::string>& names, int line,
                                     int column)
{
    for (const std::string& name : names) {
        if (scope.letNames.count(name) || scope.extraNames.count(name))
            fail(CScriptException::TypeError, "redeclaration of variable '" + name + "'", line, column);
        scope.letNames.insert(name);
    }
}

void CScriptTokenizer::declareNames(State& state, const std::vector<std::string>& names, int keyword, int line,
                                    int column)
{
    CScriptTokenDataForwards& root = state.root();
    // At the outermost level of a script or function let is stored with the var names, and the
    // sets merge repeated names.
    if (state.scopes.size() == 1) {
        for (const std::string& name : names)
            (keyword == LEX_R_CONST ? root.constNames : root.varNames).insert(name);
        return;
    }
    if (keyword == LEX_R_LET) {
        enterLetNames(state.innermost(), names, line, column);
        return;
    }
    // var and const belong to the function; the block only remembers them for its let checks.
    CScriptTokenDataForwards& inner = state.innermost();
    for (const std::string& name : names) {
        if (inner.letNames.count(name) || inner.extraNames.count(name))
            fail(CScriptException::TypeError, "redeclaration of variable '" + name + "'", line, column);
        inner.extraNames.insert(name);
        (keyword == LEX_R_CONST ? root.constNames : root.varNames).insert(name);
    }
}

// Walks back over the "label :" pairs directly before the loop: for "a: b: while" it takes b, then
// a, and returns 2. It must run before the loop token is pushed, and the caller takes the same
// number off loopLabels after the body.
int CScriptTokenizer::takeLoopLabels(State& state, CScriptTokenDataLoop& loop)
{
    int taken = 0;
    auto& v = state.tokenVector;
    for (std::size_t end = v.size(); end >= 2 && v[end - 2].kind == LEX_T_LABEL && v[end - 1].kind == ':'; end -= 2) {
        CScriptToken& label = v[end - 2];
        loop.labelNames.push_back(label.text());
        state.loopLabels.push_back(label.text());
        label.kind = LEX_T_LOOP_LABEL;
        ++taken;
    }
    return taken;
}

// ---- statements ----

void CScriptTokenizer::parseStatement(State& state, unsigned flags)
{
    NestingGuard guard(*this);
    const int kind = lexer->token;
    // ScopeOpen says that the caller has already pushed the scope for a coming block, so it means
    // nothing for other statements.
    if (kind != '{')
        flags &= ~ScopeOpen;
    switch (kind) {
    case LEX_EOF:
        return;
    case ';':
        pushCurrent(state);
        return;
    case '{':
        parseBlock(state, flags);
        return;
    case LEX_R_IF:
        parseIfStatement(state, flags);
        return;
    case LEX_R_DO:
    case LEX_R_WHILE:
        parseWhileOrDo(state, flags);
        return;
    case LEX_R_FOR:
        parseForStatement(state, flags);
        return;
    case LEX_R_VAR:
    case LEX_R_CONST:
        parseVarOrConst(state, flags);
        return;
    case LEX_R_LET:
        parseLet(state, flags | StatementContext, 0);
        return;
    case LEX_R_WITH:
        parseWithStatement(state, flags);
        return;
    case LEX_R_TRY:
        parseTryStatement(state, flags);
        return;
    case LEX_R_SWITCH:
        parseSwitchStatement(state, flags);
        return;
    case LEX_R_FUNCTION:
        parseFunction(state, flags | StatementContext, 0);
        return;
    case LEX_R_BREAK:
    case LEX_R_CONTINUE:
        parseJump(state, flags);
        break;
    case LEX_R_RETURN:
    case LEX_R_THROW: {
        if (kind == LEX_R_RETURN && !(flags & ReturnAllowed))
            fail(CScriptException::SyntaxError, "'return' statement, but not in a function.");
        pushCurrent(state);
        openMark(state);
        // After a line break the expression on the next line becomes a statement of its own.
        // returnValueSeen lets parseFunction reject a generator that returns a value.
        if (lexer->token != ';' && lexer->token != '}' && !lexer->lineBreakBefore) {
            if (kind == LEX_R_RETURN && lexer->token != LEX_EOF)
                state.returnValueSeen = true;
            parseExpression(state, flags & ~(LabelAllowed | ForHead | StatementContext));
        }
        break;
    }
    case LEX_ID: {
        // An identifier may open an expression or be a label, which shows only once it is read.
        // The LEX_T_SKIP token is put down for an expression and taken out again for a label, so
        // that labels stand directly before their statement, where takeLoopLabels looks for them.
        const int skip = pushToken(state, CScriptToken(LEX_T_SKIP));
        openMark(state);
        const std::size_t labelsBefore = state.labels.size();
        parseExpression(state, (flags & ~StatementContext) | LabelAllowed);
        if (state.labels.size() > labelsBefore && lexer->token == ':') {
            state.tokenVector.erase(state.tokenVector.begin() + skip);
            state.marks.pop_back();
            pushCurrent(state, ':');
            parseStatement(state, flags);
            state.labels.pop_back();
            return;
        }
        break;
    }
    default:
        pushToken(state, CScriptToken(LEX_T_SKIP));
        openMark(state);
        parseExpression(state, flags & ~(LabelAllowed | StatementContext));
        break;
    }
    // Shared end of the simple statements: the mark opened above, or by parseJump, closes after
    // the semicolon, so the skip count leads past it.
    pushCurrent(state, ';');
    closeMark(state);
}

// Leaves its mark open for parseStatement to close. break may name any enclosing label, continue
// only one that belongs to a loop. With a label the allowed flags are not consulted, since finding
// the label shows that its statement encloses the jump.
void CScriptTokenizer::parseJump(State& state, unsigned flags)
{
    const bool isBreak = lexer->token == LEX_R_BREAK;
    pushCurrent(state);
    openMark(state);
    if (lexer->token != ';' && lexer->token != LEX_EOF && !lexer->lineBreakBefore) {
        lexer->check(LEX_ID);
        const auto& known = isBreak ? state.labels : state.loopLabels;
        if (std::find(known.begin(), known.end(), lexer->tokenString) == known.end())
            fail(CScriptException::SyntaxError, "label '" + lexer->tokenString + "' not found");
        pushCurrent(state, LEX_ID);
    } else if (isBreak && !(flags & BreakAllowed)) {
        fail(CScriptException::SyntaxError, "'break' must be inside loop, switch or labeled statement");
    } else if (!isBreak && !(flags & ContinueAllowed)) {
        fail(CScriptException::SyntaxError, "'continue' must be inside loop");
    }
}

// Serves statements that stand alone under if, else, while, do or with. The 1 makes parseLet
// reject a bare declaration and keeps parseFunction from hoisting.
void CScriptTokenizer::parseNestedStatement(State& state, unsigned flags)
{
    if (lexer->token == LEX_R_LET)
        parseLet(state, flags | StatementContext, 1);
    else if (lexer->token == LEX_R_FUNCTION)
        parseFunction(state, flags | StatementContext, 1);
    else
        parseStatement(state, flags);
}

void CScriptTokenizer::parseBlock(State& state, unsigned flags)
{
    NestingGuard guard(*this);
    pushCurrent(state, '{');
    openMark(state);
    // For catch, for with let and let blocks the caller has pushed the scope, so their names and
    // those of the block land in the same one.
    const bool ownScope = !(flags & ScopeOpen);
    if (ownScope)
        pushScope(state, true);
    // The loop also stops at the end of input; pushCurrent then reports the missing brace.
    while (lexer->token != '}' && lexer->token != LEX_EOF)
        parseStatement(state, flags & ~ScopeOpen);
    pushCurrent(state, '}');
    if (ownScope)
        popScope(state);
    closeMark(state);
}

// "if (a) b; else c;" is stored as if ( a ) SKIP SKIP b ; else SKIP c ; at positions 0 to 11. The
// count of if is 12 and leads past the whole statement, the SKIP at 4 has 8 - 4 = 4 and leads to
// else, and else at 8 has 4 and leads to the end.
void CScriptTokenizer::parseIfStatement(State& state, unsigned flags)
{
    const unsigned expressionFlags = flags & ~(LabelAllowed | ForHead | StatementContext);
    pushCurrent(state);
    openMark(state);
    pushCurrent(state, '(');
    parseExpression(state, expressionFlags);
    pushCurrent(state, ')');
    pushToken(state, CScriptToken(LEX_T_SKIP));
    openMark(state);
    parseNestedStatement(state, flags);
    closeMark(state);
    if (lexer->token == LEX_R_ELSE) {
        pushCurrent(state);
        openMark(state);
        parseNestedStatement(state, flags);
        closeMark(state);
    }
    closeMark(state);
}

void CScriptTokenizer::parseWithStatement(State& state, unsigned flags)
{
    pushCurrent(state);
    openMark(state);
    pushCurrent(state, '(');
    parseExpression(state, flags & ~(LabelAllowed | ForHead | StatementContext));
    pushCurrent(state, ')');
    parseNestedStatement(state, flags);
    closeMark(state);
}

void CScriptTokenizer::parseWhileOrDo(State& state, unsigned flags)
{
    const bool isDo = lexer->token == LEX_R_DO;
    CScriptToken loopToken(LEX_T_LOOP);
    loopToken.line = static_cast<uint16_t>(lexer->line());
    loopToken.column = static_cast<uint16_t>(lexer->column());
    auto& loop = loopToken.as<CScriptTokenDataLoop>();
    loop.kind = isDo ? CScriptTokenDataLoop::DO : CScriptTokenDataLoop::WHILE;
    const int labels = takeLoopLabels(state, loop);
    lexer->match(lexer->token);
    // The stored copy shares its record with loopToken, so what is written through loop below
    // reaches it even while the vector is set aside in outer.
    pushToken(state, loopToken);
    TOKEN_VECT outer;
    // The parts are parsed into an empty vector and then moved into the record. Marks opened in a
    // part index this vector and are closed before it is moved away.
    std::swap(outer, state.tokenVector);
    const unsigned expressionFlags = flags & ~(LabelAllowed | ForHead | StatementContext);
    if (!isDo) {
        lexer->match('(');
        parseExpression(state, expressionFlags);
        loop.condition = std::move(state.tokenVector);
        // A moved-from vector has no specified content, so it is cleared before it collects the
        // next part.
        state.tokenVector.clear();
        lexer->match(')');
    }
    parseNestedStatement(state, (flags & ~StatementContext) | BreakAllowed | ContinueAllowed);
    loop.body = std::move(state.tokenVector);
    state.tokenVector.clear();
    if (isDo) {
        lexer->match(LEX_R_WHILE);
        lexer->match('(');
        parseExpression(state, expressionFlags);
        loop.condition = std::move(state.tokenVector);
        state.tokenVector.clear();
        lexer->match(')');
        lexer->match(';');
    }
    state.tokenVector = std::move(outer);
    state.loopLabels.resize(state.loopLabels.size() - static_cast<std::size_t>(labels));
}

void CScriptTokenizer::parseForStatement(State& state, unsigned flags)
{
    CScriptToken loopToken(LEX_T_LOOP);
    loopToken.line = static_cast<uint16_t>(lexer->line());
    loopToken.column = static_cast<uint16_t>(lexer->column());
    auto& loop = loopToken.as<CScriptTokenDataLoop>();
    const int labels = takeLoopLabels(state, loop);
    lexer->match(LEX_R_FOR);
    bool each = false;
    if (lexer->token == LEX_ID && lexer->tokenString == "each") {
        lexer->match(LEX_ID);
        each = true;
    }
    // The index is kept because the token's kind changes to LEX_T_FOR_IN once the head turns out
    // to be a for/in or for/of.
    const int loopIndex = pushToken(state, loopToken);
    lexer->match('(');
    TOKEN_VECT outer;
    std::swap(outer, state.tokenVector);

    const unsigned innerFlags = flags & ~(LabelAllowed | StatementContext | ScopeOpen);
    bool withLet = false;
    if (lexer->token == LEX_R_VAR) {
        parseVarOrConst(state, innerFlags | ForHead);
    } else if (lexer->token == LEX_R_LET) {
        // The scope token goes first into the head's vector. No mark is opened, so the scope is
        // taken off by hand after the body.
        pushScope(state, false);
        withLet = true;
        parseLet(state, innerFlags | ForHead | StatementContext, 0);
    } else if (lexer->token != ';') {
        parseExpression(state, innerFlags | ForHead);
    } else {
        state.assignable = false;
    }

    const bool forIn = lexer->token == LEX_R_IN || tokenIsOf();
    if (forIn) {
        if (!state.assignable)
            fail(CScriptException::ReferenceError, "invalid for/in left-hand side");
        if (lexer->token == LEX_ID)
            lexer->token = LEX_T_OF;
        // "for each" accepts only in; with of, this match raises the error.
        if (each || lexer->token == LEX_R_IN) {
            lexer->match(LEX_R_IN);
            loop.kind = each ? CScriptTokenDataLoop::FOR_EACH : CScriptTokenDataLoop::FOR_IN;
        } else {
            lexer->match(LEX_T_OF);
            loop.kind = CScriptTokenDataLoop::FOR_OF;
        }
        TOKEN_VECT head = std::move(state.tokenVector);
        state.tokenVector.clear();
        // The scope token of a let head moves to init, which leaves only the loop target in
        // condition.
        if (!head.empty() && head.front().kind == LEX_T_FORWARD) {
            loop.init.push_back(std::move(head.front()));
            head.erase(head.begin());
        }
        loop.condition = std::move(head);
        outer[static_cast<std::size_t>(loopIndex)].kind = LEX_T_FOR_IN;
        parseExpression(state, innerFlags);
    } else {
        pushCurrent(state, ';');
        loop.init = std::move(state.tokenVector);
        state.tokenVector.clear();
        if (lexer->token != ';')
            parseExpression(state, innerFlags);
        lexer->match(';');
        loop.condition = std::move(state.tokenVector);
        state.tokenVector.clear();
        if (lexer->token != ')')
            parseExpression(state, innerFlags);
    }
    lexer->match(')');
    loop.step = std::move(state.tokenVector);
    state.tokenVector.clear();

    // The body gets fresh flags: only the right to return and yield comes from outside. After let,
    // ScopeOpen makes a block body share the head's scope.
    const unsigned bodyFlags =
        BreakAllowed | ContinueAllowed | (flags & (ReturnAllowed | YieldAllowed)) | (withLet ? ScopeOpen : 0u);
    if (lexer->token == LEX_R_LET)
        parseLet(state, bodyFlags | StatementContext, 1);
    else if (lexer->token == LEX_R_FUNCTION)
        parseFunction(state, bodyFlags | StatementContext, 1);
    else
        parseStatement(state, bodyFlags);
    loop.body = std::move(state.tokenVector);
    state.tokenVector.clear();
    if (withLet) {
        state.innermost().extraNames.clear();
        state.scopes.pop_back();
    }
    state.tokenVector = std::move(outer);
    if (forIn) {
        // Completes the target to an assignment statement. For "for (x in o)" condition becomes x
        // = LEX_T_EXCEPTION_VAR . next ( ) ; while init stays empty and step holds o.
        const int suffix[] = {'=', LEX_T_EXCEPTION_VAR, '.', LEX_ID, '(', ')', ';'};
        for (int kind : suffix)
            loop.condition.push_back(kind == LEX_ID ? CScriptToken(LEX_ID, std::string("next")) : CScriptToken(kind));
    }
    state.loopLabels.resize(state.loopLabels.size() - static_cast<std::size_t>(labels));
}

void CScriptTokenizer::parseTryStatement(State& state, unsigned flags)
{
    CScriptToken tryToken(LEX_T_TRY);
    tryToken.line = static_cast<uint16_t>(lexer->line());
    tryToken.column = static_cast<uint16_t>(lexer->column());
    auto& record = tryToken.as<CScriptTokenDataTry>();
    lexer->match(LEX_R_TRY);
    pushToken(state, tryToken);
    TOKEN_VECT outer;
    std::swap(outer, state.tokenVector);
    flags &= ~(LabelAllowed | StatementContext | ScopeOpen | ForHead);

    parseBlock(state, flags);
    record.tryBlock = std::move(state.tokenVector);
    state.tokenVector.clear();
    lexer->check(LEX_R_CATCH, LEX_R_FINALLY);
    bool unconditionalSeen = false;
    while (lexer->token == LEX_R_CATCH) {
        if (unconditionalSeen)
            fail(CScriptException::SyntaxError, "catch after unconditional catch");
        lexer->match(LEX_R_CATCH);
        lexer->match('(');
        record.catchClauses.emplace_back();
        // The vector is empty here, so the scope token ends up at the front of clause.guard,
        // before the condition if there is one.
        pushScope(state, false);
        std::vector<std::string> names;
        bool isPattern = false;
        CScriptToken variable = readDestructuringVar(&names, isPattern);
        auto& clause = record.catchClauses.back();
        clause.variable = &variable.as<CScriptTokenDataDestructuringVar>();
        // The clause keeps a raw pointer and so counts its own reference; the variable token is
        // destroyed at the end of this pass.
        ++clause.variable->refs;
        CScriptTokenDataForwards& scope = state.innermost();
        for (const std::string& name : names) {
            if (scope.letNames.count(name) || scope.extraNames.count(name))
                break;
            scope.letNames.insert(name);
        }
        if (lexer->token == LEX_R_IF) {
            lexer->match(LEX_R_IF);
            parseExpression(state, flags);
        } else {
            unconditionalSeen = true;
        }
        clause.guard = std::move(state.tokenVector);
        state.tokenVector.clear();
        lexer->match(')');
        parseBlock(state, flags | ScopeOpen);
        record.catchClauses.back().block = std::move(state.tokenVector);
        state.tokenVector.clear();
        state.innermost().extraNames.clear();
        state.scopes.pop_back();
    }
    if (lexer->token == LEX_R_FINALLY) {
        lexer->match(LEX_R_FINALLY);
        parseBlock(state, flags);
        record.finallyBlock = std::move(state.tokenVector);
        state.tokenVector.clear();
    }
    state.tokenVector = std::move(outer);
}

void CScriptTokenizer::parseSwitchStatement(State& state, unsigned flags)
{
    const unsigned expressionFlags = flags & ~(LabelAllowed | ForHead | StatementContext | ScopeOpen);
    pushCurrent(state);
    openMark(state);
    pushCurrent(state, '(');
    parseExpression(state, expressionFlags);
    pushCurrent(state, ')');
    pushCurrent(state, '{');
    openMark(state);
    pushScope(state, true);
    // Marks above this depth belong to case and default tokens. They stay open until the closing
    // brace, so their counts lead to the end of the body, while the LEX_T_SKIP count passes a
    // case's expression and the ":" count passes its statements.
    const std::size_t depth = state.marks.size();
    bool defaultSeen = false;
    const unsigned clauseFlags = (flags & ~(LabelAllowed | StatementContext | ScopeOpen)) | BreakAllowed;
    for (;;) {
        if (lexer->token == LEX_R_CASE) {
            pushCurrent(state);
            openMark(state);
            pushToken(state, CScriptToken(LEX_T_SKIP));
            openMark(state);
            parseExpression(state, expressionFlags | BreakAllowed);
            closeMark(state);
        } else if (lexer->token == LEX_R_DEFAULT) {
            pushCurrent(state);
            openMark(state);
            if (defaultSeen)
                fail(CScriptException::SyntaxError, "more than one switch default");
            defaultSeen = true;
        } else if (lexer->token == '}') {
            while (state.marks.size() > depth)
                closeMark(state);
            popScope(state);
            pushCurrent(state, '}');
            closeMark(state);
            closeMark(state);
            return;
        } else {
            // The end of input arrives here too, since the statement loop below stops at it.
            fail(CScriptException::SyntaxError, "invalid switch statement");
        }
        pushCurrent(state, ':');
        openMark(state);
        while (lexer->token != '}' && lexer->token != LEX_R_CASE && lexer->token != LEX_R_DEFAULT &&
               lexer->token != LEX_EOF)
            parseStatement(state, clauseFlags);
        closeMark(state);
    }
}

// ---- declarations ----

CScriptToken CScriptTokenizer::readDestructuringVar(std::vector<std::string>* names, bool& isPattern)
{
    // A plain name is stored like a pattern, as the single pair ("", name); isPattern tells the
    // two apart. names is null for function parameters.
    CScriptToken target(LEX_T_DESTRUCTURING_VAR);
    target.line = static_cast<uint16_t>(lexer->line());
    target.column = static_cast<uint16_t>(lexer->column());
    isPattern = lexer->token == '[' || lexer->token == '{';
    lexer->readDestructuringTarget(target.as<CScriptTokenDataDestructuringVar>(), std::string(), names);
    return target;
}

// Returns true when a for head stops it at in or of. single then tells whether the declaration can
// be a loop target, which takes one plain name without a value: "var a in" sets it, "var a, b in"
// and "var a = 1 in" do not. parseForStatement learns this through state.assignable and raises the
// error.
bool CScriptTokenizer::parseDeclarations(State& state, unsigned flags, std::vector<std::string>& names, bool& single)
{
    const bool stopAtIn = flags & ForHead;
    const unsigned valueFlags = flags & ~(LabelAllowed | StatementContext);
    int count = 0;
    bool initialised = false;
    for (;;) {
        bool isPattern = false;
        pushToken(state, readDestructuringVar(&names, isPattern));
        ++count;
        if (stopAtIn && (lexer->token == LEX_R_IN || tokenIsOf())) {
            single = count == 1 && !isPattern && !initialised;
            return true;
        }
        // Outside a for/in head a pattern must have a value, so without "=" pushCurrent raises the
        // error.
        if (isPattern || lexer->token == '=') {
            initialised = true;
            pushCurrent(state, '=');
            parseAssignment(state, valueFlags);
            if (stopAtIn && (lexer->token == LEX_R_IN || tokenIsOf())) {
                single = false;
                return true;
            }
        }
        if (lexer->token != ',')
            break;
        pushCurrent(state, ',');
    }
    single = false;
    return false;
}

void CScriptTokenizer::parseVarOrConst(State& state, unsigned flags)
{
    const int keyword = lexer->token;
    const int line = lexer->line();
    const int column = lexer->column();
    pushCurrent(state);
    openMark(state);
    std::vector<std::string> names;
    bool single = false;
    parseDeclarations(state, flags, names, single);
    if (!(flags & ForHead))
        pushCurrent(state, ';');
    closeMark(state);
    // Declared after the values were parsed, with the keyword's position kept for a redeclaration
    // error.
    declareNames(state, names, keyword, line, column);
    state.assignable = single;
}

// Handles three forms: the declaration "let a = 1;", the block "let (a = 1) { ... }" and the
// expression "let (a = 1) a + 1". The last two get a scope of their own and are chosen by the
// parenthesis, which is required where no statement can stand.
void CScriptTokenizer::parseLet(State& state, unsigned flags, int nested)
{
    NestingGuard guard(*this);
    const int line = lexer->line();
    const int column = lexer->column();
    pushCurrent(state, LEX_R_LET);
    openMark(state);
    const bool block = lexer->token == '(' || !(flags & StatementContext);
    if (block) {
        pushCurrent(state, '(');
        pushScope(state, true);
    } else if (nested) {
        fail(CScriptException::SyntaxError, "let declaration not directly within block", line, column);
    }
    std::vector<std::string> names;
    bool single = false;
    const unsigned declarationFlags = (flags & ForHead) && (flags & StatementContext) ? flags : flags & ~ForHead;
    const bool stopped = parseDeclarations(state, declarationFlags, names, single);
    if (block) {
        // The names enter the scope after their values and before the body. A block body shares
        // this scope, so "let (a = 1) { let a; }" is a redeclaration.
        enterLetNames(state.innermost(), names, line, column);
        if (!stopped) {
            pushCurrent(state, ')');
            if (!(flags & StatementContext) || (flags & ForHead))
                parseAssignment(state, flags & ~(StatementContext | LabelAllowed));
            else if (lexer->token == '{')
                parseBlock(state, (flags & ~StatementContext) | ScopeOpen);
            else
                parseNestedStatement(state, flags & ~StatementContext);
        }
        // true keeps the scope token even if no name was bound, as with the pattern in "let ([] =
        // x) y".
        popScope(state, true);
        single = false;
    } else {
        if (!(flags & ForHead))
            pushCurrent(state, ';');
        declareNames(state, names, LEX_R_LET, line, column);
    }
    closeMark(state);
    state.assignable = single;
}

// ---- functions ----

void CScriptTokenizer::parseFunction(State& state, unsigned flags, int nested)
{
    NestingGuard guard(*this);
    const int line = lexer->line();
    const int column = lexer->column();
    int kind;
    if (flags & AccessorFunction) {
        // The word get or set was just stored as an identifier. It chooses the kind and gives way
        // to the function token.
        kind = state.tokenVector.back().text() == "get" ? LEX_T_GET : LEX_T_SET;
        state.tokenVector.pop_back();
    } else {
        lexer->match(LEX_R_FUNCTION);
        kind = (flags & StatementContext) ? LEX_R_FUNCTION : LEX_T_FUNCTION_OPERATOR;
    }
    // Only a function statement directly in the outermost scope of a script or function is
    // hoisted; one inside a block or alone under an if stays in place.
    const bool hoisted = kind == LEX_R_FUNCTION && nested == 0 && state.scopes.size() == 1;
    CScriptToken function(kind);
    function.line = static_cast<uint16_t>(line);
    function.column = static_cast<uint16_t>(column);
    auto& record = function.as<CScriptTokenDataFnc>();
    if (lexer->token == LEX_ID || (flags & AccessorFunction)) {
        if (flags & AccessorFunction)
            lexer->check(LEX_ID, LEX_STR);
        record.name = lexer->tokenString;
        lexer->match(lexer->token);
    } else if (kind == LEX_R_FUNCTION) {
        fail(CScriptException::SyntaxError, "Function statement requires a name.");
    }
    lexer->match('(');
    while (lexer->token != ')') {
        bool isPattern = false;
        record.parameters.push_back(readDestructuringVar(nullptr, isPattern));
        if (lexer->token != ')')
            lexer->match(',');
    }
    // The body's first token follows a "{" for the lexer, so an expression body may open with a
    // regular expression.
    lexer->token = '{';
    lexer->match('{');
    record.fileName = lexer->currentFile;
    record.line = lexer->line();

    // A fresh State keeps the labels, scopes and marks of the surrounding code out of the body.
    State body;
    if (lexer->token == '{' || (flags & AccessorFunction)) {
        parseBlock(body, ReturnAllowed | YieldAllowed);
        if (body.returnValueSeen && body.yieldSeen)
            fail(CScriptException::TypeError, "generator function returns a value.", line, column);
    } else {
        // An expression body returns its value, so a yield in it is an error. YieldAllowed is
        // passed all the same, so that the TypeError below is raised and not the SyntaxError of
        // parsePrimary.
        parseExpression(body, YieldAllowed);
        lexer->match(';');
        if (body.yieldSeen)
            fail(CScriptException::TypeError, "generator function returns a value.", line, column);
    }
    record.isGenerator = body.yieldSeen;
    record.body = std::move(body.tokenVector);
    if (hoisted) {
        // The set gets the function itself, and the placeholder left in the stream shares its
        // record. The name must be set by now, as the set orders by it.
        state.root().functions.insert(function);
        function.kind = LEX_T_FUNCTION_PLACEHOLDER;
    }
    pushToken(state, std::move(function));
}

// ---- expressions ----

void CScriptTokenizer::parseExpression(State& state, unsigned flags)
{
    parseAssignment(state, flags);
    while (lexer->token == ',') {
        pushCurrent(state, ',');
        // LabelAllowed ends with the first operand, because a label can only be the first word of
        // a statement.
        parseAssignment(state, flags & ~LabelAllowed);
        state.assignable = false;
    }
}

void CScriptTokenizer::parseAssignment(State& state, unsigned flags)
{
    NestingGuard guard(*this);
    // The levels below leave in state.assignable whether what they read can be a target; the check
    // for an assignment operator here depends on it.
    parseConditional(state, flags);
    if (isAssignmentOperator(lexer->token)) {
        // A destructuring pattern takes a plain "=" only.
        const bool pattern = !state.tokenVector.empty() && state.tokenVector.back().kind == LEX_T_OBJECT_LITERAL;
        if (!state.assignable || (pattern && lexer->token != '='))
            fail(CScriptException::ReferenceError, "invalid assignment left-hand side");
        pushCurrent(state);
        // The recursion groups assignments from the right: in "a = b = 1" the inner call parses "b
        // = 1".
        parseAssignment(state, flags & ~(LabelAllowed | NestedLiteral));
        state.assignable = false;
    }
}

// In "a ? b : c" the tokens stand at 0 to 4. The "?" at 1 gets 3 - 1 = 2 and leads to the colon;
// the colon at 3 gets 5 - 3 = 2 and leads past c. Either branch can thus be passed over in one
// step.
void CScriptTokenizer::parseConditional(State& state, unsigned flags)
{
    parseLogical(state, flags, 0);
    if (lexer->token == '?') {
        const unsigned branchFlags = flags & ~(LabelAllowed | ForHead | NestedLiteral);
        pushCurrent(state);
        openMark(state);
        parseAssignment(state, branchFlags);
        closeMark(state);
        pushCurrent(state, ':');
        openMark(state);
        parseAssignment(state, branchFlags);
        closeMark(state);
        state.assignable = false;
    }
}

// Level 0 parses ||, level 1 &&, which binds tighter because it lies closer to the operands. The
// marks stay open until the chain ends, so an operator can skip the whole rest: in "a || b || c"
// the counts are 4 from position 1 and 2 from position 3, both leading to 5.
void CScriptTokenizer::parseLogical(State& state, unsigned flags, int level)
{
    const int op = level == 0 ? LEX_OROR : LEX_ANDAND;
    auto next = [&](unsigned f) {
        if (level == 0)
            parseLogical(state, f, 1);
        else
            parseOperators(state, f);
    };
    next(flags);
    int opened = 0;
    while (lexer->token == op) {
        pushCurrent(state);
        openMark(state);
        ++opened;
        next(flags & ~LabelAllowed);
    }
    if (opened) {
        while (opened--)
            closeMark(state);
        state.assignable = false;
    }
}

// Alternates between operand and binary operator until no operator follows. An operator turns the
// result into a plain value, so "a + b" is no assignment target while "a.b" alone is.
void CScriptTokenizer::parseOperators(State& state, unsigned flags)
{
    bool anyOperator = false;
    for (;;) {
        while (isPrefixOperator(lexer->token)) {
            pushCurrent(state);
            anyOperator = true;
            flags &= ~LabelAllowed;
        }
        if (lexer->token == LEX_PLUSPLUS || lexer->token == LEX_MINUSMINUS) {
            const bool increment = lexer->token == LEX_PLUSPLUS;
            pushCurrent(state);
            anyOperator = true;
            flags &= ~LabelAllowed;
            if (lexer->token == LEX_ID && lexer->tokenString == "this")
                fail(CScriptException::SyntaxError,
                     increment ? "invalid increment operand" : "invalid decrement operand");
        }
        parseCallChain(state, flags);
        // After a line break "++" is left for the next statement.
        if ((lexer->token == LEX_PLUSPLUS || lexer->token == LEX_MINUSMINUS) && !lexer->lineBreakBefore) {
            pushCurrent(state);
            anyOperator = true;
        }
        // In a for head "in" separates the target from the object. Inside parentheses or brackets
        // ForHead is off, and it is an ordinary operator again.
        if ((flags & ForHead) && lexer->token == LEX_R_IN)
            break;
        if (!isBinaryOperator(lexer->token))
            break;
        pushCurrent(state);
        anyOperator = true;
        flags &= ~LabelAllowed;
    }
    if (anyOperator)
        state.assignable = false;
}

void CScriptTokenizer::parseCallChain(State& state, unsigned flags)
{
    parsePrimary(state, flags & ~NewCall);
    for (;;) {
        parseMemberAccess(state, flags);
        if (lexer->token != '(')
            break;
        state.assignable = false;
        pushCurrent(state, '(');
        openMark(state);
        // Parsing the arguments overwrites state.assignable, so the value is put back afterwards:
        // a call's result is no target.
        state.savedAssignable.push_back(state.assignable);
        const unsigned argumentFlags = flags & ~(NewCall | ForHead | LabelAllowed | NestedLiteral);
        while (lexer->token != ')') {
            parseAssignment(state, argumentFlags);
            if (lexer->token != ')')
                pushCurrent(state, ',');
        }
        state.assignable = state.savedAssignable.back();
        state.savedAssignable.pop_back();
        pushCurrent(state, ')');
        closeMark(state);
        // new takes one argument list. In "new A(1)(2)" the chain under new ends after (1), and
        // the outer chain parses (2) as a call of the result.
        if (flags & NewCall)
            break;
    }
}

void CScriptTokenizer::parseMemberAccess(State& state, unsigned flags)
{
    for (;;) {
        if (lexer->token == '.') {
            pushCurrent(state);
            // After a dot a keyword is an ordinary name, as in "a.default". The kind changes
            // before the token is consumed, so the lexer remembers an identifier and reads a
            // following slash as a division.
            if (keywordText(lexer->token))
                lexer->token = LEX_ID;
            pushCurrent(state, LEX_ID);
        } else if (lexer->token == '[') {
            NestingGuard guard(*this);
            pushCurrent(state);
            openMark(state);
            state.savedAssignable.push_back(state.assignable);
            parseExpression(state, flags & ~(ForHead | LabelAllowed | NewCall | NestedLiteral));
            state.assignable = state.savedAssignable.back();
            state.savedAssignable.pop_back();
            pushCurrent(state, ']');
            closeMark(state);
        } else {
            return;
        }
        // A member can be assigned to whatever stands before it, even a call as in "f().x".
        state.assignable = true;
    }
}

void CScriptTokenizer::parsePrimary(State& state, unsigned flags)
{
    NestingGuard guard(*this);
    // Only the identifier branch and the literals, through decideLiteral, turn this on again.
    state.assignable = false;
    const unsigned inner = flags & ~(LabelAllowed | ForHead | StatementContext | NestedLiteral);
    switch (lexer->token) {
    case '(':
        pushCurrent(state);
        openMark(state);
        parseExpression(state, inner & ~NewCall);
        state.assignable = false;
        pushCurrent(state, ')');
        closeMark(state);
        return;
    case '[':
        parseArrayLiteral(state, (flags & ~(LabelAllowed | StatementContext)));
        return;
    case '{':
        parseObjectLiteral(state, (flags & ~(LabelAllowed | StatementContext)));
        return;
    case LEX_INT:
    case LEX_STR:
    case LEX_REGEXP:
    case LEX_FLOAT:
    case LEX_R_TRUE:
    case LEX_R_FALSE:
    case LEX_R_NULL:
        pushCurrent(state);
        return;
    case LEX_ID: {
        // Kept from before pushCurrent, which moves the lexer on to the next token.
        const int line = lexer->line();
        const int column = lexer->column();
        const std::string name = lexer->tokenString;
        const int index = pushCurrent(state);
        // Only the next token tells a label from an expression. The word is already stored as an
        // identifier, and changing its kind is enough because both kinds carry a string record.
        // labels holds just the enclosing ones, so a name is free again after its statement.
        if (lexer->token == ':' && (flags & LabelAllowed)) {
            if (std::find(state.labels.begin(), state.labels.end(), name) != state.labels.end())
                fail(CScriptException::SyntaxError, "dublicate label '" + name + "'", line, column);
            state.tokenVector[static_cast<std::size_t>(index)].kind = LEX_T_LABEL;
            state.labels.push_back(name);
        } else if (name == "this") {
            if (isAssignmentOperator(lexer->token))
                fail(CScriptException::SyntaxError, "invalid assignment left-hand side", line, column);
            if (lexer->token == LEX_PLUSPLUS || lexer->token == LEX_MINUSMINUS)
                fail(CScriptException::SyntaxError,
                     lexer->token == LEX_PLUSPLUS ? "invalid increment operand" : "invalid decrement operand", line,
                     column);
        } else {
            state.assignable = true;
        }
        return;
    }
    case LEX_R_LET:
        parseLet(state, inner & ~(NewCall | ScopeOpen | NestedLiteral), 0);
        state.assignable = false;
        return;
    case LEX_R_NEW:
        pushCurrent(state);
        openMark(state);
        parseCallChain(state, inner | NewCall);
        state.assignable = false;
        closeMark(state);
        return;
    case LEX_R_FUNCTION:
        parseFunction(state, inner & ~(NewCall | ScopeOpen | NestedLiteral | AccessorFunction), 0);
        state.assignable = false;
        return;
    case LEX_R_YIELD:
        if (!(flags & YieldAllowed))
            fail(CScriptException::SyntaxError, "'yield' expression, but not in a function.");
        pushCurrent(state);
        if (lexer->token != ';' && lexer->token != '}' && !lexer->lineBreakBefore)
            parseExpression(state, inner & ~NewCall);
        // parseFunction reads this to mark the function as a generator.
        state.yieldSeen = true;
        state.assignable = false;
        return;
    default:
        // Nothing at the end of input: a missing operand is execution's matter.
        lexer->check(LEX_EOF);
        return;
    }
}

// ---- array and object literals ----

void CScriptTokenizer::readLiteralElement(State& state, unsigned flags, CScriptTokenDataObjectLiteral& literal,
                                          CScriptTokenDataObjectLiteral::Element& element)
{
    const bool nestedLiteral = lexer->token == '[' || lexer->token == '{';
    const unsigned elementFlags =
        (flags & ~(NestedLiteral | LabelAllowed | ForHead | NewCall)) | (nestedLiteral ? NestedLiteral : 0u);
    // The element's empty vector takes the place of state.tokenVector, so the parse appends
    // straight to the element. Both ways out swap the vectors back.
    std::swap(element.value, state.tokenVector);
    try {
        parseAssignment(state, elementFlags);
    } catch (...) {
        std::swap(element.value, state.tokenVector);
        throw;
    }
    std::swap(element.value, state.tokenVector);
    // A pattern holds only targets, so one plain value, such as the 1 in "[a, 1]", rules that
    // reading out for the whole literal.
    if (!state.assignable)
        literal.isDestructuring = false;
}

void CScriptTokenizer::decideLiteral(State& state, unsigned flags, CScriptTokenDataObjectLiteral& literal)
{
    // A literal that lost its plain structure to a shorthand is a pattern whatever follows.
    if (literal.isDestructuring && literal.isLiteral) {
        // The lexer stands on the token after the literal: "=", or in or of in a for head, makes a
        // pattern. A nested literal before a comma, "=" or a closing bracket stays undecided. In
        // "[a, [b]] = c" the inner one sees "]" and waits; the outer one sees "=", and
        // setDestructuring carries the choice down.
        const int t = lexer->token;
        const bool target = (flags & NestedLiteral)
                                ? (t == ',' || t == '=' || t == ']' || t == '}')
                                : (t == '=' || ((flags & ForHead) && (t == LEX_R_IN || tokenIsOf())));
        if (!target)
            literal.setDestructuring(false);
        else if (!(flags & NestedLiteral))
            literal.setDestructuring(true);
    } else if (literal.isDestructuring) {
        literal.setDestructuring(true);
    } else {
        // A plain value after an undecided nested literal ("{a: [], b: 1}") settles that one too.
        literal.setDestructuring(false);
    }
    // An undecided nested literal counts as a target as well, so that the literal around it can
    // still become a pattern.
    state.assignable = literal.isDestructuring;
}

void CScriptTokenizer::parseArrayLiteral(State& state, unsigned flags)
{
    CScriptToken literalToken(LEX_T_OBJECT_LITERAL);
    literalToken.line = static_cast<uint16_t>(lexer->line());
    literalToken.column = static_cast<uint16_t>(lexer->column());
    auto& literal = literalToken.as<CScriptTokenDataObjectLiteral>();
    literal.kind = CScriptTokenDataObjectLiteral::ARRAY;
    lexer->match('[');
    for (int index = 0; lexer->token != ']'; ++index) {
        // Added before the comma test, so a hole keeps its index with an empty value: "[, 1]"
        // gives elements 0 and 1. A comma after the last element adds nothing.
        literal.elements.push_back({std::to_string(index), {}});
        if (lexer->token == ',') {
            lexer->match(',');
            continue;
        }
        readLiteralElement(state, flags, literal, literal.elements.back());
        // The closing bracket cannot be current here; as the alternative it only adds to the error
        // message.
        if (lexer->token != ']')
            lexer->match(',', ']');
    }
    lexer->match(']');
    pushToken(state, literalToken);
    decideLiteral(state, flags, literal);
}

void CScriptTokenizer::parseObjectLiteral(State& state, unsigned flags)
{
    // The first shorthand's complaint, raised once the literal can no longer be a pattern.
    std::string shorthandMessage;
    int shorthandLine = 0;
    int shorthandColumn = 0;
    CScriptToken literalToken(LEX_T_OBJECT_LITERAL);
    literalToken.line = static_cast<uint16_t>(lexer->line());
    literalToken.column = static_cast<uint16_t>(lexer->column());
    auto& literal = literalToken.as<CScriptTokenDataObjectLiteral>();
    literal.kind = CScriptTokenDataObjectLiteral::OBJECT;
    // In "{a, b: 1}" the shorthand a is accepted at first and its message kept. The value 1 then
    // rules the pattern out, and the error is raised at the token noted after a.
    auto raiseShorthand = [&] {
        if (!literal.isDestructuring && !shorthandMessage.empty())
            fail(CScriptException::SyntaxError, shorthandMessage, shorthandLine, shorthandColumn);
    };
    lexer->match('{');
    while (lexer->token != '}') {
        literal.elements.emplace_back();
        auto& element = literal.elements.back();
        if (keywordText(lexer->token))
            lexer->token = LEX_ID;
        const int keyLine = lexer->line();
        const int keyColumn = lexer->column();
        const int keyKind = lexer->token;
        if (keyKind == LEX_ID && (lexer->tokenString == "get" || lexer->tokenString == "set")) {
            // "get" or "set" followed by a name opens an accessor; otherwise it is the key.
            std::swap(element.value, state.tokenVector);
            pushCurrent(state, LEX_ID);
            if (keywordText(lexer->token))
                lexer->token = LEX_ID;
            if (lexer->token == LEX_ID || lexer->token == LEX_STR) {
                try {
                    parseFunction(state, (flags & (YieldAllowed | ReturnAllowed)) | AccessorFunction, 0);
                } catch (...) {
                    std::swap(element.value, state.tokenVector);
                    throw;
                }
                std::swap(element.value, state.tokenVector);
                element.key = element.value.back().as<CScriptTokenDataFnc>().name;
                literal.isDestructuring = false;
                raiseShorthand();
                if (lexer->token != '}')
                    lexer->match(',', '}');
                continue;
            }
            // No accessor after all: the stored word becomes the key, and its token is cleared to
            // make room for the value.
            std::swap(element.value, state.tokenVector);
            element.key = element.value.back().text();
            element.value.clear();
        } else {
            // Names, strings and numbers can be keys. A number's own kind is the alternative so
            // that it passes; for other tokens the message names a string instead.
            lexer->check(LEX_ID, keyKind == LEX_INT || keyKind == LEX_FLOAT ? keyKind : LEX_STR);
            CScriptToken key(*lexer);
            if (key.kind == LEX_INT) {
                element.key = std::to_string(key.intData());
            } else if (key.kind == LEX_FLOAT) {
                char text[32];
                // 17 significant digits tell any two doubles apart, and the longest result fits
                // into the 32 bytes.
                std::snprintf(text, sizeof text, "%.17g", key.floatData());
                element.key = text;
            } else {
                element.key = key.text();
            }
        }
        // Once the literal cannot be a pattern, a key without a colon is no shorthand and
        // match(':') reports it at once, as for b in "{a: 1, b}".
        const bool shorthand =
            keyKind == LEX_ID && literal.isDestructuring && (lexer->token == ',' || lexer->token == '}');
        if (shorthand) {
            if (shorthandMessage.empty()) {
                shorthandMessage = "Got '" + tokenText(lexer->token) + "' expected ':'";
                shorthandLine = lexer->line();
                shorthandColumn = lexer->column();
            }
            literal.isLiteral = false;
            // A shorthand is stored as if written in full: "{a}" gets the key a and, as its value,
            // the identifier a at the key's position.
            CScriptToken name(LEX_ID, element.key);
            name.line = static_cast<uint16_t>(keyLine);
            name.column = static_cast<uint16_t>(keyColumn);
            element.value.push_back(std::move(name));
        } else {
            lexer->match(':');
            readLiteralElement(state, flags, literal, element);
            raiseShorthand();
        }
        if (lexer->token != '}')
            lexer->match(',', '}');
    }
    lexer->match('}');
    raiseShorthand();
    // The stored token shares its record with literalToken, so the decision made next reaches it.
    pushToken(state, literalToken);
    decideLiteral(state, flags, literal);
}
