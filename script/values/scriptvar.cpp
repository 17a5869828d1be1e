#include "values/scriptvar.h"

#include "interpreter/tinyjs.h"
#include "tokens/tokenkinds.h"
#include "values/stringbuffer.h"

#include <algorithm>
#include <cstring>
#include <sstream>

CScriptVar::CScriptVar(CTinyJS* interpreter, const CScriptVarPtr& prototype) : context(interpreter)
{
    // Before the value is linked in: a refusal leaves nothing behind.
    context->chargeWork(CTinyJS::kValueSteps);
    linkIntoContext();
    if (prototype)
        addProperty("__proto__", prototype, SCRIPTVARLINK_WRITABLE);
}

CScriptVar::CScriptVar(const CScriptVar& other)
    : fixed_size_object<CScriptVar, 64>(),
      extensible(other.extensible),
      context(other.context)
{
    context->chargeWork(CTinyJS::kValueSteps);
    linkIntoContext();
    childs.reserve(other.childs.size());
    for (const CScriptPropertyLink* link : other.childs) {
        auto* copy = new (context->pools()) CScriptPropertyLink(link->name, link->value, link->flags);
        copy->owner = this;
        copy->addRef();
        childs.push_back(copy);
    }
}

scriptpool::BlockPools& CScriptVar::pools() const
{
    return context->pools();
}

void CScriptVar::linkIntoContext()
{
    context->memoryUsed += CTinyJS::kValueBytes;
    next = context->allValues;
    if (next)
        next->prev = this;
    context->allValues = this;
}

CScriptVar::~CScriptVar()
{
    context->memoryUsed -= CTinyJS::kValueBytes;
    for (CScriptPropertyLink* link : childs)
        link->owner = nullptr;
    auto links = std::move(childs);
    childs.clear();
    for (CScriptPropertyLink* link : links)
        link->release();
    if (prev)
        prev->next = next;
    else
        context->allValues = next;
    if (next)
        next->prev = prev;
}

// ---- property order and tables ----

uint32_t CScriptVar::nameToArrayIndex(const std::string& name)
{
    const std::size_t size = name.size();
    if (size == 0 || size > 10 || name[0] < '0' || name[0] > '9' || (name[0] == '0' && size > 1))
        return kNoIndex;
    uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return kNoIndex;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value >= kNoIndex ? kNoIndex : static_cast<uint32_t>(value);
}

bool CScriptVar::nameLess(const std::string& a, const std::string& b)
{
    const uint32_t ia = nameToArrayIndex(a);
    const uint32_t ib = nameToArrayIndex(b);
    if (ia == kNoIndex && ib == kNoIndex)
        return a < b; // char_traits<char> compares as unsigned bytes
    if (ia == kNoIndex || ib == kNoIndex)
        return ia == kNoIndex;
    return ia < ib;
}

std::vector<CScriptPropertyLink*>::iterator CScriptVar::lowerBound(const std::string& name)
{
    return std::lower_bound(
        childs.begin(), childs.end(), name,
        [](const CScriptPropertyLink* link, const std::string& n) { return nameLess(link->name, n); });
}

std::vector<CScriptPropertyLink*>::const_iterator CScriptVar::lowerBound(const std::string& name) const
{
    return std::lower_bound(
        childs.begin(), childs.end(), name,
        [](const CScriptPropertyLink* link, const std::string& n) { return nameLess(link->name, n); });
}

void CScriptVar::chargeShift(std::vector<CScriptPropertyLink*>::iterator at)
{
    // Only a long list: a few links move at the cost of the step that moves them.
    const auto moved = static_cast<std::size_t>(childs.end() - at);
    if (moved >= kFreeShift)
        context->chargeBytes(moved * sizeof(CScriptPropertyLink*));
}

CScriptPropertyHandle CScriptVar::addProperty(const std::string& name, const CScriptVarPtr& value, int32_t flags)
{
    auto at = lowerBound(name);
    if (at != childs.end() && (*at)->name == name)
        return {};
    chargeShift(at);
    auto* link = new (context->pools()) CScriptPropertyLink(name, value ? value : context->constUndefined, flags);
    link->owner = this;
    link->addRef();
    childs.insert(at, link);
    return CScriptPropertyHandle(link);
}

