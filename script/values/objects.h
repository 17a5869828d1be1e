#pragma once

#include "runtime/scriptcoroutine.h"
#include "values/scriptvar.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class CScriptException;
class CScriptTokenizer;
class CScriptVarScopeFnc;

// A plain object and the base of every object kind. A wrapper object (made by toObject)
// stores the primitive it wraps.
class CScriptVarObject : public CScriptVar {
public:
    explicit CScriptVarObject(CTinyJS* interpreter);
    CScriptVarObject(CTinyJS* interpreter, const CScriptVarPtr& prototype);
    CScriptVarObject(CTinyJS* interpreter, const CScriptVarPtr& wrapped, const CScriptVarPtr& prototype);
    // A clone keeps the properties but not the wrapped primitive.
    CScriptVarObject(const CScriptVarObject& other) : CScriptVar(other) {}

    CScriptVarPtr clone() override { return new (pools()) CScriptVarObject(*this); }
    bool isObject() override { return true; }
    CScriptVarPtr getRawPrimitive() override { return primitive; }
    CScriptVarPtr toString(CScriptExecuteState& state, int radix = 0) override;
    CScriptVarPtr valueOf(CScriptExecuteState& state) override;
    CScriptVarPtr toObject() override { return self(); }
    void printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                       uint32_t uniqueMark, bool& hasRecursion) override;
    std::string getVarType() override { return "object"; }
    void removeAllChildren() override;
    void setTemporaryMarkRecursive(uint32_t mark) override;

    virtual std::string className() { return "Object"; }

protected:
    CScriptVarPtr primitive;
};

// An object with a class tag of its own ("[object StopIteration]").
class CScriptVarObjectTypeTagged : public CScriptVarObject {
public:
    CScriptVarObjectTypeTagged(CTinyJS* interpreter, const CScriptVarPtr& prototype, std::string tag);
    CScriptVarObjectTypeTagged(const CScriptVarObjectTypeTagged& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarObjectTypeTagged(*this); }
    std::string className() override { return tagName; }

private:
    std::string tagName;
};

// An Error value of one of the six error types.
class CScriptVarError : public CScriptVarObject {
public:
    CScriptVarError(CTinyJS* interpreter, int errorType, const std::string& message, const std::string& fileName,
                    int line, int column);
    CScriptVarError(const CScriptVarError& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarError(*this); }
    bool isError() override { return true; }
    CScriptVarPtr toString(CScriptExecuteState& state, int radix = 0) override;

    // The exception for a thrown script value that leaves the interpreter: the error type its
    // "name" gives, its message, file, line and column.
    static CScriptException* toException(const CScriptVarPtr& thrown);
};

// An array: an object whose "length" follows its highest index.
class CScriptVarArray : public CScriptVarObject {
public:
    explicit CScriptVarArray(CTinyJS* interpreter);
    CScriptVarArray(const CScriptVarArray& other) : CScriptVarObject(other) {}
    CScriptVarPtr clone() override { return new (pools()) CScriptVarArray(*this); }
    bool isArray() override { return true; }
    CScriptVarPtr toString(CScriptExecuteState& state, int radix = 0) override;
    void printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                       uint32_t uniqueMark, bool& hasRecursion) override;

    CScriptVarPtr getArrayIndex(uint32_t index);
    uint32_t getArrayLength() const;
    // The lowest index at or past `from` that holds an element, or kNoIndex.
    uint32_t nextIndexFrom(uint32_t from) const;
    // How many indexes hold an element.
    std::size_t elementCount() const;
    // The least length of a join of `length` elements of which `holes` are missing (each at
    // least "undefined"), with separators of `separator` bytes.
    static std::size_t leastJoinedSize(uint32_t length, std::size_t holes, std::size_t separator);
    // The getter behind "length". Static: it reads its array from "this", since the getter
    // may outlive the array it was made for.
    static void native_Length(CScriptVarScopeFnc& scope, void* userData);

private:
    bool toStringRunning = false;
};

// A regular expression: source and flag letters as given; compiled by the matching natives.
class CScriptVarRegExp : public CScriptVarObject {
public:
    CScriptVarRegExp(CTinyJS* interpreter, std::string source, std::string flags);
    CScriptVarRegExp(const CScriptVarRegExp& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarRegExp(*this); }
    bool isRegExp() override { return true; }
    CScriptVarPtr toString(CScriptExecuteState& state, int radix = 0) override;

    const std::string& getSource() const { return regexp; }
    const std::string& getFlags() const { return flags; }
    int getLastIndex();
    void setLastIndex(int index);
    // Matches input from lastIndex (global or sticky) or 0: in test mode the shared true or
    // false, else the match array or null. Errors are thrown as script values: SyntaxError for
    // a malformed pattern, Error when the match grows too complex or the texts pass the memory cap.
    CScriptVarPtr exec(const std::string& input, bool test = false);

    // Flag getters; static, they read their regular expression from "this".
    static void native_Global(CScriptVarScopeFnc& scope, void* userData);
    static void native_IgnoreCase(CScriptVarScopeFnc& scope, void* userData);
    static void native_Multiline(CScriptVarScopeFnc& scope, void* userData);
    static void native_Sticky(CScriptVarScopeFnc& scope, void* userData);
    static void native_Source(CScriptVarScopeFnc& scope, void* userData);

private:
    std::string regexp;
    std::string flags;
};

