/*
 * Gives object-like script values their behaviour: plain objects, errors, arrays, regular
 * expressions, accessors and the default iterator. An array stores no length; it is derived from
 * the last entry of the sorted property list, and joining uses the same order to skip over holes.
 * Computed attributes, such as an array's length or a regular expression's flags, are accessors
 * around native callbacks, which find their object as "this" in the call's scope and leave the
 * answer there. Arrays charge the least possible size of their text before writing it, and
 * printing of objects and arrays is guarded against values that contain themselves.
 */
#include "values/objects.h"

#include "interpreter/tinyjs.h"
#include "runtime/scriptregex.h"
#include "values/functions.h"
#include "values/stringbuffer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

namespace {

// Runs a printer under the recursion check of source-like printing: a value met again inside
// its own printing is "recursion"; its mark is put back afterwards, so a value shared by two
// names prints twice.
template <typename Print>
void printGuarded(CScriptVar* value, CScriptTextBuilder& out, uint32_t uniqueMark, bool& hasRecursion, Print print)
{
    // Mark 0 means unguarded printing: neither the recursion test nor the nesting object is used,
    // so a caller that may meet a cycle has to pass a mark.
    if (!uniqueMark) {
        print();
        return;
    }
    if (value->getTemporaryMark() == uniqueMark) {
        hasRecursion = true;
        out.append("recursion");
        return;
    }
    const uint32_t previous = value->getTemporaryMark();
    value->setTemporaryMark(uniqueMark);
    const CScriptNesting nesting(*value->getContext());
    try {
        print();
    } catch (...) {
        // The mark is put back on failure too; otherwise a later print under the same mark would
        // take this value for one still being printed.
        value->setTemporaryMark(previous);
        throw;
    }
    value->setTemporaryMark(previous);
}

} // namespace

// ---- plain objects ----

CScriptVarObject::CScriptVarObject(CTinyJS* interpreter) : CScriptVar(interpreter, interpreter->objectPrototype) {}

CScriptVarObject::CScriptVarObject(CTinyJS* interpreter, const CScriptVarPtr& prototype)
    : CScriptVar(interpreter, prototype)
{}

CScriptVarObject::CScriptVarObject(CTinyJS* interpreter, const CScriptVarPtr& wrapped, const CScriptVarPtr& prototype)
    : CScriptVar(interpreter, prototype),
      primitive(wrapped)
{}

CScriptVarPtr CScriptVarObject::toString(CScriptExecuteState& state, int radix)
{
    // A wrapper answers with the text of the primitive it holds; an object without one gives its
    // class name, as in "[object Object]".
    if (primitive)
        return primitive->toString(state, radix);
    return context->makeString("[object " + className() + "]");
}

CScriptVarPtr CScriptVarObject::valueOf(CScriptExecuteState& state)
{
    // A wrapper unwraps to its primitive's value, while any other object is its own value.
    if (primitive)
        return primitive->valueOf(state);
    return self();
}

void CScriptVarObject::printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                                     uint32_t uniqueMark, bool& hasRecursion)
{
    printGuarded(this, out, uniqueMark, hasRecursion,
                 [&] { printObjectText(out, indent, indentStep, uniqueMark, hasRecursion); });
}

void CScriptVarObject::removeAllChildren()
{
    CScriptVar::removeAllChildren();
    // The wrapped primitive is a member and not a property, so the base call does not release it.
    primitive = CScriptVarPtr();
}

void CScriptVarObject::setTemporaryMarkRecursive(uint32_t mark)
{
    if (!markSelf(mark))
        return;
    // Both the properties and the wrapped primitive are queued before the drain. Subclasses that
    // hold more values repeat these steps with their own members added.
    queueChildrenMarks();
    queueMark(primitive);
    context->drainMarks(mark);
}

CScriptVarObjectTypeTagged::CScriptVarObjectTypeTagged(CTinyJS* interpreter, const CScriptVarPtr& prototype,
                                                       std::string tag)
    : CScriptVarObject(interpreter, prototype),
      tagName(std::move(tag))
{}

// ---- errors ----

