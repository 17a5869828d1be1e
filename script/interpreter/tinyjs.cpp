/*
 * Builds the script engine's global environment, takes it down again, and supplies the services
 * that running code leans on: making values, charging memory and work, calling functions, raising
 * errors and freeing cycles. The constructor registers natives by parsing a declaration text and
 * walking its dotted path from the root scope. A call gets a fresh function scope with its
 * parameters bound, then goes either to a native callback or to the statement runner. Script
 * throws travel in a CScriptExecuteState while something can catch them, and as C++ exceptions
 * otherwise. Limits apply only while a token cursor is set, with a few exceptions for large texts.
 * Values are reference counted, and a mark and sweep pass from the root holders breaks the cycles
 * that counting cannot free.
 */
#include "interpreter/tinyjs.h"

#include "builtins/errorbuiltins.h"
#include "builtins/functionbuiltins.h"
#include "builtins/objectbuiltins.h"
#include "builtins/regexpbuiltins.h"
#include "builtins/textbuiltins.h"
#include "builtins/valuebuiltins.h"
#include "library/generallibrary.h"
#include "library/mathlibrary.h"
#include "library/stringlibrary.h"
#include "tokens/scriptlexer.h"

#include "tokens/scripttoken.h"
#include "tokens/scripttokenizer.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <pthread.h>
#include <stdexcept>

