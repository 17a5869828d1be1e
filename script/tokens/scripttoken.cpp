/*
 * Implements the tokens that the tokenizer stores, small values whose kind decides which union
 * member is live: an int, an owned double or a pointer to a counted record. Copying a token shares
 * its record, so what is written through one copy shows in the others; the tokenizer relies on
 * this to fill a loop or try record after its token was stored. The count is a plain int, so
 * tokens that share a record must not be copied or destroyed on several threads at once.
 */
#include "tokens/scripttoken.h"

#include "runtime/scriptnumber.h"
#include "tokens/scriptlexer.h"

namespace {

// The constructors count a reference on the result without a null test, so each kind that
// carriesRecord accepts needs a case here.
CScriptTokenData* newRecord(int kind, scriptpool::BlockPools& pools)
{
    switch (kind) {
    case LEX_ID:
    case LEX_STR:
    case LEX_REGEXP:
    case LEX_T_LABEL:
    case LEX_T_LOOP_LABEL:
        return new (pools) CScriptTokenDataString();
    case LEX_T_LOOP:
    case LEX_T_FOR_IN:
        return new (pools) CScriptTokenDataLoop();
    case LEX_R_FUNCTION:
    case LEX_T_FUNCTION_PLACEHOLDER:
    case LEX_T_FUNCTION_OPERATOR:
    case LEX_T_GET:
    case LEX_T_SET:
        return new (pools) CScriptTokenDataFnc();
    case LEX_T_TRY:
        return new (pools) CScriptTokenDataTry();
    case LEX_T_OBJECT_LITERAL:
        return new (pools) CScriptTokenDataObjectLiteral();
    case LEX_T_DESTRUCTURING_VAR:
        return new (pools) CScriptTokenDataDestructuringVar();
    case LEX_T_FORWARD:
        return new (pools) CScriptTokenDataForwards();
    default:
        return nullptr;
    }
}

// A record starts at 0 and each holder adds one. The virtual destructor makes this delete use the
// derived class's destructor and operator delete.
void dropRecord(CScriptTokenData* record)
{
    if (record && --record->refs == 0)
        delete record;
}

} // namespace

bool CScriptToken::carriesRecord(int kind)
{
    // Both ranges rest on the order of the kinds in tokenkinds.h. They also select the live union
    // member, so a kind moved across a border would have its int read as a pointer, or the
    // reverse.
    return (kind >= LEX_ID && kind <= LEX_T_LOOP_LABEL) || (kind >= LEX_T_LOOP && kind <= LEX_T_FORWARD);
}

CScriptToken::CScriptToken(int tokenKind, int value, scriptpool::BlockPools& pools)
    : kind(static_cast<int16_t>(tokenKind))
{
    if (kind == LEX_FLOAT) {
        floatValue = new double(value);
    } else if (hasRecord()) {
        data = newRecord(kind, pools);
        ++data->refs;
    } else {
        intValue = value;
    }
}

CScriptToken::CScriptToken(int tokenKind, const std::string& text, scriptpool::BlockPools& pools)
    : CScriptToken(tokenKind, 0, pools)
{
    // The delegated constructor has completed by now, so if this assignment throws, the destructor
    // runs and releases the record.
    if (tokenKind >= LEX_ID && tokenKind <= LEX_T_LOOP_LABEL)
        as<CScriptTokenDataString>().text = text;
}

CScriptToken::CScriptToken(CScriptLexer& lexer, int expected, int alternative)
    : line(static_cast<uint16_t>(lexer.line())),
      column(static_cast<uint16_t>(lexer.column())),
      kind(static_cast<int16_t>(lexer.token))
{
    intValue = 0;
    // Checked before anything is allocated, so a mismatch leaves nothing to release.
    lexer.check(expected < 0 ? lexer.token : expected, alternative);
    if (kind == LEX_INT || kind == LEX_FLOAT) {
        // The parsed value decides the kind, not the lexer's first guess. A literal that parses to
        // infinity becomes the identifier Infinity.
        const CScriptNumber number = CScriptNumber::parse(lexer.tokenString.c_str());
        if (number.isInt()) {
            kind = LEX_INT;
            intValue = number.intPart();
        } else if (number.isNegativeZero()) {
            kind = LEX_INT;
        } else if (number.isInfinity()) {
            kind = LEX_ID;
            data = new CScriptTokenDataString("Infinity");
            ++data->refs;
        } else {
            kind = LEX_FLOAT;
            floatValue = new double(number.toDouble());
        }
    } else if (kind >= LEX_ID && kind <= LEX_T_LOOP_LABEL) {
        data = new CScriptTokenDataString(lexer.tokenString);
        ++data->refs;
    } else if (hasRecord()) {
        data = newRecord(kind, scriptpool::BlockPools::processWide());
        ++data->refs;
    }
    try {
        lexer.match(lexer.token);
    } catch (...) {
        // The next token failed to read: this one never finished constructing.
        clear();
        throw;
    }
}

