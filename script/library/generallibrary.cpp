/*
 * Adds script natives for tracing and cloning values, turning them into JSON text, and searching,
 * editing and joining arrays. registerNatives binds each callback to a declaration; a call then
 * reaches the callback with a scope from which it reads `this` and its parameters by name, and
 * into which it puts its result. The array natives work from a snapshot of the elements, because
 * comparing or converting one may run script code. They see holes as gaps between the snapshot's
 * indexes, and charge their work to the interpreter's budget.
 */
#include "library/generallibrary.h"

#include "library/jsonstringify.h"
#include "library/libraryarguments.h"
#include "tokens/tokenkinds.h"
#include "values/stringbuffer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The existing elements of an array in index order, taken before any comparison runs, since
// a comparison may call script code that changes the array.
std::vector<std::pair<uint32_t, CScriptVarPtr>> arrayElements(const CScriptVarPtr& array)
{
    std::vector<std::pair<uint32_t, CScriptVarPtr>> elements;
    // Integer division: scanning 80 children costs 10 steps, fewer than 8 cost none.
    array->getContext()->chargeWork(array->children().size() / 8);
    for (const CScriptPropertyLink* link : array->children()) {
        // Children that are not array elements have no index and are left out.
        const uint32_t index = CScriptVar::nameToArrayIndex(link->name);
        if (index != CScriptVar::kNoIndex)
            elements.emplace_back(index, link->value);
    }
    return elements;
}

// The script operator ==; a throw from a valueOf passes on to the script. Each comparison is a
// step of the run.
bool looselyEqual(CTinyJS* js, const CScriptVarPtr& a, const CScriptVarPtr& b)
{
    js->chargeWork(1);
    // A fresh state, so a throw found in it can only come from this comparison; it must be checked
    // before the result is used.
    CScriptExecuteState state;
    CScriptVarPtr result = js->evaluateBinaryOperator(state, a, b, LEX_EQUAL);
    if (state.isThrow())
        throw state.value;
    return result->toBoolean();
}

void libraryTrace(CScriptVarScopeFnc& scope, void* userData)
{
    // The interpreter arrives as user data, so the registration must pass it; the other natives
    // here take it from their scope.
    auto* js = static_cast<CTinyJS*>(userData);
    if (scope.getArgumentsLength() == 0)
        js->root->traceFromRoot("", "root");
    else
        scope.getArgument(0)->traceFromRoot("", "");
}

void libraryDump(CScriptVarScopeFnc& scope, void*)
{
    scope.findChildValue("this")->traceFromRoot("", "> ");
}

void libraryClone(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr copy = scope.findChildValue("this")->clone();
    // Scopes have no copy.
    scope.returnVariable(copy ? copy : scope.getContext()->constUndefined);
}

void libraryStringify(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(stringifyToValue(scope.findChildValue("obj")));
}

// Holes compare as undefined; comparing undefined has no side effect, so it runs once at most.
void libraryContains(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* js = scope.getContext();
    CScriptVarPtr array = scope.findChildValue("this");
    CScriptVarPtr obj = scope.findChildValue("obj");
    // Stays false when `this` is not an array.
    bool found = false;
    if (array->isArray()) {
        const uint32_t length = array.as<CScriptVarArray>()->getArrayLength();
        const auto elements = arrayElements(array);
        // The index that would follow without a gap. With elements at 0 and 3, it is 1 when index
        // 3 comes up, so 1 and 2 are holes.
        uint32_t expected = 0;
        for (const auto& [index, value] : elements) {
            if (index > expected && looselyEqual(js, obj, js->constUndefined)) {
                found = true;
                break;
            }
            if (looselyEqual(js, obj, value)) {
                found = true;
                break;
            }
            expected = index + 1;
        }
        // Holes after the last element leave no gap in the loop: length 3 with only index 0 ends
        // with expected at 1.
        if (!found && expected < length)
            found = looselyEqual(js, obj, js->constUndefined);
    }
    scope.returnVariable(js->constBool(found));
}

