/*
 * Implements the script's string methods, charToInt, and test and exec of RegExp. A string native
 * gets its text from thisString and its parameters by name, works on its own std::string copy and
 * hands back the result with returnVariable. The methods in the table of registerNatives are bound
 * twice with one callback, on the prototype and as a static twin whose first parameter is named
 * "this"; where the argument count matters, bit 0 of the mode tells them apart. Pattern methods
 * read their argument with patternArgument and search through findPattern, findText or the
 * RegExp's own exec. chargeSearch and checkMemoryCap book the work and bytes of the loops.
 */
#include "library/stringlibrary.h"

#include "library/libraryarguments.h"
#include "runtime/scriptregex.h"
#include "values/stringbuffer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Strings are byte strings: every position, length and character here is a byte.

namespace {

using scriptlibrary::checkMemoryCap;
using scriptlibrary::integerArgument;
using scriptlibrary::kElementCost;
using scriptlibrary::textArgument;

// The pointer value is itself the mode, a small signed integer, and must not be dereferenced.
intptr_t modeOf(void* userData)
{
    return reinterpret_cast<intptr_t>(userData);
}

// The same lookup serves a method and its static twin, since the twin declares a parameter named
// "this". Undefined and null raise TypeError; other values are converted, so the number 12 is
// treated as "12".
std::string thisString(CScriptVarScopeFnc& scope)
{
    CScriptVarPtr value = scope.findChildValue("this");
    if (value->isUndefined() || value->isNull())
        scope.throwError(CScriptException::TypeError, "can't convert undefined to object");
    return value->valueAsString(0);
}

// Arguments after the string itself: a static twin gets the string as its first argument.
int argumentsBesidesString(CScriptVarScopeFnc& scope, intptr_t mode)
{
    // String.slice("abc", 1) has two arguments and "abc".slice(1) one; both count as 1 here.
    return scope.getArgumentsLength() - ((mode & 1) ? 1 : 0);
}

void returnString(CScriptVarScopeFnc& scope, const std::string& text)
{
    scope.returnVariable(scope.getContext()->makeString(text));
}

// The value has to fit an int32, as the cast does not check. Callers pass byte positions, -1 for
// not found, or small codes.
void returnInt(CScriptVarScopeFnc& scope, int64_t value)
{
    scope.returnVariable(scope.getContext()->makeInt(static_cast<int32_t>(value)));
}

// Works on plain ASCII without asking the locale; bytes from 128 up, such as those of UTF-8
// sequences, pass unchanged.
char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ---- patterns ----

struct PatternArgument {
    // The source of a RegExp argument, or the text of any other value.
    std::string pattern;
    bool global = false;
    bool ignoreCase = false;
    bool sticky = false;
    // Null unless the argument was a RegExp. replace and split choose by it between a compiled
    // pattern and a plain text search.
    CScriptVarPtr regexp;
};

bool hasLetter(const std::string& text, char letter)
{
    return text.find(letter) != std::string::npos;
}

// Reads a pattern parameter in either form. A RegExp brings its own flags and the flags parameter
// is then ignored; otherwise the value's text is the pattern and the flags come from the parameter
// named flagsName. With emptyWhenUndefined an undefined pattern becomes the empty one, without it
// undefined is converted to text like other values. A null flagsName means that the native has no
// flags parameter, as in split.
PatternArgument patternArgument(CScriptVarScopeFnc& scope, const char* name, bool emptyWhenUndefined,
                                const char* flagsName)
{
    PatternArgument out;
    CScriptVarPtr value = scope.findChildValue(name);
    if (value->isRegExp()) {
        auto* regexp = value.as<CScriptVarRegExp>();
        out.pattern = regexp->getSource();
        out.global = hasLetter(regexp->getFlags(), 'g');
        out.ignoreCase = hasLetter(regexp->getFlags(), 'i');
        out.sticky = hasLetter(regexp->getFlags(), 'y');
        out.regexp = value;
        return out;
    }
    if (!(emptyWhenUndefined && value->isUndefined()))
        out.pattern = value->valueAsString(0);
    if (flagsName) {
        CScriptVarPtr flags = scope.findChildValue(flagsName);
        if (!flags->isUndefined()) {
            const std::string letters = flags->valueAsString(0);
            // Each letter is checked before a flag is set, so one unknown letter raises
            // SyntaxError. Repeated letters do no harm: "gg" acts as "g".
            for (char c : letters)
                if (!hasLetter("gimy", c))
                    scope.throwError(CScriptException::SyntaxError,
                                     std::string("invalid regular expression flag ") + c);
            out.global = hasLetter(letters, 'g');
            out.ignoreCase = hasLetter(letters, 'i');
            out.sticky = hasLetter(letters, 'y');
        }
    }
    return out;
}

// The library's failure as a script error: its text (or "Unknown exception"), " - ", the code's text.
[[noreturn]] void regexFailure(CScriptVarScopeFnc& scope, const CScriptRegexError& e, int type)
{
    const std::string library = e.libraryText.empty() ? std::string("Unknown exception") : e.libraryText;
    scope.throwError(type, library + " - " + regexErrorDescription(e.code));
}

// Compiles for one call of a native; the caller owns the result. The pattern's size goes to the
// memory check first, before the library builds anything from it. A pattern the library rejects
// becomes a SyntaxError, and since regexFailure does not return, the catch needs no return value.
std::unique_ptr<CScriptRegex> compilePattern(CScriptVarScopeFnc& scope, const PatternArgument& argument)
{
    checkMemoryCap(scope, argument.pattern.size());
    try {
        return std::make_unique<CScriptRegex>(argument.pattern, argument.ignoreCase);
    } catch (const CScriptRegexError& e) {
        regexFailure(scope, e, CScriptException::SyntaxError);
    }
}

// Searches from start and turns a failure of the library into a script error of failureType:
// replace passes Error, while match, search and split pass SyntaxError. With sticky the match must
// begin at start itself, and nonEmpty refuses a match of length zero. The fields of match may be
// relied on only when the result is true.
bool findPattern(CScriptVarScopeFnc& scope, const CScriptRegex& regex, const std::string& subject, std::size_t start,
                 bool sticky, CScriptRegex::Match& match, int failureType, bool nonEmpty = false)
{
    try {
        return regex.search(subject, start, sticky, match, nonEmpty);
    } catch (const CScriptRegexError& e) {
        regexFailure(scope, e, failureType);
    }
}

// The plain-text search: ASCII letters compare case-blind with ignoreCase; nothing is found
// once start has reached the end.
bool findText(const std::string& subject, const std::string& pattern, std::size_t start, bool ignoreCase, bool sticky,
              std::size_t& begin, std::size_t& end)
{
    // The first test protects the subtraction: with start below the size, subject.size() - start
    // cannot wrap. It also means that an empty subject has no match, not even for an empty
    // pattern.
    if (start >= subject.size() || pattern.size() > subject.size() - start)
        return false;
    auto equal = [ignoreCase](char a, char b) { return ignoreCase ? upperAscii(a) == upperAscii(b) : a == b; };
    const auto from = subject.begin() + static_cast<std::ptrdiff_t>(start);
    if (sticky) {
        // std::equal reads pattern.size() bytes from `from`; the length test above guarantees they
        // exist.
        if (!std::equal(pattern.begin(), pattern.end(), from, equal))
            return false;
        begin = start;
    } else {
        // An empty pattern is found at once at `from`, so begin equals end equals start. Callers
        // must then move on themselves.
        const auto found = std::search(from, subject.end(), pattern.begin(), pattern.end(), equal);
        if (found == subject.end() && !pattern.empty())
            return false;
        begin = static_cast<std::size_t>(found - subject.begin());
    }
    end = begin + pattern.size();
    return true;
}

// A search that ends at `found`, from `from`, reads the bytes between: work of the run.
void chargeSearch(CScriptVarScopeFnc& scope, std::size_t from, std::size_t found)
{
    // Each search costs one unit of work plus the bytes it passed over. After a failed search
    // callers give the end of the text, since it was read to there. The comparison keeps the
    // unsigned difference from wrapping.
    CTinyJS* js = scope.getContext();
    js->chargeWork(1);
    js->chargeBytes(found > from ? found - from : 0);
}

// ---- characters ----

void stringCharAt(CScriptVarScopeFnc& scope, void*)
{
    const std::string text = thisString(scope);
    const int32_t p = integerArgument(scope, "pos");
    // Positions outside the text give the empty string: for "abc", 1 gives "b" while 3 and -1 give
    // "".
    returnString(scope, p < 0 || static_cast<std::size_t>(p) >= text.size() ? std::string() : text.substr(p, 1));
}

// The byte goes through unsigned char, so the result is 0 to 255: byte 0xE9 gives 233. Outside the
// text the answer is NaN, where charAt gives the empty string.
void stringCharCodeAt(CScriptVarScopeFnc& scope, void*)
{
    const std::string text = thisString(scope);
    const int32_t p = integerArgument(scope, "pos");
    if (p < 0 || static_cast<std::size_t>(p) >= text.size())
        scope.returnVariable(scope.getContext()->constNaN);
    else
        returnInt(scope, static_cast<unsigned char>(text[static_cast<std::size_t>(p)]));
}

void stringFromCharCode(CScriptVarScopeFnc& scope, void*)
{
    // Only the low eight bits count: 321 gives 65, the letter "A".
    const char c = static_cast<char>(integerArgument(scope, "char") & 0xFF);
    // Code 0 gives an empty string, not a string holding a zero byte, so 256 does too.
    returnString(scope, c ? std::string(1, c) : std::string());
}

// The first byte is read as signed, unlike in charCodeAt: 0xE9 gives -23 here. An empty text gives
// 0.
void charToInt(CScriptVarScopeFnc& scope, void*)
{
    const std::string text = textArgument(scope, "ch");
    returnInt(scope, text.empty() ? 0 : static_cast<int8_t>(text[0]));
}

// ---- joining and comparing ----

void stringConcat(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptTextBuilder text(*scope.getContext());
    text.append(thisString(scope));
    // In the static twin argument 0 is the string itself, already appended above, so the loop
    // starts at 1.
    const int first = (modeOf(userData) & 1) ? 1 : 0;
    for (int i = first; i < scope.getArgumentsLength(); ++i)
        text.append(scope.getArgument(i)->valueAsString(0));
    scope.returnVariable(text.makeString());
}

void stringLocaleCompare(CScriptVarScopeFnc& scope, void*)
{
    // Compares byte by byte without a locale, so "Z" comes before "a". compare may return any
    // magnitude, hence the reduction to -1, 0 or 1.
    const int order = thisString(scope).compare(textArgument(scope, "compareString"));
    returnInt(scope, order < 0 ? -1 : order > 0 ? 1 : 0);
}

// An escape takes up to four bytes; the bound counts every byte that may need one as four.
void stringQuote(CScriptVarScopeFnc& scope, void*)
{
    const std::string text = thisString(scope);
    // Starts at 2 for the surrounding quotation marks. The text a" has one plain byte and one to
    // escape, so its bound is 2 + 1 + 4 = 7.
    std::size_t bound = 2;
    for (const char c : text)
        bound += c >= 32 && c < 127 && c != '"' && c != '\\' ? 1 : 4;
    CScriptTextBuilder quoted(*scope.getContext());
    quoted.reserve(bound);
    appendQuoted(quoted, text);
    scope.returnVariable(quoted.makeString());
}

// ---- searching ----

// indexOf (mode 0) and lastIndexOf (mode -1).
void stringIndexOf(CScriptVarScopeFnc& scope, void* userData)
{
    const bool last = modeOf(userData) == -1;
    const std::string text = thisString(scope);
    const std::string search = textArgument(scope, "search");
    const CScriptNumber pos = scope.findChildValue("pos")->valueAsNumber();
    const std::size_t n = text.size();
    const std::size_t m = search.size();
    constexpr std::size_t unlimited = SIZE_MAX;
    std::size_t c = 0;
    // A position that is no number means the whole text: indexOf starts at the front, lastIndexOf
    // at the back. Infinity is handled apart because integerOf would turn it into 0.
    if (pos.isNaN())
        c = last ? unlimited : 0;
    else if (pos.sign() < 0)
        c = 0;
    else if (pos.isInfinity())
        c = unlimited;
    else
        c = static_cast<std::size_t>(std::max<int32_t>(0, scriptlibrary::integerOf(pos)));
    if (!last) {
        // The first half keeps n - m from wrapping. Beyond n - m the search text no longer fits:
        // looking for "c" in "abc" from 3 fails, since 3 > 2.
        if (m > n || c > n - m) {
            returnInt(scope, -1);
            return;
        }
        const std::size_t found = text.find(search, c);
        returnInt(scope, found == std::string::npos ? -1 : static_cast<int64_t>(found));
        return;
    }
    if (m > n) {
        returnInt(scope, -1);
        return;
    }
    // rfind takes the last allowed starting position. In "abcabc" the search for "abc" with pos 2
    // starts at min(2, 3) and finds 0; without pos it starts at 3 and finds 3.
    const std::size_t found = text.rfind(search, std::min(c, n - m));
    returnInt(scope, found == std::string::npos ? -1 : static_cast<int64_t>(found));
}

void stringSearch(CScriptVarScopeFnc& scope, void*)
{
    const std::string text = thisString(scope);
    const PatternArgument argument = patternArgument(scope, "regexp", true, "flags");
    // The pattern is compiled even when it came as plain text, so "a.c" acts as an expression
    // here, while replace and split look for those very characters.
    const auto regex = compilePattern(scope, argument);
    checkMemoryCap(scope, text.size() + argument.pattern.size());
    CScriptRegex::Match match;
    const bool found = findPattern(scope, *regex, text, 0, argument.sticky, match, CScriptException::SyntaxError);
    returnInt(scope, found ? static_cast<int64_t>(match.begin) : -1);
}

// Without the global flag the answer is that of RegExp exec for one match. With it the loop
// collects the text of each match in an array, without the groups, and returns null when there was
// none.
void stringMatch(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* js = scope.getContext();
    const std::string text = thisString(scope);
    const PatternArgument argument = patternArgument(scope, "regexp", true, "flags");
    if (!argument.global) {
        CScriptVarPtr regexp = argument.regexp;
        // A pattern given as text is wrapped in a new RegExp so that both forms go through the
        // same exec. patternArgument has already checked the flags by then.
        if (!regexp) {
            CScriptVarPtr flags = scope.findChildValue("flags");
            regexp = new (js->pools())
                CScriptVarRegExp(js, argument.pattern, flags->isUndefined() ? std::string() : flags->valueAsString(0));
        }
        scope.returnVariable(regexp.as<CScriptVarRegExp>()->exec(text));
        return;
    }
    const auto regex = compilePattern(scope, argument);
    CScriptVarPtr result = js->makeArray();
    uint32_t count = 0;
    // Running total of the text, the pieces and a fixed cost for each element. It is tested before
    // each element is made, so an oversized result stops part way.
    std::size_t bytes = text.size();
    std::size_t start = 0;
    std::size_t lastBegin = 0;
    CScriptRegex::Match match;
    // The end position is still searched, because an empty match may lie there.
    while (start <= text.size() &&
           findPattern(scope, *regex, text, start, argument.sticky, match, CScriptException::SyntaxError)) {
        chargeSearch(scope, start, match.end);
        const std::size_t length = match.end - match.begin;
        bytes += length + kElementCost;
        checkMemoryCap(scope, bytes);
        result->setArrayIndex(count++, js->makeString(text.substr(match.begin, length)));
        lastBegin = match.begin;
        // An empty pattern yields one empty match and no more.
        if (argument.pattern.empty())
            break;
        if (length == 0) {
            if (match.begin >= text.size())
                break;
            start = match.begin + 1;
        } else {
            start = match.end;
        }
    }
    if (count == 0) {
        scope.returnVariable(js->constNull);
        return;
    }
    // input and index are added after the elements; index is the start of the last match, 3 in the
    // example above, not of the first.
    result->addProperty("input", js->makeString(text));
    result->addProperty("index", js->makeInt(static_cast<int32_t>(lastBegin)));
    scope.returnVariable(result);
}

// "$" forms in a replacement: $$, $&, $` (since the previous match), $' and $n or $nn.
void expandReplacement(CScriptTextBuilder& out, std::string_view replacement, std::string_view subject,
                       const CScriptRegex::Match& match, std::size_t previousEnd)
{
    // used is the number of replacement bytes consumed in this round. A "$" at the very end sees
    // '\0' as next and is copied as it is.
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
        std::size_t used = 1;
        if (c != '$') {
            out.append(c);
        } else if (next == '$') {
            out.append('$');
            used = 2;
        } else if (next == '&') {
            out.append(match.groups[0]);
            used = 2;
        } else if (next == '`') {
            // Starts at the end of the previous match, not at the start of the text. For /-/g on
            // "a-b-c" the form gives "a" at the first match and "b" at the second.
            out.append(subject.substr(previousEnd, match.begin - previousEnd));
            used = 2;
        } else if (next == '\'') {
            out.append(subject.substr(match.end));
            used = 2;
        } else if (next >= '0' && next <= '9') {
            std::size_t number = static_cast<std::size_t>(next - '0');
            used = 2;
            // A second digit is always taken along. With three groups $12 asks for group 12 and
            // adds nothing; it does not fall back to group 1 followed by "2".
            if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
                number = number * 10 + static_cast<std::size_t>(replacement[i + 2] - '0');
                used = 3;
            }
            // $0 and $00 name no group and are copied literally. groups[0] is the whole match, so
            // valid numbers are those below groups.size().
            if (number == 0)
                out.append(replacement.substr(i, used));
            else if (number < match.groups.size())
                out.append(match.groups[number]);
        } else {
            // Only the "$" is consumed; the byte after it is handled in the next round.
            out.append('$');
        }
        // The loop adds the remaining 1 itself.
        i += used - 1;
    }
}

