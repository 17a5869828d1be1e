/*
 * Builds the host-facing text of a script error and maps error type numbers to names and back
 * through one table, whose order has to match the Type enum.
 */
#include "runtime/scriptexception.h"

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
    // Lines and columns count from 0 inside and from 1 in the text; a negative one is unknown and
    // left out.
    if (lineNumber >= 0)
        text += " at Line:" + std::to_string(lineNumber + 1);
    if (column >= 0)
        text += " Column:" + std::to_string(column + 1);
    if (!fileName.empty())
        text += " in " + fileName;
    return text;
}

int CScriptException::typeOfName(const std::string& name)
{
    for (int i = 5; i >= 1; --i)
        if (name == kErrorNames[i])
            return i;
    return Error;
}
