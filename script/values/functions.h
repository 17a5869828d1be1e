#pragma once

#include "values/objects.h"

#include <string>
#include <type_traits>
#include <vector>

class CScriptVarScopeFnc;

// A script function; its parsed record (name, parameters, body) is shared and counted.
class CScriptVarFunction : public CScriptVarObject {
public:
    CScriptVarFunction(CTinyJS* interpreter, CScriptTokenDataFnc* data);
    CScriptVarFunction(const CScriptVarFunction& other);
    ~CScriptVarFunction() override;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarFunction(*this); }
    bool isObject() override { return true; }
    bool isFunction() override { return true; }
    CScriptVarPtr toString(CScriptExecuteState& state, int radix = 0) override;
    CScriptTokenDataFnc* getFunctionData() override { return data; }
    void printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                       uint32_t uniqueMark, bool& hasRecursion) override;
    std::string getVarType() override { return "function"; }

    // Holds the new record and sets "length" to its parameter count (flags 0).
    void setFunctionData(CScriptTokenDataFnc* newData);

private:
    CScriptTokenDataFnc* data = nullptr;
};

// A function bound to a this and leading arguments.
class CScriptVarFunctionBounded : public CScriptVarFunction {
public:
    CScriptVarFunctionBounded(const CScriptVarPtr& target, const CScriptVarPtr& boundThis,
                              std::vector<CScriptVarPtr> boundArguments);
    CScriptVarFunctionBounded(const CScriptVarFunctionBounded& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarFunctionBounded(*this); }
    bool isBounded() override { return true; }
    void setTemporaryMarkRecursive(uint32_t mark) override;
    void removeAllChildren() override;

    CScriptVarPtr boundFunction;
    CScriptVarPtr boundThis;
    std::vector<CScriptVarPtr> boundArguments;

private:
    static CScriptTokenDataFnc* namedRecord(const CScriptVarPtr& target);
};

// Base of the functions written in C++: the body reads its arguments from the call's scope
// and leaves its result there as "return".
class CScriptVarFunctionNative : public CScriptVarFunction {
public:
    CScriptVarFunctionNative(CTinyJS* interpreter, void* userData, const char* name);
    CScriptVarFunctionNative(const CScriptVarFunctionNative& other) = default;

protected:
    // The marking of a native that holds one more value than its properties.
    void markWithHeld(uint32_t mark, const CScriptVarPtr& held);

public:
    bool isNative() override { return true; }
    std::string className() override { return "Object"; }
    virtual void callNative(CScriptVarScopeFnc& scope) = 0;

protected:
    void* jsUserData;
};

using JSCallback = void (*)(CScriptVarScopeFnc& scope, void* userData);

class CScriptVarFunctionNativeCallback : public CScriptVarFunctionNative {
public:
    CScriptVarFunctionNativeCallback(CTinyJS* interpreter, JSCallback callback, void* userData,
                                     const char* name = nullptr)
        : CScriptVarFunctionNative(interpreter, userData, name),
          jsCallback(callback)
    {}
    CScriptVarFunctionNativeCallback(const CScriptVarFunctionNativeCallback& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarFunctionNativeCallback(*this); }
    void callNative(CScriptVarScopeFnc& scope) override { jsCallback(scope, jsUserData); }

private:
    JSCallback jsCallback;
};

template <typename T>
class CScriptVarFunctionNativeClass : public CScriptVarFunctionNative {
public:
    using Member = void (T::*)(CScriptVarScopeFnc& scope, void* userData);
    CScriptVarFunctionNativeClass(CTinyJS* interpreter, T* object, Member member, void* userData,
                                  const char* name = nullptr)
        : CScriptVarFunctionNative(interpreter, userData, name),
          classPtr(object),
          classFnc(member)
    {
        // A value's member native keeps its value alive (a getter may outlive its regexp);
        // the cycle pass breaks the loop when the value also holds the native.
        if constexpr (holdsValue)
            heldObject = CScriptVarPtr(object);
    }
    CScriptVarFunctionNativeClass(const CScriptVarFunctionNativeClass& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarFunctionNativeClass(*this); }
    void callNative(CScriptVarScopeFnc& scope) override
    {
        if constexpr (holdsValue) {
            if (!heldObject)
                throwError(0, "native function called after its object was released");
        }
        (classPtr->*classFnc)(scope, jsUserData);
    }
    void setTemporaryMarkRecursive(uint32_t mark) override
    {
        if constexpr (holdsValue) {
            markWithHeld(mark, heldObject);
        } else {
            CScriptVarFunctionNative::setTemporaryMarkRecursive(mark);
        }
    }
    void removeAllChildren() override
    {
        CScriptVarFunctionNative::removeAllChildren();
        if constexpr (holdsValue)
            heldObject = CScriptVarPtr();
    }

private:
    static constexpr bool holdsValue = std::is_base_of_v<CScriptVar, T>;
    T* classPtr;
    Member classFnc;
    CScriptVarPtr heldObject;
};

// A scope: the root scope is a plain CScriptVarScope. Scopes are no objects to scripts.
class CScriptVarScope : public CScriptVarObject {
public:
    CScriptVarScope(CTinyJS* interpreter, const CScriptVarPtr& prototype);
    CScriptVarPtr clone() override { return CScriptVarPtr(); }
    bool isObject() override { return false; }
    virtual CScriptVarPtr varScope() { return self(); }
    virtual CScriptVarPtr letScope() { return self(); }
    virtual CScriptPropertyRef lookupName(const std::string& name);
    virtual CScriptVarPtr parentScope() { return CScriptVarPtr(); }
};

// The scope of one function call: arguments, "this", "arguments" and the native's "return".
class CScriptVarScopeFnc : public CScriptVarScope {
public:
    CScriptVarScopeFnc(CTinyJS* interpreter, const CScriptVarPtr& closure);
    CScriptPropertyRef lookupName(const std::string& name) override;

    // Element index of "arguments", or undefined.
    CScriptVarPtr getArgument(int index);
    int getArgumentsLength();
    void returnVariable(const CScriptVarPtr& value) { setProperty("return", value); }

    CScriptPropertyHandle closure;
};

// A block scope; while its initialisers run it is skipped by name lookup.
class CScriptVarScopeLet : public CScriptVarScope {
public:
    explicit CScriptVarScopeLet(const CScriptVarPtr& parent);
    CScriptVarPtr varScope() override;
    CScriptPropertyRef lookupName(const std::string& name) override;
    CScriptVarPtr parentScope() override;

    CScriptPropertyHandle parent;
    bool initializing = false;
};

// The scope of a with statement.
class CScriptVarScopeWith : public CScriptVarScopeLet {
public:
    CScriptVarScopeWith(const CScriptVarPtr& parent, const CScriptVarPtr& with);
    CScriptVarPtr letScope() override;
    CScriptPropertyRef lookupName(const std::string& name) override;

    CScriptPropertyHandle with;
};
