#include "values/primitives.h"

#include "interpreter/tinyjs.h"
#include "values/stringbuffer.h"

CScriptVarPrimitive::CScriptVarPrimitive(CTinyJS* interpreter, const CScriptVarPtr& prototype)
    : CScriptVar(interpreter, prototype)
{
    extensible = false;
}

CScriptVarPtr CScriptVarPrimitive::toString(CScriptExecuteState&, int radix)
{
    return context->makeString(toText(radix));
}

void CScriptVarPrimitive::printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string&,
                                        uint32_t uniqueMark, bool& hasRecursion)
{
    if (uniqueMark && getTemporaryMark() == uniqueMark) {
        hasRecursion = true;
        out.append("recursion");
        return;
    }
    out.append(indent);
    out.append(toText(0));
}

CScriptVarPtr CScriptVarPrimitive::makeWrapperObject(const CScriptVarPtr& prototype)
{
    return new (context->pools()) CScriptVarObject(context, self(), prototype);
}

CScriptVarUndefined::CScriptVarUndefined(CTinyJS* interpreter)
    : CScriptVarPrimitive(interpreter, interpreter->objectPrototype)
{}

CScriptVarNull::CScriptVarNull(CTinyJS* interpreter) : CScriptVarPrimitive(interpreter, interpreter->objectPrototype) {}

CScriptVarString::CScriptVarString(CTinyJS* interpreter, std::string text)
    : CScriptVarPrimitive(interpreter, interpreter->stringPrototype),
      data(std::move(text)),
      length(data.size())
{
    context->memoryUsed += length;
    addProperty("length", context->makeInt(static_cast<int32_t>(length)), 0);
}

CScriptVarString::CScriptVarString(CTinyJS* interpreter, CScriptStringBuffer* shared, std::size_t size)
    : CScriptVarPrimitive(interpreter, interpreter->stringPrototype),
      buffer(shared),
      length(size)
{
    buffer->addRef();
    addProperty("length", context->makeInt(static_cast<int32_t>(length)), 0);
}

CScriptVarString::CScriptVarString(const CScriptVarString& other)
    : CScriptVarPrimitive(other),
      data(other.data),
      buffer(other.buffer),
      length(other.length)
{
    if (buffer)
        buffer->addRef();
    else
        context->memoryUsed += length;
}

CScriptVarString::~CScriptVarString()
{
    if (buffer)
        buffer->release();
    else
        context->memoryUsed -= length;
}

std::string_view CScriptVarString::view() const
{
    return buffer ? std::string_view(buffer->data(), length) : std::string_view(data);
}

CScriptNumber CScriptVarString::toNumber()
{
    if (!buffer)
        return CScriptNumber::parse(data.c_str());
    context->chargeBytes(length);
    return CScriptNumber::parse(std::string(view()).c_str());
}

std::string CScriptVarString::toText(int)
{
    context->chargeBytes(length);
    return std::string(view());
}

CScriptVarPtr CScriptVarString::concat(CTinyJS& js, CScriptVarString* left, std::string_view leftText,
                                       std::string_view right)
{
    const std::size_t total = leftText.size() + right.size();
    if (total < leftText.size())
        throw new CScriptException(CScriptException::Error, "string exceeds the memory cap");
    if (left && left->buffer && left->length == left->buffer->size() && left->buffer->fits(right.size())) {
        // The new value's own block first: a refusal leaves the buffer as it was.
        js.chargeMemory(CTinyJS::kValueBytes);
        js.chargeBytes(right.size());
        left->buffer->append(right);
        return js.makeString(left->buffer, total);
    }
    if (total <= kShortText) {
        js.chargeNewText(total);
        std::string text;
        text.reserve(total);
        text.append(leftText).append(right);
        return js.makeString(std::move(text));
    }
    js.chargeMemory(CTinyJS::kValueBytes);
    const bool appendedTo = left && left->buffer && left->length == left->buffer->size();
    CScriptStringBufferHold joined(CScriptStringBuffer::grown(js, leftText, right.size(), appendedTo));
    js.chargeBytes(right.size());
    joined->append(right);
    return js.makeString(joined.get(), total);
}

CScriptVarPtr CScriptVarString::toObject()
{
    CScriptVarPtr wrapper = makeWrapperObject(context->stringPrototype);
    wrapper->addProperty("length", context->makeInt(static_cast<int32_t>(length)), 0);
    return wrapper;
}

void CScriptVarString::printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string&, uint32_t,
                                     bool&)
{
    out.append(indent);
    appendQuoted(out, view());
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