CScriptPropertyHandle CScriptVar::setProperty(const std::string& name, const CScriptVarPtr& value, int32_t flags)
{
    auto at = lowerBound(name);
    if (at != childs.end() && (*at)->name == name) {
        (*at)->replaceValue(value);
        return CScriptPropertyHandle(*at);
    }
    chargeShift(at);
    auto* link = new (context->pools()) CScriptPropertyLink(name, value, flags);
    link->owner = this;
    link->addRef();
    childs.insert(at, link);
    return CScriptPropertyHandle(link);
}

CScriptPropertyHandle CScriptVar::findOwnProperty(const std::string& name) const
{
    auto at = lowerBound(name);
    if (at != childs.end() && (*at)->name == name)
        return CScriptPropertyHandle(*at);
    return {};
}

CScriptPropertyRef CScriptVar::findOwnOrCharacter(const std::string& name)
{
    if (CScriptPropertyHandle own = findOwnProperty(name))
        return CScriptPropertyRef(own, self());
    CScriptVarPtr raw = getRawPrimitive();
    if (raw && raw->isString()) {
        const uint32_t index = nameToArrayIndex(name);
        if (index != kNoIndex) {
            const std::string_view text = raw.as<CScriptVarString>()->view();
            CScriptVarPtr character =
                index < text.size() ? context->makeString(std::string(1, text[index])) : context->constUndefined;
            return CScriptPropertyRef(CScriptPropertyHandle(new (context->pools()) CScriptPropertyLink(
                                          name, character, SCRIPTVARLINK_ENUMERABLE)),
                                      self());
        }
    }
    return {};
}

CScriptPropertyHandle CScriptVar::findInPrototypes(const std::string& name)
{
    // A chain that loops back, or grows past the recursion bound, ends the walk.
    std::vector<CScriptVar*> visited{this};
    CScriptPropertyHandle proto = findOwnProperty("__proto__");
    for (int steps = 0; proto && steps < context->limits.recursionBound; ++steps) {
        CScriptVar* next = proto->value.get();
        if (!next || std::find(visited.begin(), visited.end(), next) != visited.end())
            break;
        visited.push_back(next);
        if (CScriptPropertyHandle found = next->findOwnProperty(name))
            return found;
        proto = next->findOwnProperty("__proto__");
    }
    return {};
}

CScriptPropertyRef CScriptVar::findProperty(const std::string& name)
{
    if (CScriptPropertyRef own = findOwnOrCharacter(name))
        return own;
    if (CScriptPropertyHandle inherited = findInPrototypes(name)) {
        // A free copy: getters run with the value the search began on, and assigning through
        // it makes an own property.
        CScriptPropertyHandle copy(new (context->pools())
                                       CScriptPropertyLink(inherited->name, inherited->value, inherited->flags));
        return CScriptPropertyRef(copy, self());
    }
    return {};
}

CScriptPropertyHandle CScriptVar::findOrAddOwnProperty(const std::string& name)
{
    if (CScriptPropertyHandle own = findOwnProperty(name))
        return own;
    return addProperty(name, context->constUndefined, SCRIPTVARLINK_DEFAULT);
}

CScriptVarPtr CScriptVar::findChildValue(const std::string& name)
{
    return findOrAddOwnProperty(name)->value;
}

bool CScriptVar::removeLink(CScriptPropertyHandle& link)
{
    if (!link)
        return false;
    auto at = lowerBound(link->name);
    if (at != childs.end() && *at == link.get()) {
        chargeShift(at);
        CScriptPropertyLink* removed = *at;
        childs.erase(at);
        removed->owner = nullptr;
        removed->release();
    }
    link = CScriptPropertyHandle();
    return true;
}

void CScriptVar::setArrayIndex(uint32_t index, const CScriptVarPtr& value)
{
    setProperty(uintToString(index), value, SCRIPTVARLINK_DEFAULT);
}

void CScriptVar::removeAllChildren()
{
    auto links = std::move(childs);
    childs.clear();
    for (CScriptPropertyLink* link : links) {
        link->owner = nullptr;
        link->release();
    }
}

