// Texts handed to the script engine's JSON.parse (a firmware script reads a device's answers
// with it): a value or a SyntaxError, and a value that parses writes a text (JSON.stringify) that
// parses to a value writing the same text, unless it holds an array hole (printed "undefined").
#include "fuzztarget.h"

#include "script/builtins/textbuiltins.h"
#include "script/interpreter/scriptexception.h"
#include "script/interpreter/tinyjs.h"
#include "script/library/jsonstringify.h"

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
    // The language's array literals, which JSON.parse reads, may hold holes, and the engine prints
    // a hole as the script would write it: undefined, which JSON.parse then refuses.
    const bool readable = ParseAndWrite(written, again);
    Fuzz::Expect(readable || written.find("undefined") != std::string::npos,
                 "JSON.parse refuses what JSON.stringify wrote: " + written);
    Fuzz::Expect(!readable || again == written, "a written value reads back as another: " + written + " then " + again);
    return 0;
}