CScriptVarError::CScriptVarError(CTinyJS* interpreter, int errorType, const std::string& message,
                                 const std::string& fileName, int line, int column)
    : CScriptVarObject(interpreter, interpreter->errorPrototypes[errorType >= 0 && errorType < 6 ? errorType : 0])
{
    // Parts that are not known are left out: an empty text or a negative line or column adds no
    // property, and toString and toException read a missing one back as "" or -1. An error type
    // outside 0 to 5 uses the prototype at index 0.
    if (!message.empty())
        addProperty("message", context->makeString(message));
    if (!fileName.empty())
        addProperty("fileName", context->makeString(fileName));
    if (line >= 0)
        addProperty("lineNumber", context->makeInt(line));
    if (column >= 0)
        addProperty("column", context->makeInt(column));
}

CScriptVarPtr CScriptVarError::toString(CScriptExecuteState& state, int)
{
    // The property is sought with findProperty at the time of the call, so a script that changes
    // the error's message or name changes the text as well.
    auto readText = [&](const char* name, const std::string& fallback) {
        CScriptPropertyRef found = findProperty(name);
        if (!found)
            return fallback;
        CScriptVarPtr value = found.getValue(state).link->value;
        return value->toPrimitive_hintString(state, 0).as<CScriptVarPrimitive>()->toText(0);
    };
    auto readInt = [&](const char* name) {
        CScriptPropertyRef found = findProperty(name);
        if (!found)
            return -1;
        return found.getValue().link->value->toPrimitive()->toNumber().toInt32();
    };
    // This exception is not thrown; it is built for its text layout. Type 0 is used so that the
    // length of the leading type name is known and can be cut off below.
    CScriptException text(0, readText("message", ""), readText("fileName", ""), readInt("lineNumber"),
                          readInt("column"));
    std::string full = text.fullText();
    // fullText starts with the type's name; the error's own "name" replaces it.
    full = readText("name", "Error") + full.substr(std::string(CScriptException::typeName(0)).size());
    return context->makeString(full);
}

CScriptException* CScriptVarError::toException(const CScriptVarPtr& value)
{
    auto readText = [&](const char* name, const std::string& fallback) {
        CScriptPropertyRef found = value->findProperty(name);
        return found ? found.getValue().link->value->valueAsString(0) : fallback;
    };
    auto readInt = [&](const char* name) {
        CScriptPropertyRef found = value->findProperty(name);
        if (!found)
            return -1;
        return found.getValue().link->value->toPrimitive()->toNumber().toInt32();
    };
    // The type comes from the text of "name", not from the value's prototype, so renaming an error
    // changes the type it is reported as; without a name it counts as "Error".
    const int errorType = CScriptException::typeOfName(readText("name", "Error"));
    const std::string message = readText("message", "");
    const std::string fileName = readText("fileName", "");
    const int line = readInt("lineNumber");
    const int column = readInt("column");
    // The exception is allocated with new and handed over as a plain pointer, so whoever receives
    // it has to throw it or delete it.
    return new CScriptException(errorType, message, fileName, line, column);
}

// ---- arrays ----

CScriptVarArray::CScriptVarArray(CTinyJS* interpreter) : CScriptVarObject(interpreter, interpreter->arrayPrototype)
{
    CScriptVarPtr getter = new (context->pools())
        CScriptVarFunctionNativeCallback(context, &CScriptVarArray::native_Length, nullptr, "length");
    // The accessor has a getter and no setter: length is worked out at each read and cannot drift
    // from the elements.
    addProperty("length", new (context->pools()) CScriptVarAccessor(context, getter, CScriptVarPtr()), 0);
}

CScriptVarPtr CScriptVarArray::getArrayIndex(uint32_t index)
{
    // A hole reads as undefined, the same as an element that holds undefined; callers that must
    // tell them apart need the property itself.
    if (CScriptPropertyHandle link = findOwnProperty(uintToString(index)))
        return link->value;
    return context->constUndefined;
}