CTinyJS::CTinyJS(const CScriptConfiguration& configuration)
    : blockPools(*configuration.pools),
      limits(configuration.limits)
{
    // Means that no mark run is open; the first beginMarkRun moves to level 0.
    markDepth = -1;
    const int methodFlags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE;
    // The base object ends every prototype chain; it is its own prototype.
    CScriptVarPtr base = new (blockPools) CScriptVarObject(this, CScriptVarPtr());
    // This makes base refer to itself, so its count alone can never reach zero; the sweep in the
    // destructor breaks the loop.
    base->addProperty("__proto__", base, 0);
    objectPrototype = base;
    functionPrototype = new (blockPools) CScriptVarObject(this, base);
    root = new (blockPools) CScriptVarScope(this, base);
    // The root scope has to exist before the first registerNative, which resolves each declaration
    // path from root.
    scopes.push_back(root);

    // Object, and Object.prototype from its "prototype".
    CScriptVarPtr objectFunction = registerNative("function Object()", &CScriptObjectBuiltins::object, modeData(0), 0);
    // The link needs no test, because bindNativeDeclaration gives every function it binds a
    // "prototype". From here on objectPrototype is the scripts' Object.prototype, and base stays
    // above it at the end of the chain.
    objectPrototype = objectFunction->findOwnProperty("prototype")->value;
    objectPrototype->addProperty("constructor", objectFunction, methodFlags);
    registerNative("function Object.getPrototypeOf(obj)", &CScriptObjectBuiltins::getPrototypeOf, modeData(0),
                   methodFlags);
    registerNative("function Object.preventExtensions(obj)", &CScriptObjectBuiltins::protect, modeData(0), methodFlags);
    registerNative("function Object.isExtensible(obj)", &CScriptObjectBuiltins::isProtected, modeData(0), methodFlags);
    // One callback serves several functions and tells them apart by the mode: 0 is
    // preventExtensions, 1 is seal and 2 is freeze, and the isProtected tests use the same
    // numbers.
    CScriptVarPtr seal =
        registerNative("function Object.seal(obj)", &CScriptObjectBuiltins::protect, modeData(1), methodFlags);
    registerNative("function Object.isSealed(obj)", &CScriptObjectBuiltins::isProtected, modeData(1), methodFlags);
    registerNative("function Object.freeze(obj)", &CScriptObjectBuiltins::protect, modeData(2), methodFlags);
    registerNative("function Object.isFrozen(obj)", &CScriptObjectBuiltins::isProtected, modeData(2), methodFlags);
    registerNative("function Object.keys(obj)", &CScriptObjectBuiltins::keys, modeData(0), methodFlags);
    registerNative("function Object.getOwnPropertyNames(obj)", &CScriptObjectBuiltins::keys, modeData(1), methodFlags);
    registerNative("function Object.getOwnPropertyDescriptor(obj,name)",
                   &CScriptObjectBuiltins::getOwnPropertyDescriptor, modeData(0), methodFlags);
    registerNative("function Object.defineProperty(obj,name,attributes)", &CScriptObjectBuiltins::defineProperty,
                   modeData(0), methodFlags);
    registerNative("function Object.defineProperties(obj,properties)", &CScriptObjectBuiltins::defineProperties,
                   modeData(0), methodFlags);
    // Mode 1 makes the defineProperties callback serve as Object.create.
    registerNative("function Object.create(obj,properties)", &CScriptObjectBuiltins::defineProperties, modeData(1),
                   methodFlags);
    // The path leads through Object and "prototype", so the method lands on the very object that
    // objectPrototype holds.
    registerNative("function Object.prototype.hasOwnProperty(prop)", &CScriptObjectBuiltins::hasOwnProperty,
                   modeData(0), methodFlags);
    objectValueOf = registerNative("function Object.prototype.valueOf()", &CScriptObjectBuiltins::valueOf, modeData(0),
                                   methodFlags);
    objectToString = registerNative("function Object.prototype.toString(radix)", &CScriptObjectBuiltins::toString,
                                    modeData(0), methodFlags);
    // The older spelling some scripts use: the same function object.
    objectFunction->addProperty("seel", seal, methodFlags);
    // The list stores the addresses of the members, not their values: marking sees whatever a
    // member holds at that time, and the destructor can empty it. A new member that owns a value
    // needs an entry here, or a sweep may strip that value.
    rootHolders.push_back(&objectPrototype);
    rootHolders.push_back(&objectValueOf);
    rootHolders.push_back(&objectToString);

    // A class: its constructor, its prototype with constructor, valueOf and toString, and the
    // variant that new prefers.
    using Native = JSCallback;
    // objectValueOf and objectToString must be set before the first use, since each prototype gets
    // the same two function objects. `member` receives the prototype and must not be null.
    auto classPrototype = [&](const char* declaration, Native native, CScriptVarPtr* member) {
        CScriptVarPtr constructor = registerNative(declaration, native, modeData(0), 0);
        *member = constructor->findOwnProperty("prototype")->value;
        (*member)->addProperty("constructor", constructor, methodFlags);
        (*member)->addProperty("valueOf", objectValueOf, methodFlags);
        (*member)->addProperty("toString", objectToString, methodFlags);
        return constructor;
    };
    // The class has to be registered first: its name is the first step of the path, and a missing
    // step would be created as a plain object. The name is then replaced, so that the call scope
    // and error texts show "Array" and not "__constructor__".
    auto constructingVariant = [&](const char* declaration, Native native, const char* name) {
        CScriptVarPtr variant = registerNative(declaration, native, modeData(1), 0);
        variant->getFunctionData()->name = name;
    };
    classPrototype("function Array()", &CScriptValueBuiltins::array, &arrayPrototype);
    rootHolders.push_back(&arrayPrototype);
    constructingVariant("function Array.__constructor__()", &CScriptValueBuiltins::array, "Array");
    classPrototype("function String()", &CScriptValueBuiltins::string, &stringPrototype);
    rootHolders.push_back(&stringPrototype);
    constructingVariant("function String.__constructor__()", &CScriptValueBuiltins::string, "String");
    classPrototype("function RegExp()", &CScriptRegExpBuiltins::regExp, &regexpPrototype);
    rootHolders.push_back(&regexpPrototype);

    // The Number constants are made before the Number prototype: they carry no "__proto__".
    CScriptVarPtr numberFunction = registerNative("function Number()", &CScriptValueBuiltins::number, modeData(0), 0);
    // Kept in a member as well as on Number, so that makeNumber can hand out this one value for
    // each NaN result.
    constNaN = makeNumberUnshared(CScriptNumber::makeNaN());
    numberFunction->addProperty("NaN", constNaN, 0);
    numberFunction->addProperty("MAX_VALUE", makeNumberUnshared(CScriptNumber::fromDouble(1.7976931348623157e308)), 0);
    numberFunction->addProperty("MIN_VALUE", makeNumberUnshared(CScriptNumber::fromDouble(2.2250738585072014e-308)), 0);
    constInfinity = makeNumberUnshared(CScriptNumber::makeInfinity(1));
    numberFunction->addProperty("POSITIVE_INFINITY", constInfinity, 0);
    constNegativeInfinity = makeNumberUnshared(CScriptNumber::makeInfinity(-1));
    numberFunction->addProperty("NEGATIVE_INFINITY", constNegativeInfinity, 0);
    numberPrototype = numberFunction->findOwnProperty("prototype")->value;
    numberPrototype->addProperty("constructor", numberFunction, methodFlags);
    numberPrototype->addProperty("valueOf", objectValueOf, methodFlags);
    numberPrototype->addProperty("toString", objectToString, methodFlags);
    rootHolders.push_back(&numberPrototype);
    rootHolders.push_back(&constNaN);
    rootHolders.push_back(&constInfinity);
    rootHolders.push_back(&constNegativeInfinity);
    constructingVariant("function Number.__constructor__()", &CScriptValueBuiltins::number, "Number");

    classPrototype("function Boolean()", &CScriptValueBuiltins::boolean, &booleanPrototype);
    rootHolders.push_back(&booleanPrototype);
    constructingVariant("function Boolean.__constructor__()", &CScriptValueBuiltins::boolean, "Boolean");

    CScriptVarPtr iterator =
        registerNative("function Iterator(obj,mode)", &CScriptValueBuiltins::iterator, modeData(0), 0);
    iteratorPrototype = iterator->findOwnProperty("prototype")->value;
    iteratorPrototype->addProperty("constructor", iterator, methodFlags);
    rootHolders.push_back(&iteratorPrototype);

    // The generator methods are made directly: no parameter list, no "prototype".
    generatorPrototype = makeObject();
    static const char* const generatorMethods[][2] = {{"next", "Generator.next"},
                                                      {"send", "Generator.send"},
                                                      {"close", "Generator.close"},
                                                      {"throw", "Generator.throw"}};
    // The row index is passed on as the mode, from 0 for next to 3 for throw, so the order of the
    // table has to agree with what builtinGenerator expects.
    for (intptr_t mode = 0; mode < 4; ++mode)
        generatorPrototype->addProperty(
            generatorMethods[mode][0],
            new (blockPools) CScriptVarFunctionNativeClass<CTinyJS>(this, this, &CTinyJS::builtinGenerator,
                                                                    modeData(mode), generatorMethods[mode][1]),
            methodFlags);
    rootHolders.push_back(&generatorPrototype);

    CScriptFunctionBuiltins::registerNatives(*this);

    CScriptErrorBuiltins::registerNatives(*this);

    // Calls fall back on this value for missing arguments and results, so no script or native may
    // be called before this line.
    constUndefined = new (blockPools) CScriptVarUndefined(this);
    root->addProperty("undefined", constUndefined, 0);
    rootHolders.push_back(&constUndefined);
    constNull = new (blockPools) CScriptVarNull(this);
    rootHolders.push_back(&constNull);
    root->addProperty("NaN", constNaN, 0);
    root->addProperty("Infinity", constInfinity, 0);

    CScriptVarPtr stopPrototype = makeObject();
    // The iterating loops recognise their end by comparing with this one object. It is added with
    // flags 0, so neither writable nor configurable.
    constStopIteration = new (blockPools) CScriptVarObjectTypeTagged(this, stopPrototype, "StopIteration");
    root->addProperty("StopIteration", constStopIteration, 0);
    constStopIteration->addProperty("prototype", stopPrototype, 0);
    rootHolders.push_back(&constStopIteration);

    // Until this is set, makeNumber creates a separate value for each negative zero.
    constNegativeZero = makeNumberUnshared(CScriptNumber::makeNegativeZero());
    rootHolders.push_back(&constNegativeZero);
    constFalse = new (blockPools) CScriptVarBool(this, false);
    rootHolders.push_back(&constFalse);
    constTrue = new (blockPools) CScriptVarBool(this, true);
    rootHolders.push_back(&constTrue);

    registerNative("function eval(jsCode)", &CScriptTextBuiltins::eval, modeData(0), methodFlags);
    fileLoader = nullptr;
    registerNative("function require(jsFile)", &CScriptTextBuiltins::require, modeData(0), methodFlags);
    registerNative("function isNaN(objc)", &CScriptValueBuiltins::isNaN, modeData(0), methodFlags);
    registerNative("function isFinite(objc)", &CScriptValueBuiltins::isFinite, modeData(0), methodFlags);
    registerNative("function parseInt(string, radix)", &CScriptValueBuiltins::parseInt, modeData(0), methodFlags);
    registerNative("function parseFloat(string)", &CScriptValueBuiltins::parseFloat, modeData(0), methodFlags);
    // Added before JSON.parse is registered, because bindNativeDeclaration would otherwise create
    // the object itself, with the default flags in place of methodFlags.
    root->addProperty("JSON", makeObject(), methodFlags);
    registerNative("function JSON.parse(text, reviver)", &CScriptTextBuiltins::jsonParse, modeData(0), methodFlags);

    CScriptGeneralLibrary::registerNatives(*this);
    CScriptStringLibrary::registerNatives(*this);
    CScriptMathLibrary::registerNatives(*this);
}

