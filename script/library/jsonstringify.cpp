#include "library/jsonstringify.h"

#include "interpreter/tinyjs.h"

std::string stringifyValue(const CScriptVarPtr& value)
{
    CTinyJS* context = value->getContext();
    const uint32_t mark = context->beginMarkRun();
    bool hasRecursion = false;
    std::string text;
    try {
        text = value->getParsableString("", "   ", mark, hasRecursion);
    } catch (...) {
        context->endMarkRun();
        throw;
    }
    // The level goes down before the error is raised, so a failure leaves the marks as found.
    context->endMarkRun();
    if (hasRecursion)
        value->throwError(CScriptException::TypeError, "cyclic object value");
    return text;
}