// `length` bytes of `text` from `from` on, cut at its end.
void appendPart(CScriptTextBuilder& out, std::string_view text, std::size_t from, std::size_t length)
{
    // substr throws when its start lies beyond the end, so the start is clipped first. Comparing
    // the length with what remains avoids the sum from + length, which could overflow when callers
    // pass text.size() to mean the rest.
    const std::size_t start = std::min(from, text.size());
    out.append(text.substr(start, std::min(length, text.size() - start)));
}

// A RegExp with a replacement text: one pass that expands "$" forms per match. After an empty
// match the same position may still give a non-empty one; otherwise the search moves on a byte.
CScriptVarPtr replaceByRegExp(CScriptVarScopeFnc& scope, const std::string& text, const PatternArgument& argument,
                              const std::string& replacement)
{
    const auto regex = compilePattern(scope, argument);
    CScriptTextBuilder out(*scope.getContext());
    // position is where copying and searching continue; previousEnd is the end of the last match
    // and serves only the "$`" form. They part when a byte is skipped after an empty match.
    std::size_t position = 0;
    std::size_t previousEnd = 0;
    bool afterEmpty = false;
    CScriptRegex::Match match;
    while (position <= text.size()) {
        bool found = false;
        if (afterEmpty) {
            // Sticky and nonEmpty together ask for a match of at least one byte exactly here.
            // Without nonEmpty the empty match just handled would come back without end.
            found = findPattern(scope, *regex, text, position, true, match, CScriptException::Error, true);
            if (!found) {
                if (position >= text.size() || argument.sticky)
                    break;
                appendPart(out, text, position, 1);
                ++position;
            }
        }
        if (!found)
            found = findPattern(scope, *regex, text, position, argument.sticky, match, CScriptException::Error);
        // Charged before the break, so that a search without a match is paid for as well.
        chargeSearch(scope, position, found ? match.end : text.size());
        if (!found)
            break;
        appendPart(out, text, position, match.begin - position);
        expandReplacement(out, replacement, text, match, previousEnd);
        previousEnd = match.end;
        position = match.end;
        afterEmpty = match.begin == match.end;
        if (!argument.global)
            break;
    }
    appendPart(out, text, position, text.size());
    return out.makeString();
}