CTinyJS::~CTinyJS()
{
    // Suspended bodies unwind first, while everything they may touch still exists.
    while (!generatorThreads.empty()) {
        // A generator whose body is running right now is only dropped from the list. For the
        // others endBody has to take the entry off the list, as the loop goes on until it is
        // empty.
        CScriptVarGenerator* generator = generatorThreads.back();
        if (generator->running)
            generatorThreads.pop_back();
        else
            generator->endBody();
    }
    // With the holders, the error prototypes and the root's properties gone, the collection below
    // can mark little more than the bare root, so it strips all other values and thereby breaks
    // their cycles.
    for (CScriptVarPtr* holder : rootHolders)
        *holder = CScriptVarPtr();
    for (CScriptVarPtr& prototype : errorPrototypes)
        prototype = CScriptVarPtr();
    if (root)
        root->removeAllChildren();
    scopes.clear();
    // root is released only afterwards, because marking still starts from it.
    collectCycles();
    root = CScriptVarPtr();
    activeCoroutines.clear();
    rootHolders.clear();
}

// ---- factories ----

void CTinyJS::chargeMemory(std::size_t bytes)
{
    // Only a running script is refused; the host's own values are not the script's cost.
    if (!currentTokens)
        return;
    // The cap counts from memoryBaseline, so memory in use up to that mark is not held against the
    // script.
    const std::size_t allowed = memoryBaseline + limits.memoryCap;
    // This only tests and does not raise memoryUsed. The difference is taken after memoryUsed is
    // known not to exceed the limit, so it cannot wrap. With 100 allowed and 90 used, a request
    // for 10 passes and one for 11 throws.
    if (memoryUsed <= allowed && bytes <= allowed - memoryUsed)
        return;
    const CScriptToken& at = currentTokens->getToken();
    throw new CScriptException(CScriptException::Error, "out of memory", currentTokens->currentFile, at.line,
                               at.column);
}