CScriptVarPtr CScriptVar::getOwnPropertyDescriptor(const std::string& name)
{
    CScriptPropertyHandle own = findOwnProperty(name);
    if (!own) {
        CScriptVarPtr raw = getRawPrimitive();
        const uint32_t index = nameToArrayIndex(name);
        if (raw && raw->isString() && index != kNoIndex && index < raw.as<CScriptVarString>()->stringLength()) {
            CScriptVarPtr descriptor = context->makeObject();
            descriptor->addProperty("value",
                                    context->makeString(std::string(1, raw.as<CScriptVarString>()->view()[index])));
            descriptor->addProperty("writable", context->constFalse);
            descriptor->addProperty("enumerable", context->constTrue);
            descriptor->addProperty("configurable", context->constFalse);
            return descriptor;
        }
        return context->constUndefined;
    }
    if (!own->value || own->value->isUndefined())
        return context->constUndefined;
    CScriptVarPtr descriptor = context->makeObject();
    if (own->value->isAccessor()) {
        auto* accessor = own->value.as<CScriptVarAccessor>();
        CScriptVarPtr getter = accessor->getter();
        CScriptVarPtr setter = accessor->setter();
        descriptor->addProperty("get", getter ? getter : context->constUndefined);
        descriptor->addProperty("set", setter ? setter : context->constUndefined);
    } else {
        CScriptExecuteState state;
        descriptor->addProperty("value", own->value->valueOf(state));
        descriptor->addProperty("writable", context->constBool(own->isWritable()));
    }
    descriptor->addProperty("enumerable", context->constBool(own->isEnumerable()));
    descriptor->addProperty("configurable", context->constBool(own->isConfigurable()));
    return descriptor;
}

CScriptVarPtr CScriptVar::getIterator(CScriptExecuteState& state, int mode)
{
    if (!state.isNormal())
        return context->constUndefined;
    if (isIterator())
        return self();
    if (CScriptPropertyRef found = findProperty("__iterator__")) {
        CScriptPropertyRef read = found.getValue(state);
        if (!state.isNormal())
            return context->constUndefined;
        if (read.link->value && read.link->value->isFunction())
            return context->invokeFunction(state, read.link->value, {}, self(), nullptr);
    }
    return new (context->pools()) CScriptVarDefaultIterator(context, self(), mode);
}

void CScriptVar::throwError(int errorType, const std::string& message)
{
    throw context->makeError(errorType, message);
}

// ---- references and accessors ----

CScriptPropertyRef CScriptPropertyLink::getValue(CScriptExecuteState& state)
{
    return CScriptPropertyRef(CScriptPropertyHandle(this), CScriptVarPtr(owner)).getValue(state);
}

CScriptPropertyRef CScriptPropertyLink::getValue()
{
    return CScriptPropertyRef(CScriptPropertyHandle(this), CScriptVarPtr(owner)).getValue();
}

CScriptPropertyRef CScriptPropertyRef::getValue(CScriptExecuteState& state) const
{
    if (!state.isNormal() || !link || !link->value || !link->value->isAccessor())
        return *this;
    CTinyJS* context = link->value->getContext();
    CScriptVarPtr getter = link->value.as<CScriptVarAccessor>()->getter();
    CScriptVarPtr result = context->constUndefined;
    if (getter)
        result = context->invokeFunction(state, getter, {}, foundOn ? foundOn : context->constUndefined, nullptr);
    if (!result)
        result = context->constUndefined;
    return CScriptPropertyRef(
        CScriptPropertyHandle(new (context->pools()) CScriptPropertyLink({}, result, SCRIPTVARLINK_DEFAULT)), {});
}

CScriptPropertyRef CScriptPropertyRef::getValue() const
{
    if (!link || !link->value)
        return *this;
    CScriptExecuteState state;
    CScriptPropertyRef read = getValue(state);
    if (state.isThrow())
        throw state.value;
    CScriptVarPtr value = read.link->value;
    auto* copy = new (value->getContext()->pools()) CScriptPropertyLink({}, value, SCRIPTVARLINK_DEFAULT);
    return CScriptPropertyRef(CScriptPropertyHandle(copy), {});
}

