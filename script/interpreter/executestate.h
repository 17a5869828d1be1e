#pragma once

#include "values/scriptvar.h"

#include <string>

// How a statement sequence ended so far: normal, break, continue, return or throw. One is
// passed down through an evaluation; conversions that can call script code write into it.
class CScriptExecuteState {
public:
    enum Kind { Normal = 0, Break = 1, Continue = 2, Return = 3, Throw = 4 };

    bool isNormal() const { return kind == Normal; }
    bool isThrow() const { return kind == Throw; }
    void set(int newKind, const CScriptVarPtr& newValue)
    {
        kind = newKind;
        value = newValue;
    }
    void set(int newKind, bool clear = true)
    {
        kind = newKind;
        if (clear) {
            value = CScriptVarPtr();
            label.clear();
        }
    }
    void setThrow(const CScriptVarPtr& thrown, const std::string& file, int atLine, int atColumn)
    {
        kind = Throw;
        value = thrown;
        fileName = file;
        line = atLine;
        column = atColumn;
    }

    int kind = Normal;
    CScriptVarPtr value;
    std::string label;
    std::string fileName;
    int line = -1;
    int column = -1;
};