// The same test as chargeMemory, but it answers instead of throwing. With no script running, the
// request alone is held against the cap, whatever is already in use.
bool CTinyJS::memoryFits(std::size_t bytes) const
{
    if (!currentTokens)
        return bytes <= limits.memoryCap;
    const std::size_t allowed = memoryBaseline + limits.memoryCap;
    return memoryUsed <= allowed && bytes <= allowed - memoryUsed;
}

// Outside a run there is no usage to add up, so only a single text larger than the cap is refused,
// and the exception carries no position.
void CTinyJS::chargeNewText(std::size_t bytes)
{
    if (currentTokens)
        chargeMemory(bytes);
    else if (bytes > limits.memoryCap)
        throw new CScriptException(CScriptException::Error, "string exceeds the memory cap");
}

void CTinyJS::chargeWork(uint64_t steps)
{
    if (!currentTokens)
        return;
    // A budget of N admits exactly N steps; the step after that throws. The counter is raised
    // first and stays raised, so the next charge in the same run throws again.
    instructionsUsed += steps;
    if (instructionsUsed <= limits.instructionBudget)
        return;
    // Thrown past every try: a spent budget stays spent for the rest of the run.
    const CScriptToken& at = currentTokens->getToken();
    throw new CScriptException(CScriptException::Error, "script budget exceeded", currentTokens->currentFile, at.line,
                               at.column);
}

void CTinyJS::chargeBytes(std::size_t bytes)
{
    if (!currentTokens)
        return;
    // Small amounts add up until they make whole steps, and the rest is carried over. If a step
    // stood for 100 bytes, charges of 60 and 70 would make 130: one step is charged and 30 bytes
    // stay pending.
    pendingBytes += bytes;
    if (pendingBytes < kBytesPerStep)
        return;
    const std::size_t steps = pendingBytes / kBytesPerStep;
    pendingBytes %= kBytesPerStep;
    chargeWork(steps);
}

CScriptVarPtr CTinyJS::makeString(std::string&& text)
{
    // Checked before the value is made, so a refusal leaves nothing behind. The length counts
    // twice: as memory here and as work in the next line.
    chargeMemory(kValueBytes + text.size());
    chargeBytes(text.size());
    return new (blockPools) CScriptVarString(this, std::move(text));
}

CScriptVarPtr CTinyJS::makeString(CScriptStringBuffer* buffer, std::size_t length)
{
    // The characters already lie in the given buffer, so only the fixed cost of a value is
    // checked.
    chargeMemory(kValueBytes);
    return new (blockPools) CScriptVarString(this, buffer, length);
}

// The special numbers are shared values. Each test also asks whether the constant exists yet,
// because this can be called while the constructor is still filling them in.
CScriptVarPtr CTinyJS::makeNumber(const CScriptNumber& number)
{
    if (number.isNegativeZero() && constNegativeZero)
        return constNegativeZero;
    if (number.isNaN() && constNaN)
        return constNaN;
    if (number.isInfinity() > 0 && constInfinity)
        return constInfinity;
    if (number.isInfinity() < 0 && constNegativeInfinity)
        return constNegativeInfinity;
    return makeNumberUnshared(number);
}

// Always makes a new value; the constructor uses it to create the shared constants themselves.
CScriptVarPtr CTinyJS::makeNumberUnshared(const CScriptNumber& number)
{
    chargeMemory(kValueBytes);
    return new (blockPools) CScriptVarNumber(this, number);
}

CScriptVarPtr CTinyJS::makeInt(int32_t value)
{
    chargeMemory(kValueBytes);
    return new (blockPools) CScriptVarNumber(this, CScriptNumber(value));
}

CScriptVarPtr CTinyJS::makeBool(bool value)
{
    chargeMemory(kValueBytes);
    return new (blockPools) CScriptVarBool(this, value);
}

CScriptVarPtr CTinyJS::makeObject()
{
    chargeMemory(kValueBytes);
    return new (blockPools) CScriptVarObject(this);
}

