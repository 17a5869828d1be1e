#include "builtins/builtinargs.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"

namespace {

CScriptVarPtr calledFunction(CScriptVarScopeFnc& scope, const char* name)
{
    CScriptVarPtr fn = scope.findChildValue("this");
    if (!fn->isFunction())
        scope.throwError(CScriptException::TypeError, std::string(name) + " called on incompatible Object");
    return fn;
}

} // namespace

void CTinyJS::builtinFunctionCall(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr fn = calledFunction(scope, "Function.prototype.call");
    std::vector<CScriptVarPtr> args;
    for (int i = 1; i < scope.getArgumentsLength(); ++i)
        args.push_back(scope.getArgument(i));
    scope.returnVariable(callFunctionOrThrow(fn, args, scope.getArgument(0)));
}

void CTinyJS::builtinFunctionApply(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr fn = calledFunction(scope, "Function.prototype.apply");
    CScriptVarPtr objc = scope.getArgument(0);
    CScriptVarPtr thisVal = objc->isUndefined() || objc->isNull() ? root : objc->toObject();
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
        const int32_t count = lengthValue->toNumber().toInt32();
        // The argument list is bounded by the memory cap before it is built.
        if (count > 0 && static_cast<std::size_t>(count) > limits.memoryCap / sizeof(CScriptVarPtr))
            scope.throwError(CScriptException::Error, "out of memory");
        for (int32_t i = 0; i < count; ++i) {
            CScriptPropertyHandle element = list->findOwnProperty(std::to_string(i));
            args.push_back(element && element->value ? element->value : constUndefined);
        }
    }
    scope.returnVariable(callFunctionOrThrow(fn, args, thisVal));
}

void CTinyJS::builtinFunctionBind(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr fn = calledFunction(scope, "Function.prototype.bind");
    CScriptVarPtr objc = scope.getArgument(0);
    std::vector<CScriptVarPtr> bound;
    for (int i = 1; i < scope.getArgumentsLength(); ++i)
        bound.push_back(scope.getArgument(i));
    scope.returnVariable(
        new CScriptVarFunctionBounded(fn, objc->isUndefined() || objc->isNull() ? root : objc, std::move(bound)));
}

CScriptVarPtr CTinyJS::makeFunctionFromText(const std::string& parameters, const std::string& body)
{
    // Read as one function expression: text that closes the function early leaves tokens
    // after it, which the tokenizer refuses.
    const std::string source = "\xA7"
                               "function (" +
                               parameters + "){" + body + "}";
    const builtinargs::TextCharge charge(*this, source.size());
    CScriptTokenizer tokens(source.c_str(), {}, 0, 0, limits.memoryCap);
    const CScriptToken& made = tokens.tokens.front();
    if (made.kind != LEX_T_FUNCTION_OPERATOR && made.kind != LEX_R_FUNCTION)
        throw new CScriptException(CScriptException::SyntaxError, "function text is not one function");
    CScriptVarPtr function = makeFunction(&made.as<CScriptTokenDataFnc>())->value;
    // Functions made from text see the global scope only, not the caller's.
    function->setProperty("__function_closure__", root, 0);
    return function;
}

void CTinyJS::builtinFunction(CScriptVarScopeFnc& scope, void*)
{
    const int count = scope.getArgumentsLength();
    std::string parameters;
    for (int i = 0; i + 1 < count; ++i) {
        if (i)
            parameters += ",";
        parameters += builtinargs::textOf(scope.getArgument(i));
    }
    const std::string body = count > 0 ? builtinargs::textOf(scope.getArgument(count - 1)) : std::string();
    scope.returnVariable(makeFunctionFromText(parameters, body));
}