// Removes every element loosely equal to obj in place; from the first removed position on,
// the kept elements close up, holes included.
void libraryRemove(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* js = scope.getContext();
    CScriptVarPtr array = scope.findChildValue("this");
    CScriptVarPtr obj = scope.findChildValue("obj");
    if (!array->isArray())
        return;
    const auto elements = arrayElements(array);
    // The comparisons all run first, in index order.
    std::vector<bool> matches(elements.size());
    // Result of comparing obj with undefined: -1 not yet compared, 0 unequal, 1 equal. It is
    // computed at the first hole that needs it and then reused.
    int holeMatches = -1;
    auto holeEqual = [&] {
        if (holeMatches < 0)
            holeMatches = looselyEqual(js, obj, js->constUndefined) ? 1 : 0;
        return holeMatches == 1;
    };
    // The first position to be removed, element or hole; kNoIndex while nothing matched, in which
    // case the array is left untouched.
    uint32_t first = CScriptVar::kNoIndex;
    uint32_t expected = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const uint32_t index = elements[i].first;
        if (index > expected && first == CScriptVar::kNoIndex && holeEqual())
            first = expected;
        matches[i] = looselyEqual(js, obj, elements[i].second);
        if (matches[i] && first == CScriptVar::kNoIndex)
            first = index;
        expected = index + 1;
    }
    if (first == CScriptVar::kNoIndex)
        return;
    // The next position to fill. It never passes the index being read, as it starts no later and
    // advances once per kept element. Removing x from [a, x, hole, b] starts it at 1, so b moves
    // from 3 to 1.
    uint32_t write = first;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const uint32_t index = elements[i].first;
        if (index < first)
            continue;
        // Looked up again by name, since a comparison may have removed the element meanwhile; one
        // that is gone takes up no position.
        CScriptPropertyHandle link = array->findOwnProperty(uintToString(index));
        if (!link)
            continue;
        if (matches[i]) {
            array->removeLink(link);
            continue;
        }
        // Held here because the link is removed before the value is stored at its new index.
        CScriptVarPtr value = link->value;
        if (write != index) {
            array->removeLink(link);
            array->setArrayIndex(write, value);
        }
        ++write;
    }
}

void libraryJoin(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* js = scope.getContext();
    CScriptVarPtr array = scope.findChildValue("this");
    const std::string separator = scope.findChildValue("separator")->valueAsString(0);
    CScriptTextBuilder text(*js);
    if (array->isArray()) {
        const uint32_t length = array.as<CScriptVarArray>()->getArrayLength();
        const auto elements = arrayElements(array);
        // Separators and the holes' texts alone must fit before anything is written.
        js->chargeNewText(CScriptVarArray::leastJoinedSize(length, length - elements.size(), separator.size()));
        // Cursor into the snapshot, which is in index order, so one pass tells elements from
        // holes: length 3 with a at 0 and b at 2 gives a, undefined, b.
        std::size_t next = 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (i)
                text.append(separator);
            if (next < elements.size() && elements[next].first == i) {
                js->chargeWork(1);
                // The cursor moves on before the conversion, which works on the snapshot's value
                // even if script code changes the array.
                CScriptVarPtr primitive = elements[next++].second->toPrimitive_hintString(0);
                if (primitive->isString())
                    text.append(primitive.as<CScriptVarString>()->view());
                else
                    text.append(primitive.as<CScriptVarPrimitive>()->toText(0));
            } else {
                text.append("undefined");
            }
        }
    }
    scope.returnVariable(text.makeString());
}

} // namespace

void CScriptGeneralLibrary::registerNatives(CTinyJS& js)
{
    // The parameter names in these declarations are the ones the callbacks look up, such as obj
    // and separator, so both must change together.
    const int flags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE;
    js.registerNative("function trace()", &libraryTrace, &js, flags);
    js.registerNative("function Object.prototype.dump()", &libraryDump, nullptr, flags);
    js.registerNative("function Object.prototype.clone()", &libraryClone, nullptr, flags);
    js.registerNative("function JSON.stringify(obj, replacer)", &libraryStringify, nullptr, flags);
    js.registerNative("function Array.prototype.contains(obj)", &libraryContains, nullptr, flags);
    js.registerNative("function Array.prototype.remove(obj)", &libraryRemove, nullptr, flags);
    js.registerNative("function Array.prototype.join(separator)", &libraryJoin, nullptr, flags);
}