CScriptVarPtr CTinyJS::makeArray()
{
    chargeMemory(kValueBytes);
    return new (blockPools) CScriptVarArray(this);
}

CScriptVarPtr CTinyJS::makeAccessor()
{
    chargeMemory(kValueBytes);
    return new (blockPools) CScriptVarAccessor(this);
}

CScriptVarPtr CTinyJS::makeError(int type, const std::string& message, const std::string& fileName, int line,
                                 int column)
{
    return new (blockPools) CScriptVarError(this, type, message, fileName, line, column);
}

CScriptVarPtr CTinyJS::makeNull()
{
    return new (blockPools) CScriptVarNull(this);
}

CScriptVarPtr CTinyJS::makeUndefined()
{
    return new (blockPools) CScriptVarUndefined(this);
}

// ---- natives ----

CScriptVarPtr CTinyJS::registerNative(const std::string& declaration, JSCallback callback, void* userData, int flags)
{
    // The function starts without a name or parameters; bindNativeDeclaration fills both in from
    // the text.
    CScriptVarPtr function = new (blockPools) CScriptVarFunctionNativeCallback(this, callback, userData);
    return bindNativeDeclaration(declaration, function, flags);
}

CScriptVarPtr CTinyJS::addNative(const std::string& declaration, void (CTinyJS::*fn)(CScriptVarScopeFnc&, void*),
                                 void* userData, int flags)
{
    CScriptVarPtr function = new (blockPools) CScriptVarFunctionNativeClass<CTinyJS>(this, this, fn, userData);
    return bindNativeDeclaration(declaration, function, flags);
}

namespace {

// A name of a declaration path; keywords stand for themselves after ".".
std::string declarationName(CScriptLexer& lexer, bool afterDot)
{
    // Only the kind of the token is changed, so that a method may carry the name of a keyword. The
    // first name of a path gets no such leave.
    if (afterDot && keywordText(lexer.token))
        lexer.token = LEX_ID;
    lexer.check(LEX_ID);
    std::string name = lexer.tokenString;
    lexer.match(LEX_ID);
    return name;
}

} // namespace

// Declarations have the form "function A.b.c(x, y)". Text that does not fit is rejected by the
// lexer's match and check before anything is added to the global objects.
CScriptVarPtr CTinyJS::bindNativeDeclaration(const std::string& declaration, const CScriptVarPtr& function, int flags)
{
    CScriptLexer lexer(declaration.c_str());
    lexer.match(LEX_R_FUNCTION);
    // For "function Object.prototype.valueOf()" the path is Object, prototype, valueOf. The walk
    // below goes over the first two, and the function is stored under the last; a single name such
    // as eval goes straight to root.
    std::vector<std::string> path{declarationName(lexer, false)};
    while (lexer.token == '.') {
        lexer.match('.');
        path.push_back(declarationName(lexer, true));
    }
    const std::string& name = path.back();
    auto* data = function->getFunctionData();
    data->name = name;
    data->parameters.clear();
    lexer.match('(');
    while (lexer.token != ')') {
        lexer.check(LEX_ID);
        data->parameters.emplace_back(LEX_ID, lexer.tokenString, blockPools);
        lexer.match(LEX_ID);
        if (lexer.token != ')') {
            // After a comma another name has to follow, so "(a,)" is rejected while "()" is
            // accepted.
            lexer.match(',');
            lexer.check(LEX_ID);
        }
    }
    lexer.match(')');
    lexer.check(LEX_EOF);
    function.as<CScriptVarFunction>()->setFunctionData(data);

    // The text is whole before anything is added on the way.
    CScriptVarPtr base = root;
    // Steps that do not exist yet are created as plain objects, so a class has to be registered
    // before its members.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        CScriptPropertyHandle link = base->findOwnProperty(path[i]);
        if (!link)
            link = base->addProperty(path[i], makeObject(), SCRIPTVARLINK_DEFAULT);
        base = link->value;
    }
    // The constructor of this class reads this property right after registering, to fill its
    // prototype members.
    function->addProperty("prototype", makeObject(), SCRIPTVARLINK_WRITABLE);
    base->addProperty(name, function, flags);
    return function;
}

// ---- calls ----