uint32_t CScriptVarArray::getArrayLength() const
{
    if (childs.empty())
        return 0;
    // This relies on the property list being sorted with indexes last and in numeric order. With
    // "length", "0" and "7" the last name gives 7, so the length is 8; with no elements the last
    // name is no index and the length is 0. Removing "7" shortens the array to 1.
    const uint32_t last = nameToArrayIndex(childs.back()->name);
    return last == kNoIndex ? 0 : last + 1;
}

void CScriptVarArray::native_Length(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr thisValue = scope.findChildValue("this");
    // A this that is no array answers 0, which also keeps the cast from being applied to another
    // type.
    const uint32_t length = thisValue->isArray() ? thisValue.as<CScriptVarArray>()->getArrayLength() : 0;
    // The number is made from a double because a length can exceed the int32 range that makeInt
    // takes, for example 3000000000.
    scope.returnVariable(scope.getContext()->makeNumber(CScriptNumber::fromDouble(length)));
}

uint32_t CScriptVarArray::nextIndexFrom(uint32_t from) const
{
    // Indexes sort last, by number.
    const std::string probe = uintToString(from);
    auto at =
        std::lower_bound(childs.begin(), childs.end(), probe,
                         [](const CScriptPropertyLink* link, const std::string& n) { return nameLess(link->name, n); });
    // Returns the first index present at or after from, or kNoIndex. With elements 0 and 7, from 1
    // gives 7 and from 8 gives kNoIndex.
    return at == childs.end() ? kNoIndex : nameToArrayIndex((*at)->name);
}

std::size_t CScriptVarArray::elementCount() const
{
    auto first =
        std::lower_bound(childs.begin(), childs.end(), std::string("0"),
                         [](const CScriptPropertyLink* link, const std::string& n) { return nameLess(link->name, n); });
    // Counts the elements that exist, not the length: all entries from the first index to the end
    // of the list. Elements 0 and 7 count as 2 although the length is 8.
    return static_cast<std::size_t>(childs.end() - first);
}

std::size_t CScriptVarArray::leastJoinedSize(uint32_t length, std::size_t holes, std::size_t separator)
{
    // Without this test length - 1 would wrap around to the largest uint32_t.
    if (length == 0)
        return 0;
    // The sum is made in double so that it cannot wrap, and is capped at 1e18 before it becomes an
    // integer. Length 8 with 6 holes and a separator of 2 gives 7 * 2 + 6 * 9 = 68.
    const double least = static_cast<double>(length - 1) * static_cast<double>(separator) +
                         static_cast<double>(holes) * static_cast<double>(sizeof("undefined") - 1);
    return least >= 1e18 ? static_cast<std::size_t>(1e18) : static_cast<std::size_t>(least);
}

CScriptVarPtr CScriptVarArray::toString(CScriptExecuteState& state, int)
{
    // An array reached again through one of its own elements contributes an empty text, which ends
    // the recursion: one that holds 1 and itself joins as "1, ".
    if (toStringRunning)
        return context->makeString("");
    toStringRunning = true;
    try {
        // The length is taken once, so elements appended by an element's toString are not joined,
        // and ones removed meanwhile read as undefined.
        const uint32_t length = getArrayLength();
        // Separators and the holes' texts alone must fit before anything is written.
        context->chargeNewText(leastJoinedSize(length, length - std::min<std::size_t>(length, elementCount()), 2));
        CScriptTextBuilder text(*context);
        uint32_t i = 0;
        // The join also stops when converting an element leaves the state no longer normal; the
        // text gathered so far is still returned.
        while (i < length && state.isNormal()) {
            // The elements are looked up as the join reaches them: an element's toString may
            // change the array.
            const uint32_t next = std::min(nextIndexFrom(i), length);
            // A run of holes is written in one go, without looking up each index. With elements 0
            // and 7, after element 0 the next index is 7 and six ", undefined" are appended.
            for (; i < next; ++i)
                text.append(i ? ", undefined" : "undefined");
            // The last index exists when the join starts, so this is reached when a conversion has
            // removed the elements at the end.
            if (i == length)
                break;
            context->chargeWork(1);
            if (i)
                text.append(", ");
            CScriptVarPtr primitive = getArrayIndex(i)->toPrimitive_hintString(state, 0);
            if (primitive->isString())
                text.append(primitive.as<CScriptVarString>()->view());
            else
                text.append(primitive.as<CScriptVarPrimitive>()->toText(0));
            ++i;
        }
        toStringRunning = false;
        return text.makeString();
    } catch (...) {
        // The flag is cleared on failure as well; if it stayed set, each later toString of this
        // array would return an empty text.
        toStringRunning = false;
        throw;
    }
}

