#pragma once

#include "values/scriptvar.h"

#include <string>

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
    std::string getParsableString(const std::string& indent, const std::string& indentStep, uint32_t uniqueMark,
                                  bool& hasRecursion) override;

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
    CScriptVarPtr clone() override { return new CScriptVarUndefined(*this); }
    bool isUndefined() override { return true; }
    std::string getVarType() override { return "undefined"; }
    CScriptNumber toNumber() override { return CScriptNumber::makeNaN(); }
    std::string toText(int) override { return "undefined"; }
};

class CScriptVarNull : public CScriptVarPrimitive {
public:
    explicit CScriptVarNull(CTinyJS* interpreter);
    CScriptVarNull(const CScriptVarNull& other) = default;
    CScriptVarPtr clone() override { return new CScriptVarNull(*this); }
    bool isNull() override { return true; }
    std::string getVarType() override { return "null"; }
    CScriptNumber toNumber() override { return CScriptNumber(0); }
    std::string toText(int) override { return "null"; }
};

class CScriptVarString : public CScriptVarPrimitive {
public:
    CScriptVarString(CTinyJS* interpreter, std::string text);
    CScriptVarString(const CScriptVarString& other);
    ~CScriptVarString() override;
    CScriptVarPtr clone() override { return new CScriptVarString(*this); }
    bool isString() override { return true; }
    CScriptVarPtr toString(CScriptExecuteState&, int) override { return self(); }
    bool toBoolean() override { return !data.empty(); }
    CScriptVarPtr toObject() override;
    std::string getParsableString(const std::string& indent, const std::string& indentStep, uint32_t uniqueMark,
                                  bool& hasRecursion) override;
    std::string getVarType() override { return "string"; }
    CScriptNumber toNumber() override { return CScriptNumber::parse(data.c_str()); }
    std::string toText(int) override { return data; }

    const std::string& getString() const { return data; }
    std::size_t stringLength() const { return data.size(); }

private:
    std::string data;
};

class CScriptVarNumber : public CScriptVarPrimitive {
public:
    CScriptVarNumber(CTinyJS* interpreter, const CScriptNumber& value);
    CScriptVarNumber(const CScriptVarNumber& other) = default;
    CScriptVarPtr clone() override { return new CScriptVarNumber(*this); }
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
    CScriptVarPtr clone() override { return new CScriptVarBool(*this); }
    bool isBool() override { return true; }
    bool toBoolean() override { return data; }
    CScriptVarPtr toObject() override;
    std::string getVarType() override { return "boolean"; }
    CScriptNumber toNumber() override { return CScriptNumber(data ? 1 : 0); }
    std::string toText(int) override { return data ? "true" : "false"; }

private:
    bool data;
};