CScriptVarPtr CTinyJS::invokeFunction(CScriptExecuteState& state, const CScriptVarPtr& fn,
                                      const std::vector<CScriptVarPtr>& args, const CScriptVarPtr& thisVal,
                                      CScriptVarPtr* newThis)
{
    // Reported through throwError, so a try in the script can catch it. The returned undefined
    // means nothing then: callers have to test the state first.
    if (!fn || !fn->isFunction()) {
        throwError(state, CScriptException::TypeError, "value is not a function");
        return constUndefined;
    }
    if (fn->isBounded()) {
        auto* bound = fn.as<CScriptVarFunctionBounded>();
        std::vector<CScriptVarPtr> all = bound->boundArguments;
        all.insert(all.end(), args.begin(), args.end());
        // Bound arguments come before those of the call: bound with 1 and 2 and called with 3, the
        // target sees 1, 2, 3. For a construction, shown by newThis, the new object replaces the
        // bound this. The recursion also resolves a function that was bound more than once.
        return invokeFunction(state, bound->boundFunction, all, newThis ? thisVal : bound->boundThis, newThis);
    }
    // Calling a generator function runs none of its body, which is why it is exempt from the need
    // for a token cursor.
    const bool generatorFunction = !fn->isNative() && fn->getFunctionData() && fn->getFunctionData()->isGenerator;
    if (!fn->isNative() && !currentTokens && !generatorFunction)
        throw new CScriptException(CScriptException::Error, "script functions run only with the evaluator");

    CScriptTokenDataFnc* data = fn->getFunctionData();
    CScriptVarPtr closure;
    // A function without this link gets a scope with a null closure.
    if (CScriptPropertyHandle link = fn->findOwnProperty("__function_closure__"))
        closure = link->value;
    CScriptVarPtr scopeValue = new (blockPools) CScriptVarScopeFnc(this, closure);
    auto* scope = scopeValue.as<CScriptVarScopeFnc>();
    // The function finds itself under its own name, so it can recurse even if no outer variable
    // refers to it.
    if (data && !data->name.empty())
        scope->addProperty(data->name, fn);
    scope->addProperty("this", thisVal ? thisVal : constUndefined);
    CScriptVarPtr arguments = makeObject();
    scope->addProperty("arguments", arguments);
    const std::size_t declared = data ? data->parameters.size() : 0;
    // Runs over the longer of the two lists. For f(a, b) called with 1, a is 1, b is undefined and
    // arguments holds one entry; called with 1, 2, 3, the third value is found only in arguments.
    for (std::size_t i = 0; i < std::max(declared, args.size()); ++i) {
        // A null pointer in the argument list counts as undefined too.
        CScriptVarPtr value = i < args.size() && args[i] ? args[i] : constUndefined;
        if (i < args.size())
            arguments->addProperty(std::to_string(i), value);
        if (i >= declared)
            continue;
        // Native parameters are plain names and are set directly. A script parameter may be a
        // pattern, which is taken apart by destructuring.
        if (fn->isNative())
            scope->setProperty(data->parameters[i].text(), value);
        else
            expressionEvaluator.assignDestructuring(
                scopeValue, data->parameters[i].as<CScriptTokenDataDestructuringVar>(), value, state);
    }
    // Counts the values passed, not the parameters declared.
    arguments->addProperty("length", makeInt(static_cast<int32_t>(args.size())));
    // The body waits for the generator's first next or send.
    if (generatorFunction)
        return new (blockPools) CScriptVarGenerator(this, scopeValue, fn);
    if (!fn->isNative())
        return runScriptBody(state, fn, scopeValue, newThis);

    // Comes before the push: if it throws, neither the depth nor the scope stack needs undoing.
    // From here on every way out has to pop the scope and leave the nesting once.
    enterNesting();
    scopes.push_back(scopeValue);
    CScriptVarPtr result;
    const std::string name = data ? data->name : std::string();
    try {
        fn.as<CScriptVarFunctionNative>()->callNative(*scope);
        // A native hands back its result as the property "return" of its scope; without one the
        // call yields undefined.
        CScriptPropertyHandle returned = scope->findOwnProperty("return");
        result = returned && returned->value ? returned->value : constUndefined;
        // Read back from the scope after the call, because a constructor may have put another
        // object in place of this.
        if (newThis)
            *newThis = scope->findChildValue("this");
    } catch (const CScriptVarPtr& thrown) {
        scopes.pop_back();
        leaveNesting();
        const std::string where = "native function '" + name + "'";
        // This is where a value thrown by native C++ code turns back into a script throw. The -1
        // stands in for line and column, since native code has no script position.
        if (throwIsCatchable) {
            state.setThrow(thrown, where, -1, -1);
            return constUndefined;
        }
        if (thrown->isError()) {
            // The error keeps a file name of its own; only an empty one is filled with the name of
            // the native.
            CScriptException* e = CScriptVarError::toException(thrown);
            if (e->fileName.empty())
                e->fileName = where;
            throw e;
        }
        throw new CScriptException(CScriptException::Error,
                                   "uncaught exception: '" + thrown->valueAsString(0) + "' in " + where);
    } catch (...) {
        // Other exceptions, such as a spent budget, pass through unchanged once the stacks are
        // balanced.
        scopes.pop_back();
        leaveNesting();
        throw;
    }
    scopes.pop_back();
    leaveNesting();
    return result;
}

