/*
 * Implements function values and the scopes their calls run in. A function holds a counted token
 * record, from which it takes its "length" and its printed source; bound functions and some
 * natives hold further values that the mark pass has to reach as well. Scopes form a chain: a
 * lookup tries the scope's own names, or those of a with-object, then passes on to the parent or
 * closure scope and ends at the root. The links of that chain are stored as properties of the
 * scope, with a handle kept beside each for direct access.
 */
#include "values/functions.h"

#include "interpreter/tinyjs.h"
#include "tokens/scripttoken.h"
#include "tokens/tokenkinds.h"
#include "values/stringbuffer.h"

namespace {

std::string parameterListText(const CScriptTokenDataFnc* data)
{
    // The text ends in a blank so that the body can follow directly: parameters a and b give "(a,
    // b) ", and a missing record gives "() ".
    std::string text = "(";
    if (data) {
        for (std::size_t i = 0; i < data->parameters.size(); ++i) {
            if (i)
                text += ", ";
            text += data->parameters[i].text();
        }
    }
    return text + ") ";
}

// Plain tokens back to text, a blank between two words; structured tokens print by kind.
std::string printPlainTokens(const TOKEN_VECT& tokens)
{
    std::string text;
    bool previousWasWord = false;
    for (const CScriptToken& token : tokens) {
        bool word = false;
        std::string piece;
        switch (token.kind) {
        case LEX_INT:
            piece = intToString(token.intData());
            word = true;
            break;
        case LEX_FLOAT:
            piece = CScriptNumber::fromDouble(token.floatData()).toString(10);
            word = true;
            break;
        case LEX_ID:
        case LEX_REGEXP:
        case LEX_T_LABEL:
        case LEX_T_LOOP_LABEL:
            piece = token.text();
            word = true;
            break;
        case LEX_STR:
            piece = quotedString(token.text());
            word = true;
            break;
        case LEX_T_FORWARD:
        case LEX_T_SKIP:
            break;
        default:
            // For the remaining kinds tokenText reports through word whether the text needs a
            // blank next to another word.
            piece = tokenText(token.kind, &word);
        }
        // Without the blank two neighbouring words would fuse, the names a and b into "ab"; next
        // to a token that is no word none is needed.
        if (word && previousWasWord)
            text += ' ';
        text += piece;
        previousWasWord = word;
    }
    return text;
}

} // namespace

// ---- functions ----

CScriptVarFunction::CScriptVarFunction(CTinyJS* interpreter, CScriptTokenDataFnc* record)
    : CScriptVarObject(interpreter, interpreter->functionPrototype)
{
    setFunctionData(record);
}

CScriptVarFunction::CScriptVarFunction(const CScriptVarFunction& other) : CScriptVarObject(other), data(other.data)
{
    // The copy shares the record and counts as one more holder, which the destructor later takes
    // back.
    if (data)
        ++data->refs;
}

CScriptVarFunction::~CScriptVarFunction()
{
    if (data && --data->refs == 0)
        delete data;
}

void CScriptVarFunction::setFunctionData(CScriptTokenDataFnc* newData)
{
    // The new record is counted before the old one is released. Setting the same record again with
    // a count of 1 thus goes to 2 and back to 1, instead of reaching 0 and deleting the record
    // still in use.
    if (newData)
        ++newData->refs;
    if (data && --data->refs == 0)
        delete data;
    data = newData;
    // Passing null drops the record but leaves an existing "length" property as it is.
    if (data)
        setProperty("length", context->makeInt(static_cast<int32_t>(data->parameters.size())), 0);
}

CScriptVarPtr CScriptVarFunction::toString(CScriptExecuteState&, int)
{
    bool hasRecursion = false;
    CScriptTextBuilder text(*context);
    // Mark 0 switches the recursion test off, so hasRecursion is needed here just to satisfy the
    // call.
    printParsable(text, "", "  ", 0, hasRecursion);
    return text.makeString();
}

