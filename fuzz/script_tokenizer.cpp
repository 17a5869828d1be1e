// Script texts as the script engine reads them before running anything: the whole text through
// the tokenizer, which checks its syntax, hoists its declarations and bounds its nesting. A fault
// in the text is a SyntaxError, never a crash or a deep native stack.
#include "fuzztarget.h"

#include "script/runtime/scriptexception.h"
#include "script/tokens/scripttokenizer.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The engine reads a text up to its first NUL, as the script host hands it over.
    const std::string text(Fuzz::Bytes(data, size));
    try {
        CScriptTokenizer tokens(text.c_str(), "fuzz.js");
    } catch (CScriptException* error) {
        error->fullText();
        delete error;
    }
    return 0;
}
