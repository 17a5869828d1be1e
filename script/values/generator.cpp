#include "values/objects.h"

#include "interpreter/tinyjs.h"
#include "runtime/scriptexception.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

CScriptVarGenerator::CScriptVarGenerator(CTinyJS* interpreter, const CScriptVarPtr& root, const CScriptVarPtr& fn)
    : CScriptVarObject(interpreter, interpreter->generatorPrototype),
      functionRoot(root),
      function(fn)
{}

CScriptVarGenerator::CScriptVarGenerator(const CScriptVarGenerator& other)
    : CScriptVarObject(other),
      functionRoot(other.functionRoot),
      function(other.function)
{}

CScriptVarGenerator::~CScriptVarGenerator()
{
    // A suspended body unwinds now, while this object is still whole.
    coroutine.takeDown();
    releaseThreadSlot();
}

void CScriptVarGenerator::releaseThreadSlot()
{
    if (!countsThread)
        return;
    countsThread = false;
    auto& live = context->generatorThreads;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool CScriptVarGenerator::runBody()
{
    if (running)
        throwError(CScriptException::TypeError, "generator is already running");
    const bool starting = !coroutine.hasStarted();
    if (starting) {
        if (context->generatorThreads.size() >= context->limits.generatorThreads)
            throwError(CScriptException::Error, "too many generators");
        context->chargeWork(CTinyJS::kThreadStartSteps);
        // Below this the thread's stack would leave no room for the body's calls above the
        // reserve kept for natives, and the stack check would be off.
        constexpr std::size_t kMinimumStack = std::size_t(512) << 10;
        coroutine.setStackSize(std::max(context->limits.generatorStackSize, kMinimumStack));
        context->generatorThreads.push_back(this);
        countsThread = true;
    }
    // To the body and back.
    context->chargeWork(2 * CTinyJS::kHandOverSteps);
    running = true;
    bool suspended = false;
    try {
        suspended = coroutine.resume();
    } catch (const std::exception& e) {
        // Only a thread that could not start gets here (the system refused it, or the memory
        // for it): the body never ran.
        running = false;
        if (!starting)
            throw;
        releaseThreadSlot();
        throwError(CScriptException::Error, std::string("generator thread could not start: ") + e.what());
    }
    running = false;
    if (!suspended) {
        // Joined now: an ended generator kept by the script must not keep its thread's stack.
        coroutine.takeDown();
        releaseThreadSlot();
    }
    return suspended;
}

void CScriptVarGenerator::deliverEnd(const CScriptVarPtr& fallback)
{
    finished = true;
    if (bodyFailure)
        throw bodyFailure.release();
    if (bodyException)
        std::rethrow_exception(std::exchange(bodyException, nullptr));
    throw exchangeValue ? exchangeValue : fallback;
}

CScriptVarPtr CScriptVarGenerator::resumeWith(int send, const CScriptVarPtr& value)
{
    if (finished)
        throw context->constStopIteration;
    // The caller's reference keeps this alive while the body runs; held here as well, so that
    // the body can never take its own generator down.
    CScriptVarPtr keep = self();
    const CScriptVarPtr sent = send && value ? value : context->constUndefined;
    if (send && !coroutine.hasStarted() && !sent->isUndefined())
        throwError(CScriptException::TypeError, "attempt to send value to newborn generator");
    if (running)
        throwError(CScriptException::TypeError, "generator is already running");
    exchangeValue = sent;
    throwOnResume = false;
    if (runBody())
        return exchangeValue ? exchangeValue : context->constUndefined;
    deliverEnd(context->constStopIteration);
}

CScriptVarPtr CScriptVarGenerator::finishWith(int doThrow, const CScriptVarPtr& value)
{
    CScriptVarPtr keep = self();
    const CScriptVarPtr thrown = value ? value : context->constUndefined;
    if (running)
        throwError(CScriptException::TypeError, "generator is already running");
    if (!finished && coroutine.hasStarted()) {
        exchangeValue = doThrow ? thrown : CScriptVarPtr();
        throwOnResume = true;
        // A closing body that yields again fails instead of handing back.
        finished = !doThrow;
        if (runBody())
            return exchangeValue ? exchangeValue : context->constUndefined;
        if (!doThrow && !bodyFailure && !bodyException &&
            (!exchangeValue || exchangeValue == context->constStopIteration)) {
            finished = true;
            return CScriptVarPtr();
        }
        deliverEnd(context->constUndefined);
    }
    finished = true;
    if (doThrow)
        throw thrown;
    return CScriptVarPtr();
}

void CScriptVarGenerator::endBody()
{
    if (running)
        return;
    // The unwinding body may drop the last other reference to this generator.
    CScriptVarPtr keep = self();
    coroutine.takeDown();
    finished = true;
    releaseThreadSlot();
}

int CScriptVarGenerator::CCooroutine::body()
{
    CTinyJS* interpreter = generator->getContext();
    try {
        interpreter->runGeneratorBody(generator);
    } catch (CScriptException* e) {
        // The run that resumed the body ends with it, as it would without a generator between.
        generator->bodyFailure.reset(e);
        return -1;
    } catch (const CScriptCoroutine::StopIteration_t&) {
        throw;
    } catch (...) {
        // Any other failure of the body (a native's exception, memory) as well: it reaches the
        // resuming side as itself, not as the end of the iteration.
        generator->bodyException = std::current_exception();
        return -1;
    }
    return 0;
}

void CScriptVarGenerator::CCooroutine::finish(const CScriptVarPtr& value)
{
    generator->exchangeValue = value;
    generator->finished = true;
}

void CScriptVarGenerator::setTemporaryMarkRecursive(uint32_t mark)
{
    if (!markSelf(mark))
        return;
    queueChildrenMarks();
    queueMark(primitive);
    queueMark(functionRoot);
    queueMark(function);
    queueMark(exchangeValue);
    for (const CScriptVarPtr& scope : generatorScopes)
        queueMark(scope);
    context->drainMarks(mark);
}

void CScriptVarGenerator::removeAllChildren()
{
    // Only an unreachable generator is stripped: its body is taken down before its scopes go.
    endBody();
    CScriptVarObject::removeAllChildren();
    functionRoot = CScriptVarPtr();
    function = CScriptVarPtr();
    exchangeValue = CScriptVarPtr();
    generatorScopes.clear();
}