void CScriptVarFunction::printParsable(CScriptTextBuilder& out, const std::string&, const std::string&,
                                       uint32_t uniqueMark, bool& hasRecursion)
{
    if (uniqueMark && getTemporaryMark() == uniqueMark) {
        hasRecursion = true;
        out.append("recursion");
        return;
    }
    out.append("function ");
    if (data)
        out.append(data->name);
    out.append(parameterListText(data));
    // Neither kind has script tokens to show, so a fixed text stands in for the body.
    if (isNative() || isBounded()) {
        out.append("{ [native code] }");
        return;
    }
    if (data) {
        out.append(printPlainTokens(data->body));
        // A body that does not open with a brace is a bare expression or empty, and is closed with
        // a semicolon.
        if (data->body.empty() || data->body.front().kind != '{')
            out.append(";");
    }
}

// A bound function has a record of its own: the target's name and no parameters ("length" 0).
CScriptTokenDataFnc* CScriptVarFunctionBounded::namedRecord(const CScriptVarPtr& target)
{
    auto* record = new (target->getContext()->pools()) CScriptTokenDataFnc();
    if (const CScriptTokenDataFnc* targetRecord = target->getFunctionData())
        record->name = targetRecord->name;
    return record;
}

// The record is built while the base is being initialised, before this class's own members exist,
// which is why namedRecord is static and works from target alone.
CScriptVarFunctionBounded::CScriptVarFunctionBounded(const CScriptVarPtr& target, const CScriptVarPtr& thisValue,
                                                     std::vector<CScriptVarPtr> arguments)
    : CScriptVarFunction(target->getContext(), namedRecord(target)),
      boundFunction(target),
      boundThis(thisValue),
      boundArguments(std::move(arguments))
{}

void CScriptVarFunctionBounded::setTemporaryMarkRecursive(uint32_t mark)
{
    // The base version is not called, so this one has to queue the children and the primitive
    // itself. The bound values are members, not properties, and would be missed by the mark pass
    // if they were not queued here.
    if (!markSelf(mark))
        return;
    queueChildrenMarks();
    queueMark(primitive);
    queueMark(boundFunction);
    queueMark(boundThis);
    for (const CScriptVarPtr& argument : boundArguments)
        queueMark(argument);
    context->drainMarks(mark);
}

void CScriptVarFunctionBounded::removeAllChildren()
{
    CScriptVarFunction::removeAllChildren();
    // Letting go of the bound values breaks loops such as a this object that holds the function
    // bound to it.
    boundFunction = CScriptVarPtr();
    boundThis = CScriptVarPtr();
    boundArguments.clear();
}

void CScriptVarFunctionNative::markWithHeld(uint32_t mark, const CScriptVarPtr& held)
{
    if (!markSelf(mark))
        return;
    queueChildrenMarks();
    queueMark(primitive);
    queueMark(held);
    context->drainMarks(mark);
}

CScriptVarFunctionNative::CScriptVarFunctionNative(CTinyJS* interpreter, void* userData, const char* name)
    : CScriptVarFunction(interpreter, new (interpreter->pools()) CScriptTokenDataFnc()),
      jsUserData(userData)
{
    // The base constructor has already taken and counted the record; a null name leaves the
    // record's name as it was constructed.
    if (name)
        getFunctionData()->name = name;
}

// ---- scopes ----

CScriptVarScope::CScriptVarScope(CTinyJS* interpreter, const CScriptVarPtr& prototype)
    : CScriptVarObject(interpreter, prototype)
{}

CScriptPropertyRef CScriptVarScope::lookupName(const std::string& name)
{
    if (CScriptPropertyHandle own = findOwnProperty(name))
        return CScriptPropertyRef(own, self());
    return {};
}

CScriptVarScopeFnc::CScriptVarScopeFnc(CTinyJS* interpreter, const CScriptVarPtr& closureScope)
    : CScriptVarScope(interpreter, interpreter->objectPrototype)
{
    // Without a closure scope the handle stays empty, and lookupName then goes from the call's own
    // names straight to the root.
    if (closureScope)
        closure = addProperty("__function_closure__", closureScope, 0);
}