// A RegExp with a replacement text goes to replaceByRegExp. This loop serves the rest: a text
// pattern, or a function as replacement. It copies the text between matches, adds the replacement
// for each match and appends the tail at the end.
void stringReplace(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* js = scope.getContext();
    const std::string text = thisString(scope);
    const PatternArgument argument = patternArgument(scope, "substr", false, "flags");
    CScriptVarPtr newsubstr = scope.findChildValue("newsubstr");
    const bool callback = newsubstr->isFunction();
    if (argument.regexp && !callback) {
        scope.returnVariable(replaceByRegExp(scope, text, argument, newsubstr->valueAsString(0)));
        return;
    }
    // Reached with a text only when the pattern is text too. This replacement is inserted as it
    // stands, without expanding "$" forms.
    const std::string replacement = callback ? std::string() : newsubstr->valueAsString(0);
    std::unique_ptr<CScriptRegex> regex;
    if (argument.regexp)
        regex = compilePattern(scope, argument);
    // An empty pattern is replaced once, even with the global flag.
    const bool replaceAll = argument.global && !argument.pattern.empty();
    CScriptTextBuilder out(*js);
    std::size_t position = 0;
    while (position <= text.size()) {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool found = false;
        if (regex) {
            // Lives for one round only; this path uses begin and end and ignores the groups.
            CScriptRegex::Match match;
            found = findPattern(scope, *regex, text, position, argument.sticky, match, CScriptException::Error);
            begin = match.begin;
            end = match.end;
        } else {
            found = findText(text, argument.pattern, position, argument.ignoreCase, argument.sticky, begin, end);
        }
        chargeSearch(scope, position, found ? end : text.size());
        if (!found)
            break;
        appendPart(out, text, position, begin - position);
        if (callback) {
            // The function receives the matched text as its only argument, and its result is
            // converted to a string. The loop reads its own copy of the text, so nothing the
            // function does to script variables can move the positions.
            CScriptVarPtr matched = js->makeString(text.substr(begin, end - begin));
            CScriptVarPtr result = js->callFunctionOrThrow(newsubstr, {matched}, scope.self());
            out.append(result->valueAsString(0));
        } else {
            out.append(replacement);
        }
        position = end;
        // After an empty match one byte is copied and passed over, since searching again at the
        // same place would not advance. At the end of the text there is no byte left to pass.
        if (begin == end) {
            if (begin >= text.size())
                break;
            appendPart(out, text, begin, 1);
            position = begin + 1;
        }
        if (!replaceAll)
            break;
    }
    appendPart(out, text, position, text.size());
    scope.returnVariable(out.makeString());
}

