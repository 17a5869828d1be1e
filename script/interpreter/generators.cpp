#include "interpreter/tinyjs.h"

#include "tokens/scripttoken.h"
#include "tokens/scripttokenizer.h"
#include "tokens/tokenkinds.h"

#include <algorithm>

namespace {

CScriptPropertyRef computedValue(const CScriptVarPtr& value)
{
    auto* link = new (value->getContext()->pools()) CScriptPropertyLink({}, value, SCRIPTVARLINK_DEFAULT);
    return CScriptPropertyRef(CScriptPropertyHandle(link), {});
}

// Whether a yield at `line` has an operand: the tokenizer took none before a closing token or a
// line break.
bool yieldHasOperand(const CScriptToken& next, int line)
{
    switch (next.kind) {
    case ';':
    case '}':
    case ')':
    case ']':
    case ',':
    case ':':
    case LEX_EOF:
        return false;
    default:
        return next.line == line;
    }
}

// Takes the generator off the running stack and gives the caller's side back its stack limit,
// token cursor and catchable flag, and its scope stack as it was.
void restoreCaller(CTinyJS& js, CScriptVarGenerator* generator)
{
    auto it = std::find(js.activeCoroutines.rbegin(), js.activeCoroutines.rend(), generator);
    if (it != js.activeCoroutines.rend())
        js.activeCoroutines.erase(std::next(it).base());
    js.stackLimit = generator->callerStackLimit;
    js.stackFloor = generator->callerStackFloor;
    js.currentTokens = generator->callerTokens;
    js.throwIsCatchable = generator->callerCatchable;
    if (js.scopes.size() > generator->scopeDepth)
        js.scopes.resize(generator->scopeDepth);
}

} // namespace

void CTinyJS::runGeneratorBody(CScriptVarGenerator* generator)
{
    activeCoroutines.push_back(generator);
    // The body runs on its coroutine's own stack: its limits come from that thread, and its
    // nesting counts from zero against the recursion bound.
    generator->callerStackLimit = stackLimit;
    generator->callerStackFloor = stackFloor;
    stackLimit = stackFloor = nullptr;
    threadStackLimits(stackLimit, stackFloor);
    generator->callerNesting = nestingDepth;
    nestingDepth = 0;
    generator->scopeDepth = scopes.size();
    generator->callerTokens = currentTokens;
    generator->callerCatchable = throwIsCatchable;
    throwIsCatchable = true;
    currentTokens = nullptr;
    scopes.push_back(generator->functionRoot);
    auto giveBack = [&] {
        restoreCaller(*this, generator);
        nestingDepth = generator->callerNesting;
    };

    CScriptExecuteState state;
    try {
        auto* scope = dynamic_cast<CScriptVarScopeFnc*>(generator->functionRoot.get());
        CScriptTokenDataFnc* data = generator->function ? generator->function->getFunctionData() : nullptr;
        if (generator->function && generator->function->isNative() && scope) {
            try {
                generator->function.as<CScriptVarFunctionNative>()->callNative(*scope);
            } catch (const CScriptVarPtr& thrown) {
                state.setThrow(thrown, "native function '" + data->name + "'", -1, -1);
            }
        } else if (data && !data->body.empty()) {
            // The body reads the end of input when its tokens run out, never the caller's tokens.
            CScriptTokenizer tokens("");
            tokens.currentFile = data->fileName;
            currentTokens = &tokens;
            statementRunner.executeNested(data->body, [&] {
                if (tokens.token == '{') {
                    statementRunner.executeBlock(state);
                } else {
                    expressionEvaluator.evaluateExpressionList(state);
                }
            });
        }
    } catch (const CScriptCoroutine::StopIteration_t&) {
        // Taken down while suspended: the body has unwound.
        generator->coroutine.finish(CScriptVarPtr());
        giveBack();
        return;
    } catch (...) {
        giveBack();
        generator->coroutine.finish(constStopIteration);
        throw;
    }
    generator->exchangeValue = state.isThrow() ? state.value : constStopIteration;
    generator->throwOnResume = true;
    giveBack();
}

