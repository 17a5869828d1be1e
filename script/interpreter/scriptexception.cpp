#include "interpreter/scriptexception.h"

#include "interpreter/tinyjs.h"

namespace {

const char* const kErrorNames[] = {"Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError"};

} // namespace

const char* CScriptException::typeName(int errorType)
{
    return errorType >= 0 && errorType < 6 ? kErrorNames[errorType] : kErrorNames[0];
}

std::string CScriptException::fullText() const
{
    std::string text = std::string(typeName(type)) + ": " + message;
    if (lineNumber >= 0)
        text += " at Line:" + std::to_string(lineNumber + 1);
    if (column >= 0)
        text += " Column:" + std::to_string(column + 1);
    if (!fileName.empty())
        text += " in " + fileName;
    return text;
}

CScriptException* CScriptException::fromErrorValue(const CScriptVarPtr& value)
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
    const std::string name = readText("name", "Error");
    int errorType = 0;
    for (int i = 5; i >= 1; --i)
        if (name == kErrorNames[i]) {
            errorType = i;
            break;
        }
    const std::string message = readText("message", "");
    const std::string fileName = readText("fileName", "");
    const int line = readInt("lineNumber");
    const int column = readInt("column");
    return new CScriptException(errorType, message, fileName, line, column);
}