void CScriptVarArray::printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                                    uint32_t uniqueMark, bool& hasRecursion)
{
    printGuarded(this, out, uniqueMark, hasRecursion, [&] {
        const uint32_t length = getArrayLength();
        if (childs.empty() || length == 0) {
            out.append("[]");
            return;
        }
        // The layout depends on indentStep. Elements 1 and 2 print as "[ 1, 2 ]" with an empty
        // step and no indent; otherwise each element goes on a line of its own, one step deeper
        // than the brackets.
        const std::string separator = indentStep.empty() ? " " : "\n";
        const std::string inner = indent + indentStep;
        // A missing element prints as undefined: the holes' texts alone must fit first.
        context->chargeNewText(leastJoinedSize(length, length - std::min<std::size_t>(length, elementCount()),
                                               1 + separator.size() + inner.size()));
        out.append("[");
        // Unlike toString this visits each index, holes included, and charges a unit of work for
        // each, so a sparse array costs its full length.
        for (uint32_t i = 0; i < length; ++i) {
            context->chargeWork(1);
            if (i)
                out.append(",");
            out.append(separator);
            out.append(inner);
            getArrayIndex(i)->printParsable(out, inner, indentStep, uniqueMark, hasRecursion);
        }
        out.append(separator);
        out.append(indent);
        out.append("]");
    });
}

// ---- regular expressions ----

CScriptVarRegExp::CScriptVarRegExp(CTinyJS* interpreter, std::string source, std::string flagLetters)
    : CScriptVarObject(interpreter, interpreter->regexpPrototype),
      regexp(std::move(source)),
      flags(std::move(flagLetters))
{
    const std::pair<const char*, JSCallback> getters[] = {
        {"global", &native_Global}, {"ignoreCase", &native_IgnoreCase}, {"multiline", &native_Multiline},
        {"sticky", &native_Sticky}, {"regexp", &native_Source},
    };
    for (const auto& [name, getter] : getters) {
        // These attributes get flags 0 and no setter, so the flags and the source are read through
        // the callbacks, which look at the object's members and not at stored copies.
        CScriptVarPtr fn = new (context->pools()) CScriptVarFunctionNativeCallback(context, getter, nullptr, name);
        addProperty(name, new (context->pools()) CScriptVarAccessor(context, fn, CScriptVarPtr()), 0);
    }
    // lastIndex is a data property, not an accessor: a script may store anything in it, and
    // getLastIndex converts whatever it finds.
    addProperty("lastIndex", context->makeInt(0), SCRIPTVARLINK_DEFAULT);
}

CScriptVarPtr CScriptVarRegExp::toString(CScriptExecuteState&, int)
{
    return context->makeString("/" + regexp + "/" + flags);
}

namespace {

void answerFlag(CScriptVarScopeFnc& scope, char letter)
{
    CScriptVarPtr thisValue = scope.findChildValue("this");
    // A this that is no regular expression answers false instead of raising an error, and the type
    // test must come before the cast.
    const bool set =
        thisValue->isRegExp() && thisValue.as<CScriptVarRegExp>()->getFlags().find(letter) != std::string::npos;
    scope.returnVariable(scope.getContext()->constBool(set));
}

} // namespace

void CScriptVarRegExp::native_Global(CScriptVarScopeFnc& scope, void*)
{
    answerFlag(scope, 'g');
}

void CScriptVarRegExp::native_IgnoreCase(CScriptVarScopeFnc& scope, void*)
{
    answerFlag(scope, 'i');
}

void CScriptVarRegExp::native_Multiline(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(scope.getContext()->constTrue);
}

