#pragma once

#include "runtime/fixed_size_object.h"
#include "runtime/scriptnumber.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CTinyJS;
class CScriptVar;
class CScriptPropertyLink;
class CScriptExecuteState;
class CScriptTokenDataFnc;
class CScriptTextBuilder;

// Counted holder of a script value; an empty holder stands for "no value".
class CScriptVarPtr {
public:
    CScriptVarPtr() = default;
    CScriptVarPtr(CScriptVar* value);
    CScriptVarPtr(const CScriptVarPtr& other);
    CScriptVarPtr(CScriptVarPtr&& other) noexcept : var(std::exchange(other.var, nullptr)) {}
    ~CScriptVarPtr();
    CScriptVarPtr& operator=(const CScriptVarPtr& other);
    CScriptVarPtr& operator=(CScriptVarPtr&& other) noexcept;

    CScriptVar* get() const { return var; }
    CScriptVar* operator->() const { return var; }
    CScriptVar& operator*() const { return *var; }
    explicit operator bool() const { return var != nullptr; }
    bool operator==(const CScriptVarPtr& other) const { return var == other.var; }
    template <typename T>
    T* as() const
    {
        return static_cast<T*>(var);
    }

private:
    CScriptVar* var = nullptr;
};

// Counted pointer to a property link.
class CScriptPropertyHandle {
public:
    CScriptPropertyHandle() = default;
    CScriptPropertyHandle(CScriptPropertyLink* link);
    CScriptPropertyHandle(const CScriptPropertyHandle& other);
    CScriptPropertyHandle(CScriptPropertyHandle&& other) noexcept : link(std::exchange(other.link, nullptr)) {}
    ~CScriptPropertyHandle();
    CScriptPropertyHandle& operator=(const CScriptPropertyHandle& other);
    CScriptPropertyHandle& operator=(CScriptPropertyHandle&& other) noexcept;

    CScriptPropertyLink* get() const { return link; }
    CScriptPropertyLink* operator->() const { return link; }
    explicit operator bool() const { return link != nullptr; }
    bool operator==(const CScriptPropertyHandle& other) const { return link == other.link; }

private:
    CScriptPropertyLink* link = nullptr;
};

// Attribute bits of a property.
enum ScriptPropertyFlags : int32_t {
    SCRIPTVARLINK_WRITABLE = 1,
    SCRIPTVARLINK_CONFIGURABLE = 2,
    SCRIPTVARLINK_ENUMERABLE = 4,
    SCRIPTVARLINK_DEFAULT = 7,
};

// One property: a named, flagged link to a value, standing in its owner's child list or free
// (no owner). Counted on its own; the owner pointer is cleared when the owner dies.
class CScriptPropertyLink : public fixed_size_object<CScriptPropertyLink, 64> {
public:
    CScriptPropertyLink(std::string propertyName, const CScriptVarPtr& propertyValue, int32_t propertyFlags)
        : name(std::move(propertyName)),
          flags(propertyFlags),
          value(propertyValue)
    {}

    bool isWritable() const { return flags & SCRIPTVARLINK_WRITABLE; }
    bool isConfigurable() const { return flags & SCRIPTVARLINK_CONFIGURABLE; }
    bool isEnumerable() const { return flags & SCRIPTVARLINK_ENUMERABLE; }
    void replaceValue(const CScriptVarPtr& newValue) { value = newValue; }
    // The value read through an accessor, with the owner as this (see CScriptPropertyRef).
    class CScriptPropertyRef getValue(CScriptExecuteState& state);
    class CScriptPropertyRef getValue();

    void addRef() { ++refCount; }
    void release();

    std::string name;
    CScriptVar* owner = nullptr;
    int32_t flags;
    CScriptVarPtr value;
    int32_t refCount = 0;
};

// A found property with the value it was found on (the this of its getter and setter).
class CScriptPropertyRef {
public:
    CScriptPropertyRef() = default;
    CScriptPropertyRef(CScriptPropertyHandle propertyLink, CScriptVarPtr foundOnValue)
        : link(std::move(propertyLink)),
          foundOn(std::move(foundOnValue))
    {}
    explicit operator bool() const { return bool(link); }
    CScriptPropertyLink* operator->() const { return link.get(); }
    CScriptPropertyRef getValue(CScriptExecuteState& state) const;
    // Reads on a fresh state; a script throw leaves as a thrown CScriptVarPtr.
    CScriptPropertyRef getValue() const;
    const CScriptPropertyRef& setValue(const CScriptVarPtr& value, CScriptExecuteState& state) const;
    void swap(CScriptPropertyRef& other)
    {
        std::swap(link, other.link);
        std::swap(foundOn, other.foundOn);
    }

    CScriptPropertyHandle link;
    CScriptVarPtr foundOn;
};