CScriptVarPtr CTinyJS::runScriptBody(CScriptExecuteState& state, const CScriptVarPtr& fn,
                                     const CScriptVarPtr& scopeValue, CScriptVarPtr* newThis)
{
    // Even an empty body costs one instruction, so calls cannot go on without using up the budget.
    statementRunner.chargeInstruction();
    CScriptTokenDataFnc* data = fn->getFunctionData();
    CScriptTokenizer& t = *currentTokens;
    // The call's own state: break, continue and return end at the function's edge.
    CScriptExecuteState call;
    // The body is read by the caller's own tokenizer, so the file name used in error positions has
    // to be switched for the call and put back on both ways out.
    const std::string callerFile = t.currentFile;
    const bool catchable = throwIsCatchable;
    enterNesting();
    scopes.push_back(scopeValue);
    try {
        t.currentFile = data->fileName;
        statementRunner.executeNested(data->body, [&] {
            // A body without a brace is a single expression, as in function(x) x * 2, and its
            // value becomes the return value.
            if (t.token == '{') {
                statementRunner.executeBlock(call);
                return;
            }
            CScriptPropertyRef value = expressionEvaluator.evaluateExpressionList(call);
            // If the expression threw, the throw has to stay in the state and not be overwritten
            // by a return.
            if (call.isNormal())
                call.set(CScriptExecuteState::Return, value->value ? value->value : constUndefined);
        });
    } catch (...) {
        t.currentFile = callerFile;
        throwIsCatchable = catchable;
        scopes.pop_back();
        leaveNesting();
        throw;
    }
    t.currentFile = callerFile;
    throwIsCatchable = catchable;
    scopes.pop_back();
    leaveNesting();
    // A throw goes on in the caller's state, and newThis is left untouched. A normal return does
    // not write to that state at all.
    if (call.kind != CScriptExecuteState::Return && !call.isNormal()) {
        state = call;
        return constUndefined;
    }
    if (newThis)
        *newThis = scopeValue->findChildValue("this");
    // A body that runs to its end without a return yields undefined.
    return call.kind == CScriptExecuteState::Return && call.value ? call.value : constUndefined;
}

CScriptVarPtr CTinyJS::callFunctionOrThrow(const CScriptVarPtr& fn, const std::vector<CScriptVarPtr>& args,
                                           const CScriptVarPtr& thisVal, CScriptVarPtr* newThis)
{
    CScriptExecuteState state;
    CScriptVarPtr result = invokeFunction(state, fn, args, thisVal, newThis);
    // For native code that has no state to report through: the script throw becomes a C++ throw of
    // the value itself, the form that the native branch of invokeFunction catches and turns back
    // into a state.
    if (state.isThrow())
        throw state.value;
    return result;
}

// ---- errors ----

void CTinyJS::throwError(CScriptExecuteState& state, int type, const std::string& message)
{
    // Without a token cursor there is no position to report.
    if (!state.isNormal() || !throwIsCatchable)
        throw new CScriptException(type, message);
    // Reached only with a normal state inside a catching statement. A state that already holds an
    // outcome is not overwritten; the error then leaves as an exception.
    state.set(CScriptExecuteState::Throw, makeError(type, message));
}

void CTinyJS::throwError(CScriptExecuteState& state, int type, const std::string& message, const CScriptToken& at)
{
    // The file comes from the running cursor, while line and column come from the token passed in,
    // which may lie before the current one.
    const std::string file = currentTokens ? currentTokens->currentFile : std::string();
    if (!state.isNormal() || !throwIsCatchable)
        throw new CScriptException(type, message, file, at.line, at.column);
    state.set(CScriptExecuteState::Throw, makeError(type, message, file, at.line, at.column));
}

// ---- cycles ----

uint32_t CTinyJS::beginMarkRun()
{
    // Mark runs can nest, each on its own level from 0 to kMarkLevels - 1. The test comes before
    // the increment, so a refused run must not be closed with endMarkRun.
    if (markDepth + 1 >= CScriptVar::kMarkLevels)
        throw new CScriptException(CScriptException::Error, "too much recursion");
    ++markDepth;
    // Each run gets a new number, so marks left by earlier runs need no clearing.
    return ++markGeneration;
}

void CTinyJS::endMarkRun()
{
    --markDepth;
}

void CTinyJS::queueMark(CScriptVar* value)
{
    markQueue.push_back(value);
}

void CTinyJS::drainMarks(uint32_t mark)
{
    // Marking a value can queue more values and call this again. The inner call returns at once
    // and the outer loop takes up the new entries, so long chains of objects do not deepen the C++
    // stack.
    if (markDraining)
        return;
    markDraining = true;
    while (!markQueue.empty()) {
        CScriptVar* value = markQueue.back();
        markQueue.pop_back();
        value->setTemporaryMarkRecursive(mark);
    }
    markDraining = false;
}

void CTinyJS::setTemporaryMarkRoots(uint32_t mark)
{
    // A holder may be empty, as during construction or after the destructor has cleared it.
    for (CScriptVarPtr* holder : rootHolders)
        if (*holder)
            (*holder)->setTemporaryMarkRecursive(mark);
    for (CScriptVarPtr& prototype : errorPrototypes)
        if (prototype)
            prototype->setTemporaryMarkRecursive(mark);
    if (root)
        root->setTemporaryMarkRecursive(mark);
}

