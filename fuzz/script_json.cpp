// Texts handed to the script engine's JSON.parse (a firmware script reads a device's answers
// with it): a value or a SyntaxError, and a value that parses writes a text (JSON.stringify) that
// parses to a value writing the same text, unless it holds an array hole or a NaN (printed
// "undefined" and "NaN").
#include "fuzztarget.h"

#include "script/builtins/textbuiltins.h"
#include "script/interpreter/tinyjs.h"
#include "script/library/jsonstringify.h"
#include "script/runtime/scriptexception.h"

#include <memory>
#include <string>

namespace {

CTinyJS& Interpreter()
{
    static CTinyJS interpreter;
    return interpreter;
}

// The written text of the parsed value; false when the text does not parse.
bool ParseAndWrite(const std::string& text, std::string& written)
{
    try {
        const CScriptVarPtr value = CScriptTextBuiltins::parseJsonText(Interpreter(), text);
        written = stringifyValue(value);
        return true;
    } catch (CScriptException* error) {
        delete error;
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string written;
    if (!ParseAndWrite(std::string(Fuzz::Bytes(data, size)), written))
        return 0;
    // A top-level value without a text form (undefined) writes nothing to read back.
    if (written.empty())
        return 0;
    std::string again;
    // JSON.parse reads the language's literals, and JSON.stringify prints values as source text:
    // an array literal's hole prints as undefined, and a number without digits after its exponent
    // ("5e") reads as NaN, which prints as itself. Neither is a JSON text, so JSON.parse refuses
    // them when they come back. (A number past the largest double is refused at once.)
    const bool readable = ParseAndWrite(written, again);
    const bool printsNoJson =
        written.find("undefined") != std::string::npos || written.find("NaN") != std::string::npos;
    Fuzz::Expect(readable || printsNoJson, "JSON.parse refuses what JSON.stringify wrote: " + written);
    Fuzz::Expect(!readable || again == written, "a written value reads back as another: " + written + " then " + again);
    return 0;
}