void CScriptVarRegExp::native_Sticky(CScriptVarScopeFnc& scope, void*)
{
    answerFlag(scope, 'y');
}

void CScriptVarRegExp::native_Source(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr thisValue = scope.findChildValue("this");
    CTinyJS* context = scope.getContext();
    scope.returnVariable(thisValue->isRegExp() ? context->makeString(thisValue.as<CScriptVarRegExp>()->getSource())
                                               : context->constUndefined);
}

int CScriptVarRegExp::getLastIndex()
{
    CScriptPropertyHandle link = findOwnProperty("lastIndex");
    // A missing property or value counts as 0, so matching begins at the start of the input.
    if (!link || !link->value)
        return 0;
    return link->value->toPrimitive()->toNumber().toInt32();
}

void CScriptVarRegExp::setLastIndex(int index)
{
    setProperty("lastIndex", context->makeInt(index), SCRIPTVARLINK_DEFAULT);
}

CScriptVarPtr CScriptVarRegExp::exec(const std::string& input, bool test)
{
    const bool global = flags.find('g') != std::string::npos;
    const bool sticky = flags.find('y') != std::string::npos;
    const bool ignoreCase = flags.find('i') != std::string::npos;
    // Pattern and subject count against the memory cap before the library sees them.
    if (regexp.size() + input.size() > context->limits.memoryCap)
        throwError(CScriptException::Error, "regular expression and input exceed the memory cap");
    // Without g or y a search starts at 0 whatever lastIndex holds.
    const int start = (global || sticky) ? getLastIndex() : 0;
    // A negative lastIndex becomes a huge number in the cast, -1 turning into 4294967295, and so
    // counts as past the end: no search is made and lastIndex is reset below. A start equal to the
    // input's size is allowed, because an empty match can still be found there.
    if (!(global || sticky) || static_cast<uint32_t>(start) <= input.size()) {
        CScriptRegex::Match match;
        bool found = false;
        try {
            CScriptRegex expression(regexp, ignoreCase);
            // The two try blocks tell the failures apart: a pattern that cannot be built is a
            // SyntaxError, while a search that breaks off is a plain Error. The inner block has to
            // stay within the outer one because expression lives there.
            try {
                found = expression.search(input, static_cast<uint32_t>(start), sticky, match);
            } catch (const CScriptRegexError& e) {
                throwError(CScriptException::Error, e.message());
            }
        } catch (const CScriptRegexError& e) {
            throwError(CScriptException::SyntaxError, e.message());
        }
        if (found) {
            // The end of a match becomes the next start under g or y. For /a/g on "aba" the first
            // call sets 1, the second matches at 2 and sets 3, and the third finds nothing, resets
            // to 0 and returns null.
            setLastIndex(static_cast<int>(match.end));
            // A test needs just the answer, so it returns before the array of groups is built, but
            // after lastIndex has moved.
            if (test)
                return context->constTrue;
            CScriptVarPtr result = context->makeArray();
            for (std::size_t i = 0; i < match.groups.size(); ++i)
                result->setArrayIndex(static_cast<uint32_t>(i), context->makeString(match.groups[i]));
            // Names that are no index sort before the elements, so these two properties do not
            // change the length of the result.
            result->addProperty("input", context->makeString(input));
            result->addProperty("index", context->makeInt(static_cast<int32_t>(match.begin)));
            return result;
        }
    }
    if (global || sticky)
        setLastIndex(0);
    return test ? context->constFalse : context->constNull;
}

// ---- accessors ----

CScriptVarAccessor::CScriptVarAccessor(CTinyJS* interpreter) : CScriptVarObject(interpreter) {}

CScriptVarAccessor::CScriptVarAccessor(CTinyJS* interpreter, const CScriptVarPtr& getterFn,
                                       const CScriptVarPtr& setterFn)
    : CScriptVarObject(interpreter)
{
    // An empty half is not stored, and getter() or setter() then returns an empty pointer.
    // Functions that are given become properties, so marking and stripping the object's children
    // covers them.
    if (getterFn)
        addProperty("__accessor_get__", getterFn, 0);
    if (setterFn)
        addProperty("__accessor_set__", setterFn, 0);
}