// Only what can be reached from the holders, the error prototypes, root and `keep` survives
// intact. A value known only to a C++ variable or to an open scope would lose its properties, so a
// result still needed, such as that of a finished run, has to be passed as `keep`.
void CTinyJS::collectCycles(const CScriptVarPtr& keep)
{
    const uint32_t mark = beginMarkRun();
    setTemporaryMarkRoots(mark);
    if (keep)
        keep->setTemporaryMarkRecursive(mark);
    sweepUnmarked(mark);
    endMarkRun();
}

void CTinyJS::sweepUnmarked(uint32_t mark)
{
    // The pointer keeps the current value alive, and with it its place in the list, while its
    // children are removed.
    CScriptVarPtr current(allValues);
    while (current) {
        // Nothing is deleted directly: once the properties are gone, the references that formed a
        // cycle are gone too, and the counts free the values.
        if (current->getTemporaryMark() != mark)
            current->removeAllChildren();
        // Fetched only after the removal, because that may have destroyed the neighbour that stood
        // here before.
        CScriptVarPtr following(current->nextValue());
        current = following;
    }
}

// Walks the whole list of values, so its cost grows with their number.
std::size_t CTinyJS::liveValueCount() const
{
    std::size_t count = 0;
    for (CScriptVar* value = allValues; value; value = value->nextValue())
        ++count;
    return count;
}

void CTinyJS::destroyValue(CScriptVar* value)
{
    // Deleting a value can release the last reference to others. They are queued here and deleted
    // by the loop of the outermost call, so a list of a million linked objects is freed without a
    // million nested destructors.
    if (destroying) {
        pendingDestroy.push_back(value);
        return;
    }
    destroying = true;
    delete value;
    while (!pendingDestroy.empty()) {
        CScriptVar* next = pendingDestroy.back();
        pendingDestroy.pop_back();
        delete next;
    }
    destroying = false;
}

void CTinyJS::enterNesting()
{
    // The address of a local variable serves as the current stack position; the stack grows
    // downwards, so a lower address than stackFloor means too little is left. A null stackFloor
    // turns this test off.
    const char stackMarker = 0;
    const bool stackExhausted =
        stackFloor && reinterpret_cast<std::uintptr_t>(&stackMarker) < reinterpret_cast<std::uintptr_t>(stackFloor);
    // The depth is taken back before the throw, so a failed call must not be paired with
    // leaveNesting. With a bound of 100, the hundredth level is still entered and the next one
    // throws.
    if (++nestingDepth > limits.recursionBound || stackExhausted) {
        --nestingDepth;
        throw new CScriptException(CScriptException::Error, "too much recursion");
    }
}

bool CTinyJS::threadStackLimits(void*& limit, void*& floor)
{
    // A quarter of the stack still free below here (at least 256 KiB) stays free for natives;
    // calls stop at its top, any evaluation at its middle. Measured from here, because the part
    // above may hold the thread's TLS or the host's frames.
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return false;
    void* base = nullptr;
    std::size_t size = 0;
    const int failed = pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    const char here = 0;
    const auto position = reinterpret_cast<std::uintptr_t>(&here);
    const auto bottom = reinterpret_cast<std::uintptr_t>(base);
    // Leaves out the part of the stack above this frame, so only what is still free below counts.
    if (position > bottom && position - bottom < size)
        size = position - bottom;
    // With 8 MiB free the reserve is 2 MiB, which puts limit 2 MiB and floor 1 MiB above the base.
    // With 512 KiB free a quarter would be 128 KiB, so the minimum of 256 KiB applies.
    const std::size_t reserve = std::max<std::size_t>(size / 4, 256u << 10);
    // With 256 KiB or less free the reserve would take up everything; limit and floor are then
    // left unset.
    if (failed || !base || reserve >= size)
        return false;
    limit = static_cast<char*>(base) + reserve;
    floor = static_cast<char*>(base) + reserve / 2;
    return true;
}

// Returns 0 on success and an errno code otherwise; `out` holds the whole file only on 0.
int CTinyJS::readFileDefault(const std::string& fileName, std::string& out)
{
    constexpr std::streamoff kMaxFile = 64 << 20;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return errno ? errno : ENOENT;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A file of exactly 64 MiB is still accepted. A negative size means that the position could
    // not be read, and it is reported with the same code.
    if (size < 0 || size > kMaxFile)
        return EFBIG;
    in.seekg(0);
    out.resize(static_cast<std::size_t>(size));
    in.read(out.data(), size);
    // A read that delivers fewer bytes than the measured size puts the stream in a failed state
    // and gives EIO; an empty file reads zero bytes and succeeds.
    return in ? 0 : EIO;
}
