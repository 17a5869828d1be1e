#include "library/jsonstringify.h"

#include "interpreter/tinyjs.h"
#include "values/stringbuffer.h"

CScriptVarPtr stringifyToValue(const CScriptVarPtr& value)
{
    CTinyJS* context = value->getContext();
    const uint32_t mark = context->beginMarkRun();
    bool hasRecursion = false;
    // One text for the whole tree, charged as it grows.
    CScriptTextBuilder text(*context);
    try {
        value->printParsable(text, "", "   ", mark, hasRecursion);
    } catch (...) {
        context->endMarkRun();
        throw;
    }
    // The level goes down before the error is raised, so a failure leaves the marks as found.
    context->endMarkRun();
    if (hasRecursion)
        value->throwError(CScriptException::TypeError, "cyclic object value");
    return text.makeString();
}

std::string stringifyValue(const CScriptVarPtr& value)
{
    return stringifyToValue(value).as<CScriptVarString>()->toText(0);
}
