#pragma once

#include "values/scriptvar.h"

#include <cstddef>
#include <string>
#include <string_view>

// Base of the five primitive classes: never extensible, never changed after construction.
class CScriptVarPrimitive : public CScriptVar {
public:
    CScriptVarPrimitive(CTinyJS* interpreter, const CScriptVarPtr& prototype);
    CScriptVarPrimitive(const CScriptVarPrimitive& other) = default;

    bool isPrimitive() override { return true; }
    CScriptVarPtr getRawPrimitive() override { return self(); }
    CScriptVarPtr toString(CScriptExecuteState& state, int radix = 0) override;
    bool toBoolean() override { return false; }
    CScriptVarPtr toObject() override { return self(); }
    void printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                       uint32_t uniqueMark, bool& hasRecursion) override;

    virtual CScriptNumber toNumber() = 0;
    virtual std::string toText(int radix = 0) = 0;

protected:
    // The wrapper object of a boolean, number or string.
    CScriptVarPtr makeWrapperObject(const CScriptVarPtr& prototype);
};

class CScriptVarUndefined : public CScriptVarPrimitive {
public:
    explicit CScriptVarUndefined(CTinyJS* interpreter);
    CScriptVarUndefined(const CScriptVarUndefined& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarUndefined(*this); }
    bool isUndefined() override { return true; }
    std::string getVarType() override { return "undefined"; }
    CScriptNumber toNumber() override { return CScriptNumber::makeNaN(); }
    std::string toText(int) override { return "undefined"; }
};

class CScriptVarNull : public CScriptVarPrimitive {
public:
    explicit CScriptVarNull(CTinyJS* interpreter);
    CScriptVarNull(const CScriptVarNull& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarNull(*this); }
    bool isNull() override { return true; }
    std::string getVarType() override { return "null"; }
    CScriptNumber toNumber() override { return CScriptNumber(0); }
    std::string toText(int) override { return "null"; }
};

class CScriptStringBuffer;

// A string value. A short or standalone text is its own; a longer one made by joining reads the
// first bytes of a buffer it shares with the values it was made from, so that appending to the
// value that ends a buffer adds bytes behind it instead of copying what is there.
class CScriptVarString : public CScriptVarPrimitive {
public:
    // Texts up to this length are kept in the value itself.
    static constexpr std::size_t kShortText = 15;

    CScriptVarString(CTinyJS* interpreter, std::string text);
    // The first `length` bytes of the buffer, which the value counts.
    CScriptVarString(CTinyJS* interpreter, CScriptStringBuffer* buffer, std::size_t length);
    CScriptVarString(const CScriptVarString& other);
    ~CScriptVarString() override;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarString(*this); }
    bool isString() override { return true; }
    CScriptVarPtr toString(CScriptExecuteState&, int) override { return self(); }
    bool toBoolean() override { return length != 0; }
    CScriptVarPtr toObject() override;
    void printParsable(CScriptTextBuilder& out, const std::string& indent, const std::string& indentStep,
                       uint32_t uniqueMark, bool& hasRecursion) override;
    std::string getVarType() override { return "string"; }
    CScriptNumber toNumber() override;
    // A copy of the text, which counts as work of the run.
    std::string toText(int) override;

    // The text in place: valid while the value lives.
    std::string_view view() const;
    std::size_t stringLength() const { return length; }

    // `left` (this value, whose text is `leftText`, or none) joined with `right`. Appending to
    // the value that ends its buffer writes behind it in place; otherwise the bytes are copied
    // once into storage sized for them (with room to spare when the left side was itself made by
    // appending). Refused before anything is allocated when it would pass the memory cap.
    static CScriptVarPtr concat(CTinyJS& js, CScriptVarString* left, std::string_view leftText, std::string_view right);

private:
    std::string data;
    CScriptStringBuffer* buffer = nullptr;
    std::size_t length = 0;
};

class CScriptVarNumber : public CScriptVarPrimitive {
public:
    CScriptVarNumber(CTinyJS* interpreter, const CScriptNumber& value);
    CScriptVarNumber(const CScriptVarNumber& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarNumber(*this); }
    bool isNaN() override { return data.isNaN(); }
    bool isInt() override { return data.isInt(); }
    int isInfinity() override { return data.isInfinity(); }
    bool isDouble() override { return data.isDouble(); }
    bool isRealNumber() override { return data.isInt() || data.isDouble(); }
    bool isNumber() override { return true; }
    bool toBoolean() override;
    CScriptVarPtr toObject() override;
    std::string getVarType() override { return "number"; }
    CScriptNumber toNumber() override { return data; }
    std::string toText(int radix) override { return data.toString(radix); }

private:
    CScriptNumber data;
};

class CScriptVarBool : public CScriptVarPrimitive {
public:
    CScriptVarBool(CTinyJS* interpreter, bool value);
    CScriptVarBool(const CScriptVarBool& other) = default;
    CScriptVarPtr clone() override { return new (pools()) CScriptVarBool(*this); }
    bool isBool() override { return true; }
    bool toBoolean() override { return data; }
    CScriptVarPtr toObject() override;
    std::string getVarType() override { return "boolean"; }
    CScriptNumber toNumber() override { return CScriptNumber(data ? 1 : 0); }
    std::string toText(int) override { return data ? "true" : "false"; }

private:
    bool data;
};