CScriptToken::CScriptToken(const CScriptToken& other)
{
    copyFrom(other);
}

// Leaves the source with kind 0, which owns nothing. Being noexcept lets a growing vector move its
// tokens instead of copying them.
CScriptToken::CScriptToken(CScriptToken&& other) noexcept : line(other.line), column(other.column), kind(other.kind)
{
    intValue = 0;
    if (kind == LEX_FLOAT)
        floatValue = std::exchange(other.floatValue, nullptr);
    else if (hasRecord())
        data = std::exchange(other.data, nullptr);
    else
        intValue = other.intValue;
    other.kind = 0;
    other.intValue = 0;
}

CScriptToken& CScriptToken::operator=(const CScriptToken& other)
{
    if (this != &other) {
        // The copy holds its own reference before the old content goes, so this works even when
        // other lives inside the record that this token is about to release.
        CScriptToken copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CScriptToken& CScriptToken::operator=(CScriptToken&& other) noexcept
{
    if (this != &other) {
        clear();
        line = other.line;
        column = other.column;
        kind = other.kind;
        if (kind == LEX_FLOAT)
            floatValue = std::exchange(other.floatValue, nullptr);
        else if (hasRecord())
            data = std::exchange(other.data, nullptr);
        else
            intValue = other.intValue;
        other.kind = 0;
        other.intValue = 0;
    }
    return *this;
}

CScriptToken::~CScriptToken()
{
    clear();
}

void CScriptToken::clear()
{
    if (kind == LEX_FLOAT)
        delete floatValue;
    else if (hasRecord())
        dropRecord(data);
    kind = 0;
    intValue = 0;
}

// Overwrites the union without releasing it, so it suits only a token that owns nothing yet.
void CScriptToken::copyFrom(const CScriptToken& other)
{
    line = other.line;
    column = other.column;
    kind = other.kind;
    if (kind == LEX_FLOAT) {
        floatValue = new double(*other.floatValue);
    } else if (hasRecord()) {
        data = other.data;
        if (data)
            ++data->refs;
    } else {
        intValue = other.intValue;
    }
}

// For a string kind the reference points into the record and lasts only while some holder keeps
// that record.
const std::string& CScriptToken::text() const
{
    static const std::string empty;
    if (kind >= LEX_ID && kind <= LEX_T_LOOP_LABEL && data)
        return static_cast<CScriptTokenDataString*>(data)->text;
    return empty;
}

CScriptTokenDataTry::CatchClause::CatchClause(const CatchClause& other)
    : variable(other.variable),
      guard(other.guard),
      block(other.block)
{
    if (variable)
        ++variable->refs;
}

CScriptTokenDataTry::CatchClause& CScriptTokenDataTry::CatchClause::operator=(const CatchClause& other)
{
    if (this != &other) {
        if (other.variable)
            ++other.variable->refs;
        dropRecord(variable);
        variable = other.variable;
        guard = other.guard;
        block = other.block;
    }
    return *this;
}

CScriptTokenDataTry::CatchClause::~CatchClause()
{
    dropRecord(variable);
}

void CScriptTokenDataObjectLiteral::setDestructuring(bool destructuring)
{
    isDestructuring = destructuring;
    isLiteral = !destructuring;
    for (auto& element : elements) {
        // Only a nested literal that opens the element's value and still has both flags set is
        // settled along with this one; an earlier decision stands.
        if (element.value.empty() || element.value.front().kind != LEX_T_OBJECT_LITERAL)
            continue;
        auto& nested = element.value.front().as<CScriptTokenDataObjectLiteral>();
        if (nested.isDestructuring && nested.isLiteral)
            nested.setDestructuring(destructuring);
    }
}

bool CScriptTokenDataForwards::FunctionLess::operator()(const CScriptToken& a, const CScriptToken& b) const
{
    // Names alone are compared, so the set holds one function per name, and a name must not change
    // while its token is in the set. The cast is unchecked: both tokens need a function record.
    return a.as<CScriptTokenDataFnc>().name < b.as<CScriptTokenDataFnc>().name;
}