CScriptVarPtr CScriptVarAccessor::getter() const
{
    CScriptPropertyHandle link = findOwnProperty("__accessor_get__");
    return link ? link->value : CScriptVarPtr();
}

CScriptVarPtr CScriptVarAccessor::setter() const
{
    CScriptPropertyHandle link = findOwnProperty("__accessor_set__");
    return link ? link->value : CScriptVarPtr();
}

// ---- iterators ----

void collectKeys(CScriptVar* object, std::vector<std::string>& keys, bool enumerableOnly)
{
    // The set removes duplicates and puts the names in string order, so "10" comes before "2".
    std::set<std::string> names;
    for (const CScriptPropertyLink* link : object->children())
        if (!enumerableOnly || link->isEnumerable())
            names.insert(link->name);
    // An object that wraps a string also offers its character positions as keys: "ab" adds "0" and
    // "1". The enumerableOnly filter does not apply to them.
    CScriptVarPtr raw = object->getRawPrimitive();
    if (raw && raw->isString()) {
        const std::size_t length = raw.as<CScriptVarString>()->stringLength();
        for (std::size_t i = 0; i < length; ++i)
            names.insert(uintToString(static_cast<uint32_t>(i)));
    }
    keys.assign(names.begin(), names.end());
}

CScriptVarDefaultIterator::CScriptVarDefaultIterator(CTinyJS* interpreter, const CScriptVarPtr& iterated,
                                                     int iteratorMode)
    : CScriptVarObject(interpreter, interpreter->iteratorPrototype),
      mode(iteratorMode),
      object(iterated)
{
    // The keys are a snapshot: properties added during the iteration are not visited, and the key
    // of one removed meanwhile is still handed out.
    collectKeys(object.get(), keys, true);
    addProperty("next", new (context->pools()) CScriptVarFunctionNativeCallback(
                            context, &CScriptVarDefaultIterator::native_next, nullptr, "next"));
}

void CScriptVarDefaultIterator::setTemporaryMarkRecursive(uint32_t mark)
{
    if (!markSelf(mark))
        return;
    queueChildrenMarks();
    queueMark(primitive);
    // The iterated object is held as a member, so it is queued here in addition to the properties;
    // the keys are plain strings and need no marking.
    queueMark(object);
    context->drainMarks(mark);
}

void CScriptVarDefaultIterator::native_next(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr thisValue = scope.findChildValue("this");
    // A generator is turned away explicitly because the cast below assumes this class's own
    // layout; next can be called with any this.
    if (!thisValue->isIterator() || thisValue->isGenerator())
        thisValue->throwError(CScriptException::TypeError, "next method called on incompatible Object");
    thisValue.as<CScriptVarDefaultIterator>()->step(scope);
}

void CScriptVarDefaultIterator::step(CScriptVarScopeFnc& scope)
{
    // The end is signalled by throwing the shared StopIteration value. The position stays at the
    // end, so further calls throw again.
    if (position >= keys.size())
        throw context->constStopIteration;
    const std::string key = keys[position++];
    // The mode is a pair of bits: 1 asks for the key, 2 for the value, and 3 for both as a
    // two-element array.
    CScriptVarPtr keyValue = (mode & 1) ? context->makeString(key) : CScriptVarPtr();
    CScriptVarPtr value;
    if (mode & 2) {
        // The lookup covers character positions as well as properties, matching the keys gathered
        // by collectKeys. A property removed since then leaves the value empty, and a pair shows
        // it as undefined.
        if (CScriptPropertyRef found = object->findOwnOrCharacter(key))
            value = found.link->value;
    }
    if (mode == 3) {
        CScriptVarPtr pair = context->makeArray();
        pair->setArrayIndex(0, keyValue);
        pair->setArrayIndex(1, value ? value : context->constUndefined);
        scope.returnVariable(pair);
    } else if (mode == 1) {
        scope.returnVariable(keyValue);
    } else if (value) {
        scope.returnVariable(value);
    }
}
