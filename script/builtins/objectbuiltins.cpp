#include "builtins/objectbuiltins.h"

#include "builtins/builtinargs.h"
#include "interpreter/tinyjs.h"

#include <cstdint>

using builtinargs::modeOf;

namespace {

CScriptVarPtr objectArgument(CScriptVarScopeFnc& scope, const char* name)
{
    CScriptVarPtr value = scope.findChildValue(name);
    if (!value->isObject())
        value->throwError(CScriptException::TypeError, "argument is not an object");
    return value;
}

void applyOrThrow(const CScriptVarPtr& target, const std::string& name, const CScriptVarPtr& descriptor)
{
    const std::string refused = target->applyPropertyDescriptor(name, descriptor);
    if (!refused.empty())
        target->throwError(CScriptException::TypeError, refused);
}

} // namespace

void CScriptObjectBuiltins::checkKeyCount(CTinyJS& js, const CScriptVarPtr& object)
{
    // A String object lists every index of its text: a long text makes many more bytes of keys
    // than it takes itself, so the count is bounded before anything is collected.
    constexpr std::size_t kBytesPerKey = 192;
    std::size_t count = object->children().size();
    CScriptVarPtr raw = object->getRawPrimitive();
    if (raw && raw->isString())
        count += raw.as<CScriptVarString>()->stringLength();
    if (count > js.limits.memoryCap / kBytesPerKey)
        object->throwError(CScriptException::Error, "key list exceeds the memory cap");
}

void CScriptObjectBuiltins::protect(CScriptVarScopeFnc& scope, void* userData)
{
    const int mode = modeOf(userData);
    CScriptVarPtr object = objectArgument(scope, "obj");
    object->setExtensible(false);
    if (mode >= 1) {
        const int32_t cleared =
            mode == 1 ? SCRIPTVARLINK_CONFIGURABLE : SCRIPTVARLINK_CONFIGURABLE | SCRIPTVARLINK_WRITABLE;
        for (CScriptPropertyLink* link : object->children())
            link->flags &= ~cleared;
    }
    scope.returnVariable(object);
}

void CScriptObjectBuiltins::isProtected(CScriptVarScopeFnc& scope, void* userData)
{
    const int mode = modeOf(userData);
    CScriptVarPtr object = objectArgument(scope, "obj");
    bool result = false;
    if (mode == 0) {
        result = object->isExtensible();
    } else if (!object->isExtensible()) {
        const int32_t forbidden =
            mode == 1 ? SCRIPTVARLINK_CONFIGURABLE : SCRIPTVARLINK_CONFIGURABLE | SCRIPTVARLINK_WRITABLE;
        result = true;
        for (const CScriptPropertyLink* link : object->children())
            if (link->flags & forbidden)
                result = false;
    }
    scope.returnVariable(scope.getContext()->constBool(result));
}

void CScriptObjectBuiltins::getOwnPropertyDescriptor(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr object = objectArgument(scope, "obj");
    const std::string name = scope.findChildValue("name")->valueAsString();
    scope.returnVariable(object->getOwnPropertyDescriptor(name));
}

void CScriptObjectBuiltins::defineProperty(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr object = objectArgument(scope, "obj");
    const std::string name = scope.findChildValue("name")->valueAsString();
    CScriptVarPtr attributes = scope.findChildValue("attributes");
    if (!attributes->isObject())
        attributes->throwError(CScriptException::TypeError, "attributes is not an object");
    applyOrThrow(object, name, attributes);
    scope.returnVariable(object);
}

void CScriptObjectBuiltins::defineProperties(CScriptVarScopeFnc& scope, void* userData)
{
    const int mode = modeOf(userData);
    CScriptVarPtr target;
    if (mode == 0) {
        target = objectArgument(scope, "obj");
    } else {
        CScriptVarPtr prototype = scope.findChildValue("obj");
        if (!prototype->isObject() && !prototype->isNull())
            prototype->throwError(CScriptException::TypeError, "argument is not an object or null");
        target = new (scope.getContext()->pools()) CScriptVarObject(scope.getContext(), prototype);
    }
    if (scope.getArgumentsLength() < 2) {
        if (mode == 0)
            target->throwError(CScriptException::TypeError, "Object.defineProperties requires 2 arguments");
        scope.returnVariable(target);
        return;
    }
    CScriptVarPtr properties = scope.findChildValue("properties");
    std::vector<std::string> names;
    collectKeys(properties.get(), names, true);
    for (const std::string& name : names) {
        CScriptPropertyRef found = properties->findOwnOrCharacter(name);
        CScriptVarPtr descriptor = found ? found.getValue().link->value : scope.getContext()->constUndefined;
        if (!descriptor->isObject())
            descriptor->throwError(CScriptException::TypeError, "descriptor for " + name + " is not an object");
        applyOrThrow(target, name, descriptor);
    }
    scope.returnVariable(target);
}

void CScriptObjectBuiltins::object(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(scope.getArgument(0)->toObject());
}

void CScriptObjectBuiltins::getPrototypeOf(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr object = objectArgument(scope, "obj");
    CScriptPropertyHandle prototype = object->findOwnProperty("__proto__");
    if (prototype && prototype->value)
        scope.returnVariable(prototype->value);
}

void CScriptObjectBuiltins::keys(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptVarPtr object = objectArgument(scope, "obj");
    checkKeyCount(*scope.getContext(), object);
    std::vector<std::string> names;
    collectKeys(object.get(), names, modeOf(userData) == 0);
    CTinyJS* const js = scope.getContext();
    CScriptVarPtr array = js->makeArray();
    for (std::size_t i = 0; i < names.size(); ++i)
        array->setArrayIndex(static_cast<uint32_t>(i), js->makeString(names[i]));
    scope.returnVariable(array);
}

void CScriptObjectBuiltins::hasOwnProperty(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr thisValue = scope.findChildValue("this");
    const std::string name = builtinargs::textOf(scope.findChildValue("prop"));
    bool result = false;
    // An own property that holds undefined does not count.
    if (CScriptPropertyHandle link = thisValue->findOwnProperty(name))
        result = link->value && !link->value->isUndefined();
    if (!result) {
        CScriptVarPtr text = thisValue->isString() ? thisValue : thisValue->getRawPrimitive();
        if (text && text->isString()) {
            const uint32_t index = CScriptVar::nameToArrayIndex(name);
            result = index != CScriptVar::kNoIndex && index < text.as<CScriptVarString>()->stringLength();
        }
    }
    scope.returnVariable(scope.getContext()->constBool(result));
}

void CScriptObjectBuiltins::valueOf(CScriptVarScopeFnc& scope, void*)
{
    CScriptExecuteState state;
    scope.returnVariable(scope.findChildValue("this")->valueOf(state));
}

void CScriptObjectBuiltins::toString(CScriptVarScopeFnc& scope, void*)
{
    CScriptExecuteState state;
    const CScriptNumber radix = scope.findChildValue("radix")->toNumber();
    scope.returnVariable(scope.findChildValue("this")->toString(state, radix.isInt() ? radix.intPart() : 10));
    if (state.isThrow())
        throw state.value;
}
