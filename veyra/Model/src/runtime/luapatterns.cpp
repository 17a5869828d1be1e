// The string library's pattern functions, bounded. Lua's own matcher recurses once per
// optional or repeated item and backtracks without limit, so a long pattern overflows the C
// stack and a short one can run for hours without the instruction hook ever seeing it. These
// give the same results for every pattern, but the matcher recurses at most MaxMatchDepth
// deep and charges every step to the sandbox's budget.
//
// Everything here runs inside Lua calls and may raise Lua errors (longjmp): only plain
// structures live in these frames, nothing with a destructor.

#include "runtime/luasandbox.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cctype>
#include <cmath>
#include <cstring>

namespace Veyra {

namespace {

constexpr int MaxCaptures = LUA_MAXCAPTURES;
// Counts nested calls of match. Plain items are walked in a loop and cost no depth, while a
// capture or a tried repetition costs one: 200 matched "a?" in a row reach depth 201 and raise the
// error.
constexpr int MaxMatchDepth = 200;
constexpr std::ptrdiff_t CaptureUnfinished = -1;
constexpr std::ptrdiff_t CapturePosition = -2;
constexpr char Escape = '%';
// Steps are handed to the sandbox in batches; the budget check is not free.
constexpr std::uint64_t StepsPerCharge = 256;
// Bytes compared or scanned per step.
constexpr std::size_t BytesPerStep = 64;

int uchar(char c)
{
    return static_cast<unsigned char>(c);
}

struct Capture {
    const char* init;
    std::ptrdiff_t length;
};

// State of one search. The capture entries below level are in use, closed or not, and point into
// the subject, which Lua has to keep alive meanwhile. level and depth go back to 0 for each start
// position; steps runs on across them, so that many cheap attempts add up.
struct MatchState {
    lua_State* state;
    LuaSandbox* sandbox;
    const char* subject;
    const char* subjectEnd;
    // Patterns end at their first NUL, as Lua 5.1 reads them.
    const char* patternEnd;
    int level;
    int depth;
    std::uint64_t steps;
    Capture capture[MaxCaptures];
};

MatchState makeState(lua_State* state, const char* subject, std::size_t length, const char* pattern)
{
    MatchState ms{};
    ms.state = state;
    ms.sandbox = &LuaSandbox::of(state);
    ms.subject = subject;
    ms.subjectEnd = subject + length;
    ms.patternEnd = pattern + std::strlen(pattern);
    return ms;
}

void step(MatchState& ms, std::uint64_t count = 1)
{
    ms.steps += count;
    if (ms.steps >= StepsPerCharge) {
        const std::uint64_t charged = ms.steps;
        ms.steps = 0;
        ms.sandbox->charge(ms.state, charged);
    }
}

// c must be a byte value from 0 to 255, or the ctype calls would be undefined. An upper-case
// letter negates its class: for "%D" and 'x' isdigit gives false, which the last line turns into
// true. What names no class is compared as it is, so "%." matches a dot.
bool matchClass(int c, int classLetter)
{
    bool result;
    switch (std::tolower(classLetter)) {
    case 'a':
        result = std::isalpha(c);
        break;
    case 'c':
        result = std::iscntrl(c);
        break;
    case 'd':
        result = std::isdigit(c);
        break;
    case 'l':
        result = std::islower(c);
        break;
    case 'p':
        result = std::ispunct(c);
        break;
    case 's':
        result = std::isspace(c);
        break;
    case 'u':
        result = std::isupper(c);
        break;
    case 'w':
        result = std::isalnum(c);
        break;
    case 'x':
        result = std::isxdigit(c);
        break;
    case 'z':
        result = c == 0;
        break;
    default:
        return classLetter == c;
    }
    return std::islower(classLetter) ? result : !result;
}

// p is at '[', end at the set's closing ']'.
bool matchBracketClass(int c, const char* p, const char* end)
{
    // found is the answer to give on a hit, and '^' flips it. For "[^0-9]" the byte '5' hits the
    // range and returns false, while 'x' runs off the end and returns true.
    bool found = true;
    if (*(p + 1) == '^') {
        found = false;
        ++p;
    }
    while (++p < end) {
        if (*p == Escape) {
            ++p;
            if (matchClass(c, uchar(*p)))
                return found;
        } else if (*(p + 1) == '-' && p + 2 < end) {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p))
                return found;
        } else if (uchar(*p) == c) {
            return found;
        }
    }
    return !found;
}