const CScriptPropertyRef& CScriptPropertyRef::setValue(const CScriptVarPtr& value, CScriptExecuteState& state) const
{
    if (!state.isNormal() || !link)
        return *this;
    if (link->value && link->value->isAccessor()) {
        CTinyJS* context = link->value->getContext();
        if (CScriptVarPtr setter = link->value.as<CScriptVarAccessor>()->setter())
            context->invokeFunction(state, setter, {value}, foundOn ? foundOn : context->constUndefined, nullptr);
        return *this;
    }
    link->replaceValue(value);
    return *this;
}

// ---- conversions ----

CScriptVarPtr CScriptVar::callValueOf(CScriptExecuteState& state)
{
    if (!state.isNormal())
        return self();
    CScriptPropertyRef found = findProperty("valueOf");
    CScriptVarPtr fn;
    if (found) {
        fn = found.getValue(state).link->value;
        if (!state.isNormal())
            return context->constUndefined;
    }
    if (!fn || fn == context->objectValueOf)
        return valueOf(state);
    if (fn->isFunction())
        return context->invokeFunction(state, fn, {}, self(), nullptr);
    return self();
}

CScriptVarPtr CScriptVar::callToString(CScriptExecuteState& state, int radix)
{
    if (!state.isNormal())
        return self();
    CScriptPropertyRef found = findProperty("toString");
    CScriptVarPtr fn;
    if (found) {
        fn = found.getValue(state).link->value;
        if (!state.isNormal())
            return context->constUndefined;
    }
    if (!fn || fn == context->objectToString) {
        // An array's or an error's own text converts what it holds, which may hold more: each
        // level is one level of recursion, like a call.
        const CScriptNesting nesting(*context);
        return toString(state, radix);
    }
    if (fn->isFunction())
        return context->invokeFunction(state, fn, {context->makeInt(radix)}, self(), nullptr);
    return self();
}

namespace {

CScriptVarPtr primitiveOrUndefined(CTinyJS* context, CScriptExecuteState& state, const CScriptVarPtr& value)
{
    // Never an empty holder: a throw left by valueOf or toString yields undefined.
    if (!state.isNormal() || !value || !value->isPrimitive())
        return context->constUndefined;
    return value;
}

} // namespace

CScriptVarPtr CScriptVar::toPrimitive(CScriptExecuteState& state)
{
    if (!state.isNormal())
        return context->constUndefined;
    if (isPrimitive())
        return self();
    CScriptVarPtr answer = callValueOf(state);
    if (!state.isNormal())
        return context->constUndefined;
    if (answer && answer->isPrimitive())
        return answer;
    answer = callToString(state, 0);
    if (state.isNormal() && !(answer && answer->isPrimitive()))
        context->throwError(state, CScriptException::TypeError, "can't convert to primitive type");
    return primitiveOrUndefined(context, state, answer);
}

CScriptVarPtr CScriptVar::toPrimitive_hintString(CScriptExecuteState& state, int radix)
{
    if (!state.isNormal())
        return context->constUndefined;
    if (isPrimitive())
        return self();
    CScriptVarPtr answer = callToString(state, radix);
    if (!state.isNormal())
        return context->constUndefined;
    if (answer && answer->isPrimitive())
        return answer;
    answer = callValueOf(state);
    if (state.isNormal() && !(answer && answer->isPrimitive()))
        context->throwError(state, CScriptException::TypeError, "can't convert to primitive type");
    return primitiveOrUndefined(context, state, answer);
}

CScriptVarPtr CScriptVar::toPrimitive()
{
    CScriptExecuteState state;
    CScriptVarPtr result = toPrimitive(state);
    if (state.isThrow())
        throw state.value;
    return result;
}

CScriptVarPtr CScriptVar::toPrimitive_hintString(int radix)
{
    CScriptExecuteState state;
    CScriptVarPtr result = toPrimitive_hintString(state, radix);
    if (state.isThrow())
        throw state.value;
    return result;
}

CScriptNumber CScriptVar::valueAsNumber()
{
    return toPrimitive().as<CScriptVarPrimitive>()->toNumber();
}

