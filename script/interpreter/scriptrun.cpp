#include "interpreter/scriptrun.h"

#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"

#include <memory>

std::string runScriptDescribed(CTinyJS& interpreter, const std::string& text, const std::string& fileName, bool* failed)
{
    if (failed)
        *failed = true;
    try {
        auto tokens = std::make_unique<CScriptTokenizer>(text.c_str(), fileName, 0, 0, interpreter.limits.memoryCap);
        CScriptPropertyHandle result = interpreter.executeStream(*tokens);
        CScriptVarPtr value = result->value;
        if (failed)
            *failed = false;
        return value->getVarType() + ": " + value->valueAsString(0);
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        return owned->fullText();
    } catch (const CScriptVarPtr& thrown) {
        // A conversion of the result that throws in script code.
        std::unique_ptr<CScriptException> owned(CScriptVarError::toException(thrown));
        return owned->fullText();
    }
}
