/*
 * Turns up to two arguments into a RegExp object: both are converted to text, the pattern is
 * compiled once as a trial and the flag letters are checked, all before the object is made.
 */
#include "builtins/regexpbuiltins.h"

#include "builtins/builtinargs.h"
#include "interpreter/tinyjs.h"
#include "runtime/scriptregex.h"

void CScriptRegExpBuiltins::regExp(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* const js = scope.getContext();
    const int count = scope.getArgumentsLength();
    const std::string pattern = count > 0 ? builtinargs::textOf(scope.getArgument(0)) : std::string();
    // The pattern is checked before the flags: a bad pattern is what gets reported.
    if (count > 0) {
        // Compared before the trial compile, so that an oversized pattern is refused without being
        // compiled.
        if (pattern.size() > js->limits.memoryCap)
            scope.throwError(CScriptException::Error, "pattern exceeds the memory cap");
        // The compiled object is dropped at once; it is made for its error, which becomes a script
        // SyntaxError here.
        try {
            const CScriptRegex check(pattern, false);
        } catch (const CScriptRegexError& error) {
            scope.throwError(CScriptException::SyntaxError, error.message());
        }
    }
    const std::string flags = count > 1 ? builtinargs::textOf(scope.getArgument(1)) : std::string();
    for (char letter : flags)
        if (letter != 'g' && letter != 'i' && letter != 'm' && letter != 'y')
            scope.throwError(CScriptException::SyntaxError, std::string("invalid regular expression flag ") + letter);
    scope.returnVariable(new (js->pools()) CScriptVarRegExp(js, pattern, flags));
}