// Cuts the text at each separator into an array. Undefined separators, empty separators and the
// general search are handled in that order, because patternArgument gives the first two the same
// empty pattern.
void stringSplit(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* js = scope.getContext();
    const std::string text = thisString(scope);
    const PatternArgument argument = patternArgument(scope, "separator", true, nullptr);
    CScriptVarPtr limitValue = scope.findChildValue("limit");
    const int64_t limit =
        limitValue->isUndefined() ? 2147483647 : scriptlibrary::integerOf(limitValue->valueAsNumber());
    CScriptVarPtr result = js->makeArray();
    // The array is handed over before it is filled, so each return below leaves a complete answer.
    scope.returnVariable(result);
    if (limit == 0)
        return;
    // The whole text becomes the only element. Since this comes before the empty separator,
    // splitting an empty text gives one empty string rather than an empty array.
    if (text.empty() || scope.findChildValue("separator")->isUndefined()) {
        result->setArrayIndex(0, js->makeString(text));
        return;
    }
    // An empty separator gives one element per byte, up to the limit: "abc" with limit 2 gives "a"
    // and "b". The count is known beforehand, so the memory is checked once for all elements.
    if (argument.pattern.empty()) {
        const std::size_t count = limit < 0 ? 0 : std::min<std::size_t>(text.size(), static_cast<std::size_t>(limit));
        checkMemoryCap(scope, count * kElementCost);
        for (std::size_t i = 0; i < count; ++i)
            result->setArrayIndex(static_cast<uint32_t>(i), js->makeString(text.substr(i, 1)));
        return;
    }
    std::unique_ptr<CScriptRegex> regex;
    if (argument.regexp)
        regex = compilePattern(scope, argument);
    uint32_t count = 0;
    std::size_t bytes = 0;
    // Adds one element after checking the running total against the cap, and returns true when
    // split has to stop because the limit is reached.
    auto add = [&](const CScriptVarPtr& value, std::size_t size) {
        bytes += size + kElementCost;
        checkMemoryCap(scope, bytes);
        result->setArrayIndex(count++, value);
        return limit < 0 || count >= limit;
    };
    // pieceStart is the beginning of the piece being collected, searchFrom the place to look next.
    // They differ only after an empty match at the start of a piece.
    std::size_t pieceStart = 0;
    std::size_t searchFrom = 0;
    while (searchFrom <= text.size()) {
        std::size_t begin = 0;
        std::size_t end = 0;
        CScriptRegex::Match match;
        bool found = false;
        if (regex) {
            found = findPattern(scope, *regex, text, searchFrom, argument.sticky, match, CScriptException::SyntaxError);
            begin = match.begin;
            end = match.end;
        } else {
            // A text separator is compared exactly, as split has no flags parameter.
            found = findText(text, argument.pattern, searchFrom, false, false, begin, end);
        }
        chargeSearch(scope, searchFrom, found ? end : text.size());
        if (!found)
            break;
        if (begin == end) {
            // An empty match gives no piece at the piece start nor at the end; the search
            // moves on a byte so that it ends.
            if (begin >= text.size())
                break;
            if (begin == pieceStart) {
                searchFrom = begin + 1;
                continue;
            }
        }
        if (add(js->makeString(text.substr(pieceStart, begin - pieceStart)), begin - pieceStart))
            return;
        // Captured groups go between the pieces and count toward the limit: /(\d)/ on "a1b" gives
        // "a", "1", "b". A group that took no part is added as undefined, so the positions stay
        // regular.
        for (std::size_t g = 1; g < match.groups.size(); ++g) {
            CScriptVarPtr group = match.participated[g] ? js->makeString(match.groups[g]) : js->constUndefined;
            if (add(group, match.groups[g].size()))
                return;
        }
        pieceStart = end;
        searchFrom = end;
    }
    // The rest after the last separator is added even when empty, so "a,b," gives "a", "b" and "".
    add(js->makeString(text.substr(pieceStart)), text.size() - pieceStart);
}