// Root of every script value. Values are counted, live in their interpreter's list of all
// values, and keep their properties sorted: names in byte order, then array indexes by number.
// One interpreter's values are used by one thread at a time.
class CScriptVar : public fixed_size_object<CScriptVar, 64> {
public:
    static constexpr int kMarkLevels = 6;
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

    CScriptVar(CTinyJS* interpreter, const CScriptVarPtr& prototype);
    CScriptVar(const CScriptVar& other);
    CScriptVar& operator=(const CScriptVar&) = delete;

    // The fixed order of the virtual operations.
    virtual ~CScriptVar();
    virtual CScriptVarPtr clone() = 0;
    virtual bool isObject() { return false; }
    virtual bool isArray() { return false; }
    virtual bool isError() { return false; }
    virtual bool isRegExp() { return false; }
    virtual bool isAccessor() { return false; }
    virtual bool isNull() { return false; }
    virtual bool isUndefined() { return false; }
    virtual bool isNaN() { return false; }
    virtual bool isString() { return false; }
    virtual bool isInt() { return false; }
    virtual bool isBool() { return false; }
    virtual int isInfinity() { return 0; }
    virtual bool isDouble() { return false; }
    virtual bool isRealNumber() { return false; }
    virtual bool isNumber() { return false; }
    virtual bool isPrimitive() { return false; }
    virtual bool isFunction() { return false; }
    virtual bool isNative() { return false; }
    virtual bool isBounded() { return false; }
    virtual bool isIterator() { return false; }
    virtual bool isGenerator() { return false; }
    virtual CScriptVarPtr getRawPrimitive() = 0;
    virtual CScriptVarPtr toPrimitive(CScriptExecuteState& state);
    virtual CScriptVarPtr toString(CScriptExecuteState& state, int radix = 0);
    virtual CScriptVarPtr valueOf(CScriptExecuteState& state);
    virtual bool toBoolean() { return true; }
    virtual CScriptTokenDataFnc* getFunctionData() { return nullptr; }
    virtual CScriptVarPtr toObject() = 0;
    virtual std::string getParsableString(const std::string& indent, const std::string& indentStep, uint32_t uniqueMark,
                                          bool& hasRecursion);
    virtual std::string getVarType() = 0;
    virtual void removeAllChildren();
    virtual void setTemporaryMarkRecursive(uint32_t mark);
    // What getParsableString answers, written into `out`, which charges it as it grows: the
    // classes print through this one, so that a whole tree prints into one text.
    virtual void printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                               uint32_t uniqueMark, bool& hasRecursion);

    // Conversions.
    CScriptVarPtr toPrimitive();
    CScriptVarPtr toPrimitive_hintString(CScriptExecuteState& state, int radix = 0);
    CScriptVarPtr toPrimitive_hintString(int radix = 0);
    CScriptVarPtr callValueOf(CScriptExecuteState& state);
    CScriptVarPtr callToString(CScriptExecuteState& state, int radix = 0);
    CScriptNumber valueAsNumber();
    CScriptNumber valueAsNumber(CScriptExecuteState& state);
    std::string valueAsString(int radix = 0);
    std::string valueAsString(CScriptExecuteState& state, int radix = 0);
    std::string valueAsStringPlain() { return valueAsString(0); }
    // For primitives only (the result of toPrimitive).
    CScriptNumber toNumber();
    std::string toText(int radix = 0);

    // Properties.
    CScriptPropertyHandle addProperty(const std::string& name, const CScriptVarPtr& value,
                                      int32_t flags = SCRIPTVARLINK_DEFAULT);
    CScriptPropertyHandle setProperty(const std::string& name, const CScriptVarPtr& value,
                                      int32_t flags = SCRIPTVARLINK_DEFAULT);
    CScriptPropertyHandle findOwnProperty(const std::string& name) const;
    CScriptPropertyRef findOwnOrCharacter(const std::string& name);
    CScriptPropertyRef findProperty(const std::string& name);
    CScriptPropertyHandle findInPrototypes(const std::string& name);
    CScriptPropertyHandle findOrAddOwnProperty(const std::string& name);
    CScriptVarPtr findChildValue(const std::string& name);
    bool removeLink(CScriptPropertyHandle& link);
    void setArrayIndex(uint32_t index, const CScriptVarPtr& value);
    CScriptVarPtr getOwnPropertyDescriptor(const std::string& name);
    // Defines or redefines the own property from a descriptor object; answers the text of the
    // first rule it breaks (nothing changed then), or an empty text on success.
    std::string applyPropertyDescriptor(const std::string& name, const CScriptVarPtr& descriptor);
    CScriptVarPtr getIterator(CScriptExecuteState& state, int mode);
    const std::vector<CScriptPropertyLink*>& children() const { return childs; }
    static uint32_t nameToArrayIndex(const std::string& name);
    // The property order: names in byte order first, then array indexes by number.
    static bool nameLess(const std::string& a, const std::string& b);

    // Raises an Error of this type in this value's interpreter: throws it as a CScriptVarPtr.
    [[noreturn]] void throwError(int errorType, const std::string& message);

    CScriptVarPtr self() { return CScriptVarPtr(this); }
    CScriptVar* ref()
    {
        ++refCount;
        return this;
    }
    // At zero the value is destroyed; nested releases are queued by the interpreter, so a
    // long chain of values never recurses on the native stack.
    void unref();
    int32_t getRefCount() const { return refCount; }
    CTinyJS* getContext() const { return context; }
    bool isExtensible() const { return extensible; }
    void setExtensible(bool value) { extensible = value; }
    uint32_t getTemporaryMark() const;
    void setTemporaryMark(uint32_t mark);
    CScriptVar* nextValue() const { return next; }

    // The debugging trace: one line per value reached through enumerable properties, a value
    // met again in the same pass printed with " recursion detected" and not descended into.
    // Values deeper than the interpreter's recursion bound are left out.
    std::string typeFlagsText();
    void traceDump(const std::string& indent, uint32_t pass, const std::string& linkName);
    // A trace in a mark run of its own.
    void traceFromRoot(const std::string& indent, const std::string& linkName);