CScriptPropertyRef CScriptVarScopeFnc::lookupName(const std::string& name)
{
    if (CScriptPropertyHandle own = findOwnProperty(name))
        return CScriptPropertyRef(own, self());
    // The closure is cast unchecked, so it has to be a scope. A name missing in an inner call is
    // sought in the outer call it closes over, and so on outwards until a scope without a closure
    // turns to the root.
    if (closure && closure->value)
        return static_cast<CScriptVarScope*>(closure->value.get())->lookupName(name);
    // The qualified call bypasses virtual dispatch and searches the root's own properties, which
    // ends the chain.
    return context->root.as<CScriptVarScope>()->CScriptVarScope::lookupName(name);
}

CScriptVarPtr CScriptVarScopeFnc::getArgument(int index)
{
    CScriptVarPtr arguments = findChildValue("arguments");
    // Elements are stored under their decimal names, so index 2 looks for "2"; reading past the
    // arguments passed gives undefined, not a failure.
    if (CScriptPropertyHandle element = arguments->findOwnProperty(intToString(index)))
        return element->value;
    return context->constUndefined;
}

int CScriptVarScopeFnc::getArgumentsLength()
{
    CScriptPropertyHandle arguments = findOwnProperty("arguments");
    if (!arguments || !arguments->value)
        return 0;
    CScriptPropertyHandle length = arguments->value->findOwnProperty("length");
    if (!length)
        return 0;
    // "length" may be an accessor, as it is on arrays, so it is read through getValue; link->value
    // alone would be the accessor object itself.
    CScriptVarPtr value = length->getValue().link->value;
    return value->toPrimitive()->toNumber().toInt32();
}

CScriptVarScopeLet::CScriptVarScopeLet(const CScriptVarPtr& parentScope)
    : CScriptVarScope(parentScope->getContext(), parentScope->getContext()->objectPrototype)
{
    // The parent must not be null: its context is already read in the initialiser list, and
    // lookups follow this handle without a test.
    parent = addProperty("__scope_parent__", parentScope, 0);
}

CScriptVarPtr CScriptVarScopeLet::varScope()
{
    // Each block passes the request outwards until a scope answers with itself, so a block within
    // a block within a function reaches the function's scope in two steps.
    return static_cast<CScriptVarScope*>(parent->value.get())->varScope();
}

CScriptPropertyRef CScriptVarScopeLet::lookupName(const std::string& name)
{
    // An initialiser that uses the name being declared must see the outer variable: with an outer
    // x of 4, x = x + 1 reads 4 and not the unfinished inner x.
    if (!initializing) {
        if (CScriptPropertyHandle own = findOwnProperty(name))
            return CScriptPropertyRef(own, self());
    }
    return static_cast<CScriptVarScope*>(parent->value.get())->lookupName(name);
}

CScriptVarPtr CScriptVarScopeLet::parentScope()
{
    return parent ? parent->value : CScriptVarPtr();
}

CScriptVarScopeWith::CScriptVarScopeWith(const CScriptVarPtr& parentScope, const CScriptVarPtr& withObject)
    : CScriptVarScopeLet(parentScope)
{
    with = addProperty("__scope_with__", withObject, 0);
}

CScriptVarPtr CScriptVarScopeWith::letScope()
{
    // Declarations go to the scope outside the with, because lookupName here does not search this
    // scope's own properties and would not find a variable placed in it.
    return static_cast<CScriptVarScope*>(parent->value.get())->letScope();
}

CScriptPropertyRef CScriptVarScopeWith::lookupName(const std::string& name)
{
    // Inside with, this is the with-object.
    if (name == "this")
        return CScriptPropertyRef(with, self());
    // The object's properties hide the variables outside: where o.x is 1, x inside with (o) reads
    // 1 even if the function has its own x.
    if (CScriptPropertyRef found = with->value->findProperty(name))
        return found;
    return static_cast<CScriptVarScope*>(parent->value.get())->lookupName(name);
}