// ---- slicing ----

// slice (bit 1 clear) and substring (bit 1 set); bit 0 marks the static twin.
void stringSlice(CScriptVarScopeFnc& scope, void* userData)
{
    const intptr_t mode = modeOf(userData);
    const std::string text = thisString(scope);
    const int64_t n = static_cast<int64_t>(text.size());
    // Held as int64_t so that adding or swapping positions cannot overflow.
    int64_t c = integerArgument(scope, "start");
    // The number of arguments decides, not the value: an end that is passed but undefined is
    // converted like any other.
    int64_t end = argumentsBesidesString(scope, mode) >= 2 ? integerArgument(scope, "end") : n;
    // substring puts its bounds in order, so (4, 1) on "abcdef" takes bytes 1 to 3, "bcd". slice
    // counts negative positions from the end instead: (-3, -1) becomes 3 and 5 and gives "de".
    if (mode & 2) {
        if (end < c)
            std::swap(c, end);
    } else {
        if (c < 0)
            c += n;
        if (end < 0)
            end += n;
    }
    // What is still negative starts at 0. This must come before the comparison with end and before
    // the cast to size_t.
    c = std::max<int64_t>(c, 0);
    if (c >= n || c >= end) {
        returnString(scope, {});
        return;
    }
    returnString(scope, text.substr(static_cast<std::size_t>(c), static_cast<std::size_t>(std::min(end, n) - c)));
}

