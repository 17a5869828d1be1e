#include "builtins/functionbuiltins.h"

#include "builtins/builtinargs.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"

namespace {

// What one argument of an applied list costs: its place in the list and its property of the
// call's arguments object.
constexpr std::size_t kArgumentBytes = 128;

CScriptVarPtr calledFunction(CScriptVarScopeFnc& scope, const char* name)
{
    CScriptVarPtr fn = scope.findChildValue("this");
    if (!fn->isFunction())
        scope.throwError(CScriptException::TypeError, std::string(name) + " called on incompatible Object");
    return fn;
}

} // namespace

void CScriptFunctionBuiltins::call(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr fn = calledFunction(scope, "Function.prototype.call");
    std::vector<CScriptVarPtr> args;
    for (int i = 1; i < scope.getArgumentsLength(); ++i)
        args.push_back(scope.getArgument(i));
    scope.returnVariable(scope.getContext()->callFunctionOrThrow(fn, args, scope.getArgument(0)));
}

void CScriptFunctionBuiltins::apply(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* const js = scope.getContext();
    CScriptVarPtr fn = calledFunction(scope, "Function.prototype.apply");
    CScriptVarPtr objc = scope.getArgument(0);
    CScriptVarPtr thisVal = objc->isUndefined() || objc->isNull() ? js->root : objc->toObject();
    CScriptVarPtr list = scope.getArgument(1);
    std::vector<CScriptVarPtr> args;
    if (!list->isUndefined() && !list->isNull()) {
        CScriptPropertyHandle length = list->findOwnProperty("length");
        if (!length)
            scope.throwError(CScriptException::TypeError,
                             "second argument to Function.prototype.apply must be an array or an array like object");
        CScriptExecuteState state;
        CScriptVarPtr lengthValue = length->getValue(state).link->value;
        if (state.isThrow())
            throw state.value;
        // An array's length as the list's length: up to 4294967295, never read as negative.
        const uint32_t count = lengthValue->toNumber().toUInt32();
        // Each argument takes a place in the list and a property of the call's arguments
        // object: a list the memory cap has no room for is refused before it is built.
        if (!js->memoryFits(static_cast<std::size_t>(count) * kArgumentBytes))
            scope.throwError(CScriptException::RangeError, "too many arguments for Function.prototype.apply");
        js->chargeWork(count);
        args.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            CScriptPropertyHandle element = list->findOwnProperty(std::to_string(i));
            args.push_back(element && element->value ? element->value : js->constUndefined);
        }
    }
    scope.returnVariable(js->callFunctionOrThrow(fn, args, thisVal));
}

void CScriptFunctionBuiltins::bind(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr fn = calledFunction(scope, "Function.prototype.bind");
    CScriptVarPtr objc = scope.getArgument(0);
    std::vector<CScriptVarPtr> bound;
    for (int i = 1; i < scope.getArgumentsLength(); ++i)
        bound.push_back(scope.getArgument(i));
    scope.returnVariable(new (scope.getContext()->pools()) CScriptVarFunctionBounded(
        fn, objc->isUndefined() || objc->isNull() ? scope.getContext()->root : objc, std::move(bound)));
}

CScriptVarPtr CScriptFunctionBuiltins::makeFunctionFromText(CTinyJS& js, const std::string& parameters,
                                                            const std::string& body)
{
    // Read as one function expression: text that closes the function early leaves tokens
    // after it, which the tokenizer refuses.
    const std::string source = "\xA7"
                               "function (" +
                               parameters + "){" + body + "}";
    const builtinargs::TextCharge charge(js, source.size());
    CScriptTokenizer tokens(source.c_str(), {}, 0, 0, js.limits.memoryCap);
    const CScriptToken& made = tokens.tokens.front();
    if (made.kind != LEX_T_FUNCTION_OPERATOR && made.kind != LEX_R_FUNCTION)
        throw new CScriptException(CScriptException::SyntaxError, "function text is not one function");
    CScriptVarPtr function = js.makeFunction(&made.as<CScriptTokenDataFnc>())->value;
    // Functions made from text see the global scope only, not the caller's.
    function->setProperty("__function_closure__", js.root, 0);
    return function;
}

void CScriptFunctionBuiltins::function(CScriptVarScopeFnc& scope, void*)
{
    const int count = scope.getArgumentsLength();
    std::string parameters;
    for (int i = 0; i + 1 < count; ++i) {
        if (i)
            parameters += ",";
        parameters += builtinargs::textOf(scope.getArgument(i));
    }
    const std::string body = count > 0 ? builtinargs::textOf(scope.getArgument(count - 1)) : std::string();
    scope.returnVariable(makeFunctionFromText(*scope.getContext(), parameters, body));
}

void CScriptFunctionBuiltins::registerNatives(CTinyJS& js)
{
    const int methodFlags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE;
    CScriptVarPtr function = js.registerNative("function Function(params, body)", &CScriptFunctionBuiltins::function,
                                               CTinyJS::modeData(0), 0);
    function->setProperty("prototype", js.functionPrototype);
    js.functionPrototype->addProperty("constructor", function, methodFlags);
    js.registerNative("function Function.prototype.call(objc)", &CScriptFunctionBuiltins::call, CTinyJS::modeData(0),
                      methodFlags);
    js.registerNative("function Function.prototype.apply(objc, args)", &CScriptFunctionBuiltins::apply,
                      CTinyJS::modeData(0), methodFlags);
    js.registerNative("function Function.prototype.bind(objc, args)", &CScriptFunctionBuiltins::bind,
                      CTinyJS::modeData(0), methodFlags);
    js.functionPrototype->addProperty("valueOf", js.objectValueOf, methodFlags);
    js.functionPrototype->addProperty("toString", js.objectToString, methodFlags);
    js.rootHolders.push_back(&js.functionPrototype);
}