// The end of the single-character class at p.
const char* classEnd(MatchState& ms, const char* p)
{
    const char c = *p++;
    if (c == Escape) {
        if (p >= ms.patternEnd)
            luaL_error(ms.state, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms.patternEnd && *p == '^')
            ++p;
        // The body runs before the first test for ']', so a ']' straight after the bracket or
        // after '^' is a member: "[]]" is a set of one. A '%' takes the next character with it,
        // which keeps "%]" from closing the set.
        do {
            if (p >= ms.patternEnd)
                luaL_error(ms.state, "malformed pattern (missing ']')");
            if (*p++ == Escape && p < ms.patternEnd)
                ++p;
        } while (p >= ms.patternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

bool singleMatch(int c, const char* p, const char* classEnd)
{
    switch (*p) {
    case '.':
        return true;
    case Escape:
        return matchClass(c, uchar(*(p + 1)));
    case '[':
        return matchBracketClass(c, p, classEnd - 1);
    default:
        return uchar(*p) == c;
    }
}

const char* match(MatchState& ms, const char* s, const char* p);

// "%bxy" with p at x.
const char* matchBalance(MatchState& ms, const char* s, const char* p)
{
    if (p + 1 >= ms.patternEnd)
        luaL_error(ms.state, "unbalanced pattern");
    if (s >= ms.subjectEnd || *s != *p)
        return nullptr;
    const char open = *p;
    const char close = *(p + 1);
    std::size_t depth = 1;
    while (++s < ms.subjectEnd) {
        step(ms);
        // close is tested before open, so equal delimiters work: in "%b''" the second quote ends
        // the match. With "%b()" on "(a(b)c)d" depth goes 2, 1, 0 and the result points at 'd'.
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

// Takes as much as the class allows, then gives back one character at a time until the rest of the
// pattern fits. "a*ab" on "aaab" first takes three, fails on "ab", and succeeds with two. A try
// returns before the next begins, so depth does not grow with count. ep is the repetition sign.
const char* maxExpand(MatchState& ms, const char* s, const char* p, const char* ep)
{
    std::ptrdiff_t count = 0;
    while (s + count < ms.subjectEnd && singleMatch(uchar(s[count]), p, ep)) {
        ++count;
        step(ms);
    }
    for (; count >= 0; --count) {
        if (const char* result = match(ms, s + count, ep + 1))
            return result;
    }
    return nullptr;
}

// Tries the rest before taking another character, so "<.->" on "<a><b>" stops at "<a>". No step is
// counted here because match counts at least one itself.
const char* minExpand(MatchState& ms, const char* s, const char* p, const char* ep)
{
    for (;;) {
        if (const char* result = match(ms, s, ep + 1))
            return result;
        if (s < ms.subjectEnd && singleMatch(uchar(*s), p, ep))
            ++s;
        else
            return nullptr;
    }
}

// The capture is recorded before the rest is matched, since the rest holds its ')' and may refer
// to it. If the rest fails, level goes back, so the next alternative finds the captures as they
// were before the parenthesis.
const char* startCapture(MatchState& ms, const char* s, const char* p, std::ptrdiff_t what)
{
    const int level = ms.level;
    if (level >= MaxCaptures)
        luaL_error(ms.state, "too many captures");
    ms.capture[level].init = s;
    ms.capture[level].length = what;
    ms.level = level + 1;
    const char* result = match(ms, s, p);
    if (!result)
        --ms.level;
    return result;
}

// Closes the latest capture still open, so nested parentheses pair from the inside: in "((a)b)"
// the first ')' ends the second capture. On failure the capture is reopened, because another try
// may close it elsewhere: "(a*)ab" on "aaab" closes after three characters, fails, and closes
// again after two.
const char* endCapture(MatchState& ms, const char* s, const char* p)
{
    int open = ms.level - 1;
    while (open >= 0 && ms.capture[open].length != CaptureUnfinished)
        --open;
    if (open < 0)
        luaL_error(ms.state, "invalid pattern capture");
    ms.capture[open].length = s - ms.capture[open].init;
    const char* result = match(ms, s, p);
    if (!result)
        ms.capture[open].length = CaptureUnfinished;
    return result;
}

// "%1" to "%9": the text of an earlier capture again.
const char* matchCapture(MatchState& ms, const char* s, int digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= ms.level || ms.capture[index].length == CaptureUnfinished)
        luaL_error(ms.state, "invalid capture index");
    // A position capture has no text and never matches.
    if (ms.capture[index].length < 0)
        return nullptr;
    const auto length = static_cast<std::size_t>(ms.capture[index].length);
    // A long comparison costs more than one step: 1000 bytes cost 1 + 15 = 16. The length test
    // below comes first so that memcmp stays inside the subject.
    step(ms, 1 + length / BytesPerStep);
    if (static_cast<std::size_t>(ms.subjectEnd - s) >= length && std::memcmp(ms.capture[index].init, s, length) == 0)
        return s + length;
    return nullptr;
}

const char* matchItems(MatchState& ms, const char* s, const char* p)
{
    // Items with a single way to match move s and p on and loop; match is called where another way
    // may have to be tried or a capture undone. In the switch, continue takes the next item and
    // break goes on to the single-character code below.
    for (;;) {
        step(ms);
        if (p >= ms.patternEnd)
            return s;
        switch (*p) {
        case '(':
            if (p + 1 < ms.patternEnd && *(p + 1) == ')')
                return startCapture(ms, s, p + 2, CapturePosition);
            return startCapture(ms, s, p + 1, CaptureUnfinished);
        case ')':
            return endCapture(ms, s, p + 1);
        // '$' is an anchor only as the last character; in "a$b" it is a plain dollar sign.
        case '$':
            if (p + 1 == ms.patternEnd)
                return s == ms.subjectEnd ? s : nullptr;
            break;
        case Escape:
            if (p + 1 < ms.patternEnd) {
                const char next = *(p + 1);
                if (next == 'b') {
                    s = matchBalance(ms, s, p + 2);
                    if (!s)
                        return nullptr;
                    p += 4;
                    continue;
                }
                if (next == 'f') {
                    p += 2;
                    if (p >= ms.patternEnd || *p != '[')
                        luaL_error(ms.state, "missing '[' after '%%f' in pattern");
                    const char* ep = classEnd(ms, p);
                    // The frontier "%f[set]" consumes nothing: the character before s must be
                    // outside the set and the one at s inside. Both ends of the subject count as
                    // NUL, so "%f[%a]" fits before the first letter of "one" and "%f[%A]" after
                    // its last.
                    const int previous = s == ms.subject ? 0 : uchar(*(s - 1));
                    const int current = s < ms.subjectEnd ? uchar(*s) : 0;
                    if (matchBracketClass(previous, p, ep - 1) || !matchBracketClass(current, p, ep - 1))
                        return nullptr;
                    p = ep;
                    continue;
                }
                if (std::isdigit(uchar(next))) {
                    s = matchCapture(ms, s, uchar(next));
                    if (!s)
                        return nullptr;
                    p += 2;
                    continue;
                }
            }
            break;
        default:
            break;
        }

        // One character class, perhaps followed by a repetition.
        const char* ep = classEnd(ms, p);
        const bool matched = s < ms.subjectEnd && singleMatch(uchar(*s), p, ep);
        switch (ep < ms.patternEnd ? *ep : '\0') {
        case '?':
            if (matched) {
                if (const char* result = match(ms, s + 1, ep + 1))
                    return result;
            }
            // Reached when the character does not fit or when taking it made the rest fail: the
            // item is skipped and s stays.
            p = ep + 1;
            continue;
        case '*':
            return maxExpand(ms, s, p, ep);
        case '+':
            return matched ? maxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return minExpand(ms, s, p, ep);
        default:
            if (!matched)
                return nullptr;
            ++s;
            p = ep;
            continue;
        }
    }
}

const char* match(MatchState& ms, const char* s, const char* p)
{
    if (++ms.depth > MaxMatchDepth)
        luaL_error(ms.state, "pattern too complex");
    const char* result = matchItems(ms, s, p);
    --ms.depth;
    return result;
}

void pushCapture(MatchState& ms, int index, const char* s, const char* e)
{
    // With no captures, index 0 means the whole match, from s to e. That is why "%1" in a
    // replacement works for a pattern without parentheses, while "%2" raises the error.
    if (index >= ms.level) {
        if (index != 0)
            luaL_error(ms.state, "invalid capture index");
        lua_pushlstring(ms.state, s, static_cast<std::size_t>(e - s));
        return;
    }
    const Capture& capture = ms.capture[index];
    if (capture.length == CaptureUnfinished)
        luaL_error(ms.state, "unfinished capture");
    if (capture.length == CapturePosition)
        lua_pushinteger(ms.state, capture.init - ms.subject + 1);
    else
        lua_pushlstring(ms.state, capture.init, static_cast<std::size_t>(capture.length));
}

// The captures, or the whole match when the pattern has none (and s is given).
int pushCaptures(MatchState& ms, const char* s, const char* e)
{
    // find passes null for s because it has already pushed the two positions, and then a pattern
    // without captures adds nothing. The stack is checked because a C function is promised only
    // LUA_MINSTACK free slots, and many captures could need more.
    const int count = (ms.level == 0 && s) ? 1 : ms.level;
    luaL_checkstack(ms.state, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(ms, i, s, e);
    return count;
}

// A Lua number as the integer Lua 5.1 makes of it (truncated), without leaving the range.
std::int64_t toInteger(lua_Number number)
{
    if (std::isnan(number))
        return 0;
    constexpr double Limit = 9007199254740992.0; // 2^53: every string index fits
    return static_cast<std::int64_t>(std::trunc(std::fmax(-Limit, std::fmin(Limit, number))));
}

// Where a search starts: a 1-based position, negative from the end, kept within the text.
std::size_t startIndex(lua_State* state, int argument, std::size_t length)
{
    std::int64_t position = toInteger(luaL_optnumber(state, argument, 1));
    const auto size = static_cast<std::int64_t>(length);
    // For a text of 5 bytes, -2 gives position 4 and index 3, -9 ends at index 0, and 10 is cut to
    // 5, the end of the text.
    if (position < 0)
        position += size + 1;
    position = position < 1 ? 0 : position - 1;
    return static_cast<std::size_t>(position > size ? size : position);
}

bool hasSpecials(const char* pattern)
{
    return std::strpbrk(pattern, "^$*+?.([%-") != nullptr;
}

// A plain search, charged per candidate and per byte compared.
const char* findPlain(lua_State* state, const char* text, std::size_t length, const char* wanted,
                      std::size_t wantedLength)
{
    // An empty text is found where the search starts, so find("abc", "") returns 1 and 0. Past
    // this point wantedLength - 1 cannot wrap round.
    if (wantedLength == 0)
        return text;
    if (wantedLength > length)
        return nullptr;
    LuaSandbox& sandbox = LuaSandbox::of(state);
    const char* const last = text + (length - wantedLength);
    const char* at = text;
    while (at <= last) {
        const auto* hit = static_cast<const char*>(std::memchr(at, *wanted, static_cast<std::size_t>(last - at) + 1));
        if (!hit)
            return nullptr;
        // A hit 640 bytes on, for a wanted text of 128 bytes, costs 1 + 10 + 2 = 13 steps. There
        // is no MatchState here to gather them, so they go to the sandbox at once.
        sandbox.charge(state, 1 + static_cast<std::size_t>(hit - at) / BytesPerStep + wantedLength / BytesPerStep);
        if (std::memcmp(hit + 1, wanted + 1, wantedLength - 1) == 0)
            return hit;
        at = hit + 1;
    }
    return nullptr;
}

int findOrMatch(lua_State* state, bool find)
{
    std::size_t length = 0;
    std::size_t patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &length);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const std::size_t init = startIndex(state, 3, length);
    if (find && (lua_toboolean(state, 4) || !hasSpecials(pattern))) {
        if (const char* hit = findPlain(state, subject + init, length - init, pattern, patternLength)) {
            lua_pushinteger(state, hit - subject + 1);
            lua_pushinteger(state, static_cast<lua_Integer>(hit - subject + patternLength));
            return 2;
        }
        lua_pushnil(state);
        return 1;
    }
    MatchState ms = makeState(state, subject, length, pattern);
    const bool anchored = *pattern == '^';
    if (anchored)
        ++pattern;
    const char* start = subject + init;
    // The end of the subject is a start as well, so a pattern that can match nothing still does so
    // on an empty text: length 3 gives starts 0 to 3. With '^' one start is tried.
    do {
        ms.level = 0;
        ms.depth = 0;
        if (const char* end = match(ms, start, pattern)) {
            if (find) {
                lua_pushinteger(state, start - subject + 1);
                lua_pushinteger(state, end - subject);
                return pushCaptures(ms, nullptr, nullptr) + 2;
            }
            return pushCaptures(ms, start, end);
        }
    } while (start++ < ms.subjectEnd && !anchored);
    lua_pushnil(state);
    return 1;
}

int stringFind(lua_State* state)
{
    return findOrMatch(state, true);
}

int stringMatch(lua_State* state)
{
    return findOrMatch(state, false);
}

// The iterator of gmatch: subject, pattern and the next start index as upvalues.
int gmatchStep(lua_State* state)
{
    std::size_t length = 0;
    const char* subject = lua_tolstring(state, lua_upvalueindex(1), &length);
    const char* pattern = lua_tostring(state, lua_upvalueindex(2));
    auto next = static_cast<std::size_t>(lua_tointeger(state, lua_upvalueindex(3)));
    // '^' gets no special treatment in gmatch; it reaches match as an ordinary character.
    MatchState ms = makeState(state, subject, length, pattern);
    for (; next <= length; ++next) {
        ms.level = 0;
        ms.depth = 0;
        const char* start = subject + next;
        if (const char* end = match(ms, start, pattern)) {
            std::size_t after = static_cast<std::size_t>(end - subject);
            // "a*" on "ba" yields "" at 0, "a" at 1 and "" at 2; the index is then 3, past the
            // length, and the next call returns nothing. Without the extra step an empty match
            // would be found again without end.
            if (end == start)
                ++after; // an empty match moves on by one
            lua_pushinteger(state, static_cast<lua_Integer>(after));
            lua_replace(state, lua_upvalueindex(3));
            return pushCaptures(ms, start, end);
        }
    }
    return 0;
}

int stringGmatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, gmatchStep, 3);
    return 1;
}

// A replacement text: "%0" the whole match, "%1" to "%9" the captures, "%" before anything
// else that character.
void addReplacementText(MatchState& ms, luaL_Buffer* buffer, const char* s, const char* e)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(ms.state, 3, &length);
    for (std::size_t i = 0; i < length; ++i) {
        step(ms);
        if (text[i] != Escape) {
            luaL_addchar(buffer, text[i]);
            continue;
        }
        ++i; // Lua strings end in a NUL, so a final '%' reads it
        const char c = text[i];
        if (!std::isdigit(uchar(c))) {
            luaL_addchar(buffer, c);
        } else if (c == '0') {
            step(ms, static_cast<std::size_t>(e - s) / BytesPerStep);
            luaL_addlstring(buffer, s, static_cast<std::size_t>(e - s));
        } else {
            pushCapture(ms, c - '1', s, e);
            luaL_addvalue(buffer);
        }
    }
}

void addReplacement(MatchState& ms, luaL_Buffer* buffer, const char* s, const char* e, int replacementType)
{
    lua_State* state = ms.state;
    switch (replacementType) {
    case LUA_TFUNCTION: {
        lua_pushvalue(state, 3);
        const int count = pushCaptures(ms, s, e);
        lua_call(state, count, 1);
        break;
    }
    case LUA_TTABLE:
        pushCapture(ms, 0, s, e);
        lua_gettable(state, 3);
        break;
    default:
        addReplacementText(ms, buffer, s, e);
        return;
    }
    // nil and false mean no replacement: gsub("$x $y", "%$(%w)", {x = "1"}) gives "1 $y", and the
    // kept match still counts. A number passes lua_isstring and is added as text.
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, s, static_cast<std::size_t>(e - s)); // keep the matched text
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    luaL_addvalue(buffer);
}