protected:
    // The block pools of this value's interpreter, for the values it makes (`new (pools()) ...`).
    scriptpool::BlockPools& pools() const;
    // Marks this value at the current level; false when it was marked already.
    bool markSelf(uint32_t mark);
    // Hands a held value to the interpreter's marking queue (no native recursion).
    void queueMark(const CScriptVarPtr& value);
    void queueChildrenMarks();
    void printObjectText(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                         uint32_t uniqueMark, bool& hasRecursion);

    std::vector<CScriptPropertyLink*> childs;
    bool extensible = true;
    CTinyJS* context;

private:
    // Links that move for free when one is inserted or removed before them; more are work.
    static constexpr std::size_t kFreeShift = 64;
    void chargeShift(std::vector<CScriptPropertyLink*>::iterator at);
    std::vector<CScriptPropertyLink*>::iterator lowerBound(const std::string& name);
    std::vector<CScriptPropertyLink*>::const_iterator lowerBound(const std::string& name) const;
    void linkIntoContext();

    int32_t refCount = 0;
    CScriptVar* prev = nullptr;
    CScriptVar* next = nullptr;
    uint32_t temporaryMark[kMarkLevels] = {};
};

inline CScriptVarPtr::CScriptVarPtr(CScriptVar* value) : var(value)
{
    if (var)
        var->ref();
}
inline CScriptVarPtr::CScriptVarPtr(const CScriptVarPtr& other) : var(other.var)
{
    if (var)
        var->ref();
}
inline CScriptVarPtr::~CScriptVarPtr()
{
    if (var)
        var->unref();
}
inline CScriptVarPtr& CScriptVarPtr::operator=(const CScriptVarPtr& other)
{
    if (other.var)
        other.var->ref();
    CScriptVar* old = std::exchange(var, other.var);
    if (old)
        old->unref();
    return *this;
}
inline CScriptVarPtr& CScriptVarPtr::operator=(CScriptVarPtr&& other) noexcept
{
    if (this != &other) {
        CScriptVar* old = std::exchange(var, std::exchange(other.var, nullptr));
        if (old)
            old->unref();
    }
    return *this;
}

inline void CScriptPropertyLink::release()
{
    if (--refCount == 0)
        delete this;
}
inline CScriptPropertyHandle::CScriptPropertyHandle(CScriptPropertyLink* l) : link(l)
{
    if (link)
        link->addRef();
}
inline CScriptPropertyHandle::CScriptPropertyHandle(const CScriptPropertyHandle& other) : link(other.link)
{
    if (link)
        link->addRef();
}
inline CScriptPropertyHandle::~CScriptPropertyHandle()
{
    if (link)
        link->release();
}
inline CScriptPropertyHandle& CScriptPropertyHandle::operator=(const CScriptPropertyHandle& other)
{
    if (other.link)
        other.link->addRef();
    CScriptPropertyLink* old = std::exchange(link, other.link);
    if (old)
        old->release();
    return *this;
}
inline CScriptPropertyHandle& CScriptPropertyHandle::operator=(CScriptPropertyHandle&& other) noexcept
{
    if (this != &other) {
        CScriptPropertyLink* old = std::exchange(link, std::exchange(other.link, nullptr));
        if (old)
            old->release();
    }
    return *this;
}

// Text helpers of the printing.
// quotedString of the text (tokens/tokenkinds.h), written into a text being built.
void appendQuoted(CScriptTextBuilder& out, std::string_view text);
std::string intToString(int32_t value);
std::string uintToString(uint32_t value);