CScriptNumber CScriptVar::valueAsNumber(CScriptExecuteState& state)
{
    return toPrimitive(state).as<CScriptVarPrimitive>()->toNumber();
}

std::string CScriptVar::valueAsString(int radix)
{
    return toPrimitive_hintString(radix).as<CScriptVarPrimitive>()->toText(radix);
}

std::string CScriptVar::valueAsString(CScriptExecuteState& state, int radix)
{
    return toPrimitive_hintString(state, radix).as<CScriptVarPrimitive>()->toText(radix);
}

CScriptNumber CScriptVar::toNumber()
{
    if (isPrimitive())
        return static_cast<CScriptVarPrimitive*>(this)->toNumber();
    return valueAsNumber();
}

std::string CScriptVar::toText(int radix)
{
    if (isPrimitive())
        return static_cast<CScriptVarPrimitive*>(this)->toText(radix);
    return valueAsString(radix);
}

CScriptVarPtr CScriptVar::toString(CScriptExecuteState&, int)
{
    return self();
}

CScriptVarPtr CScriptVar::valueOf(CScriptExecuteState&)
{
    return self();
}

// ---- marks ----

uint32_t CScriptVar::getTemporaryMark() const
{
    return context->markDepth >= 0 ? temporaryMark[context->markDepth] : 0;
}

void CScriptVar::setTemporaryMark(uint32_t mark)
{
    if (context->markDepth >= 0)
        temporaryMark[context->markDepth] = mark;
}

bool CScriptVar::markSelf(uint32_t mark)
{
    if (getTemporaryMark() == mark)
        return false;
    setTemporaryMark(mark);
    return true;
}

void CScriptVar::queueMark(const CScriptVarPtr& value)
{
    if (value && value->getTemporaryMark() != getTemporaryMark())
        context->queueMark(value.get());
}

void CScriptVar::queueChildrenMarks()
{
    for (CScriptPropertyLink* link : childs)
        queueMark(link->value);
}

void CScriptVar::setTemporaryMarkRecursive(uint32_t mark)
{
    if (!markSelf(mark))
        return;
    queueChildrenMarks();
    context->drainMarks(mark);
}

// ---- printing ----

std::string CScriptVar::getParsableString(const std::string& indent, const std::string& indentStep, uint32_t uniqueMark,
                                          bool& hasRecursion)
{
    CScriptTextBuilder out(*context);
    printParsable(out, indent, indentStep, uniqueMark, hasRecursion);
    return out.takeText();
}

void CScriptVar::printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                               uint32_t uniqueMark, bool& hasRecursion)
{
    printObjectText(out, indent, indentStep, uniqueMark, hasRecursion);
}

void CScriptVar::printObjectText(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                                 uint32_t uniqueMark, bool& hasRecursion)
{
    if (childs.empty()) {
        out.append("{}");
        return;
    }
    const std::string separator = indentStep.empty() ? " " : "\n";
    const std::string inner = indent + indentStep;
    out.append("{");
    bool first = true;
    for (std::size_t i = 0; i < childs.size(); ++i) {
        // Held: printing a getter-free value runs no script, but the list may still be long.
        CScriptPropertyHandle link(childs[i]);
        if (!link->isEnumerable())
            continue;
        context->chargeWork(1);
        if (!first)
            out.append(",");
        first = false;
        out.append(separator);
        out.append(inner);
        out.append(identifierOrQuoted(link->name));
        out.append(" : ");
        CScriptVarPtr value = link->value;
        value->printParsable(out, inner, indentStep, uniqueMark, hasRecursion);
    }
    out.append(separator);
    out.append(indent);
    out.append("}");
}

void appendQuoted(CScriptTextBuilder& out, std::string_view text)
{
    // Runs of bytes that stand for themselves go in whole.
    out.append('"');
    char buffer[4];
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = quotedEscape(static_cast<unsigned char>(text[i]), buffer);
        if (escape.empty())
            continue;
        out.append(text.substr(run, i - run));
        out.append(escape);
        run = i + 1;
    }
    out.append(text.substr(run));
    out.append('"');
}

std::string intToString(int32_t value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string uintToString(uint32_t value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

void CScriptVar::unref()
{
    if (--refCount == 0)
        context->destroyValue(this);
}