void stringSubstr(CScriptVarScopeFnc& scope, void* userData)
{
    const std::string text = thisString(scope);
    const int32_t c = integerArgument(scope, "start");
    // A negative start gives the empty string here and is not counted from the end as in slice.
    if (c < 0 || static_cast<std::size_t>(c) >= text.size()) {
        returnString(scope, {});
        return;
    }
    if (argumentsBesidesString(scope, modeOf(userData)) < 2) {
        returnString(scope, text.substr(static_cast<std::size_t>(c)));
        return;
    }
    const int32_t k = integerArgument(scope, "length");
    // A negative length takes everything up to the end; one that is too long is cut by substr. (2,
    // 3) on "abcdef" gives "cde".
    returnString(scope,
                 text.substr(static_cast<std::size_t>(c), k < 0 ? std::string::npos : static_cast<std::size_t>(k)));
}

// ---- case and blanks ----

void stringToLowerCase(CScriptVarScopeFnc& scope, void*)
{
    // Changes its own copy, so the script's string stays as it was. The toLocale forms are bound
    // to the same callback and follow ASCII rules too.
    std::string text = thisString(scope);
    std::transform(text.begin(), text.end(), text.begin(), lowerAscii);
    returnString(scope, text);
}

void stringToUpperCase(CScriptVarScopeFnc& scope, void*)
{
    std::string text = thisString(scope);
    std::transform(text.begin(), text.end(), text.begin(), upperAscii);
    returnString(scope, text);
}

