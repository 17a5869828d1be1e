#include "values/primitives.h"

#include "interpreter/tinyjs.h"

CScriptVarPrimitive::CScriptVarPrimitive(CTinyJS* interpreter, const CScriptVarPtr& prototype)
    : CScriptVar(interpreter, prototype)
{
    extensible = false;
}

CScriptVarPtr CScriptVarPrimitive::toString(CScriptExecuteState&, int radix)
{
    return context->makeString(toText(radix));
}

std::string CScriptVarPrimitive::getParsableString(const std::string& indent, const std::string&, uint32_t uniqueMark,
                                                   bool& hasRecursion)
{
    if (uniqueMark && getTemporaryMark() == uniqueMark) {
        hasRecursion = true;
        return "recursion";
    }
    return indent + toText(0);
}

CScriptVarPtr CScriptVarPrimitive::makeWrapperObject(const CScriptVarPtr& prototype)
{
    return new CScriptVarObject(context, self(), prototype);
}

CScriptVarUndefined::CScriptVarUndefined(CTinyJS* interpreter)
    : CScriptVarPrimitive(interpreter, interpreter->objectPrototype)
{}

CScriptVarNull::CScriptVarNull(CTinyJS* interpreter) : CScriptVarPrimitive(interpreter, interpreter->objectPrototype) {}

CScriptVarString::CScriptVarString(CTinyJS* interpreter, std::string text)
    : CScriptVarPrimitive(interpreter, interpreter->stringPrototype),
      data(std::move(text))
{
    context->memoryUsed += data.size();
    addProperty("length", context->makeInt(static_cast<int32_t>(data.size())), 0);
}

CScriptVarString::CScriptVarString(const CScriptVarString& other) : CScriptVarPrimitive(other), data(other.data)
{
    context->memoryUsed += data.size();
}

CScriptVarString::~CScriptVarString()
{
    context->memoryUsed -= data.size();
}

CScriptVarPtr CScriptVarString::toObject()
{
    CScriptVarPtr wrapper = makeWrapperObject(context->stringPrototype);
    wrapper->addProperty("length", context->makeInt(static_cast<int32_t>(data.size())), 0);
    return wrapper;
}

std::string CScriptVarString::getParsableString(const std::string& indent, const std::string&, uint32_t, bool&)
{
    return indent + quotedString(data);
}

CScriptVarNumber::CScriptVarNumber(CTinyJS* interpreter, const CScriptNumber& value)
    : CScriptVarPrimitive(interpreter, interpreter->numberPrototype),
      data(value)
{}

bool CScriptVarNumber::toBoolean()
{
    return !(data.isZero() || data.isNaN());
}

CScriptVarPtr CScriptVarNumber::toObject()
{
    return makeWrapperObject(context->numberPrototype);
}

CScriptVarBool::CScriptVarBool(CTinyJS* interpreter, bool value)
    : CScriptVarPrimitive(interpreter, interpreter->booleanPrototype),
      data(value)
{}

CScriptVarPtr CScriptVarBool::toObject()
{
    return makeWrapperObject(context->booleanPrototype);
}