// A getter/setter pair stored as a property's value.
class CScriptVarAccessor : public CScriptVarObject {
public:
    explicit CScriptVarAccessor(CTinyJS* interpreter);
    CScriptVarAccessor(CTinyJS* interpreter, const CScriptVarPtr& getter, const CScriptVarPtr& setter);
    CScriptVarAccessor(const CScriptVarAccessor& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarAccessor(*this); }
    bool isAccessor() override { return true; }
    void printParsable(CScriptTextBuilder&, const std::string&, const std::string&, uint32_t, bool&) override {}
    std::string getVarType() override { return "accessor"; }

    CScriptVarPtr getter() const;
    CScriptVarPtr setter() const;
};

// Iterator over an object's keys (mode 1), values (mode 0) or both as [key, value] (mode 2),
// taken as a snapshot of the enumerable own names at creation.
class CScriptVarDefaultIterator : public CScriptVarObject {
public:
    CScriptVarDefaultIterator(CTinyJS* interpreter, const CScriptVarPtr& object, int mode);
    CScriptVarDefaultIterator(const CScriptVarDefaultIterator& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarDefaultIterator(*this); }
    bool isIterator() override { return true; }
    void setTemporaryMarkRecursive(uint32_t mark) override;

    // The "next" native: the next key/value, or StopIteration thrown when done. Static for the
    // same reason as the array's length getter.
    static void native_next(CScriptVarScopeFnc& scope, void* userData);

private:
    void step(CScriptVarScopeFnc& scope);

    int mode;
    CScriptVarPtr object;
    std::vector<std::string> keys;
    std::size_t position = 0;
};

// A generator object: its body runs on a coroutine of its own, in strict alternation with the
// caller, and hands values back and forth through exchangeValue. Used by the interpreter's
// thread only; the body's thread touches it only while the caller waits.
class CScriptVarGenerator : public CScriptVarObject {
public:
    CScriptVarGenerator(CTinyJS* interpreter, const CScriptVarPtr& functionRoot, const CScriptVarPtr& function);
    // A copy is a newborn generator of the same function scope and function.
    CScriptVarGenerator(const CScriptVarGenerator& other);
    ~CScriptVarGenerator() override;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarGenerator(*this); }
    bool isIterator() override { return true; }
    bool isGenerator() override { return true; }
    std::string getVarType() override { return "generator"; }
    void setTemporaryMarkRecursive(uint32_t mark) override;
    void removeAllChildren() override;
    std::string className() override { return "Generator"; }

    // next (send 0) and send (1): runs the body to its next yield and answers the yielded value.
    // Once the body has ended it throws (as a script value) StopIteration or what the body threw.
    CScriptVarPtr resumeWith(int send, const CScriptVarPtr& value);
    // close (doThrow 0) and throw (1): makes the pending yield throw. Answers the value yielded
    // after the body handled it, or nothing once the body has ended.
    CScriptVarPtr finishWith(int doThrow, const CScriptVarPtr& value);
    // Unwinds a suspended body without running script code, ends its thread and finishes the
    // generator. Nothing while the body runs.
    void endBody();

    // The generator's coroutine: its body asks the interpreter to run the generator's function.
    class CCooroutine : public CScriptCoroutine {
    public:
        explicit CCooroutine(CScriptVarGenerator* owner) : generator(owner) {}
        ~CCooroutine() override { shutdown(); }
        int body() override;
        // Stores the final value and marks the generator finished.
        void finish(const CScriptVarPtr& value);
        // Unwinds a suspended body and ends its thread (see CScriptCoroutine::shutdown).
        void takeDown() { shutdown(); }

        CScriptVarGenerator* generator;
    };

    CScriptVarPtr functionRoot;
    CScriptVarPtr function;
    bool finished = false;
    // Set while the body holds the interpreter: resuming it again would wait for itself.
    bool running = false;
    // An engine failure (instruction budget, recursion) that ended the body, for the resuming side.
    std::unique_ptr<CScriptException> bodyFailure;
    // Any other exception that ended the body, rethrown on the resuming side.
    std::exception_ptr bodyException;
    CScriptVarPtr exchangeValue;
    bool throwOnResume = false;
    std::vector<CScriptVarPtr> generatorScopes;

    // The other side's interpreter state while the body runs; the body's scopes while it waits.
    void* callerStackLimit = nullptr;
    void* callerStackFloor = nullptr;
    std::size_t scopeDepth = 0;
    CScriptTokenizer* callerTokens = nullptr;
    bool callerCatchable = false;
    int callerNesting = 0;
    // Whether this generator's thread is on the interpreter's list of live generator threads.
    bool countsThread = false;

    // Last: taken down first, while every other member still exists for the unwinding body.
    CCooroutine coroutine{this};

private:
    // Resumes the body, starting its thread the first time (within the interpreter's cap).
    bool runBody();
    void releaseThreadSlot();
    [[noreturn]] void deliverEnd(const CScriptVarPtr& fallback);
};

// Names of an object's own properties (enumerable ones only when asked), then a wrapped
// string's character indexes, in byte order of the texts.
void collectKeys(CScriptVar* object, std::vector<std::string>& keys, bool enumerableOnly);