// Both ends (mode 0), the left (1) or the right (2). An all-blank string trims to "".
void stringTrim(CScriptVarScopeFnc& scope, void* userData)
{
    const intptr_t mode = modeOf(userData);
    const std::string text = thisString(scope);
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        returnString(scope, {});
        return;
    }
    const std::size_t begin = mode == 2 ? 0 : first;
    // A byte that is not blank exists at this point, so the search from the back succeeds and
    // adding 1 gives the end just behind it. For "  a " the left trim takes bytes 2 to 3, "a ",
    // and the right trim 0 to 2, "  a".
    const std::size_t end = mode == 1 ? text.size() : text.find_last_not_of(blanks) + 1;
    returnString(scope, text.substr(begin, end - begin));
}

// ---- RegExp ----

void regexpExec(CScriptVarScopeFnc& scope, void* userData)
{
    // One native for test and exec; the flag is handed on to the RegExp's exec and also picks the
    // error text.
    const bool test = modeOf(userData) == 1;
    CScriptVarPtr regexp = scope.findChildValue("this");
    // The check has to come before the cast below, which takes the value for a RegExp.
    if (!regexp->isRegExp())
        scope.throwError(CScriptException::TypeError, test ? "Object is not a RegExp-Object in test(str)"
                                                           : "Object is not a RegExp-Object in exec(str)");
    scope.returnVariable(regexp.as<CScriptVarRegExp>()->exec(textArgument(scope, "str"), test));
}

} // namespace