int stringGsub(lua_State* state)
{
    std::size_t length = 0;
    const char* subject = luaL_checklstring(state, 1, &length);
    const char* pattern = luaL_checkstring(state, 2);
    const int replacementType = lua_type(state, 3);
    // The default is the most matches possible, one at each character and one at the end: four for
    // the empty pattern on "abc".
    const std::int64_t maximum = toInteger(luaL_optnumber(state, 4, static_cast<lua_Number>(length) + 1));
    luaL_argcheck(state,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    MatchState ms = makeState(state, subject, length, pattern);
    const bool anchored = *pattern == '^';
    if (anchored)
        ++pattern;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    const char* at = subject;
    std::int64_t count = 0;
    while (count < maximum) {
        ms.level = 0;
        ms.depth = 0;
        const char* end = match(ms, at, pattern);
        if (end) {
            ++count;
            addReplacement(ms, &buffer, at, end, replacementType);
        }
        // After an empty match one character is copied and passed over, so gsub("abc", "", "-")
        // gives "-a-b-c-". A match that took text may be followed by an empty one right at its
        // end: "%w*" on "abc" counts 2.
        if (end && end > at)
            at = end;
        else if (at < ms.subjectEnd)
            luaL_addchar(&buffer, *at++);
        else
            break;
        if (anchored)
            break;
    }
    luaL_addlstring(&buffer, at, static_cast<std::size_t>(ms.subjectEnd - at));
    luaL_pushresult(&buffer);
    lua_pushinteger(state, static_cast<lua_Integer>(count));
    return 2;
}

// string.rep, refusing a result the state could never hold before building any of it.
int stringRep(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const std::int64_t count = toInteger(luaL_checknumber(state, 2));
    // An empty text has to return here: it would pass the size test with a count of up to 2^53 and
    // then loop that often.
    if (count <= 0 || length == 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    // Multiplied as doubles, since the product could overflow a 64-bit integer.
    if (static_cast<double>(count) * static_cast<double>(length) > static_cast<double>(LuaSandbox::MemoryLimit)) {
        LuaSandbox& sandbox = LuaSandbox::of(state);
        sandbox.stop(LuaSandbox::MemoryExceeded);
        sandbox.rethrowStop(state);
        luaL_error(state, "resulting string too large");
    }
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (std::int64_t i = 0; i < count; ++i)
        luaL_addlstring(&buffer, text, length);
    luaL_pushresult(&buffer);
    return 1;
}

} // namespace

void installBoundedStringFunctions(lua_State* state)
{
    const luaL_Reg functions[] = {
        {"find", stringFind}, {"match", stringMatch}, {"gmatch", stringGmatch},
        {"gsub", stringGsub}, {"rep", stringRep},
    };
    // Replaces entries in the string table itself, so the library must be open already. Methods
    // such as s:find() look in the same table and get these versions too. A script that had saved
    // string.find earlier would keep the old function, so this has to run before scripts do.
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    for (const luaL_Reg& entry : functions) {
        lua_pushcfunction(state, entry.func);
        lua_setfield(state, -2, entry.name);
    }
    lua_pop(state, 1);
}

} // namespace Veyra