CScriptVarPtr CTinyJS::yieldValue(CScriptExecuteState& state, const CScriptVarPtr& value)
{
    if (!state.isNormal())
        return constUndefined;
    if (activeCoroutines.empty()) {
        throwError(state, CScriptException::SyntaxError, "yield outside a generator function");
        return constUndefined;
    }
    CScriptVarGenerator* generator = activeCoroutines.back();
    if (generator->finished) {
        throwError(state, CScriptException::TypeError, "yield from closing generator function");
        return constUndefined;
    }

    // Hand the interpreter to the caller's side.
    activeCoroutines.pop_back();
    void* bodyLimit = stackLimit;
    void* bodyFloor = stackFloor;
    stackLimit = generator->callerStackLimit;
    stackFloor = generator->callerStackFloor;
    const int bodyNesting = nestingDepth;
    nestingDepth = generator->callerNesting;
    const auto firstBodyScope = scopes.begin() + static_cast<std::ptrdiff_t>(generator->scopeDepth);
    generator->generatorScopes.assign(firstBodyScope, scopes.end());
    scopes.erase(firstBodyScope, scopes.end());
    CScriptTokenizer* bodyTokens = currentTokens;
    currentTokens = generator->callerTokens;
    const bool bodyCatchable = throwIsCatchable;
    throwIsCatchable = generator->callerCatchable;
    generator->exchangeValue = value ? value : constUndefined;

    auto takeBack = [&] {
        activeCoroutines.push_back(generator);
        generator->callerStackLimit = stackLimit;
        generator->callerStackFloor = stackFloor;
        stackLimit = bodyLimit;
        stackFloor = bodyFloor;
        generator->callerNesting = nestingDepth;
        nestingDepth = bodyNesting;
        generator->scopeDepth = scopes.size();
        scopes.insert(scopes.end(), generator->generatorScopes.begin(), generator->generatorScopes.end());
        generator->generatorScopes.clear();
        generator->callerTokens = currentTokens;
        currentTokens = bodyTokens;
        generator->callerCatchable = throwIsCatchable;
        throwIsCatchable = bodyCatchable;
    };
    try {
        generator->coroutine.suspend();
    } catch (...) {
        takeBack();
        throw;
    }
    takeBack();
    if (generator->throwOnResume) {
        // An empty value (close) is a throw no catch clause takes: the body unwinds.
        state.setThrow(generator->exchangeValue, {}, -1, -1);
        return constUndefined;
    }
    return generator->exchangeValue ? generator->exchangeValue : constUndefined;
}

CScriptPropertyRef CTinyJS::evaluateYield(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *currentTokens;
    const int line = t.getToken().line;
    t.nextToken();
    CScriptVarPtr value = constUndefined;
    if (yieldHasOperand(t.getToken(), line)) {
        // Walked without effect when the state is not normal.
        CScriptPropertyRef operand = expressionEvaluator.evaluateExpressionList(state);
        if (state.isNormal() && operand && operand->value)
            value = operand->value;
    }
    if (!state.isNormal())
        return computedValue(constUndefined);
    return computedValue(yieldValue(state, value));
}

bool CTinyJS::endUnreachableGenerators(const CScriptVarPtr& keep)
{
    if (generatorThreads.empty())
        return true;
    std::vector<CScriptVarPtr> unreachable;
    const uint32_t mark = beginMarkRun();
    bool anyReachable = false;
    try {
        setTemporaryMarkRoots(mark);
        if (keep)
            keep->setTemporaryMarkRecursive(mark);
        for (CScriptVarGenerator* generator : generatorThreads) {
            if (generator->getTemporaryMark() == mark)
                anyReachable = true;
            else
                unreachable.emplace_back(generator);
        }
    } catch (...) {
        endMarkRun();
        throw;
    }
    endMarkRun();
    // A reachable body may hold any other value on its stack, even another generator.
    if (anyReachable)
        return false;
    for (const CScriptVarPtr& generator : unreachable)
        generator.as<CScriptVarGenerator>()->endBody();
    return generatorThreads.empty();
}

void CTinyJS::builtinGenerator(CScriptVarScopeFnc& scope, void* userData)
{
    static const char* const words[] = {"next", "send", "close", "throw"};
    const auto mode = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    CScriptVarPtr thisValue = scope.findChildValue("this");
    if (!thisValue->isGenerator())
        scope.throwError(CScriptException::TypeError,
                         std::string(words[mode & 3]) + " method called on incompatible Object");
    auto* generator = thisValue.as<CScriptVarGenerator>();
    const CScriptVarPtr argument = scope.getArgument(0);
    const CScriptVarPtr result =
        mode < 2 ? generator->resumeWith(mode, argument) : generator->finishWith(mode - 2, argument);
    if (result)
        scope.returnVariable(result);
}