void CScriptStringLibrary::registerNatives(CTinyJS& js)
{
    // One callback with its two declarations. What a mode means is up to the callback: bit 0 marks
    // the twin for concat, slice, substr and substring, while for the trim functions 1 is the left
    // side, so method and twin share it.
    struct Row {
        const char* method;
        const char* twin;
        JSCallback callback;
        intptr_t methodMode;
        intptr_t twinMode;
    };
    // Each method, then its static twin that takes the string as its first argument.
    static const Row rows[] = {
        {"function String.prototype.charAt(pos)", "function String.charAt(this,pos)", &stringCharAt, 0, 0},
        {"function String.prototype.charCodeAt(pos)", "function String.charCodeAt(this,pos)", &stringCharCodeAt, 0, 0},
        {"function String.prototype.concat()", "function String.concat(this)", &stringConcat, 0, 1},
        {"function String.prototype.indexOf(search,pos)", "function String.indexOf(this,search,pos)", &stringIndexOf, 0,
         0},
        {"function String.prototype.lastIndexOf(search,pos)", "function String.lastIndexOf(this,search,pos)",
         &stringIndexOf, -1, -1},
        {"function String.prototype.localeCompare(compareString)", "function String.localeCompare(this,compareString)",
         &stringLocaleCompare, 0, 0},
        {"function String.prototype.quote()", "function String.quote(this)", &stringQuote, 0, 0},
        {"function String.prototype.match(regexp, flags)", "function String.match(this, regexp, flags)", &stringMatch,
         0, 0},
        {"function String.prototype.replace(substr, newsubstr, flags)",
         "function String.replace(this, substr, newsubstr, flags)", &stringReplace, 0, 0},
        {"function String.prototype.search(regexp, flags)", "function String.search(this, regexp, flags)",
         &stringSearch, 0, 0},
        {"function String.prototype.slice(start,end)", "function String.slice(this,start,end)", &stringSlice, 0, 1},
        {"function String.prototype.split(separator,limit)", "function String.split(this,separator,limit)",
         &stringSplit, 0, 0},
        {"function String.prototype.substr(start,length)", "function String.substr(this,start,length)", &stringSubstr,
         0, 1},
        {"function String.prototype.substring(start,end)", "function String.substring(this,start,end)", &stringSlice, 2,
         3},
        {"function String.prototype.toLowerCase()", "function String.toLowerCase(this)", &stringToLowerCase, 0, 0},
        {"function String.prototype.toLocaleLowerCase()", "function String.toLocaleLowerCase(this)", &stringToLowerCase,
         0, 0},
        {"function String.prototype.toUpperCase()", "function String.toUpperCase(this)", &stringToUpperCase, 0, 0},
        {"function String.prototype.toLocaleUpperCase()", "function String.toLocaleUpperCase(this)", &stringToUpperCase,
         0, 0},
        {"function String.prototype.trim()", "function String.trim(this)", &stringTrim, 0, 0},
        {"function String.prototype.trimLeft()", "function String.trimLeft(this)", &stringTrim, 1, 1},
        {"function String.prototype.trimRight()", "function String.trimRight(this)", &stringTrim, 2, 2},
    };
    const int flags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE;
    for (const Row& row : rows) {
        // Method and twin are registered in pairs, row by row, so the order of the table is the
        // order scripts see.
        js.registerNative(row.method, row.callback, CTinyJS::modeData(row.methodMode), flags);
        js.registerNative(row.twin, row.callback, CTinyJS::modeData(row.twinMode), flags);
    }
    // The four natives from here on have no static twin and so stay out of the table.
    js.registerNative("function charToInt(ch)", &charToInt, nullptr, flags);
    js.registerNative("function String.prototype.fromCharCode(char)", &stringFromCharCode, nullptr, flags);
    js.registerNative("function RegExp.prototype.test(str)", &regexpExec, CTinyJS::modeData(1), flags);
    js.registerNative("function RegExp.prototype.exec(str)", &regexpExec, CTinyJS::modeData(0), flags);
}
